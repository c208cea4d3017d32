// What the ZUVO window in Resolve does with the files of a send, for the
// tests' stand-ins of it.
#pragma once

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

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
