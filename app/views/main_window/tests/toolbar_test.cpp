// The toolbar: its enabled rules, the choice between the full and the
// compact form, the play button and the compare control.
#include "views/main_window/toolbar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "../../common/tests/view_fixture.h"
#include "controls/control.h"
#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/segmented.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "views/main_window/compare_control.h"
#include "views/main_window/toolbar_parts.h"
#include "views/main_window/toolbar_rules.h"

using namespace zuvo::app;
using zuvo::app::test::makeTrack;
using zuvo::app::test::ViewFixture;

// The table shows what each rule depends on. Clearing needs tracks or a reference video, while
// going to the start needs only a moved playhead. Sending is shown by the Resolve origin alone,
// but enabled only with tracks, with sending available and with none under way. Export is
// prominent exactly when send isn't shown, so the two never stand out together.
TEST(ToolbarRules, EnabledAndProminenceTable) {
    struct Case {
        const char* why;
        ToolbarFacts f;
        bool clear, toStart, sendShown, sendEnabled, exportProminent;
    };
    ToolbarFacts empty;
    ToolbarFacts videoOnly;
    videoOnly.hasVideoRef = true;
    ToolbarFacts moved;
    moved.hasTracks = true;
    moved.playhead = 48000;
    ToolbarFacts linkedNoOrigin = moved; // a Resolve link without an origin frame
    ToolbarFacts linked = moved;
    // Each set of facts is copied from the one before and changes one thing, so a differing result
    // in the table comes from that one fact.
    linked.resolveOrigin = true;
    ToolbarFacts sending = linked;
    sending.sendAvailable = true;
    ToolbarFacts busy = sending;
    busy.sendBusy = true;
    // The playhead keeps its 48000 from the copy, which is why going to the start stays enabled
    // here without any tracks.
    ToolbarFacts linkedEmpty = sending;
    linkedEmpty.hasTracks = false;

    const Case cases[] = {
        {"empty project", empty, false, false, false, false, true},
        {"only a reference video", videoOnly, true, false, false, false, true},
        {"tracks, playhead moved", moved, true, true, false, false, true},
        {"link without origin", linkedNoOrigin, true, true, false, false, true},
        {"Resolve origin, send not in this build", linked, true, true, true, false, false},
        {"Resolve origin, send ready", sending, true, true, true, true, false},
        {"send busy", busy, true, true, true, false, false},
        {"Resolve origin, no tracks", linkedEmpty, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolbarRules::clearEnabled(c.f), c.clear) << c.why;
        EXPECT_EQ(ToolbarRules::toStartEnabled(c.f), c.toStart) << c.why;
        EXPECT_EQ(ToolbarRules::sendShown(c.f), c.sendShown) << c.why;
        EXPECT_EQ(ToolbarRules::sendEnabled(c.f), c.sendEnabled) << c.why;
        EXPECT_EQ(ToolbarRules::exportProminent(c.f), c.exportProminent) << c.why;
    }
}

TEST(ToolbarRules, LabelsOfBothForms) {
    ToolbarFacts f;
    EXPECT_EQ(ToolbarRules::playLabel(f, false, Lang::en), "Play");
    // The compact form has no text for play; only the icon tells play from pause.
    EXPECT_EQ(ToolbarRules::playLabel(f, true, Lang::en), "");
    f.playing = true;
    EXPECT_EQ(ToolbarRules::playLabel(f, false, Lang::en), "Pause");
    EXPECT_EQ(ToolbarRules::playIcon(f), "pause.fill");
    EXPECT_EQ(ToolbarRules::exportLabel(f, false, Lang::en), "Export WAV file…");
    EXPECT_EQ(ToolbarRules::exportLabel(f, true, Lang::en), "WAV");
    f.exporting = true;
    // While an export runs its progress word replaces even the short "WAV", so the compact form
    // grows wider for that time.
    EXPECT_EQ(ToolbarRules::exportLabel(f, true, Lang::en), L(K::exporting, Lang::en));
    EXPECT_EQ(ToolbarRules::sendLabel(true, Lang::en), "Resolve");
    EXPECT_EQ(ToolbarRules::importLabel(false, Lang::en), "Import audio");
    // The flag says whether the inspector is hidden now, and the text names what a click would do:
    // false offers to hide it, true to show it.
    EXPECT_EQ(ToolbarRules::inspectorHelp(false, Lang::es), "Ocultar inspector");
    EXPECT_EQ(ToolbarRules::inspectorHelp(true, Lang::ro), "Arată inspectorul");
}

