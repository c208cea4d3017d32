// Operators that change only the shape: Reshape, Squeeze, Unsqueeze.

#include <algorithm>

#include "denoiser/infer/array_ops.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// ---------------------------------------------------------------- Reshape

// The target shape of a Reshape: 0 copies the input's dimension (unless
// `allowzero`), one -1 takes what is left.
InferResult<SymShape> reshape_target(const SymShape& in, const std::vector<TDim>& spec, bool allowzero) {
    SymShape out(spec.begin(), spec.end());
    std::optional<size_t> hole;
    for (size_t i = 0; i < out.size(); ++i) {
        // A 0 refers to the input dimension at the same position, so it is valid only within the
        // input's rank. With allowzero it stays a real size of 0.
        if (out[i] == TDim(0) && !allowzero) {
            if (i >= in.size()) return fail("Reshape copies a dimension the input lacks");
            out[i] = in[i];
        } else if (out[i] == TDim(-1)) {
            if (hole) return fail("Reshape with two -1 dimensions");
            hole = i;
        }
    }
    // Without a -1 nothing has to be solved, and the element counts are not compared here; the run
    // of ReshapeOp does that.
    if (!hole) return out;
    // Cancel equal factors, then divide what remains.
    std::vector<TDim> num(in.begin(), in.end()), den;
    // Cancelling first lets the time symbol drop out without dividing by it. For input {1,T,64}
    // and target {1,T,4,-1}, 1 and T cancel, leaving 64 over 4, so the hole becomes 16. Each match
    // removes a single factor, so equal dimensions cancel one for one.
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == *hole) continue;
        auto it = std::find(num.begin(), num.end(), out[i]);
        if (it != num.end()) num.erase(it);
        else den.push_back(out[i]);
    }
    TDim n(1);
    for (auto d : num) {
        auto p = TDim::mul(n, d);
        if (!p) return fail("Reshape of a shape with the time symbol twice");
        n = *p;
    }
    std::int64_t d = 1;
    for (auto x : den) {
        // A symbol is left here only if it matched no input dimension.
        if (!x.is_const()) return fail("Reshape cannot divide by the time symbol");
        d *= x.value();
    }
    auto q = n.div_exact(d);
    if (!q) return fail("Reshape from " + to_string(in) + " does not fit");
    out[*hole] = *q;
    return out;
}

// A shape-only operator for the one input shape a plan gives it: the output
// shape is worked out when the plan is made, and a run only relabels the
// elements (copying them unless it works in its input's buffer).
class FixedReshape final : public Op {
public:
    // The operator it was made from is kept for its name, its inference and its streaming form,
    // and as the fallback when a run brings another shape.
    FixedReshape(OpPtr general, Shape in, Shape out)
        : general_(std::move(general)), in_(std::move(in)), out_(std::move(out)) {}
    std::string type() const override { return general_->type(); }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override { return general_->infer(in); }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState* state) const override {
        // The stored output shape holds for this one input shape only. Any other goes through the
        // full computation, so a change of size costs time but stays correct.
        if (shape_of(*in[0]) != in_) return general_->eval(in, out, state);
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            Array<T>& o = out_array<T>(out, 0);
            // When the output is the input's own buffer, the elements are already in place and
            // only the shape changes.
            if (&o != &data) o.data = data.data;
            o.shape = out_;
            return {};
        });
    }
    bool works_in_place(size_t input, const Facts&, const Fact&) const override { return input == 0; }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        return general_->stream(in, axes);
    }

private:
    OpPtr general_;
    Shape in_, out_;
};


