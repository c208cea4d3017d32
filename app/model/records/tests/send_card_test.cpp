// The send card's defaults, its comparison and the language of a send's
// texts.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "model/records/send_card.h"
#include "shell/core/lang.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

TEST(SendCard, Defaults) {
    const SendCard card(SendCard::Phase::rendering);
    EXPECT_EQ(card.phase, SendCard::Phase::rendering);
    EXPECT_EQ(card.progress, 0);
    EXPECT_EQ(card.written, 0);
    // Going through pointers to the members keeps every text under one check, so a default text
    // given to one of those listed fails here.
    for (const QString* text : {&card.folder, &card.project, &card.timeline, &card.tracksText, &card.cause,
                                &card.recover, &card.montage, &card.source, &card.dest, &card.identity, &card.note})
        EXPECT_TRUE(text->isEmpty());
    EXPECT_TRUE(card.names.isEmpty());
    EXPECT_FALSE(card.waitedLong);
    EXPECT_EQ(card.mode, "new");
    EXPECT_TRUE(card.proc.empty());
    EXPECT_FALSE(card.sumLUFS || card.sumTP || card.sumPeak);
    EXPECT_FALSE(card.sumMaster);
    EXPECT_TRUE(card.sumLimiter);
    // Checked while compiling, so a wider underlying type for Phase stops the build instead of
    // failing a test run.
    static_assert(sizeof(SendCard::Phase) == 1);
}

TEST(SendCard, ComparedFieldByField) {
    SendCard a(SendCard::Phase::waiting);
    SendCard b = a;
    EXPECT_EQ(a, b);
    // One field is changed at a time, and b is set back to a before the next change. Each
    // inequality therefore rests on a single field: first the list of names, then one sum, then
    // the processing lines.
    b.names << "D1";
    EXPECT_NE(a, b);
    b = a;
    b.sumTP = -1.0;
    EXPECT_NE(a, b);
    b = a;
    b.proc.push_back({K::resolveBad, ProcLine::State::Off, ""});
    EXPECT_NE(a, b);
}

TEST(SendCard, BusyPhases) {
    using P = SendCard::Phase;
    for (P p : {P::checking, P::rendering, P::writing}) EXPECT_TRUE(SendCard::busy(p));
    for (P p : {P::waiting, P::done, P::failed, P::already}) EXPECT_FALSE(SendCard::busy(p));
}

// The texts of a send are in the language of the "lang" setting, read at
// each use: "ro", "en", "es", anything else Romanian.
TEST(SendCard, LanguageOfTheSendTexts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Settings settings(dir.filePath("settings.json"));
    // Nothing has been stored yet, so this is the answer for a setting that is absent.
    EXPECT_EQ(currentLang(settings), Lang::ro);
    // "EN" gives Romanian because the match is case-sensitive; the empty text and the unlisted
    // "fr" fall back the same way.
    const std::pair<const char*, Lang> cases[] = {{"en", Lang::en}, {"es", Lang::es}, {"ro", Lang::ro},
                                                  {"fr", Lang::ro}, {"EN", Lang::ro}, {"", Lang::ro}};
    for (const auto& [raw, lang] : cases) {
        settings.setText("lang", raw);
        EXPECT_EQ(currentLang(settings), lang) << raw;
    }
}

} // namespace
} // namespace zuvo::app
