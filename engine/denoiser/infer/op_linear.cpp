// MatMul (numpy rules) and Einsum (explicit equations without ellipsis or
// repeated letters within one operand).

#include <algorithm>
#include <array>

#include "denoiser/infer/kernels.h"
#include "denoiser/infer/ops.h"

namespace zuvo::infer {
namespace {

// Computes matrix products and general sums of products over float tensors, as two operators with
// the same entry points. Shapes are worked out symbolically in infer, eval derives the output
// shape again from the actual sizes before it writes, and stream tells where the time axis ends up
// in the output or refuses. The matrix product hands its matrix pairs to the shared kernels. An
// equation is parsed once, before its operator is built; at run time one fixed grouped pattern
// goes to the same kernels, and any other equation is summed by a counter over its letters.
// Neither operator keeps anything between runs.
class MatMulOp final : public Op {
public:
    std::string type() const override { return "MatMul"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() != 2 || !in[0] || !in[1]) return fail("MatMul needs two inputs");
        auto s = out_shape(in[0]->shape, in[1]->shape);
        ZUVO_TRY(s);
        return std::vector<Fact>{float_fact(*s)};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        const Tensor* a = as_tensor(in[0]);
        const Tensor* b = as_tensor(in[1]);
        if (!a || !b) return fail("MatMul needs float inputs");
        // The rule used by infer runs again on the actual sizes, so both calls share one set of
        // checks and cannot disagree about the output shape.
        auto s = out_shape(sym(a->shape), sym(b->shape));
        ZUVO_TRY(s);
        Tensor& y = out_tensor(out, 0);
        y.reshape_to(*concrete(*s));
        // Promote vectors to matrices, then walk the broadcast batch.
        Shape as = a->shape, bs = b->shape;
        if (as.size() == 1) as.insert(as.begin(), 1);
        if (bs.size() == 1) bs.push_back(1);
        const std::int64_t m = as[as.size() - 2], k = as.back(), n = bs.back();
        Shape batch(s->size() >= 2 ? s->size() - 2 : 0);
        for (size_t i = 0; i < batch.size(); ++i) batch[i] = (*concrete(*s))[i];
        // The flat batch number is split into one index per batch axis, last axis first. With
        // batch {2,3} and an operand {3,4,5}, matrix 4 has index 1 on the last batch axis, so its
        // offset is 1 * 20 = 20; the leading index has no counterpart in the operand and is
        // dropped.
        auto batch_index = [&](const Shape& full, std::int64_t flat) {
            // Offset of matrix `flat` of the output batch within an operand.
            const size_t r = full.size() - 2;
            std::int64_t off = 0, stride = full[r] * full[r + 1];
            for (size_t i = batch.size(); i-- > 0;) {
                const std::int64_t idx = flat % batch[i];
                flat /= batch[i];
                if (i + r < batch.size()) continue;
                const size_t j = i + r - batch.size();
                // A batch dimension of 1 is broadcast: its index adds nothing, so the same matrix
                // is read again for each step along that axis.
                if (full[j] != 1) off += idx * stride;
                stride *= full[j];
            }
            return off;
        };
        const std::int64_t count = element_count(batch);
        for (std::int64_t i = 0; i < count; ++i) {
            const float* ai = a->data.data() + batch_index(as, i);
            const float* bi = b->data.data() + batch_index(bs, i);
            float* yi = y.data.data() + i * m * n;
            if (n == 1) {
                // A matrix times a vector: dot products along the rows.
                std::fill(yi, yi + m, 0.0f);
                // A k by 1 matrix lies in memory exactly like one row of k values, so it can be
                // passed as the transposed right operand with a row stride of k.
                gemm_nt(m, 1, k, ai, k, bi, k, yi, 1);
            } else {
                gemm(m, n, k, ai, k, bi, n, yi, n, false);
            }
        }
        return {};
    }

