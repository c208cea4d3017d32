/*
 * Turns the audio clips of a Resolve inventory into project tracks, one track for each clip that
 * can be read. A clip passes through a chain of checks: its source, its place on the timeline, its
 * channels and the length of its source. The first check that fails ends it, with a count and
 * usually a listed cause. Frames become project samples early, and for decoded sources the trim is
 * then moved from the source's time axis to the working copy's first sample, so the length check
 * must come last.
 */
#include "resolve/edit_build.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFileInfo>
#include <QUrl>

#include "base/samples.h"
#include "model/records/project_refs.h"
#include "resolve/clip_mapping.h"

namespace zuvo::app {

namespace {

const QString kNoAudioStream = QStringLiteral("fișierul nu conține flux audio (de exemplu video fără sunet)");
constexpr const char* kOutOfRange = "în afara domeniului";

// A clip's value as the inventory gave it, by its key.
struct ClipValue {
    ClipValue(const char* k, double v) : key(k), value(v) {}
    // A double holds whole numbers exactly only up to 2^53, so the original is kept for the
    // message.
    ClipValue(const char* k, std::int64_t v) : key(k), value(double(v)), whole(v) {}
    // "left_offset -1000000000000"
    QString text() const {
        return QString::fromLatin1(key) + QLatin1Char(' ') +
               (whole ? QString::number(*whole) : QString::number(value, 'g', 15));
    }

