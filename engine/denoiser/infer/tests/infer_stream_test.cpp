// The three denoiser graphs, run frame by frame with their state carried,
// against onnxruntime's whole-sequence outputs and against our own
// whole-sequence runs.

#include <gtest/gtest.h>

#include <cmath>

#include "graph_fixture.h"

namespace zuvo::infer {
namespace {

using namespace testing;

// The stored references must hold this same number of frames; the comparison with them checks that
// first.
constexpr std::int64_t kFrames = 64;

// 1e-4 absolute, or relative for values above 1.
bool close(float a, float b, float tol = 1e-4f) { return std::fabs(a - b) <= tol * std::max(1.0f, std::fabs(b)); }

// The outer index is the position in the list of frames that were run, not the frame number. If
// frames 8 to 18 are skipped, frames[8] holds the outputs for frame 19.
struct StreamRun {
    std::vector<std::vector<Tensor>> frames;  // per frame, per output
};

// Streams the chosen frames of whole sequences through one State, in list order, so each run
// continues from the state left by the one before. The tensors in whole must follow the order of
// g.inputs and have the given batch size. Setup errors are recorded with EXPECT, since a function
// that returns a value cannot use ASSERT.
StreamRun stream(const GraphSpec& g, const std::vector<Tensor>& whole, std::int64_t batch,
                 const std::vector<std::int64_t>& frame_list) {
    auto typed = typed_graph(g, batch);
    EXPECT_TRUE(typed.ok()) << typed.error().message;
    // Without an argument the streaming form takes one frame per run, which is why a single frame
    // is cut for each input below.
    auto pulsed = typed->into_streaming();
    EXPECT_TRUE(pulsed.ok()) << pulsed.error().message;
    auto plan = Plan::make(*pulsed);
    EXPECT_TRUE(plan.ok()) << plan.error().message;
    State state(*plan);
    StreamRun run;
    for (auto t : frame_list) {
        std::vector<Tensor> in;
        // Inputs may carry time on different axes, so the axis is looked up for each one.
        for (size_t i = 0; i < whole.size(); ++i) in.push_back(frames_of(whole[i], time_axis(g.inputs[i].second), t));
        auto out = state.run_frame(in);
        EXPECT_TRUE(out.ok()) << out.error().message;
        // A failed run ends the stream, and the result is then shorter than frame_list.
        if (!out) break;
        run.frames.push_back(std::move(*out));
    }
    return run;
}

std::vector<std::int64_t> all_frames(std::int64_t n) {
    std::vector<std::int64_t> v(n);
    for (std::int64_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

// The parameter is an index into graph_specs().
class GraphTest : public ::testing::TestWithParam<size_t> {};

TEST_P(GraphTest, StreamingMatchesOnnxruntimeOnEveryFrame) {
    const GraphSpec& g = graph_specs()[GetParam()];
    // The reference shares the graph file's name up to the first dot: a graph in a.onnx would be
    // compared with a.ref.
    std::string ref_name = std::string(g.file).substr(0, std::string(g.file).find('.')) + ".ref";
    Reference ref = read_reference(std::string(INFER_REFERENCE_DIR) + "/" + ref_name);
    // The counts are checked before the loops below use them as index limits.
    ASSERT_EQ(ref.frame_count, kFrames);
    ASSERT_EQ(ref.outputs.size(), g.outputs.size());
    StreamRun run = stream(g, sequence_inputs(g, kFrames), 1, all_frames(kFrames));
    ASSERT_EQ(run.frames.size(), static_cast<size_t>(kFrames));
    for (size_t o = 0; o < ref.outputs.size(); ++o) {
        const auto& r = ref.outputs[o];
        int bad = 0;
        for (std::int64_t t = 0; t < kFrames; ++t) {
            const Tensor& got = run.frames[t][o];
            // A streamed output holds one frame, so its size times the number of frames must give
            // the element count of the whole reference output.
            ASSERT_EQ(got.size() * kFrames, element_count(r.dims)) << r.name;
            for (size_t k = 0; k < r.frames[t].size(); ++k) {
                // The reference keeps only every stride-th element of a frame, starting at an
                // offset that moves with the frame. With a stride of 7, frame 9 starts at 9 % 7 =
                // 2 and holds elements 2, 9, 16 and so on, so 7 successive frames together cover
                // every position.
                const std::int64_t i = t % r.stride + static_cast<std::int64_t>(k) * r.stride;
                // The counter rises on each mismatch, but only the first five are printed, so a
                // badly wrong output does not flood the log.
                if (!close(got.data[i], r.frames[t][k]) && bad++ < 5)
                    ADD_FAILURE() << r.name << " frame " << t << " element " << i << ": " << got.data[i]
                                  << " vs " << r.frames[t][k];
            }
        }
        EXPECT_EQ(bad, 0) << r.name;
    }
}

TEST_P(GraphTest, StreamingEqualsOurWholeSequenceRun) {
    const GraphSpec& g = graph_specs()[GetParam()];
    auto inputs = sequence_inputs(g, kFrames);
    auto typed = typed_graph(g, 1);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    // Fixes the frame count at 64, so that one run covers the whole sequence and no state has to
    // be carried between runs.
    auto whole = typed->with_frames(kFrames);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    auto plan = Plan::make(*whole);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    State state(*plan);
    auto expected = state.run_frame(inputs);
    ASSERT_TRUE(expected.ok()) << expected.error().message;

    StreamRun run = stream(g, inputs, 1, all_frames(kFrames));
    for (size_t o = 0; o < g.outputs.size(); ++o) {
        const Tensor& e = (*expected)[o];
        // Finds the time axis as the first one that has length 1 in the streamed output and
        // kFrames in the whole one. For [1,64,1,32] against [1,64,64,32], axis 0 is 1 in both and
        // axis 1 is 64 in both, so the search stops at axis 2. It has no bound of its own and
        // relies on such an axis being there.
        size_t axis = 0;
        while (run.frames[0][o].shape[axis] != 1 || e.shape[axis] != kFrames) ++axis;
        for (std::int64_t t = 0; t < kFrames; ++t) {
            Tensor want = frames_of(e, axis, t);
            const Tensor& got = run.frames[t][o];
            ASSERT_EQ(got.shape, want.shape) << g.outputs[o];
            // Both sides come from our own kernels, so the tolerance is ten times tighter than
            // against onnxruntime.
            for (std::int64_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(close(got.data[i], want.data[i], 1e-5f))
                    << g.outputs[o] << " frame " << t << " element " << i << ": " << got.data[i] << " vs "
                    << want.data[i];
        }
    }
}

// Two channels (stereo) and nine (more rows than the kernels' tiles): each
// channel of a batch is computed exactly as it would be alone.
TEST_P(GraphTest, BatchEqualsSingleRuns) {
    // The joint run and the single runs get the same input values. With state carried over 12
    // frames, a channel that leaked into another one's state would show up as a difference.
    const GraphSpec& g = graph_specs()[GetParam()];
    const std::int64_t frames = 12;
    for (std::int64_t batch : {2, 9}) {
        auto all = sequence_inputs(g, frames, batch);
        StreamRun joint = stream(g, all, batch, all_frames(frames));
        for (std::int64_t c = 0; c < batch; ++c) {
            std::vector<Tensor> single;
            // Here frames_of cuts along axis 0, so it picks channel c of the batch and not a
            // frame.
            for (const auto& t : all) single.push_back(frames_of(t, 0, c));
            StreamRun one = stream(g, single, 1, all_frames(frames));
            for (std::int64_t t = 0; t < frames; ++t)
                for (size_t o = 0; o < g.outputs.size(); ++o) {
                    const Tensor part = frames_of(joint.frames[t][o], 0, c);
                    const Tensor& want = one.frames[t][o];
                    ASSERT_EQ(part.shape, want.shape);
                    // The comparison is exact, without a tolerance: the batch size must not change
                    // even the rounding.
                    for (std::int64_t i = 0; i < part.size(); ++i)
                        ASSERT_EQ(part.data[i], want.data[i])
                            << g.outputs[o] << " batch " << batch << " channel " << c << " frame " << t;
                }
        }
    }
}

// Runs of several frames, in one memory with single-frame runs, give what
// frame-by-frame runs give: stereo, runs of 8, 1 and 3 frames in turn.
TEST_P(GraphTest, BlocksOfFramesEqualFrameByFrame) {
    const GraphSpec& g = graph_specs()[GetParam()];
    // The lengths 8, 1 and 3 add up to 12, so 37 frames are three full rounds and one frame over.
    // That last run wants 8 frames but is cut to 1, a length that has a plan. With 38 frames it
    // would be cut to 2, for which no plan is made here.
    const std::int64_t batch = 2, frames = 37;
    auto inputs = sequence_inputs(g, frames, batch);
    StreamRun single = stream(g, inputs, batch, all_frames(frames));
    ASSERT_EQ(single.frames.size(), static_cast<size_t>(frames));

    auto typed = typed_graph(g, batch);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    std::vector<std::shared_ptr<const Plan>> plans;
    for (std::int64_t n : {8, 1, 3}) {
        auto pulsed = typed->into_streaming(n);
        ASSERT_TRUE(pulsed.ok()) << pulsed.error().message;
        auto plan = Plan::make(*pulsed);
        ASSERT_TRUE(plan.ok()) << plan.error().message;
        plans.push_back(*plan);
    }
    // One State takes all three plans, so a run of one length continues from what a run of another
    // length left behind.
    State state(plans);
    std::int64_t t = 0;
    for (std::int64_t run = 0; t < frames; ++run) {
        // The lengths follow the order in which the plans were made, and the last run is limited
        // to the frames that remain.
        const std::int64_t n = std::min<std::int64_t>(std::vector<std::int64_t>{8, 1, 3}[run % 3], frames - t);
        std::vector<Tensor> in;
        for (size_t i = 0; i < inputs.size(); ++i)
            in.push_back(frames_of(inputs[i], time_axis(g.inputs[i].second), t, n));
        auto out = state.run_frame(in);
        ASSERT_TRUE(out.ok()) << out.error().message;
        for (size_t o = 0; o < g.outputs.size(); ++o) {
            const Tensor& got = (*out)[o];
            // Looks for the axis that is 1 in the single run and n in the block. When n is 1 this
            // may stop at another axis of length 1, which does no harm, as slice 0 of such an axis
            // is the whole output.
            size_t axis = 0;
            while (single.frames[t][o].shape[axis] != 1 || got.shape[axis] != n) ++axis;
            for (std::int64_t k = 0; k < n; ++k) {
                const Tensor part = frames_of(got, axis, k);
                // Frame k of the block is frame t + k of the sequence.
                const Tensor& want = single.frames[t + k][o];
                ASSERT_EQ(part.shape, want.shape) << g.outputs[o];
                for (std::int64_t i = 0; i < part.size(); ++i)
                    ASSERT_TRUE(close(part.data[i], want.data[i], 1e-5f))
                        << g.outputs[o] << " frame " << t + k << " element " << i << ": " << part.data[i]
                        << " vs " << want.data[i];
            }
        }
        t += n;
    }
}

// Runs into the caller's buffers give what copying runs give, and leave the
// inputs as they were.
TEST_P(GraphTest, RunsIntoCallerBuffersEqualCopyingRuns) {
    const GraphSpec& g = graph_specs()[GetParam()];
    const std::int64_t frames = 4, runs = 5;
    auto inputs = sequence_inputs(g, frames * runs);
    auto typed = typed_graph(g, 1);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    auto pulsed = typed->into_streaming(frames);
    ASSERT_TRUE(pulsed.ok()) << pulsed.error().message;
    auto plan = Plan::make(*pulsed);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    // Both states use the same plan but advance separately, each seeing every block once.
    State copying(*plan), lending(*plan);
    // Declared outside the loop, so from the second run on run_into is handed the buffers it
    // filled the time before.
    std::vector<Tensor> outputs;
    for (std::int64_t r = 0; r < runs; ++r) {
        std::vector<Tensor> in;
        for (size_t i = 0; i < inputs.size(); ++i)
            in.push_back(frames_of(inputs[i], time_axis(g.inputs[i].second), r * frames, frames));
        // The copy is taken before either run, so a change made by either of them would be
        // noticed.
        const auto kept = in;
        auto want = copying.run_frame(in);
        ASSERT_TRUE(want.ok()) << want.error().message;
        auto st = lending.run_into(in, outputs);
        ASSERT_TRUE(st.ok()) << st.error().message;
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(in[i].shape, kept[i].shape);
            // Inputs and outputs are compared exactly, as both ways run the same plan on the same
            // data.
            EXPECT_EQ(in[i].data, kept[i].data) << "input " << i;
        }
        ASSERT_EQ(outputs.size(), want->size());
        for (size_t o = 0; o < outputs.size(); ++o) {
            EXPECT_EQ(outputs[o].shape, (*want)[o].shape);
            EXPECT_EQ(outputs[o].data, (*want)[o].data) << g.outputs[o] << " run " << r;
        }
    }
}

TEST(Streaming, PlansOfDifferentModelsCannotShareAState) {
    auto enc = typed_graph(graph_specs()[0], 1);
    auto dec = typed_graph(graph_specs()[2], 1);
    ASSERT_TRUE(enc.ok() && dec.ok());
    auto a = enc->into_streaming(), b = dec->into_streaming(4);
    ASSERT_TRUE(a.ok() && b.ok());
    // The constructor returns no status, so the mismatch shows up as an error of the first run.
    // The input fed there fits the first plan, one frame for graph 0.
    State state({*Plan::make(*a), *Plan::make(*b)});
    auto out = state.run_frame(sequence_inputs(graph_specs()[0], 1));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(enc->into_streaming(0).error().message, "a run needs at least one frame");
}

// Test names may not contain a dot, so the file name is cut at the first one.
INSTANTIATE_TEST_SUITE_P(Denoiser, GraphTest, ::testing::Values(0, 1, 2), [](const auto& info) {
    std::string f = graph_specs()[info.param].file;
    return f.substr(0, f.find('.'));
});

// A decoder skipped on some hops sees only the frames it was run on: its
// outputs equal a whole-sequence run over those frames alone.
TEST(Streaming, SkippedFramesDoNotAdvanceTheState) {
    const GraphSpec& g = graph_specs()[2];
    auto inputs = sequence_inputs(g, 30);
    // Frames 0 to 7 and 19 to 29 are kept, 8 + 11 = 19 in all, which is where the 19 used below
    // comes from.
    std::vector<std::int64_t> kept;
    for (std::int64_t t = 0; t < 30; ++t)
        if (t < 8 || t >= 19) kept.push_back(t);
    StreamRun run = stream(g, inputs, 1, kept);

    std::vector<Tensor> joined;
    for (size_t i = 0; i < inputs.size(); ++i) {
        size_t axis = time_axis(g.inputs[i].second);
        // The same two stretches are cut out of each input and joined along its time axis, giving
        // the sequence that the streamed decoder saw.
        Tensor a = frames_of(inputs[i], axis, 0, 8), b = frames_of(inputs[i], axis, 19, 11);
        Shape s = a.shape;
        s[axis] = 19;
        Tensor j(s);
        // Everything before the time axis counts as outer slices, and each slice gets its part of
        // a followed by its part of b. For a [1,2,S,96] input, outer is 2, ia is 8 * 96 = 768 and
        // ib is 11 * 96 = 1056, so the second slice starts at element 1824.
        std::int64_t outer = 1;
        for (size_t d = 0; d < axis; ++d) outer *= s[d];
        const std::int64_t ia = a.size() / outer, ib = b.size() / outer;
        for (std::int64_t o = 0; o < outer; ++o) {
            std::copy_n(a.data.begin() + o * ia, ia, j.data.begin() + o * (ia + ib));
            std::copy_n(b.data.begin() + o * ib, ib, j.data.begin() + o * (ia + ib) + ia);
        }
        joined.push_back(std::move(j));
    }
    auto typed = typed_graph(g, 1);
    ASSERT_TRUE(typed.ok());
    auto whole = typed->with_frames(19);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    State state(*Plan::make(*whole));
    auto expected = state.run_frame(joined);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    for (std::int64_t t = 0; t < 19; ++t) {
        // Only the first output is compared, and its time axis is 1.
        Tensor want = frames_of((*expected)[0], 1, t);
        for (std::int64_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(close(run.frames[t][0].data[i], want.data[i], 1e-5f)) << "frame " << t;
    }
}

// The runner's mask join: the mean of the ERB decoder's mask over channels.
TEST(Streaming, AddedNodesAverageTheMaskOverChannels) {
    const GraphSpec& g = graph_specs()[1];
    auto inputs = sequence_inputs(g, 4, 2);
    auto typed = typed_graph(g, 2);
    ASSERT_TRUE(typed.ok());
    auto pulsed = typed->into_streaming();
    ASSERT_TRUE(pulsed.ok()) << pulsed.error().message;
    // The nodes are added to the streaming form before the plan is made. Reducing over axis 0
    // joins the two channels and keeps that axis with length 1.
    ASSERT_TRUE(pulsed->add_reduce("reduce_mask_sum", "m", ReduceKind::sum, 0).ok());
    // The constant is 1 / 2 for two channels, so the mean is computed as a sum and a
    // multiplication.
    ASSERT_TRUE(pulsed->add_constant("ch", Tensor({1, 1, 1, 1}, {0.5f})).ok());
    ASSERT_TRUE(pulsed->add_mul("reduce_mask_div_ch", "reduce_mask_sum", "ch").ok());
    ASSERT_TRUE(pulsed->add_reduce("reduce_mask_max", "m", ReduceKind::max, 0).ok());
    // The mask itself stays an output so that the expected mean and maximum can be computed from
    // it below.
    ASSERT_TRUE(pulsed->set_outputs({"m", "reduce_mask_div_ch", "reduce_mask_max"}).ok());
    EXPECT_EQ(to_string(pulsed->output_shape(1)), "[1,1,1,32]");
    State state(*Plan::make(*pulsed));
    for (std::int64_t t = 0; t < 4; ++t) {
        std::vector<Tensor> in;
        for (size_t i = 0; i < inputs.size(); ++i) in.push_back(frames_of(inputs[i], time_axis(g.inputs[i].second), t));
        auto out = state.run_frame(in);
        ASSERT_TRUE(out.ok()) << out.error().message;
        const Tensor& m = (*out)[0];
        for (int b = 0; b < 32; ++b) {
            // The mask has 32 values per channel, so band b of the second channel lies at 32 + b.
            EXPECT_NEAR((*out)[1].data[b], (m.data[b] + m.data[32 + b]) / 2, 1e-7);
            EXPECT_EQ((*out)[2].data[b], std::max(m.data[b], m.data[32 + b]));
        }
    }
}

TEST(Streaming, ReductionOverTheTimeAxisIsRefused) {
    auto typed = typed_graph(graph_specs()[1], 1);
    ASSERT_TRUE(typed.ok());
    auto pulsed = typed->into_streaming();
    ASSERT_TRUE(pulsed.ok());
    // Axis 2 is the time axis of the mask. A streaming run holds only its own frames, so a sum
    // along time could not cover the sequence.
    auto st = pulsed->add_reduce("over_time", "m", ReduceKind::sum, 2);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("time axis"), std::string::npos) << st.error().message;
}

TEST(Streaming, DeclaredShapesCarryTheSymbol) {
    auto typed = typed_graph(graph_specs()[0], 3);
    ASSERT_TRUE(typed.ok());
    // S stands for the frame count, which is still open in the typed graph; the streaming form
    // below has 1 in its place.
    EXPECT_EQ(to_string(typed->input_shape(0)), "[3,1,S,32]");
    EXPECT_EQ(to_string(typed->output_shape(4)), "[3,S,512]");
    auto pulsed = typed->into_streaming();
    ASSERT_TRUE(pulsed.ok());
    EXPECT_EQ(to_string(pulsed->input_shape(1)), "[3,2,1,96]");
    EXPECT_EQ(to_string(pulsed->output_shape(0)), "[3,64,1,32]");
}

} // namespace
} // namespace zuvo::infer
