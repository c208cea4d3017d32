// The render modes and the transport check as processes of the real ZUVO,
// each in fresh folders, with the engine built in this tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "shell/base/theme.h"

namespace {

using zuvo::app::Direction;

struct ModeRun {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    ModeRun() {
        for (const char* name : {"ZUVO_FIXTURES", "ZUVO_VIDEO", "ZUVO_VIDEO_OFFSET", "ZUVO_TRANSPORT", "ZUVO_EDIT_JSON",
                                 "ZUVO_PAIRS", "ZUVO_WORK_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        const auto folder = [this](const char* name, const char* sub) {
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(sub)));
        };
        folder("HOME", "home");
        folder("XDG_CONFIG_HOME", "config");
        folder("XDG_CACHE_HOME", "cache");
        folder("XDG_DATA_HOME", "data");
        folder("XDG_STATE_HOME", "state");
        folder("XDG_RUNTIME_DIR", ".");
        folder("TMPDIR", ".");
        folder("ZUVO_SUPPORT_DIR", "support");
        folder("ZUVO_WORK_BASE", "work");
        folder("ZUVO_LOG_FILE", "ZUVO.log");
        env.insert(QStringLiteral("ZUVO_ENGINE_PATH"), QStringLiteral(ZUVO_CLI));
        env.insert(QStringLiteral("ZUVO_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString path(const QString& name) const { return home.filePath(name); }

    // Standard output's lines and the exit status.
    std::pair<QStringList, int> run(const QString& program, const QStringList& args, int timeoutMs) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home.path());
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " did not end";
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return {out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
    }
    std::pair<QStringList, int> zuvo(const QStringList& args, int timeoutMs = 120000) {
        return run(QStringLiteral(ZUVO_BINARY), args, timeoutMs);
    }
};

const char* const kSchemes[] = {"inchis", "deschis"};

// Keeps a copy of an image beside the build's other artefacts.
void keep(const QString& file, const QString& sub) {
    const QString dir = QStringLiteral(ZUVO_CHECKS_ARTEFACTS "/") + sub;
    QDir().mkpath(dir);
    QFile::remove(dir + QLatin1Char('/') + QFileInfo(file).fileName());
    QFile::copy(file, dir + QLatin1Char('/') + QFileInfo(file).fileName());
}

TEST(RenderModes, SegmentedSheetsWithoutADisplay) {
    ModeRun r;
    r.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString folder = r.path(QStringLiteral("s/deeper")) + QLatin1Char('/'); // made, and doubled slashes
    const auto [lines, status] = r.zuvo({QStringLiteral("--render-segmented"), folder});
    EXPECT_EQ(lines, QStringList{QStringLiteral("stări segment scrise în ") + folder});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"segment_cabina_deschis.png", "segment_cabina_inchis.png", "segment_console_deschis.png",
                           "segment_console_inchis.png"}));
    for (const Direction direction : zuvo::app::kAllDirections) {
        QImage pair[2];
        for (int i = 0; i < 2; ++i) {
            const QString file = folder + QStringLiteral("/segment_") + rawValue(direction) + QLatin1Char('_') +
                                 QLatin1String(kSchemes[i]) + QStringLiteral(".png");
            SCOPED_TRACE(file.toStdString());
            pair[i] = QImage(file);
            ASSERT_FALSE(pair[i].isNull());
            EXPECT_GT(pair[i].width(), 4 * 2 * 100) << "four switches and a code, twice the size";
            EXPECT_GT(pair[i].height(), 3 * 2 * 26);
            EXPECT_EQ(pair[i].pixelColor(4, 4), zuvo::app::palette(direction, i == 0).bg);
            keep(file, QStringLiteral("segmented"));
        }
        EXPECT_EQ(pair[0].size(), pair[1].size());
        EXPECT_NE(pair[0], pair[1]) << "dark and light differ";
    }
}

} // namespace
