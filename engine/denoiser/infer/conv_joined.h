#pragma once
// Row kernels of the direct convolutions that read the input rows as they
// are: output rows of whole vectors whose input rows lie back to back, the
// lanes that fall outside a row cleared by column masks. Each has an
// AVX2/FMA form and a portable form.

#include <cstdint>

namespace zuvo::infer {

// Output rows of `width` columns whose input rows lie back to back,
// iw = stride·width columns each, so that output p reads from input
// stride·p on: the rows need no layout. Each of `rows` input rows (a channel
// and kernel row, row_offset[r] from the first) has kw taps along the row.
struct JoinedRows {
    std::int64_t width = 0, iw = 0, kw = 0, dilation = 1, pad = 0;
    std::int64_t rows = 0;
    const std::int64_t* row_offset = nullptr;
    std::int64_t lo = 0, hi = 0;  // x[i] is readable for lo ≤ i < hi
};

// Whether sum_joined() takes this form: stride 1 or 2, three taps along the
// row, rows of whole vectors.
bool sum_joined_fits(std::int64_t stride, const JoinedRows& j);

// For each of `outputs` channels o (weights rows·kw apart) and p < n:
// y[o·n + p] = bias[o] (none: 0) + Σ over r, then kx of
// w[o·rows·kw + r·kw + kx] · v, summed in that order, where v is
// x[stride·p + row_offset[r] − pad + kx·dilation] when its column
// stride·(p mod width) − pad + kx·dilation lies in [0, iw), and zero
// otherwise. Each load of the input serves several channels.
void sum_joined(std::int64_t n, std::int64_t stride, const JoinedRows& j, std::int64_t outputs, const float* w,
                const float* x, const float* bias, float* y);

// A transposed filter that doubles rows of `width` columns (a multiple of
// 8) lying back to back. Taps are sorted by output phase: taps
// [first[r], first[r + 1]) feed phase r. For p < n and r < 2:
// y[2p + r] = bias + Σ over those taps in order of w[t] · x[p − shift[t]],
// zero where column (p mod width) − shift[t] lies outside [0, width).
// x[i] must be readable for lo ≤ i < hi.
struct DoublingRows {
    std::int64_t width = 0, taps = 0;
    const std::int64_t* first = nullptr;  // 3 values
    const std::int64_t* shift = nullptr;
    std::int64_t lo = 0, hi = 0;
};
// Whether sum_doubling() takes this form: rows of whole vectors, at most 8
// taps.
bool doubling_fits(const DoublingRows& j);
void sum_doubling(std::int64_t n, const DoublingRows& j, const float* w, const float* x, float bias, float* y);

} // namespace zuvo::infer
