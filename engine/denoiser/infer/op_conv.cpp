// Conv and ConvTranspose over one or two spatial axes, with groups, strides,
// dilations and explicit pads.

#include <algorithm>

#include "denoiser/infer/conv_direct.h"
#include "denoiser/infer/kernels.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

using Geometry = ConvGeometry;

// The attributes as the node gives them. An empty optional means the node left it out, and
// geometry then keeps the default of ConvGeometry.
struct ConvAttrs {
    std::optional<std::vector<std::int64_t>> kernel, strides, dilations, pads, output_padding;
    std::int64_t group = 1;
};

// Both directions of convolution share this class. infer and eval get their sizes from the same
// geometry and out_dim, so the symbolic and the actual shapes agree. Work with one spatial axis is
// treated as an image of height 1: slot 0 of the geometry arrays is the outer axis and slot 1 the
// inner one.
class ConvOp final : public Op {
public:
    ConvOp(bool transposed, ConvAttrs a) : transposed_(transposed), a_(std::move(a)) {}
    std::string type() const override { return transposed_ ? "ConvTranspose" : "Conv"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() < 2 || !in[0] || !in[1]) return fail(type() + " needs data and weights");
        const SymShape& x = in[0]->shape;
        auto w = concrete(in[1]->shape);
        ZUVO_TRY(w);
        auto g = geometry(x.size(), *w);
        ZUVO_TRY(g);
        // This must follow the geometry check, which rejects ranks below 3; otherwise the unsigned
        // subtraction could wrap.
        const size_t sp = x.size() - 2;
        // Conv weights start with the output channels. ConvTranspose weights start with the input
        // channels, followed by the outputs of one group, so weights {8, 4, 3} with group 2 give 8
        // output channels.
        SymShape out = {x[0], TDim(transposed_ ? (*w)[1] * a_.group : (*w)[0])};
        for (size_t i = 0; i < sp; ++i) {
            // The slot 2 - sp + i is 1 for a single spatial axis, and 0 then 1 for two.
            auto d = out_dim(x[2 + i], *g, 2 - sp + i);
            ZUVO_TRY(d);
            out.push_back(*d);
        }
        return std::vector<Fact>{float_fact(out)};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Tensor* x = as_tensor(in[0]);
        const Tensor* w = as_tensor(in[1]);
        const Tensor* b = in.size() > 2 ? as_tensor(in[2]) : nullptr;
        if (!x || !w) return fail(type() + " needs float data and weights");
        auto g = geometry(x->rank(), w->shape);
        ZUVO_TRY(g);
        const size_t sp = x->rank() - 2;
        Shape os = {x->shape[0], transposed_ ? w->shape[1] * a_.group : w->shape[0]};
        for (size_t i = 0; i < sp; ++i) {
            auto d = out_dim(TDim(x->shape[2 + i]), *g, 2 - sp + i);
            ZUVO_TRY(d);
            if (d->value() <= 0) return fail(type() + " output would be empty");
            os.push_back(d->value());
        }
        const std::int64_t in_c = x->shape[1];
        // The loops further down index by these counts without testing them again, so a mismatch
        // has to stop here.
        if (transposed_ ? w->shape[0] != in_c : w->shape[1] * a_.group != in_c)
            return fail(type() + " weights do not match the input channels");
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(os);
        // Spatial sizes seen as two axes.
        const std::int64_t ih = sp == 2 ? x->shape[2] : 1, iw = x->shape[x->rank() - 1];
        const std::int64_t oh = sp == 2 ? os[2] : 1, ow = os.back();
        const std::int64_t out_c = os[1];
        const ConvDims dims{in_c, out_c, a_.group, ih, iw, oh, ow};
        const float* bias = b ? b->data.data() : nullptr;
        for (std::int64_t n = 0; n < x->shape[0]; ++n) {
            float* yn = y.data.data() + n * out_c * oh * ow;
            const float* xn = x->data.data() + n * in_c * ih * iw;
            // The direct kernels receive the bias as an argument and therefore skip the fill
            // below.
            if (transposed_ && conv_transpose_direct_fits(dims, *g)) {
                conv_transpose_direct(xn, w->data.data(), bias, yn, dims, *g);
                continue;
            }
            if (!transposed_ && direct(dims, *g)) {
                conv_direct(xn, w->data.data(), bias, yn, dims, *g);
                continue;
            }
            // The general paths add their products to what is already in the output. Each channel
            // therefore starts at its bias, or at zero, which also clears what the previous run
            // left in the reused buffer.
            for (std::int64_t o = 0; o < out_c; ++o)
                std::fill(yn + o * oh * ow, yn + (o + 1) * oh * ow, bias ? bias[o] : 0.0f);
            if (transposed_) conv_transpose(xn, w->data.data(), yn, in_c, out_c, ih, iw, oh, ow, *g);
            else conv(xn, w->data.data(), yn, in_c, out_c, ih, iw, oh, ow, *g);
        }
        return {};
    }

    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        if (in.size() > 1 && in[1] && axes[1].axis) return fail(type() + " with time-dependent weights");
        const size_t rank = in[0]->shape.size();
        // Expects the data input to carry the time axis, and the weights to have a shape free of
        // the time symbol.
        const size_t t = *axes[0].axis;
        if (t < 2) return fail(type() + " with time on the batch or channel axis");
        auto g = geometry(rank, *concrete(in[1]->shape));
        ZUVO_TRY(g);
        // Maps the tensor axis to its geometry slot: axis 2 is slot 1 at rank 3 but slot 0 at rank
        // 4.
        const size_t k = 2 - (rank - 2) + (t - 2);
        if (g->stride[k] != 1 || g->pad_begin[k] != 0 || g->pad_end[k] != 0 || g->out_pad[k] != 0)
            return fail(type() + " with strides or pads along the time axis");
        // The number of past frames the kernel spans. Kernel 3 with dilation 2 reaches 4 frames
        // back, so an input with a history of 6 leaves an output with a history of 2.
        const std::int64_t reach = (g->kernel[k] - 1) * g->dilation[k];
        if (transposed_ && reach != 0) return fail("ConvTranspose with a kernel along the time axis");
        if (reach > axes[0].history)
            return fail(type() + " looks " + std::to_string(reach) + " frames back without a delay line");
        return StreamForm{{AxisInfo{t, axes[0].history - reach}}, nullptr};
    }

