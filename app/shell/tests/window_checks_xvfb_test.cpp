// Checks in the real main window on an X server (run under xvfb-run) of
// what the editor is shown: the question before a project replaces work
// whose file changed since, a render's progress and Cancel beside a notice,
// the alert of a document the desktop does not open, the notice of exports
// a start left unsettled read at its contrast, every file an import refused
// readable until the notice is closed, with grabs of each window or alert checked
// written when ZUVO_GRABS names a folder (tools/window-grabs.sh).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "controls/key_button.h"
#include "model/files/export_journal.h"
#include "model/files/start_settle.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "shell/app_menus.h"
#include "shell/core/file_lock.h"
#include "shell/core/lang.h"
#include "shell/core/log.h"
#include "shell/qt_dialogs.h"
#include "shell/shortcut_action.h"
#include "shell/tests/real_window.h"
#include "views/common/busy_widgets.h"
#include "views/main_window/banner.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"

using namespace zuvo::app;
using zuvo::app::test::alertShownBy;
using zuvo::app::test::grabFile;
using zuvo::app::test::RealWindow;
using zuvo::app::test::saveGrab;

namespace {

// Saves to and opens the files it is given; its alerts are Qt's, on screen.
class PanelDialogs final : public Dialogs {
public:
    std::optional<SaveAnswer> save(const SavePanel&) override { return SaveAnswer{saveTo}; }
    std::optional<QString> open(const OpenPanel&) override { return openFile; }
    int alert(const Alert& alert) override { return onScreen_.alert(alert); }
    QString saveTo;
    QString openFile;

private:
    QtDialogs onScreen_;
};

void writeProject(const QString& path, const std::vector<Track>& tracks) {
    ProjectFile doc;
    doc.tracks = tracks;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(doc.encode());
}

QStringList idsOf(const std::vector<Track>& tracks) {
    QStringList ids;
    for (const Track& t : tracks) ids << t.id;
    return ids;
}

} // namespace

