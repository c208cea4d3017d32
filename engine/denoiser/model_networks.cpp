#include "denoiser/runner.h"

#include <string_view>

#include "denoiser/infer/model.h"

namespace zuvo::nfilt {

namespace {

using infer::InferResult;
using infer::SymShape;
using infer::TDim;
using infer::Tensor;

std::int64_t dim(std::uint32_t value) { return static_cast<std::int64_t>(value); }

// A graph made ready for one frame per run, with its own run state.
struct StreamingGraph {
    infer::State state;
    std::vector<Tensor> inputs;

    explicit StreamingGraph(std::shared_ptr<const infer::Plan> plan) : state(plan) {
        for (std::size_t i = 0; i < plan->input_count(); ++i)
            inputs.emplace_back(plan->input_shape(i));
    }
};

// How the ERB decoder's mask is joined across channels, as nodes after "m".
infer::InferResult<std::string> add_mask_reduction(infer::TypedModel& model, MaskReduction reduction,
                                                   std::uint32_t channels) {
    switch (reduction) {
    case MaskReduction::none:
        return std::string("m");
    case MaskReduction::max:
        INFER_TRY(model.add_reduce("reduce_mask_max", "m", infer::ReduceKind::max, 0));
        return std::string("reduce_mask_max");
    case MaskReduction::mean:
        INFER_TRY(model.add_reduce("reduce_mask_sum", "m", infer::ReduceKind::sum, 0));
        INFER_TRY(model.add_constant("ch", Tensor({1, 1, 1, 1}, {1.0f / static_cast<float>(channels)})));
        INFER_TRY(model.add_mul("reduce_mask_div_ch", "reduce_mask_sum", "ch"));
        return std::string("reduce_mask_div_ch");
    }
    return std::string("m");
}

// Parses, types and streams one graph; `reduction` adds the mask's joining.
InferResult<StreamingGraph> prepare(const Bytes& bytes, const std::vector<infer::InputDecl>& inputs,
                                    const std::vector<std::string>& outputs,
                                    const DfRunOptions* reduction = nullptr) {
    auto model = infer::Model::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!model.ok())
        return std::move(model).error();
    INFER_TRY(model->set_inputs(inputs));
    INFER_TRY(model->set_outputs(outputs));
    auto typed = model->into_typed();
    if (!typed.ok())
        return std::move(typed).error();
    auto streaming = typed->into_streaming();
    if (!streaming.ok())
        return std::move(streaming).error();
    if (reduction) {
        auto output = add_mask_reduction(*streaming, reduction->mask_reduction, reduction->channels);
        if (!output.ok())
            return std::move(output).error();
        INFER_TRY(streaming->set_outputs({*output}));
    }
    auto plan = infer::Plan::make(*streaming);
    if (!plan.ok())
        return std::move(plan).error();
    return StreamingGraph(std::move(plan).value());
}

class ModelNetworks final : public DfNetworks {
public:
    ModelNetworks(StreamingGraph encoder, StreamingGraph erb_decoder, StreamingGraph df_decoder)
        : encoder_(std::move(encoder)), erb_decoder_(std::move(erb_decoder)), df_decoder_(std::move(df_decoder)) {}

    DfResult<std::span<const float>> run_encoder(std::span<const float> erb_features,
                                                 std::span<const float> spec_features) override {
        std::copy(erb_features.begin(), erb_features.end(), encoder_.inputs[0].data.begin());
        std::copy(spec_features.begin(), spec_features.end(), encoder_.inputs[1].data.begin());
        auto outputs = encoder_.state.run_frame(encoder_.inputs);
        if (!outputs.ok())
            return DfError{outputs.error().message};
        encoded_ = std::move(outputs).value(); // e0, e1, e2, e3, emb, c0, lsnr
        return std::span<const float>(encoded_[6].data);
    }

    DfResult<Gains> run_erb_decoder() override {
        static constexpr std::size_t kFrom[] = {4, 3, 2, 1, 0}; // emb, e3, e2, e1, e0
        for (std::size_t i = 0; i < 5; ++i)
            erb_decoder_.inputs[i].data = encoded_[kFrom[i]].data;
        auto outputs = erb_decoder_.state.run_frame(erb_decoder_.inputs);
        if (!outputs.ok())
            return DfError{outputs.error().message};
        mask_ = std::move(outputs.value()[0]); // [rows, 1, 1, nb_erb]
        return Gains{mask_.data, static_cast<std::size_t>(mask_.shape.at(0))};
    }

    DfResult<std::span<const float>> run_df_decoder() override {
        df_decoder_.inputs[0].data = encoded_[4].data; // emb
        df_decoder_.inputs[1].data = encoded_[5].data; // c0
        auto outputs = df_decoder_.state.run_frame(df_decoder_.inputs);
        if (!outputs.ok())
            return DfError{outputs.error().message};
        coefs_ = std::move(outputs.value()[0]); // [channels, 1, nb_df, 2 * df_order]
        return std::span<const float>(coefs_.data);
    }

private:
    StreamingGraph encoder_, erb_decoder_, df_decoder_;
    std::vector<Tensor> encoded_;
    Tensor mask_, coefs_;
};

} // namespace

DfResult<std::unique_ptr<DfNetworks>> make_model_networks(DfParams params, const DfModelConfig& config,
                                                          const DfRunOptions& options) {
    const TDim s = TDim::symbol();
    const std::int64_t ch = options.channels;
    const std::int64_t nb_erb = dim(config.nb_erb);
    const std::int64_t nb_df = dim(config.nb_df);
    const std::int64_t conv_ch = dim(config.conv_ch);

    auto encoder = prepare(params.encoder_graph,
                           {{"feat_erb", SymShape{ch, 1, s, nb_erb}}, {"feat_spec", SymShape{ch, 2, s, nb_df}}},
                           {"e0", "e1", "e2", "e3", "emb", "c0", "lsnr"});
    if (!encoder.ok())
        return DfError{encoder.error().message};

    auto erb_decoder = prepare(params.erb_decoder_graph,
                               {{"emb", SymShape{ch, s, conv_ch * nb_erb / 4}},
                                {"e3", SymShape{ch, conv_ch, s, nb_erb / 4}},
                                {"e2", SymShape{ch, conv_ch, s, nb_erb / 4}},
                                {"e1", SymShape{ch, conv_ch, s, nb_erb / 2}},
                                {"e0", SymShape{ch, conv_ch, s, nb_erb}}},
                               {"m"}, &options);
    if (!erb_decoder.ok())
        return DfError{erb_decoder.error().message};

    auto df_decoder = prepare(params.df_decoder_graph,
                              {{"emb", SymShape{ch, s, conv_ch * nb_erb / 4}}, {"c0", SymShape{ch, conv_ch, s, nb_df}}},
                              {"coefs"});
    if (!df_decoder.ok())
        return DfError{df_decoder.error().message};

    // The graphs' bytes are no longer needed once the plans exist.
    params = DfParams{};
    return std::unique_ptr<DfNetworks>(std::make_unique<ModelNetworks>(
        std::move(encoder).value(), std::move(erb_decoder).value(), std::move(df_decoder).value()));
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
