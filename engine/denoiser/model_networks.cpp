#include "denoiser/runner.h"

namespace zuvo::nfilt {

DfResult<std::unique_ptr<DfNetworks>> make_model_networks(DfParams, const DfModelConfig&, const DfRunOptions&) {
    // The graph interpreter is not linked into this build yet.
    return DfError{"the model's graphs cannot be run: no inference engine in this build"};
}

DfResult<DfRunner> DfRunner::create(DfParams params, const DfRunOptions& options) {
    auto config = DfModelConfig::from_ini(params.config);
    if (!config.ok())
        return config.error();
    auto networks = make_model_networks(std::move(params), config.value(), options);
    if (!networks.ok())
        return networks.error();
    return create_with(config.value(), std::move(networks).value(), options);
}

} // namespace zuvo::nfilt
