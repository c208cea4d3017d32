// The status bar in the real main window on an X server: its Cancel, the
// notice's ✕ and the warnings button are buttons that Tab reaches, that
// Space and Return press and that a screen reader reads and presses, and a
// notice never hides what the render became (cancelled, without an engine,
// held by a failure). Grabs of each state beside a notice are written when
// ZUVO_GRABS names a folder (tools/window-grabs.sh).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <functional>

#include <qcoro/qcorotask.h>

#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/undo_history.h"
#include "shell/core/lang.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/warnings_popup.h"

using namespace zuvo::app;
using zuvo::app::test::engineUntilCancel;
using zuvo::app::test::RealWindow;
using zuvo::app::test::saveGrab;
using zuvo::app::test::tabTo;

namespace {

struct StatusBarWindow : RealWindow {
    ProjectFile doc;
    QString project;

    void startActive() {
        startActiveWindow();
        doc.tracks = fixtureTracks();
        project = dir.filePath(QStringLiteral("Interviu Maria Popescu, camera A, montaj final.zuvo"));
    }
    StatusBar* bar() const { return window()->content()->statusBar(); }
    // Opens the project: its notice, and a render.
    void open() { model->apply(doc.encode(), project); }
};

} // namespace

// Cancel, in each language, reached by Tab and pressed by Space, by Return
// or by a screen reader, ends the render as a click does.
TEST_F(StatusBarWindow, CancelIsAButtonForTheKeyboardAndAScreenReader) {
    startActive();
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    enum class Press { space, enter, reader };
    const struct {
        const char* lang;
        const char* name;
        Press press;
    } cases[] = {{"ro", "Anulează", Press::space}, {"en", "Cancel", Press::enter}, {"es", "Cancelar", Press::reader}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(c.lang));
        open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
        QTest::qWait(100);
        TextButton* cancel = bar()->cancelButton();
        ASSERT_TRUE(cancel->isVisible());
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(cancel);
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->role(), QAccessible::PushButton);
        EXPECT_EQ(ax->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_TRUE(ax->state().focusable);
        ASSERT_TRUE(ax->actionInterface());
        EXPECT_TRUE(ax->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        switch (c.press) {
        case Press::space:
        case Press::enter:
            ASSERT_TRUE(tabTo(window(), cancel)) << "Tab never reaches Cancel";
            EXPECT_TRUE(cancel->focusVisible());
            saveGrab(window(), QStringLiteral("cancel_focused_%1").arg(c.lang));
            QTest::keyClick(window()->windowHandle(), c.press == Press::space ? Qt::Key_Space : Qt::Key_Return);
            break;
        case Press::reader:
            ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 5000)) << "the render goes on";
        EXPECT_TRUE(model->results().cancelNote());
        EXPECT_EQ(bar()->state().kind, StatusState::Kind::cancelled);
    }
}

// The notice's ✕ and the warnings button: Tab reaches them, Return and
// Space press them, a screen reader reads them as shown and presses them.
TEST_F(StatusBarWindow, TheNoticeAndTheWarningsAreButtonsForTheKeyboardAndAScreenReader) {
    startActive();
    settings.setText(QStringLiteral("lang"), QStringLiteral("es"));
    model->setNotice(Notice{K::projectSaved, project});
    QTest::qWait(100);
    TextButton* notice = bar()->noticeButton();
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(notice);
    ASSERT_TRUE(ax && ax->actionInterface());
    EXPECT_EQ(ax->role(), QAccessible::PushButton);
    EXPECT_EQ(ax->text(QAccessible::Name), QStringLiteral("✕ ") + noticeText(*model->notice(), Lang::es));
    ASSERT_TRUE(tabTo(window(), notice)) << "Tab never reaches the notice";
    QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(model->notice()) << "Return did not close it";
    model->setNotice(Notice{K::projectSaved, project});
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->notice(); }, 2000)) << "the screen reader did not close it";

    // A mix over 0 dBFS warns.
    for (Track& t : doc.tracks) t.gainDb = 12;
    model->commit(Change::replace(doc.tracks));
    TextButton* warnings = bar()->warningsButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return warnings->isVisible(); }, 30000)) << "no warning";
    ax = QAccessible::queryAccessibleInterface(warnings);
    ASSERT_TRUE(ax && ax->actionInterface());
    EXPECT_EQ(ax->role(), QAccessible::PushButton);
    EXPECT_EQ(ax->text(QAccessible::Name), warnings->text());
    ASSERT_TRUE(tabTo(window(), warnings)) << "Tab never reaches the warnings";
    QTest::keyClick(window()->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(window()->state().showWarnings()) << "Space did not open the list";
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar()->warningsPopup()->isVisible(); }, 2000));
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window()->state().showWarnings(); }, 2000))
        << "the screen reader did not close the list";
}

// What the render became shows beside a notice, in each language at the
// opening size and maximised: cancelled, without an engine, held by a
// failure; the notice stays until the editor closes it.
TEST_F(StatusBarWindow, WhatTheRenderBecameShowsBesideANotice) {
    startActive();
    using Kind = StatusState::Kind;
    const QString waiting = engineUntilCancel(dir.filePath(QStringLiteral("engine")));
    const QString failing = test::failingEngine(
        dir.filePath(QStringLiteral("engine-failing")),
        R"({"code":"E_IO","event":"error","message":"m","reason":"read","path":"/media/lost.wav"})");
    const struct {
        const char* name;
        Kind kind;
        K text;
        std::function<void()> engine; // set before the project is opened
        std::function<void()> after;  // once it renders, or failed
    } cases[] = {
        {"cancelled", Kind::cancelled, K::cancelled, [&] { qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(waiting)); },
         [&] {
             ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
             model->cancelRender();
         }},
        {"engine_missing", Kind::engineMissing, K::engineMissing, [] { qunsetenv("ZUVO_ENGINE_PATH"); }, [] {}},
        {"failed", Kind::held, K::processingHeld, [&] { qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failing)); },
         [] {}},
    };
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const auto& c : cases)
        for (const char* lang : {"ro", "en", "es"})
            for (const QSize size : {QSize(1100, 720), maximised}) {
                const QString where =
                    QStringLiteral("%1_%2_%3").arg(c.name, lang, size == maximised ? "max" : "opening");
                SCOPED_TRACE(where.toStdString());
                settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
                window()->resize(size);
                const int before = model->generation();
                c.engine();
                open();
                ASSERT_TRUE(QTest::qWaitFor([&] { return model->generation() > before; }, 10000));
                c.after();
                QCoro::waitFor(model->settled());
                ASSERT_EQ(bar()->state().kind, c.kind);
                QTest::qWait(100);
                const Lang shown = langFromSetting(QString::fromLatin1(lang));
                const auto* text = bar()->findChild<ToneLabel*>(QStringLiteral("stateText"));
                ASSERT_TRUE(text);
                EXPECT_TRUE(text->isVisible());
                EXPECT_EQ(text->shownText(), L(c.text, shown));
                TextButton* notice = bar()->noticeButton();
                EXPECT_TRUE(notice->isVisible());
                EXPECT_TRUE(notice->text().contains(L(K::projectOpened, shown))) << notice->text().toStdString();
                // Side by side within the bar, left of the version.
                EXPECT_LE(text->geometry().right(), notice->geometry().left());
                EXPECT_GT(notice->width(), 0);
                EXPECT_LE(notice->geometry().right(), bar()->versionLabel()->geometry().left());
                saveGrab(window(), QStringLiteral("state_beside_notice_") + where);
            }
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
}
