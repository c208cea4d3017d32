/*
 * Decodes one audio stream of a media file into a 32-bit float WAV. Copy does the work: run()
 * opens input, decoder and a partial file, copy() feeds packets, drain() collects the decoded
 * frames and take() converts and appends them. The header is written twice, since the length is
 * known only at the end, and the finished file is then renamed to its target. Cancelling is
 * checked between packets, and progress is posted to the application's thread.
 */
#include "video/extract/extract_audio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "video/extract/float_wav.h"
#include "video/extract/media_input.h"

namespace zuvo::app {

// One step of the copy: nothing, or the error that ends it.
using Step = Result<void, ExtractError>;

namespace {

constexpr int kMaxChannels = 64;
constexpr double kProgressStepSeconds = 0.25;
// The RIFF size field has 32 bits, so a larger file could not state its own length.
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// Owns the FFmpeg objects and frees them on every way out of run(). The free functions accept
// null, so a partly filled Decoder is fine; run() checks the two allocations made here.
struct Decoder {
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Sample format swr was built for; -1 matches no real format, so the first frame builds it.
    int swrFormat = -1;
    ~Decoder() {
        swr_free(&swr);
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Containers whose clocks start at an arbitrary value: their streams are
// placed against the container's start.
bool clockStartsAnywhere(const AVFormatContext* fmt) {
    const char* name = fmt->iformat ? fmt->iformat->name : "";
    return std::strcmp(name, "mpegts") == 0 || std::strcmp(name, "mpegtsraw") == 0 || std::strcmp(name, "mpeg") == 0;
}

// Planar data has one plane per channel, packed data interleaves them: in packed stereo, sample 3
// of channel 1 is at 3 * 2 + 1 = 7. Integers are scaled to -1 up to just under 1, so an 8-bit 0
// gives -1 and 128 gives 0. An unlisted format gives silence.
double sampleAt(const uint8_t* const* data, AVSampleFormat format, int channels, int ch, int i) {
    const bool planar = av_sample_fmt_is_planar(format);
    const int at = planar ? i : i * channels + ch;
    const uint8_t* p = planar ? data[ch] : data[0];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return (p[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(p)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(p)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_S64:
        return double(reinterpret_cast<const int64_t*>(p)[at]) / 9223372036854775808.0;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(p)[at];
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<const double*>(p)[at];
    default:
        return 0;
    }
}

// Serves a single run, because its counters are not reset. It keeps the job by reference, so the
// job must outlive it.
class Copy {
public:
    explicit Copy(const ExtractJob& job) : job_(job) {}

    ExtractResult run() {
        MediaInput in;
        if (int err = in.open(job_.from); err < 0) return ExtractError::platform(avErrorText(err));
        const std::vector<int> audio = in.audioStreams();
        // The job counts audio streams only: if these are container streams 1 and 3, job stream 1
        // is container stream 3.
        if (job_.stream < 0 || job_.stream >= int(audio.size())) return ExtractError::noAudio();
        AVStream* st = in.fmt->streams[audio[job_.stream]];
        // Lets the demuxer drop the other streams' packets early; copy() still checks the index of
        // those that arrive.
        for (unsigned i = 0; i < in.fmt->nb_streams; ++i)
            if (int(i) != st->index) in.fmt->streams[i]->discard = AVDISCARD_ALL;

        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return ExtractError::reader("format necunoscut");
        Decoder dec;
        dec.ctx = avcodec_alloc_context3(codec);
        if (!dec.ctx || !dec.packet || !dec.frame) return ExtractError::platform("memorie insuficientă");
        if (int err = avcodec_parameters_to_context(dec.ctx, st->codecpar); err < 0)
            return ExtractError::platform(avErrorText(err));
        // Keeps frame timestamps in the stream's units, which take() needs to compare them with
        // endPts_.
        dec.ctx->pkt_timebase = st->time_base;
        if (int err = avcodec_open2(dec.ctx, codec, nullptr); err < 0) return ExtractError::reader(avErrorText(err));

        rate_ = st->codecpar->sample_rate;
        channels_ = std::clamp(st->codecpar->ch_layout.nb_channels, 1, kMaxChannels);
        // The header needs a rate even when the stream states none. rate_ itself stays 0 then,
        // which turns off trimming and progress.
        wholeRate_ = rate_ > 0 ? int(std::lround(rate_)) : 48000;
        tb_ = av_q2d(st->time_base);
        double start = st->start_time != AV_NOPTS_VALUE ? st->start_time * tb_ : 0;
        // A stream starting at 126000 in units of 1/90000 is at 1.4 s; with a container start of
        // 1200000 microseconds the result is 0.2 s.
        if (clockStartsAnywhere(in.fmt) && in.fmt->start_time != AV_NOPTS_VALUE)
            start -= double(in.fmt->start_time) / AV_TIME_BASE;
        // Decoded audio ends where the container says the stream ends.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) duration_ = st->duration * tb_;
        else if (in.fmt->duration != AV_NOPTS_VALUE) duration_ = double(in.fmt->duration) / AV_TIME_BASE;
        // Trimming relies only on a duration taken from a stream, not on one estimated by other
        // means. A start of 1024 and a duration of 48000 give an end of 49024.
        if (in.fmt->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && st->duration != AV_NOPTS_VALUE &&
            st->duration > 0)
            endPts_ = (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration;

        const QString partial = job_.partial.isEmpty() ? partialPath(job_.to) : job_.partial;
        out_.setFileName(partial);
        // NewOnly refuses a file that already exists, and this return leaves it alone because it
        // belongs to someone else.
        if (!out_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return ExtractError::writer("nu pot crea fișierul parțial");
        if (job_.made) job_.made(out_.handle());
        // A failure or a cancel during the copy removes the partial file, so the target's name is
        // never given to an incomplete one.
        if (Step copied = copy(in, st->index, dec); !copied) {
            out_.close();
            QFile::remove(partial);
            return std::move(copied).error();
        }
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(job_.to).constData()) != 0) {
            // Saved first, because removing the file may change errno.
            const int err = errno;
            QFile::remove(partial);
            return ExtractError::platform(QString::fromLocal8Bit(std::strerror(err)));
        }
        return ExtractedAudio{job_.to, frames_, rate_ > 0 ? rate_ : 48000, channels_, start};
    }

private:
    Step copy(MediaInput& in, int index, Decoder& dec) {
        // Holds the place with a count of 0. The final header is written over it and must have the
        // same length, or it would run into the samples.
        if (Step e = write(floatWavHeader(0, wholeRate_, channels_)); !e) return e;
        if (job_.flag->cancel) return ExtractError::cancelled();
        for (;;) {
            int err = av_read_frame(in.fmt, dec.packet);
            if (err == AVERROR_EOF) break;
            if (err < 0) return ExtractError::reader(avErrorText(err));
            if (dec.packet->stream_index == index) {
                err = avcodec_send_packet(dec.ctx, dec.packet);
                av_packet_unref(dec.packet);
                // A damaged packet is skipped, as players do; what is lost
                // shows in the frame count.
                if (err < 0 && err != AVERROR_INVALIDDATA && err != AVERROR(EAGAIN))
                    return ExtractError::reader(avErrorText(err));
                // Emptying the decoder after each packet makes room for the next one.
                if (Step e = drain(dec); !e) return e;
            } else {
                av_packet_unref(dec.packet);
            }
            if (job_.flag->cancel) return ExtractError::cancelled();
        }
        // A null packet marks the end of input, so the decoder releases the frames it was still
        // holding back.
        avcodec_send_packet(dec.ctx, nullptr);
        if (Step e = drain(dec); !e) return e;
        if (job_.flag->cancel) return ExtractError::cancelled();
        if (!out_.seek(0)) return ExtractError::platform(out_.errorString());
        if (Step e = write(floatWavHeader(frames_, wholeRate_, channels_)); !e) return e;
        // Moves Qt's buffered bytes out before `written` receives the raw handle.
        if (!out_.flush()) return ExtractError::platform(out_.errorString());
        if (job_.written) job_.written(out_.handle());
        // A cancel set until the copy takes the target's name still stops it.
        if (job_.flag->cancel) return ExtractError::cancelled();
        out_.close();
        // Read after close(), so that a failure while closing also prevents the rename.
        if (out_.error() != QFileDevice::NoError) return ExtractError::platform(out_.errorString());
        return {};
    }

    Step drain(Decoder& dec) {
        for (;;) {
            int err = avcodec_receive_frame(dec.ctx, dec.frame);
            // Either the decoder wants another packet or it is fully drained; neither is an error.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
            if (err == AVERROR_INVALIDDATA) continue;
            if (err < 0) return ExtractError::reader(avErrorText(err));
            Step e = take(dec);
            av_frame_unref(dec.frame);
            if (!e) return e;
        }
    }

    // Converts one decoded frame to interleaved float and appends it.
    Step take(Decoder& dec) {
        AVFrame* f = dec.frame;
        int n = f->nb_samples;
        const std::int64_t pts = f->best_effort_timestamp;
        if (endPts_ && pts != AV_NOPTS_VALUE && rate_ > 0) {
            // Samples left before the stream's end: with an end of 49024, a timestamp of 48128 and
            // units of 1/48000 at 48000 Hz, 896 of a 1024-sample frame are kept. A frame past the
            // end gives 0 and is dropped; one without a timestamp is kept whole.
            const double left = (*endPts_ - pts) * tb_ * rate_;
            n = int(std::clamp<double>(std::llround(left), 0, n));
        }
        if (n <= 0) return {};
        const int inChannels = f->ch_layout.nb_channels;
        const auto format = AVSampleFormat(f->format);
        buffer_.resize(std::size_t(n) * std::max(inChannels, channels_));
        if (inChannels <= kMaxChannels && inChannels == channels_) {
            // Layout and rate are the same on both sides, so only the sample format is converted
            // and the frame count cannot grow beyond n.
            if (!dec.swr || dec.swrFormat != f->format) {
                swr_free(&dec.swr);
                if (int err = swr_alloc_set_opts2(&dec.swr, &f->ch_layout, AV_SAMPLE_FMT_FLT, f->sample_rate,
                                                  &f->ch_layout, format, f->sample_rate, 0, nullptr);
                    err < 0)
                    return ExtractError::reader(avErrorText(err));
                if (int err = swr_init(dec.swr); err < 0) return ExtractError::reader(avErrorText(err));
                dec.swrFormat = f->format;
            }
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
            const int got = swr_convert(dec.swr, outPlanes, n, const_cast<const uint8_t**>(f->extended_data), n);
            if (got < 0) return ExtractError::reader(avErrorText(got));
            n = got;
        } else {
            // More channels than a WAV working copy keeps: the first ones.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c)
                    buffer_[std::size_t(i) * channels_ + c] =
                        c < inChannels ? float(sampleAt(f->extended_data, format, inChannels, c, i)) : 0.f;
        }
        // Four bytes per float sample. At 48000 Hz in stereo that is 384000 bytes a second, so the
        // limit below is reached after about 3 hours and 6 minutes.
        const std::uint64_t bytes = std::uint64_t(n) * channels_ * 4;
        if (dataBytes_ + bytes + 50 > kMaxRiffBytes) return ExtractError::writer("fișier prea mare");
        // fromRawData() does not copy, so buffer_ must stay unchanged until write() returns.
        if (Step e = write(QByteArray::fromRawData(reinterpret_cast<const char*>(buffer_.data()), qsizetype(bytes)));
            !e)
            return e;
        dataBytes_ += bytes;
        frames_ += n;
        report();
        return {};
    }

    Step write(const QByteArray& bytes) {
        // A short write counts as a failure too.
        if (out_.write(bytes) != bytes.size()) return ExtractError::platform(out_.errorString());
        return {};
    }

    void report() {
        if (!job_.progress || rate_ <= 0) return;
        const double t = frames_ / rate_;
        // Reports only after more than a quarter second of new audio: with 1024-sample frames at
        // 48000 Hz, first at 12288 samples, or 0.256 s.
        if (t - lastReported_ <= kProgressStepSeconds) return;
        lastReported_ = t;
        // Avoids a division by zero when the duration is unknown; the fraction is then clamped to
        // 1.
        const double d = std::max(duration_, 0.001);
        const double fraction = std::clamp(t / d, 0.0, 1.0);
        // The closure carries copies because this object may be gone when it runs, and the
        // receiver is tested there, right before the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = job_.receiver, progress = job_.progress, fraction] {
                if (guard) progress(fraction);
            },
            Qt::QueuedConnection);
    }

    const ExtractJob& job_;
    QFile out_;
    double rate_ = 0;
    int wholeRate_ = 48000;
    int channels_ = 1;
    double tb_ = 0;
    // End of the stream in its own time units; empty when frames are not to be trimmed.
    std::optional<std::int64_t> endPts_;
    std::int64_t frames_ = 0;
    std::uint64_t dataBytes_ = 0;
    double lastReported_ = 0;
    double duration_ = 0;
    std::vector<float> buffer_;
};

} // namespace

QString ExtractError::description() const {
    switch (kind_) {
    case Kind::Reader:
        return "citire: " + text_;
    case Kind::Writer:
        return "scriere: " + text_;
    case Kind::NoAudio:
        return "fără pistă audio";
    case Kind::Cancelled:
        return "anulat";
    case Kind::Platform:
        return text_;
    }
    return text_;
}

// For /a/clip.wav this is /a/.clip.wav.partial.wav. Staying in the target's folder keeps the final
// rename within one file system.
QString partialPath(const QString& target) {
    const QFileInfo info(target);
    return info.path() + "/." + info.fileName() + ".partial.wav";
}

namespace {
// Guarantees a flag, which copy() reads without a check. With flagCleared set, a cancel made
// before the start is kept instead of being wiped.
ExtractJob begin(ExtractJob job) {
    if (!job.flag) job.flag = std::make_shared<ExtractFlag>();
    if (!job.flagCleared) job.flag->cancel = false;
    return job;
}
} // namespace

ExtractResult extractAudioNow(const ExtractJob& job) {
    const ExtractJob started = begin(job);
    return Copy(started).run();
}

QCoro::Task<ExtractResult> extractAudio(ExtractJob job) {
    // begin() runs here, before the worker starts, so a cancel requested after this call is not
    // cleared. The closure owns the job that Copy refers to.
    QFuture<ExtractResult> done = QtConcurrent::run([started = begin(std::move(job))] { return Copy(started).run(); });
    co_return co_await done;
}

// A file that cannot be opened gives 0, the same as one without audio.
int audioStreamCount(const QString& path) {
    MediaInput in;
    if (in.open(path) < 0) return 0;
    return int(in.audioStreams().size());
}

} // namespace zuvo::app
