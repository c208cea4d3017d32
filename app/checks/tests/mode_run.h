// A check mode run as a process of the real ZUVO, in fresh folders,
// offscreen, with the engine built in this tree.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace zuvo::app::checks::test {

// The environment of a check mode's process: no mode variable or display
// of the caller's, every folder inside `home`, the engine built in this
// tree, the null sound output, offscreen.
inline QProcessEnvironment modeEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZUVO_FIXTURES", "ZUVO_LONG", "ZUVO_VIDEO", "ZUVO_VIDEO_OFFSET", "ZUVO_TRANSPORT",
                             "ZUVO_EDIT_JSON", "ZUVO_PAIRS", "ZUVO_WORK_DIR", "ZUVO_STORAGE_ROOT", "ZUVO_RESOLVE_JSON",
                             "ZUVO_STREAM", "ZUVO_TOL", "ZUVO_VIDEO_CHECK_ONLY", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    const auto folder = [&](const char* name, const char* sub) {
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
    return env;
}

struct ModeRun {
    QTemporaryDir home;
    QProcessEnvironment env = modeEnvironment(home);

    QString path(const QString& name) const { return home.filePath(name); }

    // Makes the folders the environment names, for a mode that expects
    // them to be there.
    void makeFolders() const {
        for (const char* sub : {"home", "config", "cache", "data", "state", "support", "work"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
    }

    // Standard output's lines and the exit status (-1 when the program
    // crashed).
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

    // The text of a file in the home folder; empty when it cannot be read.
    QString text(const QString& name) const {
        QFile f(home.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool tool(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

} // namespace zuvo::app::checks::test