// Tracks saved as a project whose file another program then moves, removes
// or rewrites are not the file's any more: Open project asks before it
// replaces them, within the same run as after a restart.
TEST_F(RealWindow, OpenProjectAsksWhenTheSavedFileIsGoneOrChanged) {
    start();
    PanelDialogs dialogs;
    model->setDialogs(&dialogs);
    const std::vector<Track> tracks = fixtureTracks();
    const QString job = dir.filePath(QStringLiteral("job.zuvo"));
    const QString next = dir.filePath(QStringLiteral("Interviu Maria Popescu, montaj final.zuvo"));
    writeProject(next, {tracks[2]});
    const struct {
        const char* name;
        const char* lang;
        std::function<void()> change; // to job.zuvo, after the save
        bool asked;
    } cases[] = {
        {"moved", "es", [&] { ASSERT_TRUE(QFile::rename(job, dir.filePath(QStringLiteral("moved.zuvo")))); }, true},
        {"removed", "ro", [&] { ASSERT_TRUE(QFile::remove(job)); }, true},
        {"rewritten", "en", [&] { writeProject(job, {tracks[1]}); }, true},
        {"as saved", "en", [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(c.lang));
        window()->resize(1100, 720);
        model->commit(Change::replace(tracks).quiet());
        dialogs.saveTo = job;
        app->menus()->actionItem(ShortcutAction::saveProject)->trigger();
        ASSERT_TRUE(QFile::exists(job));
        c.change();
        dialogs.openFile = next;
        const QString shown =
            alertShownBy([&] { app->menus()->actionItem(ShortcutAction::openProject)->trigger(); },
                         grabFile(QStringLiteral("open_project_file_%1_%2").arg(QString::fromLatin1(c.name), c.lang)));
        const Lang lang = langFromSetting(QString::fromLatin1(c.lang));
        if (c.asked) {
            EXPECT_TRUE(shown.contains(L(K::openUnsavedTitle, lang))) << shown.toStdString();
            EXPECT_EQ(idsOf(model->tracks()), idsOf(tracks)) << "cancelled: the tracks stay";
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
            EXPECT_EQ(idsOf(model->tracks()), QStringList{tracks[2].id});
        }
        QFile::remove(job);
    }
}

// A notice never hides a running render: a project opened over another
// renders with its progress bar, its percent and Cancel beside the notice
// that it was opened, in each language at the opening size and maximised,
// and Cancel stops it.
TEST_F(RealWindow, ARenderKeepsItsBarAndCancelBesideANotice) {
    start();
    const std::vector<Track> tracks = fixtureTracks();
    // An engine whose renders take their time.
    QFile slow(dir.filePath(QStringLiteral("engine-slow")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("#!/bin/sh\n[ \"$1\" = render ] && sleep 60\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    slow.close();
    slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(slow.fileName()));
    ProjectFile doc;
    doc.tracks = tracks;
    const QString project =
        dir.filePath(QStringLiteral("Interviu Maria Popescu, camera A, montaj final pentru client.zuvo"));
    StatusBar* bar = window()->content()->statusBar();
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* lang : {"ro", "en", "es"})
        for (const QSize size : {QSize(1100, 720), maximised}) {
            SCOPED_TRACE(std::string(lang) + (size == maximised ? " maximised" : " at the opening size"));
            settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
            window()->resize(size);
            model->apply(doc.encode(), project);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
            QTest::qWait(150);
            const Lang shown = langFromSetting(QString::fromLatin1(lang));
            EXPECT_EQ(bar->state().kind, StatusState::Kind::render);
            EXPECT_TRUE(bar->noticeButton()->isVisible());
            EXPECT_TRUE(bar->noticeButton()->text().contains(L(K::projectOpened, shown)))
                << bar->noticeButton()->text().toStdString();
            EXPECT_TRUE(bar->progressBar()->isVisible());
            EXPECT_TRUE(bar->findChild<ToneLabel*>(QStringLiteral("stateText"))->isVisible());
            ASSERT_TRUE(bar->cancelButton()->isVisible());
            // All of it within the bar, left of the version.
            for (QWidget* item :
                 std::initializer_list<QWidget*>{bar->progressBar(), bar->cancelButton(), bar->noticeButton()}) {
                EXPECT_GT(item->width(), 0);
                EXPECT_LE(item->geometry().right(), bar->versionLabel()->geometry().left());
            }
            saveGrab(window(),
                     QStringLiteral("render_beside_notice_%1_%2").arg(lang, size == maximised ? "max" : "opening"));
            QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 10000));
            EXPECT_TRUE(model->results().cancelNote());
        }
}

// A document the desktop's opener refuses (an xdg-open that exits 3, as when
// no application handles the type) gets the alert that names its path, in
// each language, from Help's manual, third-party components and log; the
// log says it was not opened.
TEST_F(RealWindow, ADocumentTheOpenerRefusesGetsItsAlert) {
    const QString docs = helpDocuments();
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile opener(bin + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    start();
    window()->resize(1100, 720);
    const auto logText = [] {
        QFile f(Log::url());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const struct {
        const char* name;
        QAction* (AppMenus::*item)() const;
        QString path;
        const char* notDone;
    } items[] = {{"manual", &AppMenus::manualItem, docs + "/Manual/ZUVO_Manual_RO.pdf", "nu a putut fi deschis "},
                 {"notices", &AppMenus::noticesItem, docs + "/THIRD_PARTY_NOTICES.txt", "nu a putut fi deschis "},
                 {"log", &AppMenus::showLogItem, Log::url(), "nu a putut fi arătat "}};
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
        for (const auto& item : items) {
            SCOPED_TRACE(std::string(item.name) + " " + lang);
            const qsizetype logged = logText().size();
            const QString shown = alertShownBy(
                [&] { (app->menus()->*item.item)()->trigger(); },
                grabFile(QStringLiteral("document_refused_%1_%2").arg(QString::fromLatin1(item.name), lang)), 10000);
            EXPECT_TRUE(shown.contains(item.path)) << shown.toStdString();
            const QString added = logText().mid(logged);
            EXPECT_TRUE(added.contains(QString::fromUtf8(item.notDone) + item.path)) << added.toStdString();
        }
    }
    qputenv("PATH", path);
}

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn on `widget` as the window shows it: the
// commonest colour of its rectangle in a grab of the window is the ground,
// the colour that stands out most from it the text.
double textContrast(QWidget* window, QWidget* widget) {
    const QImage image = window->grab().toImage();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    if (counts.empty()) return 0;
    const QColor ground(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first);
    double most = 1;
    for (const auto& [rgb, n] : counts) most = std::max(most, contrast(QColor(rgb), ground));
    return most;
}

} // namespace

