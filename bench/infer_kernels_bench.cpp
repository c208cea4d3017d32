// Own kernels against Eigen 3 on the products of the denoiser graphs:
// a recurrent layer's weights (768×256) against one or two state rows, ten
// such matrices in turn so that they come from memory as in a real frame;
// the input projections of a block of 16 frames (1 and 2 channels) through
// the same 768×256 weights; and a 64×64 pointwise convolution over 8, 32 and
// 96 frequency bins, and over a block of 16 frames of 96 bins (1536 columns).

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <vector>

#include "denoiser/infer/kernels.h"

namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using namespace zuvo::infer;

constexpr int kLayers = 10; // five GRUs, two matrices each

void BM_RecurrentOwn(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    std::vector<std::vector<float>> w(kLayers);
    for (auto& m : w) {
        std::vector<float> dense(768 * 256, 0.01f);
        m = pack_rows(dense.data(), 768, 256);
    }
    std::vector<float> x(rows * 256, 1.0f), y(rows * 768, 0.0f);
    int i = 0;
    for (auto _ : state) {
        gemm_nt_packed(rows, 768, 256, x.data(), 256, w[i++ % kLayers].data(), 0, y.data(), 768);
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_RecurrentEigen(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    std::vector<Matrix> w(kLayers, Matrix::Constant(768, 256, 0.01f));
    Matrix x = Matrix::Constant(rows, 256, 1.0f), y = Matrix::Zero(rows, 768);
    int i = 0;
    for (auto _ : state) {
        y.noalias() += x * w[i++ % kLayers].transpose();
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_ProjectionOwn(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    std::vector<float> dense(256 * 768, 0.01f);
    const auto w = pack_panels(dense.data(), 256, 768);
    std::vector<float> x(rows * 256, 1.0f), y(rows * 768, 0.0f);
    for (auto _ : state) {
        gemm_panels(rows, 768, 256, x.data(), 256, w.data(), y.data(), 768);
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_ProjectionEigen(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    Matrix w = Matrix::Constant(768, 256, 0.01f);
    Matrix x = Matrix::Constant(rows, 256, 1.0f), y = Matrix::Zero(rows, 768);
    for (auto _ : state) {
        y.noalias() += x * w.transpose();
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_PointwiseOwn(benchmark::State& state) {
    const std::int64_t bins = state.range(0);
    std::vector<float> w(64 * 64, 0.01f), x(64 * bins, 1.0f), y(64 * bins, 0.0f);
    for (auto _ : state) {
        gemm(64, bins, 64, w.data(), 64, x.data(), bins, y.data(), bins, true);
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_PointwiseEigen(benchmark::State& state) {
    const std::int64_t bins = state.range(0);
    Matrix w = Matrix::Constant(64, 64, 0.01f), x = Matrix::Constant(64, bins, 1.0f), y = Matrix::Zero(64, bins);
    for (auto _ : state) {
        y.noalias() += w * x;
        benchmark::DoNotOptimize(y.data());
    }
}

BENCHMARK(BM_RecurrentOwn)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecurrentEigen)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectionOwn)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectionEigen)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointwiseOwn)->Arg(8)->Arg(32)->Arg(96)->Arg(1536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointwiseEigen)->Arg(8)->Arg(32)->Arg(96)->Arg(1536)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
