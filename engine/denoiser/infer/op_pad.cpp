// Pad (constant mode) and the delay line that replaces a Pad of past frames
// in the streaming form of a model.

#include <algorithm>

#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// Surrounds a float tensor with a constant value, and supplies the operator that takes over when
// the padding stands for past frames in a streamed model. In whole-signal form the output is
// filled with the value and the input is copied into it row by row. In streaming form, padding
// before the time axis becomes a delay line that starts out holding the pad value and afterwards
// holds the latest real frames. Those frames live in a separate state object, made by make_state
// and passed to every run, so the runs of one stream must share it and come in order.
class PadOp final : public Op {
public:
    PadOp(std::optional<std::vector<std::int64_t>> pads, float value) : pads_(std::move(pads)), value_(value) {}
    std::string type() const override { return "Pad"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Pad needs data");
        auto pads = pads_from(in.size() > 1 ? in[1] : nullptr);
        ZUVO_TRY(pads);
        const size_t rank = in[0]->shape.size();
        if (pads->size() != 2 * rank) return fail("Pad pads of the wrong length");
        SymShape s = in[0]->shape;
        // Pads list all the starts and then all the ends. {0,1,0,2} on shape {4,5} adds nothing to
        // the first axis and 1 + 2 to the second, giving {4,8}.
        for (size_t d = 0; d < rank; ++d) s[d] = s[d] + TDim((*pads)[d] + (*pads)[d + rank]);
        return std::vector<Fact>{Fact{in[0]->dtype, s, nullptr}};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Tensor* x = as_tensor(in[0]);
        if (!x) return fail("Pad of integers is not supported");
        std::vector<std::int64_t> pads;
        if (pads_) {
            pads = *pads_;
        } else {
            auto p = value_ints(in[1], "Pad pads");
            ZUVO_TRY(p);
            pads = *p;
        }
        float value = value_;
        // A value input overrides the one given at construction, unless it is empty.
        if (const Tensor* v = in.size() > 2 ? as_tensor(in[2]) : nullptr; v && v->size() > 0) value = v->data[0];
        const size_t rank = x->rank();
        if (pads.size() != 2 * rank) return fail("Pad pads of the wrong length");
        Shape s = x->shape;
        for (size_t d = 0; d < rank; ++d) {
            if (pads[d] < 0 || pads[d + rank] < 0) return fail("Pad with negative pads is not supported");
            s[d] += pads[d] + pads[d + rank];
        }
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(s);
        // Filling comes before the early returns, so an input without elements still yields a
        // complete block of the pad value.
        std::fill(y.data.begin(), y.data.end(), value);
        if (x->size() == 0) return {};
        // A scalar has no last axis, and rank - 1 below would wrap around, so its one element is
        // copied here.
        if (rank == 0) {
            y.data[0] = x->data[0];
            return {};
        }
        Shape st = strides_of(s);
        Shape idx(rank, 0);
        const std::int64_t inner = rank ? x->shape[rank - 1] : 1;
        for (std::int64_t i = 0; i < x->size(); i += inner) {
            std::int64_t dst = 0;
            // The start pads shift each row's position. For shape {2,3} with pads {1,2,0,0} the
            // output is {3,5}; row 0 lands at 1 * 5 + 2 = 7 and row 1 at 12.
            for (size_t d = 0; d < rank; ++d) dst += (idx[d] + pads[d]) * st[d];
            std::copy_n(x->data.begin() + i, inner, y.data.begin() + dst);
            // The last axis is skipped because copy_n has already covered it; its index stays 0.
            for (size_t d = rank - 1; d-- > 0;) {
                if (++idx[d] < x->shape[d]) break;
                idx[d] = 0;
            }
        }
        return {};
    }

