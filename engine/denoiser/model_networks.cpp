/*
 * Runs the denoiser's three graphs through the infer engine, one frame at a time or in blocks.
 * Graph bytes become one plan per run length in prepare(), DfModel caches such plan sets under a
 * lock, and networks_over() puts new run states over them for a runner. The encoder has to run
 * before the decoders: they read its outputs from encoded_ in the single-frame path and from
 * encoded_blocks_[slot] in the block path. Both paths use the same run state of a network, so
 * frames must arrive in stream order. Returned spans point into member buffers that the network's
 * next run of the same kind overwrites.
 */
#include "denoiser/runner.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "denoiser/infer/model.h"

namespace zuvo::nfilt {

namespace {

using infer::InferResult;
using infer::SymShape;
using infer::TDim;
using infer::Tensor;

std::int64_t dim(std::uint32_t value) { return static_cast<std::int64_t>(value); }

// Frames per run of the plans made for each graph: any count up to the
// largest is a sum of a few of them.
constexpr std::int64_t kRunLengths[] = {16, 8, 4, 2, 1};
// Must stay equal to the largest entry of kRunLengths, so that a full block is done in a single
// run.
constexpr std::size_t kMaxFrames = 16;
// Runs of frames encoded ahead of the decoders: one being decoded, the next
// being encoded.
constexpr std::size_t kEncodedSlots = 2;

// A graph made ready for runs of kRunLengths frames, with one run state.
struct StreamingGraph {
    infer::State state;
    // In single-frame runs these are the actual input buffers; in block runs only their shapes
    // matter, as templates for block_inputs.
    std::vector<Tensor> inputs;                   // one frame
    std::vector<std::size_t> input_axes, output_axes; // the time axis of each
    std::vector<Tensor> block_inputs, block_outputs;
    std::vector<Tensor> run_outputs; // one run's; their buffers serve every run

