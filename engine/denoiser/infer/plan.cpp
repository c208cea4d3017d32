// Plan: the steps of a typed model with concrete shapes. State: the memory of
// one stream run through a plan.

#include "denoiser/infer/graph.h"
#include "denoiser/infer/model.h"

#include <algorithm>
#include <map>
#include <typeinfo>

namespace zuvo::infer {

// Where a step finds an input value.
struct Source {
    enum Kind { absent, constant, input, step } kind = absent;
    int index = 0;  // constant: value id; input: input position; step: step number
    // Which output of the step is meant; it stays 0 for the other kinds.
    int output = 0;
};

// One node made ready to run: its inputs are already traced to where they are stored, so State
// needs no graph while it runs.
struct PlanStep {
    std::string name;
    OpPtr op;
    std::vector<Source> inputs;
    // Counts omitted outputs too, so that output positions match those of the node.
    size_t outputs = 0;
    // The input whose buffer the first output takes over (its last reader);
    // -1: none.
    int takes = -1;
};

namespace {

bool same_source(const Source& a, const Source& b) {
    return a.kind == b.kind && a.index == b.index && a.output == b.output;
}

} // namespace

Plan::Plan() = default;
Plan::~Plan() = default;

// Walks the nodes once in their stored order and records the source of each value as it is
// produced. A node must therefore come after the nodes it reads from, otherwise the plan is
// refused. Shapes of graph inputs and outputs must be concrete.
InferResult<std::shared_ptr<const Plan>> Plan::make(const TypedModel& model) {
    const Graph& g = *model.g_;
    std::shared_ptr<Plan> plan(new Plan());
    plan->streaming_ = model.streaming_;
    plan->value_count_ = g.names.size();
    // Indexed by value id; entries of values that are not constants stay null.
    plan->constants_.resize(g.names.size());
    // Where each value comes from.
    std::vector<Source> source(g.names.size());
    for (size_t v = 0; v < g.names.size(); ++v) {
        if (g.facts[v] && g.facts[v]->konst) {
            source[v] = Source{Source::constant, static_cast<int>(v), 0};
            plan->constants_[v] = g.facts[v]->konst;
        }
    }
    for (size_t i = 0; i < g.inputs.size(); ++i) {
        int v = g.inputs[i];
        auto shape = concrete(g.facts[v]->shape);
        if (!shape) return fail("input '" + g.names[v] + "': " + shape.error().message);
        // This runs after the constants are recorded, so a graph input that also has a constant
        // value is read from the caller.
        source[v] = Source{Source::input, static_cast<int>(i), 0};
        plan->inputs_.push_back(v);
        plan->input_shapes_.push_back(*shape);
    }
    // The last step that reads each value; graph outputs are read after all.
    std::vector<size_t> last_read(g.names.size(), 0);
    // Steps are visited in rising order, so the last assignment is the latest reader.
    for (size_t s = 0; s < g.nodes.size(); ++s)
        for (int v : g.nodes[s].inputs)
            if (v >= 0) last_read[v] = s;
    // One past the last step number: with 5 nodes an output gets 5, which equals no step, so its
    // buffer is never lent and survives until the run ends.
    for (int v : g.outputs) last_read[v] = g.nodes.size();
    for (size_t s = 0; s < g.nodes.size(); ++s) {
        const Node& n = g.nodes[s];
        PlanStep step{n.name, n.op, {}, n.outputs.size()};
        Facts in;
        for (int v : n.inputs) {
            // An omitted input stays in both lists, as a null fact and an absent source, so the
            // operator still finds its inputs by position.
            in.push_back(v >= 0 ? &*g.facts[v] : nullptr);
            if (v < 0) {
                step.inputs.push_back(Source{});
                continue;
            }
            if (source[v].kind == Source::absent)
                return fail("node '" + n.name + "' reads " + g.describe(v) + ", which nothing makes");
            step.inputs.push_back(source[v]);
        }
        // This must come before the search for a lender, because works_in_place() has to be asked
        // of the operator that will really run. A null result keeps the general one.
        if (auto prepared = n.op->prepare(in)) step.op = prepared;
        // A step output read for the last time may lend its buffer.
        for (size_t i = 0; i < n.inputs.size() && step.takes < 0 && !n.outputs.empty() && n.outputs[0] >= 0; ++i) {
            // Only outputs of earlier steps qualify: constants belong to the plan and graph inputs
            // to the caller, so neither may be overwritten. The first input that fits is taken.
            const int v = n.inputs[i];
            if (v >= 0 && source[v].kind == Source::step && last_read[v] == s &&
                g.facts[n.outputs[0]] && step.op->works_in_place(i, in, *g.facts[n.outputs[0]]))
                step.takes = static_cast<int>(i);
        }
        // Registered only after the node's own inputs were looked up, so a node that reads its own
        // output is refused.
        for (size_t o = 0; o < n.outputs.size(); ++o)
            if (n.outputs[o] >= 0)
                source[n.outputs[o]] = Source{Source::step, static_cast<int>(s), static_cast<int>(o)};
        plan->steps_.push_back(std::move(step));
    }
    for (int v : g.outputs) {
        auto shape = concrete(g.facts[v]->shape);
        if (!shape) return fail("output '" + g.names[v] + "': " + shape.error().message);
        plan->outputs_.push_back(v);
        plan->output_shapes_.push_back(*shape);
        plan->output_names_.push_back(g.names[v]);
    }
    // Outputs are read through the same sources as step inputs.
    plan->output_sources_.clear();
    for (int v : g.outputs) {
        if (source[v].kind == Source::absent) return fail("output " + g.describe(v) + " is not computed");
        plan->output_sources_.push_back(source[v]);
    }
    return std::shared_ptr<const Plan>(std::move(plan));
}

State::State(std::shared_ptr<const Plan> plan) : State(std::vector<std::shared_ptr<const Plan>>{std::move(plan)}) {}

// A constructor cannot return an error, so problems are kept in mismatch_ and form_for() reports
// them on each run. Each plan gets its own Form with its own buffers, while the operator states
// are shared, which lets a stream change plans between runs without losing its history.
State::State(std::vector<std::shared_ptr<const Plan>> plans) {
    // Stateful steps are matched by node name across the plans.
    std::map<std::string, OpState*> shared;
    for (auto& plan : plans) {
        Form form;
        form.slots.resize(plan->inputs_.size());
        for (const auto& step : plan->steps_) {
            OpState* st = nullptr;
            if (auto made = step.op->make_state()) {
                // The first plan to name a stateful step supplies the state; later plans point to
                // that object and drop their own. The raw pointer stays good because op_states_
                // keeps the object alive.
                auto [it, fresh] = shared.emplace(step.name, made.get());
                if (fresh) op_states_.push_back(std::move(made));
                else if (typeid(*it->second) != typeid(*made))
                    mismatch_ = "node '" + step.name + "' differs between the plans";
                st = it->second;
            }
            form.op_states.push_back(st);
            // The tables get their final size here, so run_steps() can fill them in place and hand
            // out pointers into them.
            form.step_inputs.emplace_back(step.inputs.size(), nullptr);
            form.step_outputs.emplace_back(step.outputs);
        }
        // Compares before the plan is moved into its form below.
        if (!forms_.empty() && (plan->streaming_ != forms_[0].plan->streaming_ ||
                                plan->inputs_.size() != forms_[0].plan->inputs_.size()))
            mismatch_ = "the plans are not forms of one model";
        form.plan = std::move(plan);
        forms_.push_back(std::move(form));
    }
    // Every plan must have the same stateful steps.
    for (const auto& form : forms_) {
        // op_states_ holds the union over all plans, so a plan that lacks a state counts fewer. If
        // one plan has states a and b and another only a, the second counts 1 against 2.
        size_t stateful = 0;
        for (const OpState* st : form.op_states) stateful += st != nullptr;
        if (stateful != op_states_.size()) mismatch_ = "the plans do not have the same delay lines and states";
    }
    // Also protects form_for(), which reads forms_[0] once this message is known to be empty.
    if (forms_.empty()) mismatch_ = "a State needs a plan";
}

State::~State() = default;
State::State(State&&) noexcept = default;

// Picks the first plan whose input shapes equal those given exactly; nothing is broadcast or
// padded.
InferResult<State::Form*> State::form_for(const std::vector<Tensor>& inputs) {
    if (!mismatch_.empty()) return fail(mismatch_);
    for (auto& form : forms_) {
        const Plan& p = *form.plan;
        bool fits = inputs.size() == p.inputs_.size();
        for (size_t i = 0; fits && i < inputs.size(); ++i) fits = inputs[i].shape == p.input_shapes_[i];
        if (fits) return &form;
    }
    // When no plan fits, the message compares the inputs with the first plan only.
    const Plan& first = *forms_[0].plan;
    if (inputs.size() != first.inputs_.size())
        return fail("expected " + std::to_string(first.inputs_.size()) + " inputs, got " +
                    std::to_string(inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].shape != first.input_shapes_[i])
            return fail("input " + std::to_string(i) + " has shape " + to_string(inputs[i].shape) +
                        ", expected " + to_string(first.input_shapes_[i]));
    return fail("no plan takes these inputs");
}

// The pointer leads into the form's own storage or the plan's constants, so it must not outlive
// them. An absent source gives null, which is how an operator sees an omitted input.
const Value* State::resolve(Form& f, const Source& s) {
    switch (s.kind) {
    case Source::constant: return f.plan->constants_[s.index].get();
    case Source::input: return &f.slots[s.index];
    case Source::step: return &f.step_outputs[s.index][s.output];
    default: return nullptr;
    }
}

InferStatus State::run_steps(Form& f) {
    const Plan& p = *f.plan;
    for (size_t s = 0; s < p.steps_.size(); ++s) {
        const PlanStep& step = p.steps_[s];
        // Resolved before any buffer is taken over, since the lent input is redirected just below.
        for (size_t i = 0; i < step.inputs.size(); ++i) f.step_inputs[s][i] = resolve(f, step.inputs[i]);
        if (step.takes >= 0) {
            const Source& lent = step.inputs[step.takes];
            // After the swap the first output already holds the input's data, and the operator
            // works on it in place. The lender keeps the old output buffer for the next run; its
            // contents no longer matter, as this step was its last reader.
            std::swap(f.step_outputs[s][0], f.step_outputs[lent.index][lent.output]);
            // All inputs that name the lent value must follow it. If a step multiplies x by
            // itself, both pointers have to move, or one operand would read the stale buffer.
            for (size_t i = 0; i < step.inputs.size(); ++i)
                if (same_source(step.inputs[i], lent)) f.step_inputs[s][i] = &f.step_outputs[s][0];
        }
        auto st = step.op->eval(f.step_inputs[s], f.step_outputs[s], f.op_states[s]);
        if (!st) return fail("node '" + step.name + "' (" + step.op->type() + "): " + st.error().message);
    }
    return {};
}

// Copies inputs in and outputs out, so the caller's tensors and the form's buffers stay separate.
InferResult<std::vector<Value>> State::run_values(const std::vector<Tensor>& inputs) {
    auto form = form_for(inputs);
    ZUVO_TRY(form);
    Form& f = **form;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!std::holds_alternative<Tensor>(f.slots[i])) f.slots[i] = Tensor{};
        std::get<Tensor>(f.slots[i]) = inputs[i];
    }
    ZUVO_TRY(run_steps(f));
    std::vector<Value> out;
    // Plan::make() refuses outputs without a source, so resolve() gives no null here.
    for (const auto& src : f.plan->output_sources_) out.push_back(*resolve(f, src));
    return out;
}

