// Operators that pick or join data without arithmetic: Constant,
// ConstantOfShape, Shape, Gather, Concat, Slice. They work on float tensors
// and on integer tensors, whose elements may still hold the time symbol while
// a model is typed.

#include <algorithm>
#include <limits>

#include "denoiser/infer/array_ops.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// ---------------------------------------------------------------- Constant

class ConstantOp final : public Op {
public:
    explicit ConstantOp(Value v) : value_(std::move(v)) {}
    std::string type() const override { return "Constant"; }
    InferResult<std::vector<Fact>> infer(const Facts&) const override {
        return std::vector<Fact>{Fact{dtype_of(value_), sym(shape_of(value_)), nullptr}};
    }
    InferStatus eval(const Inputs&, std::vector<Value>& out, OpState*) const override {
        if (out.empty()) out.resize(1);
        // The copy leaves value_ untouched, so the same operator can be run again with the same
        // result.
        out[0] = value_;
        return {};
    }
    InferResult<StreamForm> stream(const Facts&, const std::vector<AxisInfo>&) const override {
        // A constant has no time axis, and the null second member means that no replacement
        // operator is supplied, unlike the GRU, which returns one.
        return StreamForm{{no_axis()}, nullptr};
    }

private:
    Value value_;
};

// The fill value decides both the element type of the result and what goes into it. Typing needs
// the shape as a constant, while a run reads it again from its input.
class ConstantOfShapeOp final : public Op {
public:
    explicit ConstantOfShapeOp(Value fill) : fill_(std::move(fill)) {}
    std::string type() const override { return "ConstantOfShape"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0] || !in[0]->konst) return fail("ConstantOfShape needs a known shape");
        const auto& dims = std::get<DimArray>(*in[0]->konst);
        // The dimensions go into the symbolic shape as they are, so one that still holds the time
        // symbol passes through typing unresolved.
        return std::vector<Fact>{Fact{dtype_of(fill_), SymShape(dims.data.begin(), dims.data.end()), nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        // A run needs plain integers to size the buffer, so a shape that value_ints cannot deliver
        // ends the run here with its error.
        auto dims = value_ints(in[0], "ConstantOfShape shape");
        ZUVO_TRY(dims);
        if (is_float(fill_)) {
            Tensor& t = out_tensor(out, 0);
            t.reshape_to(*dims);
            // Just the first element of the fill tensor is read. at() throws on an empty one
            // instead of reading past its end.
            std::fill(t.data.begin(), t.data.end(), std::get<Tensor>(fill_).data.at(0));
        } else {
            DimArray& t = out_dims(out, 0);
            t.reshape_to(*dims);
            std::fill(t.data.begin(), t.data.end(), std::get<DimArray>(fill_).data.at(0));
        }
        return {};
    }

private:
    Value fill_;
};

// ------------------------------------------------------------------- Shape

class ShapeOp final : public Op {
public:
    ShapeOp(std::int64_t start, std::optional<std::int64_t> end) : start_(start), end_(end) {}
    std::string type() const override { return "Shape"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Shape needs an input");
        auto [b, e] = range(in[0]->shape.size());
        DimArray d(Shape{e - b});
        std::copy(in[0]->shape.begin() + b, in[0]->shape.begin() + e, d.data.begin());
        // The result is handed on as a constant, which is what lets operators that need known
        // parameters, such as ConstantOfShape, be typed from a Shape output. Its elements are the
        // symbolic dimensions of the input, so a time length stays a symbol here and becomes a
        // number in eval.
        return std::vector<Fact>{const_fact(std::move(d))};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Shape& s = shape_of(*in[0]);
        auto [b, e] = range(s.size());
        DimArray& d = out_dims(out, 0);
        d.reshape_to(Shape{e - b});
        for (std::int64_t i = b; i < e; ++i) d.data[i - b] = TDim(s[i]);
        return {};
    }

private:
    std::pair<std::int64_t, std::int64_t> range(size_t rank) const {
        auto r = static_cast<std::int64_t>(rank);
        // A negative position counts from the end, then the result is held within [0, rank]. With
        // rank 4, a start of -2 becomes 2, and a start of -9 becomes -5 and then 0.
        auto clip = [r](std::int64_t x) { return std::clamp(x < 0 ? x + r : x, std::int64_t{0}, r); };
        std::int64_t b = clip(start_), e = end_ ? clip(*end_) : r;
        // The end is raised to the start when it lies before it, so callers can use e - b as a
        // length. Start 3 with end 1 gives {3, 3}, an empty result.
        return {b, std::max(b, e)};
    }
    std::int64_t start_;
    std::optional<std::int64_t> end_;
};

