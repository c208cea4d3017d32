// The checks' texts: numbers read back, optional values and list literals.
#include <gtest/gtest.h>

#include "checks/check_text.h"

using namespace zuvo::app::checks;
using zuvo::app::ErrorToken;

// Whole numbers keep ".0" and small exponents have two digits.
TEST(CheckText, NumbersAreTheShortestTextThatReadsBack) {
    EXPECT_EQ(floatText(0.5f), "0.5");
    EXPECT_EQ(floatText(0.00001f), "1e-05");
    EXPECT_EQ(floatText(0.1f), "0.1"); // single precision, not 0.10000000149011612
    EXPECT_EQ(floatText(2e-6f), "2e-06");
    EXPECT_EQ(doubleText(2.0), "2.0");
    EXPECT_EQ(doubleText(0.125), "0.125");
    // Widening 0.1f to double keeps its single-precision rounding error, so the shortest text that
    // reads back needs many more digits than floatText does.
    EXPECT_EQ(doubleText(double(0.1f)), "0.10000000149011612");
    EXPECT_EQ(doubleText(-3.0), "-3.0");
}

// Text inside an optional or a list is quoted and escaped, while numbers are not.
TEST(CheckText, OptionalsAndListLiterals) {
    EXPECT_EQ(optionalText(std::optional<std::int64_t>()), "nil");
    EXPECT_EQ(optionalText(std::optional<std::int64_t>(148800)), "Optional(148800)");
    EXPECT_EQ(optionalText(std::optional<ErrorToken>()), "nil");
    EXPECT_EQ(optionalText(ErrorToken::read("E_MISSING|a \"b\"")), "Optional(\"E_MISSING|a \\\"b\\\"\")");
    EXPECT_EQ(listLiteral({}), "[]");
    EXPECT_EQ(listLiteral({"ZUVO_FIXTURES nesetat"}), "[\"ZUVO_FIXTURES nesetat\"]");
    EXPECT_EQ(listLiteral({"a\\b", "c\nd\x01"}), "[\"a\\\\b\", \"c\\nd\\u{1}\"]");
}
