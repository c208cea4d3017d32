/*
 * Types a model graph, prunes it and turns it into a streaming one. A value's id is its index into
 * names, facts and axes alike. type_graph() visits the nodes once, front to back, so it relies on
 * each node following its inputs; prune() walks them backwards and reads the facts, so it belongs
 * after typing. stream_graph() also starts from a typed graph: it swaps operators while the time
 * symbol is still in the shapes, then has substitute_symbol() fix the frame count and type
 * everything again.
 */
#include "denoiser/infer/graph.h"

#include <algorithm>

namespace zuvo::infer {

int Graph::find(const std::string& name) const {
    // A linear search that returns the first match; add_value() does not check for duplicates, so
    // a repeated name hides the later value.
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

InferResult<std::vector<int>> Graph::find_all(const std::vector<std::string>& wanted) const {
    std::vector<int> ids;
    for (const auto& name : wanted) {
        int id = find(name);
        if (id < 0) return fail("the model has no tensor '" + name + "'");
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> Graph::names_of(const std::vector<int>& ids) const {
    std::vector<std::string> out;
    for (int v : ids) out.push_back(names[v]);
    return out;
}

int Graph::add_value(const std::string& name) {
    // The three vectors grow together so that the new id is valid in each of them.
    names.push_back(name);
    facts.emplace_back();
    axes.emplace_back();
    return static_cast<int>(names.size() - 1);
}

namespace {

// Values computed by some node: their facts are recomputed by typing.
std::vector<bool> produced(const Graph& g) {
    std::vector<bool> made(g.names.size(), false);
    for (const auto& n : g.nodes)
        for (int o : n.outputs)
            if (o >= 0) made[o] = true;
    return made;
}

InferStatus type_node(Graph& g, const Node& n) {
    Facts in;
    // An absent input does not count against folding, and a node without inputs keeps this true,
    // so it is folded unless its operator is stateful.
    bool all_const = true;
    for (int v : n.inputs) {
        if (v < 0) {
            in.push_back(nullptr);
            continue;
        }
        if (!g.facts[v]) return fail("node '" + n.name + "': input " + g.describe(v) + " is not known");
        in.push_back(&*g.facts[v]);
        all_const = all_const && g.facts[v]->konst;
    }
    auto facts = n.op->infer(in);
    if (!facts) return fail("node '" + n.name + "' (" + n.op->type() + "): " + facts.error().message);
    if (facts->size() < n.outputs.size())
        return fail("node '" + n.name + "' (" + n.op->type() + ") has fewer outputs than the graph uses");
    // A stateful node is left to run even on constant inputs, since folding would freeze one
    // result for all runs.
    if (all_const && !n.op->stateful()) {
        Inputs values;
        for (const Fact* f : in) values.push_back(f ? f->konst.get() : nullptr);
        std::vector<Value> out;
        auto st = n.op->eval(values, out, nullptr);
        if (!st) return fail("node '" + n.name + "' (" + n.op->type() + "): " + st.error().message);
        for (size_t i = 0; i < n.outputs.size() && i < out.size(); ++i) (*facts)[i] = const_fact(std::move(out[i]));
    }
    // The facts are stored only now because in and values hold pointers into g.facts.
    for (size_t i = 0; i < n.outputs.size(); ++i)
        if (n.outputs[i] >= 0) g.facts[n.outputs[i]] = (*facts)[i];
    return {};
}

} // namespace

InferStatus type_graph(Graph& g) {
    auto made = produced(g);
    // Old results are cleared so that a node placed before its inputs fails as not known instead
    // of using a stale fact. Inputs and constants keep theirs, having no node to restore them.
    for (size_t v = 0; v < g.facts.size(); ++v)
        if (made[v]) g.facts[v].reset();
    for (const auto& n : g.nodes) ZUVO_TRY(type_node(g, n));
    for (int o : g.outputs)
        if (!g.facts[o]) return fail("output " + g.describe(o) + " is not computed by the graph");
    return {};
}

void prune(Graph& g) {
    std::vector<bool> needed(g.names.size(), false);
    for (int o : g.outputs) needed[o] = true;
    std::vector<Node> kept;
    // Going backwards, every consumer has marked its inputs before their producer is reached, so
    // one pass is enough. The inputs of a dropped node are not marked, so a chain that only fed it
    // goes as well.
    for (auto it = g.nodes.rbegin(); it != g.nodes.rend(); ++it) {
        bool useful = false, folded = true;
        for (int o : it->outputs) {
            if (o < 0) continue;
            useful = useful || needed[o];
            folded = folded && g.facts[o] && g.facts[o]->konst;
        }
        if (!useful || folded) continue;
        // A constant input is read from its fact, so its producer need not stay for it.
        for (int v : it->inputs)
            if (v >= 0 && !(g.facts[v] && g.facts[v]->konst)) needed[v] = true;
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    // Only nodes are removed; values stay in place and their ids remain valid.
    g.nodes = std::move(kept);
}

InferStatus substitute_symbol(Graph& g, std::int64_t s) {
    auto made = produced(g);
    for (size_t v = 0; v < g.facts.size(); ++v) {
        if (made[v] || !g.facts[v]) continue;
        Fact& f = *g.facts[v];
        // The change is made in place: with s = 4 a shape of 1, S, 80 becomes 1, 4, 80, and the
        // symbol is gone for any later call.
        for (auto& d : f.shape) d = TDim(d.eval(s));
        if (f.konst && !is_float(*f.konst)) {
            // Non-float constants can hold the symbol too. The stored value is shared and const,
            // so a changed copy replaces it.
            DimArray d = std::get<DimArray>(*f.konst);
            for (auto& x : d.data) x = TDim(x.eval(s));
            f.konst = std::make_shared<const Value>(std::move(d));
        }
    }
    return type_graph(g);
}

InferStatus stream_graph(Graph& g, std::int64_t frames) {
    std::vector<AxisInfo> axes(g.names.size());
    for (int v : g.inputs) {
        const auto& shape = g.facts[v]->shape;
        for (size_t d = 0; d < shape.size(); ++d) {
            if (shape[d].is_const()) continue;
            // Only the bare symbol is accepted, and only once: 1, S, 80 gives axis 1, while a
            // second S or a dimension such as 2·S fails.
            if (!(shape[d] == TDim::symbol()) || axes[v].axis)
                return fail("input " + g.describe(v) + " must have the time symbol S on exactly one axis");
            axes[v].axis = d;
        }
    }
    for (auto& n : g.nodes) {
        Facts in;
        std::vector<AxisInfo> in_axes;
        bool timed = false;
        for (int v : n.inputs) {
            in.push_back(v >= 0 ? &*g.facts[v] : nullptr);
            in_axes.push_back(v >= 0 ? axes[v] : AxisInfo{});
            timed = timed || in_axes.back().axis.has_value();
        }
        // A node with no timed input keeps its operator, and its outputs stay without a time axis.
        if (!timed) continue;
        auto form = n.op->stream(in, in_axes);
        if (!form) return fail("node '" + n.name + "' (" + n.op->type() + "): " + form.error().message);
        // Later nodes read these axes as their inputs, so this pass also depends on node order.
        for (size_t i = 0; i < n.outputs.size() && i < form->outputs.size(); ++i)
            if (n.outputs[i] >= 0) axes[n.outputs[i]] = form->outputs[i];
        if (form->replacement) n.op = form->replacement;
    }
    for (int o : g.outputs)
        if (axes[o].history) return fail("output " + g.describe(o) + " carries past frames");
    g.axes = axes;
    // This comes last because stream() above is given facts that still hold the symbol; typing
    // again then uses the replaced operators.
    return substitute_symbol(g, frames);
}

} // namespace zuvo::infer