// ------------------------------------------------------------------ Gather

class GatherOp final : public Op {
public:
    explicit GatherOp(std::int64_t axis) : axis_(axis) {}
    std::string type() const override { return "Gather"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() != 2 || !in[0] || !in[1]) return fail("Gather needs data and indices");
        auto axis = norm_axis(axis_, in[0]->shape.size());
        ZUVO_TRY(axis);
        // The indexed axis is replaced by the whole shape of the indices. Data [4, T, 8] with
        // indices [2, 3] on axis 2 gives [4, T, 2, 3]; a scalar index adds nothing, so the axis
        // disappears. gather() builds the concrete shape by the same steps, and the two must stay
        // in agreement.
        SymShape s(in[0]->shape.begin(), in[0]->shape.begin() + *axis);
        s.insert(s.end(), in[1]->shape.begin(), in[1]->shape.end());
        s.insert(s.end(), in[0]->shape.begin() + *axis + 1, in[0]->shape.end());
        return std::vector<Fact>{Fact{in[0]->dtype, s, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        auto idx = value_ints(in[1], "Gather indices");
        ZUVO_TRY(idx);
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            return gather<T>(data, *idx, shape_of(*in[1]), out);
        });
    }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        // With time in the indices, the frames of the output would follow the indices and not the
        // data, which the position worked out below does not cover.
        if (axes[1].axis) return fail("Gather with time-dependent indices");
        size_t axis = *norm_axis(axis_, in[0]->shape.size());
        size_t t = *axes[0].axis;
        if (t == axis) return fail("Gather along the time axis");
        // Axes before the gathered one keep their place; later ones lose one axis and gain the
        // rank of the indices. With axis 1 and time on axis 2, a scalar index moves time to 1, and
        // indices of rank 2 move it to 3. The unsigned subtraction cannot wrap, because t is
        // greater than axis here.
        size_t pos = t < axis ? t : t - 1 + in[1]->shape.size();
        return StreamForm{{AxisInfo{pos, axes[0].history}}, nullptr};
    }

private:
    template <typename T>
    InferStatus gather(const Array<T>& data, const std::vector<std::int64_t>& idx, const Shape& idx_shape,
                       std::vector<Value>& out) const {
        auto axis = norm_axis(axis_, data.rank());
        ZUVO_TRY(axis);
        Shape s(data.shape.begin(), data.shape.begin() + *axis);
        s.insert(s.end(), idx_shape.begin(), idx_shape.end());
        s.insert(s.end(), data.shape.begin() + *axis + 1, data.shape.end());
        Array<T>& o = out_array<T>(out, 0);
        o.reshape_to(s);
        // The data is seen as [outer, n, inner]: everything before the axis, the axis itself, and
        // the contiguous run of elements after it that is copied as one block.
        std::int64_t outer = 1, inner = 1, n = data.shape[*axis];
        for (size_t i = 0; i < *axis; ++i) outer *= data.shape[i];
        for (size_t i = *axis + 1; i < data.rank(); ++i) inner *= data.shape[i];
        std::int64_t k = static_cast<std::int64_t>(idx.size());
        // All indices are checked before the first copy, so the copy loop can work out source
        // offsets without testing. Valid values run from -n to n - 1.
        for (std::int64_t j = 0; j < k; ++j)
            if (idx[j] < -n || idx[j] >= n) return fail("Gather index out of range");
        for (std::int64_t o_ = 0; o_ < outer; ++o_)
            for (std::int64_t j = 0; j < k; ++j) {
                std::int64_t src = idx[j] < 0 ? idx[j] + n : idx[j];
                // Data [2, 5, 3] on axis 1 with indices {0, -1} has outer 2, n 5, inner 3 and k 2.
                // For o_ = 1 and j = 1, src is 4, so three elements go from offset (5 + 4) * 3 =
                // 27 to offset (2 + 1) * 3 = 9.
                std::copy_n(data.data.begin() + (o_ * n + src) * inner, inner,
                            o.data.begin() + (o_ * k + j) * inner);
            }
        return {};
    }
    std::int64_t axis_;
};

// ------------------------------------------------------------------ Concat

