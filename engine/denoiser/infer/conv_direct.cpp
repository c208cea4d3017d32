#include "denoiser/infer/conv_direct.h"

#include <algorithm>
#include <vector>

#include "denoiser/infer/conv_joined.h"
#include "denoiser/infer/conv_rows.h"

namespace zuvo::infer {
namespace {

JoinedRows joined_rows(const ConvDims& d, const ConvGeometry& g, std::vector<std::int64_t>& row_offset) {
    const std::int64_t gi = d.in_c / d.group, kh = g.kernel[0];
    row_offset.resize(static_cast<size_t>(gi * kh));
    for (std::int64_t c = 0; c < gi; ++c)
        for (std::int64_t ky = 0; ky < kh; ++ky) row_offset[c * kh + ky] = (c * d.ih + ky * g.dilation[0]) * d.iw;
    return JoinedRows{d.ow, d.iw, g.kernel[1], g.dilation[1], g.pad_begin[1], gi * kh, row_offset.data()};
}

bool joins(const ConvDims& d, const ConvGeometry& g, const JoinedRows& j) {
    const std::int64_t rows = d.oh + (g.kernel[0] - 1) * g.dilation[0];
    return g.stride[0] == 1 && g.pad_begin[0] == 0 && rows <= d.ih && sum_joined_fits(g.stride[1], j);
}

// Every input row of a group laid out once with its padding, split by the
// stride along the row (rows of zeros stand for the pads along the first
// axis); each tap (c, ky, kx) is then a fixed offset from the row of an
// output row's first tap, and each output row is one weighted sum.
void conv_spread(const float* x, const float* w, const float* bias, float* y, const ConvDims& d,
                 const ConvGeometry& g) {
    const std::int64_t gi = d.in_c / d.group, go = d.out_c / d.group;
    const std::int64_t kh = g.kernel[0], kw = g.kernel[1], sy = g.stride[0], sx = g.stride[1];
    const std::int64_t taps = gi * kh * kw, reach = (kw - 1) * g.dilation[1];
    const std::int64_t rows = (d.oh - 1) * sy + (kh - 1) * g.dilation[0] + 1;
    // Without pads or a stride along the rows the input serves as it is.
    const bool as_is = sx == 1 && g.pad_begin[0] == 0 && g.pad_begin[1] == 0 && d.ow + reach <= d.iw && rows <= d.ih;
    const std::int64_t len = d.ow + reach / sx, pitch = as_is ? d.iw : spread_pitch(len);  // per phase
    const std::int64_t row_step = sx * pitch, chan_step = as_is ? d.ih * d.iw : rows * row_step;
    // Output rows whose inputs follow each other too make one long row.
    const bool merged = sy == 1 && row_step == d.ow;
    thread_local std::vector<float> spread;
    thread_local std::vector<std::int64_t> offset;
    if (!as_is) spread.resize(static_cast<size_t>(gi * chan_step));
    offset.resize(static_cast<size_t>(taps));
    for (std::int64_t c = 0; c < gi; ++c)
        for (std::int64_t ky = 0; ky < kh; ++ky)
            for (std::int64_t kx = 0; kx < kw; ++kx) {
                const std::int64_t at = kx * g.dilation[1];
                offset[(c * kh + ky) * kw + kx] =
                    c * chan_step + ky * g.dilation[0] * row_step + (at % sx) * pitch + at / sx;
            }
    for (std::int64_t grp = 0; grp < d.group; ++grp) {
        const float* xg = x + grp * gi * d.ih * d.iw;
        if (!as_is)
            for (std::int64_t c = 0; c < gi; ++c)
                spread_rows(xg + c * d.ih * d.iw, d.ih, d.iw, g.pad_begin[0], g.pad_begin[1], rows, sx, len,
                            spread.data() + c * chan_step);
        const float* src = as_is ? xg : spread.data();
        for (std::int64_t o = grp * go; o < (grp + 1) * go; ++o)
            sum_taps(merged ? 1 : d.oh, merged ? d.oh * d.ow : d.ow, taps, w + o * taps, offset.data(), src,
                     sy * row_step, bias ? bias[o] : 0.0f, y + o * d.oh * d.ow);
    }
}

} // namespace

bool conv_direct_joins(const ConvDims& d, const ConvGeometry& g) {
    thread_local std::vector<std::int64_t> row_offset;
    return joins(d, g, joined_rows(d, g, row_offset));
}

// Output rows of whole vectors whose input rows follow each other: each
// group is one run of sums straight from the input. Other shapes go through
// the row layout.
void conv_direct(const float* x, const float* w, const float* bias, float* y, const ConvDims& d,
                 const ConvGeometry& g) {
    thread_local std::vector<std::int64_t> row_offset;
    JoinedRows joined = joined_rows(d, g, row_offset);
    if (!joins(d, g, joined)) return conv_spread(x, w, bias, y, d, g);
    const std::int64_t gi = d.in_c / d.group, go = d.out_c / d.group, taps = gi * g.kernel[0] * g.kernel[1];
    const std::int64_t plane = d.ih * d.iw, n = d.oh * d.ow;
    for (std::int64_t grp = 0; grp < d.group; ++grp) {
        const std::int64_t first = grp * gi * plane;  // the group's first input value
        joined.lo = -first;
        joined.hi = d.in_c * plane - first;
        sum_joined(n, g.stride[1], joined, go, w + grp * go * taps, x + first, bias ? bias + grp * go : nullptr,
                   y + grp * go * n);
    }
}

bool conv_transpose_direct_fits(const ConvDims& d, const ConvGeometry& g) {
    return d.in_c == d.group && g.kernel[0] == 1 && g.stride[0] == 1 && g.pad_begin[0] == 0 &&
           g.pad_end[0] == 0 && g.out_pad[0] == 0 && d.oh == d.ih;
}

// Tap kx sends input column ix to output column ix·s + kx·dil − pad, which is
// q·s + r with q = ix + m. Per phase r the output is an ordinary weighted sum
// of the input shifted by −m for each of the phase's taps; the phases are
// then interleaved into the output rows.
void conv_transpose_direct(const float* x, const float* w, const float* bias, float* y, const ConvDims& d,
                           const ConvGeometry& g) {
    const std::int64_t go = d.out_c / d.group, kw = g.kernel[1], s = g.stride[1];
    std::vector<std::int64_t> shift(static_cast<size_t>(kw)), phase(static_cast<size_t>(kw));
    std::int64_t most = 0, least = 0;
    for (std::int64_t kx = 0; kx < kw; ++kx) {
        const std::int64_t at = kx * g.dilation[1] - g.pad_begin[1];
        shift[kx] = floor_div(at, s);
        phase[kx] = at - shift[kx] * s;
        most = std::max(most, shift[kx]);
        least = std::min(least, shift[kx]);
    }
    // Taps ordered by phase, with their offsets into the padded input rows.
    std::vector<std::int64_t> order, offset, first(static_cast<size_t>(s + 1), 0);
    for (std::int64_t r = 0; r < s; ++r) {
        first[r] = static_cast<std::int64_t>(order.size());
        for (std::int64_t kx = 0; kx < kw; ++kx)
            if (phase[kx] == r) {
                order.push_back(kx);
                offset.push_back(most - shift[kx]);
            }
    }
    first[s] = kw;
    std::vector<float> taps(static_cast<size_t>(kw));
    // Rows doubled by a stride of 2: the input rows need no layout.
    std::vector<std::int64_t> sorted_shift(static_cast<size_t>(kw));
    for (std::int64_t i = 0; i < kw; ++i) sorted_shift[i] = shift[order[i]];
    DoublingRows doubling{d.iw, kw, first.data(), sorted_shift.data()};
    if (s == 2 && d.ow == 2 * d.iw && doubling_fits(doubling)) {
        const std::int64_t plane = d.ih * d.iw;
        for (std::int64_t c = 0; c < d.in_c; ++c) {
            doubling.lo = -c * plane;
            doubling.hi = (d.in_c - c) * plane;
            for (std::int64_t o = c * go; o < (c + 1) * go; ++o) {
                for (std::int64_t i = 0; i < kw; ++i) taps[i] = w[o * kw + order[i]];
                sum_doubling(plane, doubling, taps.data(), x + c * plane, bias ? bias[o] : 0.0f, y + o * d.oh * d.ow);
            }
        }
        return;
    }
    const std::int64_t per_phase = (d.ow + s - 1) / s, len = per_phase + most - least, pitch = spread_pitch(len);
    thread_local std::vector<float> rows, sums;
    rows.resize(static_cast<size_t>(d.ih * pitch));
    sums.resize(static_cast<size_t>(s * d.ih * per_phase));
    for (std::int64_t c = 0; c < d.in_c; ++c) {
        spread_rows(x + c * d.ih * d.iw, d.ih, d.iw, 0, most, d.ih, 1, len, rows.data());
        for (std::int64_t o = c * go; o < (c + 1) * go; ++o) {
            for (std::int64_t i = 0; i < kw; ++i) taps[i] = w[o * kw + order[i]];
            for (std::int64_t r = 0; r < s; ++r)
                sum_taps(d.ih, per_phase, first[r + 1] - first[r], taps.data() + first[r], offset.data() + first[r],
                         rows.data(), pitch, bias ? bias[o] : 0.0f, sums.data() + r * d.ih * per_phase);
            put_phases(d.ih, sums.data(), s, per_phase, d.ow, y + o * d.oh * d.ow);
        }
    }
}

} // namespace zuvo::infer
