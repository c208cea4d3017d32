/*
 * Turns what the engine writes to standard error into typed values. LineSplitter cuts raw bytes
 * into lines; the readers of progress and plan take an event already parsed, while ErrorText and
 * parseFailure take text and parse it themselves. LineSplitter, RenderProgress and ErrorText carry
 * state from call to call, so an instance serves one run, and finish() belongs after the last
 * feed().
 */
#include "model/bridge/engine_events.h"

#include "model/bridge/engine.h"
#include "shell/core/error_token.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {

QByteArrayList LineSplitter::feed(const QByteArray& bytes) {
    // After "ab\ncd" the call returns "ab" and holds "cd"; a following "e\n" then returns "cde".
    pending_ += bytes;
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype lf = pending_.indexOf('\n'); lf >= 0; lf = pending_.indexOf('\n', start)) {
        if (lf > start) lines << pending_.mid(start, lf - start);
        start = lf + 1;
    }
    // Cut once, after the loop, because start indexes the buffer as it was; with no line feed it
    // is still 0 and everything is held.
    pending_.remove(0, start);
    return lines;
}

QByteArrayList LineSplitter::finish() {
    QByteArrayList lines;
    if (!pending_.isEmpty()) lines << pending_;
    pending_.clear();
    return lines;
}

std::optional<double> Engine::fraction(const Json& event, long long tracks) {
    if (!event.is_object()) return std::nullopt;
    const auto kind = event.find("event");
    if (kind == event.end() || !kind->is_string()) return std::nullopt;
    if (*kind == "finished") return 1.0;
    if (*kind == "progress") {
        const auto percent = event.find("percent");
        if (percent == event.end() || !percent->is_number()) return std::nullopt;
        return std::clamp(percent->get<double>() / 100.0, 0.0, 1.0);
    }
    // The track count divides below, so zero or a negative count gives no fraction.
    if (*kind != "track" || tracks < 1) return std::nullopt;
    const auto index = event.find("index");
    const auto phase = event.find("phase");
    if (index == event.end() || !index->is_number_integer() || phase == event.end() || !phase->is_string())
        return std::nullopt;
    double offset = 0;
    if (*phase == "resample") offset = 0.25;
    else if (*phase == "chain") offset = 0.5;
    else if (*phase == "place") offset = 0.9;
    const double i = index->get<double>();
    // With 4 tracks, index 1 in phase "chain" gives (0.5 + 1) / 4 = 0.375. The cap keeps track
    // events below the 1.0 of "finished": index 3 in "place" would give 0.975 and becomes 0.97.
    return std::min((offset + i) / double(tracks), 0.97);
}

std::optional<double> RenderProgress::read(const Json& event) {
    const std::optional<double> f = Engine::fraction(event, tracks_);
    if (!f) return std::nullopt;
    // A fraction exists only for an object with a string "event", so these const lookups find
    // their key.
    const bool track = event["event"] == "track";
    if (event["event"] == "progress") measured_ = true;
    // Once a percent has come, a track event just repeats the last value. After 0.375 from the
    // tracks, 20 percent still shows 0.375 and 50 percent shows 0.5.
    if (!measured_ || !track) shown_ = std::max(shown_, *f);
    return shown_;
}

std::optional<PlannedWork> plannedWork(const Json& event) {
    if (!event.is_object()) return std::nullopt;
    const auto kind = event.find("event");
    if (kind == event.end() || *kind != "planned") return std::nullopt;
    const auto seconds = [&](const char* key) -> std::optional<double> {
        const auto value = event.find(key);
        if (value == event.end() || !value->is_number()) return std::nullopt;
        const double s = value->get<double>();
        return std::isfinite(s) && s >= 0 ? std::optional(s) : std::nullopt;
    };
    const std::optional<double> own = seconds("seconds");
    // The plan stands or falls with "seconds"; an unusable "original" only leaves that field
    // empty.
    if (!own) return std::nullopt;
    return PlannedWork{*own, seconds("original")};
}

namespace {

std::optional<Json> jsonObject(const QString& line) {
    const std::string s = line.toStdString();
    Json j = Json::parse(s, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

bool isErrorEvent(const Json& j) {
    const auto kind = j.find("event");
    return kind != j.end() && kind->is_string() && *kind == "error";
}

} // namespace

namespace {

QString textAt(const Json& j, const char* key) {
    const auto value = j.find(key);
    if (value == j.end() || !value->is_string()) return {};
    const Decoded<QString> text = jsonText(*value, key);
    return text ? *text : QString();
}

std::optional<std::uint64_t> countAt(const Json& j, const char* key) {
    const auto value = j.find(key);
    if (value == j.end() || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

ErrorCause causeOf(const Json& j) {
    ErrorCause cause;
    cause.reason = textAt(j, "reason");
    cause.path = textAt(j, "path");
    cause.track = textAt(j, "track");
    cause.neededBytes = countAt(j, "needed_bytes");
    cause.freeBytes = countAt(j, "free_bytes");
    cause.maxSamples = countAt(j, "max_samples");
    return cause;
}

} // namespace

EngineFailure Engine::parseFailure(const QString& errorText) {
    for (const QString& piece : errorText.split('\n', Qt::SkipEmptyParts)) {
        const std::optional<Json> j = jsonObject(piece);
        if (!j || !isErrorEvent(*j)) continue;
        const QString code = textAt(*j, "code");
        return {code.isNull() ? text(ErrorCode::Unknown) : code, textAt(*j, "message"), causeOf(*j)};
    }
    return {text(ErrorCode::Unknown), errorText};
}

void ErrorText::append(const QString& line) {
    const qsizetype size = line.size() + 1;
    // Lines are parsed only when they would pass the limit. A dropped line adds nothing to chars_,
    // so a shorter one may still fit later, and error events can carry the text past the limit.
    if (chars_ + size > kMaxChars) {
        const std::optional<Json> j = jsonObject(line);
        if (!j || !isErrorEvent(*j)) return;
    }
    chars_ += size;
    text_ += line;
    text_ += '\n';
}

} // namespace zuvo::app
