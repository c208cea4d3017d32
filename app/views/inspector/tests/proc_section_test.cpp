// The track's processing section against a persisting model with the real
// engine: the starting set per role, one undo step per gesture with its
// label and the session file after each, the status lines after real
// renders, the open cards and the advanced rows.
#include "views/inspector/proc_section.h"

#include <QGraphicsOpacityEffect>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include "controls/key_button.h"
#include "controls/param_field.h"
#include "controls/pill_switch.h"
#include "controls/segmented.h"
#include "controls/step_slider.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_roles.h"
#include "model/render_results.h"
#include "model/undo_history.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "views/inspector/parts.h"
#include "views/inspector/tests/real_fixture.h"

using namespace zuvo::app;
using insp::Module;

namespace {

// Helpers that drive the section by real mouse and key events and then settle, so that a test can
// read the model, the session file and the widgets right after each call. Widgets are looked up by
// object name on each use, because an edit may add or remove rows.
class ProcSectionTest : public test::RealFixture {
protected:
    // Passes track operations bound to the fixture's model, so that gestures in the column edit
    // the same tracks that spec() reads.
    InspectorColumn& showProc() { return show(modelTrackOps(*model)); }
    insp::ProcSection* section() { return find<insp::ProcSection>("procSection"); }
    void select(const QString& id) {
        model->setSelectedID(id);
        settle();
    }
    void click(QWidget* w) {
        // A failed assertion leaves only this helper, not the test that called it; the test goes
        // on with the gesture not made.
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void clickNamed(const QString& name) { click(find<QWidget>(name)); }
    void type(const QString& name, const QString& text) {
        auto* field = find<ParamField>(name);
        ASSERT_TRUE(field) << name.toStdString();
        // The click on the text opens the editor, selecting everything makes the typed text
        // replace the old value, and Return commits it.
        QTest::mouseClick(field, Qt::LeftButton, {}, field->textRect().center());
        ASSERT_TRUE(field->editor());
        field->editor()->selectAll();
        QTest::keyClicks(field->editor(), text);
        QTest::keyClick(field->editor(), Qt::Key_Return);
        settle();
    }
    // A drag across the field's text: `dx` pixels in steps of 5.
    void drag(const QString& name, int dx) {
        auto* field = find<ParamField>(name);
        ASSERT_TRUE(field) << name.toStdString();
        const QPoint from = field->textRect().center();
        QTest::mousePress(field, Qt::LeftButton, {}, from);
        // For a dx of -30 the pointer moves to -5, -10 and so on to -30, then lets go there. The
        // small moves make it one continuous drag instead of a single jump.
        for (int x = 5; x <= std::abs(dx); x += 5) QTest::mouseMove(field, from + QPoint(dx < 0 ? -x : x, 0));
        QTest::mouseRelease(field, Qt::LeftButton, {}, from + QPoint(dx, 0));
        settle();
    }
    ProcSpec spec(const QString& id) const {
        for (const Track& t : model->tracks())
            if (t.id == id) return t.effectiveProc();
        // An unknown id gives a default spec instead of a failure, so a mistyped id shows up only
        // as unexpected values.
        return {};
    }
    // A track or proc part that is absent gives an empty object, whose values read as false, 0 or
    // an empty string. An expected false therefore does not prove that the key was written.
    static QJsonObject sessionProc(const QString& id) { return sessionTrack(id).value("proc").toObject(); }
    QString status(Module m) {
        auto* line = find<insp::StatusLine>(insp::cardKey(m) + ".status");
        // A closed card may have no status line; the marker makes the comparison fail with a
        // readable text instead of using a null pointer.
        return line ? line->text() : QStringLiteral("<none>");
    }
    // Waits for the render that the last edit asked for.
    void render() {
        settle();
        QCoro::waitFor(model->settled());
        // Settles again after the wait, so that the widgets have taken up the finished render
        // before the test reads them.
        settle();
    }
};

TEST_F(ProcSectionTest, SwitchingProcessingOnWithEveryModuleOffGivesTheRoleStartingSet) {
    struct Case {
        const char* id;
        bool hp, comp, eq, peak;
        double eqGainDb;
    };
    // Dialogue gets the high-pass, leveling and peak control; music only the equaliser, at -3 dB;
    // effects only peak control. Noise reduction is in none of the sets.
    const Case cases[] = {
        {"dialog", true, true, false, true, 0},
        {"music", false, false, true, false, -3},
        {"sfx", false, false, false, true, 0},
    };
    showProc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        select(c.id);
        // The starting set is given only on the way from off to on, so the track has to begin
        // switched off.
        ASSERT_FALSE(spec(c.id).on);
        const int before = steps();
        click(section()->procSwitch());
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(lastLabel(), QStringLiteral("procesarea pistei"));
        const ProcSpec s = spec(c.id);
        EXPECT_TRUE(s.on);
        EXPECT_EQ(std::tuple(s.noiseOn, s.hpOn, s.compOn, s.eqOn, s.peakOn),
                  std::tuple(false, c.hp, c.comp, c.eq, c.peak));
        EXPECT_EQ(s.eqGainDb, c.eqGainDb);
        const QJsonObject saved = sessionProc(c.id);
        EXPECT_TRUE(saved.value("on").toBool());
        EXPECT_EQ(saved.value("hpOn").toBool(), c.hp);
        EXPECT_EQ(saved.value("eqOn").toBool(), c.eq);
        EXPECT_EQ(saved.value("peakOn").toBool(), c.peak);

        // Off and on again: the modules stay as they are.
        click(section()->procSwitch());
        EXPECT_FALSE(spec(c.id).on);
        EXPECT_TRUE(find<insp::Caption>("procOffNote")) << "the off note";
        click(section()->procSwitch());
        ProcSpec again = spec(c.id);
        // The whole spec is compared, so a second switching on that filled in the starting set
        // again over changed values would also have to leave these alone. On, off and on make
        // three steps.
        EXPECT_EQ(again, s);
        EXPECT_EQ(steps(), before + 3);
    }
}

// The step numbers are absolute and run through the whole test, starting with the switch as step
// 1. A gesture added in the middle shifts every number after it.
TEST_F(ProcSectionTest, EachGestureIsOneUndoStepWithItsLabelAndSaved) {
    settings->setText("inspOpen", "trk.comp,trk.eq,trk.noise");
    showProc();
    click(section()->procSwitch()); // high-pass, leveling, peak control
    const auto expectStep = [&](int n, const char* label) {
        EXPECT_EQ(steps(), n);
        EXPECT_EQ(lastLabel(), QString::fromUtf8(label));
    };

    click(find<PillSwitch>("trk.noise.switch"));
    expectStep(2, "modul procesare");
    EXPECT_TRUE(sessionProc("dialog").value("noiseOn").toBool());

    // Sends the control's signal directly instead of clicking a segment. Index 2 is the custom
    // strength, which starts from the 12 dB that the gentle choice stood for.
    emit find<Segmented>("noiseStrength")->chosen(2); // custom, from gentle
    settle();
    expectStep(3, "reducerea zgomotului");
    EXPECT_EQ(sessionProc("dialog").value("clean").toString(), QStringLiteral("custom"));
    EXPECT_EQ(sessionProc("dialog").value("cleanDb").toDouble(), 12);

    // One drag of the custom-strength slider across several positions.
    auto* slider = find<StepSlider>("noiseSlider");
    ASSERT_TRUE(slider);
    // The slider's positions are not evenly spaced in dB: index 2 is 12, index 5 is 26 and the one
    // after it is 100.
    EXPECT_EQ(slider->index(), 2);
    const auto at = [&](int i) {
        return QPoint(int(slider->faceRect().left() + slider->dotX(i)), slider->height() / 2);
    };
    // Pressing on the current position changes nothing by itself; the moves then pass 3, 4 and 5.
    // Without grouping, each position would leave an undo step of its own.
    QTest::mousePress(slider, Qt::LeftButton, {}, at(2));
    for (int i = 3; i <= 5; ++i) QTest::mouseMove(slider, at(i));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(5));
    settle();
    expectStep(4, "reducerea zgomotului");
    EXPECT_EQ(sessionProc("dialog").value("cleanDb").toDouble(), 26);
    // An accessibility step is a plain track update.
    slider->axStep(1);
    settle();
    expectStep(5, "pistă");
    EXPECT_EQ(spec("dialog").cleanDb, 100);