// The notice of exports a start left unsettled is set before the window
// exists, as the start sets it: its text reads on the banner at a contrast
// of at least 4.5:1, in both directions and both appearances, and it says,
// in each language, what is missing, which file of each hidden folder is
// the new mix and which the old, and what ends the notice.
TEST_F(RealWindow, TheNoticeOfUnsettledExportsReadsAndSaysWhereEachMixIs) {
    const QString support = dir.filePath(QStringLiteral("support"));
    const QString exports = dir.filePath(QStringLiteral("Exports/Interviu Maria Popescu, montaj final"));
    const QString cut = QStringLiteral("Interviu_Maria_Popescu_camera_A_take_3_mix_final_pentru_client");
    // Cut off while placing by an earlier version: one with the old mix moved
    // aside and the new one still hidden, one with the new mix placed.
    const struct {
        QString name;
        QString tag;
        bool placed;
    } cutOff[] = {{cut, QStringLiteral("0badcafe"), false}, {QStringLiteral("mix"), QStringLiteral("0123abcd"), true}};
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    for (const auto& e : cutOff) {
        const QString wav = exports + "/" + e.name + ".wav";
        const QString hidden = exports + "/." + e.name + ".zuvo-export-" + e.tag;
        write(hidden + "/backup_0_" + e.name + ".wav", "old mix");
        write(e.placed ? wav : hidden + "/new.wav", "new mix");
        write(hidden + "/new_stems/d.wav", "new stem");
        write(exportJournalDir(support) + "/export-" + e.tag + ".json",
              R"({"format":"zuvo.export-journal/1","phase":"placing","wav":")" + wav.toUtf8() + R"(","tag":")" +
                  e.tag.toUtf8() + R"(","report":false,"stems":true})");
    }
    FileLock owner(support + QStringLiteral("/owner.lock"));
    ASSERT_EQ(owner.takeExclusive(), FileLock::State::held);
    const StartSettled settled = settleAtStart(owner, support, dir.filePath(QStringLiteral("work")), settings);
    ASSERT_EQ(settled.exports.size(), 2u);
    start([&](ProjectModel& m) { m.setIssue(settled.notice()); });
    Banner* banner = window()->content()->banner();
    window()->resize(1100, 720);
    QTest::qWait(150);
    EXPECT_GE(textContrast(window(), banner->textLabel()), 4.5) << "as the window first shows it";

    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
        const Lang shown = langFromSetting(QString::fromLatin1(lang));
        const QString text = banner->textLabel()->text();
        // Each export on a line, where its mixes are indented under it.
        const QString indent = QStringLiteral("\n    ");
        for (const QString& lines :
             {L(K::exportUnsettled, shown),
              L(K::exportUnsettledNoMix, shown) + ": " + exports + "/" + cut + ".wav" + indent +
                  L(K::exportUnsettledNew, shown) + ": ." + cut + ".zuvo-export-0badcafe/new.wav" + indent +
                  L(K::exportUnsettledOld, shown) + ": ." + cut + ".zuvo-export-0badcafe/backup_0_" + cut + ".wav",
              L(K::exportUnsettledAt, shown) + ": " + exports + "/mix.wav" + indent + L(K::exportUnsettledOld, shown) +
                  ": .mix.zuvo-export-0123abcd/backup_0_mix.wav"})
            EXPECT_TRUE(text.contains(lines)) << lines.toStdString() << "\nin\n" << text.toStdString();
        for (const QSize size : {opening, maximised}) {
            window()->resize(size);
            QTest::qWait(150);
            saveGrab(window(),
                     QStringLiteral("exports_unsettled_%1_%2").arg(lang, size == opening ? "opening" : "max"));
        }
    }
    window()->resize(opening);
    settings.setText(QStringLiteral("lang"), QStringLiteral("en"));
    for (const char* direction : {"console", "cabina"})
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(std::string(direction) + " " + appearance);
            settings.setText(QStringLiteral("direction"), QString::fromLatin1(direction));
            settings.setText(QStringLiteral("appearance"), QString::fromLatin1(appearance));
            QTest::qWait(150);
            EXPECT_GE(textContrast(window(), banner->textLabel()), 4.5);
        }
}

