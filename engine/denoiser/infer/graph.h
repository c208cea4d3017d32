#pragma once
// The graph a model is held in: values (named tensors) and the nodes that
// compute them, in an order where every node follows its inputs.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "denoiser/infer/op.h"

namespace zuvo::infer {

struct Node {
    std::string name;
    OpPtr op;
    std::vector<int> inputs;  // value ids; -1 for an absent optional input
    std::vector<int> outputs;
};

struct Graph {
    std::vector<std::string> names;         // per value
    std::vector<std::optional<Fact>> facts;  // per value, once known
    std::vector<AxisInfo> axes;             // per value, in a streaming model
    std::vector<Node> nodes;
    std::vector<int> inputs, outputs;
    int opset = 0;

    int find(const std::string& name) const;
    // The ids of named values; fails on the first unknown name.
    InferResult<std::vector<int>> find_all(const std::vector<std::string>& names) const;
    std::vector<std::string> names_of(const std::vector<int>& ids) const;
    int add_value(const std::string& name);
    std::string describe(int value) const { return value >= 0 ? "'" + names[value] + "'" : "(absent)"; }
};

// Computes the fact of every value made by a node from the facts of the
// graph's inputs and constants, folding whatever can be computed now.
InferStatus type_graph(Graph& g);
// Drops the nodes the outputs do not need and those folded into constants.
void prune(Graph& g);
// Replaces the time symbol by `s` frames in every input and constant, then
// types the graph again.
InferStatus substitute_symbol(Graph& g, std::int64_t s);
// Turns a typed graph into its streaming form, `frames` frames per run.
InferStatus stream_graph(Graph& g, std::int64_t frames);

} // namespace zuvo::infer
