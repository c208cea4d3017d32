// Transpose, and the element moves it reduces to.

#include <algorithm>

#include "denoiser/infer/array_ops.h"
#include "denoiser/infer/ops.h"
#include "denoiser/infer/transpose.h"

namespace zuvo::infer {
namespace {

// The same permutation with axes of size 1 dropped and axes that stay
// neighbours merged: most transposes become a copy or a 2-D transpose.
void simplify_permutation(const Shape& shape, const std::vector<size_t>& perm, Shape& dims,
                          std::vector<size_t>& order) {
    // Number the axes longer than 1, in input order.
    std::vector<std::int64_t> kept(shape.size(), -1);
    Shape kept_dims;
    for (size_t a = 0; a < shape.size(); ++a)
        if (shape[a] != 1) {
            kept[a] = static_cast<std::int64_t>(kept_dims.size());
            kept_dims.push_back(shape[a]);
        }
    // Runs of neighbouring kept axes, in output order: (first kept axis, size).
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    // Starting at -2 makes last + 1 equal -1, which no kept axis has, so the first kept axis opens
    // a run.
    std::int64_t last = -2;
    for (size_t a : perm) {
        if (kept[a] < 0) continue;
        // An axis joins the run only if it directly follows the previous one in the input too.
        // Shape {2,1,3,4} with perm {2,3,0,1} numbers its kept axes 0, 1, 2 and meets them as 1,
        // 2, 0, giving the runs (1, 12) and (0, 2).
        if (kept[a] == last + 1 && !runs.empty()) runs.back().second *= shape[a];
        else runs.push_back({kept[a], shape[a]});
        last = kept[a];
    }
    // Sorting run numbers by first kept axis recovers the input layout, while runs itself stays in
    // output order. In the example by_input is {1,0}, so dims becomes {2,12}.
    std::vector<size_t> by_input(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) by_input[i] = i;
    std::sort(by_input.begin(), by_input.end(), [&](size_t x, size_t y) { return runs[x].first < runs[y].first; });
    dims.assign(runs.size(), 0);
    order.assign(runs.size(), 0);
    std::vector<size_t> rank_of(runs.size());
    for (size_t r = 0; r < by_input.size(); ++r) {
        dims[r] = runs[by_input[r]].second;
        rank_of[by_input[r]] = r;
    }
    // order[i] is the place in dims of the i-th output run. The example ends with order {1,0}, a
    // plain 2 x 12 transpose.
    for (size_t i = 0; i < runs.size(); ++i) order[i] = rank_of[i];
}

// An empty order counts as kept, so a scalar or a shape made only of ones takes the copy path in
// transpose().
bool keeps_order(const std::vector<size_t>& order) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != i) return false;
    return true;
}

// Any permutation `order` of the axes `dims`, element by element.
template <typename T>
void transpose_general(const T* in, const Shape& dims, const std::vector<size_t>& order, T* out, std::int64_t n) {
    const size_t rank = dims.size();
    if (rank == 0) return;
    // st[i] is how far the input position moves when output axis i advances by one. For dims
    // {2,3,4} and order {2,1,0} the input strides {12,4,1} become {1,4,12}.
    Shape os(rank), src_st = strides_of(dims), st(rank);
    for (size_t i = 0; i < rank; ++i) {
        os[i] = dims[order[i]];
        st[i] = src_st[order[i]];
    }
    Shape idx(rank, 0);
    std::int64_t src = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        out[i] = in[src];
        // Counts like an odometer, last output axis first. An axis that reaches its size gives
        // back its whole travel and carries to the axis before it, so in the example src runs 0,
        // 12, 4, 16, 8, 20, 1. No multiplication over all axes is needed per element.
        for (size_t d = rank; d-- > 0;) {
            src += st[d];
            if (++idx[d] < os[d]) break;
            src -= st[d] * os[d];
            idx[d] = 0;
        }
    }
}