// Seventeen files an import refuses, with long names, for two reasons:
// every name can be read in the banner (it grows with its lines and
// scrolls beyond, nothing cut at its top or bottom), in each language at
// the opening size and maximised; a later import leaves the notice and adds
// what it refuses, until the editor closes it.
TEST_F(RealWindow, EveryFileAnImportRefusesCanBeReadUntilTheNoticeIsClosed) {
    start();
    const QString media = dir.filePath(QStringLiteral("refused"));
    QDir().mkpath(media);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(media + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    QList<QUrl> refused;
    QStringList names;
    for (int i = 1; i <= 17; ++i) {
        const bool text = i % 2;
        names << QStringLiteral("Interviu Maria Popescu, camera A, dubla %1 – %2")
                     .arg(i)
                     .arg(text ? QStringLiteral("note de producție.txt") : QStringLiteral("sunet de cameră.wav"));
        refused << write(names.last(), text ? QByteArray("not audio") : QByteArray("RIFF"));
    }
    const QUrl good = QUrl::fromLocalFile(fixtureTracks()[0].url.toLocalFile());
    Banner* banner = window()->content()->banner();
    QLabel* label = banner->textLabel();
    QScrollArea* scroll = banner->textScroll();
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* lang : {"ro", "en", "es"})
        for (const QSize size : {opening, maximised}) {
            SCOPED_TRACE(std::string(lang) + (size == maximised ? " maximised" : " at the opening size"));
            settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
            window()->resize(size);
            model->setIssue(std::nullopt);
            importFiles(*model, refused);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 60000));
            QTest::qWait(150);
            for (const QString& name : names) EXPECT_TRUE(label->text().contains(name)) << name.toStdString();
            // Laid out whole, in view or reached by the scroll bar, and
            // nothing of the banner's text outside the window.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                      std::max(0, label->height() - scroll->viewport()->height()));
            EXPECT_GE(scroll->mapTo(window(), QPoint(0, 0)).y(), 0);
            EXPECT_LE(scroll->mapTo(window(), QPoint(0, scroll->height())).y(), window()->height());
            saveGrab(window(),
                     QStringLiteral("import_refused_17_%1_%2").arg(lang, size == maximised ? "max" : "opening"));

            // A later import of a good file and one more refused.
            const Notice before = *model->issue();
            const QUrl more = write(QStringLiteral("Ambianță hol, camera B.txt"), "not audio");
            importFiles(*model, {good, more});
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 60000));
            ASSERT_TRUE(model->issue()) << "the notice stays";
            EXPECT_EQ(model->issue()->key, before.key);
            EXPECT_TRUE(label->text().contains(QStringLiteral("Ambianță hol, camera B.txt")));
            for (const QString& name : names) EXPECT_TRUE(label->text().contains(name)) << name.toStdString();
            QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
            EXPECT_FALSE(model->issue());
            model->commit(Change::replace({}).quiet());
        }
}