class ConcatOp final : public Op {
public:
    explicit ConcatOp(std::int64_t axis) : axis_(axis) {}
    std::string type() const override { return "Concat"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Concat needs inputs");
        auto axis = norm_axis(axis_, in[0]->shape.size());
        ZUVO_TRY(axis);
        SymShape s = in[0]->shape;
        for (size_t i = 1; i < in.size(); ++i) {
            if (!in[i] || in[i]->shape.size() != s.size() || in[i]->dtype != in[0]->dtype)
                return fail("Concat inputs differ in rank or type");
            // Sizes off the joined axis must be equal, symbols included. Since s changes on the
            // joined axis alone, this still compares with the first input.
            for (size_t d = 0; d < s.size(); ++d)
                if (d != *axis && !(in[i]->shape[d] == s[d])) return fail("Concat inputs differ in shape");
            // This is a sum of TDim values, so a length that holds the time symbol can be added
            // like a number.
            s[*axis] = s[*axis] + in[i]->shape[*axis];
        }
        return std::vector<Fact>{Fact{in[0]->dtype, s, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        return visit_array(*in[0], [&](const auto& first) -> InferStatus {
            using T = typename std::decay_t<decltype(first)>::value_type;
            // The first input picks the element type for the whole join; concat() refuses any
            // other input that holds a different one.
            return concat<T>(in, out);
        });
    }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        size_t axis = *norm_axis(axis_, in[0]->shape.size());
        auto form = stream_pointwise(in, axes, in[0]->shape.size());
        ZUVO_TRY(form);
        // An untimed input has the same content whatever the run length, and joining does not
        // broadcast it over the frames, so each input has to carry time.
        for (size_t i = 0; i < in.size(); ++i)
            if (!axes[i].axis) return fail("Concat of timed and untimed values");
        // Joining along time would put the frames of one input after all those of another, which
        // cannot be done piece by piece as frames arrive.
        if (form->outputs[0].axis == axis) return fail("Concat along the time axis");
        return form;
    }

private:
    template <typename T>
    InferStatus concat(const Inputs& in, std::vector<Value>& out) const {
        const auto& first = std::get<Array<T>>(*in[0]);
        auto axis = norm_axis(axis_, first.rank());
        ZUVO_TRY(axis);
        Shape s = first.shape;
        // The joined axis starts from zero because the loop below also visits the first input.
        s[*axis] = 0;
        for (auto* v : in) {
            const auto* a = std::get_if<Array<T>>(v);
            if (!a || a->rank() != first.rank()) return fail("Concat inputs differ in rank or type");
            s[*axis] += a->shape[*axis];
        }
        Array<T>& o = out_array<T>(out, 0);
        o.reshape_to(s);
        std::int64_t outer = 1;
        for (size_t i = 0; i < *axis; ++i) outer *= s[i];
        // row is the number of output elements for one outer index, and at is where the current
        // input begins within such a row. The max keeps the division defined when an axis before
        // the joined one is empty.
        std::int64_t row = o.size() / std::max<std::int64_t>(outer, 1), at = 0;
        for (auto* v : in) {
            const auto& a = std::get<Array<T>>(*v);
            // Joining [2, 3] and [2, 5] on axis 1 gives outer 2, row 8 and chunks of 3 and 5. The
            // second input starts at 3, so its second row lands at 8 + 3 = 11.
            std::int64_t chunk = outer ? a.size() / outer : 0;
            for (std::int64_t r = 0; r < outer; ++r)
                std::copy_n(a.data.begin() + r * chunk, chunk, o.data.begin() + r * row + at);
            at += chunk;
        }
        return {};
    }
    std::int64_t axis_;
};

// ------------------------------------------------------------------- Slice

struct SliceSpec {
    // Parallel lists: entry k of each one describes the cut on axis axes[k]. Axes that are not
    // listed stay whole.
    std::vector<std::int64_t> starts, ends, axes, steps;
};

// Slices any number of axes, with negative steps allowed. Typing, running and streaming share
// spec_from() for the parameters and differ in the reader they pass: const_ints takes them from
// facts, value_ints from the values of a run.
class SliceOp final : public Op {
public:
    // Before opset 10 the parameters are attributes; later they are inputs.
    explicit SliceOp(std::optional<SliceSpec> attrs) : attrs_(std::move(attrs)) {}
    std::string type() const override { return "Slice"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Slice needs data");
        auto spec = spec_from(in.size(), [&](size_t i, const char* what) { return const_ints(in[i], what); });
        ZUVO_TRY(spec);
        SymShape s = in[0]->shape;
        for (size_t k = 0; k < spec->axes.size(); ++k) {
            auto ax = norm_axis(spec->axes[k], s.size());
            ZUVO_TRY(ax);
            // The length of a symbolic axis is unknown while typing, so no bounds can be computed
            // for it. Only a cut that keeps everything is let through, and the axis keeps its
            // symbol.
            if (!s[*ax].is_const()) {
                if (!is_full(*spec, k)) return fail("Slice of part of the time axis");
                continue;
            }
            s[*ax] = TDim(bounds(*spec, k, s[*ax].value()).count);
        }
        return std::vector<Fact>{Fact{in[0]->dtype, s, nullptr}};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        auto spec = spec_from(in.size(), [&](size_t i, const char* what) { return value_ints(in[i], what); });
        ZUVO_TRY(spec);
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            return slice<T>(data, *spec, out);
        });
    }

    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto spec = spec_from(in.size(), [&](size_t i, const char* what) { return const_ints(in[i], what); });
        ZUVO_TRY(spec);
        // Cuts on other axes do not depend on the number of frames, so they work on any piece of
        // the stream. On the time axis, positions would refer to the whole sequence, so only a
        // full cut may stay.
        for (size_t k = 0; k < spec->axes.size(); ++k)
            if (*norm_axis(spec->axes[k], in[0]->shape.size()) == *axes[0].axis && !is_full(*spec, k))
                return fail("Slice along the time axis");
        return StreamForm{{axes[0]}, nullptr};
    }

