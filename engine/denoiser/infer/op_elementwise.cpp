// Element-wise operators: Add, Mul (with broadcasting), Relu, Sigmoid, Tanh, Cast.

#include <algorithm>
#include <cmath>

#include "denoiser/infer/kernels.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// Strides of `shape` seen through a broadcast to `out` (0 along repeated axes).
Shape broadcast_strides(const Shape& shape, const Shape& out) {
    // Axes missing in front keep stride 0, as do axes of length 1, so the same element is read
    // again along them. Shape {3, 1} seen through {2, 3, 4} gives strides {0, 1, 0}.
    Shape st(out.size(), 0);
    Shape own = strides_of(shape);
    size_t off = out.size() - shape.size();
    for (size_t i = 0; i < shape.size(); ++i)
        st[off + i] = shape[i] == 1 ? 0 : own[i];
    return st;
}

// Expects out to have the broadcast shape already. Equal shapes and single values, the simple
// cases, take flat loops, and the rest walks the strides. An operand with the shape of out may
// share its buffer, since each position is read before it is written and not needed afterwards.
template <typename T, typename F>
void broadcast_apply(const Array<T>& a, const Array<T>& b, Array<T>& out, F f) {
    const std::int64_t n = out.size();
    if (a.shape == out.shape && b.shape == out.shape) {
        for (std::int64_t i = 0; i < n; ++i) out.data[i] = f(a.data[i], b.data[i]);
        return;
    }
    if (a.shape == out.shape && b.size() == 1) {
        // The single value is read once, whatever the rank of b, so {1, 1} works like a scalar.
        const T y = b.data[0];
        for (std::int64_t i = 0; i < n; ++i) out.data[i] = f(a.data[i], y);
        return;
    }
    if (b.shape == out.shape && a.size() == 1) {
        const T x = a.data[0];
        for (std::int64_t i = 0; i < n; ++i) out.data[i] = f(x, b.data[i]);
        return;
    }
    // Two operands of rank 0 have already left through the first branch, so rank is at least 1 for
    // a proper broadcast and the outer loop's rank - 1 cannot wrap.
    const size_t rank = out.shape.size();
    Shape sa = broadcast_strides(a.shape, out.shape), sb = broadcast_strides(b.shape, out.shape);
    Shape idx(rank, 0);
    std::int64_t ia = 0, ib = 0;
    const std::int64_t inner = rank ? out.shape[rank - 1] : 1;
    const std::int64_t ka = rank ? sa[rank - 1] : 0, kb = rank ? sb[rank - 1] : 0;
    // One pass handles a run along the last axis. An empty output has n = 0 and skips the loop, so
    // a step of 0 cannot make it spin.
    for (std::int64_t base = 0; base < n; base += inner) {
        for (std::int64_t j = 0; j < inner; ++j) out.data[base + j] = f(a.data[ia + j * ka], b.data[ib + j * kb]);
        // Advance the outer index (all axes but the last).
        for (size_t ax = rank - 1; ax-- > 0;) {
            // Counts like an odometer: step this axis and stop, or on reaching its end take back
            // the whole distance and carry to the axis before it. With output {2, 3, 4} and
            // strides {0, 1, 0}, ia goes 0, 1, 2, then 3 - 3 = 0 as the first axis advances.
            ia += sa[ax];
            ib += sb[ax];
            if (++idx[ax] < out.shape[ax]) break;
            ia -= sa[ax] * out.shape[ax];
            ib -= sb[ax] * out.shape[ax];
            idx[ax] = 0;
        }
    }
}

