/*
 * Checks how text patterns are filled: printf-style placeholders take their arguments in order,
 * named tokens look theirs up by name. The first two tests compare small patterns and one real
 * English text with exact results. The last one runs each key of the text table through fillPrintf
 * in each language.
 */
#include "shell/base/lang.h"
#include "shell/base/text_format.h"

#include <gtest/gtest.h>

using namespace zuvo::app;

namespace {

TEST(FillPrintf, Placeholders) {
    struct Case {
        const char* why;
        QString pattern;
        // A plain function pointer, so the lambdas below capture nothing and each builds its
        // argument list inside its own call.
        QString (*fill)(const QString&);
        QString expected;
    };
    const Case cases[] = {
        {"text", "x %@ y", [](const QString& p) { return fillPrintf(p, {"ăș"}); }, "x ăș y"},
        {"integer", "%d tracks", [](const QString& p) { return fillPrintf(p, {12}); }, "12 tracks"},
        {"negative integer", "%d", [](const QString& p) { return fillPrintf(p, {-23}); }, "-23"},
        {"one decimal, rounded", "%.1f", [](const QString& p) { return fillPrintf(p, {-6.46}); }, "-6.5"},
        {"sign shown", "%+.1f dB", [](const QString& p) { return fillPrintf(p, {3.0}); }, "+3.0 dB"},
        {"sign of a negative", "%+.1f", [](const QString& p) { return fillPrintf(p, {-0.25}); }, "-0.2"},
        {"in order", "%d on %d from %@ / %@",
         [](const QString& p) {
             return fillPrintf(p, {3, 2, "a", "b"});
         },
         "3 on 2 from a / b"},
        {"integer for a number", "%.1f", [](const QString& p) { return fillPrintf(p, {2}); }, "2.0"},
        {"number for an integer", "%d", [](const QString& p) { return fillPrintf(p, {-14.7}); }, "-14"},
        {"number as text", "%@", [](const QString& p) { return fillPrintf(p, {7}); }, "7"},
        {"percent sign", "100%% %d", [](const QString& p) { return fillPrintf(p, {5}); }, "100% 5"},
        {"missing argument", "%@ and %@", [](const QString& p) { return fillPrintf(p, {"a"}); }, "a and %@"},
        {"a value is not re-read", "%@ %@",
         [](const QString& p) {
             // The first value looks like a placeholder itself; if the output were scanned again,
             // it would swallow "b".
             return fillPrintf(p, {"%@", "b"});
         },
         "%@ b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fill(c.pattern), c.expected) << c.why;
}

TEST(FillTokens, NamedTokens) {
    const QString text = L(K::targetMissLimiter, Lang::en);
    EXPECT_EQ(fillTokens(text, {{"t", "-14"}, {"a", "-16.2"}, {"g", "6"}}),
              QStringLiteral("The -14 LUFS target was not reached: the mix lands at -16.2 LUFS. "
                             "Reaching -14 LUFS would need more than 6 dB of peak limiting, and "
                             "ZUVO stops there to protect the dynamics."));
    // The value put in for {p} stays as {q}, although q has a value too.
    EXPECT_EQ(fillTokens("{p} {q}", {{"p", "{q}"}, {"q", "x"}}), QStringLiteral("{q} x"));
    EXPECT_EQ(fillTokens("{p}", {}), QStringLiteral("{p}"));
}

TEST(FillPrintf, EveryTextFillsWithoutLeftovers) {
    for (int i = 0; i < kKeyCount; ++i) {
        for (const Lang lang : kAllLangs) {
            // Integers suit every kind of placeholder, since they convert to text and to decimals.
            // A text with a sixth argument placeholder of the form %@ would keep it and fail here.
            const QString filled = fillPrintf(L(K(i), lang), {1, 2, 3, 4, 5});
            EXPECT_FALSE(filled.contains(QStringLiteral("%@"))) << i;
        }
    }
}

} // namespace
