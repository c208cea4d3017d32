#pragma once
// The operator interface of the interpreter. An operator knows three things:
// the facts (type and symbolic shape) of its outputs, how to compute them,
// and how the time axis of a stream runs through it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "denoiser/infer/result.h"
#include "denoiser/infer/tensor.h"

namespace zuvo::infer {

enum class DType { f32, i64 };

// What is known about a value before it is computed.
struct Fact {
    DType dtype = DType::f32;
    SymShape shape;
    std::shared_ptr<const Value> konst;  // the value itself, when it is a constant
};

// Where the time axis of a stream lies in a value, and how many past frames
// ride along with the current one (a delay line's output carries them).
struct AxisInfo {
    std::optional<size_t> axis;
    std::int64_t history = 0;
};

using AttrValue = std::variant<std::int64_t, float, std::string, std::vector<std::int64_t>,
                               std::vector<float>, Value>;

class Attributes {
public:
    void set(std::string name, AttrValue v) { map_[std::move(name)] = std::move(v); }
    bool has(const std::string& name) const { return map_.count(name) != 0; }
    std::int64_t get_int(const std::string& name, std::int64_t fallback) const;
    float get_float(const std::string& name, float fallback) const;
    std::string get_string(const std::string& name, const std::string& fallback) const;
    std::optional<std::vector<std::int64_t>> get_ints(const std::string& name) const;
    const Value* get_tensor(const std::string& name) const;
    const std::map<std::string, AttrValue>& all() const { return map_; }

private:
    std::map<std::string, AttrValue> map_;
};

// Per-run memory of a stateful operator (a delay line, a recurrent state).
struct OpState {
    virtual ~OpState() = default;
};

class Op;
using OpPtr = std::shared_ptr<const Op>;

// How an operator is replaced in the streaming form of a model.
struct StreamForm {
    std::vector<AxisInfo> outputs;
    OpPtr replacement;  // null: the operator stays as it is
};

using Facts = std::vector<const Fact*>;    // absent optional inputs are null
using Inputs = std::vector<const Value*>;  // likewise

class Op {
public:
    virtual ~Op() = default;
    virtual std::string type() const = 0;
    virtual InferResult<std::vector<Fact>> infer(const Facts& in) const = 0;
    // Computes the outputs; `out` keeps its buffers from the previous run.
    virtual InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState* state) const = 0;
    virtual std::unique_ptr<OpState> make_state() const { return nullptr; }
    bool stateful() const { return make_state() != nullptr; }
    // The streaming form for inputs whose time axes are `axes`. The default
    // accepts nothing that carries time.
    virtual InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const;
    // A form of this operator specialised for a run plan, knowing which
    // inputs are constants (weights laid out for the kernels). Null: keep it.
    virtual OpPtr prepare(const Facts&) const { return nullptr; }
    // Whether eval is right when out[0] is the very value in[input]: a plan
    // then lets the output take over the input's buffer where nothing else
    // reads that input afterwards.
    virtual bool works_in_place(size_t /*input*/, const Facts& /*in*/, const Fact& /*out*/) const { return false; }
};

InferResult<OpPtr> make_op(const std::string& type, const Attributes& attrs, int opset);

// Operators the library adds to a typed model.
enum class ReduceKind { max, sum };
OpPtr make_reduce(ReduceKind kind, std::vector<std::int64_t> axes, bool keepdims);
OpPtr make_mul();
// A delay line along `axis`: each run outputs the `frames` previous inputs
// (zeros at first, or `fill`) followed by the current one.
OpPtr make_history(size_t axis, std::int64_t frames, float fill);

// ---- helpers shared by the operator files ----

Fact float_fact(SymShape shape);
Fact const_fact(Value v);
SymShape sym(const Shape& shape);
InferResult<Shape> concrete(const SymShape& shape);
// The integers of a constant input (indices, axes, pads).
InferResult<std::vector<std::int64_t>> const_ints(const Fact* f, const char* what);
InferResult<std::vector<std::int64_t>> value_ints(const Value* v, const char* what);
InferResult<size_t> norm_axis(std::int64_t axis, size_t rank);
// Broadcast of two shapes (numpy rules).
InferResult<SymShape> broadcast(const SymShape& a, const SymShape& b);
const Tensor* as_tensor(const Value* v);
Tensor& out_tensor(std::vector<Value>& out, size_t i);
DimArray& out_dims(std::vector<Value>& out, size_t i);
AxisInfo no_axis();

} // namespace zuvo::infer
