// Loading and streaming failures, on small graphs built here.

#include <gtest/gtest.h>

#include <onnx/onnx_pb.h>

#include "denoiser/infer/model.h"

namespace zuvo::infer {
namespace {

// x [1, 1, S, 4] → one node → y.
struct TinyGraph {
    onnx::ModelProto m;
    // Points into the graph owned by m, so it must not outlive it, and a copy of this struct would
    // still point at the first graph. Adding more nodes leaves it valid, since protobuf keeps
    // repeated messages at stable addresses.
    onnx::NodeProto* node;

    // The input gets a type but no shape; stream supplies the shape later. Tests that need another
    // operator set overwrite the version after construction.
    explicit TinyGraph(const std::string& op) {
        m.set_ir_version(7);
        m.add_opset_import()->set_version(12);
        auto* g = m.mutable_graph();
        auto* x = g->add_input();
        x->set_name("x");
        x->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        g->add_output()->set_name("y");
        node = g->add_node();
        node->set_name("n0");
        node->set_op_type(op);
        node->add_input("x");
        node->add_output("y");
    }
    void add_ints(const std::string& name, std::vector<std::int64_t> v) {
        auto* a = node->add_attribute();
        a->set_name(name);
        a->set_type(onnx::AttributeProto::INTS);
        for (auto x : v) a->add_ints(x);
    }
    // The number of values must be the product of dims.
    void add_initializer(const std::string& name, std::vector<std::int64_t> dims, std::vector<float> v) {
        auto* t = m.mutable_graph()->add_initializer();
        t->set_name(name);
        t->set_data_type(onnx::TensorProto::FLOAT);
        for (auto d : dims) t->add_dims(d);
        for (auto x : v) t->add_float_data(x);
        // Also connects the tensor to the node, so the order of calls is the order of the inputs
        // after x.
        node->add_input(name);
    }
    // Goes from serialized bytes to a streaming model in the order the loader expects: parse,
    // input shapes, typing, then streaming. Tests look at the returned result to see whether a
    // graph was refused and why.
    InferResult<TypedModel> stream() const {
        auto model = Model::parse(m.SerializeAsString());
        ZUVO_TRY(model);
        // Axis 2 is time, and its length stays the symbol S; the other axes are fixed.
        ZUVO_TRY(model->set_inputs({{"x", {1, 1, TDim::symbol(), 4}}}));
        auto typed = model->into_typed();
        ZUVO_TRY(typed);
        return typed->into_streaming();
    }
};

TEST(Loading, UnknownOperatorIsNamed) {
    TinyGraph g("Softmax");
    auto model = Model::parse(g.m.SerializeAsString());
    // Parsing alone must refuse the graph, before shapes are given. The message carries both the
    // node name set by TinyGraph and the operator type.
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().message, "node 'n0': unsupported operator Softmax");
}

TEST(Loading, BytesThatAreNoModelFail) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "empty model"},
        {"garbage", std::string("\xff\xff\xff\xff not protobuf", 18), "not an ONNX model"},
    };
    for (const auto& c : cases) {
        auto model = Model::parse(c.bytes);
        // Stops here on an unexpected success, because the next line reads the error.
        ASSERT_FALSE(model.ok()) << c.name;
        EXPECT_EQ(model.error().message, c.message) << c.name;
    }
}

TEST(Streaming, OperationsThatNeedFutureFramesAreRefused) {
    // Pad with a frame after the current one.
    TinyGraph pad("Pad");
    // ONNX gives Pad its pads as an attribute up to operator set 10; from 11 on they are an input.
    pad.m.mutable_opset_import(0)->set_version(10);
    // Four begins, then four ends: the 1 at index 6 is the end of axis 2, so it adds a frame after
    // the last one.
    pad.add_ints("pads", {0, 0, 0, 0, 0, 0, 1, 0});
    auto a = pad.stream();
    ASSERT_FALSE(a.ok());
    // Compares only a fragment, so the rest of the message may be worded freely.
    EXPECT_NE(a.error().message.find("future frames"), std::string::npos) << a.error().message;

    // A time kernel of 3 with no delay line in front.
    TinyGraph conv("Conv");
    // The filter has shape {1, 1, 3, 1}, so each output needs three frames, while a streaming step
    // brings one and nothing in this graph keeps the earlier two.
    conv.add_initializer("w", {1, 1, 3, 1}, {1, 2, 3});
    auto b = conv.stream();
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().message.find("without a delay line"), std::string::npos) << b.error().message;
}