    // The plans must come in the order of kRunLengths: back() is taken as the one-frame plan and
    // front() as the longest. Comparing the two is how the time axes are found.
    explicit StreamingGraph(const std::vector<std::shared_ptr<const infer::Plan>>& plans) : state(plans) {
        const infer::Plan& single = *plans.back();
        const infer::Plan& longer = *plans.front();
        // Finds the first axis on which the two shapes differ. For example, [1, 2, 1, 96] against
        // [1, 2, 16, 96] gives 2. The search ends at the last axis without comparing it, so a
        // difference there is assumed when all earlier axes agree.
        auto axis_of = [](const infer::Shape& a, const infer::Shape& b) {
            std::size_t d = 0;
            while (d + 1 < a.size() && a[d] == b[d])
                ++d;
            return d;
        };
        for (std::size_t i = 0; i < single.input_count(); ++i) {
            inputs.emplace_back(single.input_shape(i));
            input_axes.push_back(axis_of(single.input_shape(i), longer.input_shape(i)));
        }
        for (std::size_t o = 0; o < single.output_names().size(); ++o)
            output_axes.push_back(axis_of(single.output_shape(o), longer.output_shape(o)));
    }
};

// Copies `count` frames along `axis` from src (from frame `from`) into dst
// (at frame `to`); both have the same shape apart from that axis.
void copy_frames(const Tensor& src, std::size_t axis, std::int64_t from, std::int64_t count, Tensor& dst,
                 std::int64_t to) {
    // The tensor is treated as `outer` groups of frames with `inner` values per frame. For shape
    // [2, 3, 4, 5] and axis 2, outer is 6 and inner is 5, so frame 1 of group 1 starts at (1 * 4 +
    // 1) * 5 = 25.
    std::int64_t outer = 1, inner = 1;
    for (std::size_t d = 0; d < axis; ++d)
        outer *= src.shape[d];
    for (std::size_t d = axis + 1; d < src.shape.size(); ++d)
        inner *= src.shape[d];
    // The frame counts of source and destination may differ, so each side steps from group to
    // group by its own count.
    const std::int64_t ns = src.shape[axis], nd = dst.shape[axis];
    for (std::int64_t o = 0; o < outer; ++o)
        std::copy_n(src.data.begin() + (o * ns + from) * inner, count * inner, dst.data.begin() + (o * nd + to) * inner);
}

// `shape` with `frames` frames on `axis`.
infer::Shape with_frames(infer::Shape shape, std::size_t axis, std::int64_t frames) {
    shape[axis] = frames;
    return shape;
}

// The longest run length that fits in `left` frames.
std::int64_t run_length(std::size_t left) {
    // Relies on kRunLengths descending: the first length that fits is the longest. With 13 frames
    // left this gives 8, then 4 for the remaining 5, then 1.
    for (std::int64_t n : kRunLengths)
        if (static_cast<std::size_t>(n) <= left)
            return n;
    // Reached only for `left` equal to 0, which the loop in run_frames() does not pass.
    return 1;
}

// How the ERB decoder's mask is joined across channels, as nodes after "m".
infer::InferResult<std::string> add_mask_reduction(infer::TypedModel& model, MaskReduction reduction,
                                                   std::uint32_t channels) {
    // The returned name is the node that prepare() makes the graph's output. Reductions work on
    // axis 0, the channels, which is why the decoder's row count falls to 1.
    switch (reduction) {
    case MaskReduction::none:
        return std::string("m");
    case MaskReduction::max:
        ZUVO_TRY(model.add_reduce("reduce_mask_max", "m", infer::ReduceKind::max, 0));
        return std::string("reduce_mask_max");
    case MaskReduction::mean:
        ZUVO_TRY(model.add_reduce("reduce_mask_sum", "m", infer::ReduceKind::sum, 0));
        // The mean is the sum times a constant 1 / channels. With two channels, mask values 0.2
        // and 0.6 sum to 0.8, and times 0.5 that gives 0.4. The constant has four axes of size 1,
        // like the rank of the mask it scales.
        ZUVO_TRY(model.add_constant("ch", Tensor({1, 1, 1, 1}, {1.0f / static_cast<float>(channels)})));
        ZUVO_TRY(model.add_mul("reduce_mask_div_ch", "reduce_mask_sum", "ch"));
        return std::string("reduce_mask_div_ch");
    }
    // Only a value outside the enumerators gets here; the mask then stays unjoined, as for `none`.
    return std::string("m");
}

using GraphPlans = std::vector<std::shared_ptr<const infer::Plan>>;

// Parses, types and streams one graph for every run length; `reduction`
// adds the mask's joining.
InferResult<GraphPlans> prepare(const Bytes& bytes, const std::vector<infer::InputDecl>& inputs,
                                    const std::vector<std::string>& outputs,
                                    const DfRunOptions* reduction = nullptr) {
    auto model = infer::Model::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!model.ok())
        return std::move(model).error();
    // The order of these declarations is the order in which ModelNetworks indexes inputs and
    // outputs, so the lists in prepare_plans() and the indices there have to change together.
    ZUVO_TRY(model->set_inputs(inputs));
    ZUVO_TRY(model->set_outputs(outputs));
    auto typed = model->into_typed();
    if (!typed.ok())
        return std::move(typed).error();
    std::vector<std::shared_ptr<const infer::Plan>> plans;
    // Each length starts again from the same typed model, so the reduction nodes are added to each
    // streaming model separately. Pushing the plans in loop order gives StreamingGraph the longest
    // first and the one-frame plan last.
    for (std::int64_t frames : kRunLengths) {
        auto streaming = typed->into_streaming(frames);
        if (!streaming.ok())
            return std::move(streaming).error();
        // The reduction nodes replace "m" as the sole output, so the decoder's output 0 is the
        // mask after joining, whichever reduction was chosen.
        if (reduction) {
            auto output = add_mask_reduction(*streaming, reduction->mask_reduction, reduction->channels);
            if (!output.ok())
                return std::move(output).error();
            ZUVO_TRY(streaming->set_outputs({*output}));
        }
        auto plan = infer::Plan::make(*streaming);
        if (!plan.ok())
            return std::move(plan).error();
        plans.push_back(std::move(plan).value());
    }
    return plans;
}

// Runs `graph` over the frames `frames` of the sources, `sources[i]` giving
// input i with its time axis `source_axes[i]`; the outputs of all frames end
// in graph.block_outputs, frame after frame along their time axes.
InferResult<bool> run_frames(StreamingGraph& graph, const std::vector<const Tensor*>& sources,
                             const std::vector<std::size_t>& source_axes, std::span<const std::size_t> frames) {
    const std::size_t total = frames.size();
    // The tensors left here may be an earlier block's, or a slot's old ones after the encoder's
    // swap, with another frame count. Clearing them makes the first run below allocate new ones
    // for `total` frames.
    graph.block_outputs.clear();
    for (std::size_t first = 0; first < total;) {
        const std::int64_t n = run_length(total - first);
        graph.block_inputs.resize(graph.inputs.size());
        for (std::size_t i = 0; i < graph.inputs.size(); ++i) {
            // copy_frames() takes one axis for both tensors, so a source whose frames lie
            // elsewhere cannot be gathered and is refused.
            if (source_axes[i] != graph.input_axes[i])
                return infer::fail("input " + std::to_string(i) + " has its frames on another axis");
            Tensor& in = graph.block_inputs[i];
            // n is one of kRunLengths, so a plan exists for this input shape.
            in.reshape_to(with_frames(graph.inputs[i].shape, graph.input_axes[i], n));
            // Frames are gathered one by one because the chosen indices may have gaps: for {0, 2,
            // 3, 7}, source frames 0, 2, 3 and 7 land at positions 0 to 3 of a single four-frame
            // run.
            for (std::int64_t t = 0; t < n; ++t)
                copy_frames(*sources[i], source_axes[i], static_cast<std::int64_t>(frames[first + t]), 1, in,
                            t);
        }
        ZUVO_TRY(graph.state.run_into(graph.block_inputs, graph.run_outputs));
        const std::vector<Tensor>& outputs = graph.run_outputs;
        // The output shapes are taken from the first run, with the time axis widened to the whole
        // block. For 13 frames, an output of 8 frames leads to a tensor of 13, which the later
        // runs of 4 and 1 fill up.
        if (graph.block_outputs.empty())
            for (std::size_t o = 0; o < outputs.size(); ++o)
                graph.block_outputs.emplace_back(with_frames(outputs[o].shape, graph.output_axes[o],
                                                             static_cast<std::int64_t>(total)));
        // This run's results have to be copied out before the loop goes on, since the next run
        // writes into the same run_outputs.
        for (std::size_t o = 0; o < outputs.size(); ++o)
            copy_frames(outputs[o], graph.output_axes[o], 0, n, graph.block_outputs[o],
                        static_cast<std::int64_t>(first));
        first += static_cast<std::size_t>(n);
    }
    return true;
}

// Every output frame after frame, each frame's elements together.
void frames_in_order(const Tensor& t, std::size_t axis, std::vector<float>& out) {
    const std::int64_t frames = t.shape[axis];
    // A block keeps all frames of one channel together, while callers want all channels of one
    // frame together. For shape [2, 1, 3, 4] with time axis 2, the first 8 values written are
    // frame 0 of both channels, 4 from each, then frame 1 follows.
    Tensor one(with_frames(t.shape, axis, 1));
    out.clear();
    for (std::int64_t f = 0; f < frames; ++f) {
        copy_frames(t, axis, f, 1, one, 0);
        out.insert(out.end(), one.data.begin(), one.data.end());
    }
}

// Holds the run states and buffers of one stream. Block calls of different networks may overlap in
// time as long as the encoder fills another slot than the one the decoders read; a single network
// must not be run twice at once.
class ModelNetworks final : public DfNetworks {
public:
    ModelNetworks(StreamingGraph encoder, StreamingGraph erb_decoder, StreamingGraph df_decoder)
        : encoder_(std::move(encoder)), erb_decoder_(std::move(erb_decoder)), df_decoder_(std::move(df_decoder)) {}

