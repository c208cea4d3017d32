/*
 * Pins the exact text the JSON writer produces. Values are built from literals or with set and
 * push, optionally sorted, then turned into compact or pretty text and compared byte for byte. One
 * small document with its keys out of order at two levels serves the tests of insertion order,
 * sorting and layout. Numbers are also parsed back, and strings with broken UTF-8 must come out as
 * valid text.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace zuvo {
namespace {

TEST(JsonWriter, NumbersTable) {
    struct Case {
        const char* why;
        JsonValue value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The C++ type of the value decides its text. A float is printed with the fewest digits that
    // identify it as a float, so 0.1f gives 0.1; the same value widened to double first needs
    // 0.10000000149011612. Doubles and floats that are whole keep .0, which tells them apart from
    // integers.
    const Case cases[] = {
        {"whole double keeps .0", 80.0, "80.0"},
        {"zero", 0.0, "0.0"},
        {"negative zero keeps its sign", -0.0, "-0.0"},
        {"shortest round trip", 0.1, "0.1"},
        {"32-bit setting as its 64-bit value", static_cast<double>(0.1f), "0.10000000149011612"},
        {"float written at 32-bit precision", 0.1f, "0.1"},
        {"whole float keeps .0", 1.0f, "1.0"},
        {"exponent where shorter", 1e22, "1e+22"},
        {"small magnitude", 1.5e-9, "1.5e-09"},
        {"negative", -23.25, "-23.25"},
        {"infinity is null", inf, "null"},
        {"NaN is null", std::nan(""), "null"},
        {"float NaN is null", std::numeric_limits<float>::quiet_NaN(), "null"},
        {"signed integer", std::int64_t{-4800}, "-4800"},
        {"unsigned max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"signed min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"unsigned 16-bit", std::uint16_t{2}, "2"},
        {"true", true, "true"},
        {"unset optional", std::optional<double>{}, "null"},
        {"set optional", std::optional<std::uint32_t>{7}, "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_compact(c.value), c.text) << c.why;
}

TEST(JsonWriter, NumbersReadBack) {
    // The list includes the smallest subnormal and the largest finite double, and the comparison
    // is exact.
    for (double d : {0.3, 1.0 / 3.0, 123456789.123, 5e-324, 1.7976931348623157e308, -1e-300}) {
        const std::string text = to_json_compact(d);
        // No value in the list is zero, so a text that fails to parse leaves 0 here and shows up
        // as a mismatch.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, d) << text;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        const char* why;
        std::string in;
        const char* out;
    };
    // Broken UTF-8 becomes U+FFFD, the bytes EF BF BD. A valid beginning cut short, E2 82, counts
    // as one error; ED A0 80 gives three because A0 may not follow ED, so each byte fails alone.
    // Literals such as "a\xFF" "b" are split because the hex escape would otherwise take the b as
    // another digit.
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"named controls", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other controls as \\u", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
        {"Romanian letters stay UTF-8", "fișier trunchiat ă ț", "\"fișier trunchiat ă ț\""},
        {"slash and DEL unescaped", "a/b\x7f", "\"a/b\x7f\""},
        {"four-byte character", "\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
        {"invalid byte replaced", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"truncated sequence replaced once", "a\xE2\x82", "\"a\xEF\xBF\xBD\""},
        {"surrogate encoding rejected", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong rejected", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_compact(c.in), c.out) << c.why;
}

TEST(JsonWriter, ErrorLineShape) {
    // A default-constructed value becomes an object at its first set, and likewise an array at its
    // first push.
    JsonValue line;
    line.set("message", "a \"b\"\nc");
    line.set("event", "error");
    line.set("code", "E_SPEC");
    line.set("contract", "zuvo.contract/0");
    line.sort_members();
    EXPECT_EQ(to_json_compact(line),
              R"({"code":"E_SPEC","contract":"zuvo.contract/0","event":"error","message":"a \"b\"\nc"})");
}

// The keys are out of order both at the top (zeta before alpha) and inside the list (b before a),
// so a test can tell a full sort from a shallow one.
JsonValue sample_document() {
    JsonValue doc = JsonValue::object();
    doc.set("zeta", 1);
    doc.set("alpha", JsonValue::array());
    doc.set("empty", JsonValue::object());
    JsonValue inner;
    inner.set("b", nullptr);
    inner.set("a", 2.5);
    JsonValue list;
    list.push(inner);
    list.push("x");
    doc.set("list", list);
    return doc;
}

TEST(JsonWriter, InsertionOrderKept) {
    EXPECT_EQ(to_json_compact(sample_document()),
              R"({"zeta":1,"alpha":[],"empty":{},"list":[{"b":null,"a":2.5},"x"]})");
}

TEST(JsonWriter, SortMembersRecursive) {
    auto doc = sample_document();
    doc.sort_members();
    EXPECT_EQ(to_json_compact(doc),
              R"({"alpha":[],"empty":{},"list":[{"a":2.5,"b":null},"x"],"zeta":1})");
    JsonValue shallow = sample_document();
    // With false only the top level is sorted: the object inside the list keeps b before a.
    shallow.sort_members(false);
    EXPECT_EQ(to_json_compact(*shallow.find("list")), R"([{"b":null,"a":2.5},"x"])");
}

TEST(JsonWriter, SortIsByUnsignedBytes) {
    JsonValue o;
    o.set("\xC8\x99", 1); // non-ASCII sorts after every ASCII key
    o.set("Z", 2);
    o.set("a", 3);
    o.set("_", 4);
    // The order is Z (5A), _ (5F), a (61), then C8. Comparing as signed char would make C8
    // negative and put it first.
    o.sort_members();
    EXPECT_EQ(to_json_compact(o), "{\"Z\":2,\"_\":4,\"a\":3,\"\xC8\x99\":1}");
}

TEST(JsonWriter, SetReplacesInPlace) {
    JsonValue o;
    o.set("a", 1);
    o.set("b", 2);
    // Setting an existing key changes its value but keeps its place, so a stays ahead of b and is
    // not listed twice.
    o.set("a", 3);
    EXPECT_EQ(to_json_compact(o), R"({"a":3,"b":2})");
    ASSERT_NE(o.find("b"), nullptr);
    EXPECT_EQ(o.find("b")->as_int(), 2);
    EXPECT_EQ(o.find("c"), nullptr);
}

TEST(JsonWriter, PrettyLayout) {
    EXPECT_EQ(to_json_pretty(sample_document()),
              "{\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": [],\n"
              "  \"empty\": {},\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"b\": null,\n"
              "      \"a\": 2.5\n"
              "    },\n"
              "    \"x\"\n"
              "  ]\n"
              "}");
    // Empty containers stay on one line, and no newline follows the text.
    EXPECT_EQ(to_json_pretty(JsonValue::array()), "[]");
    EXPECT_EQ(to_json_pretty(3), "3");
}

TEST(JsonWriter, Utf8Lossy) {
    EXPECT_EQ(utf8_lossy("ok ș"), "ok ș");
    // A continuation byte with no lead byte is an error of its own, so two of them give two
    // replacements.
    EXPECT_EQ(utf8_lossy("a\x80\x80"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), // above U+10FFFF
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace zuvo
