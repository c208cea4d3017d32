// The extraction check's readings of its two variables.
#include <gtest/gtest.h>

#include <limits>

#include "checks/extract_check.h"

namespace zuvo::app::checks {
namespace {

// Pins how two text settings are read before a check uses them. The stream index falls back to 0
// for text that is not a plain signed decimal, so a typing error selects the first stream, while a
// well-formed negative is passed on unchanged. The tolerance has no such fallback: unreadable text
// gives an empty optional, which leaves the caller able to report it.
TEST(ExtractCheck, StreamIndexIsASignedDecimalWithin64Bits) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const struct {
        // Unset is a row of its own, apart from the empty text; both read as 0.
        std::optional<QString> text;
        std::int64_t index;
    } rows[] = {
        {std::nullopt, 0},
        {"1", 1},
        {"+2", 2},
        {"-1", -1}, // the check treats it as a stream beyond the count
        {"007", 7},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", 0}, // beyond 64 bits
        {"", 0},
        {"+", 0},
        {"1.0", 0},
        {" 1", 0},
        {"1 ", 0},
        {"0x1", 0},
        {"unu", 0},
        {"--1", 0},
        {"١", 0}, // a digit of another script
    };
    for (const auto& row : rows)
        EXPECT_EQ(streamIndexFrom(row.text), row.index) << row.text.value_or("<unset>").toStdString();
}

TEST(ExtractCheck, ToleranceIsAFiniteNumberOfAtLeastZero) {
    const struct {
        const char* text;
        // Empty when the text must be refused. 1e60 is a fine double but exceeds the largest
        // float, about 3.4e38.
        std::optional<float> tolerance;
    } rows[] = {
        {"1e-5", 1e-5f}, {"0", 0.0f},   {"0.25", 0.25f}, {"+3", 3.0f}, {"-0", -0.0f},
        {"nan", {}},     {"inf", {}},   {"-1e-5", {}},   {"1e60", {}}, // beyond single precision
        {"", {}},        {" 1e-5", {}}, {"1e-5 ", {}},   {"0,5", {}},  {"abc", {}},
    };
    for (const auto& row : rows) {
        const auto got = toleranceFrom(QString::fromUtf8(row.text));
        EXPECT_EQ(got.has_value(), row.tolerance.has_value()) << row.text;
        // Both must hold a value before either is dereferenced; a mismatch has already been
        // reported above.
        if (got && row.tolerance) {
            EXPECT_EQ(*got, *row.tolerance) << row.text;
        }
    }
}

} // namespace
} // namespace zuvo::app::checks