class ReshapeOp final : public Op {
public:
    explicit ReshapeOp(bool allowzero) : allowzero_(allowzero) {}
    std::string type() const override { return "Reshape"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        // The target has to be a constant at inference time. Its entries are symbolic dimensions,
        // so it may contain the time symbol.
        if (in.size() != 2 || !in[0] || !in[1] || !in[1]->konst) return fail("Reshape needs a known target shape");
        const auto& spec = std::get<DimArray>(*in[1]->konst).data;
        auto out = reshape_target(in[0]->shape, spec, allowzero_);
        ZUVO_TRY(out);
        return std::vector<Fact>{Fact{in[0]->dtype, *out, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const auto& spec = std::get<DimArray>(*in[1]).data;
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            // The target is solved again from the actual sizes, so a -1 follows the length of each
            // run.
            auto s = reshape_target(sym(data.shape), spec, allowzero_);
            ZUVO_TRY(s);
            auto shape = concrete(*s);
            ZUVO_TRY(shape);
            // This catches a target without a -1 that does not fit. It has to come before the
            // output is touched, since that may be the input itself and a new shape would spoil
            // the comparison.
            if (element_count(*shape) != data.size()) return fail("Reshape changes the element count");
            Array<T>& o = out_array<T>(out, 0);
            o.shape = *shape;
            if (&o != &data) o.data = data.data;
            return {};
        });
    }
    bool works_in_place(size_t input, const Facts&, const Fact&) const override { return input == 0; }
    // A copy is made because the fixed form has to share ownership of its general operator, and
    // this object is only reachable as a const reference here.
    OpPtr prepare(const Facts& in) const override { return fix_shapes(std::make_shared<ReshapeOp>(*this), in); }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto facts = infer(in);
        ZUVO_TRY(facts);
        const SymShape& a = in[0]->shape;
        const SymShape& b = (*facts)[0].shape;
        size_t t = *axes[0].axis;
        if (axes[0].history) return fail("Reshape of a delay line's output");
        // The time axis must survive as an axis of its own, with the same
        // number of elements before it.
        auto prefix = [](const SymShape& s, size_t n) {
            std::int64_t p = 1;
            for (size_t i = 0; i < n; ++i) p *= s[i].is_const() ? s[i].value() : -1;
            return p;
        };
        // The size alone could match the wrong axis, so the element count in front must match as
        // well. {1,T,64} to {1,T,4,16} keeps time on axis 1, with 1 before it in both. {2,T,64} to
        // {T,2,64} is refused: 2 elements came before time and now 1 does.
        std::int64_t before = prefix(a, t);
        for (size_t j = 0; j < b.size(); ++j)
            if (b[j] == a[t] && prefix(b, j) == before && before > 0) return StreamForm{{AxisInfo{j, 0}}, nullptr};
        return fail("Reshape mixes the time axis with others");
    }

private:
    bool allowzero_;
};

// ------------------------------------------------------ Squeeze, Unsqueeze

class SqueezeOp final : public Op {
public:
    // One class serves both directions; un selects Unsqueeze. Axes given here take precedence over
    // an axes input.
    SqueezeOp(bool un, std::optional<std::vector<std::int64_t>> axes) : un_(un), axes_(std::move(axes)) {}
    std::string type() const override { return un_ ? "Unsqueeze" : "Squeeze"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail(type() + " needs an input");
        auto axes = axes_from(in.size() > 1 ? const_ints(in[1], "axes") : InferResult<std::vector<std::int64_t>>(std::vector<std::int64_t>{}));
        ZUVO_TRY(axes);
        auto s = apply(in[0]->shape, *axes);
        ZUVO_TRY(s);
        return std::vector<Fact>{Fact{in[0]->dtype, *s, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        auto axes = axes_from(in.size() > 1 && in[1] ? value_ints(in[1], "axes") : InferResult<std::vector<std::int64_t>>(std::vector<std::int64_t>{}));
        ZUVO_TRY(axes);
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            auto s = apply(sym(data.shape), *axes);
            ZUVO_TRY(s);
            Array<T>& o = out_array<T>(out, 0);
            o.shape = *concrete(*s);
            if (&o != &data) o.data = data.data;
            return {};
        });
    }
    bool works_in_place(size_t input, const Facts&, const Fact&) const override { return input == 0; }
    OpPtr prepare(const Facts& in) const override { return fix_shapes(std::make_shared<SqueezeOp>(*this), in); }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto list = axes_from(in.size() > 1 ? const_ints(in[1], "axes") : InferResult<std::vector<std::int64_t>>(std::vector<std::int64_t>{}));
        ZUVO_TRY(list);
        size_t t = *axes[0].axis;
        size_t rank = in[0]->shape.size();
        // Axes of an Unsqueeze are numbered in the output, so the flags cover the larger rank.
        std::vector<bool> mark(un_ ? rank + list->size() : rank, false);
        for (auto a : *list) mark[*norm_axis(a, mark.size())] = true;
        if (!un_) {
            // Without a list, the axes dropped depend on the sizes, and a run of a single frame
            // would lose its time axis, so streaming needs the axes spelled out.
            if (list->empty() || mark[t]) return fail("Squeeze of the time axis");
            size_t pos = t;
            for (size_t i = 0; i < t; ++i) pos -= mark[i] ? 1 : 0;
            return StreamForm{{AxisInfo{pos, axes[0].history}}, nullptr};
        }
        // Input axes fill the unflagged output places in order, so time lands on the unflagged
        // place number t. With rank 3, time on axis 1 and a new axis 0, the free places are 1, 2
        // and 3, and time goes to 2.
        size_t seen = 0;
        for (size_t j = 0; j < mark.size(); ++j) {
            if (mark[j]) continue;
            if (seen++ == t) return StreamForm{{AxisInfo{j, axes[0].history}}, nullptr};
        }
        return fail("Unsqueeze lost the time axis");
    }

