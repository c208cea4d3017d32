/*
 * Builds and reads the lines of a hand-over as plain functions on bytes, with no connection or
 * state of their own. A start splits its files with batches() and wraps them with message(); the
 * owner passes the line through readRequest() and answerTo(), and the start interprets the reply
 * with readAnswer(). Both directions depend on whether a version was said, since the same "ok"
 * means different things after a bare list and after a versioned message.
 */
#include "shell/hand_over.h"

#include <nlohmann/json.hpp>

#include "shell/core/json_nesting.h"

namespace zuvo::app::hand_over {

namespace {

using PlainJson = nlohmann::json;

const QByteArray kOk = QByteArrayLiteral("ok\n");
const QByteArray kNo = QByteArrayLiteral("no\n");

PlainJson listOf(const QStringList& files) {
    PlainJson list = PlainJson::array();
    for (const QString& f : files) list.push_back(f.toStdString());
    return list;
}

// One entry that is not a string rejects the whole list, so files are not dropped silently.
std::optional<QStringList> filesOf(const PlainJson& list) {
    if (!list.is_array()) return std::nullopt;
    QStringList files;
    for (const PlainJson& v : list) {
        if (!v.is_string()) return std::nullopt;
        files << QString::fromStdString(v.get<std::string>());
    }
    return files;
}

QByteArray versioned(const char* word) { return QByteArray(word) + ' ' + QByteArray::number(kVersion) + '\n'; }

} // namespace

QList<QStringList> batches(const QStringList& files) {
    // The longer message's frame, with the line's end; each file adds its
    // text and a comma.
    const std::size_t empty = message({}, Speaks::current).size();
    QList<QStringList> out{{}};
    std::size_t bytes = empty;
    for (const QString& f : files) {
        // The dumped text includes quotes and escapes, which can make it longer than the name; the
        // 1 is for the comma.
        const std::size_t size = PlainJson(f.toStdString()).dump().size() + 1;
        // A batch takes its first file whatever its size, so no empty batch comes before a long
        // name.
        if (!out.last().isEmpty() && bytes + size > std::size_t(kMaxLineBytes)) {
            out.append(QStringList());
            bytes = empty;
        }
        out.last() << f;
        bytes += size;
    }
    return out;
}

QByteArray message(const QStringList& files, Speaks speaks) {
    if (speaks != Speaks::current) return QByteArray::fromStdString(listOf(files).dump()) + '\n';
    const PlainJson doc = {{"version", kVersion}, {"files", listOf(files)}};
    return QByteArray::fromStdString(doc.dump()) + '\n';
}

Request readRequest(const QByteArray& line) {
    // A message nests two deep at most: nothing deeper is parsed.
    if (jsonNesting(line) > 2) return {std::nullopt, line.trimmed().startsWith('{')};
    // With exceptions off, a parse error gives a discarded value, neither array nor object, and
    // ends as an unversioned request without files.
    const PlainJson doc = PlainJson::parse(line.constBegin(), line.constEnd(), nullptr, false);
    if (doc.is_array()) return {filesOf(doc), false};
    if (!doc.is_object()) return {std::nullopt, false};
    const auto version = doc.find("version");
    const auto files = doc.find("files");
    // The type is checked before get(), which would throw on a string.
    if (version == doc.end() || !version->is_number_integer() || version->get<std::int64_t>() != kVersion ||
        files == doc.end())
        return {std::nullopt, true};
    return {filesOf(*files), true};
}

QByteArray answerTo(const Request& request) {
    if (!request.versioned) return request.files ? kOk : kNo;
    return versioned(request.files ? "ok" : "no");
}

Answer readAnswer(const QByteArray& line, Speaks spokenAs) {
    if (spokenAs != Speaks::current) {
        if (line == kOk) return Answer::taken;
        if (line == kNo) return Answer::refused;
        return Answer::unknown;
    }
    if (line == versioned("ok")) return Answer::taken;
    // A refusal counts with any version after it, while "ok" must name this one.
    if (line.startsWith("no ")) return Answer::refused;
    if (line == kOk) return Answer::earlierOpensAtOk;
    if (line == kNo) return Answer::earlierOpensAtGo;
    return Answer::unknown;
}

} // namespace zuvo::app::hand_over
