// What the ZUVO window in Resolve does with the files of a hand-off and a
// send, for the tests' stand-ins of it: the media it hands off, the files
// it reads and the answers it writes.
#pragma once

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zuvo::app {

// The file's bytes, empty when it cannot be read.
inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file over whatever it held.
inline void putBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A 16-bit WAV at 48 kHz made by sox at `path` from `synth`, the words after
// "synth" (e.g. {"2", "sine", "440", "gain", "-12"}); dithered as sox does
// unless `dither` is off. Returns the path.
inline QString soxWav(const QString& path, const QStringList& synth, int channels = 1, bool dither = true) {
    QStringList args;
    if (!dither) args << "-D";
    args << QStringList{"-n", "-r", "48000", "-c", QString::number(channels), "-b", "16", path, "synth"} << synth;
    QProcess sox;
    sox.start("sox", args);
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
}

// The destination check waiting in the state folder, if there is one.
inline std::optional<nlohmann::json> checkRequest(const QString& stateDir) {
    const QByteArray bytes = readBytes(stateDir + "/check_request.json");
    if (bytes.isEmpty()) return std::nullopt;
    return nlohmann::json::parse(bytes.toStdString());
}

// The status file that answers `request` with `answer`.
inline QByteArray checkAnswer(nlohmann::json answer, const nlohmann::json& request) {
    answer["request_id"] = request["id"];
    return QByteArray::fromStdString(answer.dump());
}

} // namespace zuvo::app