    DfResult<std::span<const float>> run_encoder(std::span<const float> erb_features,
                                                 std::span<const float> spec_features) override {
        // Each span must hold exactly one frame in the layout of its input tensor, since the copy
        // takes its length from the span.
        std::copy(erb_features.begin(), erb_features.end(), encoder_.inputs[0].data.begin());
        std::copy(spec_features.begin(), spec_features.end(), encoder_.inputs[1].data.begin());
        auto run = encoder_.state.run_into(encoder_.inputs, encoded_); // e0, e1, e2, e3, emb, c0, lsnr
        if (!run.ok())
            return DfError{run.error().message};
        return std::span<const float>(encoded_[6].data);
    }

    DfResult<Gains> run_erb_decoder() override {
        // Decoder input i takes encoder output kFrom[i]: emb is output 4 and e0 is output 0. This
        // has to match both the encoder's output list and this decoder's input list in
        // prepare_plans().
        static constexpr std::size_t kFrom[] = {4, 3, 2, 1, 0}; // emb, e3, e2, e1, e0
        // The values are copied and not moved, because emb is also an input of the deep-filter
        // decoder, which may run before or after this one.
        for (std::size_t i = 0; i < 5; ++i)
            erb_decoder_.inputs[i].data = encoded_[kFrom[i]].data;
        auto run = erb_decoder_.state.run_into(erb_decoder_.inputs, erb_decoder_.run_outputs);
        if (!run.ok())
            return DfError{run.error().message};
        const Tensor& mask = erb_decoder_.run_outputs[0]; // [rows, 1, 1, nb_erb]
        // The first dimension is the channel count, or 1 once the mask is joined.
        return Gains{mask.data, static_cast<std::size_t>(mask.shape.at(0))};
    }