    drag("compThr", -30);
    expectStep(6, "procesare pistă");
    const double thr = spec("dialog").compThresholdDb;
    // The exact threshold depends on how many pixels make a step, so the test asks only that a
    // drag to the left lowers it from -20, and that the file holds the same value.
    EXPECT_LT(thr, -20);
    EXPECT_EQ(sessionProc("dialog").value("compThr").toDouble(), thr);

    // A decimal comma is accepted while the texts are in English, and 3.5 is stored.
    type("compRatio", "3,5");
    expectStep(7, "procesare pistă");
    EXPECT_EQ(sessionProc("dialog").value("compRatio").toDouble(), 3.5);

    // The reset button is enabled only while the threshold differs from its default of -20, so it
    // turns itself off by being used.
    ASSERT_TRUE(find<KeyButton>("compThrReset")->isEnabled());
    clickNamed("compThrReset");
    expectStep(8, "procesare pistă");
    EXPECT_EQ(sessionProc("dialog").value("compThr").toDouble(), -20);
    EXPECT_FALSE(find<KeyButton>("compThrReset")->isEnabled());

    // The dialogue starting set leaves the equaliser gain at 0, so the switched-on module would do
    // nothing. That is when the demonstration row is offered.
    click(find<PillSwitch>("trk.eq.switch"));
    expectStep(9, "modul procesare");
    ASSERT_TRUE(find<QWidget>("eqDemo")->isVisible());
    EXPECT_EQ(find<insp::Caption>("eqExample")->text(),
              QStringLiteral("+2 dB at 2500 Hz — demonstration only, not a recommendation"));
    // The button writes gain and frequency together as one step. With the gain no longer 0, the
    // row hides.
    clickNamed("eqDemoButton");
    expectStep(10, "procesare pistă");
    EXPECT_EQ(sessionProc("dialog").value("eqGain").toDouble(), 2);
    EXPECT_EQ(sessionProc("dialog").value("eqHz").toDouble(), 2500);
    EXPECT_FALSE(find<QWidget>("eqDemo")->isVisible());

