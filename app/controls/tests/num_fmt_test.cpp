/*
 * Checks the number helpers with tables of inputs and expected results: formatting by language,
 * parsing of typed text, the dark colour test and snapping to a grid. Formatting depends on the
 * language, while the accepted texts parse to the same number in every one. Parsing returns an
 * empty optional for text it refuses, so callers must check before they read the value.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "controls/num_fmt.h"

namespace zuvo::app {
namespace {

TEST(NumFmt, LocalesByLanguage) {
    EXPECT_EQ(NumFmt::locale(Lang::ro).name(), "ro_RO");
    EXPECT_EQ(NumFmt::locale(Lang::en).name(), "en_US");
    EXPECT_EQ(NumFmt::locale(Lang::es).name(), "es_ES");
}

TEST(NumFmt, FormatRoundsHalfAwayWithoutNegativeZeroOrGrouping) {
    struct Case {
        double value;
        int decimals;
        Lang lang;
        const char* text;
        const char* why;
    };
    // -12.5 with no decimals is an exact tie in binary: rounding half to even would give -12, and
    // half away from zero gives -13. The minus sign is judged after rounding, which is why -0.04
    // loses it and -0.05 keeps it.
    const Case cases[] = {
        {-0.04, 1, Lang::ro, "0,0", "rounds to zero: no minus sign"},
        {-0.04, 1, Lang::en, "0.0", "same in English"},
        {0.05, 1, Lang::ro, "0,1", "half away from zero"},
        {-0.05, 1, Lang::en, "-0.1", "half away from zero, negative side"},
        {1234.56, 1, Lang::es, "1234,6", "no grouping in Spanish"},
        {1234.56, 1, Lang::en, "1234.6", "no grouping in English"},
        {1234.5, 1, Lang::ro, "1234,5", "Romanian comma"},
        {2, 1, Lang::ro, "2,0", "fixed decimals"},
        {2, 1, Lang::en, "2.0", "fixed decimals"},
        {-12.5, 0, Lang::en, "-13", "no decimals, half away"},
        {1234567, 0, Lang::ro, "1234567", "large number ungrouped"},
        {3.456, 2, Lang::es, "3,46", "two decimals"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumFmt::format(c.value, c.decimals, c.lang), QString::fromUtf8(c.text)) << c.why;
}

TEST(NumFmt, ParseAcceptsUnitsCommasAndMinusSigns) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"  -12,5 dB  ", -12.5},
        {"\u22123", -3},
        {"1\u00A0234", 1234},
        {"20ms", 20},
        {"2 s", 2},
        {"5 px", 5},
        {"-6 dBFS", -6},
        {"80 Hz", 80},
        {"80hz", 80},
        {"3db", 3},
        {"+.5", 0.5},
        {"+5", 5},
        {".5", 0.5},
        {"5.", 5},
        {"3 dB dBFS", 3},
        {"12,5 dB", 12.5},
        {"\t7\t", 7},
    };
    // Running each text in each language shows that comma and point both work as the decimal sign
    // everywhere.
    for (const Lang lang : kAllLangs)
        for (const Case& c : cases) {
            const auto v = NumFmt::parse(QString::fromUtf8(c.text), lang);
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        }
}

TEST(NumFmt, ParseRefusesWhatIsNotAPlainNumber) {
    const char* refused[] = {
        "1 234", // an ordinary inner space
        "1 kHz", // the k stays
        "3 DB",  // suffixes are case-sensitive
        "1e3",   // no exponents
        "",          "   ", "dB",
        "1.234,5",   // grouped: two points after the comma swap
        "3 dBFS dB", // dB is stripped first, then dBFS is no longer at the end
        "3 dB dB",   // each suffix once
        "+",         "-",   ".",  "1-2", "+-1", "inf", "nan", "abc", "--1",
    };
    for (const char* text : refused) EXPECT_FALSE(NumFmt::parse(QString::fromUtf8(text), Lang::en).has_value()) << text;
}

TEST(NumFmt, ParseIgnoresTheProcessLocale) {
    // The C library's locale could make strtod expect a comma; the parser
    // must not care.
    std::setlocale(LC_NUMERIC, "ro_RO.UTF-8");
    EXPECT_EQ(NumFmt::parse("2.5", Lang::ro), 2.5);
    // The C locale belongs to the whole process, so it is put back for the tests that run after
    // this one.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(IsDark, LumaBelowHalf) {
    EXPECT_FALSE(isDark(Qt::white));
    EXPECT_TRUE(isDark(Qt::black));
    // The limit itself is not dark, so the comparison must be a strict "less than 0.5".
    EXPECT_FALSE(isDark(QColor::fromRgbF(0.5, 0.5, 0.5))) << "0.5 exactly is light";
    EXPECT_TRUE(isDark(QColor::fromRgbF(0, 0, 1))) << "pure blue: 0.0722";
    EXPECT_FALSE(isDark(QColor::fromRgbF(0, 1, 0))) << "pure green: 0.7152";
    EXPECT_TRUE(isDark(QColor())) << "an invalid colour counts as black";
}

TEST(Snap, HalfAwayFromZero) {
    EXPECT_DOUBLE_EQ(NumFmt::snap(0.8, 0.5), 1.0);
    // -0.75 / 0.5 = -1.5, a tie that goes to -2 and so to -1.0; rounding half up would stop at
    // -0.5.
    EXPECT_DOUBLE_EQ(NumFmt::snap(-0.75, 0.5), -1.0);
    EXPECT_DOUBLE_EQ(NumFmt::snap(0.4, 0.1), 0.4);
}

} // namespace
} // namespace zuvo::app