    DfResult<std::span<const float>> run_df_decoder() override {
        df_decoder_.inputs[0].data = encoded_[4].data; // emb
        df_decoder_.inputs[1].data = encoded_[5].data; // c0
        auto run = df_decoder_.state.run_into(df_decoder_.inputs, df_decoder_.run_outputs);
        if (!run.ok())
            return DfError{run.error().message};
        return std::span<const float>(df_decoder_.run_outputs[0].data); // [channels, 1, nb_df, 2 * df_order]
    }

    std::size_t max_frames() const override { return kMaxFrames; }
    std::size_t encoded_slots() const override { return kEncodedSlots; }

    DfResult<std::span<const float>> run_encoder_frames(std::size_t slot, std::size_t frames,
                                                        std::span<const float> erb_features,
                                                        std::span<const float> spec_features) override {
        if (slot >= kEncodedSlots)
            return DfError{"no such place for encoded frames"};
        // The features as one-frame tensors of `frames` frames each.
        std::vector<Tensor> sources;
        // Both feature sets are laid out again here, because the caller gives whole frames one
        // after another while the graph wants frames along its time axis.
        for (std::size_t i = 0; i < 2; ++i)
            sources.emplace_back(with_frames(encoder_.inputs[i].shape, encoder_.input_axes[i],
                                             static_cast<std::int64_t>(frames)));
        const std::span<const float> features[] = {erb_features, spec_features};
        for (std::size_t i = 0; i < 2; ++i) {
            Tensor one(encoder_.inputs[i].shape);
            const std::size_t size = one.data.size();
            // Checked before copying: with 32 values per frame, 10 frames need at least 320
            // values. Surplus values are ignored.
            if (features[i].size() < frames * size)
                return DfError{"too few features for the frames"};
            // In feat_spec [channels, 2, frames, nb_df], the real parts of all frames come before
            // the imaginary parts. A flat copy of the caller's data would therefore mix frames and
            // parts, so each frame goes through `one` and is spread along the time axis.
            for (std::size_t f = 0; f < frames; ++f) {
                std::copy_n(features[i].begin() + static_cast<std::ptrdiff_t>(f * size), size, one.data.begin());
                copy_frames(one, encoder_.input_axes[i], 0, 1, sources[i], static_cast<std::int64_t>(f));
            }
        }
        // The encoder takes each frame in turn, so its index list is simply 0, 1, 2 and so on.
        std::vector<std::size_t> all(frames);
        for (std::size_t f = 0; f < frames; ++f)
            all[f] = f;
        auto run = run_frames(encoder_, {&sources[0], &sources[1]}, encoder_.input_axes, all);
        if (!run.ok())
            return DfError{run.error().message};
        std::vector<Tensor>& encoded = encoded_blocks_[slot];
        // Swapping hands the block to the slot without copying. The slot's former tensors go to
        // the encoder, where the next run_frames() drops them, so no decoder may still be reading
        // this slot.
        std::swap(encoded, encoder_.block_outputs);
        // Each frame's "lsnr" is the first value of its frame, as in run_encoder().
        const Tensor& lsnr = encoded[6];
        Tensor one(with_frames(lsnr.shape, encoder_.output_axes[6], 1));
        frame_lsnr_.clear();
        for (std::size_t f = 0; f < frames; ++f) {
            copy_frames(lsnr, encoder_.output_axes[6], static_cast<std::int64_t>(f), 1, one, 0);
            frame_lsnr_.push_back(one.data.front());
        }
        return std::span<const float>(frame_lsnr_);
    }