    // Undo walks back through them.
    model->undo();
    settle();
    EXPECT_EQ(sessionProc("dialog").value("eqGain").toDouble(), 0);
    EXPECT_TRUE(find<QWidget>("eqDemo")->isVisible());
}

TEST_F(ProcSectionTest, ADragKeepsItsFieldWhenTheRowsAroundItChange) {
    settings->setText("inspOpen", "trk.eq");
    showProc();
    select("music");
    click(section()->procSwitch()); // the equaliser at -3 dB
    auto* field = find<ParamField>("eqGain");
    ASSERT_TRUE(field);
    EXPECT_FALSE(find<QWidget>("eqDemo")->isVisible());
    // Dragged up through 0 and beyond: the demonstration row comes and goes,
    // the field stays the same widget and the drag stays one step.
    const int before = steps();
    const QPoint from = field->textRect().center();
    QTest::mousePress(field, Qt::LeftButton, {}, from);
    // Settling after every move lets the rows be updated in the middle of the drag, which is when
    // a rebuilt field would be lost. The pointer is compared because a new widget under the same
    // name would not hold the mouse press.
    for (int x = 5; x <= 80; x += 5) {
        QTest::mouseMove(field, from + QPoint(x, 0));
        settle();
        ASSERT_EQ(find<ParamField>("eqGain"), field);
    }
    QTest::mouseRelease(field, Qt::LeftButton, {}, from + QPoint(80, 0));
    settle();
    EXPECT_EQ(steps(), before + 1);
    // Starting from -3 dB, a positive gain proves that the drag really passed through 0, where the
    // demonstration row appears.
    EXPECT_GT(spec("music").eqGainDb, 0);
}

