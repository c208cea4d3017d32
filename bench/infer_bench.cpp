// Time per 10 ms frame of the encoder, the ERB decoder and the deep-filter
// decoder run in their streaming form, single thread, for 1 and 2 channels:
// one frame per run, and blocks of 16 frames per run. The counter
// "rtf_per_channel" is the real-time factor of one channel.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "denoiser/infer/model.h"

namespace {

using namespace zuvo::infer;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Graph {
    const char* file;
    std::vector<std::pair<std::string, SymShape>> inputs; // batch filled in later
};

std::shared_ptr<const Plan> plan_for(const Graph& g, std::int64_t channels, std::int64_t frames) {
    auto model = Model::parse(read_file(std::string(ZUVO_MODEL_DIR) + "/" + g.file));
    if (!model) return nullptr;
    std::vector<InputDecl> decls;
    for (auto [name, shape] : g.inputs) {
        shape[0] = TDim(channels);
        decls.push_back({name, shape});
    }
    if (!model->set_inputs(decls)) return nullptr;
    auto typed = model->into_typed();
    if (!typed) return nullptr;
    auto pulsed = typed->into_streaming(frames);
    if (!pulsed) return nullptr;
    auto plan = Plan::make(*pulsed);
    return plan ? *plan : nullptr;
}

std::vector<Tensor> inputs_for(const Plan& plan) {
    std::vector<Tensor> in;
    float x = 0.1f;
    for (size_t i = 0; i < plan.input_count(); ++i) {
        Tensor t(plan.input_shape(i));
        for (auto& v : t.data) v = (x = x * 3.7f - static_cast<int>(x * 3.7f)); // values in [0, 1)
        in.push_back(std::move(t));
    }
    return in;
}

void run_graphs(benchmark::State& bs, std::int64_t frames) {
    const TDim s = TDim::symbol();
    const std::vector<Graph> graphs = {
        {"enc.onnx", {{"feat_erb", {1, 1, s, 32}}, {"feat_spec", {1, 2, s, 96}}}},
        {"erb_dec.onnx",
         {{"emb", {1, s, 512}},
          {"e3", {1, 64, s, 8}},
          {"e2", {1, 64, s, 8}},
          {"e1", {1, 64, s, 16}},
          {"e0", {1, 64, s, 32}}}},
        {"df_dec.onnx", {{"emb", {1, s, 512}}, {"c0", {1, 64, s, 96}}}},
    };
    const std::int64_t channels = bs.range(0);
    std::vector<State> states;
    std::vector<std::vector<Tensor>> inputs;
    for (const auto& g : graphs) {
        auto plan = plan_for(g, channels, frames);
        if (!plan) {
            bs.SkipWithError("cannot prepare the graphs");
            return;
        }
        inputs.push_back(inputs_for(*plan));
        states.emplace_back(plan);
    }
    // As the denoiser runs them: into the same output tensors every time.
    std::vector<std::vector<Tensor>> outputs(states.size());
    for (auto _ : bs) {
        for (size_t i = 0; i < states.size(); ++i) {
            auto st = states[i].run_into(inputs[i], outputs[i]);
            benchmark::DoNotOptimize(st);
            benchmark::DoNotOptimize(outputs[i].data());
        }
    }
    // A frame is 10 ms of audio.
    bs.counters["rtf_per_channel"] =
        benchmark::Counter(static_cast<double>(bs.iterations() * frames) * static_cast<double>(channels) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DenoiserFrame(benchmark::State& bs) { run_graphs(bs, 1); }
void BM_DenoiserBlock16(benchmark::State& bs) { run_graphs(bs, 16); }

BENCHMARK(BM_DenoiserFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenoiserBlock16)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