// Add or Mul over floats or over integers that may contain the time symbol. Both inputs must have
// the same element type.
class BinaryOp final : public Op {
public:
    explicit BinaryOp(bool is_mul) : mul_(is_mul) {}
    std::string type() const override { return mul_ ? "Mul" : "Add"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() != 2 || !in[0] || !in[1]) return fail(type() + " needs two inputs");
        if (in[0]->dtype != in[1]->dtype) return fail(type() + " of mixed element types");
        auto shape = broadcast(in[0]->shape, in[1]->shape);
        ZUVO_TRY(shape);
        return std::vector<Fact>{Fact{in[0]->dtype, *shape, nullptr}};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        if (is_float(*in[0]) != is_float(*in[1])) return fail(type() + " of mixed element types");
        if (is_float(*in[0])) {
            const auto& a = std::get<Tensor>(*in[0]);
            const auto& b = std::get<Tensor>(*in[1]);
            Tensor& o = out_tensor(out, 0);
            // The prepared shape is used only when both inputs match what the plan saw; other
            // shapes are broadcast afresh, so a prepared operator still accepts them.
            if (known_ && a.shape == known_->a && b.shape == known_->b) {
                o.reshape_to(known_->out);
            } else {
                auto shape = broadcast(sym(a.shape), sym(b.shape));
                ZUVO_TRY(shape);
                // These shapes come from actual tensors and hold no time symbol, so the conversion
                // has a value.
                o.reshape_to(*concrete(*shape));
            }
            if (mul_) broadcast_apply(a, b, o, [](float x, float y) { return x * y; });
            else broadcast_apply(a, b, o, [](float x, float y) { return x + y; });
            return {};
        }
        const auto& a = std::get<DimArray>(*in[0]);
        const auto& b = std::get<DimArray>(*in[1]);
        auto shape = broadcast(sym(a.shape), sym(b.shape));
        ZUVO_TRY(shape);
        DimArray& o = out_dims(out, 0);
        o.reshape_to(*concrete(*shape));
        // The callback has to return something for each element, so a product that cannot be
        // represented is noted here, replaced by 0 and reported after the loop. S * 3 is fine, S *
        // S is not.
        bool affine = true;
        if (mul_) {
            broadcast_apply(a, b, o, [&](TDim x, TDim y) {
                auto p = TDim::mul(x, y);
                if (!p) affine = false;
                return p.value_or(TDim(0));
            });
        } else {
            broadcast_apply(a, b, o, [](TDim x, TDim y) { return x + y; });
        }
        if (!affine) return fail("Mul of two time-dependent integers");
        return {};
    }

    // The output shape for the input shapes of a plan, worked out once.
    OpPtr prepare(const Facts& in) const override {
        // Null keeps the unprepared operator, which is what happens when a shape still depends on
        // the time symbol or does not broadcast.
        if (in.size() != 2 || !in[0] || !in[1]) return nullptr;
        auto a = concrete(in[0]->shape), b = concrete(in[1]->shape);
        auto o = broadcast(in[0]->shape, in[1]->shape);
        if (!a || !b || !o || !concrete(*o)) return nullptr;
        auto op = std::make_shared<BinaryOp>(mul_);
        op->known_ = std::make_shared<const Known>(Known{*a, *b, *concrete(*o)});
        return op;
    }

    // Each output element reads only the same element of an input of its shape.
    bool works_in_place(size_t input, const Facts& in, const Fact& out) const override {
        // An input that is repeated by broadcasting cannot give up its buffer: its elements would
        // be overwritten while later outputs still need them.
        return in[input]->dtype == DType::f32 && in[input]->shape == out.shape;
    }

    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        // The time axis is placed by the rank of the broadcast result, which may exceed that of
        // either input.
        auto shape = broadcast(in[0]->shape, in[1]->shape);
        ZUVO_TRY(shape);
        return stream_pointwise(in, axes, shape->size());
    }

private:
    struct Known {
        Shape a, b, out;
    };
    bool mul_;
    // Null unless prepare made this operator. Only the float path of eval reads it.
    std::shared_ptr<const Known> known_;
};

enum class Unary { relu, sigmoid, tanh };

// Float functions of one element at a time. The output has the input's shape, and eval may run
// with both in the same buffer.
class UnaryOp final : public Op {
public:
    explicit UnaryOp(Unary kind) : kind_(kind) {}
    std::string type() const override {
        return kind_ == Unary::relu ? "Relu" : kind_ == Unary::sigmoid ? "Sigmoid" : "Tanh";
    }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0] || in[0]->dtype != DType::f32) return fail(type() + " needs a float input");
        return std::vector<Fact>{float_fact(in[0]->shape)};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Tensor* x = as_tensor(in[0]);
        if (!x) return fail(type() + " needs a float input");
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(x->shape);
        const float* src = x->data.data();
        float* dst = y.data.data();
        const std::int64_t n = x->size();
        switch (kind_) {
        case Unary::relu:
            // The comparison is false for NaN, so NaN becomes 0.
            for (std::int64_t i = 0; i < n; ++i) dst[i] = src[i] > 0.0f ? src[i] : 0.0f;
            break;
        case Unary::sigmoid:
            // The kernel overwrites its argument, so the input is copied to the output first. When
            // a plan has let them share a buffer, the data is already in place.
            if (dst != src) std::copy_n(src, n, dst);
            sigmoid_inplace(dst, n);
            break;
        case Unary::tanh:
            if (dst != src) std::copy_n(src, n, dst);
            tanh_inplace(dst, n);
            break;
        }
        return {};
    }
    bool works_in_place(size_t, const Facts&, const Fact&) const override { return true; }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        return stream_pointwise(in, axes, in[0]->shape.size());
    }