    // Future frames cannot be supplied while streaming, so any end padding on the time axis is
    // refused. With no padding there at all, the other axes may be padded freely and no
    // replacement is needed.
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto pads = pads_from(in.size() > 1 ? in[1] : nullptr);
        ZUVO_TRY(pads);
        const size_t rank = in[0]->shape.size();
        const size_t t = *axes[0].axis;
        const std::int64_t before = (*pads)[t], after = (*pads)[t + rank];
        if (after != 0) return fail("Pad with future frames along the time axis");
        if (before == 0) return StreamForm{{axes[0]}, nullptr};
        for (size_t d = 0; d < 2 * rank; ++d)
            if (d != t && (*pads)[d] != 0) return fail("Pad along the time axis and another axis at once");
        // The value is built into the delay line, so it has to be known now and not at run time.
        if (in.size() > 2 && in[2] && !in[2]->konst) return fail("Pad value must be known");
        float value = value_;
        if (in.size() > 2 && in[2]) {
            const auto& v = std::get<Tensor>(*in[2]->konst);
            if (v.size() > 0) value = v.data[0];
        }
        // Past frames add up along a chain: an input that already carries 2, padded by 3, reports
        // 5.
        return StreamForm{{AxisInfo{t, axes[0].history + before}}, make_history(t, before, value)};
    }

private:
    InferResult<std::vector<std::int64_t>> pads_from(const Fact* f) const {
        if (pads_) return *pads_;
        return const_ints(f, "Pad pads");
    }
    std::optional<std::vector<std::int64_t>> pads_;
    float value_;
};

// The delay line: each run outputs the kept past frames, then its input.
struct HistoryState final : OpState {
    std::vector<float> past;  // [outer, frames, inner]; empty before the first run
};

class HistoryOp final : public Op {
public:
    HistoryOp(size_t axis, std::int64_t frames, float fill) : axis_(axis), frames_(frames), fill_(fill) {}
    std::string type() const override { return "History"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0] || in[0]->shape.size() <= axis_) return fail("History needs a timed input");
        SymShape s = in[0]->shape;
        s[axis_] = s[axis_] + TDim(frames_);
        return std::vector<Fact>{float_fact(s)};
    }

    std::unique_ptr<OpState> make_state() const override { return std::make_unique<HistoryState>(); }

    // The past frames live in the state, so runs of different lengths may
    // follow one another.
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState* state) const override {
        const Tensor* x = as_tensor(in[0]);
        auto* st = static_cast<HistoryState*>(state);
        if (!x || !st) return fail("History needs a float input and its state");
        std::int64_t outer = 1, inner = 1;
        for (size_t d = 0; d < axis_; ++d) outer *= x->shape[d];
        for (size_t d = axis_ + 1; d < x->rank(); ++d) inner *= x->shape[d];
        const std::int64_t n = x->shape[axis_], total = n + frames_, kept = frames_ * inner;
        // An empty buffer marks the first run, which sees the pad value as its past, just as the
        // Pad would have given it. Later runs must keep the sizes of all axes but time, as the
        // buffer is laid out by them.
        if (st->past.empty()) st->past.assign(static_cast<size_t>(outer * kept), fill_);
        if (static_cast<std::int64_t>(st->past.size()) != outer * kept)
            return fail("History input changed shape between runs");
        Shape s = x->shape;
        s[axis_] = total;
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(s);
        for (std::int64_t o = 0; o < outer; ++o) {
            float* dst = y.data.data() + o * total * inner;
            float* past = st->past.data() + o * kept;
            std::copy_n(past, kept, dst);
            std::copy_n(x->data.data() + o * n * inner, n * inner, dst + kept);
            // The newest `frames_` frames are the past of the next run.
            std::copy_n(dst + n * inner, kept, past);
        }
        return {};
    }

    InferResult<StreamForm> stream(const Facts&, const std::vector<AxisInfo>& axes) const override {
        return StreamForm{{AxisInfo{axes[0].axis, axes[0].history + frames_}}, nullptr};
    }

private:
    size_t axis_;
    std::int64_t frames_;
    float fill_;
};

} // namespace

OpPtr make_history(size_t axis, std::int64_t frames, float fill) {
    return std::make_shared<HistoryOp>(axis, frames, fill);
}

// Before opset 11 the pads are an attribute and must be present. From 11 on they stay unset here,
// which tells PadOp to read them from its second input.
InferResult<OpPtr> make_pad_op(const std::string&, const Attributes& a, int opset) {
    std::string mode = a.get_string("mode", "constant");
    if (mode != "constant") return fail("Pad mode " + mode + " is not supported");
    std::optional<std::vector<std::int64_t>> pads;
    if (opset < 11) {
        pads = a.get_ints("pads");
        if (!pads) return fail("Pad without pads");
    }
    return OpPtr(std::make_shared<PadOp>(pads, a.get_float("value", 0.0f)));
}

} // namespace zuvo::infer
