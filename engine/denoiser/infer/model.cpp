/*
 * Takes a parsed graph through its stages: Model lets inputs, constants and outputs be chosen,
 * into_typed() infers the facts, and TypedModel is then streamed or fixed to a length. Tensors are
 * named by callers but handled as integer ids that index the graph's facts, axes and names.
 * Model's setters, the add_ methods and both set_outputs() edit the graph in place, while the
 * conversions work on a copy, so a failed conversion leaves its source as it was.
 */
#include "denoiser/infer/model.h"

#include "denoiser/infer/graph.h"
#include "denoiser/infer/onnx_loader.h"

namespace zuvo::infer {

// ------------------------------------------------------------------ Model

Model::Model(std::unique_ptr<Graph> g) : g_(std::move(g)) {}
// Defaulted here because the header only declares Graph, and destroying a unique_ptr needs the
// complete type.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

InferResult<Model> Model::parse(std::string_view bytes) {
    auto g = load_onnx(bytes);
    ZUVO_TRY(g);
    return Model(std::move(*g));
}

InferStatus Model::set_inputs(const std::vector<InputDecl>& inputs) {
    std::vector<int> ids;
    for (const auto& decl : inputs) {
        int id = g_->find(decl.name);
        if (id < 0) return fail("the model has no tensor '" + decl.name + "'");
        g_->facts[id] = float_fact(decl.shape);
        ids.push_back(id);
    }
    // Replaces the whole list: a former input not declared here is no longer passed to a run. An
    // unknown name returns earlier and leaves the old list standing.
    g_->inputs = ids;
    return {};
}

InferStatus Model::bind_constant(const std::string& name, Value value) {
    int id = g_->find(name);
    if (id < 0) return fail("the model has no tensor '" + name + "'");
    g_->facts[id] = const_fact(std::move(value));
    // Later inputs move up one place: binding b in {a, b, c} leaves {a, c}. If the tensor was no
    // input, nothing is erased.
    std::erase(g_->inputs, id);
    return {};
}

InferStatus Model::set_outputs(const std::vector<std::string>& names) {
    auto ids = g_->find_all(names);
    ZUVO_TRY(ids);
    g_->outputs = *ids;
    return {};
}

std::vector<std::string> Model::input_names() const { return g_->names_of(g_->inputs); }
std::vector<std::string> Model::output_names() const { return g_->names_of(g_->outputs); }

InferResult<TypedModel> Model::into_typed() const {
    auto g = std::make_unique<Graph>(*g_);
    // The loader leaves an input without a fact when it cannot express the declared shape, so this
    // must be settled by set_inputs() or bind_constant() beforehand.
    for (int v : g->inputs)
        if (!g->facts[v]) return fail("input '" + g->names[v] + "' has no declared type and shape");
    ZUVO_TRY(type_graph(*g));
    prune(*g);
    return TypedModel(std::move(g), false);
}

// ------------------------------------------------------------- TypedModel

TypedModel::TypedModel(std::unique_ptr<Graph> g, bool streaming) : g_(std::move(g)), streaming_(streaming) {}
TypedModel::TypedModel(TypedModel&&) noexcept = default;
TypedModel& TypedModel::operator=(TypedModel&&) noexcept = default;
// Copies the graph itself, so nodes added to one model, or outputs chosen on it, do not show in
// the other.
TypedModel::TypedModel(const TypedModel& o) : g_(std::make_unique<Graph>(*o.g_)), streaming_(o.streaming_) {}
TypedModel::~TypedModel() = default;

InferResult<TypedModel> TypedModel::into_streaming(std::int64_t frames) const {
    if (streaming_) return fail("the model is streaming already");
    if (frames < 1) return fail("a run needs at least one frame");
    auto g = std::make_unique<Graph>(*g_);
    ZUVO_TRY(stream_graph(*g, frames));
    prune(*g);
    return TypedModel(std::move(g), true);
}

InferResult<TypedModel> TypedModel::with_frames(std::int64_t frames) const {
    if (streaming_) return fail("a streaming model has one frame per run");
    if (frames < 1) return fail("a sequence needs at least one frame");
    auto g = std::make_unique<Graph>(*g_);
    ZUVO_TRY(substitute_symbol(*g, frames));
    prune(*g);
    return TypedModel(std::move(g), false);
}

// Infers the new tensor's fact, and its time axis if an input has one, before touching the graph:
// every failure returns ahead of add_value(), leaving the model unchanged.
InferStatus TypedModel::add_node(const std::string& name, OpPtr op, std::vector<int> inputs) {
    if (g_->find(name) >= 0) return fail("tensor '" + name + "' exists already");
    Facts in;
    std::vector<AxisInfo> axes;
    bool timed = false;
    for (int v : inputs) {
        in.push_back(&*g_->facts[v]);
        axes.push_back(g_->axes[v]);
        timed = timed || axes.back().axis.has_value();
    }
    auto facts = op->infer(in);
    if (!facts) return fail("node '" + name + "' (" + op->type() + "): " + facts.error().message);
    AxisInfo out_axis;
    if (timed) {
        // The added node must keep the frames apart, as the graph's own do.
        auto form = op->stream(in, axes);
        if (!form) return fail("node '" + name + "' (" + op->type() + "): " + form.error().message);
        out_axis = form->outputs[0];
    }
    int id = g_->add_value(name);
    g_->facts[id] = (*facts)[0];
    g_->axes[id] = out_axis;
    // Appending keeps the nodes in run order, since the inputs are tensors that exist already.
    g_->nodes.push_back(Node{name, std::move(op), std::move(inputs), {id}});
    return {};
}

InferStatus TypedModel::add_reduce(const std::string& name, const std::string& input, ReduceKind kind,
                                   std::int64_t axis) {
    int v = g_->find(input);
    if (v < 0) return fail("the model has no tensor '" + input + "'");
    return add_node(name, make_reduce(kind, {axis}, true), {v});
}

InferStatus TypedModel::add_constant(const std::string& name, Tensor value) {
    if (g_->find(name) >= 0) return fail("tensor '" + name + "' exists already");
    int id = g_->add_value(name);
    // No node is made: the value lives in the fact, and add_mul() can then name it as an operand.
    g_->facts[id] = const_fact(std::move(value));
    return {};
}

InferStatus TypedModel::add_mul(const std::string& name, const std::string& a, const std::string& b) {
    int va = g_->find(a), vb = g_->find(b);
    if (va < 0 || vb < 0) return fail("the model has no tensor '" + (va < 0 ? a : b) + "'");
    return add_node(name, make_mul(), {va, vb});
}

InferStatus TypedModel::set_outputs(const std::vector<std::string>& names) {
    auto ids = g_->find_all(names);
    ZUVO_TRY(ids);
    // A name can still be found after its fact is gone. Refusing it here matters because
    // output_shape() reads the fact unchecked.
    for (int id : *ids)
        if (!g_->facts[id]) return fail("tensor '" + g_->names[id] + "' was dropped when the model was typed");
    g_->outputs = *ids;
    prune(*g_);
    return {};
}

std::vector<std::string> TypedModel::input_names() const { return g_->names_of(g_->inputs); }
std::vector<std::string> TypedModel::output_names() const { return g_->names_of(g_->outputs); }

// An index out of range throws from at() instead of returning an InferError.
SymShape TypedModel::input_shape(size_t i) const { return g_->facts[g_->inputs.at(i)]->shape; }
SymShape TypedModel::output_shape(size_t i) const { return g_->facts[g_->outputs.at(i)]->shape; }

} // namespace zuvo::infer