TEST(Streaming, PastPaddingBecomesADelayLine) {
    // Pad two past frames, then a time kernel of 3: y[t] = x[t-2] + 2 x[t-1] + 3 x[t].
    TinyGraph g("Pad");
    g.m.mutable_opset_import(0)->set_version(10);
    // The 2 at index 2 is the begin of axis 2: two zero frames before the first real one, and none
    // after.
    g.add_ints("pads", {0, 0, 2, 0, 0, 0, 0, 0});
    // The Pad gives up the name y so that the Conv added next can produce the graph output.
    g.node->set_output(0, "padded");
    auto* conv = g.m.mutable_graph()->add_node();
    conv->set_name("n1");
    conv->set_op_type("Conv");
    conv->add_input("padded");
    conv->add_input("w");
    conv->add_output("y");
    // Built by hand because add_initializer would connect the filter to the Pad node, not to this
    // Conv.
    auto* w = g.m.mutable_graph()->add_initializer();
    w->set_name("w");
    w->set_data_type(onnx::TensorProto::FLOAT);
    for (auto d : {1, 1, 3, 1}) w->add_dims(d);
    for (float x : {1.0f, 2.0f, 3.0f}) w->add_float_data(x);
    auto pulsed = g.stream();
    ASSERT_TRUE(pulsed.ok()) << pulsed.error().message;
    // One State serves all four frames; the past frames live in it, so a new one per frame would
    // see only zeros behind the current input.
    State state(*Plan::make(*pulsed));
    // Powers of ten show in the digits which weight met which frame. Frame 0 sees two zero frames
    // and gives 3 * 1 = 3; frame 2 gives 1 + 2 * 10 + 3 * 100 = 321; at frame 3 the first input
    // has left the window, giving 10 + 200 + 3000 = 3210.
    const float xs[] = {1, 10, 100, 1000};
    const float want[] = {3, 32, 321, 3210};
    for (int t = 0; t < 4; ++t) {
        auto out = state.run_frame({Tensor({1, 1, 1, 4}, std::vector<float>(4, xs[t]))});
        ASSERT_TRUE(out.ok()) << out.error().message;
        EXPECT_EQ((*out)[0].data[0], want[t]) << "frame " << t;
    }
}

TEST(TDimTest, AffineArithmetic) {
    const TDim s = TDim::symbol();
    EXPECT_EQ((s + TDim(2)).to_string(), "S+2");
    EXPECT_EQ(TDim::mul(s, TDim(3))->to_string(), "3S");
    // The product of two symbols is not affine, so there is no result rather than a wrong one.
    EXPECT_FALSE(TDim::mul(s, s).has_value());
    // (S + 2) * 2 is 2S + 4, and both the factor and the constant divide by 2. In S + 1 neither
    // does, so the division below has no result.
    EXPECT_EQ(TDim::mul(s + TDim(2), TDim(2))->div_exact(2), s + TDim(2));
    EXPECT_FALSE((s + TDim(1)).div_exact(2).has_value());
    EXPECT_EQ((s + TDim(2)).eval(1), 3);
}

} // namespace
} // namespace zuvo::infer

