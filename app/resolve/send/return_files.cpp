/*
 * Sums float stems into one stereo WAV file per Resolve track and lists the results in a JSON
 * manifest. groupReturnTracks decides which stems belong together, returnLength fixes the common
 * length, returnManifestStart fills the keys known beforehand, and build takes all three. build
 * goes through the stems in blocks, first to learn whether there is any sound before a folder is
 * made, then to do the sums. Its output is written under a temporary name and renamed, and the
 * manifest comes last, so its presence means the audio files it lists are in place.
 */
#include "resolve/send/return_files.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QtEndian>

#include "base/riff.h"
#include "base/samples.h"
#include "shell/core/atomic_file.h"

namespace zuvo::app {

namespace {

// As stereo floats one block takes 65536 × 2 × 4 bytes = 512 KiB, whatever the length of the send.
constexpr std::int64_t kBlockFrames = 65536;

// Where a float WAV file's samples lie, found by walking its chunks.
struct StemLayout {
    int channels = 0;
    qint64 dataOffset = 0;
    qint64 frames = 0;
};

using Step = Result<void, ReturnError>;

ReturnError failure(const QString& what, const QString& path) { return {what + " " + path}; }

Result<StemLayout, ReturnError> walk(QFile& file, const QString& path) {
    const qint64 size = file.size();
    // A failed seek is passed on as −1 bytes read. The callback holds the file by reference, so
    // the reader must not outlive it.
    riff::Reader riff(
        size, [&file](std::int64_t at, char* into, std::int64_t n) { return file.seek(at) ? file.read(into, n) : -1; });
    // 44 bytes are the RIFF header (12), a 16-byte format chunk with its head (24) and an empty
    // data chunk's head (8): no room for a sample.
    if (size <= 44 || !riff.isWave()) return failure("fișier WAV corupt:", path);
    std::optional<riff::Format> format;
    while (const std::optional<riff::Chunk> chunk = riff.next()) {
        if (chunk->is("fmt ")) {
            format = riff.format(*chunk);
        } else if (chunk->is("data")) {
            // The format has to come before the data, or the samples cannot be interpreted. Tag 3
            // is IEEE float, and the channel test also keeps the division below from dividing by
            // zero.
            if (!format || format->tag != 3 || format->bitsPerSample != 32 || format->channels < 1)
                return failure("format WAV nesuportat:", path);
            // Integer division drops an incomplete last frame: 20 bytes of stereo are 5 samples,
            // hence 2 frames.
            return StemLayout{format->channels, chunk->bodyAt, chunk->held / 4 / format->channels};
        }
    }
    return failure("fișier WAV corupt:", path);
}

// An open stem owns its file. QFile can be neither copied nor moved, so the pointer is what lets a
// Stem live in a vector.
struct Stem {
    std::unique_ptr<QFile> file;
    StemLayout layout;
};

Result<Stem, ReturnError> openStem(const QString& stems, const QString& id) {
    const QString p = QDir(stems).filePath(id + ".wav");
    auto f = std::make_unique<QFile>(p);
    if (!f->open(QIODevice::ReadOnly)) return failure("nu pot citi", p);
    Result<StemLayout, ReturnError> l = walk(*f, p);
    if (!l) return std::move(l).error();
    return Stem{std::move(f), *l};
}

// Opens the stems named by `ids` and adds them to `into`.
Step openStems(const QStringList& ids, const QString& stems, std::vector<Stem>& into) {
    // On a failure the stems opened so far stay in `into`, and they close when the caller's vector
    // goes.
    for (const QString& id : ids) {
        Result<Stem, ReturnError> s = openStem(stems, id);
        if (!s) return std::move(s).error();
        into.push_back(std::move(s).value());
    }
    return {};
}

// The frames of a stem from `at` that fall in a block of `n`, interleaved in
// `in`; gives how many frames it read (0 past the stem's end).
Result<std::int64_t, ReturnError> readBlock(Stem& s, std::int64_t at, std::int64_t n, std::vector<float>& in) {
    // A stem with 100 frames left gives 100 of a 65536-frame block. Past its end the difference is
    // negative and clamps to 0, so a short stem acts as silence from there on.
    const std::int64_t have = std::clamp<std::int64_t>(s.layout.frames - at, 0, n);
    if (have == 0) return std::int64_t(0);
    const int ch = s.layout.channels;
    // The buffer is shared between stems and is left alone when nothing is read, so callers must
    // go by the returned count and not by its size.
    in.resize(static_cast<size_t>(have * ch));
    const qint64 bytes = have * ch * 4;
    if (!s.file->seek(s.layout.dataOffset + at * ch * 4) ||
        s.file->read(reinterpret_cast<char*>(in.data()), bytes) != bytes)
        return failure("nu pot citi", s.file->fileName());
    // WAV samples are little-endian, so only a big-endian machine has to swap them.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (float& f : in) f = qFromLittleEndian(f);
    return have;
}

// Whether any stem holds a sample other than zero where the sums take it
// from (the first two channels, the first `samples` frames). The stems are
// read block by block in step, so a send with sound stops at its first
// sounding block.
Result<bool, ReturnError> anySound(const std::vector<ReturnTrack>& groups, const QString& stems, std::int64_t samples) {
    // The stems of all groups are open together here, whereas build opens them one group at a
    // time.
    std::vector<Stem> all;
    for (const ReturnTrack& g : groups)
        if (Step opened = openStems(g.stemIDs, stems, all); !opened) return opened.error();
    std::vector<float> in;
    for (std::int64_t at = 0; at < samples; at += kBlockFrames) {
        const std::int64_t n = std::min(kBlockFrames, samples - at);
        bool read = false;
        for (Stem& s : all) {
            const Result<std::int64_t, ReturnError> have = readBlock(s, at, n, in);
            if (!have) return have.error();
            read = read || *have > 0;
            const int ch = s.layout.channels;
            for (std::int64_t j = 0; j < *have; ++j)
                if (in[j * ch] != 0 || (ch > 1 && in[j * ch + 1] != 0)) return true;
        }
        if (!read) break; // every stem has ended
    }
    return false;
}

// An exclusively created temporary file beside its target; removed unless
// placed.
class TempFile {
public:
    static Result<std::unique_ptr<TempFile>, ReturnError> create(const QString& target) {
        std::unique_ptr<TempFile> t(new TempFile(target));
        for (int tries = 0; tries < 8; ++tries) {
            t->path_ = hiddenTempPath(target, 12);
            t->file_.setFileName(t->path_);
            // NewOnly refuses a file that exists, so a name clash costs one of the eight tries
            // instead of overwriting somebody's file.
            if (t->file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return t;
        }
        t->path_.clear(); // nothing of ours to remove
        return failure("nu pot crea", target);
    }
    ~TempFile() {
        if (file_.isOpen()) file_.close();
        if (!placed_ && !path_.isEmpty()) QFile::remove(path_);
    }
    Step write(const char* data, qint64 n) {
        if (file_.write(data, n) != n) return failure("nu pot scrie", target_);
        return {};
    }
    Step place() {
        // Flushing first brings out write errors still held in the buffer, while the target is
        // untouched; close() returns nothing to check.
        if (!file_.flush()) return failure("nu pot scrie", target_);
        file_.close();
        std::error_code ec;
        // std::filesystem::rename replaces an existing target, which QFile::rename would refuse.
        std::filesystem::rename(std::filesystem::path(path_.toStdString()),
                                std::filesystem::path(target_.toStdString()), ec);
        if (ec) return failure("nu pot redenumi în", target_);
        // Set only after the rename, so every earlier return leaves the temporary for the
        // destructor to remove.
        placed_ = true;
        return {};
    }

private:
    explicit TempFile(QString target) : target_(std::move(target)) {}
    QString target_;
    QString path_;
    QFile file_;
    bool placed_ = false;
};

// A file written whole through a temporary beside it.
Step writeWhole(const QString& target, const std::vector<std::pair<const char*, qint64>>& parts) {
    // The parts are written in order, and their pointers must stay valid until the return. An
    // early return destroys `out` and the temporary with it.
    Result<std::unique_ptr<TempFile>, ReturnError> out = TempFile::create(target);
    if (!out) return out.error();
    for (const auto& [data, n] : parts)
        if (Step s = (*out)->write(data, n); !s) return s;
    return (*out)->place();
}

} // namespace

ReturnGrouping groupReturnTracks(const std::vector<Track>& tracks) {
    ReturnGrouping out;
    // The map orders groups by index, whatever the order of the tracks.
    std::map<int, ReturnTrack> groups;
    for (const Track& t : tracks) {
        if (!t.resolveIndex) {
            ++out.unmapped;
            continue;
        }
        // The first track with an index names the group and later labels are ignored. Indices 2,
        // 1, 2 give group 1 with one stem and group 2 with two, named after the first track.
        auto [it, made] = groups.try_emplace(*t.resolveIndex);
        if (made) {
            it->second.index = *t.resolveIndex;
            it->second.name = (t.label && !t.label->isEmpty()) ? *t.label : "Pista " + QString::number(*t.resolveIndex);
        }
        it->second.stemIDs << t.id;
    }
    for (auto& [i, g] : groups) out.groups.push_back(std::move(g));
    return out;
}

Result<SampleCount, SendFail> returnLength(const ResolveRef& ref) {
    const double fps = ref.frameRate > 0 ? ref.frameRate : 24;
    // At 24 fps, 240 frames are 10 s, hence 10 × kProjectRateHz samples. Working in double keeps a
    // span held at the 64-bit limit from overflowing the product.
    const double samples = std::round(static_cast<double>(ref.frames) * kProjectRateHz / fps);
    // Must precede the cast, since converting a double outside the integer's range is undefined.
    if (!std::isfinite(samples) || samples > static_cast<double>(kMaxReturnFrames)) return SendFail::tooLong;
    // Zero and negative spans end here, such as a timeline whose end lies before its start.
    if (!(samples >= 1)) return SendFail::noTracks;
    return static_cast<SampleCount>(samples);
}

// The quoted T and Z are literal text; converting to UTC first is what makes the Z true for a time
// given in another zone.
QString returnStamp(const QDateTime& utc) { return utc.toUTC().toString("yyyy-MM-dd'T'HHmmss'Z'"); }

nlohmann::json returnManifestStart(const ResolveRef& ref, std::int64_t origin, std::int64_t samples,
                                   const QString& mode, const QString& replace) {
    nlohmann::json m = nlohmann::json::object();
    m["handoff_id"] = ref.handoffID.value_or(QString()).toStdString();
    m["project"] = ref.project.toStdString();
    m["timeline"] = ref.timeline.toStdString();
    // Uses the same fallback as returnLength, so the rate written agrees with the sample count.
    m["fps"] = ref.frameRate > 0 ? ref.frameRate : 24.0;
    m["record_frame"] = origin;
    m["frames"] = ref.frames;
    m["samples"] = samples;
    // Without a start there is no range, and the key stays with a null. A missing end is taken
    // from the length: origin 86400 and 240 frames give 86640.
    if (ref.rangeIn) m["range"] = {{"in", *ref.rangeIn}, {"out", ref.rangeOut.value_or(origin + ref.frames)}};
    else m["range"] = nullptr;
    m["dest_project_id"] = ref.destProjectID.value_or(QString()).toStdString();
    m["dest_timeline_id"] = ref.destTimelineID.value_or(QString()).toStdString();
    m["mode"] = mode.toStdString();
    m["replace_set"] = replace.toStdString();
    return m;
}

namespace ResolveReturn {

QString safe(const QString& name) {
    QString mapped;
    mapped.reserve(name.size());
    // Goes by code point, not by UTF-16 unit, so a letter outside the basic plane is judged by its
    // real category and kept whole. A surrogate without its partner is no letter and becomes a
    // single "_".
    for (qsizetype i = 0; i < name.size();) {
        char32_t cp = name.at(i).unicode();
        qsizetype len = 1;
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            len = 2;
        }
        const QChar::Category c = QChar::category(cp);
        bool keep = cp == '-' || cp == '_';
        switch (c) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            keep = true;
            break;
        default:
            break;
        }
        if (keep) mapped += name.mid(i, len);
        else mapped += QLatin1Char('_');
        i += len;
    }
    // Counted after the mapping and cut at cluster boundaries, so a letter with combining marks
    // counts once and is not parted from them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, mapped);
    int count = 0;
    qsizetype end = 0;
    while (count < 40) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left: a short name has been kept whole, and an empty one stays empty.
        if (next < 0) break;
        end = next;
        ++count;
    }
    return mapped.left(end);
}