private:
    // Gathers the kernel sizes and attributes into the two-slot form. With one spatial axis, slot
    // 0 is left at its defaults. Lengths are checked before anything is copied, so the indexing in
    // the callbacks stays in bounds.
    InferResult<Geometry> geometry(size_t rank, const Shape& w) const {
        if (rank < 3 || rank > 4 || w.size() != rank) return fail(type() + " supports one or two spatial axes");
        const size_t sp = rank - 2;
        Geometry g;
        auto get = [&](const std::optional<std::vector<std::int64_t>>& v, size_t n, const char* what,
                       auto&& apply) -> InferStatus {
            if (!v) return {};
            if (v->size() != n) return fail(type() + " " + what + " of the wrong length");
            apply(*v);
            return {};
        };
        // Sizes come from the weights first, so kernel_shape may be missing. When present it
        // replaces them and is compared with the weights at the end.
        for (size_t i = 0; i < sp; ++i) g.kernel[2 - sp + i] = w[2 + i];
        ZUVO_TRY(get(a_.kernel, sp, "kernel_shape", [&](auto& v) {
            for (size_t i = 0; i < sp; ++i) g.kernel[2 - sp + i] = v[i];
        }));
        ZUVO_TRY(get(a_.strides, sp, "strides", [&](auto& v) {
            for (size_t i = 0; i < sp; ++i) g.stride[2 - sp + i] = v[i];
        }));
        ZUVO_TRY(get(a_.dilations, sp, "dilations", [&](auto& v) {
            for (size_t i = 0; i < sp; ++i) g.dilation[2 - sp + i] = v[i];
        }));
        // The list holds the begins of the spatial axes first, then the ends: {1, 2, 3, 4} pads
        // the outer axis by 1 and 3 and the inner one by 2 and 4.
        ZUVO_TRY(get(a_.pads, 2 * sp, "pads", [&](auto& v) {
            for (size_t i = 0; i < sp; ++i) {
                g.pad_begin[2 - sp + i] = v[i];
                g.pad_end[2 - sp + i] = v[sp + i];
            }
        }));
        ZUVO_TRY(get(a_.output_padding, sp, "output_padding", [&](auto& v) {
            for (size_t i = 0; i < sp; ++i) g.out_pad[2 - sp + i] = v[i];
        }));
        for (size_t i = 0; i < sp; ++i)
            if (g.kernel[2 - sp + i] != w[2 + i]) return fail(type() + " kernel_shape differs from the weights");
        if (a_.group < 1) return fail(type() + " group below 1");
        return g;
    }

    // Output length along one geometry slot, symbolic or not. Conv with length 10, kernel 3,
    // stride 2 and pads 1 and 1 has span 3 and room 9, and floor(9 / 2) + 1 gives 5. ConvTranspose
    // with the same settings, length 5 and output padding 1 gives 4 * 2 + (1 + 3 - 1 - 1) = 10.
    InferResult<TDim> out_dim(TDim in, const Geometry& g, size_t k) const {
        const std::int64_t span = (g.kernel[k] - 1) * g.dilation[k] + 1;
        if (transposed_) {
            // The stride is a constant, so the product stays linear in the time symbol and has a
            // value to dereference.
            auto scaled = TDim::mul(in - TDim(1), TDim(g.stride[k]));
            return *scaled + TDim(g.out_pad[k] + span - g.pad_begin[k] - g.pad_end[k]);
        }
        TDim room = in + TDim(g.pad_begin[k] + g.pad_end[k] - span);
        // A length with the time symbol in it has to divide exactly, since the rounded form below
        // needs a plain number.
        auto q = room.div_exact(g.stride[k]);
        if (q) return *q + TDim(1);
        if (!room.is_const()) return fail(type() + " stride does not divide the time axis");
        std::int64_t r = room.value();
        // Rounding down matters when the kernel is larger than the padded input: room -1 with
        // stride 2 gives -1 + 1 = 0, which eval rejects as empty, while truncation would give 1.
        return TDim(floor_div(r, g.stride[k]) + 1);
    }

    // Dilation is left out because a kernel of one tap has no spacing. Input and output then have
    // the same height and width.
    static bool pointwise(const Geometry& g) {
        return g.kernel[0] == 1 && g.kernel[1] == 1 && g.stride[0] == 1 && g.stride[1] == 1 && g.pad_begin[0] == 0 &&
               g.pad_begin[1] == 0 && g.pad_end[0] == 0 && g.pad_end[1] == 0;
    }

    // A kernel as tall as the input and one column wide (a delay line's
    // output): the input already is the column matrix.
    static bool whole_column(const ConvDims& d, const Geometry& g) {
        // The stride along the first axis does not matter, as there is a single output row.
        return d.oh == 1 && g.kernel[0] == d.ih && g.kernel[1] == 1 && g.stride[1] == 1 && g.pad_begin[0] == 0 &&
               g.pad_begin[1] == 0 && g.pad_end[0] == 0 && g.pad_end[1] == 0 && g.dilation[0] == 1;
    }

    // A kernel along the first axis only, without strides or pads.
    static bool time_only(const ConvDims& d, const Geometry& g) {
        // Dilation along the first axis is allowed, because it only moves the start of a tap's
        // rows. A stride above 1 would break up the contiguous run that conv relies on.
        return g.kernel[1] == 1 && g.kernel[0] > 1 && g.stride[0] == 1 && g.stride[1] == 1 && g.pad_begin[0] == 0 &&
               g.pad_begin[1] == 0 && g.pad_end[0] == 0 && g.pad_end[1] == 0 && d.ow == d.iw;
    }

    // Depthwise filters, groups with few outputs, and one input spread to
    // many outputs when they are summed straight from its rows, where the
    // columns of the general path would cost more than the products.
    // (With many inputs and outputs the product's register tiles win.)
    static bool direct(const ConvDims& d, const Geometry& g) {
        // Input and output channels per group. Depthwise filters are taken before the special
        // shapes are tested; the other cases leave those shapes to the matrix products in conv.
        const std::int64_t gi = d.in_c / d.group, go = d.out_c / d.group;
        if (gi == 1 && go == 1) return true;
        if (pointwise(g) || whole_column(d, g) || time_only(d, g)) return false;
        return go < 4 || (gi == 1 && conv_direct_joins(d, g));
    }

    // Adds the products for one batch item to y, which must already hold the bias. The shapes are
    // tried from the cheapest to set up to the general one, and the first match returns.
    void conv(const float* x, const float* w, float* y, std::int64_t in_c, std::int64_t out_c, std::int64_t ih,
              std::int64_t iw, std::int64_t oh, std::int64_t ow, const Geometry& g) const {
        const std::int64_t gi = in_c / a_.group, go = out_c / a_.group;
        const std::int64_t kh = g.kernel[0], kw = g.kernel[1];
        const ConvDims dims{in_c, out_c, a_.group, ih, iw, oh, ow};
        if (pointwise(g)) {
            // A group is a product of go x gi weights with gi rows of ih * iw samples, taken
            // straight from the input.
            for (std::int64_t grp = 0; grp < a_.group; ++grp)
                gemm(go, oh * ow, gi, w + grp * go * gi, gi, x + grp * gi * ih * iw, ih * iw,
                     y + grp * go * oh * ow, oh * ow, true);
            return;
        }
        // One row of the product per weight of an output channel, in the order the weights are
        // stored: input channel, kernel row, kernel column.
        const std::int64_t rows = gi * kh * kw, ohw = oh * ow;
        if (whole_column(dims, g)) {
            for (std::int64_t grp = 0; grp < a_.group; ++grp)
                gemm(go, ohw, rows, w + grp * go * rows, rows, x + grp * rows * iw, ohw, y + grp * go * ohw, ohw, true);
            return;
        }
        // Each tap's input rows are one contiguous run, so each tap is one
        // product straight from the input with that tap's weights.
        if (time_only(dims, g)) {
            // Kept between calls so that a thread allocates only when it needs more room; separate
            // threads do not share it.
            thread_local std::vector<float> taps;
            taps.resize(static_cast<size_t>(go * gi));
            for (std::int64_t grp = 0; grp < a_.group; ++grp)
                for (std::int64_t ky = 0; ky < kh; ++ky) {
                    // The weights of one tap lie kh apart, so they are gathered into a dense go x
                    // gi matrix. With kh = 3, gi = 2 and ky = 1, the first output takes w[1] and
                    // w[4].
                    for (std::int64_t o = 0; o < go; ++o)
                        for (std::int64_t c = 0; c < gi; ++c)
                            taps[o * gi + c] = w[((grp * go + o) * gi + c) * kh + ky];
                    // Output row oy reads input row oy + ky * dilation, so the tap's block begins
                    // that many rows in. The row step stays ih * iw, the distance between
                    // channels, although only oh * ow samples are used. The taps add up in y.
                    gemm(go, ohw, gi, taps.data(), gi, x + grp * gi * ih * iw + ky * g.dilation[0] * iw, ih * iw,
                         y + grp * go * ohw, ohw, true);
                }
            return;
        }
        // Per group: the input patches as columns (im2col), then one product.
        thread_local std::vector<float> cols;
        // The matrix has a row for each weight position and a column for each output sample. The
        // loops below write every element for each group, padding included, so old contents do no
        // harm.
        cols.resize(static_cast<size_t>(rows * ohw));
        for (std::int64_t grp = 0; grp < a_.group; ++grp) {
            for (std::int64_t c = 0; c < gi; ++c) {
                const float* xc = x + (grp * gi + c) * ih * iw;
                for (std::int64_t ky = 0; ky < kh; ++ky)
                    for (std::int64_t kx = 0; kx < kw; ++kx) {
                        float* col = cols.data() + ((c * kh + ky) * kw + kx) * ohw;
                        // Output column ox reads input column ox * stride + off_x. With iw = 5, ow
                        // = 3, stride 2 and pad 1, tap 0 has off_x = -1, lo = 1 and hi = 3, giving
                        // 0, row[1], row[3]. Tap 2 has off_x = 1, lo = 0 and hi = 2, giving
                        // row[1], row[3], 0.
                        const std::int64_t off_x = kx * g.dilation[1] - g.pad_begin[1];
                        // Output columns whose input column lies inside the image.
                        const std::int64_t lo = std::min(ow, off_x >= 0 ? 0 : (-off_x + g.stride[1] - 1) / g.stride[1]);
                        // hi is kept from falling below lo, so a tap that misses the image
                        // entirely gives a row of zeros.
                        const std::int64_t hi = std::max(lo, std::min(ow, (iw - off_x + g.stride[1] - 1) / g.stride[1]));
                        for (std::int64_t oy = 0; oy < oh; ++oy) {
                            float* dst = col + oy * ow;
                            const std::int64_t iy = oy * g.stride[0] - g.pad_begin[0] + ky * g.dilation[0];
                            // The kernel row lies in the padding above or below the image and
                            // contributes zeros.
                            if (iy < 0 || iy >= ih) {
                                std::fill(dst, dst + ow, 0.0f);
                                continue;
                            }
                            const float* row = xc + iy * iw;
                            std::fill(dst, dst + lo, 0.0f);
                            for (std::int64_t ox = lo; ox < hi; ++ox) dst[ox] = row[ox * g.stride[1] + off_x];
                            std::fill(dst + hi, dst + ow, 0.0f);
                        }
                    }
            }
            gemm(go, ohw, rows, w + grp * go * rows, rows, cols.data(), ohw, y + grp * go * ohw, ohw, true);
        }
    }

    // Works from the input side: each sample is multiplied by the kernel and added where it lands,
    // so overlapping kernels sum. y must already hold the bias.
    void conv_transpose(const float* x, const float* w, float* y, std::int64_t in_c, std::int64_t out_c,
                        std::int64_t ih, std::int64_t iw, std::int64_t oh, std::int64_t ow, const Geometry& g) const {
        const std::int64_t gi = in_c / a_.group, go = out_c / a_.group;
        const std::int64_t kh = g.kernel[0], kw = g.kernel[1];
        for (std::int64_t c = 0; c < in_c; ++c) {
            const std::int64_t grp = c / gi;
            const float* xc = x + c * ih * iw;
            for (std::int64_t o = 0; o < go; ++o) {
                float* yo = y + (grp * go + o) * oh * ow;
                // Weights are stored by input channel over all groups, then by output within the
                // group, hence c * go + o.
                const float* wk = w + (c * go + o) * kh * kw;
                for (std::int64_t iy = 0; iy < ih; ++iy)
                    for (std::int64_t ky = 0; ky < kh; ++ky) {
                        const std::int64_t oy = iy * g.stride[0] - g.pad_begin[0] + ky * g.dilation[0];
                        if (oy < 0 || oy >= oh) continue;
                        for (std::int64_t ix = 0; ix < iw; ++ix) {
                            const float xv = xc[iy * iw + ix];
                            for (std::int64_t kx = 0; kx < kw; ++kx) {
                                // Pads crop the output here. With stride 2, pad 1 and kernel 3,
                                // the first sample lands on columns -1, 0 and 1, and the part at
                                // -1 is dropped.
                                const std::int64_t ox = ix * g.stride[1] - g.pad_begin[1] + kx * g.dilation[1];
                                if (ox >= 0 && ox < ow) yo[oy * ow + ox] += xv * wk[ky * kw + kx];
                            }
                        }
                    }
            }
        }
    }

    bool transposed_;
    ConvAttrs a_;
};

} // namespace

InferResult<OpPtr> make_conv_op(const std::string& type, const Attributes& a, int) {
    // Neither accepted mode asks for padding derived from the input size, which nothing in this
    // class works out.
    std::string auto_pad = a.get_string("auto_pad", "NOTSET");
    if (auto_pad != "NOTSET" && auto_pad != "VALID") return fail(type + " auto_pad " + auto_pad + " is not supported");
    if (a.has("output_shape")) return fail(type + " output_shape is not supported");
    ConvAttrs c;
    c.kernel = a.get_ints("kernel_shape");
    c.strides = a.get_ints("strides");
    c.dilations = a.get_ints("dilations");
    c.pads = a.get_ints("pads");
    c.output_padding = a.get_ints("output_padding");
    // The value is not tested until geometry runs, so a group below 1 is reported by infer or eval
    // rather than here.
    c.group = a.get_int("group", 1);
    return OpPtr(std::make_shared<ConvOp>(type == "ConvTranspose", c));
}

} // namespace zuvo::infer
