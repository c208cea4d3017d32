/*
 * Decodes one audio stream of a source file into a WAV file, reads that file back and measures it
 * against a reference WAV. extractCheck reads the reference first, takes the stream and the
 * tolerance from environment variables through streamIndexFrom and toleranceFrom, and gathers its
 * findings in one CheckResult. An unreadable reference, a negative stream, a failed extraction or
 * an unreadable extracted file ends the check early; differences in channels, frames or samples
 * are noted and the comparison goes on.
 */
#include "checks/extract_check.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <qcoro/qcorofuture.h>

#include "checks/check_frame.h"
#include "checks/check_text.h"
#include "checks/wav_reader.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app::checks {

namespace {
constexpr float kDefaultTolerance = 1e-5f;
} // namespace

// Sign and digits are handled apart so that the range can be tested before the value becomes
// signed. "+3" gives 3 and "-2" gives -2, while "2x", a lone "-" and a number past 64 bits all
// give 0.
std::int64_t streamIndexFrom(const std::optional<QString>& text) {
    if (!text) return 0;
    const QByteArray bytes = text->toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const bool negative = begin != end && *begin == '-';
    if (begin != end && (*begin == '+' || *begin == '-')) ++begin;
    // from_chars takes no sign of its own: the digits are read as a
    // magnitude, and -2^63 is the one value whose magnitude needs 64 bits.
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t magnitude = 0;
    const auto [at, ec] = std::from_chars(begin, end, magnitude);
    if (ec != std::errc() || at != end) return 0;
    constexpr auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // 9223372036854775808 is one past the signed maximum. Without a sign it gives 0; with a minus
    // it is the smallest value, returned directly because negating it as a signed number would
    // overflow.
    if (!negative) return magnitude <= max ? std::int64_t(magnitude) : 0;
    if (magnitude <= max) return -std::int64_t(magnitude);
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : 0;
}

std::optional<float> toleranceFrom(const QString& text) {
    // toFloat skips surrounding white space, so the comparison with the trimmed text is what
    // refuses " 0.1".
    if (text.isEmpty() || text != text.trimmed()) return std::nullopt;
    bool ok = false;
    const float v = text.toFloat(&ok);
    // toFloat also reads "inf" and "nan", which isfinite turns away. Zero passes and asks for
    // identical samples.
    if (!ok || !std::isfinite(v) || !(v >= 0)) return std::nullopt;
    return v;
}

QCoro::Task<CheckResult> extractCheck(QString src, QString ref, QString out) {
    CheckResult r;
    const auto reference = readWav(ref);
    if (!reference) {
        r.fails << QStringLiteral("referința nu se citește");
        co_return r;
    }
    // With a source "clip.mov" and a result in "/r", the target is "/r/extract_clip.wav".
    const QString target = QFileInfo(out).absoluteDir().filePath(
        QStringLiteral("extract_") + QFileInfo(src).completeBaseName() + QStringLiteral(".wav"));
    const std::int64_t stream = streamIndexFrom(envVar("ZUVO_STREAM"));
    // A negative index names no stream: the extraction's own "no audio".
    if (stream < 0) {
        r.fails << QStringLiteral("extragere: ") + ExtractError::noAudio().description();
        co_return r;
    }
    ExtractJob job;
    job.from = QFileInfo(src).absoluteFilePath();
    job.to = target;
    // The job takes an int. Clamping keeps a huge index huge, where a plain cast of 4294967296
    // would give 0 and extract another stream.
    job.stream = int(std::min<std::int64_t>(stream, std::numeric_limits<int>::max()));
    job.flag = std::make_shared<ExtractFlag>();
    const ExtractResult extracted = co_await extractAudio(std::move(job));
    if (!extracted.ok()) {
        r.fails << QStringLiteral("extragere: ") + extracted.error().description();
        co_return r;
    }
    const ExtractedAudio& audio = extracted.value();
    const QString from = QFileInfo(src).absoluteFilePath();
    // The future is a variable: GCC 12 destroys a temporary in a co_await
    // twice, here the lambda's copy of the path.
    QFuture<int> counted = QtConcurrent::run([from] { return audioStreamCount(from); });
    const int streams = co_await counted;
    r.rest["flux_audio_în_container"] = streams;
    r.rest["extras"] = {{"canale", audio.channels}, {"cadre", audio.frames}, {"rată", audio.rate}};
    if (audio.channels != reference->channels)
        r.fails << QStringLiteral("canale %1 ≠ %2").arg(audio.channels).arg(reference->channels);

    const auto x = readWav(target);
    if (!x) {
        r.fails << QStringLiteral("fișierul extras nu se citește");
        co_return r;
    }
    r.rest["cadre_extras_vs_ref"] = Json::array({x->frames, reference->frames});
    // A difference of up to two frames passes: 48002 against 48000 is accepted, 48003 is not.
    if (std::llabs(x->frames - reference->frames) >= 3)
        r.fails << QStringLiteral("cadre %1 ≠ %2").arg(x->frames).arg(reference->frames);

    // Lengths and channel counts may still differ here, so the loops stay within what both files
    // hold.
    const long long n = std::min(x->frames, reference->frames);
    const int c = std::min(x->channels, reference->channels);
    float tolerance = kDefaultTolerance;
    // An unreadable tolerance is a failure of its own, and the samples are still compared with the
    // default.
    if (const auto text = envVar("ZUVO_TOL")) {
        if (const auto read = toleranceFrom(*text)) tolerance = *read;
        else r.fails << QStringLiteral("ZUVO_TOL ilizibil: ") + *text;
    }
    for (int ch = 0; ch < c; ++ch) {
        const std::vector<float>& a = x->data[std::size_t(ch)];
        const std::vector<float>& b = reference->data[std::size_t(ch)];
        float d = 0;
        for (long long k = 0; k < n; ++k) d = std::max(d, std::fabs(a[std::size_t(k)] - b[std::size_t(k)]));
        r.rest[QStringLiteral("canal%1_diferență_max").arg(ch + 1).toStdString()] = double(d);
        if (d > tolerance) r.fails << QStringLiteral("canal %1: diferență max %2").arg(ch + 1).arg(floatText(d));
    }
    co_return r;
}

} // namespace zuvo::app::checks
