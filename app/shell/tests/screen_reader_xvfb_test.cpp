// What a screen reader gets from the real main window, through the
// interfaces Qt hands to AT-SPI: every value slider and field tells its
// number and range, every switch reads as a check box that can be checked
// also while off, and a track's mute, solo and volume are named after what
// they do and the name the editor sees (an AIFF file's, not its working
// copy's); fold headers, resets and remove buttons read as they show.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include "controls/control.h"
#include "controls/key_button.h"
#include "controls/pill_switch.h"
#include "controls/reset_button.h"
#include "model/change.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/records/master_settings.h"
#include "model/undo_history.h"
#include "shell/core/lang.h"
#include "shell/tests/real_window.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"
#include "views/timeline/track_header.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

// These tests read the live window as an assistive tool would: they find its widgets, ask
// QAccessible for each one's interface and compare names, roles, states and values with what is
// shown or stored. The fixture's start() must come first, since it builds the model and the
// window, and tracks must be in the model before their headers are looked for. The language is
// switched through the settings of the running window, followed by a short wait before anything is
// read. Sweeps over many widgets also require a minimum count, so that finding nothing can't pass.
TEST_F(RealWindow, AScreenReaderGetsValuesSwitchesAndTrackNames) {
    // Written before start(), so the window comes up with this section listed as open.
    settings.setText("inspOpen", "sec.levelpos");
    start();
    window()->resize(1100, 720);
    // An AIFF file: it plays from a working copy named by its hash.
    const QString aiff = dir.filePath(QStringLiteral("Interviu Maria Popescu.aif"));
    // Needs sox on PATH. It makes one second of a 300 Hz tone, mono, 48 kHz, 16 bit.
    // QProcess::execute() returns a negative number when the program can't start or crashes, so
    // that fails here too.
    ASSERT_EQ(QProcess::execute(
                  "sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", aiff, "synth", "1", "sine", "300", "vol", "0.5"}),
              0);
    importFiles(*model, {QUrl::fromLocalFile(aiff)});
    // The import goes on after the call returns, so the wait asks for both an idle queue and the
    // one track it should add.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle() && model->tracks().size() == 1; }, 60000));
    // Makes the name checks below mean something: a label built from the track's file URL would
    // not show the name the editor knows.
    ASSERT_NE(model->tracks()[0].url.fileName(), QStringLiteral("Interviu Maria Popescu.wav"));
    model->setSelectedID(model->tracks()[0].id);

    // The expected names are written out whole, since the quotation marks around the track's name
    // differ by language as well as the words.
    struct Lang3 {
        const char* lang;
        const char* mute;
        const char* solo;
        const char* volume;
    };
    const Lang3 langs[] = {
        {"ro", "Silențiază pista „Interviu Maria Popescu”", "Solo pe pista „Interviu Maria Popescu”",
         "Volumul pistei · Interviu Maria Popescu"},
        {"en", "Mute track “Interviu Maria Popescu”", "Solo track “Interviu Maria Popescu”",
         "Track volume · Interviu Maria Popescu"},
        {"es", "Silenciar la pista «Interviu Maria Popescu»", "Solo en la pista «Interviu Maria Popescu»",
         "Volumen de la pista · Interviu Maria Popescu"},
    };
    for (const Lang3& l : langs) {
        SCOPED_TRACE(l.lang);
        settings.setText("lang", l.lang);
        QTest::qWait(100);
        // Looked up again in each pass, so no pointer is kept across a change of language.
        auto* header = window()->findChild<TrackHeader*>();
        ASSERT_TRUE(header);
        // Gives null when the header has no such child, so the assertions below can report which
        // one is missing.
        const auto ax = [&](const char* name) {
            auto* c = header->findChild<Control*>(QString::fromLatin1(name));
            return c ? QAccessible::queryAccessibleInterface(c) : nullptr;
        };
        for (const auto& [name, text] : {std::pair{"mute", l.mute}, std::pair{"solo", l.solo}}) {
            QAccessibleInterface* button = ax(name);
            ASSERT_TRUE(button) << name;
            EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(text));
            EXPECT_EQ(button->role(), QAccessible::CheckBox) << name;
            // A switch that is off must still say it can be checked; otherwise a reader could not
            // tell it from a plain button.
            EXPECT_TRUE(button->state().checkable) << name << " while off";
            EXPECT_FALSE(button->state().checked) << name;
        }
        // The slider and the field beside it set the same volume, so both must give the same name,
        // value and range.
        for (const char* name : {"volume", "volumeField"}) {
            QAccessibleInterface* slider = ax(name);
            ASSERT_TRUE(slider) << name;
            EXPECT_EQ(slider->text(QAccessible::Name), QString::fromUtf8(l.volume)) << name;
            QAccessibleValueInterface* value = slider->valueInterface();
            ASSERT_TRUE(value) << name << " has no Value interface";
            // A newly imported track has a gain of 0, within the range of -24 to 12.
            EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0);
            EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), -24);
            EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 12);
        }
    }

    // Setting the volume from outside is one undo step, heard by the model.
    const auto undoSteps = model->undoHistory().undoStack().size();
    auto* volume = window()->findChild<TrackHeader*>()->findChild<Control*>(QStringLiteral("volume"));
    // This is the path a tool takes to set a value, without mouse or keys. The value -6 lies
    // inside the range, and the model is read right after the call with no wait, so the change
    // must arrive synchronously.
    QAccessible::queryAccessibleInterface(volume)->valueInterface()->setCurrentValue(-6.0);
    EXPECT_EQ(model->tracks()[0].gainDb, -6);
    // Exactly one step more than before: a volume set this way can be undone, and by a single
    // undo.
    EXPECT_EQ(model->undoHistory().undoStack().size(), undoSteps + 1);

    // Every control of the window that sets a number tells it and its
    // range; every switch reads as a check box.
    int sliders = 0, switches = 0;
    for (Control* c : window()->findChildren<Control*>()) {
        // findChildren() also returns hidden widgets, which a reader doesn't meet. Those merely
        // scrolled out of view still count as visible here.
        if (!c->isVisibleTo(window())) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        // Class, object name and accessible name together identify the failing control in a sweep
        // over the whole window.
        const std::string what = c->metaObject()->className() + (" " + c->objectName().toStdString()) + " '" +
                                 a->text(QAccessible::Name).toStdString() + "'";
        if (a->role() == QAccessible::Slider) {
            ++sliders;
            ASSERT_TRUE(a->valueInterface()) << what;
            // Strictly less, so an empty range such as 0 to 0 fails.
            EXPECT_LT(a->valueInterface()->minimumValue().toDouble(), a->valueInterface()->maximumValue().toDouble())
                << what;
        }
        const auto* key = qobject_cast<KeyButton*>(c);
        // Switches are picked by widget type and not by the role they report, so one with a wrong
        // role fails instead of being passed over. `key` is null for other controls and is tested
        // before its spec is read.
        if (qobject_cast<PillSwitch*>(c) || (key && key->spec().toggle)) {
            ++switches;
            EXPECT_EQ(a->role(), QAccessible::CheckBox) << what;
            EXPECT_TRUE(a->state().checkable) << what;
        }
    }
    EXPECT_GE(sliders, 8) << "the listening volume, the timeline's, the track's";
    EXPECT_GE(switches, 8) << "mute, solo, preview, fit, the inspector's";
}

