// What the real main window tells, on an X server: an import cancelled
// midway names the files it never started, a cancelled export is said as a
// cancelled render and import are, a screen reader reads the time, the
// progress, the inspector's switch and each ⓘ by name, one variant shows
// in use, and an inspector widened in a larger window leaves the timeline
// its room. Grabs are written when ZUVO_GRABS names a folder
// (tools/window-grabs.sh).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "controls/info_button.h"
#include "controls/key_button.h"
#include "model/exporter.h"
#include "model/files/dialogs.h"
#include "model/import_queue.h"
#include "model/mix_export.h"
#include "model/project_import.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/core/lang.h"
#include "shell/core/text_format.h"
#include "shell/tests/real_window.h"
#include "views/common/busy_widgets.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/inspector/caption.h"
#include "views/main_window/content_view.h"
#include "views/main_window/inspector_divider.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/toolbar.h"
#include "views/main_window/toolbar_parts.h"

using namespace zuvo::app;
using zuvo::app::test::engineUntilCancel;
using zuvo::app::test::RealWindow;
using zuvo::app::test::saveGrab;

namespace {

constexpr const char* kLangs[] = {"ro", "en", "es"};

// Saves into one file with its stems; every alert answered with its first button.
class StemsDialogs final : public Dialogs {
public:
    explicit StemsDialogs(QString to) : to_(std::move(to)) {}
    std::optional<SaveAnswer> save(const SavePanel&) override { return SaveAnswer{to_, true}; }
    std::optional<QString> open(const OpenPanel&) override { return std::nullopt; }
    int alert(const Alert&) override { return 0; }

private:
    QString to_;
};

struct TellingWindow : RealWindow {
    void startActive(QSize size = QSize(1100, 720)) {
        start();
        window()->resize(size);
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    StatusBar* bar() const { return window()->content()->statusBar(); }
    int columnWidth() const {
        return window()->content()->findChild<QWidget*>(QStringLiteral("columnScroll"))->parentWidget()->width();
    }
    QAccessibleInterface* ax(QWidget* w) const { return QAccessible::queryAccessibleInterface(w); }
    void language(const char* lang) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
        QTest::qWait(100);
    }
    void tracksRendered() {
        model->commit(Change::replace(fixtureTracks()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 120000));
    }
};

// Every size the window is reviewed at: its opening size and maximised.
std::vector<QSize> sizes(QWidget* window) { return {QSize(1100, 720), window->screen()->availableGeometry().size()}; }

} // namespace

// Twelve files handed over and the import cancelled from the status bar
// during the seventh: the notice names that file and the first of the five
// never started, and counts the others, in each language.
TEST_F(TellingWindow, AnImportCancelledMidwayNamesTheFilesNeverStarted) {
    ASSERT_NO_FATAL_FAILURE(startActive());
    const QString media = dir.filePath(QStringLiteral("Interviuri"));
    QDir().mkpath(media);
    QList<QUrl> files;
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("Interviu Maria Popescu, camera A, dublă %1.aif").arg(i, 2, 10, QChar('0'));
        const QString seconds = i == 7 ? QStringLiteral("600") : QStringLiteral("0.5");
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "24", media + "/" + name, "synth",
                                            seconds, "sine", "300"}),
                  0);
        files << QUrl::fromLocalFile(media + "/" + name);
        names << name;
    }
    importFiles(*model, files);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& now = model->imports().importing();
            return now && now->name == names[6] && now->progress > 0;
        },
        60000))
        << "the seventh never runs";
    ASSERT_EQ(bar()->state().kind, StatusState::Kind::import);
    QTest::mouseClick(bar()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 30000));
    EXPECT_EQ(model->tracks().size(), 6u);

    const Notice told{K::importCancelled, names[6], {Notice{K::importNotStarted, names.mid(7, 3).join(", "), {}, 2}}};
    ASSERT_EQ(model->notice(), told);
    for (const char* lang : kLangs)
        for (const QSize size : sizes(window())) {
            SCOPED_TRACE(lang);
            language(lang);
            window()->resize(size);
            QTest::qWait(100);
            const Lang shown = langFromSetting(QString::fromLatin1(lang));
            const QString text = bar()->noticeButton()->text();
            EXPECT_EQ(text, "✕ " + noticeLine(told, shown)) << "one line";
            for (const QString& name : {names[6], names[7], names[8], names[9]})
                EXPECT_TRUE(text.contains(name)) << name.toStdString();
            EXPECT_FALSE(text.contains(names[10])) << "the first few by name";
            EXPECT_TRUE(text.contains(L(K::importNotStarted, shown)));
            EXPECT_TRUE(text.contains(fillCounts(L(K::namesMore, shown), {2}, shown))) << text.toStdString();
            // Short of room, the line keeps the words of each part and the
            // first file never started.
            const QString painted = bar()->noticeButton()->shownText();
            for (const QString& part : {L(K::importCancelled, shown) + ": ", QStringLiteral("07.aif"),
                                        L(K::importNotStarted, shown) + ": " + names[7]})
                EXPECT_TRUE(painted.contains(part)) << painted.toStdString();
            saveGrab(window(),
                     QStringLiteral("import_cancelled_%1_%2")
                         .arg(lang, size.width() == 1100 ? QStringLiteral("opening") : QStringLiteral("max")));
        }
}

