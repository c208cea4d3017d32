// ReduceMax and ReduceSum over a set of axes.

#include <algorithm>
#include <limits>

#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// Collapses chosen axes of a float tensor by taking the maximum or the sum along them. The list of
// axes is first turned into one flag per input axis, and shape inference, the run and the
// streaming form all work from those flags, so they agree on what is removed. The run makes a
// single pass over the input and needs no state. Reducing over time is refused when streaming,
// because a run sees only some of the frames.
class ReduceOp final : public Op {
public:
    ReduceOp(ReduceKind kind, std::optional<std::vector<std::int64_t>> axes, bool keepdims, bool noop_empty)
        : kind_(kind), axes_(std::move(axes)), keepdims_(keepdims), noop_empty_(noop_empty) {}
    std::string type() const override { return kind_ == ReduceKind::max ? "ReduceMax" : "ReduceSum"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0] || in[0]->dtype != DType::f32) return fail(type() + " needs a float input");
        auto mark = marked(in[0]->shape.size(), in.size() > 1 && in[1] ? const_ints(in[1], "axes") : no_input());
        ZUVO_TRY(mark);
        SymShape s;
        for (size_t d = 0; d < in[0]->shape.size(); ++d) {
            if (!(*mark)[d]) s.push_back(in[0]->shape[d]);
            else if (keepdims_) s.push_back(TDim(1));
        }
        return std::vector<Fact>{float_fact(s)};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Tensor* x = as_tensor(in[0]);
        if (!x) return fail(type() + " needs a float input");
        auto mark = marked(x->rank(), in.size() > 1 && in[1] ? value_ints(in[1], "axes") : no_input());
        ZUVO_TRY(mark);
        // The shape kept has the input's rank with a 1 on each reduced axis, while s is the shape
        // handed out. Both hold the same number of elements, so strides from kept address the
        // output whether or not the reduced axes are dropped.
        Shape kept = x->shape, s;
        for (size_t d = 0; d < x->rank(); ++d) {
            if ((*mark)[d]) kept[d] = 1;
            if (!(*mark)[d]) s.push_back(x->shape[d]);
            else if (keepdims_) s.push_back(1);
        }
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(s);
        // These starting values change no result, and they are what remains when a reduced axis
        // has size 0.
        const float init = kind_ == ReduceKind::max ? -std::numeric_limits<float>::infinity() : 0.0f;
        std::fill(y.data.begin(), y.data.end(), init);
        // Walk the input once, adding each element into its kept position.
        Shape kst = strides_of(kept);
        const size_t rank = x->rank();
        Shape idx(rank, 0);
        std::int64_t dst = 0;
        for (std::int64_t i = 0; i < x->size(); ++i) {
            float& acc = y.data[dst];
            acc = kind_ == ReduceKind::max ? std::max(acc, x->data[i]) : acc + x->data[i];
            for (size_t d = rank; d-- > 0;) {
                // A reduced axis has step 0, so its elements meet in one output position. Reducing
                // axis 1 of {2,3,4} gives steps 4, 0 and 1. After a wrap the step has been added
                // once per element of that axis, and all of it is taken back.
                const std::int64_t step = (*mark)[d] ? 0 : kst[d];
                dst += step;
                if (++idx[d] < x->shape[d]) break;
                dst -= step * x->shape[d];
                idx[d] = 0;
            }
        }
        return {};
    }

    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto mark = marked(in[0]->shape.size(), in.size() > 1 && in[1] ? const_ints(in[1], "axes") : no_input());
        ZUVO_TRY(mark);
        size_t t = *axes[0].axis;
        if ((*mark)[t]) return fail(type() + " over the time axis");
        if (keepdims_) return StreamForm{{axes[0]}, nullptr};
        size_t pos = t;
        // Each dropped axis in front of time moves it one place left: time on axis 2 with axis 1
        // reduced ends up on axis 1.
        for (size_t d = 0; d < t; ++d) pos -= (*mark)[d] ? 1 : 0;
        return StreamForm{{AxisInfo{pos, axes[0].history}}, nullptr};
    }

private:
    // This failure is not reported; marked reads it as an absent axes input.
    static InferResult<std::vector<std::int64_t>> no_input() { return fail("no axes input"); }

    InferResult<std::vector<bool>> marked(size_t rank, InferResult<std::vector<std::int64_t>> from_input) const {
        std::vector<std::int64_t> axes;
        if (axes_) axes = *axes_;
        else if (from_input) axes = *from_input;
        // With no axes listed, every axis is reduced, unless noop_empty_ is set, in which case
        // none is. An axis listed twice just sets its flag twice.
        std::vector<bool> mark(rank, axes.empty() && !noop_empty_);
        for (auto a : axes) {
            auto ax = norm_axis(a, rank);
            ZUVO_TRY(ax);
            mark[*ax] = true;
        }
        return mark;
    }

    ReduceKind kind_;
    std::optional<std::vector<std::int64_t>> axes_;
    bool keepdims_, noop_empty_;
};

} // namespace

// An empty list here means all axes, since the no-op setting is fixed to false.
OpPtr make_reduce(ReduceKind kind, std::vector<std::int64_t> axes, bool keepdims) {
    return std::make_shared<ReduceOp>(kind, std::move(axes), keepdims, false);
}

InferResult<OpPtr> make_reduce_op(const std::string& type, const Attributes& a, int opset) {
    // Any type other than "ReduceMax" becomes a sum, so the caller must pass only the types meant
    // for this function.
    ReduceKind kind = type == "ReduceMax" ? ReduceKind::max : ReduceKind::sum;
    // ReduceSum takes its axes as an input from opset 13 on.
    auto axes = (kind == ReduceKind::sum && opset >= 13) ? std::nullopt : a.get_ints("axes");
    return OpPtr(std::make_shared<ReduceOp>(kind, axes, a.get_int("keepdims", 1) != 0,
                                            a.get_int("noop_with_empty_axes", 0) != 0));
}

} // namespace zuvo::infer