    DfResult<Gains> run_erb_decoder_frames(std::size_t slot, std::span<const std::size_t> frames) override {
        static constexpr std::size_t kFrom[] = {4, 3, 2, 1, 0}; // emb, e3, e2, e1, e0
        // A slot never filled holds an empty vector, so comparing its size with the encoder's
        // output count detects decoding before encoding.
        if (slot >= kEncodedSlots || encoded_blocks_[slot].size() != encoder_.output_axes.size())
            return DfError{"no encoded frames in that place"};
        // Pointers avoid copying the encoded block. The frame indices must be below the number of
        // frames last encoded into this slot.
        std::vector<const Tensor*> sources;
        std::vector<std::size_t> axes;
        for (std::size_t from : kFrom) {
            sources.push_back(&encoded_blocks_[slot][from]);
            axes.push_back(encoder_.output_axes[from]);
        }
        auto run = run_frames(erb_decoder_, sources, axes, frames);
        if (!run.ok())
            return DfError{run.error().message};
        frames_in_order(erb_decoder_.block_outputs[0], erb_decoder_.output_axes[0], frame_gains_);
        // The row count is per frame; the span holds the rows of all requested frames, one frame
        // after another.
        return Gains{frame_gains_, static_cast<std::size_t>(erb_decoder_.block_outputs[0].shape.at(0))};
    }

    DfResult<std::span<const float>> run_df_decoder_frames(std::size_t slot,
                                                           std::span<const std::size_t> frames) override {
        if (slot >= kEncodedSlots || encoded_blocks_[slot].size() != encoder_.output_axes.size())
            return DfError{"no encoded frames in that place"};
        const std::vector<Tensor>& encoded = encoded_blocks_[slot];
        // The axes come from the encoder's outputs, as that is where the frames of emb and c0 lie;
        // run_frames() compares them with this decoder's own.
        auto run = run_frames(df_decoder_, {&encoded[4], &encoded[5]},
                              {encoder_.output_axes[4], encoder_.output_axes[5]}, frames);
        if (!run.ok())
            return DfError{run.error().message};
        frames_in_order(df_decoder_.block_outputs[0], df_decoder_.output_axes[0], frame_coefs_);
        return std::span<const float>(frame_coefs_);
    }

private:
    StreamingGraph encoder_, erb_decoder_, df_decoder_;
    // The single-frame encoder's outputs, kept apart from the slots: block decoders do not see
    // them, and single-frame decoders do not see the slots.
    std::vector<Tensor> encoded_;
    std::vector<Tensor> encoded_blocks_[kEncodedSlots]; // each run of frames' outputs, [slot][output]
    // Each written by one network's runs only, so that they may run at once.
    std::vector<float> frame_lsnr_, frame_gains_, frame_coefs_;
};

} // namespace

// Plans are held as const and can serve several runners at once; whatever changes during a run
// lives in each StreamingGraph.
struct DfModel::Plans {
    GraphPlans encoder, erb_decoder, df_decoder;
};

