// GRU, forward direction, default activations (sigmoid gates, tanh
// candidate), with or without linear_before_reset. In the streaming form the
// hidden state is carried from one run to the next.

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "denoiser/infer/kernels.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// The hidden state (carried between runs in the streaming form) and scratch.
struct GruState final : OpState {
    std::vector<float> h, gx, gh, rh;
    bool started = false;
};

// The weights as the kernels read them: W transposed [I, 3H], so that the
// input projections of a whole run are one register-tiled product; R [3H, H]
// row-major as ONNX stores it (or packed for one sweep per step); the biases
// (zero when absent).
struct GruWeights {
    std::int64_t input = 0, hidden = 0;
    std::vector<float> wt, r, wb, rb;
    bool packed = false;  // r in the layout of pack_rows()

    // y[m × 3H] += x · Wᵀ, while R, read by the first step next, comes into the cache
    void project(std::int64_t m, const float* x, std::int64_t ldx, float* y) const {
        if (packed)
            gemm_panels(m, 3 * hidden, input, x, ldx, wt.data(), y, 3 * hidden,
                        Prefetch{r.data(), r.size() * sizeof(float)});
        else gemm(m, 3 * hidden, input, x, ldx, wt.data(), 3 * hidden, y, 3 * hidden, true);
    }
    // y[m × rows] += h · (rows [r0, r0 + rows) of R)ᵀ
    void recur(std::int64_t m, std::int64_t r0, std::int64_t rows, const float* h, float* y,
               std::int64_t ldy) const {
        if (packed) gemm_nt_packed(m, rows, hidden, h, hidden, r.data(), r0, y, ldy);
        else gemm_nt(m, rows, hidden, h, hidden, r.data() + r0 * hidden, hidden, y, ldy);
    }
};

InferResult<GruWeights> layout(const Tensor& w, const Tensor& r, const Tensor* b, std::int64_t hidden) {
    if (w.rank() != 3 || r.rank() != 3 || w.shape[0] != 1 || r.shape[0] != 1 || w.shape[1] != 3 * hidden ||
        r.shape[1] != 3 * hidden || r.shape[2] != hidden)
        return fail("GRU weights do not match hidden_size");
    GruWeights g;
    g.hidden = hidden;
    g.input = w.shape[2];
    g.packed = packable(3 * hidden, hidden) && hidden % 16 == 0;
    g.wt.resize(w.data.size());
    for (std::int64_t j = 0; j < 3 * hidden; ++j)
        for (std::int64_t c = 0; c < g.input; ++c) g.wt[c * 3 * hidden + j] = w.data[j * g.input + c];
    if (g.packed) g.wt = pack_panels(g.wt.data(), g.input, 3 * hidden);
    g.r = g.packed ? pack_rows(r.data.data(), 3 * hidden, hidden) : r.data;
    g.wb.assign(static_cast<size_t>(3 * hidden), 0.0f);
    g.rb.assign(static_cast<size_t>(3 * hidden), 0.0f);
    if (b) {
        if (b->size() != 6 * hidden) return fail("GRU bias does not match hidden_size");
        std::copy_n(b->data.begin(), 3 * hidden, g.wb.begin());
        std::copy_n(b->data.begin() + 3 * hidden, 3 * hidden, g.rb.begin());
    }
    return g;
}

// The weights laid out by one of the operators that stream a graph's GRU
// node (one per run length), for the others: laying them out is most of
// making a plan. Kept with the constants they came from.
struct LayoutCache {
    std::mutex lock;
    std::shared_ptr<const Value> w, r, b;
    std::shared_ptr<const GruWeights> weights;
};