    // Not owned; it must point to a string that outlives the value, such as a literal.
    const char* key;
    double value;
    std::optional<std::int64_t> whole; // as written, for a key that holds a whole number
};

// Rounds to the nearest integer, halves away from zero; nothing when the
// value is not finite or does not fit a signed 64-bit count.
std::optional<std::int64_t> roundChecked(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = std::round(x);
    // The bounds are -2^63, which fits, and 2^63, which does not; hence < on one side and >= on
    // the other. Casting a double outside them would be undefined.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// The working copy's rate: its header holds the decoder's rate rounded.
std::uint32_t streamRate(const DecodedStream& stream) {
    // A rate below 1, too large for 32 bits or not a number gives 0, as each of these fails the
    // comparison.
    return stream.rate >= 1 && stream.rate < 4294967295.0 ? std::uint32_t(std::llround(stream.rate)) : 0;
}

// At a project rate of 48000 Hz, 10 frames at 25 fps give 19200 samples. A quotient that is not
// finite comes back as nothing.
std::optional<std::int64_t> framesToSamples(double frames, double fps) {
    return roundChecked(frames * kProjectRateHz / fps);
}

// Indexes 1 and 2 give "1+2".
QString joinedIndexes(const std::vector<std::int64_t>& idx) {
    QStringList parts;
    for (const std::int64_t i : idx) parts << QString::number(i);
    return parts.join('+');
}

// The clip's place in samples.
struct Placement {
    // Project samples from the origin frame, not from the timeline's frame 0.
    std::int64_t position = 0;
    // Samples left out at the start of the source. place() counts them on the source's time axis;
    // fromStreamStart() recounts them from the working copy's first sample.
    std::int64_t trim = 0;
    std::int64_t length = 0;
};

// The channel choice of a track.
struct Channels {
    // Counted from 0, while the mapping counts channels from 1. With all three fields empty the
    // file is read whole.
    std::optional<int> channel;
    std::optional<int> count;
    std::optional<int> right;
};

// Serves a single run: run() moves the result out. The inputs are held by reference and must
// outlive the builder.
class Builder {
public:
    Builder(const ResolveInventory& inv, const std::map<QString, DecodedSource>& decoded,
            const std::map<QString, QString>& failed, const QSet<QString>& taken, const SourceFacts& facts)
        : inv_(inv), decoded_(decoded), failed_(failed), taken_(taken), facts_(facts) {
        edit_.inv = inv;
        edit_.fps = inv.fps();
        const auto& range = inv.handoff ? inv.handoff->range : std::nullopt;
        // Clips are cut only to a range given by the handoff. Without one the timeline's start is
        // the origin, and its end serves only for the reported duration.
        clamp_ = range.has_value();
        edit_.originFrame = range ? range->in : inv.timeline.start_frame;
        edit_.rangeEnd = range ? range->out : inv.timeline.end_frame;
    }

    BuiltEdit run() {
        ResolveEditReport& rep = edit_.report;
        for (const ResolveInventory::TR& tr : inv_.audio_tracks) {
            // Counts the tracks built from this Resolve track, not its clips, so a track whose
            // clips were all skipped is not counted.
            int n = 0;
            for (const ResolveInventory::Clip& clip : tr.clips) clipOf(tr, clip, n);
            if (n >= 1) ++rep.tracks;
        }
        rep.clips = static_cast<int>(edit_.tracks.size());
        // The length of the whole span, whatever the clips cover: 100 frames at 25 fps give 4 s.
        rep.secondsBySamples = (double(edit_.rangeEnd) - double(edit_.originFrame)) / edit_.fps;
        return std::move(edit_);
    }

private:
    // Raises the given counter and adds the list entry together, so the two stay in step. Clips
    // out of range and transitions are counted elsewhere without an entry.
    void skip(const ResolveInventory::TR& tr, const ResolveInventory::Clip& clip, int& counter, const QString& cause) {
        ++counter;
        const auto& media = clip.media;
        edit_.report.skipped.push_back(
            {tr.name, clip.name.value_or("?"), media && media->path ? *media->path : QString(), cause});
    }

    void note(const QString& key, const QString& text) {
        // A source used by many clips gives each kind of remark once; the key is its path plus a
        // suffix for the kind.
        if (noteKeys_.contains(key)) return;
        noteKeys_.insert(key);
        edit_.report.notes << text;
    }

    // The clip's place in samples. Nothing when it lies outside the span
    // (`outside`), or when one of its values cannot give a place that the
    // engine takes (`refused` names the value).
    std::optional<Placement> place(const ResolveInventory::Clip& clip, const QString& track, bool& outside,
                                   QString& refused) const {
        // Comes first because every conversion below divides by the frame rate.
        if (const std::optional<QString> rate = frameRateRefusal(inv_)) {
            refused = *rate;
            return std::nullopt;
        }
        // The fractional value wins where there is one. The plain one is read without a check,
        // since clipOf() has already turned away clips lacking a start or duration.
        const ClipValue start = clip.startF ? ClipValue{"start_f", *clip.startF} : ClipValue{"start", *clip.start};
        const ClipValue duration =
            clip.durationF ? ClipValue{"duration_f", *clip.durationF} : ClipValue{"duration", *clip.duration};
        const ClipValue left = clip.leftOffsetF ? ClipValue{"left_offset_f", *clip.leftOffsetF}
                                                : ClipValue{"left_offset", clip.left_offset.value_or(0)};
        // Fills in the reason and returns an empty result, so each check can refuse in a single
        // statement.
        const auto refuse = [&](const ClipValue& v, const char* why) {
            refused = QStringLiteral("pista «") + track + QStringLiteral("»: ") + v.text() + QStringLiteral(": ") +
                      QString::fromUtf8(why);
            return std::nullopt;
        };
        const double origin = double(edit_.originFrame);
        const double startF = start.value;
        const double endF = startF + duration.value;
        const double leftF = left.value;
        // A clip that cannot be placed in samples at all is refused before
        // the span test, so an absurd value is never taken for a clip out of
        // range.
        if (!framesToSamples(startF - origin, edit_.fps)) return refuse(start, kOutOfRange);
        // The start has already passed, so an end that does not fit is blamed on the duration.
        if (!framesToSamples(endF - origin, edit_.fps)) return refuse(duration, kOutOfRange);
        if (!framesToSamples(leftF, edit_.fps)) return refuse(left, kOutOfRange);
        double u = startF;
        double e = endF;
        // With a range of 1000 to 1100, a clip at 990 lasting 50 frames with a left offset of 5 is
        // cut to 1000–1040: position 0, trim 5 + 10 = 15 and length 40 frames.
        if (clamp_) {
            u = std::max(origin, startF);
            e = std::min(endF, double(edit_.rangeEnd));
        }
        // A clip that merely touches the edge of the range has u equal to e and counts as outside.
        outside = !(u < e);
        if (outside) return std::nullopt;
        const auto position = framesToSamples(u - origin, edit_.fps);
        const auto trim = framesToSamples(leftF + (u - startF), edit_.fps);
        const auto length = framesToSamples(e - u, edit_.fps);
        if (!position) return refuse(start, kOutOfRange);
        if (!trim) return refuse(left, kOutOfRange);
        if (!length) return refuse(duration, kOutOfRange);
        // Tested after the cut, so an offset of -5 is accepted when 10 frames were cut from the
        // front: the trim is then 5.
        if (*trim < 0) return refuse(left, "clipul ar începe înaintea sursei");
        // Under half a sample rounds to 0, which would leave a track with nothing to play.
        if (*length < 1) return refuse(duration, "mai scurt de un eșantion");
        return Placement{*position, *trim, *length};
    }

    // Channels of a WAV source; nothing when the mapping asks for channels
    // the file does not have.
    std::optional<Channels> wavChannels(const QString& path, const std::optional<ClipMapping>& m) const {
        // The mapping selects channels only when it declares three or more and names at least one;
        // otherwise the file is read whole.
        if (!m || m->embeddedChannels < 3 || m->channelIdx.empty()) {
            // The engine reads a file of three or more channels only by
            // channel: read whole, such a track would fail every render.
            const auto inFile = facts_.wavChannels(path);
            // A channel count that cannot be found does not refuse the clip here, whereas below it
            // does, because a chosen channel must be known to exist.
            if (inFile && *inFile >= 3) return std::nullopt;
            return Channels{};
        }
        const bool pair = m->type == "stereo" && m->channelIdx.size() >= 2;
        const auto inFile = facts_.wavChannels(path);
        const auto fits = [&](std::int64_t i) { return inFile && i >= 1 && i <= *inFile; };
        // The declared count is stored as an int further down, so a larger one is refused before
        // the cast.
        if (!fits(m->channelIdx[0]) || (pair && !fits(m->channelIdx[1])) ||
            m->embeddedChannels > std::numeric_limits<int>::max())
            return std::nullopt;
        Channels c;
        // Indexes 3 and 4 of a stereo clip become channel 2 and right 3.
        c.channel = int(m->channelIdx[0] - 1);
        c.count = int(m->embeddedChannels);
        if (pair) c.right = int(m->channelIdx[1] - 1);
        return c;
    }

    // Builds at most one track. The order matters: the source is settled before the place, and the
    // place before channels and length, so the reported cause is the first that applies. `n` rises
    // only when a track is built.
    void clipOf(const ResolveInventory::TR& tr, const ResolveInventory::Clip& clip, int& n) {
        ResolveEditReport& rep = edit_.report;
        // A clip without media is taken for a transition: it is counted but not listed.
        if (!clip.media) {
            ++rep.skippedNoSource;
            ++rep.transitions;
            return;
        }
        const std::optional<QString>& pathValue = clip.media->path;
        if (!pathValue || pathValue->isEmpty() || !clip.start || !clip.duration || *clip.duration < 1) {
            skip(tr, clip, rep.skippedNoSource, skip_cause::noSource);
            return;
        }
        const QString& path = *pathValue;

        const DecodedSource* source = nullptr;
        // WAV files are read where they are, so neither the failed nor the decoded map is
        // consulted for them.
        if (path.toLower().endsWith(".wav")) {
            if (!facts_.isRegularFile(path)) {
                skip(tr, clip, rep.skippedMissing, skip_cause::missing);
                return;
            }
        } else if (const auto f = failed_.find(path); f != failed_.end()) {
            // The cause's first word decides the count, so the text put into the failed map must
            // keep it for missing files.
            skip(tr, clip, f->second.startsWith("lipsește") ? rep.skippedMissing : rep.skippedFormat, f->second);
            return;
        } else if (const auto d = decoded_.find(path); d != decoded_.end()) {
            // Points into the caller's map, which does not change during the run.
            source = &d->second;
        } else {
            skip(tr, clip, rep.skippedFormat, skip_cause::notDecoded);
            return;
        }

        bool outside = false;
        QString refused;
        std::optional<Placement> at = place(clip, trimSpacesTabs(tr.name), outside, refused);
        // Asked before the empty result, because a clip outside the span has no placement either
        // but is not a refusal.
        if (outside) {
            ++rep.outOfRange;
            return;
        }
        if (!at) {
            skip(tr, clip, rep.skippedFormat, refused);
            return;
        }

        const std::optional<ClipMapping> mapping = ClipMapping::parse(clip.mapping);
        Track t;
        Channels ch;
        const DecodedStream* stream = nullptr;
        if (!source) {
            const auto c = wavChannels(path, mapping);
            if (!c) {
                skip(tr, clip, rep.skippedFormat, skip_cause::noChannels);
                return;
            }
            ch = *c;
            t.url = QUrl::fromLocalFile(path);
        } else {
            stream = decodedStream(path, *source, mapping, ch);
            if (!stream) {
                skip(tr, clip, rep.skippedFormat, kNoAudioStream);
                return;
            }
            // Has to run before the length test below, as it takes away the part of the clip that
            // lies before the stream's first sample.
            if (!fromStreamStart(*stream, *at)) {
                skip(tr, clip, rep.skippedNoSource, skip_cause::noSource);
                return;
            }
            if (at->length <= 0) {
                skip(tr, clip, rep.skippedFormat, skip_cause::beforeStream);
                return;
            }
            // The track plays the working copy but keeps the original's address and stamp beside
            // it.
            t.url = QUrl::fromLocalFile(stream->wav);
            t.source = QUrl::fromLocalFile(path);
            t.sourceStamp = facts_.stamp(path);
        }

        // For a decoded source the length comes from its stream's record, for a WAV from the file.
        // When it is unknown the clip is not checked against it.
        const std::optional<WavLength> held =
            source ? std::optional<WavLength>(WavLength{stream->frames, streamRate(*stream)}) : facts_.wavLength(path);
        if (held && !withinSource(tr, clip, *held, *at)) return;

        // Raised after the last check, so skipped clips leave no gaps in the ids: the third track
        // built from Resolve track 1 asks for rs01_03.
        ++n;
        t.id = freeId(QString::asprintf("rs%02d_%02d", tr.index, n));
        t.role = Role::Unassigned;
        t.startSample = at->position;
        t.channel = ch.channel;
        t.channelCount = ch.count;
        t.channelR = ch.right;
        t.label = trimSpacesTabs(tr.name);
        t.resolveIndex = tr.index;
        t.trimStart = at->trim;
        t.trimLen = at->length;
        // Noted before the track is moved away, so that later clips of this run cannot get the
        // same id.
        builtIds_.insert(t.id);
        // A set of paths, so a source used by several clips counts once.
        if (t.source) decodedPaths_.insert(t.source->toString());
        rep.decodedSources = static_cast<int>(decodedPaths_.size());
        edit_.tracks.push_back(std::move(t));
    }

    // Whether the source holds the clip's audio: a clip that runs past the
    // source's end is shortened to what it holds and listed, naming the two
    // lengths; one that starts there is skipped. Lengths are counted from
    // the first sample of the file the track reads.
    bool withinSource(const ResolveInventory::TR& tr, const ResolveInventory::Clip& clip, const WavLength& held,
                      Placement& at) {
        const std::optional<std::int64_t> have = framesAtProjectRate(held.frames, held.rateHz);
        // With 96000 samples held, a trim of 90000 and a length of 10000, only 6000 remain: the
        // clip is listed as asking up to 100000 and its length becomes 6000. A length that cannot
        // be converted lets the clip through unchanged.
        if (!have || at.length <= *have - at.trim) return true;
        const auto seconds = [](std::int64_t samples) {
            return QString::number(double(samples) / kProjectRateHz, 'f', 2);
        };
        const QString holds = QStringLiteral("sursa are %1 eșantioane (%2 s)").arg(*have).arg(seconds(*have));
        if (at.trim >= *have) {
            skip(tr, clip, edit_.report.skippedFormat,
                 holds + QStringLiteral(", clipul începe la %1 (%2 s), după sfârșitul ei")
                             .arg(at.trim)
                             .arg(seconds(at.trim)));
            return false;
        }
        const std::int64_t end = at.trim + at.length;
        skip(tr, clip, edit_.report.shortened,
             holds + QStringLiteral(", clipul cere până la %1 (%2 s); pista păstrează ce are sursa")
                         .arg(end)
                         .arg(seconds(end)));
        // Marks the entry that skip() has just added, since this clip is still imported.
        edit_.report.skipped.back().shortened = true;
        at.length = *have - at.trim;
        return true;
    }

    // The stream of a decoded source that the clip reads and its channels;
    // nothing when the source has no stream.
    const DecodedStream* decodedStream(const QString& path, const DecodedSource& src,
                                       const std::optional<ClipMapping>& m, Channels& ch) {
        if (src.note) note(path + "|note", *src.note);
        if (src.streams.empty()) return nullptr;
        std::int64_t total = 0;
        for (const DecodedStream& s : src.streams) total += s.channels;

        std::size_t chosen = 0;
        std::int64_t offset = 0;
        // The mapping numbers channels across all streams in order, so it is followed only when
        // its total matches the file's or when it states none.
        if (m && (m->embeddedChannels < 1 || m->embeddedChannels == total)) {
            const std::int64_t k = m->channelIdx.empty() ? 0 : m->channelIdx[0];
            // The bound on k also ends the loop below within the list. With streams of 2 and 6
            // channels, k = 4 passes the first stream and gives the second with offset 4 - 1 - 2 =
            // 1.
            if (k >= 1 && k <= total) {
                std::int64_t before = 0;
                while (before + src.streams[chosen].channels < k) before += src.streams[chosen++].channels;
                offset = k - 1 - before;
            }
        } else if (m) {
            note(path + "|map", QFileInfo(path).fileName() + ": Resolve declară " +
                                    QString::number(m->embeddedChannels) + " canale, fișierul are " +
                                    QString::number(total) + " în " + QString::number(src.streams.size()) +
                                    " flux(uri); se folosește fluxul 1");
        }

        const DecodedStream& stream = src.streams[chosen];
        const int c = stream.channels;
        // Streams of one or two channels are read whole, so `ch` stays empty; a mapping that
        // wanted something else is only noted.
        if (c < 3) {
            if (m && ((m->type == "mono" && c == 2) || (m->type == "stereo" && c == 1)))
                note(path + "|ch", QFileInfo(path).fileName() + ": maparea Resolve (" + m->type + ", canale " +
                                       joinedIndexes(m->channelIdx) + ") nu e reprodusă; fișierul se citește întreg");
            return &stream;
        }
        ch.channel = int(offset);
        ch.count = c;
        if (m && m->type == "stereo" && m->channelIdx.size() >= 2) {
            std::int64_t before = 0;
            for (std::size_t i = 0; i < chosen; ++i) before += src.streams[i].channels;
            const std::int64_t r = m->channelIdx[1] - 1 - before;
            // The right channel must lie in the chosen stream; otherwise it stays unset and only
            // the first is read.
            if (r >= 0 && r < c) ch.right = int(r);
        }
        return &stream;
    }

    // Moves the clip after the stream's first sample; false when a value
    // leaves the signed 64-bit range.
    static bool fromStreamStart(const DecodedStream& stream, Placement& at) {
        // At a project rate of 48000 Hz a start of 1024 / 44100 s is 1115 samples. A trim of 5000
        // becomes 3885. A trim of 1000 falls 115 short, so the clip starts 115 samples later, is
        // 115 shorter and has trim 0.
        const auto s = roundChecked(stream.startSeconds * kProjectRateHz);
        std::int64_t d = 0;
        if (!s || __builtin_sub_overflow(at.trim, *s, &d)) return false;
        if (d >= 0) {
            at.trim = d;
            return true;
        }
        // The smallest 64-bit value is ruled out first because it cannot be negated.
        if (d == std::numeric_limits<std::int64_t>::min() || __builtin_add_overflow(at.position, -d, &at.position) ||
            __builtin_sub_overflow(at.length, -d, &at.length))
            return false;
        at.trim = 0;
        return true;
    }

    QString freeId(const QString& id) const {
        // Checks the ids already in the project and those given out in this run.
        return freeTrackId(id, [this](const QString& c) { return taken_.contains(c) || builtIds_.contains(c); });
    }

    const ResolveInventory& inv_;
    const std::map<QString, DecodedSource>& decoded_;
    const std::map<QString, QString>& failed_;
    const QSet<QString>& taken_;
    const SourceFacts& facts_;
    bool clamp_ = false;
    BuiltEdit edit_;
    QSet<QString> noteKeys_;
    QSet<QString> builtIds_;
    QSet<QString> decodedPaths_;
};

} // namespace

// The `shortened` flag is not written; only the cause text tells a shortened clip from a skipped
// one.
Json SkippedClip::toJson() const {
    Json j = Json::object();
    j["track"] = app::toJson(track);
    j["clip"] = app::toJson(clip);
    j["source"] = app::toJson(source);
    j["cause"] = app::toJson(cause);
    return j;
}

// Returns the text of the refusal, or nothing when the rate can be used.
std::optional<QString> frameRateRefusal(const ResolveInventory& inv) {
    const double fps = inv.fps();
    if (frameRateInRange(fps)) return std::nullopt;
    return QStringLiteral("frame_rate ") + QString::number(fps) +
           QStringLiteral(": în afara domeniului (1–48000 cadre pe secundă)");
}

BuiltEdit buildResolveEdit(const ResolveInventory& inv, const std::map<QString, DecodedSource>& decoded,
                           const std::map<QString, QString>& failed, const QSet<QString>& taken,
                           const SourceFacts& facts) {
    // The builder lives only for this expression, so its references to the arguments stay valid.
    return Builder(inv, decoded, failed, taken, facts).run();
}

} // namespace zuvo::app
