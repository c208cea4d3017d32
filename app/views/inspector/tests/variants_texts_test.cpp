// The variants section's texts without a window: the next free variant,
// the summary, the candidates' labels, the comparison's state line in its
// order, and the note's window seconds.
#include "views/inspector/variants_texts.h"

#include <gtest/gtest.h>

using namespace zuvo::app;
using namespace zuvo::app::insp;

namespace {

// The default ProcSpec gives variants whose settings do not matter to a test.
ProcVariant variant(const QString& id, const QString& name, ProcSpec proc = {}) { return {id, name, proc}; }

TEST(VariantsTexts, NextNameTakesTheFirstFreeLetter) {
    Track t;
    // A track without any list behaves like one with an empty list: the first letter is free.
    EXPECT_EQ(nextVariantName(t, Lang::ro), std::pair(QStringLiteral("A"), QStringLiteral("Varianta A")));
    // A and C are taken, so B fills the gap. Z lies outside A to H and takes no place.
    t.variants = std::vector<ProcVariant>{variant("A", "x"), variant("C", "y"), variant("Z", "odd ids block nothing")};
    EXPECT_EQ(nextVariantName(t, Lang::en), std::pair(QStringLiteral("B"), QStringLiteral("Variant B")));
    t.variants->clear();
    for (const QChar c : QStringLiteral("ABCDEFGH")) t.variants->push_back(variant(QString(c), "v"));
    // With all eight letters taken both strings are empty, which is how a caller learns that
    // nothing more can be saved.
    EXPECT_EQ(nextVariantName(t, Lang::es), std::pair(QString(), QString()));
}

TEST(VariantsTexts, SummaryNamesTheFirstVariantInUse) {
    Track t;
    t.proc = ProcSpec{};
    EXPECT_EQ(variantsSummary(t, Lang::ro), QStringLiteral("niciuna"));
    ProcSpec other;
    // One differing switch is enough for the variant not to match the track's default settings.
    other.hpOn = true;
    t.variants = std::vector<ProcVariant>{variant("A", "Soft", other)};
    EXPECT_EQ(variantsSummary(t, Lang::en), QStringLiteral("own settings · 1"));
    t.variants->push_back(variant("B", "Plain", *t.proc));
    t.variants->push_back(variant("C", "Same", *t.proc));
    // B and C both equal the track's settings; B comes first in the list and gives its name, while
    // the count still covers all three.
    EXPECT_EQ(variantsSummary(t, Lang::en), QStringLiteral("Plain in use · 3"));
    // A name the editor typed stays as it is; only the words around it are translated.
    EXPECT_EQ(variantsSummary(t, Lang::ro), QStringLiteral("Plain în uz · 3"));
    (*t.variants)[1].name = "Varianta B";
    EXPECT_EQ(variantsSummary(t, Lang::es), QStringLiteral("Variante B en uso · 3")) << "a default name, in Spanish";
}

TEST(VariantsTexts, CandidateLabelsGiveDefaultNamesTheirLetter) {
    // A label is shortened to its letter when it is a default name, in whichever language, and its
    // letter is the item's own id. D is called "Variant A", which fails the second condition, so
    // it keeps the full text.
    std::vector<Audition::Item> items(4);
    items[0].id = "A";
    items[0].label = "Varianta A";
    items[1].id = "B";
    items[1].label = "Variant B";
    items[2].id = "C";
    items[2].label = "Variant cald";
    items[3].id = "D";
    items[3].label = "Variant A";
    EXPECT_EQ(candidateLabel("orig", items, Lang::ro), QStringLiteral("Original"));
    EXPECT_EQ(candidateLabel("cur", items, Lang::ro), QStringLiteral("Curente"));
    EXPECT_EQ(candidateLabel("cur", items, Lang::en), QStringLiteral("Current"));
    EXPECT_EQ(candidateLabel("A", items, Lang::ro), QStringLiteral("A"));
    EXPECT_EQ(candidateLabel("A", items, Lang::en), QStringLiteral("A")) << "a Romanian default name, in English";
    EXPECT_EQ(candidateLabel("B", items, Lang::es), QStringLiteral("B"));
    EXPECT_EQ(candidateLabel("C", items, Lang::en), QStringLiteral("Variant cald")) << "the editor's own, as typed";
    EXPECT_EQ(candidateLabel("D", items, Lang::en), QStringLiteral("Variant A")) << "another variant's name";
    EXPECT_EQ(candidateLabel("Q", items, Lang::en), QStringLiteral("Q")) << "no such candidate";
}

TEST(VariantsTexts, CompareStatesInTheirOrder) {
    // Two of five candidates are done, shown as 2/5.
    const Audition::Busy busy{2, 5};
    struct Case {
        const char* why;
        CompareInputs in;
        const char* text;
        const char* symbol;
        bool warn;
    };
    // The inputs run: prepared, busy, outdated, playing, label. Each of the first three cases
    // leaves later conditions set as well, so a wrong order of the checks would give another text.
    // Outdated, for example, has to win over playing.
    const Case cases[] = {
        {"not prepared wins", {false, busy, true, true, "A"}, "Comparison not prepared", "circle.dashed", false},
        {"preparing", {true, busy, true, true, "A"}, "Preparing 2/5…", "hourglass", false},
        {"outdated",
         {true, std::nullopt, true, true, "A"},
         "Comparison outdated — settings changed",
         "clock.arrow.circlepath",
         true},
        {"ready", {true, std::nullopt, false, false, "A"}, "Ready — choose and listen", "checkmark.circle", false},
        {"playing", {true, std::nullopt, false, true, "A"}, "Playing “A”", "speaker.wave.2.fill", false},
    };
    for (const Case& c : cases) {
        const CompareState s = compareState(c.in, Lang::en);
        EXPECT_EQ(s.text, QString::fromUtf8(c.text)) << c.why;
        EXPECT_EQ(s.symbol, QString::fromUtf8(c.symbol)) << c.why;
        // The expected warning is compared with the outdated flag, set in one of the five cases.
        EXPECT_EQ(s.outdated, c.warn) << c.why;
    }
    // The quotation marks around the candidate follow the language too.
    EXPECT_EQ(compareState({true, std::nullopt, false, true, "Curente"}, Lang::ro).text,
              QStringLiteral("Redă «Curente»"));
}

TEST(VariantsTexts, NoteRoundsTheWindowSeconds) {
    // A half rounds up, 14.5 to 15, and whole seconds show no decimals.
    EXPECT_TRUE(compareNote(true, 14.5, Lang::en).endsWith("window 15 s."));
    EXPECT_TRUE(compareNote(true, 20, Lang::ro).endsWith("fereastră 20 s."));
    // The first argument tells whether the levels were matched; false changes how the note begins.
    EXPECT_TRUE(compareNote(false, 14.5, Lang::en).startsWith("Level not matched"));
}

} // namespace