TEST_F(ProcSectionTest, StatusLinesFollowRealRenders) {
    settings->setText("inspOpen", "trk.comp,trk.eq,trk.hp,trk.noise");
    showProc();
    Track t = model->tracks()[0];
    ProcSpec s = t.effectiveProc();
    // Everything but noise reduction is switched on in one commit, so the noise line can show that
    // a module that is off never reads as recalculating.
    s.on = s.hpOn = s.compOn = s.eqOn = s.peakOn = true;
    s.hpHz = 100;
    s.eqGainDb = 2;
    t.proc = s;
    model->commit(Change::edit(t));
    settle();
    // Right after the commit the new render may have begun or may still be waiting with the old
    // result marked stale; the lines read the same in both cases.
    EXPECT_TRUE(model->results().rendering() || model->results().stale());
    for (Module m : {Module::hp, Module::comp, Module::eq})
        EXPECT_EQ(status(m), QStringLiteral("Recalculating…")) << insp::stageName(m).toStdString();
    EXPECT_EQ(status(Module::noise), QStringLiteral("Off — not applied"));
    render();
    ASSERT_TRUE(model->currentReport());
    EXPECT_EQ(status(Module::hp), QStringLiteral("Applied · cuts below 100 Hz"));
    // How much the compressor reduces depends on the fixture's audio, so both wordings of an
    // applied module are accepted.
    EXPECT_TRUE(status(Module::comp).startsWith("Applied · max reduction ") ||
                status(Module::comp) == QStringLiteral("Applied · not needed (0 dB)"))
        << status(Module::comp).toStdString();
    EXPECT_EQ(status(Module::eq), QStringLiteral("Applied · +2.0 dB at 2500 Hz"));
    // The peak card is not in the open list, so its only sign would be the warning on the folded
    // card, and a good render shows none.
    EXPECT_FALSE(find<insp::ModuleCard>("trk.peak")->warning()->isVisible());

    // The same in Romanian, with its decimal comma.
    settings->setText("lang", "ro");
    settle();
    EXPECT_EQ(status(Module::eq), QStringLiteral("Aplicat · +2,0 dB la 2500 Hz"));
    settings->setText("lang", "en");
    settle();

    // A failed save says nothing about the processing.
    FaultyFileOps ops;
    ops.failKind = "replace";
    ScriptedDialogs dialogs;
    dialogs.saveAnswers.push_back(SaveAnswer{dir.filePath("x.zuvo")});
    model->setFileOps(&ops);
    model->setDialogs(&dialogs);
    model->saveProject();
    settle();
    // A failed save is reported through the same error as a failed render. The status lines must
    // therefore look at whether the render is blocked, not merely at whether there is an error.
    ASSERT_EQ(model->results().error(), ErrorToken(ErrorCode::Save));
    EXPECT_EQ(status(Module::hp), QStringLiteral("Applied · cuts below 100 Hz"));
    // Detaches the two local objects, which end with the test body while the fixture's model lives
    // on.
    model->setFileOps(nullptr);
    model->setDialogs(nullptr);

    // A render that fails: every switched-on module says so.
    QFile bad(dir.filePath("bad.wav"));
    // The file has a wave file's name but no valid header, so it exists and can be opened but not
    // decoded. It is closed before the commit so that its bytes are on disk when the render reads
    // it.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a wave file at all");
    bad.close();
    t = model->tracks()[0];
    t.url = QUrl::fromLocalFile(bad.fileName());
    model->commit(Change::edit(t));
    render();
    ASSERT_TRUE(model->results().renderBlocked()) << textOr(model->results().error(), "no error").toStdString();
    EXPECT_EQ(status(Module::hp), QStringLiteral("Not applied — processing could not run"));
    EXPECT_EQ(status(Module::noise), QStringLiteral("Off — not applied"));
    EXPECT_TRUE(find<insp::ModuleCard>("trk.peak")->warning()->isVisible()) << "the folded card";
    EXPECT_EQ(find<insp::ModuleCard>("trk.peak")->warning()->text(),
              QStringLiteral("Not applied — processing could not run"));
}

