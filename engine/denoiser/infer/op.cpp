/*
 * Supplies the groundwork the individual operators build on: typed lookup of node attributes, the
 * table that maps an operator name to its factory, and conversions between values, facts and
 * shapes. make_op passes the name on to the factory it finds, because one factory can serve
 * several operators. Shapes may stay symbolic while a model is analysed; concrete and value_ints
 * turn them into plain integers and fail at the first entry that still depends on the time symbol.
 * Operators fetch their result slots through out_tensor and out_dims, which keep a buffer that
 * already has the right type.
 */
#include "denoiser/infer/op.h"

#include "denoiser/infer/ops.h"

namespace zuvo::infer {

// A missing name and a value stored under another type both give the fallback. Nothing is
// converted, so an attribute stored as a float does not come back rounded.
std::int64_t Attributes::get_int(const std::string& name, std::int64_t fallback) const {
    auto it = map_.find(name);
    if (it == map_.end()) return fallback;
    if (auto* v = std::get_if<std::int64_t>(&it->second)) return *v;
    return fallback;
}

float Attributes::get_float(const std::string& name, float fallback) const {
    auto it = map_.find(name);
    if (it == map_.end()) return fallback;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return fallback;
}

std::string Attributes::get_string(const std::string& name, const std::string& fallback) const {
    auto it = map_.find(name);
    if (it == map_.end()) return fallback;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return fallback;
}

std::optional<std::vector<std::int64_t>> Attributes::get_ints(const std::string& name) const {
    auto it = map_.find(name);
    if (it == map_.end()) return std::nullopt;
    if (auto* v = std::get_if<std::vector<std::int64_t>>(&it->second)) return *v;
    return std::nullopt;
}

// The pointer leads into the map, so it holds only while this object lives and the entry is not
// set again.
const Value* Attributes::get_tensor(const std::string& name) const {
    auto it = map_.find(name);
    if (it == map_.end()) return nullptr;
    return std::get_if<Value>(&it->second);
}

InferResult<StreamForm> Op::stream(const Facts&, const std::vector<AxisInfo>&) const {
    return fail("operator " + type() + " cannot run on a stream along its time axis");
}

InferResult<OpPtr> make_op(const std::string& type, const Attributes& attrs, int opset) {
    using Factory = InferResult<OpPtr> (*)(const std::string&, const Attributes&, int);
    // Built once, on the first call. A name added here also needs a branch in its factory:
    // make_elementwise_op, for one, treats a name it does not test for as Cast.
    static const std::map<std::string, Factory> factories = {
        {"Add", make_elementwise_op},       {"Mul", make_elementwise_op},
        {"Relu", make_elementwise_op},      {"Sigmoid", make_elementwise_op},
        {"Tanh", make_elementwise_op},      {"Cast", make_elementwise_op},
        {"Constant", make_layout_op},       {"ConstantOfShape", make_layout_op},
        {"Shape", make_layout_op},          {"Gather", make_layout_op},
        {"Concat", make_layout_op},         {"Slice", make_layout_op},
        {"Reshape", make_reshape_op},       {"Squeeze", make_reshape_op},
        {"Unsqueeze", make_reshape_op},     {"Transpose", make_transpose_op},
        {"Pad", make_pad_op},               {"Conv", make_conv_op},
        {"ConvTranspose", make_conv_op},    {"MatMul", make_linear_op},
        {"Einsum", make_linear_op},         {"GRU", make_gru_op},
        {"ReduceMax", make_reduce_op},      {"ReduceSum", make_reduce_op},
    };
    auto it = factories.find(type);
    if (it == factories.end()) return fail("unsupported operator " + type);
    return it->second(type, attrs, opset);
}

Fact float_fact(SymShape shape) { return Fact{DType::f32, std::move(shape), nullptr}; }

SymShape sym(const Shape& shape) { return SymShape(shape.begin(), shape.end()); }

Fact const_fact(Value v) {
    Fact f;
    // Type and shape must be read before the last step moves v away.
    f.dtype = is_float(v) ? DType::f32 : DType::i64;
    f.shape = sym(shape_of(v));
    f.konst = std::make_shared<const Value>(std::move(v));
    return f;
}

InferResult<Shape> concrete(const SymShape& shape) {
    Shape s;
    s.reserve(shape.size());
    for (auto d : shape) {
        if (!d.is_const()) return fail("shape " + to_string(shape) + " depends on the time symbol S");
        s.push_back(d.value());
    }
    return s;
}

// The result is flat: the tensor's own shape is dropped, so a scalar and a one-element list look
// the same to the caller.
InferResult<std::vector<std::int64_t>> value_ints(const Value* v, const char* what) {
    if (!v || is_float(*v)) return fail(std::string(what) + " must be an integer tensor");
    const auto& d = std::get<DimArray>(*v);
    std::vector<std::int64_t> out;
    out.reserve(d.data.size());
    for (auto x : d.data) {
        if (!x.is_const()) return fail(std::string(what) + " depends on the time symbol S");
        out.push_back(x.value());
    }
    return out;
}

InferResult<std::vector<std::int64_t>> const_ints(const Fact* f, const char* what) {
    if (!f || !f->konst) return fail(std::string(what) + " must be known when the model is loaded");
    return value_ints(f->konst.get(), what);
}

InferResult<size_t> norm_axis(std::int64_t axis, size_t rank) {
    auto r = static_cast<std::int64_t>(rank);
    // For rank 4 the accepted range is -4 to 3, and -1 becomes 3. Rank 0 accepts no axis.
    if (axis < -r || axis >= r)
        return fail("axis " + std::to_string(axis) + " out of range for rank " + std::to_string(rank));
    return static_cast<size_t>(axis < 0 ? axis + r : axis);
}

InferResult<SymShape> broadcast(const SymShape& a, const SymShape& b) {
    size_t n = std::max(a.size(), b.size());
    SymShape out(n);
    for (size_t i = 0; i < n; ++i) {
        // Shapes are aligned at their last axis and the shorter one is padded with ones in front.
        // With a = {5} and n = 3, a is read only at i = 2, as a[0]. Adding before comparing keeps
        // the unsigned index from wrapping.
        TDim x = i + a.size() >= n ? a[i + a.size() - n] : TDim(1);
        TDim y = i + b.size() >= n ? b[i + b.size() - n] : TDim(1);
        if (x == y || y == TDim(1)) out[i] = x;
        else if (x == TDim(1)) out[i] = y;
        else return fail("shapes " + to_string(a) + " and " + to_string(b) + " do not broadcast");
    }
    return out;
}

const Tensor* as_tensor(const Value* v) { return v ? std::get_if<Tensor>(v) : nullptr; }

Tensor& out_tensor(std::vector<Value>& out, size_t i) {
    // Growing the vector can move its elements, so a reference to a lower slot must not be kept
    // across a call for a higher one. A slot that already has the right type keeps its old shape
    // and contents, which the caller must replace.
    if (out.size() <= i) out.resize(i + 1);
    if (!std::holds_alternative<Tensor>(out[i])) out[i] = Tensor{};
    return std::get<Tensor>(out[i]);
}

DimArray& out_dims(std::vector<Value>& out, size_t i) {
    if (out.size() <= i) out.resize(i + 1);
    if (!std::holds_alternative<DimArray>(out[i])) out[i] = DimArray{};
    return std::get<DimArray>(out[i]);
}

AxisInfo no_axis() { return AxisInfo{}; }

} // namespace zuvo::infer