// An export cancelled from the status bar while its stems render leaves
// the window saying so, beside what the render is.
TEST_F(TellingWindow, ACancelledExportIsSaidInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startActive());
    ASSERT_NO_FATAL_FAILURE(tracksRendered());
    const QString to = dir.filePath(QStringLiteral("Exporturi/mix_zuvo.wav"));
    QDir().mkpath(QFileInfo(to).absolutePath());
    StemsDialogs dialogs(to);
    model->setDialogs(&dialogs);
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    bool ended = false;
    [](ProjectModel* m, bool* done) -> QCoro::Task<> {
        co_await m->exporter().exportMix();
        *done = true;
    }(model.get(), &ended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->state().kind == StatusState::Kind::exporting; }, 30000));
    QTest::mouseClick(bar()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
    EXPECT_FALSE(QFile::exists(to));
    ASSERT_EQ(model->notice(), (Notice{K::exportCancelled, to}));
    for (const char* lang : kLangs) {
        language(lang);
        EXPECT_EQ(bar()->state().kind, StatusState::Kind::notice);
        EXPECT_TRUE(bar()->noticeButton()->isVisible());
        EXPECT_TRUE(bar()->noticeButton()->text().contains(L(K::exportCancelled, langFromSetting(lang))));
        saveGrab(window(), QStringLiteral("export_cancelled_%1").arg(lang));
    }
}

// A screen reader reads the time by its name and value, the progress bar's
// percent, the inspector's switch by one name checked while the inspector
// shows, and each ⓘ by its row with its paragraph as description.
TEST_F(TellingWindow, AScreenReaderReadsTheTimeTheProgressTheInspectorSwitchAndEachInfo) {
    settings.setText(QStringLiteral("inspOpen"), QStringLiteral("sec.levelpos"));
    ASSERT_NO_FATAL_FAILURE(startActive());
    ASSERT_NO_FATAL_FAILURE(tracksRendered());
    model->setSelectedID(QStringLiteral("dialog"));
    model->transport().seek(24000, false);
    WindowState& state = window()->state();
    for (const char* lang : kLangs) {
        SCOPED_TRACE(lang);
        language(lang);
        const Lang shown = langFromSetting(QString::fromLatin1(lang));
        QAccessibleInterface* time = ax(toolbar()->timeReadout());
        EXPECT_EQ(time->role(), QAccessible::StaticText);
        EXPECT_EQ(time->text(QAccessible::Name), L(K::playheadTime, shown));
        EXPECT_EQ(time->text(QAccessible::Value), QStringLiteral("00:00.500"));

        KeyButton* toggle = toolbar()->inspectorButton();
        for (const bool hidden : {false, true, false}) {
            state.setInspHidden(hidden);
            QAccessibleInterface* a = ax(toggle);
            EXPECT_TRUE(a->text(QAccessible::Name)
                            .startsWith(tr3(shown, QStringLiteral("Arată inspectorul"),
                                            QStringLiteral("Show inspector"), QStringLiteral("Mostrar inspector"))))
                << a->text(QAccessible::Name).toStdString();
            EXPECT_EQ(a->state().checked, !hidden) << "checked while the inspector shows";
        }

        int infos = 0;
        for (const InspectorTab tab : {InspectorTab::track, InspectorTab::master}) {
            state.setTab(tab);
            QTest::qWait(150);
            for (InfoButton* info : window()->findChildren<InfoButton*>()) {
                if (!info->isVisibleTo(window())) continue;
                ++infos;
                QAccessibleInterface* a = ax(info);
                const QString name = a->text(QAccessible::Name);
                EXPECT_EQ(a->text(QAccessible::Description), info->text());
                EXPECT_TRUE(name.startsWith(L(K::infoAbout, shown).section(QStringLiteral("%@"), 0, 0)))
                    << name.toStdString();
                EXPECT_LT(name.size(), 60) << "named after its row, not by its paragraph: " << name.toStdString();
            }
        }
        EXPECT_GE(infos, 3);
        state.setTab(InspectorTab::track);
        QTest::qWait(150);
        const auto* fadeIn = window()->findChild<QWidget*>(QStringLiteral("fadeInField"));
        ASSERT_TRUE(fadeIn);
        const QString fadeTitle =
            tr3(shown, QStringLiteral("Fade-in"), QStringLiteral("Fade-in"), QStringLiteral("Fundido de entrada"));
        bool named = false;
        for (InfoButton* info : window()->findChildren<InfoButton*>())
            named = named || ax(info)->text(QAccessible::Name) == InfoButton::nameFor(fadeTitle, shown);
        EXPECT_TRUE(named) << "no ⓘ named after Fade-in";
        saveGrab(window(), QStringLiteral("reader_names_%1").arg(lang));
    }

    // The progress bar of a render tells its percent.
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    model->commit(Change::replace(fixtureTracks()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    QTest::qWait(100);
    ProgressBar* progress = bar()->progressBar();
    ASSERT_TRUE(progress->isVisible());
    QAccessibleInterface* a = ax(progress);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), L(K::rendering, langFromSetting(QStringLiteral("es"))));
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_TRUE(text) << "a bare filler";
    ASSERT_TRUE(a->valueInterface()) << "no value, where screen readers take a progress bar's figure";
    progress->setFraction(0.427);
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 42);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("42 %"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("42 %"));
    model->cancelRender();
    QCoro::waitFor(model->settled());
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
}