namespace {

// The language is set before the bar is shown because the labels, and with them the width the full
// row needs, depend on it. The state has to exist before the bar that reads it.
struct Bar {
    ViewFixture f;
    Toolbar bar{*f.state};
    Bar() {
        f.settings.setText("lang", "en");
        bar.resize(1180, Toolbar::kHeightPx);
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    int fullWidth() const { return bar.fullWidthPx(); }
};

} // namespace

TEST(Toolbar, FullFormExactlyWhenTheFullRowFits) {
    Bar b;
    const int w = b.fullWidth();
    // Starts well above the limit, so the first loop comes down to it from the full form.
    b.bar.resize(w + 200, Toolbar::kHeightPx);
    for (const int dx : {0, 3, 20}) {
        b.bar.resize(w + dx, Toolbar::kHeightPx);
        // The needed width must not change with the bar's size or the form on show; otherwise the
        // choice could flip back and forth at the limit.
        EXPECT_EQ(b.fullWidth(), w);
        EXPECT_EQ(b.bar.current(), b.bar.fullRow()) << "width " << w + dx;
    }
    // One pixel less is already enough for the compact form: at w the full row shows, at w - 1 the
    // compact one.
    for (const int dx : {1, 3, 20}) {
        b.bar.resize(w - dx, Toolbar::kHeightPx);
        EXPECT_EQ(b.bar.current(), b.bar.compactRow()) << "width " << w - dx;
    }
    // Both rows exist all the time and keep their labels up to date; the bar only chooses which
    // one is on show.
    ToolbarRow* full = b.bar.fullRow();
    ToolbarRow* compact = b.bar.compactRow();
    EXPECT_EQ(full->importButton()->spec().label, "Import audio");
    EXPECT_EQ(full->playButton()->spec().label, "Play");
    EXPECT_EQ(full->exportButton()->spec().label, "Export WAV file…");
    EXPECT_EQ(compact->importButton()->spec().label, "");
    EXPECT_EQ(compact->playButton()->spec().label, "");
    EXPECT_EQ(compact->exportButton()->spec().label, "WAV");
    EXPECT_LT(compact->compareControl()->sizeHint().width(), full->compareControl()->sizeHint().width() - 60)
        << "the compact compare control shows only its indicator";
}

TEST(Toolbar, ItemsReadTheModelAndTheWindow) {
    Bar b;
    // The full row is checked even if the bar shows the compact one at this width. That is why
    // isVisibleTo(row) is used: it tells whether an item is shown within its row, whereas
    // isVisible() would be false for everything in a hidden row.
    ToolbarRow* row = b.bar.fullRow();
    EXPECT_FALSE(row->clearButton()->isEnabled());
    EXPECT_FALSE(row->toStartButton()->isEnabled());
    EXPECT_TRUE(row->importButton()->isEnabled());
    EXPECT_TRUE(row->exportButton()->spec().prominent);
    EXPECT_FALSE(row->sendButton()->isVisibleTo(row));
    EXPECT_FALSE(row->previewFromCursorButton()->isVisibleTo(row));
    EXPECT_EQ(row->timeReadout()->text(), "00:00.000");
    EXPECT_TRUE(row->inspectorButton()->spec().on);
    EXPECT_EQ(row->inspectorButton()->spec().help, "Hide inspector");

    b.f.model->videoPart().monitor().restore(VideoRef{"/tmp/v.mov", 0});
    // Has the rows read the model again at once, so the check doesn't depend on when a change is
    // announced.
    b.bar.refresh();
    EXPECT_TRUE(row->clearButton()->isEnabled()) << "a reference video alone can be cleared";

    // The hint is added to the help text as it is, so it brings its own leading space and
    // brackets: "Play" + " (Space)". Other ids get an empty string and keep their plain help.
    b.f.state->shortcutHint = [](const QString& id, Lang) {
        return id == "playPause" ? QStringLiteral(" (Space)") : QString();
    };
    b.bar.refresh();
    EXPECT_EQ(row->playButton()->spec().help, "Play (Space)");

    QTest::mouseClick(row->inspectorButton(), Qt::LeftButton);
    // No refresh() from here: the click writes the setting, and the button must follow that change
    // by itself.
    EXPECT_TRUE(b.f.settings.boolean("inspHidden", false));
    EXPECT_FALSE(row->inspectorButton()->spec().on);
    EXPECT_EQ(row->inspectorButton()->spec().help, "Show inspector");

    QTest::mouseClick(row->previewButton(), Qt::LeftButton);
    EXPECT_TRUE(b.f.model->preview());
    EXPECT_TRUE(row->previewButton()->spec().on);
    // The button for previewing from the cursor is in the row only while preview is on; it was
    // hidden at the start of this test.
    EXPECT_TRUE(row->previewFromCursorButton()->isVisibleTo(row));

    int opened = 0;
    b.f.state->openSettings = [&opened] { ++opened; };
    QTest::mouseClick(row->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    ResolveRef ref;
    ref.originFrame = 86400;
    b.f.model->setResolveRef(ref);
    b.bar.refresh();
    EXPECT_TRUE(row->sendButton()->isVisibleTo(row));
    EXPECT_FALSE(row->sendButton()->isEnabled()) << "sending is not in this build";
    // The origin frame alone moves the prominence from export to send, even while send can't be
    // clicked.
    EXPECT_TRUE(row->sendButton()->spec().prominent);
    EXPECT_FALSE(row->exportButton()->spec().prominent);
}

// With no mix ready, a click on play is kept as a pending request, not refused. The second click
// withdraws the request, and playback must not have started either.
TEST(Toolbar, PlayClickedBeforeAnyMixWaitsAndASecondClickStops) {
    Bar b;
    b.f.model->commit(Change::replace({makeTrack("T1")})); // its render asked for
    QTest::mouseClick(b.bar.fullRow()->playButton(), Qt::LeftButton);
    EXPECT_TRUE(b.f.model->transport().playPending());
    QTest::mouseClick(b.bar.fullRow()->playButton(), Qt::LeftButton);
    EXPECT_FALSE(b.f.model->transport().playPending());
    EXPECT_FALSE(b.f.model->transport().playing());
}

TEST(Toolbar, ListeningLevelReachesTheModel) {
    Bar b;
    ToolbarRow* row = b.bar.fullRow();
    EXPECT_EQ(row->listenSlider()->spec().lo, -30);
    EXPECT_EQ(row->listenSlider()->spec().hi, 0);
    EXPECT_EQ(row->listenSlider()->spec().defaultValue, 0.0);
    EXPECT_EQ(row->listenField()->spec().decimals, 0);
    EXPECT_TRUE(row->listenField()->spec().showSign);
    // Emitting the signal takes the place of a drag. The value goes from the slider to the
    // transport, is stored in the settings, and comes back to the field and to the slider of the
    // other row.
    emit row->listenSlider()->valueEdited(-12);
    EXPECT_EQ(b.f.model->transport().listenDb(), -12);
    EXPECT_EQ(b.f.settings.integer("listenDb"), -12);
    EXPECT_EQ(row->listenField()->displayText(), "-12 dB");
    EXPECT_EQ(b.bar.compactRow()->listenSlider()->value(), -12) << "both forms follow";
}

// The inputs are given by position, and the cases show their order: processing present, updating,
// failed, levels matched, Original ready. The second line speaks only when there is something to
// add about the Original: that it is being prepared, or that its level is matched. After a failed
// render it stays empty.
TEST(CompareControl, StatusTable) {
    struct Case {
        const char* why;
        CompareInputs in;
        const char* first;
        const char* second;
        bool updating, failed;
    };
    const Case cases[] = {
        {"no processing", {false, false, false, false, false}, "no processing active", "", false, false},
        {"updating, Original not ready",
         {true, true, false, false, false},
         "Processed: updating…",
         "preparing Original…",
         true,
         false},
        {"up to date, matched",
         {true, false, false, true, true},
         "Processed: up to date",
         "levels matched for listening",
         false,
         false},
        {"up to date, Original ready but not matched",
         {true, false, false, false, true},
         "Processed: up to date",
         "",
         false,
         false},
        {"a failed render", {true, false, true, false, true}, "Processed: not updated", "", false, true},
    };
    for (const Case& c : cases) {
        const CompareStatus s = compareStatus(c.in, Lang::en);
        // The expected texts hold characters outside ASCII, such as "…", so they are decoded as
        // UTF-8 before comparing.
        EXPECT_EQ(s.firstLine, QString::fromUtf8(c.first)) << c.why;
        EXPECT_EQ(s.secondLine, QString::fromUtf8(c.second)) << c.why;
        EXPECT_EQ(s.updating, c.updating) << c.why;
        EXPECT_EQ(s.failed, c.failed) << c.why;
    }
    EXPECT_EQ(compareStatus({true, false, true, false, true}, Lang::ro).firstLine,
              L(K::processed, Lang::ro) + ": neactualizat");
    EXPECT_EQ(compareStatus({true, false, true, false, true}, Lang::es).firstLine,
              L(K::processed, Lang::es) + ": sin actualizar");
    // The help is the general explanation, a line break, then both status lines joined by " · ".
    EXPECT_EQ(compareStatus({true, false, false, true, true}, Lang::en).help,
              L(K::compareExplain, Lang::en) + "\nProcessed: up to date · levels matched for listening");
    // Without processing the explanation stands alone; "no processing active" isn't repeated in
    // the help.
    EXPECT_EQ(compareStatus({false, false, false, false, false}, Lang::en).help, L(K::compareExplain, Lang::en));
}

TEST(CompareControl, SwitchFollowsTheModelAndIsMutedWithoutProcessing) {
    ViewFixture f;
    CompareControl full(*f.state, false);
    EXPECT_TRUE(full.segmented()->spec().muted);
    // Index 0 is the Original and index 1 the processed sound.
    EXPECT_EQ(full.segmented()->selected(), 1) << "processed is heard at first";
    emit full.segmented()->chosen(0); // ignored by the model without an Original player
    EXPECT_EQ(f.model->transport().variant(), Variant::Processed);

    Track t = makeTrack("T1");
    t.clean = CleanMode::Gentle;
    // The commit changes the project, and refresh() makes the control read it again at once.
    f.model->commit(Change::replace({t}).quiet());
    full.refresh();
    // Compared with the model's own answer, so the control is held to the model's idea of
    // processing and not to a second one written here.
    EXPECT_EQ(f.model->hasProcessing(), !full.segmented()->spec().muted);
}
// At the narrowest window, with every optional item on show, the compact row
// keeps the compare switch and every button whole: the listening slider
// gives way.
TEST(Toolbar, TheCompactRowFitsTheNarrowestWindowWithEveryItem) {
    for (const char* lang : {"ro", "en", "es"}) {
        Bar b;
        b.f.settings.setText("lang", lang);
        ToolbarRow* row = b.bar.compactRow();
        for (int i = 0; i < 2; ++i) // as the two video buttons
            row->videoSlot()->layout()->addWidget(new KeyButton({.icon = "film", .minWidthPx = 26}));
        // Preview brings in its from-cursor button, the origin frame the send button, and the
        // handler set below makes sending available. All of it comes before refresh(), so the row
        // is measured with every one of them.
        b.f.model->setPreview(true);
        ResolveRef ref;
        ref.originFrame = 86400;
        b.f.model->setResolveRef(ref);
        b.f.state->sendToResolve = [] {};
        b.bar.resize(1100, Toolbar::kHeightPx); // the window's minimum width
        b.bar.refresh();
        // Items that have just appeared make nested layouts post new requests, so several turns
        // are needed before widths are read.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // Stops here if the other row is on show, since a hidden row's widths would say nothing
        // about the fit.
        ASSERT_EQ(b.bar.current(), row) << lang;
        CompareControl* compare = row->compareControl();
        EXPECT_GE(compare->width(), compare->sizeHint().width()) << lang << ": the switch is squeezed";
        for (QWidget* w : row->findChildren<Control*>()) {
            // The slider is left out because it may shrink below its wish; it has its own lower
            // limit after the loop. Hidden items take no room.
            if (!w->isVisibleTo(row) || qobject_cast<LevelSlider*>(w)) continue;
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << lang << " " << w->accessibleName().toStdString();
            // Maps the point just past the item's right edge, so an item ending exactly at the
            // bar's edge still passes.
            EXPECT_LE(w->mapTo(&b.bar, QPoint(w->width(), 0)).x(), b.bar.width()) << lang;
        }
        EXPECT_GE(row->listenSlider()->width(), 40) << lang;
    }
}