class GruOp final : public Op {
public:
    GruOp(std::int64_t hidden, bool lbr, bool layout_batch_first, bool streaming,
          std::shared_ptr<const GruWeights> weights = nullptr,
          std::shared_ptr<LayoutCache> cache = std::make_shared<LayoutCache>())
        : hidden_(hidden), lbr_(lbr), batch_first_(layout_batch_first), streaming_(streaming),
          weights_(std::move(weights)), cache_(std::move(cache)) {}
    std::string type() const override { return "GRU"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() < 3 || !in[0] || !in[1] || !in[2]) return fail("GRU needs X, W and R");
        if (in.size() > 4 && in[4]) return fail("GRU sequence_lens is not supported");
        const SymShape& x = in[0]->shape;
        if (x.size() != 3) return fail("GRU input must have rank 3");
        TDim seq = batch_first_ ? x[1] : x[0], batch = batch_first_ ? x[0] : x[1];
        TDim h(hidden_), one(1);
        SymShape y = batch_first_ ? SymShape{batch, seq, one, h} : SymShape{seq, one, batch, h};
        SymShape yh = batch_first_ ? SymShape{batch, one, h} : SymShape{one, batch, h};
        return std::vector<Fact>{float_fact(y), float_fact(yh)};
    }

    std::unique_ptr<OpState> make_state() const override { return std::make_unique<GruState>(); }

    OpPtr prepare(const Facts& in) const override {
        if (weights_ || !in[1]->konst || !in[2]->konst || (in.size() > 3 && in[3] && !in[3]->konst)) return nullptr;
        const std::shared_ptr<const Value> bias = in.size() > 3 && in[3] ? in[3]->konst : nullptr;
        std::lock_guard guard(cache_->lock);
        if (!cache_->weights || cache_->w != in[1]->konst || cache_->r != in[2]->konst || cache_->b != bias) {
            auto w = layout(std::get<Tensor>(*in[1]->konst), std::get<Tensor>(*in[2]->konst),
                            bias ? &std::get<Tensor>(*bias) : nullptr, hidden_);
            if (!w) return nullptr;
            cache_->weights = std::make_shared<const GruWeights>(std::move(*w));
            cache_->w = in[1]->konst;
            cache_->r = in[2]->konst;
            cache_->b = bias;
        }
        return std::make_shared<GruOp>(hidden_, lbr_, batch_first_, streaming_, cache_->weights, cache_);
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState* state) const override {
        const Tensor* x = as_tensor(in[0]);
        if (!x || x->rank() != 3) return fail("GRU needs a float input of rank 3");
        GruWeights local;
        const GruWeights* w = weights_.get();
        if (!w) {
            const Tensor* b = in.size() > 3 ? as_tensor(in[3]) : nullptr;
            if (!as_tensor(in[1]) || !as_tensor(in[2])) return fail("GRU needs float weights");
            auto l = layout(*as_tensor(in[1]), *as_tensor(in[2]), b, hidden_);
            ZUVO_TRY(l);
            local = std::move(*l);
            w = &local;
        }
        const std::int64_t seq = x->shape[batch_first_ ? 1 : 0], batch = x->shape[batch_first_ ? 0 : 1];
        const std::int64_t hs = hidden_, in_size = x->shape[2];
        if (in_size != w->input) return fail("GRU input size differs from its weights");

        // The state at the start: carried (streaming) or initial_h or zeros.
        const Tensor* h0 = in.size() > 5 ? as_tensor(in[5]) : nullptr;
        auto* st = static_cast<GruState*>(state);
        if (!st) return fail("GRU run without its state");
        std::vector<float>& h = st->h;
        if (!streaming_ || !st->started) {
            h.assign(static_cast<size_t>(batch * hs), 0.0f);
            if (h0) {
                if (h0->size() != batch * hs) return fail("GRU initial_h does not match batch and hidden_size");
                std::copy(h0->data.begin(), h0->data.end(), h.begin());
            }
            st->started = true;
        }
        if (static_cast<std::int64_t>(h.size()) != batch * hs) return fail("GRU batch changed between runs");

        if (out.size() < 2) out.resize(2);  // before taking references into it
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(batch_first_ ? Shape{batch, seq, 1, hs} : Shape{seq, 1, batch, hs});
        Tensor& yh = out_tensor(out, 1);
        yh.reshape_to(batch_first_ ? Shape{batch, 1, hs} : Shape{1, batch, hs});

        // The input projections of every step at once, so that W is read once
        // per run; rows in the order of X's (step, batch) or (batch, step).
        const std::int64_t rows = seq * batch;
        st->gx.resize(static_cast<size_t>(rows * 3 * hs));
        st->gh.resize(static_cast<size_t>(batch * 3 * hs));
        st->rh.resize(static_cast<size_t>(batch * hs));
        for (std::int64_t i = 0; i < rows; ++i) std::copy(w->wb.begin(), w->wb.end(), st->gx.begin() + i * 3 * hs);
        w->project(rows, x->data.data(), in_size, st->gx.data());
        for (std::int64_t t = 0; t < seq; ++t) {
            for (std::int64_t b = 0; b < batch; ++b)
                std::copy(w->rb.begin(), w->rb.end(), st->gh.begin() + b * 3 * hs);
            // The state's projection (all three gates with linear_before_reset,
            // else the update and reset gates only).
            w->recur(batch, 0, lbr_ ? 3 * hs : 2 * hs, h.data(), st->gh.data(), 3 * hs);
            for (std::int64_t b = 0; b < batch; ++b) {
                const std::int64_t row = batch_first_ ? b * seq + t : t * batch + b;
                float* g = st->gx.data() + row * 3 * hs;
                float* r = st->gh.data() + b * 3 * hs;
                float* hb = h.data() + b * hs;
                // Update and reset gates, kept in g.
                for (std::int64_t j = 0; j < 2 * hs; ++j) g[j] += r[j];
                sigmoid_inplace(g, 2 * hs);
                float* cand = g + 2 * hs;
                if (lbr_) {
                    for (std::int64_t j = 0; j < hs; ++j) cand[j] += g[hs + j] * r[2 * hs + j];
                } else {
                    float* rh = st->rh.data() + b * hs;
                    for (std::int64_t j = 0; j < hs; ++j) rh[j] = g[hs + j] * hb[j];
                    w->recur(1, 2 * hs, hs, rh, r + 2 * hs, 3 * hs);
                    for (std::int64_t j = 0; j < hs; ++j) cand[j] += r[2 * hs + j];
                }
                tanh_inplace(cand, hs);
                for (std::int64_t j = 0; j < hs; ++j) hb[j] = (1.0f - g[j]) * cand[j] + g[j] * hb[j];
                float* yt = y.data.data() + (batch_first_ ? (b * seq + t) : (t * batch + b)) * hs;
                std::copy(hb, hb + hs, yt);
            }
        }
        std::copy(h.begin(), h.end(), yh.data.begin());
        return {};
    }

    InferResult<StreamForm> stream(const Facts&, const std::vector<AxisInfo>& axes) const override {
        const size_t seq_axis = batch_first_ ? 1 : 0;
        if (axes[0].axis != seq_axis || axes[0].history) return fail("GRU whose sequence is not the time axis");
        for (size_t i = 1; i < axes.size(); ++i)
            if (axes[i].axis) return fail("GRU with time-dependent weights or state");
        // Y keeps time on its sequence axis; Y_h is the state after the newest frame.
        auto replacement = std::make_shared<GruOp>(hidden_, lbr_, batch_first_, true, weights_, cache_);
        return StreamForm{{AxisInfo{seq_axis, 0}, no_axis()}, replacement};
    }

private:
    std::int64_t hidden_;
    bool lbr_, batch_first_, streaming_;
    std::shared_ptr<const GruWeights> weights_;
    std::shared_ptr<LayoutCache> cache_; // shared with the operators made from this one
};

} // namespace

InferResult<OpPtr> make_gru_op(const std::string&, const Attributes& a, int) {
    if (a.get_string("direction", "forward") != "forward") return fail("GRU direction other than forward");
    if (a.has("activations")) return fail("GRU with explicit activations is not supported");
    if (a.has("clip")) return fail("GRU clip is not supported");
    std::int64_t hidden = a.get_int("hidden_size", 0);
    if (hidden <= 0) return fail("GRU without hidden_size");
    return OpPtr(std::make_shared<GruOp>(hidden, a.get_int("linear_before_reset", 0) != 0,
                                         a.get_int("layout", 0) != 0, false));
}

} // namespace zuvo::infer