// Needs perm to be a true permutation of the axes of `in`, which TransposeOp::perm() checks. `out`
// must be a different array, since elements are written in another order than they are read.
template <typename T>
void transpose(const Array<T>& in, const std::vector<size_t>& perm, Array<T>& out) {
    const size_t full_rank = in.rank();
    Shape s(full_rank);
    // The output shape comes from the full permutation and keeps its axes of size 1; the
    // simplified dims serve only to move the data.
    for (size_t i = 0; i < full_rank; ++i) s[i] = in.shape[perm[i]];
    Shape dims;
    std::vector<size_t> order;
    simplify_permutation(in.shape, perm, dims, order);
    const size_t rank = dims.size();
    out.reshape_to(s);
    if (keeps_order(order)) {
        std::copy(in.data.begin(), in.data.end(), out.data.begin());
        return;
    }
    // A batch of 2-D transposes: the last two axes swap.
    if (rank >= 2 && order[rank - 2] == rank - 1 && order[rank - 1] == rank - 2) {
        // The leading axes must also stay in place, or the blocks themselves would have to move.
        // Order {0,2,1} qualifies, while {1,0,3,2} swaps its last two axes but falls through to
        // transpose_general().
        bool batched = true;
        for (size_t i = 0; i + 2 < rank; ++i) batched = batched && order[i] == i;
        if (batched) {
            // With dims {2,3,4} and order {0,2,1} this gives 3 rows, 4 columns and 24 / 12 = 2
            // matrices, each occupying the same 12-element range in input and output.
            const std::int64_t rows = dims[rank - 2], cols = dims[rank - 1], count = in.size() / (rows * cols);
            for (std::int64_t b = 0; b < count; ++b) {
                const T* src = in.data.data() + b * rows * cols;
                T* dst = out.data.data() + b * rows * cols;
                if constexpr (std::is_same_v<T, float>) {
                    transpose_2d(src, rows, cols, dst);
                } else {
                    // Symbolic dimensions take this plain loop: element (r, c) of a rows x cols
                    // matrix lands at (c, r) of a cols x rows one.
                    for (std::int64_t r = 0; r < rows; ++r)
                        for (std::int64_t c = 0; c < cols; ++c) dst[c * rows + r] = src[r * cols + c];
                }
            }
            return;
        }
    }
    transpose_general(in.data.data(), dims, order, out.data.data(), out.size());
}

// Keeps the permutation as the attribute gave it and resolves it against the rank on each call, so
// infer, eval, prepare and stream all apply the same checks.
class TransposeOp final : public Op {
public:
    explicit TransposeOp(std::optional<std::vector<std::int64_t>> perm) : perm_(std::move(perm)) {}
    std::string type() const override { return "Transpose"; }
    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.empty() || !in[0]) return fail("Transpose needs an input");
        auto p = perm(in[0]->shape.size());
        ZUVO_TRY(p);
        SymShape s;
        // Dimensions are moved as symbolic values, so one that depends on the time symbol keeps
        // doing so at its new place.
        for (auto i : *p) s.push_back(in[0]->shape[i]);
        return std::vector<Fact>{Fact{in[0]->dtype, s, nullptr}};
    }
    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        // The lambda is compiled for both element types a Value can hold, and the output array
        // gets the type of the input.
        return visit_array(*in[0], [&](const auto& data) -> InferStatus {
            using T = typename std::decay_t<decltype(data)>::value_type;
            auto p = perm(data.rank());
            ZUVO_TRY(p);
            transpose(data, *p, out_array<T>(out, 0));
            return {};
        });
    }
    // Moving only axes of size 1 leaves every element where it is: a reshape.
    OpPtr prepare(const Facts& in) const override {
        auto p = perm(in[0]->shape.size());
        auto shape = concrete(in[0]->shape);
        // Null makes Plan::make() keep this general operator, whose eval() then reports a bad
        // permutation itself.
        if (!p || !shape) return nullptr;
        Shape dims;
        std::vector<size_t> order;
        simplify_permutation(*shape, *p, dims, order);
        return keeps_order(order) ? fix_shapes(std::make_shared<TransposeOp>(*this), in) : nullptr;
    }
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        auto p = perm(in[0]->shape.size());
        ZUVO_TRY(p);
        // Looks for the output axis fed by the time axis: with perm {0,2,1}, time on input axis 2
        // comes out on axis 1. The history passes on unchanged, as a transpose mixes no frames.
        for (size_t j = 0; j < p->size(); ++j)
            if ((*p)[j] == *axes[0].axis) return StreamForm{{AxisInfo{j, axes[0].history}}, nullptr};
        return fail("Transpose lost the time axis");
    }

private:
    InferResult<std::vector<size_t>> perm(size_t rank) const {
        std::vector<size_t> p(rank);
        if (!perm_) {
            // Without the attribute the axes are reversed: rank 3 gives {2,1,0}.
            for (size_t i = 0; i < rank; ++i) p[i] = rank - 1 - i;
            return p;
        }
        if (perm_->size() != rank) return fail("Transpose permutation of the wrong length");
        std::vector<bool> seen(rank, false);
        for (size_t i = 0; i < rank; ++i) {
            auto a = norm_axis((*perm_)[i], rank);
            ZUVO_TRY(a);
            // The right length, axes accepted by norm_axis() and no repeats together make p a
            // permutation. The test uses the normalized axis, not the raw attribute value.
            if (seen[*a]) return fail("Transpose permutation repeats an axis");
            seen[*a] = true;
            p[i] = *a;
        }
        return p;
    }
    std::optional<std::vector<std::int64_t>> perm_;
};

} // namespace

InferResult<OpPtr> make_transpose_op(const std::string&, const Attributes& a, int) {
    return OpPtr(std::make_shared<TransposeOp>(a.get_ints("perm")));
}

} // namespace zuvo::infer
