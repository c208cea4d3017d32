// The Track tab against a persisting model with the real engine: one undo
// step per gesture with its label, the session file after each and after
// undo, and which rows a track shows.
#include "views/inspector/track_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/segmented.h"
#include "controls/tests/edit_log.h"
#include "model/project_roles.h"
#include "views/inspector/parts.h"
#include "views/inspector/tests/real_fixture.h"

using namespace zuvo::app;

namespace {

class TrackTabTest : public test::RealFixture {
protected:
    void SetUp() override {
        RealFixture::SetUp();
        settings->setText("inspOpen", "sec.chan,sec.levelpos");
    }
    void type(ParamField* field, const QString& text) {
        typeInto(field, text);
        settle();
    }
    void click(const QString& name) {
        auto* b = find<KeyButton>(name);
        ASSERT_TRUE(b) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        settle();
    }
};

TEST_F(TrackTabTest, EachGestureIsOneUndoStepSavedInTheSessionAndUndone) {
    show();
    // A drag over the volume slider.
    auto* slider = find<LevelSlider>("volumeSlider");
    ASSERT_TRUE(slider);
    const QPoint from(int(slider->knobCentrePx()) + 3, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    for (int dx = 5; dx <= 60; dx += 5) QTest::mouseMove(slider, from + QPoint(dx, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(60, 0));
    settle();
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastLabel(), QStringLiteral("volum pistă"));
    const double gain = model->tracks()[0].gainDb;
    EXPECT_GT(gain, 0);
    EXPECT_DOUBLE_EQ(sessionTrack("dialog").value("gainDb").toDouble(), gain);

    // A typed position.
    type(find<ParamField>("positionField"), QStringLiteral("1.23456"));
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(lastLabel(), QStringLiteral("poziție pistă"));
    EXPECT_EQ(model->tracks()[0].startSample, 59259);
    EXPECT_EQ(sessionTrack("dialog").value("startSample").toInteger(), 59259);

    // "+0.1": one step with the model's own label.
    click("positionForward");
    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(lastLabel(), QStringLiteral("pistă"));
    EXPECT_EQ(sessionTrack("dialog").value("startSample").toInteger(), 59259 + 4800);

    // A fade set, then reset in its own group.
    type(find<ParamField>("fadeInField"), QStringLiteral("0.5"));
    EXPECT_EQ(steps(), 4);
    EXPECT_EQ(lastLabel(), QStringLiteral("fade-in"));
    EXPECT_EQ(sessionTrack("dialog").value("fadeIn").toInteger(), 24000);
    click("fadeInReset");
    EXPECT_EQ(steps(), 5);
    EXPECT_EQ(lastLabel(), QStringLiteral("fade-in"));
    EXPECT_EQ(model->tracks()[0].fadeIn, 0) << "a reset fade is 0, not absent";
    EXPECT_FALSE(find<KeyButton>("fadeInReset")->isEnabled());

    // Undo brings the file back, step by step.
    model->undo();
    settle();
    EXPECT_EQ(sessionTrack("dialog").value("fadeIn").toInteger(), 24000);
    model->undo();
    model->undo();
    model->undo();
    settle();
    EXPECT_EQ(sessionTrack("dialog").value("startSample").toInteger(), 0);
    model->undo();
    settle();
    EXPECT_DOUBLE_EQ(sessionTrack("dialog").value("gainDb").toDouble(), 0);
}

// A fade shows and stores what the render applies to the track (3 s long):
// typed longer than the track leaves, it is bounded in the field and in
// the undo step; fades longer than the track from a file show shortened.
TEST_F(TrackTabTest, AFadeShowsAndStoresWhatTheRenderApplies) {
    show();
    auto* in = find<ParamField>("fadeInField");
    auto* out = find<ParamField>("fadeOutField");
    type(out, QStringLiteral("1"));
    EXPECT_EQ(model->tracks()[0].fadeOut, 48000);
    type(in, QStringLiteral("3600"));
    EXPECT_EQ(model->tracks()[0].fadeIn, 96000) << "what the fade-out leaves of 3 s";
    EXPECT_DOUBLE_EQ(in->value(), 2.0);
    ASSERT_FALSE(model->undoHistory().undoStack().empty());
    const UndoItem& step = model->undoHistory().undoStack().back();
    EXPECT_EQ(step.label, QStringLiteral("fade-in"));
    ASSERT_EQ(step.tracks.size(), 1u);
    EXPECT_EQ(step.tracks[0].after.fadeIn, 96000);
    EXPECT_EQ(sessionTrack("dialog").value("fadeIn").toInteger(), 96000);

    Track t = model->tracks()[0];
    t.fadeIn = t.fadeOut = 3600 * 48000;
    model->commit(Change::edit(t));
    settle();
    EXPECT_DOUBLE_EQ(in->value(), 1.5);
    EXPECT_DOUBLE_EQ(out->value(), 1.5);
}

// A fade held shorter than asked says why under its row, until the fade
// changes; one that applies what it already did records no undo step. The
// dialogue track lasts 3 s.
TEST_F(TrackTabTest, AFadeHeldShorterSaysWhyAndAnUnchangedOneIsNoStep) {
    show();
    auto* in = find<ParamField>("fadeInField");
    auto* out = find<ParamField>("fadeOutField");
    type(out, QStringLiteral("3"));
    const int filled = steps();
    auto* held = find<QLabel>("fadeInHeld");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->isVisible());

    struct Case {
        const char* typed;
        bool step;
        const char* note; // none: hidden
    };
    const Case cases[] = {
        {"1", false, "Limited to 0.00 s: the track lasts 3.00 s and the fade-out takes 3.00 s of it."},
        {"0", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(in, QString::fromLatin1(c.typed));
        EXPECT_EQ(steps(), filled) << "nothing changed, nothing to undo";
        EXPECT_EQ(model->tracks()[0].fadeIn, std::nullopt);
        EXPECT_DOUBLE_EQ(in->value(), 0);
        EXPECT_EQ(held->isVisible(), c.note != nullptr);
        if (c.note) EXPECT_EQ(held->text(), QString::fromUtf8(c.note));
    }

    // With room left, a fade typed longer is held to it: one step, and why.
    type(out, QStringLiteral("1"));
    type(in, QStringLiteral("3600"));
    EXPECT_EQ(model->tracks()[0].fadeIn, 96000);
    EXPECT_TRUE(held->isVisible());
    EXPECT_EQ(held->text(),
              QStringLiteral("Limited to 2.00 s: the track lasts 3.00 s and the fade-out takes 1.00 s of it."));
    // It stays while the tab is built again, in the language now shown.
    settings->setText("lang", "es");
    settle();
    held = find<QLabel>("fadeInHeld");
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->isVisible()) << "gone with the language";
    EXPECT_EQ(held->text(),
              QStringLiteral("Limitado a 2,00 s: la pista dura 3,00 s y el fundido de salida ocupa 1,00 s de ella."));
    // The note goes once the fade changes, here by undo.
    model->undo();
    settle();
    EXPECT_FALSE(held->isVisible());
}

TEST_F(TrackTabTest, ResetsAndNudges) {
    show();
    click("positionBack");
    EXPECT_EQ(model->tracks()[0].startSample, -4800) << "the buttons do not stop at 0";
    EXPECT_TRUE(find<KeyButton>("positionReset")->isEnabled());
    EXPECT_EQ(find<ParamField>("positionField")->value(), -0.1) << "the field shows the real position";
    click("positionReset");
    EXPECT_EQ(model->tracks()[0].startSample, 0);
    EXPECT_FALSE(find<KeyButton>("positionReset")->isEnabled());
    EXPECT_FALSE(find<KeyButton>("volumeReset")->isEnabled());
    Track t = model->tracks()[0];
    t.gainDb = 2;
    model->commit(Change::edit(t));
    settle();
    const int before = steps();
    click("volumeReset");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastLabel(), QStringLiteral("pistă"));
    EXPECT_EQ(model->tracks()[0].gainDb, 0);
}

