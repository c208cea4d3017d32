// Convolutions through the operator, against the definition summed in
// double precision: the direct paths (depthwise filters, few outputs per
// group, transposed filters with one input per group) at the edges of their
// row layouts, and each image of a batch equal to its own run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "denoiser/infer/op.h"

namespace zuvo::infer {
namespace {

// Checks the Conv and ConvTranspose operators by evaluating them on small generated tensors and
// comparing each output with nested loops in double precision. A case goes through check, which
// fills the input, filter and bias, has run build and evaluate the operator, then compares channel
// count, shape and values in that order. The view and axes helpers turn 1-D cases into 2-D ones
// with a single row, so one loop nest per operator serves both ranks. The references take their
// output extents from the result itself, so check derives the expected shape separately from the
// attributes.
struct Case {
    const char* name;
    Shape x, w;
    std::int64_t group;
    std::vector<std::int64_t> strides, dilations, pads, out_pad;
};

Tensor filled(const Shape& s, int salt) {
    Tensor t(s);
    for (std::int64_t i = 0; i < t.size(); ++i)
        t.data[i] = static_cast<float>((i * 37 + salt * 11) % 29) / 29.0f - 0.45f;
    return t;
}

Tensor run(const std::string& type, const Case& c, const Tensor& x, const Tensor& w, const Tensor& b) {
    Attributes a;
    a.set("group", c.group);
    a.set("strides", c.strides);
    a.set("dilations", c.dilations);
    a.set("pads", c.pads);
    if (!c.out_pad.empty()) a.set("output_padding", c.out_pad);
    auto op = make_op(type, a, 11);
    EXPECT_TRUE(op.ok());
    Value xv = x, wv = w, bv = b;
    // The output tensor is reused from run to run: every value must be
    // written, none only added to.
    std::vector<Value> out = {Tensor(Shape{x.size() * 8})};
    // 1e9 is far from any expected sum, so an element left unwritten or only added to fails the
    // comparison. The tensor also starts with a single axis, so the operator has to give it the
    // right shape.
    std::fill(std::get<Tensor>(out[0]).data.begin(), std::get<Tensor>(out[0]).data.end(), 1e9f);
    auto st = (*op)->eval({&xv, &wv, &bv}, out, nullptr);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    return std::get<Tensor>(out[0]);
}

// 1-D operators are seen as 2-D with one row.
struct View {
    // For a filter, n and c are its first two axes: outputs and inputs per group for Conv, but
    // inputs and outputs per group for ConvTranspose.
    std::int64_t n, c, h, w;
};
// The shape must have three or four axes. For example, {2, 3, 24} becomes n 2, c 3, h 1, w 24.
View view(const Shape& s) { return s.size() == 3 ? View{s[0], s[1], 1, s[2]} : View{s[0], s[1], s[2], s[3]}; }

// Geometry along (rows, columns); a 1-D case gives only the columns.
struct Axes {
    std::int64_t stride[2], dilation[2], pad_begin[2], pad_end[2], out_pad[2];
};
// With one spatial axis, off is 1, so the values land in the column slot and the row keeps stride
// 1, dilation 1 and no pads.
Axes axes(const Case& c) {
    const size_t sp = c.strides.size(), off = 2 - sp;
    Axes a{{1, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}};
    for (size_t i = 0; i < sp; ++i) {
        a.stride[off + i] = c.strides[i];
        a.dilation[off + i] = c.dilations[i];
        a.pad_begin[off + i] = c.pads[i];
        // The pads list holds all the begins before all the ends: {0, 1, 0, 2} pads the columns by
        // 1 in front and 2 behind, and the rows not at all.
        a.pad_end[off + i] = c.pads[sp + i];
        if (!c.out_pad.empty()) a.out_pad[off + i] = c.out_pad[i];
    }
    return a;
}

// Gathers: each output starts from its bias and pulls in the inputs under the filter. The end pads
// are not read here; they act only through the output size in o.
std::vector<double> conv_reference(const Case& c, const Tensor& x, const Tensor& w, const Tensor& b, View o) {
    const View in = view(x.shape), k = view(w.shape);
    const Axes g = axes(c);
    const std::int64_t gi = in.c / c.group, go = k.n / c.group;
    std::vector<double> y(static_cast<size_t>(o.n * o.c * o.h * o.w));
    for (std::int64_t n = 0; n < o.n; ++n)
        for (std::int64_t oc = 0; oc < o.c; ++oc)
            for (std::int64_t oy = 0; oy < o.h; ++oy)
                for (std::int64_t ox = 0; ox < o.w; ++ox) {
                    double s = b.data[oc];
                    for (std::int64_t ci = 0; ci < gi; ++ci)
                        for (std::int64_t ky = 0; ky < k.h; ++ky)
                            for (std::int64_t kx = 0; kx < k.w; ++kx) {
                                const std::int64_t iy = oy * g.stride[0] - g.pad_begin[0] + ky * g.dilation[0];
                                const std::int64_t ix = ox * g.stride[1] - g.pad_begin[1] + kx * g.dilation[1];
                                // Skipping a position outside the image is the same as reading a
                                // zero pad. With pad 1, output column 0 and filter column 0 give
                                // ix = -1, which adds nothing.
                                if (iy < 0 || iy >= in.h || ix < 0 || ix >= in.w) continue;
                                // The division must come first, since it picks the group. With 6
                                // outputs and 1 input per group, output 7 belongs to group 1 and
                                // reads channel 1.
                                const std::int64_t chan = oc / go * gi + ci;
                                s += double(w.data[((oc * gi + ci) * k.h + ky) * k.w + kx]) *
                                     x.data[((n * in.c + chan) * in.h + iy) * in.w + ix];
                            }
                    y[((n * o.c + oc) * o.h + oy) * o.w + ox] = s;
                }
    return y;
}

// Scatters: each input is spread over the outputs it reaches, the reverse of the loop for Conv.
// Several inputs can land on one output, so the sums build up in y.
std::vector<double> transpose_reference(const Case& c, const Tensor& x, const Tensor& w, const Tensor& b, View o) {
    const View in = view(x.shape), k = view(w.shape);
    const Axes g = axes(c);
    const std::int64_t gi = in.c / c.group, go = k.c;
    std::vector<double> y(static_cast<size_t>(o.n * o.c * o.h * o.w));
    // The bias goes in once per output before any scattering; inside the loops below it would be
    // added once per contribution.
    for (std::int64_t n = 0; n < o.n; ++n)
        for (std::int64_t oc = 0; oc < o.c; ++oc)
            for (std::int64_t i = 0; i < o.h * o.w; ++i) y[(n * o.c + oc) * o.h * o.w + i] = b.data[oc];
    for (std::int64_t n = 0; n < in.n; ++n)
        for (std::int64_t ic = 0; ic < in.c; ++ic)
            for (std::int64_t oc = 0; oc < go; ++oc)
                for (std::int64_t iy = 0; iy < in.h; ++iy)
                    for (std::int64_t ix = 0; ix < in.w; ++ix)
                        for (std::int64_t ky = 0; ky < k.h; ++ky)
                            for (std::int64_t kx = 0; kx < k.w; ++kx) {
                                // With stride 2, pad 1 and three taps, input column 15 and tap 2
                                // give 30 - 1 + 2 = 31, the last of 32 columns. Input column 0 and
                                // tap 0 give -1, which the pad cuts off.
                                const std::int64_t oy = iy * g.stride[0] - g.pad_begin[0] + ky * g.dilation[0];
                                const std::int64_t ox = ix * g.stride[1] - g.pad_begin[1] + kx * g.dilation[1];
                                if (oy < 0 || oy >= o.h || ox < 0 || ox >= o.w) continue;
                                // The filter is indexed by input channel first, and oc counts
                                // within the group. With 1 input and 2 outputs per group, input 2
                                // writes outputs 4 and 5.
                                const std::int64_t out = ic / gi * go + oc;
                                y[((n * o.c + out) * o.h + oy) * o.w + ox] +=
                                    double(x.data[((n * in.c + ic) * in.h + iy) * in.w + ix]) *
                                    w.data[((ic * go + oc) * k.h + ky) * k.w + kx];
                            }
    return y;
}

void check(const std::string& type, const Case& c) {
    // The trace names the case in each failure, those inside run included. A failed ASSERT leaves
    // only this function, so the remaining cases still run.
    SCOPED_TRACE(std::string(type) + " " + c.name);
    const bool transposed = type == "ConvTranspose";
    const Tensor x = filled(c.x, 1), w = filled(c.w, 2);
    // A transposed filter holds outputs per group, so {3, 2, 1, 3} with 3 groups gives 6 channels,
    // while a Conv filter holds the total in its first axis.
    const std::int64_t out_c = transposed ? c.w[1] * c.group : c.w[0];
    const Tensor b = filled(Shape{out_c}, 3);
    const Tensor y = run(type, c, x, w, b);
    const View o = view(y.shape);
    // This must hold before the references run: they read one bias per output channel of the
    // result, and b has just out_c of them.
    ASSERT_EQ(o.c, out_c);
    const std::vector<double> want = transposed ? transpose_reference(c, x, w, b, o) : conv_reference(c, x, w, b, o);
    // The shape from the rule of the operator.
    const View in = view(c.x), k = view(c.w);
    const Axes g = axes(c);
    for (int i = 0; i < 2; ++i) {
        const std::int64_t size = i == 0 ? in.h : in.w, kern = i == 0 ? k.h : k.w;
        // The span is the reach of the dilated filter: 4 taps with dilation 2 cover 3 * 2 + 1 = 7
        // positions.
        const std::int64_t span = (kern - 1) * g.dilation[i] + 1, got = i == 0 ? o.h : o.w;
        // Transposed, 5 columns with stride 3, output padding 1, span 7 and pads 2 and 1 give 12 +
        // 1 + 7 - 3 = 17. For Conv the division rounds down: width 13 with pads 1 and 2, span 3
        // and stride 2 gives 13 / 2 + 1 = 7.
        const std::int64_t expect =
            transposed ? (size - 1) * g.stride[i] + g.out_pad[i] + span - g.pad_begin[i] - g.pad_end[i]
                       : (size + g.pad_begin[i] + g.pad_end[i] - span) / g.stride[i] + 1;
        ASSERT_EQ(got, expect) << "axis " << i;
    }
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(y.data[i], want[i], 1e-5) << "output " << i;
    // Each image of a batch on its own gives the same values exactly.
    if (in.n < 2) return;
    // The batch is the outermost axis, so image n is one contiguous run of in_size inputs and
    // out_size outputs.
    const std::int64_t in_size = x.size() / in.n, out_size = y.size() / in.n;
    for (std::int64_t n = 0; n < in.n; ++n) {
        Shape one = c.x;
        one[0] = 1;
        Tensor xn(one);
        std::copy(x.data.begin() + n * in_size, x.data.begin() + (n + 1) * in_size, xn.data.begin());
        // Filter and bias are the same as in the batch run, and the comparison is exact, so the
        // rounding of an image may not depend on its neighbours.
        const Tensor yn = run(type, c, xn, w, b);
        for (std::int64_t i = 0; i < out_size; ++i)
            ASSERT_EQ(yn.data[i], y.data[n * out_size + i]) << "image " << n << " output " << i;
    }
}

// In "wide pads" the filter spans 7 over a row of 4 with 4 pads on each side, giving 4 + 8 - 7 + 1
// = 6 columns. The first reads positions -4, -1 and 2, so just one tap falls inside the row.
TEST(ConvDirect, MatchesTheDefinition) {
    const Case cases[] = {
        // Depthwise, rows of whole vectors: stride 2 along the row, stride 1
        // with both edges in one vector, dilated.
        {"depthwise stride 2", {2, 4, 5, 96}, {4, 1, 1, 3}, 4, {1, 2}, {1, 1}, {0, 1, 0, 1}, {}},
        {"depthwise narrow", {3, 3, 4, 8}, {3, 1, 1, 3}, 3, {1, 1}, {1, 1}, {0, 1, 0, 1}, {}},
        {"depthwise 32 to 16", {2, 2, 3, 32}, {2, 1, 1, 3}, 2, {1, 2}, {1, 1}, {0, 1, 0, 1}, {}},
        {"depthwise dilated", {1, 2, 3, 16}, {2, 1, 1, 3}, 2, {1, 1}, {1, 2}, {0, 2, 0, 2}, {}},
        {"depthwise along both axes", {2, 2, 6, 16}, {2, 1, 3, 3}, 2, {1, 1}, {1, 1}, {0, 1, 0, 1}, {}},
        {"one output from five", {2, 5, 4, 32}, {1, 5, 1, 3}, 1, {1, 1}, {1, 1}, {0, 1, 0, 1}, {}},
        {"one input to six outputs", {2, 2, 5, 16}, {12, 1, 3, 3}, 2, {1, 1}, {1, 1}, {0, 1, 0, 1}, {}},
        {"one input to five, stride 2", {1, 1, 3, 32}, {5, 1, 1, 3}, 1, {1, 2}, {1, 1}, {0, 1, 0, 1}, {}},
        {"pointwise per channel", {2, 3, 4, 10}, {3, 1, 1, 1}, 3, {1, 1}, {1, 1}, {0, 0, 0, 0}, {}},
        // Rows laid out with their pads: odd widths, pads along both axes,
        // strides 2 and 3, pads wider than the reach.
        {"odd width stride 2", {2, 3, 3, 13}, {3, 1, 1, 3}, 3, {1, 2}, {1, 1}, {0, 1, 0, 2}, {}},
        {"two outputs, pads on rows", {1, 3, 5, 11}, {2, 3, 3, 3}, 1, {2, 2}, {1, 1}, {1, 1, 1, 0}, {}},
        {"stride 3", {1, 2, 2, 20}, {2, 1, 1, 4}, 2, {1, 3}, {1, 1}, {0, 2, 0, 1}, {}},
        {"wide pads", {1, 1, 2, 4}, {1, 1, 1, 3}, 1, {1, 1}, {1, 3}, {0, 4, 0, 4}, {}},
        {"1-D stride 2", {2, 3, 24}, {3, 1, 3}, 3, {2}, {1}, {1, 1}, {}},
        {"1-D one output", {1, 4, 9}, {1, 4, 3}, 1, {1}, {1}, {1, 1}, {}},
    };
    for (const auto& c : cases) check("Conv", c);
}

// The last case has two inputs per group, the others one. An empty last field leaves
// output_padding unset, which counts as zero in the expected shape.
TEST(ConvDirect, TransposedMatchesTheDefinition) {
    const Case cases[] = {
        {"stride 2, 16 to 32", {2, 4, 3, 16}, {4, 1, 1, 3}, 4, {1, 2}, {1, 1}, {0, 1, 0, 1}, {0, 1}},
        {"stride 2, 8 to 16", {1, 2, 2, 8}, {2, 1, 1, 3}, 2, {1, 2}, {1, 1}, {0, 1, 0, 1}, {0, 1}},
        {"stride 2, four taps", {2, 2, 3, 8}, {2, 1, 1, 4}, 2, {1, 2}, {1, 1}, {0, 1, 0, 1}, {}},
        {"stride 2, two taps", {1, 3, 2, 24}, {3, 1, 1, 2}, 3, {1, 2}, {1, 1}, {0, 0, 0, 0}, {}},
        {"two outputs per group", {2, 3, 2, 9}, {3, 2, 1, 3}, 3, {1, 2}, {1, 1}, {0, 0, 0, 0}, {}},
        {"stride 3, dilated", {1, 2, 2, 5}, {2, 1, 1, 4}, 2, {1, 3}, {1, 2}, {0, 2, 0, 1}, {0, 1}},
        {"stride 1", {1, 2, 3, 7}, {2, 1, 1, 3}, 2, {1, 1}, {1, 1}, {0, 1, 0, 1}, {}},
        {"1-D", {2, 2, 7}, {2, 1, 3}, 2, {2}, {1}, {0, 0}, {}},
        {"two inputs per group", {1, 4, 2, 6}, {4, 1, 1, 3}, 2, {1, 2}, {1, 1}, {0, 1, 0, 1}, {0, 1}},
    };
    for (const auto& c : cases) check("ConvTranspose", c);
}

} // namespace
} // namespace zuvo::infer
