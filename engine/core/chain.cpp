#include "core/chain.h"

namespace zuvo::chain {

// Stand-in until the chain's stages exist: a chain that is not enabled is
// bypassed, an enabled one is refused.
Result<std::optional<Processed>> process(const Audio&, const ChainSpec& spec, Role,
                                         const std::optional<std::string>&, const std::optional<std::string>&,
                                         const CancelToken&) {
    if (!spec.enabled)
        return std::optional<Processed>{};
    return EngineError::make(ErrorCode::E_UNSUPPORTED, "lanțul de curățare nu este disponibil în această versiune");
}

Result<std::string> file_hash(const std::filesystem::path&) {
    return EngineError::make(ErrorCode::E_IO, "amprenta sursei nu este disponibilă");
}

} // namespace zuvo::chain
