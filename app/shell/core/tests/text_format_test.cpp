/*
 * Checks the filling of localised texts on two kinds of input: hand-written patterns with known
 * results, and the program's own texts looked up with L(). The table tests run one call per row
 * and name the row's pattern, key or reason when it fails. Two further tests walk the keys from 0
 * to kKeyCount - 1 in the languages of kAllLangs, so a newly added text is checked without a new
 * row here. That walk ties the texts to the noun table behind countNoun: a text that counts an
 * unknown noun fails.
 */
#include "shell/core/lang.h"
#include "shell/core/text_format.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zuvo::app;

namespace {

// Covers the overload without a language, whose numbers come from snprintf. That is why -0.25 at
// one decimal gives "-0.2": the value is an exact tie and goes to the even digit, where the
// window's rule would round away from zero. A number given to "%d" loses its fraction instead of
// being rounded, so -14.7 gives "-14".
TEST(FillPrintf, Placeholders) {
    struct Case {
        const char* why;
        QString pattern;
        QString (*fill)(const QString&);
        QString expected;
    };
    // Each row carries its own call as a captureless lambda, because the argument list differs in
    // length and types from row to row and an initializer list can't be stored in the table.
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
             // The first value looks like a placeholder itself. If the filled text were scanned
             // again, "b" would land inside it and the result would no longer be "%@ b".
             return fillPrintf(p, {"%@", "b"});
         },
         "%@ b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fill(c.pattern), c.expected) << c.why;
}