private:
    Unary kind_;
};

// ONNX element type numbers.
constexpr std::int64_t kOnnxFloat = 1;
constexpr std::int64_t kOnnxInt64 = 7;

// Converts between floats and integers that may hold the time symbol; a cast to the type the input
// already has is a copy.
class CastOp final : public Op {
public:
    explicit CastOp(DType to) : to_(to) {}
    std::string type() const override { return "Cast"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Cast needs an input");
        return std::vector<Fact>{Fact{to_, in[0]->shape, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        if (is_float(*in[0])) {
            const auto& x = std::get<Tensor>(*in[0]);
            if (to_ == DType::f32) {
                out_tensor(out, 0) = x;
                return {};
            }
            DimArray& y = out_dims(out, 0);
            y.reshape_to(x.shape);
            // The conversion drops the fraction toward zero: 2.7 becomes 2 and -2.7 becomes -2.
            for (size_t i = 0; i < x.data.size(); ++i)
                y.data[i] = TDim(static_cast<std::int64_t>(x.data[i]));
            return {};
        }
        const auto& x = std::get<DimArray>(*in[0]);
        if (to_ == DType::i64) {
            out_dims(out, 0) = x;
            return {};
        }
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(x.shape);
        for (size_t i = 0; i < x.data.size(); ++i) {
            // infer sees only types and shapes, so an element that still depends on the time
            // symbol is found here, at evaluation.
            if (!x.data[i].is_const()) return fail("Cast of a time-dependent integer to float");
            y.data[i] = static_cast<float>(x.data[i].value());
        }
        return {};
    }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        return stream_pointwise(in, axes, in[0]->shape.size());
    }

private:
    DType to_;
};

} // namespace

// Finds the output's time axis for operators that work element by element. Absent inputs and
// inputs without time are skipped; if none carries time, the result has no axis and a history of
// 0.
InferResult<StreamForm> stream_pointwise(const Facts& in, const std::vector<AxisInfo>& axes, size_t out_rank) {
    std::optional<size_t> axis;
    std::int64_t history = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (!in[i] || !axes[i].axis) continue;
        // Axes are matched from the right, as in broadcasting: axis 1 of a rank 2 input is axis 2
        // of a rank 3 output.
        size_t aligned = *axes[i].axis + out_rank - in[i]->shape.size();
        // The history has to agree as well as the axis, or elements from different frames would be
        // combined.
        if (axis && (*axis != aligned || history != axes[i].history))
            return fail("inputs disagree on the time axis");
        axis = aligned;
        history = axes[i].history;
    }
    return StreamForm{{AxisInfo{axis, history}}, nullptr};
}

OpPtr make_mul() { return std::make_shared<BinaryOp>(true); }

InferResult<OpPtr> make_elementwise_op(const std::string& type, const Attributes& a, int) {
    if (type == "Add") return OpPtr(std::make_shared<BinaryOp>(false));
    if (type == "Mul") return OpPtr(std::make_shared<BinaryOp>(true));
    if (type == "Relu") return OpPtr(std::make_shared<UnaryOp>(Unary::relu));
    if (type == "Sigmoid") return OpPtr(std::make_shared<UnaryOp>(Unary::sigmoid));
    if (type == "Tanh") return OpPtr(std::make_shared<UnaryOp>(Unary::tanh));
    // Any name not matched above is handled as Cast. A missing target type reads as 0, which
    // neither branch accepts, so it ends in the error.
    std::int64_t to = a.get_int("to", 0);
    if (to == kOnnxFloat) return OpPtr(std::make_shared<CastOp>(DType::f32));
    if (to == kOnnxInt64) return OpPtr(std::make_shared<CastOp>(DType::i64));
    return fail("Cast to element type " + std::to_string(to) + " is not supported");
}

} // namespace zuvo::infer