TEST_F(ProcSectionTest, CardsOpenIntoTheSortedListAndAdvancedShowsEveryCardsRows) {
    settings->setText("inspOpen", "sec.levelpos,trk.peak");
    showProc();
    click(section()->procSwitch());
    click(find<insp::ModuleCard>("trk.comp")->header());
    // The new key goes between the two others because the list is kept sorted, not in the order of
    // the clicks. Keys of other sections stay in it.
    EXPECT_EQ(settings->text("inspOpen"), QStringLiteral("sec.levelpos,trk.comp,trk.peak"));
    click(find<insp::ModuleCard>("trk.peak")->header());
    EXPECT_EQ(settings->text("inspOpen"), QStringLiteral("sec.levelpos,trk.comp"));
    click(find<insp::ModuleCard>("trk.eq")->header());
    click(find<PillSwitch>("trk.eq.switch"));
    click(find<insp::ModuleCard>("trk.peak")->header());

    // The advanced rows of open cards do not exist at all until asked for, so these look for a
    // missing widget. The note does exist and is only hidden.
    EXPECT_FALSE(find<ParamField>("compAtk"));
    EXPECT_FALSE(find<ParamField>("eqQ"));
    EXPECT_FALSE(find<QWidget>("peakTiming"));
    auto* note = find<insp::Caption>("procAdvancedNote");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    clickNamed("procAdvanced");
    EXPECT_TRUE(state->showAdvProc());
    for (const char* name : {"compAtk", "compRel", "compKnee", "eqHz", "eqQ"})
        EXPECT_TRUE(find<ParamField>(name)) << name;
    EXPECT_TRUE(find<QWidget>("peakTiming"));

    // Hidden parameters that differ: the note, for switched-on modules only.
    type("eqQ", "1");
    clickNamed("procAdvanced");
    EXPECT_TRUE(find<insp::Caption>("procAdvancedNote")->isVisible());
    click(find<PillSwitch>("trk.eq.switch"));
    EXPECT_FALSE(find<insp::Caption>("procAdvancedNote")->isVisible()) << "the EQ is off";
    // The advanced state holds for every track.
    clickNamed("procAdvanced");
    // The music track's starting set switches the equaliser on and its card is still in the open
    // list, so its Q row appears without another click on the advanced button.
    select("music");
    click(section()->procSwitch());
    EXPECT_TRUE(find<ParamField>("eqQ"));
}