// Voice control and a screen reader meet each fold header by the title it
// shows, open or closed; each reset button and each track's remove button
// by what it resets or removes.
TEST_F(RealWindow, FoldsResetsAndRemoveButtonsReadAsTheyShow) {
    // Each tab below must show at least one open header, and these two sections are listed as open
    // before the window is built.
    settings.setText("inspOpen", "mst.bal,sec.levelpos");
    start();
    window()->resize(1100, 720);
    const std::vector<Track> tracks = fixtureTracks();
    // A copy is changed and committed whole, with the master and its balance switched on.
    MasterSettings master = model->master();
    master.on = true;
    master.balance = true;
    model->commit(Change::toMaster(master).quiet());
    model->commit(Change::replace(tracks));
    model->setSelectedID(tracks[0].id);
    // The names are read only once the selected track's report exists, which can take a render.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 60000));
    WindowState& state = window()->state();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        // The fold and reset checks run once per tab, with counters and lists that start empty and
        // only the widgets that tab shows.
        for (const InspectorTab tab : {InspectorTab::track, InspectorTab::master}) {
            SCOPED_TRACE(std::string(lang) + (tab == InspectorTab::track ? " track" : " master"));
            state.setTab(tab);
            QTest::qWait(150);
            int open = 0, closed = 0;
            for (auto* header : window()->findChildren<insp::FoldHeader*>()) {
                if (!header->isVisibleTo(window())) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(header);
                EXPECT_EQ(a->text(QAccessible::Name), header->title()) << "shown otherwise than named";
                EXPECT_TRUE(a->state().expandable) << header->title().toStdString();
                EXPECT_EQ(a->state().expanded, header->open()) << header->title().toStdString();
                // Expanded and collapsed are separate flags, so both are checked. An open header
                // must give true and false, a closed one false and true; setting neither flag
                // fails.
                EXPECT_EQ(a->state().collapsed, !header->open()) << header->title().toStdString();
                ++(header->open() ? open : closed);
            }
            EXPECT_GE(open, 1);
            EXPECT_GE(closed, 2);
            QStringList resets;
            for (auto* reset : window()->findChildren<ResetButton*>())
                if (reset->isVisibleTo(window()))
                    resets << QAccessible::queryAccessibleInterface(reset)->text(QAccessible::Name);
            EXPECT_GE(resets.size(), 2);
            // Each name must occur once in the tab's list. If two of three buttons were both
            // called "Reset", count() would give 2 for each of them and both would be reported.
            for (const QString& name : resets) {
                EXPECT_EQ(resets.count(name), 1) << "two alike: " << name.toStdString();
                // U+21BA is the circular arrow sign, which says nothing useful when read aloud, so
                // it must stay out of the name.
                EXPECT_FALSE(name.contains(QStringLiteral("\u21BA"))) << name.toStdString();
            }
        }
        // Gathered once per language, outside the loop over tabs, because the track headers belong
        // to the timeline and not to the inspector.
        QStringList removes;
        for (auto* header : window()->findChildren<TrackHeader*>()) {
            auto* remove = header->findChild<Control*>(QStringLiteral("remove"));
            ASSERT_TRUE(remove);
            removes << QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name);
        }
        // One remove button for each of the three fixture tracks; the next loop then requires each
        // track's name, as worded in this language, in exactly one of them.
        ASSERT_EQ(removes.size(), 3);
        for (const Track& t : tracks)
            EXPECT_EQ(std::count_if(removes.cbegin(), removes.cend(),
                                    [&](const QString& n) { return n.contains(t.trackName(langFromSetting(lang))); }),
                      1)
                << t.id.toStdString() << ": " << removes.join(" | ").toStdString();
    }
}
