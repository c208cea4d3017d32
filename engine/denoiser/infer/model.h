#pragma once
// A small ONNX interpreter for streaming neural networks.
//
// Use:
//   auto model = Model::parse(bytes);                       // an ONNX file in memory
//   model->set_inputs({{"feat_erb", {ch, 1, TDim::symbol(), 32}},  // TDim::symbol() is "S",
//                      {"feat_spec", {ch, 2, TDim::symbol(), 96}}}); // the time axis
//   model->set_outputs({"e0", "lsnr"});
//   auto typed = model->into_typed();      // shapes inferred, constants and shapes folded
//   auto pulsed = typed->into_streaming(); // one frame per run; delay lines and
//                                          // recurrent states live in the run state
//   pulsed->add_reduce("m_sum", "m", ReduceKind::sum, 0);   // optional added nodes
//   pulsed->set_outputs({"m_sum"});
//   auto plan = Plan::make(*pulsed);       // shared, immutable
//   State state(*plan);                    // one per stream; starts from silence
//   auto outputs = state.run_frame({erb, spec});  // inputs [ch, 1, 1, 32], [ch, 2, 1, 96]
//
// `typed->into_streaming(T)` takes T frames per run instead: the weights are
// read once per run, not once per frame, and only the recurrent products
// step through the frames one by one. Plans of one model for different T
// may share one State (`State state({plan_1, plan_16})`), each run choosing
// the plan by its inputs' shapes; the results equal frame-by-frame runs.
//
// In the streaming form every operation that looks back along S keeps what it
// needs in the State: a Pad of past frames becomes a delay line (starting
// from the pad value), a GRU carries its hidden state; everything else works
// on the current frame alone, and anything that would need future frames or
// mix frames is refused when the model is streamed. A State advances only
// when it is run: a graph skipped on a frame simply does not see that frame.
//
// A Plan may be shared by many States (threads included); a State belongs to
// one stream and one thread. A typed model that still has S can also be run
// on whole sequences with `typed->with_frames(n)`. Every failure is an
// InferError whose message names the operator, node or tensor concerned.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "denoiser/infer/op.h"
#include "denoiser/infer/result.h"
#include "denoiser/infer/tensor.h"

namespace zuvo::infer {

struct Graph;

struct InputDecl {
    std::string name;
    SymShape shape;  // 32-bit float elements
};

class TypedModel;

// A parsed graph whose inputs and outputs may still be chosen.
class Model {
public:
    static InferResult<Model> parse(std::string_view bytes);
    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    // Names the inputs, in run order, and gives each its shape. Without it the
    // graph's own declarations are used.
    InferStatus set_inputs(const std::vector<InputDecl>& inputs);
    // Turns a graph input into a constant (parameters known in advance).
    InferStatus bind_constant(const std::string& name, Value value);
    // Selects outputs by tensor name, in run order.
    InferStatus set_outputs(const std::vector<std::string>& names);

    std::vector<std::string> input_names() const;
    std::vector<std::string> output_names() const;

    InferResult<TypedModel> into_typed() const;

private:
    explicit Model(std::unique_ptr<Graph> g);
    std::unique_ptr<Graph> g_;
    friend class TypedModel;
};

// A model whose every tensor has a known type and shape.
class TypedModel {
public:
    TypedModel(TypedModel&&) noexcept;
    TypedModel& operator=(TypedModel&&) noexcept;
    TypedModel(const TypedModel&);
    ~TypedModel();

    // The streaming form along S: every run takes and yields `frames` frames.
    InferResult<TypedModel> into_streaming(std::int64_t frames = 1) const;
    // The same model with S fixed to `frames` (whole-sequence runs).
    InferResult<TypedModel> with_frames(std::int64_t frames) const;

    // Nodes added by the caller; each names its output tensor.
    InferStatus add_reduce(const std::string& name, const std::string& input, ReduceKind kind, std::int64_t axis);
    InferStatus add_constant(const std::string& name, Tensor value);
    InferStatus add_mul(const std::string& name, const std::string& a, const std::string& b);
    InferStatus set_outputs(const std::vector<std::string>& names);

    bool is_streaming() const { return streaming_; }
    std::vector<std::string> input_names() const;
    std::vector<std::string> output_names() const;
    SymShape input_shape(size_t i) const;
    SymShape output_shape(size_t i) const;

private:
    TypedModel(std::unique_ptr<Graph> g, bool streaming);
    InferStatus add_node(const std::string& name, OpPtr op, std::vector<int> inputs);
    std::unique_ptr<Graph> g_;
    bool streaming_ = false;
    friend class Model;
    friend class Plan;
};

struct PlanStep;
struct Source;

// What to run, in order, with the constants; shared by every State.
class Plan {
public:
    static InferResult<std::shared_ptr<const Plan>> make(const TypedModel& model);
    ~Plan();

    bool is_streaming() const { return streaming_; }
    size_t input_count() const { return inputs_.size(); }
    const Shape& input_shape(size_t i) const { return input_shapes_[i]; }
    const Shape& output_shape(size_t i) const { return output_shapes_[i]; }
    const std::vector<std::string>& output_names() const { return output_names_; }

private:
    Plan();
    std::vector<PlanStep> steps_;
    std::vector<std::shared_ptr<const Value>> constants_;  // per value id; null if computed
    std::vector<int> inputs_, outputs_;
    std::vector<Source> output_sources_;
    std::vector<Shape> input_shapes_, output_shapes_;
    std::vector<std::string> output_names_;
    size_t value_count_ = 0;
    bool streaming_ = false;
    friend class State;
};

// The memory of one run of a plan: every value, every delay line and
// recurrent state. A State belongs to one stream and one thread.
class State {
public:
    explicit State(std::shared_ptr<const Plan> plan);
    // One memory for several plans of one streaming model made with different
    // numbers of frames per run: each run takes the plan whose input shapes
    // match its inputs, and every plan carries on from the frames any of
    // them has seen.
    explicit State(std::vector<std::shared_ptr<const Plan>> plans);
    ~State();
    State(State&&) noexcept;

    // One run: a streaming plan's frames in and out; or the whole declared
    // sequence (a plan made with with_frames()).
    InferResult<std::vector<Tensor>> run_frame(const std::vector<Tensor>& inputs);
    // The same, with outputs that may be integer tensors.
    InferResult<std::vector<Value>> run_values(const std::vector<Tensor>& inputs);
    // The same without copying: the run works on the inputs' own buffers and
    // hands them back unchanged, and `outputs` takes the results, its former
    // tensors' buffers staying in the State for the next run. A caller that
    // passes the same `outputs` to every run allocates nothing.
    InferStatus run_into(std::vector<Tensor>& inputs, std::vector<Tensor>& outputs);

private:
    // What one plan needs: its values, and its steps' shares of the memory.
    struct Form {
        std::shared_ptr<const Plan> plan;
        std::vector<OpState*> op_states;  // per step, into State::op_states_
        std::vector<Inputs> step_inputs;
        std::vector<std::vector<Value>> step_outputs;
        std::vector<Value> slots;
    };
    InferResult<Form*> form_for(const std::vector<Tensor>& inputs);
    static const Value* resolve(Form& f, const Source& s);
    InferStatus run_steps(Form& f);

    std::vector<Form> forms_;
    std::vector<std::unique_ptr<OpState>> op_states_;
    std::string mismatch_;  // why the plans cannot share one memory
};

} // namespace zuvo::infer
