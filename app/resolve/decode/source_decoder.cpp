/*
 * Turns a source file into working copies, or hands back those of an earlier run. The path and
 * stamp form a key that names the manifest and the WAV files; a manifest that passes reusable()
 * ends the work at once. Otherwise the audio streams are decoded one after another, all sharing
 * one cancel flag, and the first error ends the whole source. The manifest is written last, after
 * every stream has succeeded, so an interrupted run leaves none that describes missing streams.
 */
#include "resolve/decode/source_decoder.h"

#include <charconv>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "model/files/source_stamp.h"
#include "resolve/decode/decoded_manifest.h"
#include "resolve/decode/mp3_alignment.h"
#include "resolve/decode/stream_origin.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

constexpr qint64 kMaxManifestBytes = 1 << 20;

// Without a precision, to_chars gives the fewest digits that read back as the same double, such as
// "0.1"; 32 characters hold any result.
QString shortest(double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// A missing, oversized, unreadable or malformed manifest gives nothing, which the caller treats as
// a source not decoded yet.
std::optional<DecodedSource> readManifest(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxManifestBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeDecodedSource(file.readAll());
}

// Every WAV has to be there still, since the working copies can be deleted apart from the
// manifest. Only their existence is checked, not their content.
bool reusable(const std::optional<DecodedSource>& m, const QString& stamp) {
    if (!m || m->v != kDecodedManifestVersion || m->stamp != stamp || m->streams.empty()) return false;
    for (const DecodedStream& s : m->streams)
        if (!QFileInfo(s.wav).isFile()) return false;
    return true;
}

void log(const QString& message) { Log::write("resolve", message); }

} // namespace

QString standardPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A changed stamp gives another key, so a new decode writes to other names and leaves the older
// copies alone.
QString decodeKey(const QString& path, const std::optional<QString>& stamp) {
    const QByteArray text = (standardPath(path) + "|" + stamp.value_or(QString())).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(6).toHex());
}

QCoro::Task<DecodeResult> decodeResolveSource(SourceDecoding how, QString path, std::function<void(double)> progress) {
    const QString name = QFileInfo(path).fileName();
    const std::optional<QString> stamp = sourceStamp(path);
    const QString stampText = stamp.value_or("?");
    const QString key = decodeKey(path, stamp);
    const QString manifestPath = QDir(how.dir).filePath("rs_" + key + ".json");

    if (const auto old = readManifest(manifestPath); reusable(old, stampText)) {
        log("sursă " + name + ": copie decodată refolosită (" + QString::number(old->streams.size()) + " flux)");
        co_return *old;
    }

    // Counting and probing open the file, so both run on the thread pool while this coroutine
    // waits.
    QFuture<int> counting = QtConcurrent::run(audioStreamCount, path);
    const int n = co_await counting;
    if (n == 0) co_return ExtractError::noAudio();
    QFuture<bool> probing = QtConcurrent::run(isAAC, path);
    const bool aac = co_await probing;
    // The loop below reads the flag without a null check, so one is made when the caller gave
    // none.
    if (!how.flag) how.flag = std::make_shared<ExtractFlag>();

    QElapsedTimer timer;
    timer.start();
    DecodedSource out;
    out.path = path;
    out.stamp = stampText;
    for (int i = 0; i < n; ++i) {
        // The extraction clears the flag as it begins: a cancel given between
        // two streams is taken here.
        if (how.flag->cancel) co_return ExtractError::cancelled();
        const QString target = QDir(how.dir).filePath("rs_" + key + "_s" + QString::number(i + 1) + ".wav");
        // Maps one stream's progress to the whole source: the second of four streams at one half
        // gives (0.5 + 1) / 4 = 0.375.
        const auto part = [progress, i, n](double p) {
            if (progress) progress((p + i) / n);
        };
        // Stays empty when the AAC route is not taken or fails, and that is what starts the
        // general extraction below, with the same target.
        std::optional<ExtractResult> done;
        bool fromAac = false;
        if (i == 0 && aac) {
            // Named, not temporaries in the awaited expression: GCC 12
            // destroys those twice.
            AacJob job{path, target, how.flag, how.receiver, part};
            QCoro::Task<ExtractResult> running = how.aac(std::move(job));
            ExtractResult first = co_await std::move(running);
            if (first.ok()) {
                done = std::move(first);
                fromAac = true;
            } else if (first.error().kind() == ExtractError::Kind::Cancelled) {
                // A cancel must not count as a failed decode, or the fallback would start the work
                // over.
                co_return first.error();
            }
        }
        if (!done) {
            ExtractJob job{path, target, i, how.flag, how.receiver, part};
            QCoro::Task<ExtractResult> running = how.extract(std::move(job));
            done = co_await std::move(running);
        }
        if (!done->ok()) co_return done->error();
        const ExtractedAudio& got = done->value();
        double start = got.startSeconds;
        // The AAC route has already added this lead to its start; adding it here as well would
        // count it twice.
        if (!fromAac) {
            QFuture<double> leading = QtConcurrent::run(qOverload<const QString&, int>(leadBeforeZero), path, i);
            start += co_await leading;
        }
        out.streams.push_back({target, got.channels, got.rate, got.frames, start});
        log("sursă " + name + " flux " + QString::number(i + 1) + "/" + QString::number(n) + ": " +
            QString::number(got.frames) + " eșantioane " + QString::number(qint64(got.rate)) + " Hz " +
            QString::number(got.channels) + " can; început pe axa sursei " + shortest(start) + " s; " +
            QString::number(timer.elapsed() / 1000.0, 'f', 2) + " s");
    }
    // The note is only a remark for the reader; the start times of the streams are not changed by
    // it.
    if (QFileInfo(path).suffix().compare("mp3", Qt::CaseInsensitive) == 0 && hasMp3EncoderTag(path)) {
        out.note = name + ": MP3 cu cadru Xing/Info; alinierea față de Resolve e măsurată doar pe un MP3 CBR "
                          "fără astfel de cadru (diferență posibilă de câteva ms)";
    }
    // A manifest that cannot be written only means decoding again next time.
    (void)writeFileAtomically(FileOps::system(), manifestPath, encodeDecodedSource(out));
    co_return out;
}

// The switch has no default, so a compiler can warn about a kind that is not handled; the last
// return covers a value outside the enum. The error's own text is left out for NoAudio and
// Cancelled.
QString causeText(const ExtractError& error) {
    switch (error.kind()) {
    case ExtractError::Kind::Reader:
        return "sistemul nu poate decoda această sursă (" + error.text() + ")";
    case ExtractError::Kind::Writer:
        return "nu s-a putut scrie copia de lucru (" + error.text() + ")";
    case ExtractError::Kind::NoAudio:
        return "fișierul nu conține flux audio (de exemplu video fără sunet)";
    case ExtractError::Kind::Cancelled:
        return "anulat";
    case ExtractError::Kind::Platform:
        return "decodare eșuată: " + error.text();
    }
    return "decodare eșuată: " + error.text();
}

} // namespace zuvo::app