// Two digits are a minimum: 3 with "Voce 1" gives 03_Voce_1.wav, while 120 keeps all its digits.
// The index also keeps apart groups whose names map to the same text.
QString fileName(int index, const QString& name) { return QString::asprintf("%02d_", index) + safe(name) + ".wav"; }

QByteArray header(std::int64_t frames) {
    riff::Writer wav;
    wav.chunk("fmt ", riff::formatBody({3, 2, kProjectRateHz, 32}, false));
    // The cast loses nothing as long as callers keep `frames` between 0 and kMaxReturnFrames, as
    // build and writeStereo do.
    wav.chunk("fact", riff::le32Bytes(static_cast<std::uint32_t>(frames)));
    // A frame is two 4-byte floats, hence 8 bytes.
    return QByteArray::fromStdString(wav.header(static_cast<std::uint64_t>(frames) * 8));
}

// Loads the whole file and keeps its channel count, unlike the block-wise stereo sums of build.
Result<ReturnWav, ReturnError> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failure("nu pot citi", path);
    const Result<StemLayout, ReturnError> l = walk(file, path);
    if (!l) return l.error();
    ReturnWav w;
    w.channels = l->channels;
    w.frames = l->frames;
    w.samples.resize(static_cast<size_t>(l->frames * l->channels));
    const qint64 bytes = static_cast<qint64>(w.samples.size()) * 4;
    if (!file.seek(l->dataOffset) || file.read(reinterpret_cast<char*>(w.samples.data()), bytes) != bytes)
        return failure("nu pot citi", path);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (float& f : w.samples) f = qFromLittleEndian(f);
    return w;
}