namespace zuvo::infer {
namespace {

// Transposes with axes of size 1 take shortcuts; check them against the rule.
TEST(Layout, TransposeWithUnitAxes) {
    struct Case {
        Shape shape;
        // Output axis d is input axis perm[d]: {1, 64, 1, 48} with {0, 2, 3, 1} becomes {1, 1, 48,
        // 64}.
        std::vector<std::int64_t> perm;
    } cases[] = {
        {{1, 64, 1, 48}, {0, 2, 3, 1}},  // channels last, as before a grouped product
        {{2, 1, 3, 1, 4}, {4, 1, 0, 3, 2}},
        {{3, 1, 1, 2}, {3, 2, 1, 0}},
        {{1, 1, 256}, {1, 0, 2}},        // sequence first for a recurrent layer
        {{2, 3, 4, 5}, {0, 1, 3, 2}},
        {{3, 9, 1, 17}, {0, 3, 2, 1}},   // a batch of matrices with tiles and edges
    };
    for (const auto& c : cases) {
        Attributes a;
        a.set("perm", c.perm);
        auto op = make_op("Transpose", a, 12);
        ASSERT_TRUE(op.ok());
        Tensor x(c.shape);
        // The value is the position in the input, so the result shows where each element came
        // from.
        for (std::int64_t i = 0; i < x.size(); ++i) x.data[i] = static_cast<float>(i);
        Value in = x;
        // Starts without any tensor, so the operator has to create its output.
        std::vector<Value> out;
        ASSERT_TRUE((*op)->eval({&in}, out, nullptr).ok());
        const Tensor& y = std::get<Tensor>(out[0]);
        Shape st = strides_of(c.shape), ys = strides_of(y.shape);
        for (std::int64_t i = 0; i < y.size(); ++i) {
            // Splits the output position into coordinates, outermost first, and weighs each with
            // the stride of the input axis it came from. For {2, 3, 4, 5} with the last two axes
            // swapped, element 6 has coordinates 0, 0, 1, 2, so the source is 1 * 1 + 2 * 5 = 11.
            std::int64_t src = 0, rest = i;
            for (size_t d = 0; d < y.rank(); ++d) {
                src += (rest / ys[d]) * st[c.perm[d]];
                rest %= ys[d];
            }
            ASSERT_EQ(y.data[i], x.data[src]) << to_string(c.shape) << " element " << i;
        }
    }
}

} // namespace
} // namespace zuvo::infer

namespace zuvo::infer {
namespace {

// Kernels along the first spatial axis only, checked against the direct sum.
TEST(Convolution, KernelAlongTimeOnly) {
    struct Case {
        Shape x, w;
        // The dilation applies to the time axis alone.
        std::int64_t group, dilation;
    } cases[] = {
        {{1, 64, 20, 96}, {10, 32, 5, 1}, 2, 1},  // grouped, as before a deep-filter output
        {{1, 3, 7, 5}, {4, 3, 3, 1}, 1, 1},
        {{2, 4, 9, 3}, {6, 2, 2, 1}, 2, 3},       // dilated, two batches
        {{1, 2, 4, 1}, {1, 2, 4, 1}, 1, 1},       // one output row
    };
    for (const auto& c : cases) {
        Attributes a;
        a.set("group", c.group);
        // Strides and pads are left unset, so the ONNX defaults of 1 and 0 apply: the time axis
        // shrinks and the last axis keeps its width.
        a.set("dilations", std::vector<std::int64_t>{c.dilation, 1});
        auto op = make_op("Conv", a, 11);
        ASSERT_TRUE(op.ok());
        Tensor x(c.x), w(c.w), b(Shape{c.w[0]});
        for (std::int64_t i = 0; i < x.size(); ++i) x.data[i] = static_cast<float>((i * 37) % 23) / 23.0f - 0.5f;
        for (std::int64_t i = 0; i < w.size(); ++i) w.data[i] = static_cast<float>((i * 13) % 17) / 17.0f - 0.5f;
        for (std::int64_t i = 0; i < b.size(); ++i) b.data[i] = 0.25f * static_cast<float>(i);
        Value xv = x, wv = w, bv = b;
        std::vector<Value> out;
        ASSERT_TRUE((*op)->eval({&xv, &wv, &bv}, out, nullptr).ok());
        const Tensor& y = std::get<Tensor>(out[0]);
        const std::int64_t kh = c.w[2], gi = c.w[1], go = c.w[0] / c.group, ih = c.x[2], iw = c.x[3];
        // 9 rows with 2 taps at dilation 3 leave 9 - 3 = 6; 4 rows with 4 taps leave a single one.
        const std::int64_t oh = ih - (kh - 1) * c.dilation;
        ASSERT_EQ(y.shape, (Shape{c.x[0], c.w[0], oh, iw}));
        for (std::int64_t n = 0; n < c.x[0]; ++n)
            for (std::int64_t o = 0; o < c.w[0]; ++o)
                for (std::int64_t t = 0; t < oh; ++t)
                    for (std::int64_t f = 0; f < iw; ++f) {
                        // In the sum below, o / go picks the group and gi its first channel: with
                        // 3 outputs and 2 inputs per group, output 4 reads channels 2 and 3.
                        double want = b.data[o];
                        for (std::int64_t ci = 0; ci < gi; ++ci)
                            for (std::int64_t k = 0; k < kh; ++k)
                                want += static_cast<double>(w.data[(o * gi + ci) * kh + k]) *
                                        x.data[((n * c.x[1] + (o / go) * gi + ci) * ih + t + k * c.dilation) * iw + f];
                        ASSERT_NEAR(y.data[((n * c.w[0] + o) * oh + t) * iw + f], want, 1e-5)
                            << to_string(c.x) << " output " << o << " at " << t << "," << f;
                    }
    }
}

} // namespace
} // namespace zuvo::infer