    // Only the left operand may carry time, and not on its last axis, which is summed away. Once
    // the right one is ruled out, the left axis is read without a test, so the caller must have at
    // least one timed input.
    InferResult<StreamForm> stream(const Facts& in, const std::vector<AxisInfo>& axes) const override {
        if (axes[1].axis) return fail("MatMul with time on the right operand");
        const size_t ra = in[0]->shape.size();
        const size_t t = *axes[0].axis;
        if (ra < 2 || t == ra - 1) return fail("MatMul summing over the time axis");
        if (axes[0].history) return fail("MatMul of a delay line's output");
        const size_t out_rank = std::max(ra, in[1]->shape.size());
        // Axes are matched from the right, so the time axis moves by as many places as the output
        // gains in front: axis 1 of a rank 3 input becomes axis 2 when the right operand has rank
        // 4.
        return StreamForm{{AxisInfo{t + out_rank - ra, 0}}, nullptr};
    }

private:
    // A vector gets a temporary dimension of 1, which is left out of the result again. {3} by
    // {3,4} is treated as {1,3} by {3,4} and gives {4}; two vectors of equal length give an empty
    // shape, a scalar. The arguments are copies, so the caller's shapes stay as they were.
    static InferResult<SymShape> out_shape(SymShape a, SymShape b) {
        if (a.empty() || b.empty()) return fail("MatMul of a scalar");
        const bool va = a.size() == 1, vb = b.size() == 1;
        if (va) a.insert(a.begin(), TDim(1));
        if (vb) b.push_back(TDim(1));
        if (!(a.back() == b[b.size() - 2])) return fail("MatMul inner dimensions differ");
        auto batch = broadcast(SymShape(a.begin(), a.end() - 2), SymShape(b.begin(), b.end() - 2));
        ZUVO_TRY(batch);
        SymShape s = *batch;
        if (!va) s.push_back(a[a.size() - 2]);
        if (!vb) s.push_back(b.back());
        return s;
    }
};

struct Equation {
    std::vector<std::string> inputs;
    std::string output;
};

// Spaces go first, so that every position left in a term stands for one operand dimension. Later
// code indexes terms and shapes side by side and counts on this.
InferResult<Equation> parse_equation(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (text.find("...") != std::string::npos) return fail("Einsum with an ellipsis is not supported");
    Equation eq;
    auto arrow = text.find("->");
    std::string lhs = arrow == std::string::npos ? text : text.substr(0, arrow);
    size_t start = 0;
    while (true) {
        auto comma = lhs.find(',', start);
        // For the last term comma is npos, and the huge length that results is cut by substr to
        // the end of the string.
        eq.inputs.push_back(lhs.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (const auto& term : eq.inputs) {
        std::string sorted = term;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return fail("Einsum with a repeated letter in one operand is not supported");
    }
    if (arrow != std::string::npos) {
        eq.output = text.substr(arrow + 2);
    } else {
        // Implicit form: letters used once, in alphabetical order.
        std::array<int, 256> uses{};
        // For "ij,jk" the letter j is counted twice and is summed, which leaves "ik". The order is
        // by byte value, so capitals come before small letters.
        for (const auto& term : eq.inputs)
            for (unsigned char c : term) ++uses[c];
        for (int c = 0; c < 256; ++c)
            if (uses[c] == 1) eq.output.push_back(static_cast<char>(c));
    }
    return eq;
}

class EinsumOp final : public Op {
public:
    explicit EinsumOp(Equation eq) : eq_(std::move(eq)) {
        // The test is on the exact spelling: the same equation with other letters gives the same
        // result but takes the general path.
        grouped_ = eq_.inputs.size() == 2 && eq_.inputs[0] == "btgi" && eq_.inputs[1] == "gih" && eq_.output == "btgh";
    }
    std::string type() const override { return "Einsum"; }

    InferResult<std::vector<Fact>> infer(const Facts& in) const override {
        if (in.size() != eq_.inputs.size()) return fail("Einsum operand count differs from its equation");
        // One slot per possible byte holds the size agreed so far for that letter. A size of 1
        // yields to any other, whichever operand comes first: 1 then 4 gives 4, and so does 4 then
        // 1, while 3 and 4 are refused.
        std::array<std::optional<TDim>, 256> dims{};
        for (size_t i = 0; i < in.size(); ++i) {
            if (!in[i] || in[i]->shape.size() != eq_.inputs[i].size()) return fail("Einsum operand rank differs");
            for (size_t j = 0; j < eq_.inputs[i].size(); ++j) {
                auto& d = dims[static_cast<unsigned char>(eq_.inputs[i][j])];
                TDim x = in[i]->shape[j];
                if (d && !(*d == x) && !(x == TDim(1))) {
                    if (!(*d == TDim(1))) return fail("Einsum operand dimensions differ");
                    d = x;
                } else if (!d) {
                    d = x;
                }
            }
        }
        SymShape s;
        for (unsigned char c : eq_.output) {
            if (!dims[c]) return fail("Einsum output letter missing from its operands");
            s.push_back(*dims[c]);
        }
        return std::vector<Fact>{float_fact(s)};
    }

    InferStatus eval(const Inputs& in, std::vector<Value>& out, OpState*) const override {
        std::vector<const Tensor*> ts;
        for (auto* v : in) {
            if (!as_tensor(v)) return fail("Einsum needs float operands");
            ts.push_back(as_tensor(v));
        }
        if (grouped_) return eval_grouped(*ts[0], *ts[1], out_tensor(out, 0));
        return eval_general(ts, out_tensor(out, 0));
    }

    // Each timed operand must keep its time letter in the output, and all of them must point to
    // the same output position. An untimed operand holding that letter is refused too, since it
    // would have to be cut into frames along with the others.
    InferResult<StreamForm> stream(const Facts&, const std::vector<AxisInfo>& axes) const override {
        std::optional<size_t> pos;
        for (size_t i = 0; i < axes.size(); ++i) {
            if (!axes[i].axis) continue;
            if (axes[i].history) return fail("Einsum of a delay line's output");
            char letter = eq_.inputs[i][*axes[i].axis];
            auto p = eq_.output.find(letter);
            if (p == std::string::npos) return fail("Einsum summing over the time axis");
            for (size_t j = 0; j < eq_.inputs.size(); ++j)
                if (j != i && eq_.inputs[j].find(letter) != std::string::npos && !axes[j].axis)
                    return fail("Einsum joins the time axis with an untimed operand");
            if (pos && *pos != p) return fail("Einsum operands disagree on the time axis");
            pos = p;
        }
        return StreamForm{{AxisInfo{pos, 0}}, nullptr};
    }

private:
    // btgi,gih->btgh: one small matrix product per group.
    static InferStatus eval_grouped(const Tensor& x, const Tensor& w, Tensor& y) {
        // Batch and time are merged into one row count, as each frame of a group is just another
        // row. Sizes must match exactly here; a 1 is not stretched.
        const std::int64_t bt = x.shape[0] * x.shape[1], g = x.shape[2], i = x.shape[3], h = w.shape[2];
        if (w.shape[0] != g || w.shape[1] != i) return fail("Einsum operand dimensions differ");
        y.reshape_to({x.shape[0], x.shape[1], g, h});
        // Groups are interleaved within a row of x and y but stored as whole blocks in w. With g =
        // 2 and i = 3, group 1 starts at element 3 of x and its rows are 6 apart, which the row
        // strides g * i and g * h express without copying.
        for (std::int64_t k = 0; k < g; ++k)
            gemm(bt, h, i, x.data.data() + k * i, g * i, w.data.data() + k * i * h, h, y.data.data() + k * h, g * h,
                 false);
        return {};
    }

    // Output letters come first and summed letters after them, so the innermost steps run over the
    // sum. For "ij,jk->ik" the order is "ikj"; with sizes 2, 4 and 3 the loop makes 24 products,
    // three for each of the 8 outputs.
    InferStatus eval_general(const std::vector<const Tensor*>& ts, Tensor& y) const {
        std::string letters = eq_.output;
        std::array<std::int64_t, 256> size{};
        for (size_t i = 0; i < ts.size(); ++i)
            for (size_t j = 0; j < eq_.inputs[i].size(); ++j) {
                unsigned char c = eq_.inputs[i][j];
                size[c] = std::max(size[c], ts[i]->shape[j]);
                if (letters.find(static_cast<char>(c)) == std::string::npos) letters.push_back(static_cast<char>(c));
            }
        Shape os;
        for (unsigned char c : eq_.output) os.push_back(size[c]);
        y.reshape_to(os);
        std::fill(y.data.begin(), y.data.end(), 0.0f);
        // Stride of each letter in each operand (0 where it is absent or broadcast).
        std::vector<std::vector<std::int64_t>> st(ts.size() + 1, std::vector<std::int64_t>(letters.size(), 0));
        auto fill = [&](size_t slot, const std::string& term, const Shape& shape) {
            Shape own = strides_of(shape);
            for (size_t j = 0; j < term.size(); ++j)
                if (shape[j] != 1) st[slot][letters.find(term[j])] = own[j];
        };
        for (size_t i = 0; i < ts.size(); ++i) fill(i, eq_.inputs[i], ts[i]->shape);
        // The output takes the last slot and is stepped like an operand. Summed letters keep
        // stride 0 there, so their products pile up on one element, which is why y is cleared
        // beforehand.
        fill(ts.size(), eq_.output, os);
        std::vector<std::int64_t> idx(letters.size(), 0), off(ts.size() + 1, 0);
        std::int64_t total = 1;
        for (unsigned char c : letters) total *= size[c];
        for (std::int64_t n = 0; n < total; ++n) {
            float p = 1.0f;
            for (size_t i = 0; i < ts.size(); ++i) p *= ts[i]->data[off[i]];
            y.data[off[ts.size()]] += p;
            // The letters count like an odometer, last one fastest. When one wraps, its index
            // equals its size, so taking back stride times index returns each offset to where that
            // letter began, and the next letter to the left advances.
            for (size_t l = letters.size(); l-- > 0;) {
                for (size_t s = 0; s < off.size(); ++s) off[s] += st[s][l];
                if (++idx[l] < size[static_cast<unsigned char>(letters[l])]) break;
                for (size_t s = 0; s < off.size(); ++s) off[s] -= st[s][l] * idx[l];
                idx[l] = 0;
            }
        }
        return {};
    }

    Equation eq_;
    bool grouped_ = false;
};

} // namespace

// Any type other than "MatMul" is taken as an Einsum. A bad equation fails here, before an
// operator exists.
InferResult<OpPtr> make_linear_op(const std::string& type, const Attributes& a, int) {
    if (type == "MatMul") return OpPtr(std::make_shared<MatMulOp>());
    auto eq = parse_equation(a.get_string("equation", ""));
    ZUVO_TRY(eq);
    return OpPtr(std::make_shared<EinsumOp>(std::move(*eq)));
}

} // namespace zuvo::infer