// For the window, numbers follow the language as every control does: a
// decimal comma in Romanian and Spanish, halves away from zero, no negative
// zero; integers and texts as before.
TEST(FillPrintf, TheWindowsNumbersFollowTheLanguage) {
    struct Case {
        const char* pattern;
        Lang lang;
        double value;
        const char* expected;
    };
    // The values sit where the two rules part: 3.25 and 2.5 are exact ties, which snprintf would
    // write as 3.2 and 2, and -0.04 rounds to zero, where snprintf would keep the minus sign. The
    // "%d" row shows that the language leaves integers alone.
    const Case cases[] = {
        {"%.1f dB", Lang::ro, -6.46, "-6,5 dB"},  {"%+.1f dB", Lang::es, 3.25, "+3,3 dB"},
        {"%+.1f dB", Lang::en, 3.25, "+3.3 dB"},  {"%.1f", Lang::ro, -0.04, "0,0"},
        {"%+.1f", Lang::es, -0.04, "+0,0"},       {"%.3f s", Lang::es, 12.48, "12,480 s"},
        {"%d LUFS", Lang::ro, -16.0, "-16 LUFS"}, {"%.0f", Lang::ro, 2.5, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillPrintf(QString::fromUtf8(c.pattern), {c.value}, c.lang), QString::fromUtf8(c.expected))
            << c.pattern;
    // Both rules meet in one text: the count 1 selects "segmento", and -9.0 is written with the
    // decimal comma.
    EXPECT_EQ(fillCounts(L(K::procDuckApplied, Lang::es), {1, -9.0}, Lang::es),
              QStringLiteral("aplicado: 1 segmento, atenuación máxima -9,0 dB"));
}

// The window's texts that count tracks, clips and segments, filled with
// 0, 1 and 2: one takes the singular in every language.
TEST(FillCounts, OneIsSingularInEveryText) {
    struct Case {
        K key;
        Lang lang;
        const char* zero;
        const char* one;
        const char* two;
    };
    const Case cases[] = {
        {K::clearBody, Lang::ro, "proiect 0 piste și", "proiect 1 pistă și", "proiect 2 piste și"},
        {K::clearBody, Lang::en, "0 tracks and", "1 track and", "2 tracks and"},
        {K::clearBody, Lang::es, "proyecto 0 pistas y", "proyecto 1 pista y", "proyecto 2 pistas y"},
        {K::sendWaiting, Lang::ro, "(0 piste)", "(1 pistă)", "(2 piste)"},
        {K::sendWaiting, Lang::en, "(0 tracks)", "(1 track)", "(2 tracks)"},
        {K::sendWaiting, Lang::es, "(0 pistas)", "(1 pista)", "(2 pistas)"},
        {K::handoffReplaceBody, Lang::ro, "are 0 piste.", "are 1 pistă.", "are 2 piste."},
        {K::handoffReplaceBody, Lang::en, "has 0 tracks.", "has 1 track.", "has 2 tracks."},
        {K::handoffReplaceBody, Lang::es, "tiene 0 pistas.", "tiene 1 pista.", "tiene 2 pistas."},
        {K::montageLine, Lang::ro, "0 clipuri pe 0 piste din", "1 clip pe 1 pistă din", "2 clipuri pe 2 piste din"},
        {K::montageLine, Lang::en, "0 clips on 0 tracks from", "1 clip on 1 track from", "2 clips on 2 tracks from"},
        {K::montageLine, Lang::es, "0 clips en 0 pistas de", "1 clip en 1 pista de", "2 clips en 2 pistas de"},
        {K::procDuckApplied, Lang::ro, "0 segmente,", "1 segment,", "2 segmente,"},
        {K::procDuckApplied, Lang::en, "0 segments,", "1 segment,", "2 segments,"},
        {K::procDuckApplied, Lang::es, "0 segmentos,", "1 segmento,", "2 segmentos,"},
    };
    for (const Case& c : cases) {
        const QString pattern = L(c.key, c.lang);
        const char* expected[] = {c.zero, c.one, c.two};
        // n is both the count and the index into expected, so the three strings must stay in the
        // order zero, one, two.
        for (const int n : {0, 1, 2}) {
            // The same four arguments serve every key: a text with fewer placeholders leaves the
            // rest unused, and one with two counts gets n for both.
            const QString filled = fillCounts(pattern, {n, n, "P", "T"}, c.lang);
            // Only a fragment is compared, so the wording around the count may change without
            // breaking the test.
            EXPECT_TRUE(filled.contains(QString::fromUtf8(expected[n])))
                << rawValue(c.key).toStdString() << " " << n << ": " << filled.toStdString();
        }
    }
    // The count that is one picks its own noun; text and numbers fill as
    // fillPrintf fills them.
    EXPECT_EQ(fillCounts(L(K::montageLine, Lang::en), {3, 1, "P", "T"}, Lang::en), "3 clips on 1 track from “P / T”");
    EXPECT_EQ(fillCounts(L(K::montageLine, Lang::en), {1, 3, "P", "T"}, Lang::en), "1 clip on 3 tracks from “P / T”");
    // A double counts as well: "%d" writes 1.0 as 1, so the noun turns singular.
    EXPECT_EQ(fillCounts("%d tracks, %.1f dB", {1.0, 1.0}, Lang::en), "1 track, 1.0 dB");
    EXPECT_EQ(fillCounts("%@ tracks", {1}, Lang::en), "1 tracks") << "only a count of %d";
    EXPECT_EQ(fillCounts("%d LUFS", {1}, Lang::en), "1 LUFS") << "a unit is not a noun of the texts";
    EXPECT_EQ(countNoun(1, L(K::tracksWord, Lang::ro), Lang::ro), QString::fromUtf8("pistă"));
    EXPECT_EQ(countNoun(1, L(K::tracksWord, Lang::en), Lang::en), "track");
    // Only a count of exactly one is singular; 21 ends in 1 and still takes the plural.
    EXPECT_EQ(countNoun(21, L(K::tracksWord, Lang::es), Lang::es), "pistas");
}

// Every word that a text puts right after a count is a unit or a noun
// whose singular countNoun knows, so no count of one reads "1 tracks".
TEST(FillCounts, EveryCountedNounHasItsSingular) {
    // \p{L} takes in letters such as "ă", so a Romanian word is captured whole.
    static const QRegularExpression counted(QStringLiteral(R"(%d (\p{L}+))"));
    const QStringList units{"LUFS", "dBTP", "dB", "Hz", "ms", "s"};
    for (int i = 0; i < kKeyCount; ++i)
        for (const Lang lang : kAllLangs)
            for (auto it = counted.globalMatch(L(K(i), lang)); it.hasNext();) {
                const QString word = it.next().captured(1);
                // countNoun returns an unknown word unchanged, so a changed word proves that the
                // noun table has a row for it. A failure here calls for a new row in that table,
                // or a new unit in the list above.
                EXPECT_TRUE(units.contains(word) || countNoun(1, word, lang) != word)
                    << rawValue(K(i)).toStdString() << ": " << word.toStdString();
            }
}

TEST(FillTokens, NamedTokens) {
    const QString text = L(K::targetMissLimiter, Lang::en);
    // The text uses {t} twice, and one pair fills both places.
    EXPECT_EQ(fillTokens(text, {{"t", "-14"}, {"a", "-16.2"}, {"g", "6"}}),
              QStringLiteral("The -14 LUFS target was not reached: the mix lands at -16.2 LUFS. "
                             "Reaching -14 LUFS would need more than 6 dB of peak limiting, and "
                             "ZUVO stops there to protect the dynamics."));
    // The value of p spells another token and must come out as it is, since values are not
    // searched for tokens.
    EXPECT_EQ(fillTokens("{p} {q}", {{"p", "{q}"}, {"q", "x"}}), QStringLiteral("{q} x"));
    EXPECT_EQ(fillTokens("{p}", {}), QStringLiteral("{p}"));
}

TEST(FillPrintf, EveryTextFillsWithoutLeftovers) {
    for (int i = 0; i < kKeyCount; ++i) {
        for (const Lang lang : kAllLangs) {
            // Integers fit every kind of placeholder, as text for "%@" and converted for "%f".
            // Five are passed, so a "%@" that comes sixth or later in a text stays unfilled and
            // fails the check.
            const QString filled = fillPrintf(L(K(i), lang), {1, 2, 3, 4, 5});
            EXPECT_FALSE(filled.contains(QStringLiteral("%@"))) << i;
        }
    }
}

} // namespace