TEST_F(ProcSectionTest, UnassignedTrackShowsOnlyTheTitleAndTheHint) {
    std::vector<Track> tracks = model->tracks();
    tracks[0].role = Role::Unassigned;
    // Markup in a track's name must come out as typed. Both tracks get the same name, but only the
    // second has a role and so a scope line to show it in.
    tracks[0].label = QStringLiteral("<b>Boom</b> & mic");
    tracks[1].label = tracks[0].label;
    tracks[1].channel = 0; // a channel track: the label is also in its title
    tracks[1].channelCount = 2;
    model->commit(Change::replace(tracks).quiet());
    showProc();
    ASSERT_TRUE(section());
    EXPECT_TRUE(find<insp::Caption>("procRoleHint"));
    // Without a role there is no starting set to choose, so the switch, the cards and the advanced
    // button are left out rather than disabled.
    EXPECT_FALSE(section()->procSwitch());
    EXPECT_FALSE(find<insp::ModuleCard>("trk.hp"));
    EXPECT_FALSE(find<QWidget>("procAdvanced"));

    // The scope line shows an outside name as plain text.
    select("music");
    auto* scope = find<insp::Caption>("procScope");
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->textFormat(), Qt::PlainText);
    EXPECT_EQ(scope->text(), QStringLiteral("Applies to: track “<b>Boom</b> & mic”"));
    // Tooltips may be read as rich text, so here the name has to be escaped, while the label
    // itself is set to plain text.
    EXPECT_TRUE(scope->parentWidget()->toolTip().contains("&lt;b&gt;Boom&lt;/b&gt; &amp; mic"));
    EXPECT_FALSE(find<insp::ModuleCard>("trk.noise")) << "music without noise reduction";
}

} // namespace

namespace {

TEST_F(ProcSectionTest, ATrackThatHasGoneChangesNothingAndLeavesNoGroupOpen) {
    settings->setText("inspOpen", "trk.hp");
    // Built directly instead of through the column, so the section outlives its track and its
    // switches can still be clicked after the removal.
    insp::ProcSection section(*state, model->tracks()[0]);
    section.resize(320, 600);
    section.show();
    model->removeTrack(QStringLiteral("dialog"));
    // Drops the step that the removal left, so that any step counted below comes from the clicks
    // or the last edit.
    model->undoHistory().clear();
    const auto before = model->tracks();
    click(section.procSwitch());
    click(section.card(Module::hp)->pill());
    EXPECT_EQ(model->tracks(), before);
    EXPECT_EQ(steps(), 0);
    // The next edit is a step of its own: no group was left open.
    Track t = model->tracks()[0];
    t.gainDb = -2;
    model->commit(Change::edit(t));
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model->undoHistory().canUndo());
}

} // namespace

namespace {

TEST_F(ProcSectionTest, DimmedCardsStillSwitchAndAMusicTrackKeepsItsNoiseCard) {
    Track t = model->tracks()[0];
    ProcSpec s;
    // Noise reduction is stored as on while processing as a whole is off. This keeps the cards
    // dimmed and later lets the noise card stay on a music track.
    s.on = false;
    s.noiseOn = true;
    t.proc = s;
    model->commit(Change::edit(t));
    model->undoHistory().clear();
    showProc();
    ASSERT_TRUE(find<insp::Caption>("procOffNote"));
    for (Module m : insp::kModules) {
        auto* effect =
            qobject_cast<QGraphicsOpacityEffect*>(find<insp::ModuleCard>(insp::cardKey(m))->graphicsEffect());
        ASSERT_TRUE(effect) << insp::cardKey(m).toStdString();
        // Dimming is only an opacity effect on the card, not a disabled state, which is why the
        // switch below still answers a click.
        EXPECT_DOUBLE_EQ(effect->opacity(), 0.6);
    }
    click(find<PillSwitch>("trk.hp.switch"));
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastLabel(), QStringLiteral("modul procesare"));
    EXPECT_TRUE(spec("dialog").hpOn);

    // Dialogue becomes music: the noise card stays, warning while folded.
    setRole(*model, QStringLiteral("dialog"), Role::Music);
    settle();
    auto* noise = find<insp::ModuleCard>("trk.noise");
    ASSERT_TRUE(noise);
    EXPECT_TRUE(noise->warning()->isVisible());
    EXPECT_EQ(noise->warning()->text(), QStringLiteral("Voice model: may damage music/effects"));
    // Switching it off takes the card away, so the pointer is not used after this click and the
    // card is looked up again by name.
    click(noise->pill());
    EXPECT_FALSE(find<insp::ModuleCard>("trk.noise")) << "gone with noise reduction off";
}

} // namespace