private:
    struct Bounds {
        std::int64_t start, step, count;
    };

    template <typename Get>
    InferResult<SliceSpec> spec_from(size_t n_inputs, Get get) const {
        // Attributes are returned as they are, without the defaults and checks below;
        // make_layout_op() fills in their axes and steps.
        if (attrs_) return *attrs_;
        SliceSpec s;
        auto starts = get(1, "Slice starts");
        ZUVO_TRY(starts);
        auto ends = get(2, "Slice ends");
        ZUVO_TRY(ends);
        s.starts = *starts;
        s.ends = *ends;
        if (n_inputs > 3) {
            auto axes = get(3, "Slice axes");
            if (axes) s.axes = *axes;
        }
        if (n_inputs > 4) {
            auto steps = get(4, "Slice steps");
            if (steps) s.steps = *steps;
        }
        // Without axes, the entries apply to the leading axes in order: two starts mean axes 0 and
        // 1.
        if (s.axes.empty())
            for (size_t i = 0; i < s.starts.size(); ++i) s.axes.push_back(static_cast<std::int64_t>(i));
        if (s.steps.empty()) s.steps.assign(s.starts.size(), 1);
        if (s.ends.size() != s.starts.size() || s.axes.size() != s.starts.size() || s.steps.size() != s.starts.size())
            return fail("Slice parameters differ in length");
        // A zero step has to be refused here, because bounds() divides by the step.
        for (auto st : s.steps)
            if (st == 0) return fail("Slice step of 0");
        return s;
    }

    // Recognises a cut that keeps an axis whole without knowing its length. An end counts as open
    // from the largest 32-bit integer up; an end of 1000 is not full, even if the axis turns out
    // shorter.
    static bool is_full(const SliceSpec& s, size_t k) {
        return s.starts[k] == 0 && s.steps[k] == 1 && s.ends[k] >= std::numeric_limits<std::int32_t>::max();
    }

    // Clamping rules of ONNX Slice for one axis of length n.
    static Bounds bounds(const SliceSpec& s, size_t k, std::int64_t n) {
        std::int64_t step = s.steps[k], start = s.starts[k], end = s.ends[k];
        if (start < 0) start += n;
        if (end < 0) end += n;
        if (step > 0) {
            // Forward, both positions may equal n, which is one past the last element and gives an
            // empty cut at the end.
            start = std::clamp<std::int64_t>(start, 0, n);
            end = std::clamp<std::int64_t>(end, 0, n);
        } else {
            start = std::clamp<std::int64_t>(start, 0, n - 1);
            // Backward, the end is exclusive too, so it must be able to reach -1 for element 0 to
            // be included. On length 5, an end of -1 has already become 4 above; an end of -6 or
            // lower gives -1 here.
            end = std::clamp<std::int64_t>(end, -1, n - 1);
        }
        // The division rounds up, so a last partial step still yields an element. Start 1, end 8,
        // step 3 gives (7 + 2) / 3 = 3, elements 1, 4 and 7. Start 9, end -1, step -4 gives 13 / 4
        // = 3, elements 9, 5 and 1.
        std::int64_t count = step > 0 ? (end - start + step - 1) / step : (start - end - step - 1) / -step;
        // When the end lies on the wrong side of the start, the count is negative; start 6 and end
        // 2 with step 1 give -4. It becomes 0, an empty axis.
        return {start, step, std::max<std::int64_t>(count, 0)};
    }

    template <typename T>
    InferStatus slice(const Array<T>& data, const SliceSpec& spec, std::vector<Value>& out) const {
        const size_t rank = data.rank();
        std::vector<Bounds> b(rank);
        // Every axis starts out whole, so the source offset below needs no special case for axes
        // that are not cut.
        for (size_t d = 0; d < rank; ++d) b[d] = {0, 1, data.shape[d]};
        for (size_t k = 0; k < spec.axes.size(); ++k) {
            auto ax = norm_axis(spec.axes[k], rank);
            ZUVO_TRY(ax);
            b[*ax] = bounds(spec, k, data.shape[*ax]);
        }
        Shape s(rank);
        for (size_t d = 0; d < rank; ++d) s[d] = b[d].count;
        Array<T>& o = out_array<T>(out, 0);
        o.reshape_to(s);
        Shape st = strides_of(data.shape);
        Shape idx(rank, 0);
        for (std::int64_t i = 0; i < o.size(); ++i) {
            std::int64_t src = 0;
            // For data [3, 4] cut on axis 1 with start 3, step -2 and count 2, the strides are 4
            // and 1. Output index (1, 1) then reads 1 * 4 + (3 - 2) * 1 = 5.
            for (size_t d = 0; d < rank; ++d) src += (b[d].start + idx[d] * b[d].step) * st[d];
            o.data[i] = data.data[src];
            // Counts idx up like an odometer with the last axis fastest, in step with the
            // row-major position i. An axis that reaches its size returns to 0 and carries into
            // the one before it.
            for (size_t d = rank; d-- > 0;) {
                if (++idx[d] < s[d]) break;
                idx[d] = 0;
            }
        }
        return {};
    }

    std::optional<SliceSpec> attrs_;
};

} // namespace

