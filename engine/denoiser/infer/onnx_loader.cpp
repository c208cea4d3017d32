/*
 * Turns the bytes of an ONNX file into a Graph, in one pass over initializers, inputs, nodes and
 * outputs. The order matters, because each name is given an id when its tensor is first met and
 * later stages look that id up. Initializers, tensor attributes and single tensors all go through
 * convert_tensor(), which checks the data against the shape. The first failure ends the load, so
 * no partial graph is returned.
 */
#include "denoiser/infer/onnx_loader.h"

#include <cstring>
#include <limits>

#include <onnx/onnx_pb.h>

namespace zuvo::infer {
namespace {

// Reads n elements from raw_data if present, otherwise from the typed field. The size is compared
// before copying: a 2×3 float tensor needs exactly 24 raw bytes or 6 typed entries. On a mismatch
// ok is false and the zero-filled result must not be used. Raw bytes are copied unswapped, and
// ONNX stores them little-endian.
template <typename T>
std::vector<T> raw_or(const onnx::TensorProto& t, const google::protobuf::RepeatedField<T>& typed, std::int64_t n,
                      bool& ok) {
    std::vector<T> out(static_cast<size_t>(n));
    if (t.has_raw_data()) {
        ok = t.raw_data().size() == out.size() * sizeof(T);
        if (ok && n) std::memcpy(out.data(), t.raw_data().data(), t.raw_data().size());
    } else {
        ok = typed.size() == n;
        if (ok) std::copy(typed.begin(), typed.end(), out.begin());
    }
    return out;
}

InferResult<Value> convert_tensor(const onnx::TensorProto& t) {
    Shape shape(t.dims().begin(), t.dims().end());
    const std::int64_t n = element_count(shape);
    if (t.data_location() == onnx::TensorProto::EXTERNAL) return fail("tensor '" + t.name() + "' is stored outside the file");
    bool ok = false;
    switch (t.data_type()) {
    case onnx::TensorProto::FLOAT: {
        auto data = raw_or<float>(t, t.float_data(), n, ok);
        if (ok) return Value(Tensor(shape, std::move(data)));
        break;
    }
    case onnx::TensorProto::INT64: {
        auto data = raw_or<std::int64_t>(t, t.int64_data(), n, ok);
        // Integers become TDim values, the type that shapes are made of, so constants can take
        // part in shape arithmetic with S. INT32 is widened into the same form below.
        if (ok) return Value(DimArray(shape, std::vector<TDim>(data.begin(), data.end())));
        break;
    }
    case onnx::TensorProto::INT32: {
        auto data = raw_or<std::int32_t>(t, t.int32_data(), n, ok);
        if (ok) return Value(DimArray(shape, std::vector<TDim>(data.begin(), data.end())));
        break;
    }
    default:
        return fail("tensor '" + t.name() + "' has unsupported element type " + std::to_string(t.data_type()));
    }
    return fail("tensor '" + t.name() + "' holds the wrong number of elements");
}

InferResult<Attributes> convert_attributes(const onnx::NodeProto& n) {
    Attributes a;
    for (const auto& at : n.attribute()) {
        switch (at.type()) {
        // The cast selects the std::int64_t overload whatever type protobuf uses for its own
        // 64-bit integers.
        case onnx::AttributeProto::INT: a.set(at.name(), static_cast<std::int64_t>(at.i())); break;
        case onnx::AttributeProto::FLOAT: a.set(at.name(), at.f()); break;
        case onnx::AttributeProto::STRING: a.set(at.name(), at.s()); break;
        case onnx::AttributeProto::INTS:
            a.set(at.name(), std::vector<std::int64_t>(at.ints().begin(), at.ints().end()));
            break;
        case onnx::AttributeProto::FLOATS: a.set(at.name(), std::vector<float>(at.floats().begin(), at.floats().end())); break;
        case onnx::AttributeProto::TENSOR: {
            auto v = convert_tensor(at.t());
            ZUVO_TRY(v);
            a.set(at.name(), std::move(*v));
            break;
        }
        default:
            return fail("node '" + n.name() + "' (" + n.op_type() + "): attribute " + at.name() + " has an unsupported kind");
        }
    }
    return a;
}

// The declared type of a graph input; dimensions named "S" are the time symbol.
std::optional<Fact> declared_fact(const onnx::ValueInfoProto& vi) {
    // An empty result is not an error: load_onnx() still lists the input, and the caller can
    // supply its shape before into_typed().
    if (!vi.type().has_tensor_type()) return std::nullopt;
    const auto& tt = vi.type().tensor_type();
    Fact f;
    if (tt.elem_type() == onnx::TensorProto::FLOAT) f.dtype = DType::f32;
    else if (tt.elem_type() == onnx::TensorProto::INT64) f.dtype = DType::i64;
    else return std::nullopt;
    // A missing shape means unknown rank, unlike a present shape with no dimensions, which yields
    // a scalar's empty shape.
    if (!tt.has_shape()) return std::nullopt;
    for (const auto& d : tt.shape().dim()) {
        // Dimensions 1, "S", 32 give 1, the symbol and 32; a single dimension with another name,
        // such as "batch", drops the whole fact.
        if (d.has_dim_value()) f.shape.push_back(TDim(d.dim_value()));
        else if (d.has_dim_param() && d.dim_param() == "S") f.shape.push_back(TDim::symbol());
        else return std::nullopt;
    }
    return f;
}

} // namespace

InferResult<Value> load_onnx_tensor(std::string_view bytes) {
    onnx::TensorProto t;
    // ParseFromArray() takes its size as an int, so the limit must be checked before the cast.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("tensor larger than 2 GB");
    if (!t.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return fail("not an ONNX tensor");
    return convert_tensor(t);
}

InferResult<std::unique_ptr<Graph>> load_onnx(std::string_view bytes) {
    // Zero bytes are a valid encoding of an empty protobuf message, so parsing would not refuse
    // them.
    if (bytes.empty()) return fail("empty model");
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("model larger than 2 GB");
    onnx::ModelProto m;
    if (!m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return fail("not an ONNX model");
    auto g = std::make_unique<Graph>();
    // The empty domain and "ai.onnx" both name the standard operator set; versions of other
    // domains are ignored.
    for (const auto& op : m.opset_import())
        if (op.domain().empty() || op.domain() == "ai.onnx") g->opset = static_cast<int>(op.version());
    if (g->opset == 0) return fail("model without an ONNX operator set");
    const auto& gp = m.graph();
    for (const auto& init : gp.initializer()) {
        auto v = convert_tensor(init);
        ZUVO_TRY(v);
        int id = g->add_value(init.name());
        g->facts[id] = const_fact(std::move(*v));
    }
    for (const auto& in : gp.input()) {
        // The tensor stays a constant and is not added to the inputs, so callers do not pass it.
        // This works only because initializers were registered first.
        if (g->find(in.name()) >= 0) continue;  // an initializer with a default
        int id = g->add_value(in.name());
        g->facts[id] = declared_fact(in);
        g->inputs.push_back(id);
    }
    for (const auto& np : gp.node()) {
        if (!np.domain().empty() && np.domain() != "ai.onnx")
            return fail("node '" + np.name() + "': operator " + np.op_type() + " of domain " + np.domain() + " is not supported");
        auto attrs = convert_attributes(np);
        ZUVO_TRY(attrs);
        // The operator set version goes along because ONNX changes operators' attributes and
        // inputs between versions.
        auto op = make_op(np.op_type(), *attrs, g->opset);
        if (!op) return fail("node '" + np.name() + "': " + op.error().message);
        Node n{np.name(), *op, {}, {}};
        for (const auto& name : np.input()) {
            // An empty name is an optional input left out. The -1 keeps later positions right: a
            // GRU given X, W, R, "", "", H reads H as input 5, its initial state.
            if (name.empty()) {
                n.inputs.push_back(-1);
                continue;
            }
            int id = g->find(name);
            // Nodes are resolved in file order, so a node listed ahead of its producer, or in a
            // cycle, is refused here.
            if (id < 0) return fail("node '" + np.name() + "' reads '" + name + "' before it is made");
            n.inputs.push_back(id);
        }
        for (const auto& name : np.output()) {
            if (name.empty()) {
                n.outputs.push_back(-1);
                continue;
            }
            // Names share one table, so this also catches an output that reuses the name of an
            // input or initializer.
            if (g->find(name) >= 0) return fail("tensor '" + name + "' is made twice");
            n.outputs.push_back(g->add_value(name));
        }
        g->nodes.push_back(std::move(n));
    }
    for (const auto& out : gp.output()) {
        // The lookup covers every tensor, so an output may also be an input or an initializer
        // passed straight through.
        int id = g->find(out.name());
        if (id < 0) return fail("output '" + out.name() + "' is not made by the graph");
        g->outputs.push_back(id);
    }
    return g;
}

} // namespace zuvo::infer