namespace {

// The plans of the three graphs for the options' channel count and mask
// joining.
DfResult<DfModel::Plans> prepare_plans(const DfParams& params, const DfModelConfig& config,
                                       const DfRunOptions& options) {
    // The symbol leaves the frame count open in the input shapes; into_streaming() is then given
    // the actual count for each plan.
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

    // The ERB axis shrinks from e0 to e3. With nb_erb 32 and conv_ch 16, e1 has 16 bands, e2 and
    // e3 have 8, and emb joins channels and bands into 16 * 32 / 4 = 128 values. The divisions are
    // integer ones, so nb_erb should be a multiple of 4. Only this graph gets the options, since
    // only it yields a mask to join.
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
    return DfModel::Plans{std::move(encoder).value(), std::move(erb_decoder).value(), std::move(df_decoder).value()};
}

// Networks with run states of their own over shared plans.
std::unique_ptr<DfNetworks> networks_over(const DfModel::Plans& plans) {
    return std::make_unique<ModelNetworks>(StreamingGraph(plans.encoder), StreamingGraph(plans.erb_decoder),
                                           StreamingGraph(plans.df_decoder));
}

} // namespace

// Prepares plans for this one set of networks, without the cache that DfModel::plans_for() keeps.
DfResult<std::unique_ptr<DfNetworks>> make_model_networks(DfParams params, const DfModelConfig& config,
                                                          const DfRunOptions& options) {
    auto plans = prepare_plans(params, config, options);
    if (!plans.ok())
        return plans.error();
    // The graphs' bytes are no longer needed once the plans exist.
    params = DfParams{};
    return networks_over(plans.value());
}

DfModel::DfModel(DfParams params, DfModelConfig config) : params_(std::move(params)), config_(std::move(config)) {}

DfModel::~DfModel() = default;

DfResult<std::shared_ptr<const DfModel>> DfModel::create(DfParams params) {
    // The config has to be read before params is moved into the model. Graphs are not parsed here,
    // so a bad one first shows up as an error from plans_for().
    auto config = DfModelConfig::from_ini(params.config);
    if (!config.ok())
        return config.error();
    return std::shared_ptr<const DfModel>(new DfModel(std::move(params), std::move(config).value()));
}

DfResult<std::shared_ptr<const DfModel>> DfModel::carried() {
    // Made on first use, once, whichever thread asks first.
    static const DfResult<std::shared_ptr<const DfModel>> model = create(DfParams::default_params());
    return model;
}

DfResult<std::shared_ptr<const DfModel::Plans>> DfModel::plans_for(const DfRunOptions& options) const {
    // Preparing holds the lock: runners asking for the same plans wait for
    // the one preparation instead of repeating it.
    std::lock_guard guard(lock_);
    // The key must cover each option that prepare_plans() reads, now the channel count and the
    // mask reduction. An option that affected plans but was missing here would make runners share
    // the wrong ones.
    const auto key = std::make_pair(options.channels, options.mask_reduction);
    auto it = plans_.find(key);
    if (it == plans_.end()) {
        auto prepared = prepare_plans(params_, config_, options);
        // Failures are not stored, so a later call with the same options tries again.
        if (!prepared.ok())
            return prepared.error();
        it = plans_.emplace(key, std::make_shared<const Plans>(std::move(prepared).value())).first;
    }
    return it->second;
}

DfResult<DfRunner> DfModel::make_runner(const DfRunOptions& options) const {
    auto plans = plans_for(options);
    if (!plans.ok())
        return plans.error();
    // Only the plans are shared between runners; the networks made here start with run states of
    // their own.
    return DfRunner::create_with(config_, networks_over(*plans.value()), options);
}

DfResult<bool> DfModel::prepare(const DfRunOptions& options) const {
    // Fills the cache ahead of time, so that a later make_runner() with the same channel count and
    // mask reduction finds its plans ready.
    auto plans = plans_for(options);
    if (!plans.ok())
        return plans.error();
    return true;
}

DfResult<DfRunner> DfRunner::create(DfParams params, const DfRunOptions& options) {
    // Read before std::move(params) below gives the bundle away.
    auto config = DfModelConfig::from_ini(params.config);
    if (!config.ok())
        return config.error();
    auto networks = make_model_networks(std::move(params), config.value(), options);
    if (!networks.ok())
        return networks.error();
    return create_with(config.value(), std::move(networks).value(), options);
}

} // namespace zuvo::nfilt