InferResult<std::vector<Tensor>> State::run_frame(const std::vector<Tensor>& inputs) {
    auto values = run_values(inputs);
    ZUVO_TRY(values);
    const Plan& p = *forms_[0].plan;
    std::vector<Tensor> out;
    for (size_t i = 0; i < values->size(); ++i) {
        // The values are copies made by run_values(), so their tensors can be moved out without
        // touching the form.
        auto* t = std::get_if<Tensor>(&(*values)[i]);
        if (!t) return fail("output '" + p.output_names_[i] + "' is not a float tensor");
        out.push_back(std::move(*t));
    }
    return out;
}

// Trades buffers with the caller instead of copying where it can. Passing the same `outputs` again
// lets their storage return to the steps for reuse. `inputs` and `outputs` must be different
// vectors.
InferStatus State::run_into(std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) {
    auto form = form_for(inputs);
    ZUVO_TRY(form);
    Form& f = **form;
    // The inputs' buffers serve the run and go back to the caller however it ends.
    struct Lend {
        std::vector<Tensor>& inputs;
        std::vector<Value>& slots;
        void swap() {
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (!std::holds_alternative<Tensor>(slots[i])) slots[i] = Tensor{};
                std::swap(std::get<Tensor>(slots[i]), inputs[i]);
            }
        }
        // Runs on each return, including a failed step or a wrong output type. It comes after the
        // outputs are collected, so an output that is simply a graph input can still be read from
        // its slot.
        ~Lend() { swap(); }
    } lend{inputs, f.slots};
    lend.swap();
    ZUVO_TRY(run_steps(f));
    const Plan& p = *f.plan;
    outputs.resize(p.output_sources_.size());
    for (size_t o = 0; o < p.output_sources_.size(); ++o) {
        const Source& src = p.output_sources_[o];
        // Looks for an earlier output with the same source. With sources A, B, A the first output
        // has already swapped A's buffer away, so the third must copy outputs[0] rather than read
        // the step again.
        const auto earlier = std::find_if(p.output_sources_.begin(), p.output_sources_.begin() + o,
                                          [&](const Source& e) { return same_source(e, src); });
        const Value* v = resolve(f, src);
        if (!v || !is_float(*v)) return fail("output '" + p.output_names_[o] + "' is not a float tensor");
        // A repeated output is copied from the earlier one and a step output is swapped out. A
        // constant or graph input is copied, since the plan or the caller still needs it.
        if (earlier != p.output_sources_.begin() + o)
            outputs[o] = outputs[earlier - p.output_sources_.begin()];
        else if (src.kind == Source::step)
            std::swap(std::get<Tensor>(f.step_outputs[src.index][src.output]), outputs[o]);
        else
            outputs[o] = std::get<Tensor>(*v);
    }
    return {};
}

} // namespace zuvo::infer