// Two variants holding the same settings as the track: one of them, the
// first, shows in use; applying the other would change nothing.
TEST_F(TellingWindow, OfVariantsWithEqualSettingsOneShowsInUse) {
    settings.setText(QStringLiteral("inspOpen"), QStringLiteral("sec.variants"));
    ASSERT_NO_FATAL_FAILURE(startActive());
    std::vector<Track> tracks = fixtureTracks();
    Track& dialog = tracks.front();
    dialog.variants = std::vector<ProcVariant>{{"A", "Varianta A", dialog.effectiveProc()},
                                               {"B", "Tăieturi dure", dialog.effectiveProc()}};
    model->commit(Change::replace(tracks));
    model->setSelectedID(dialog.id);
    for (const char* lang : kLangs) {
        SCOPED_TRACE(lang);
        language(lang);
        QTest::qWait(150);
        const QString inUse = tr3(langFromSetting(QString::fromLatin1(lang)), QStringLiteral("în uz"),
                                  QStringLiteral("in use"), QStringLiteral("en uso"));
        QStringList shownInUse;
        for (int row = 0; row < 2; ++row) {
            auto* line = window()->findChild<QWidget*>(QStringLiteral("variantRow%1").arg(row));
            ASSERT_TRUE(line && line->isVisibleTo(window()));
            for (insp::Caption* c : line->findChildren<insp::Caption*>())
                if (c->text() == inUse && c->isVisibleTo(window())) shownInUse << QString::number(row);
            auto* apply = line->findChild<KeyButton*>();
            ASSERT_TRUE(apply);
            EXPECT_FALSE(apply->isEnabled()) << "row " << row << ": applying it would change nothing";
        }
        EXPECT_EQ(shownInUse, QStringList{"0"});
        saveGrab(window(), QStringLiteral("variants_one_in_use_%1").arg(lang));
    }
}

// An inspector widened to 560 px in a maximised window comes back, after a
// restart in the 1100 × 720 opening window, narrowed so that the timeline
// keeps its room; the width stays stored and shows again maximised.
TEST_F(TellingWindow, AnInspectorWidenedInALargerWindowLeavesTheTimelineItsRoom) {
    settings.setNumber(QStringLiteral("inspectorW"), 560);
    ASSERT_NO_FATAL_FAILURE(startActive());
    model->commit(Change::replace(fixtureTracks()));
    for (const char* lang : kLangs)
        for (const QSize size : sizes(window())) {
            SCOPED_TRACE(lang);
            language(lang);
            window()->resize(size);
            QTest::qWait(150);
            ContentView* content = window()->content();
            const int column = columnWidth();
            if (size.width() == 1100) {
                EXPECT_EQ(column, int(InspectorDivider::widestFor(content->width())));
                EXPECT_GE(content->timelineArea()->width(), InspectorDivider::kLeastTimelinePx);
            } else {
                EXPECT_EQ(column, 560) << "a window of " << content->width() << " px";
            }
            EXPECT_EQ(settings.number(QStringLiteral("inspectorW")), 560) << "the editor's width stays stored";
            saveGrab(window(),
                     QStringLiteral("inspector_560_%1_%2")
                         .arg(lang, size.width() == 1100 ? QStringLiteral("opening") : QStringLiteral("max")));
        }
}