Result<void, ReturnError> writeStereo(const std::vector<float>& samples, const QString& path) {
    // An odd last sample is dropped: 5 floats give 2 frames and 16 bytes of data.
    const std::int64_t frames = static_cast<std::int64_t>(samples.size() / 2);
    // At the limit the data takes 536870905 × 8 = 4294967240 bytes. The RIFF size adds 48 of the
    // 56 header bytes, giving 4294967288; one more frame would reach 2^32.
    if (frames > kMaxReturnFrames) return failure("fișier prea mare:", path);
    const QByteArray h = header(frames);
    return writeWhole(path, {{h.constData(), h.size()}, {reinterpret_cast<const char*>(samples.data()), frames * 8}});
}

Result<ReturnBuilt, ReturnError> build(const std::vector<ReturnTrack>& groups, const QString& stems,
                                       std::int64_t samples, const QString& into, nlohmann::json manifest,
                                       int unmapped) {
    if (samples < 0 || samples > kMaxReturnFrames) return ReturnError{"lungime nepermisă"};
    const int groupCount = static_cast<int>(groups.size());
    // Nothing to send: the window in Resolve is not handed an empty result.
    const Result<bool, ReturnError> sound = anySound(groups, stems, samples);
    if (!sound) return sound.error();
    // Every group is reported as silent although none was summed.
    if (!*sound) return ReturnBuilt{0, groupCount};
    // The folder is this send's own: one that exists already is not written into.
    if (!QDir().mkpath(QFileInfo(into).absolutePath()) || !QDir().mkdir(into))
        return failure("nu pot crea dosarul", into);
    ReturnBuilt built;
    nlohmann::json tracks = nlohmann::json::array();
    std::vector<float> block(static_cast<size_t>(kBlockFrames * 2));
    std::vector<float> in;
    for (const ReturnTrack& g : groups) {
        std::vector<Stem> sources;
        // Declared inside the loop, so a group's stems are closed before the next group opens its
        // own.
        if (Step opened = openStems(g.stemIDs, stems, sources); !opened) return opened.error();
        const QString target = QDir(into).filePath(fileName(g.index, g.name));
        Result<std::unique_ptr<TempFile>, ReturnError> out = TempFile::create(target);
        if (!out) return out.error();
        // The header can go first because the length is known: each file holds exactly `samples`
        // frames, with silence where its stems are shorter.
        const QByteArray h = header(samples);
        if (Step s = (*out)->write(h.constData(), h.size()); !s) return s.error();
        float peak = 0;
        for (std::int64_t at = 0; at < samples; at += kBlockFrames) {
            const std::int64_t n = std::min(kBlockFrames, samples - at);
            // The block is reused, so the previous sums must be cleared. Only the n frames of this
            // round matter; the last block is usually shorter.
            std::fill(block.begin(), block.begin() + n * 2, 0.0f);
            for (Stem& s : sources) {
                const Result<std::int64_t, ReturnError> have = readBlock(s, at, n, in);
                if (!have) return have.error();
                const int ch = s.layout.channels;
                for (std::int64_t j = 0; j < *have; ++j) {
                    const float l = in[j * ch];
                    // A mono stem goes to both sides at full level. Mono 0.25 with stereo 0.5 /
                    // −0.5 sums to 0.75 / −0.25. Sums above 1 are kept, not clipped.
                    const float r = ch > 1 ? in[j * ch + 1] : l;
                    block[j * 2] += l;
                    block[j * 2 + 1] += r;
                }
            }
            // Taken from the sums, not from the stems, so stems that cancel each other out count
            // as silence.
            for (std::int64_t j = 0; j < n * 2; ++j) peak = std::max(peak, std::fabs(block[j]));
            if (Step s = (*out)->write(reinterpret_cast<const char*>(block.data()), n * 8); !s) return s.error();
        }
        // Leaving here also keeps a zero from the logarithm below.
        if (peak == 0) {
            ++built.silent;
            continue; // the temporary file goes with `out`
        }
        // The entry is added only once the file has its final name, so the manifest cannot list
        // one that failed.
        if (Step s = (*out)->place(); !s) return s.error();
        // The path is absolute, so it does not depend on the reader's working folder. A peak of
        // 0.5 gives about −6.02 dB, and one above 1 a positive value.
        tracks.push_back({{"resolve_index", g.index},
                          {"name", g.name.toStdString()},
                          {"file", QFileInfo(target).absoluteFilePath().toStdString()},
                          {"channels", 2},
                          {"peak_db", 20.0 * std::log10(static_cast<double>(peak))}});
        ++built.written;
    }
    // Each temporary went with its loop round, so the folder is empty again, which rmdir requires.
    if (built.written == 0) {
        // Stems that cancel out: still nothing to send, and no folder left.
        QDir().rmdir(into);
        return built;
    }
    // These keys replace any of the same name in the manifest handed in.
    manifest["tracks"] = tracks;
    manifest["skipped_silent"] = built.silent;
    manifest["skipped_unmapped"] = unmapped;
    manifest["version"] = 1;
    const QString target = QDir(into).filePath("return.json");
    std::string text;
    try {
        text = manifest.dump(2);
    } catch (const nlohmann::json::exception& e) { // text that is not UTF-8
        return ReturnError{QStringLiteral("nu pot scrie %1: %2").arg(target, QString::fromUtf8(e.what()))};
    }
    // The manifest is renamed into place as well, so whoever waits for it finds it either absent
    // or complete.
    if (Step s = writeWhole(target, {{text.data(), static_cast<qint64>(text.size())}}); !s) return s.error();
    return built;
}

} // namespace ResolveReturn

} // namespace zuvo::app
