// What a screen reader gets from the real main window, through the
// interfaces Qt hands to AT-SPI: every value slider and field tells its
// number and range, every switch reads as a check box that can be checked
// also while off, and a track's mute, solo and volume are named after what
// they do and the name the editor sees (an AIFF file's, not its working
// copy's).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QProcess>
#include <QTest>

#include "controls/control.h"
#include "controls/key_button.h"
#include "controls/pill_switch.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/undo_history.h"
#include "shell/tests/real_window.h"
#include "views/timeline/track_header.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

TEST_F(RealWindow, AScreenReaderGetsValuesSwitchesAndTrackNames) {
    settings.setText("inspOpen", "sec.levelpos");
    start();
    window()->resize(1100, 720);
    // An AIFF file: it plays from a working copy named by its hash.
    const QString aiff = dir.filePath(QStringLiteral("Interviu Maria Popescu.aif"));
    ASSERT_EQ(QProcess::execute(
                  "sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", aiff, "synth", "1", "sine", "300", "vol", "0.5"}),
              0);
    importFiles(*model, {QUrl::fromLocalFile(aiff)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle() && model->tracks().size() == 1; }, 60000));
    ASSERT_NE(model->tracks()[0].url.fileName(), QStringLiteral("Interviu Maria Popescu.wav"));
    model->setSelectedID(model->tracks()[0].id);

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
        auto* header = window()->findChild<TrackHeader*>();
        ASSERT_TRUE(header);
        const auto ax = [&](const char* name) {
            auto* c = header->findChild<Control*>(QString::fromLatin1(name));
            return c ? QAccessible::queryAccessibleInterface(c) : nullptr;
        };
        for (const auto& [name, text] : {std::pair{"mute", l.mute}, std::pair{"solo", l.solo}}) {
            QAccessibleInterface* button = ax(name);
            ASSERT_TRUE(button) << name;
            EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(text));
            EXPECT_EQ(button->role(), QAccessible::CheckBox) << name;
            EXPECT_TRUE(button->state().checkable) << name << " while off";
            EXPECT_FALSE(button->state().checked) << name;
        }
        for (const char* name : {"volume", "volumeField"}) {
            QAccessibleInterface* slider = ax(name);
            ASSERT_TRUE(slider) << name;
            EXPECT_EQ(slider->text(QAccessible::Name), QString::fromUtf8(l.volume)) << name;
            QAccessibleValueInterface* value = slider->valueInterface();
            ASSERT_TRUE(value) << name << " has no Value interface";
            EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0);
            EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), -24);
            EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 12);
        }
    }

    // Setting the volume from outside is one undo step, heard by the model.
    const auto undoSteps = model->undoHistory().undoStack().size();
    auto* volume = window()->findChild<TrackHeader*>()->findChild<Control*>(QStringLiteral("volume"));
    QAccessible::queryAccessibleInterface(volume)->valueInterface()->setCurrentValue(-6.0);
    EXPECT_EQ(model->tracks()[0].gainDb, -6);
    EXPECT_EQ(model->undoHistory().undoStack().size(), undoSteps + 1);

    // Every control of the window that sets a number tells it and its
    // range; every switch reads as a check box.
    int sliders = 0, switches = 0;
    for (Control* c : window()->findChildren<Control*>()) {
        if (!c->isVisibleTo(window())) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        const std::string what = c->metaObject()->className() + (" " + c->objectName().toStdString()) + " '" +
                                 a->text(QAccessible::Name).toStdString() + "'";
        if (a->role() == QAccessible::Slider) {
            ++sliders;
            ASSERT_TRUE(a->valueInterface()) << what;
            EXPECT_LT(a->valueInterface()->minimumValue().toDouble(), a->valueInterface()->maximumValue().toDouble())
                << what;
        }
        const auto* key = qobject_cast<KeyButton*>(c);
        if (qobject_cast<PillSwitch*>(c) || (key && key->spec().toggle)) {
            ++switches;
            EXPECT_EQ(a->role(), QAccessible::CheckBox) << what;
            EXPECT_TRUE(a->state().checkable) << what;
        }
    }
    EXPECT_GE(sliders, 8) << "the listening volume, the timeline's, the track's";
    EXPECT_GE(switches, 8) << "mute, solo, preview, fit, the inspector's";
}
