/*
 * Holds two conversations with Resolve through files: a request answered in status.json, and a
 * wait for ack.json. Each coroutine reads a file, parses it and pauses on the SendClock until an
 * answer, a cancel or a limit ends the loop. A file that is absent, too large or not yet a JSON
 * object counts as no answer and is read again. A status answer must repeat the id made for its
 * request, while an acknowledgement is found by its folder alone. Fields of the wrong type become
 * empty text, false or nothing rather than an error.
 */
#include "resolve/send/exchange.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "shell/core/atomic_file.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

using nlohmann::json;

constexpr qint64 kMaxAnswerBytes = 1 << 20;
constexpr int kCheckReads = 24;
// A pause follows each of the 24 reads, the last included, so an unanswered check gives up after
// about 24 × 500 ms = 12 s.
constexpr std::int64_t kCheckPauseMs = 500;
constexpr std::int64_t kAckPauseMs = 700;
constexpr std::int64_t kAckLongMs = 12000;
constexpr std::int64_t kAckLimitMs = 3600000;

QString text(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Unlike text(), keeps a missing or non-string value apart from an empty one, so pair() shows "?"
// only for the former.
std::optional<QString> optText(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Whole numbers only: 12.0 is 12, 12.5 is none.
std::optional<std::int64_t> wholeNumber(const json& v) {
    if (v.is_number_integer()) {
        // nlohmann stores non-negative integers parsed from text as unsigned; one above the signed
        // maximum would turn negative in the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies under 2^63 (about 9.22e18), so the cast stays defined. The int64 maximum
        // itself would round up to 2^63 as a double and let that value through.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<json> parseObject(const QByteArray& bytes) {
    // The last argument turns exceptions off: a half-written file gives a discarded value, and the
    // polling loops simply try again.
    json v = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    return v;
}

QString pair(const json& o, const char* key) {
    const auto it = o.find(key);
    const json empty = json::object();
    const json& sub = (it != o.end() && it->is_object()) ? *it : empty;
    return optText(sub, "project").value_or("?") + " / " + optText(sub, "timeline").value_or("?");
}

// Callers drop the whole array when one element is not an object, not just that element. An empty
// array passes.
bool allObjects(const json& a) {
    return std::all_of(a.begin(), a.end(), [](const json& e) { return e.is_object(); });
}

} // namespace

QString sendStateDir(const ResolveRef& ref) {
    // A relative folder would land wherever the application was started: none.
    auto absolute = [](const std::optional<QString>& dir) { return dir && QDir::isAbsolutePath(*dir); };
    // An explicit folder need not exist yet, since checkDestination creates it.
    if (absolute(ref.stateDir)) return *ref.stateDir;
    if (absolute(ref.returnDir)) {
        // cleanPath works on the text alone: /a/b/c/d becomes /a/b/state, without following
        // symbolic links.
        const QString derived = QDir::cleanPath(*ref.returnDir + "/../../state");
        if (QFileInfo(derived).isDir()) return derived;
    }
    return {};
}

QByteArray checkRequestJson(const QString& id, const QString& handoff, const QDateTime& at) {
    // The time goes out as seconds with a fraction, so 1500 ms is written as 1.5.
    const json o = {{"id", id.toStdString()},
                    {"handoff", handoff.toStdString()},
                    {"at", static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0}};
    return QByteArray::fromStdString(o.dump());
}

std::optional<DestCheck> parseStatus(const QByteArray& bytes, const QString& id) {
    const std::optional<json> o = parseObject(bytes);
    if (!o) return std::nullopt;
    const std::optional<QString> rid = optText(*o, "request_id");
    // status.json can still hold the answer to an earlier request; another id therefore means "not
    // answered yet", not a refusal.
    if (!rid || *rid != id) return std::nullopt;
    DestCheck c;
    c.source = pair(*o, "source");
    c.dest = pair(*o, "destination");
    const auto ok = o->find("ok");
    // Only a JSON true accepts the destination; a missing key, 1 or "true" counts as a refusal.
    c.ok = ok != o->end() && ok->is_boolean() && ok->get<bool>();
    c.reason = text(*o, "reason");
    c.identity = text(*o, "identity");
    const auto d = o->find("destination");
    // c.dest above is the display form with "?" in its gaps; these fields leave a gap empty.
    if (d != o->end() && d->is_object()) {
        c.project = text(*d, "project");
        c.timeline = text(*d, "timeline");
        c.kind = text(*d, "kind");
    }
    const auto sets = o->find("zuvo_sets");
    if (sets != o->end() && sets->is_array() && allObjects(*sets)) {
        for (const json& s : *sets) {
            ZuvoSet z;
            z.stamp = text(s, "stamp");
            const auto in = s.find("intact");
            z.intact = in != s.end() && in->is_boolean() && in->get<bool>();
            const auto tr = s.find("tracks");
            if (tr != s.end() && tr->is_array() && allObjects(*tr))
                for (const json& t : *tr)
                    if (auto n = optText(t, "name")) z.tracks << *n;
            c.sets.push_back(std::move(z));
        }
    }
    return c;
}

QString destLogLine(const DestCheck& check) {
    return "destinație: " + QString(check.ok ? "OK" : "REFUZATĂ") + " — sursă " + Log::shortName(check.source) + " → " +
           Log::shortName(check.dest) + ": " + Log::shortName(check.reason);
}

std::optional<QByteArray> readAnswerFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxAnswerBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The file can grow between the size test and the read. Asking for one byte more than allowed
    // reveals that, and the test below then rejects it.
    QByteArray bytes = file.read(kMaxAnswerBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxAnswerBytes) return std::nullopt;
    return bytes;
}

// The coroutine frame keeps its own copies of the by-value parameters across pauses, but only a
// reference to the clock, which must outlive the task.
QCoro::Task<DestCheck> checkDestination(ResolveRef ref, SendClock& clock, SendCancelToken cancel, Lang lang) {
    DestCheck failed;
    if (!ref.handoffID || ref.handoffID->isEmpty()) {
        failed.reason = L(K::sendNoRef, lang);
        co_return failed;
    }
    const QString state = sendStateDir(ref);
    if (state.isEmpty()) {
        failed.reason = L(K::sendNoRef, lang);
        co_return failed;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QDateTime at = clock.nowUtc();
    // A folder that cannot be made shows up as a failed write below and is reported as
    // sendWriteFail.
    QDir().mkpath(state);
    FileOps ops;
    if (!writeFileAtomically(ops, QDir(state).filePath("check_request.json"), checkRequestJson(id, *ref.handoffID, at))
             .ok()) {
        failed.reason = L(K::sendWriteFail, lang);
        co_return failed;
    }
    Log::write("resolve", "verificare destinație cerută pentru transferul " + *ref.handoffID);
    const QString status = QDir(state).filePath("status.json");
    for (int read = 0; read < kCheckReads; ++read) {
        // Cancelling leaves the loop, so it ends with the same log line and reason as a check
        // nobody answered.
        if (cancel && cancel->cancelled()) break;
        if (const std::optional<QByteArray> bytes = readAnswerFile(status)) {
            if (std::optional<DestCheck> answer = parseStatus(*bytes, id)) {
                Log::write("resolve", destLogLine(*answer));
                co_return *answer;
            }
        }
        auto pause = clock.pause(kCheckPauseMs, cancel);
        co_await pause;
    }
    Log::write("resolve", "verificare destinație: fără răspuns de la fereastra din Resolve");
    failed.reason = L(K::sendCheckTimeout, lang);
    co_return failed;
}

QString ackTracksText(const std::vector<std::int64_t>& numbers) {
    if (numbers.empty()) return {};
    // Only the smallest and largest numbers are shown, whatever the order or the gaps: 7, 5 and 5,
    // 7 both give 5–7, and so does 5, 6, 7. The iterators are dereferenced, which is why an empty
    // list returns first.
    const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
    if (numbers.size() == 1) return QString::number(numbers.front());
    return QString::number(*lo) + QChar(0x2013) + QString::number(*hi);
}

std::optional<AckResult> parseAck(const QByteArray& bytes, Lang lang) {
    const std::optional<json> o = parseObject(bytes);
    if (!o) return std::nullopt;
    AckResult a;
    a.project = text(*o, "project");
    a.timeline = text(*o, "timeline");
    a.note = text(*o, "message");
    const std::optional<QString> status = optText(*o, "status");
    // Exactly "ok" is a success. An object with no status, or with another text, is a refusal and
    // ends the wait just as a success does.
    a.ok = status && *status == "ok";
    if (a.ok) {
        std::vector<std::int64_t> numbers;
        const auto tr = o->find("tracks");
        if (tr != o->end() && tr->is_array() && allObjects(*tr)) {
            for (const json& t : *tr) {
                const auto n = t.find("track");
                // Number and name are taken independently, so a track without a whole number still
                // adds its name, and the two lists can differ in length.
                if (n != t.end())
                    if (auto v = wholeNumber(*n)) numbers.push_back(*v);
                if (auto name = optText(t, "name")) a.names << *name;
            }
        }
        a.tracksText = ackTracksText(numbers);
    } else {
        // The message of a refusal becomes its cause; a general text stands in when there is none.
        a.cause = a.note.isEmpty() ? L(K::sendResolveRefused, lang) : a.note;
        a.recover = L(K::sendRecover, lang);
    }
    return a;
}

QCoro::Task<std::optional<AckResult>> awaitAck(QString out, SendClock& clock, SendCancelToken cancel, Lang lang,
                                               std::function<bool()> markWaitedLong) {
    const std::int64_t start = clock.elapsedMs();
    const QString path = QDir(out).filePath("ack.json");
    while (true) {
        if (cancel && cancel->cancelled()) co_return std::nullopt;
        const std::int64_t waited = clock.elapsedMs() - start;
        // Measured by the clock rather than by counting rounds, so slow reads do not stretch the
        // limit. It comes before the read: once the hour is up, the file is not looked at again.
        if (waited >= kAckLimitMs) co_return std::nullopt;
        if (const std::optional<QByteArray> bytes = readAnswerFile(path)) {
            if (std::optional<AckResult> ack = parseAck(*bytes, lang)) {
                if (ack->ok)
                    Log::write("resolve", "confirmare Resolve: " + Log::shortName(ack->project) + " / " +
                                              Log::shortName(ack->timeline) + ", piste " + ack->tracksText);
                else Log::write("resolve", "Resolve a refuzat: " + Log::shortName(ack->cause));
                co_return ack;
            }
        }
        // The callback is asked on each round past 12 s, not just the first. Its own answer keeps
        // the log line from repeating, so it has to give true a single time.
        if (waited > kAckLongMs && markWaitedLong && markWaitedLong())
            Log::write("resolve", "încă nepreluat de Resolve după 12 s");
        auto pause = clock.pause(kAckPauseMs, cancel);
        co_await pause;
    }
}

} // namespace zuvo::app