TEST_F(TrackTabTest, RoleSwitchAndHint) {
    std::vector<Track> tracks = model->tracks();
    tracks[0].role = Role::Unassigned;
    model->commit(Change::replace(tracks).quiet());
    std::optional<QString> roleSet;
    show(TrackOps{.setRole = [&](const QString& id, Role role) {
        roleSet = id + ":" + text(role);
        setRole(*model, id, role);
    }});
    auto* hint = find<insp::Caption>("roleHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), L(K::unassignedHint, Lang::en)) << "a whole file";
    EXPECT_EQ(find<Segmented>("roleSwitch")->selected(), std::nullopt);
    emit find<Segmented>("roleSwitch")->chosen(1);
    settle();
    EXPECT_EQ(roleSet, QStringLiteral("dialog:music"));
    EXPECT_EQ(model->tracks()[0].role, Role::Music);
    EXPECT_FALSE(find<insp::Caption>("roleHint")->isVisible());

    tracks = model->tracks();
    tracks[0].role = Role::Unassigned;
    tracks[0].channel = 0;
    tracks[0].channelCount = 4;
    model->commit(Change::replace(tracks).quiet());
    settle();
    EXPECT_EQ(find<insp::Caption>("roleHint")->text(), L(K::roleSrcNone, Lang::en)) << "a channel track";
}

TEST_F(TrackTabTest, ChannelsAndNamesRowsFollowTheTrack) {
    std::vector<Track> tracks = model->tracks();
    // dialog: a whole-file mono track; music: left half of a split pair; sfx: its right half.
    tracks[1].channel = 0;
    tracks[1].channelCount = 2;
    tracks[1].side = PairSide::Left;
    tracks[1].partner = 1;
    tracks[1].roleSource = RoleSource::Manual;
    tracks[2].channel = 1;
    tracks[2].channelCount = 2;
    tracks[2].side = PairSide::Right;
    tracks[2].label = QStringLiteral("FX");
    tracks[2].role = Role::Unassigned;
    model->commit(Change::replace(tracks).quiet());
    // Only the left half has a partner to link with.
    TrackOps ops{
        .canRelink = [](const QString& id) { return id == "music" ? std::optional<QString>("sfx") : std::nullopt; }};
    show(ops);
    EXPECT_FALSE(find<QWidget>("sec.chan")) << "a whole-file mono track";

    model->setSelectedID(QStringLiteral("music"));
    settle();
    ASSERT_TRUE(find<QWidget>("sec.chan"));
    EXPECT_TRUE(find<KeyButton>("pairLink"));
    EXPECT_FALSE(find<KeyButton>("pairLink")->isEnabled()) << "no relink operation given";
    EXPECT_TRUE(find<KeyButton>("proposeRoles")) << "a labelled track has no role";
    EXPECT_EQ(find<insp::FoldSection>("sec.chan")->header()->summary(), L(K::roleSrcManual, Lang::en));

    model->setSelectedID(QStringLiteral("sfx"));
    settle();
    ASSERT_TRUE(find<QWidget>("sec.chan"));
    EXPECT_FALSE(find<KeyButton>("pairLink"));
    EXPECT_TRUE(find<KeyButton>("resolveImport"));
}

} // namespace