namespace zuvo::infer {
namespace {

// a = Relu(x); b = a + a; c = a + b; y = Relu(c). A step may work in the
// buffer of a value it reads last, never in one a later step or the caller
// still reads; the outputs a run hands over in the caller's buffers are the
// same.
TEST(Plan, OnlyValuesReadForTheLastTimeLendTheirBuffers) {
    onnx::ModelProto m;
    m.set_ir_version(7);
    m.add_opset_import()->set_version(12);
    auto* g = m.mutable_graph();
    g->add_input()->set_name("x");
    // Names each node after its output, and each value is written by one node only.
    auto node = [&](const char* op, std::vector<const char*> in, const char* out) {
        auto* n = g->add_node();
        n->set_name(out);
        n->set_op_type(op);
        for (auto* i : in) n->add_input(i);
        n->add_output(out);
    };
    node("Relu", {"x"}, "a");
    // This step reads a twice, but c reads it again later, so b may not be written over a. The
    // step for c is the last reader of both, unless they are outputs of the run.
    node("Add", {"a", "a"}, "b");
    node("Add", {"a", "b"}, "c");
    node("Relu", {"c"}, "y");
    // Outputs read by later steps, an input as an output, one output twice.
    const std::vector<std::vector<std::string>> output_sets = {
        {"y"}, {"y", "a"}, {"a", "b", "c", "y"}, {"y", "x", "y"}};
    for (const auto& outputs : output_sets) {
        auto model = Model::parse(m.SerializeAsString());
        ASSERT_TRUE(model.ok());
        ASSERT_TRUE(model->set_inputs({{"x", {1, 1, TDim::symbol(), 4}}}).ok());
        // The graph declares no outputs of its own, so each pass selects them here, before typing.
        ASSERT_TRUE(model->set_outputs(outputs).ok());
        auto pulsed = model->into_typed()->into_streaming();
        ASSERT_TRUE(pulsed.ok()) << pulsed.error().message;
        auto plan = Plan::make(*pulsed);
        ASSERT_TRUE(plan.ok()) << plan.error().message;
        // Copying runs, and runs into the caller's buffers.
        State copying(*plan), lending(*plan);
        // Kept across the scales, so from the second run on the plan receives tensors that still
        // hold the results of the run before.
        std::vector<Tensor> lent;
        // The change of sign swaps which elements Relu clears: {1, -1, 0.5, 0} is followed by {-2,
        // 2, -1, 0}, so a value left from an earlier run would show.
        for (float scale : {1.0f, -2.0f, 3.0f}) {
            const std::vector<float> x = {scale, -scale, 0.5f * scale, 0.0f};
            auto copied = copying.run_frame({Tensor({1, 1, 1, 4}, x)});
            ASSERT_TRUE(copied.ok()) << copied.error().message;
            std::vector<Tensor> in = {Tensor({1, 1, 1, 4}, x)};
            ASSERT_TRUE(lending.run_into(in, lent).ok());
            // The caller's input must come back unchanged, also when x is itself among the
            // outputs.
            EXPECT_EQ(in[0].data, x);
            for (const auto* out : {&*copied, &lent}) {
                // A name listed twice counts twice: {"y", "x", "y"} needs three tensors.
                ASSERT_EQ(out->size(), outputs.size());
                for (size_t o = 0; o < outputs.size(); ++o) {
                    const std::string& name = outputs[o];
                    for (size_t i = 0; i < x.size(); ++i) {
                        // With a = max(x, 0), b is 2a and c is 3a; c is never negative, so the
                        // last Relu leaves 3a. For x = 1.5 that is 1.5, 3, 4.5 and 4.5, all exact
                        // in a float, so equality is the right test.
                        const float times = name == "a" ? 1 : name == "b" ? 2 : 3;
                        const float want = name == "x" ? x[i] : times * std::max(x[i], 0.0f);
                        EXPECT_EQ((*out)[o].data[i], want) << name << " element " << i;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace zuvo::infer