// Turns a node's type and attributes into an operator. For a Constant the first attribute found in
// the order below wins. The opset matters to Slice alone.
InferResult<OpPtr> make_layout_op(const std::string& type, const Attributes& a, int opset) {
    if (type == "Constant") {
        if (const Value* v = a.get_tensor("value")) return OpPtr(std::make_shared<ConstantOp>(*v));
        // The empty shape makes this a scalar of rank 0, which as a Gather index removes the axis;
        // value_ints below gives rank 1 even for a single element.
        if (a.has("value_float")) return OpPtr(std::make_shared<ConstantOp>(Tensor({}, {a.get_float("value_float", 0)})));
        if (a.has("value_int")) return OpPtr(std::make_shared<ConstantOp>(DimArray({}, {TDim(a.get_int("value_int", 0))})));
        if (auto ints = a.get_ints("value_ints")) {
            DimArray d(Shape{static_cast<std::int64_t>(ints->size())});
            for (size_t i = 0; i < ints->size(); ++i) d.data[i] = TDim((*ints)[i]);
            return OpPtr(std::make_shared<ConstantOp>(std::move(d)));
        }
        return fail("Constant without a supported value attribute");
    }
    if (type == "ConstantOfShape") {
        const Value* v = a.get_tensor("value");
        // Without a value attribute the fill is one float zero, which also makes the result a
        // float tensor.
        return OpPtr(std::make_shared<ConstantOfShapeOp>(v ? *v : Value(Tensor({1}, {0.0f}))));
    }
    if (type == "Shape") {
        std::optional<std::int64_t> end;
        // An absent end is kept apart from an end of 0: the first reaches to the rank, the second
        // gives an empty shape.
        if (a.has("end")) end = a.get_int("end", 0);
        return OpPtr(std::make_shared<ShapeOp>(a.get_int("start", 0), end));
    }
    if (type == "Gather") return OpPtr(std::make_shared<GatherOp>(a.get_int("axis", 0)));
    if (type == "Concat") {
        if (!a.has("axis")) return fail("Concat without an axis");
        return OpPtr(std::make_shared<ConcatOp>(a.get_int("axis", 0)));
    }
    if (type == "Slice") {
        // Without stored attributes, spec_from() reads the starts, ends, axes and steps from the
        // inputs.
        if (opset >= 10) return OpPtr(std::make_shared<SliceOp>(std::nullopt));
        SliceSpec s;
        s.starts = a.get_ints("starts").value_or(std::vector<std::int64_t>{});
        s.ends = a.get_ints("ends").value_or(std::vector<std::int64_t>{});
        s.axes = a.get_ints("axes").value_or(std::vector<std::int64_t>{});
        // These defaults are set here because spec_from() returns stored attributes before it
        // reaches its own. The attribute form has no steps, so each one is 1.
        if (s.axes.empty())
            for (size_t i = 0; i < s.starts.size(); ++i) s.axes.push_back(static_cast<std::int64_t>(i));
        s.steps.assign(s.starts.size(), 1);
        return OpPtr(std::make_shared<SliceOp>(s));
    }
    return fail("unsupported operator " + type);
}

} // namespace zuvo::infer
