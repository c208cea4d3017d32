/*
 * Builds repeatable random inputs for a graph, loads and types that graph, and parses files of
 * sampled expected outputs. A GraphSpec drives both sides: declared_inputs() turns its shapes into
 * symbolic ones for typing, and sequence_inputs() fills the same shapes with numbers for a chosen
 * length and batch. frames_of() then cuts such a sequence, or an output, into pieces along the
 * time axis. Reference frames hold only a sample of the elements, so a comparison has to pick the
 * same positions.
 */
#pragma once
// Shared by the interpreter's tests: the three denoiser graphs, the inputs
// the reference tool fed them, and the reference files it wrote.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "denoiser/infer/model.h"

namespace zuvo::infer::testing {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// read_reference() turns into an empty Reference.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The generator of tools/onnx_reference.js.
class XorShift {
public:
    // The seed must not be 0, because shifts and exclusive-ors of 0 stay 0 for good.
    explicit XorShift(std::uint32_t seed) : x_(seed) {}
    float next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        // Keeps the upper 24 bits and divides by 2^24. A float holds 24-bit integers exactly, so
        // nothing is rounded and the result lies in [0, 1).
        return static_cast<float>(x_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t x_;
};

struct GraphSpec {
    const char* file;
    std::uint32_t seed;
    float lo, hi;
    std::vector<std::pair<std::string, Shape>> inputs;  // -1 marks the time axis
    std::vector<std::string> outputs;
};

inline const std::vector<GraphSpec>& graph_specs() {
    static const std::vector<GraphSpec> specs = {
        {"enc.onnx", 1, -1.0f, 1.0f,
         {{"feat_erb", {1, 1, -1, 32}}, {"feat_spec", {1, 2, -1, 96}}},
         {"e0", "e1", "e2", "e3", "emb", "c0", "lsnr"}},
        {"erb_dec.onnx", 2, 0.0f, 1.0f,
         {{"emb", {1, -1, 512}}, {"e3", {1, 64, -1, 8}}, {"e2", {1, 64, -1, 8}}, {"e1", {1, 64, -1, 16}},
          {"e0", {1, 64, -1, 32}}},
         {"m"}},
        {"df_dec.onnx", 3, 0.0f, 1.0f, {{"emb", {1, -1, 512}}, {"c0", {1, 64, -1, 96}}}, {"coefs"}},
    };
    return specs;
}

// Finds the first negative dimension, or gives 0 if the shape has none.
inline size_t time_axis(const Shape& declared) {
    for (size_t i = 0; i < declared.size(); ++i)
        if (declared[i] < 0) return i;
    return 0;
}

// Whole-sequence inputs of `frames` frames for `batch` channels; channel c
// holds the sequence of seed + 100·c (channel 0: the reference tool's).
inline std::vector<Tensor> sequence_inputs(const GraphSpec& g, std::int64_t frames, std::int64_t batch = 1) {
    // Indexed by channel, then by input; the batch is put together afterwards.
    std::vector<std::vector<Tensor>> one(static_cast<size_t>(batch));
    std::vector<Tensor> out;
    for (std::int64_t c = 0; c < batch; ++c) {
        // One generator serves all inputs of a channel in turn, so the order of the inputs in the
        // spec and the number of frames both affect the values.
        XorShift rng(g.seed + 100 * static_cast<std::uint32_t>(c));
        for (const auto& [name, declared] : g.inputs) {
            Shape s = declared;
            s[time_axis(declared)] = frames;
            Tensor t(s);
            for (auto& v : t.data) v = g.lo + (g.hi - g.lo) * rng.next();
            one[c].push_back(std::move(t));
        }
    }
    for (size_t i = 0; i < g.inputs.size(); ++i) {
        Shape s = one[0][i].shape;
        // Axis 0 is 1 in the declared shapes, so a channel is one contiguous block and a batch is
        // the blocks end to end. With 10 frames feat_erb has n = 320, and channel 1 starts at
        // element 320.
        s[0] = batch;
        Tensor t(s);
        const std::int64_t n = one[0][i].size();
        for (std::int64_t c = 0; c < batch; ++c) std::copy_n(one[c][i].data.begin(), n, t.data.begin() + c * n);
        out.push_back(std::move(t));
    }
    return out;
}

// Frames [first, first + count) of a tensor along `axis`.
inline Tensor frames_of(const Tensor& t, size_t axis, std::int64_t first, std::int64_t count = 1) {
    // The elements before and after the axis are grouped, so each outer index needs one contiguous
    // copy. For shape {1,2,10,96}, axis 2 and first 3, outer is 2 and inner 96; the second copy
    // starts at (10 + 3) * 96 = 1248. The range must lie within the axis.
    std::int64_t outer = 1, inner = 1;
    for (size_t d = 0; d < axis; ++d) outer *= t.shape[d];
    for (size_t d = axis + 1; d < t.rank(); ++d) inner *= t.shape[d];
    Shape s = t.shape;
    s[axis] = count;
    Tensor out(s);
    for (std::int64_t o = 0; o < outer; ++o)
        std::copy_n(t.data.begin() + (o * t.shape[axis] + first) * inner, count * inner,
                    out.data.begin() + o * count * inner);
    return out;
}

inline std::vector<InputDecl> declared_inputs(const GraphSpec& g, std::int64_t batch) {
    std::vector<InputDecl> decls;
    for (const auto& [name, declared] : g.inputs) {
        SymShape s;
        // The time axis becomes the symbol S, and axis 0 takes the batch size instead of its
        // declared 1.
        for (size_t i = 0; i < declared.size(); ++i)
            s.push_back(declared[i] < 0 ? TDim::symbol() : TDim(i == 0 ? batch : declared[i]));
        decls.push_back({name, s});
    }
    return decls;
}

inline InferResult<TypedModel> typed_graph(const GraphSpec& g, std::int64_t batch) {
    auto model = Model::parse(read_file(std::string(ZUVO_MODEL_DIR) + "/" + g.file));
    ZUVO_TRY(model);
    // Input shapes and the wanted outputs are set before into_typed(), which consumes them; a
    // failure at any stage is returned to the test.
    ZUVO_TRY(model->set_inputs(declared_inputs(g, batch)));
    ZUVO_TRY(model->set_outputs(g.outputs));
    return model->into_typed();
}

struct Reference {
    struct Output {
        std::string name;
        Shape dims;
        size_t time_axis = 0;
        std::int64_t stride = 1;
        // frames[t] starts at element t % stride of frame t and steps by stride.
        std::vector<std::vector<float>> frames;  // sampled elements per frame
    };
    std::int64_t frame_count = 0;
    std::vector<Output> outputs;
};

inline Reference read_reference(const std::string& path) {
    std::string bytes = read_file(path);
    size_t at = 0;
    auto u32 = [&]() {
        std::uint32_t v = 0;
        // Copied bytewise because a name of any length can leave the next number unaligned; the
        // value is taken in the machine's byte order.
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    Reference r;
    if (bytes.size() < 16 || bytes.compare(0, 4, "ZIRF") != 0) return r;
    // The four bytes after the tag are skipped unread.
    at = 8;
    r.frame_count = u32();
    const std::uint32_t n = u32();
    for (std::uint32_t k = 0; k < n; ++k) {
        Reference::Output o;
        std::uint32_t len = u32();
        o.name = bytes.substr(at, len);
        at += len;
        std::uint32_t rank = u32();
        for (std::uint32_t i = 0; i < rank; ++i) o.dims.push_back(u32());
        o.time_axis = u32();
        o.stride = u32();
        // Elements in one frame, over all other axes: dims {1,64,100,8} with time axis 2 give
        // 51200 / 100 = 512.
        const std::int64_t per_frame = element_count(o.dims) / o.dims[o.time_axis];
        for (std::int64_t t = 0; t < r.frame_count; ++t) {
            std::vector<float> vals;
            // The starting element shifts with the frame, so successive frames cover different
            // positions. With stride 4, frame 0 samples 0, 4, 8 and frame 5 samples 1, 5, 9.
            for (std::int64_t i = t % o.stride; i < per_frame; i += o.stride) {
                float v = 0;
                std::memcpy(&v, bytes.data() + at, 4);
                at += 4;
                vals.push_back(v);
            }
            o.frames.push_back(std::move(vals));
        }
        r.outputs.push_back(std::move(o));
    }
    return r;
}

} // namespace zuvo::infer::testing
