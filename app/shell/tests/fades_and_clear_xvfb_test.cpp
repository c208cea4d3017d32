// The real main window says what a fade and Clear project did: a fade
// typed longer than the track leaves says why it was held and, when
// nothing changed, leaves no undo step; Clear project's question names only
// what it removes, and the status bar no longer names the cleared project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/key_button.h"
#include "controls/param_field.h"
#include "controls/tests/edit_log.h"
#include "model/records/project_file.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/qt_dialogs.h"
#include "shell/tests/real_window.h"
#include "video/monitor/video_monitor.h"
#include "views/main_window/bar_items.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

namespace {

void type(ParamField* field, const QString& text) {
    typeInto(field, text);
    QTest::qWait(50);
}

} // namespace

TEST_F(RealWindow, AFadeHeldByTheOtherSaysWhyAndRecordsNoStep) {
    settings.setText("inspOpen", "sec.levelpos");
    startActiveWindow();
    std::vector<Track> tracks = fixtureTracks();
    tracks.resize(1); // the dialogue: 3 s
    model->commit(Change::replace(tracks).quiet());
    model->setSelectedID(tracks[0].id);
    QTest::qWait(100);
    auto* in = window()->findChild<ParamField*>(QStringLiteral("fadeInField"));
    auto* out = window()->findChild<ParamField*>(QStringLiteral("fadeOutField"));
    ASSERT_TRUE(in && out);
    type(out, QStringLiteral("3"));
    ASSERT_EQ(model->tracks()[0].fadeOut, 3 * 48000);
    const auto steps = model->undoHistory().undoStack().size();

    type(in, QStringLiteral("1"));
    EXPECT_EQ(model->undoHistory().undoStack().size(), steps) << "a step that changes nothing";
    EXPECT_EQ(in->displayText(), QStringLiteral("0.00 s"));
    auto* held = window()->findChild<QLabel*>(QStringLiteral("fadeInHeld"));
    ASSERT_TRUE(held) << "nothing says why";
    EXPECT_TRUE(held->isVisible());
    EXPECT_EQ(held->text(),
              QStringLiteral("Limited to 0.00 s: the track lasts 3.00 s and the fade-out takes 3.00 s of it."));
    // Readable where it stands: inside the window, as tall as its lines.
    const QRect shown(held->mapTo(window(), QPoint(0, 0)), held->size());
    EXPECT_TRUE(window()->rect().contains(shown));
    EXPECT_GE(held->height(), held->heightForWidth(held->width()));
}

TEST_F(RealWindow, ClearProjectNamesWhatGoesAndForgetsTheProject) {
    start();
    QtDialogs onScreen; // as the application's own model has them
    model->setDialogs(&onScreen);
    window()->resize(1100, 720);
    ProjectFile doc;
    doc.tracks = fixtureTracks();
    const QString project = dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo"));
    model->apply(doc.encode(), project);
    QTest::qWait(100);
    auto* notice = window()->findChild<TextButton*>(QStringLiteral("notice"));
    ASSERT_TRUE(notice);
    ASSERT_TRUE(notice->isVisible() && notice->text().contains(project)) << "the project is opened";

    struct Case {
        bool video;
        const char* lang;
        QString tells;       // what the question says goes
        const char* never{}; // what it never says
    };
    const Case cases[] = {
        {false, "en", "3 tracks will be removed", "video"},
        {true, "es", "Se quitarán del proyecto 3 pistas y el vídeo de referencia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        settings.setText("lang", c.lang);
        if (c.video) {
            model->apply(doc.encode(), project);
            model->videoPart().monitor().restore(VideoRef{dir.filePath(QStringLiteral("Cadru lung.mov")), 0});
        }
        QString asked;
        QTimer::singleShot(300, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole) b->click();
        });
        QTest::mouseClick(toolbar()->clearButton(), Qt::LeftButton);
        ASSERT_FALSE(asked.isEmpty()) << "no question";
        EXPECT_TRUE(asked.contains(c.tells)) << asked.toStdString();
        if (c.never) EXPECT_FALSE(asked.contains(QString::fromUtf8(c.never))) << asked.toStdString();
        QTest::qWait(100);
        EXPECT_TRUE(model->tracks().empty());
        EXPECT_FALSE(notice->isVisible() && notice->text().contains(project))
            << "the status bar still says it is open: " << notice->text().toStdString();
    }
}