private:
    InferResult<std::vector<std::int64_t>> axes_from(InferResult<std::vector<std::int64_t>> from_input) const {
        if (axes_) return *axes_;
        return from_input;
    }
    InferResult<SymShape> apply(const SymShape& in, const std::vector<std::int64_t>& axes) const {
        if (un_) {
            // Each axis names a place in the result. {3,4} with axes 0 and 3 has rank 4 and
            // becomes {1,3,4,1}.
            size_t rank = in.size() + axes.size();
            std::vector<bool> mark(rank, false);
            for (auto a : axes) {
                auto ax = norm_axis(a, rank);
                ZUVO_TRY(ax);
                // A repeated axis would leave more free places than the input has dimensions, and
                // the copy below would read past its end.
                if (mark[*ax]) return fail("Unsqueeze repeats an axis");
                mark[*ax] = true;
            }
            SymShape out;
            size_t k = 0;
            for (size_t j = 0; j < rank; ++j) out.push_back(mark[j] ? TDim(1) : in[k++]);
            return out;
        }
        std::vector<bool> mark(in.size(), false);
        // An empty list drops every dimension of 1: {1,3,1} becomes {3}, while axes {0} gives
        // {3,1}.
        if (axes.empty()) {
            for (size_t j = 0; j < in.size(); ++j) mark[j] = in[j] == TDim(1);
        }
        for (auto a : axes) {
            auto ax = norm_axis(a, in.size());
            ZUVO_TRY(ax);
            if (!(in[*ax] == TDim(1))) return fail("Squeeze of an axis whose size is not 1");
            mark[*ax] = true;
        }
        SymShape out;
        for (size_t j = 0; j < in.size(); ++j)
            if (!mark[j]) out.push_back(in[j]);
        return out;
    }
    bool un_;
    std::optional<std::vector<std::int64_t>> axes_;
};

} // namespace

// Returns null when inference fails or when a dimension of either shape is still symbolic, as the
// fixed form needs plain numbers on both sides. The operator is moved only after inference has
// used it.
OpPtr fix_shapes(OpPtr general, const Facts& in) {
    auto facts = general->infer(in);
    if (!facts) return nullptr;
    auto a = concrete(in[0]->shape), b = concrete((*facts)[0].shape);
    if (!a || !b) return nullptr;
    return std::make_shared<FixedReshape>(std::move(general), std::move(*a), std::move(*b));
}

InferResult<OpPtr> make_reshape_op(const std::string& type, const Attributes& a, int opset) {
    if (type == "Reshape") return OpPtr(std::make_shared<ReshapeOp>(a.get_int("allowzero", 0) != 0));
    // Without the attribute, older models also end up with unset axes, and the operator then looks
    // for an input or treats the list as empty.
    if (type == "Squeeze" || type == "Unsqueeze") {
        // From opset 13 the axes are an input.
        return OpPtr(std::make_shared<SqueezeOp>(type == "Unsqueeze", opset < 13 ? a.get_ints("axes") : std::nullopt));
    }
    return fail("unsupported reshaping operator " + type);
}

} // namespace zuvo::infer
