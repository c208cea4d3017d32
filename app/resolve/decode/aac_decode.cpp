/*
 * Decodes the first audio stream of a file with FFmpeg into an interleaved float WAV. run() opens
 * the input and settles rate, channels, start and end; copy() then feeds packets to the decoder,
 * drain() collects the frames, take() converts them and flushBlock() writes them out. finish() has
 * to come last, since it puts the final frame count into the header and renames the partial file
 * onto the target. A failure travels back through these calls as a Step, and run() then deletes
 * the partial file.
 */
#include "resolve/decode/aac_decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "resolve/decode/stream_origin.h"
#include "video/extract/float_wav.h"

namespace zuvo::app {

namespace {

// One step of the copy: nothing, or the error that ends it.
using Step = Result<void, ExtractError>;

// Counted in frames, not samples: a stereo block holds 65536 floats, or 262144 bytes.
constexpr int kBlockFrames = 32768;
constexpr int kMaxChannels = 64;
constexpr double kProgressStep = 0.02;

QString avText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Owns every FFmpeg object of one decode. The free functions accept null pointers, so an early
// return at any stage of the setup releases just what exists by then.
struct Media {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Media() {
        swr_free(&swr);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avformat_close_input(&fmt);
    }
    // A failed avformat_open_input leaves fmt null, so firstAudio() may be called only after this
    // returned true.
    bool open(const QString& path) {
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return false;
        return avformat_find_stream_info(fmt, nullptr) >= 0;
    }
    AVStream* firstAudio() const {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return fmt->streams[i];
        return nullptr;
    }
};

// Containers whose clocks start anywhere: their streams count from the
// container's start, as the extraction counts them.
bool clockStartsAnywhere(const AVFormatContext* fmt) {
    const char* name = fmt->iformat ? fmt->iformat->name : "";
    return std::strcmp(name, "mpegts") == 0 || std::strcmp(name, "mpegtsraw") == 0 || std::strcmp(name, "mpeg") == 0;
}

// Good for one run: the counters and optional timestamps are never reset. The job is held by
// reference and has to outlive the object.
class AacCopy {
public:
    explicit AacCopy(const AacJob& job) : job_(job) {}

    ExtractResult run() {
        Media m;
        if (!m.packet || !m.frame) return ExtractError::platform("memorie insuficientă");
        if (!m.open(job_.from)) return ExtractError::reader("nu pot deschide fișierul");
        AVStream* st = m.firstAudio();
        if (!st || st->codecpar->sample_rate <= 0) return ExtractError::reader("format necunoscut");
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return ExtractError::reader("format necunoscut");
        m.codec = avcodec_alloc_context3(codec);
        if (!m.codec || avcodec_parameters_to_context(m.codec, st->codecpar) < 0)
            return ExtractError::reader("format necunoscut");
        // Gives the decoder the unit of the packet timestamps. take() compares frame timestamps
        // with endPts_, which is in the same unit.
        m.codec->pkt_timebase = st->time_base;
        if (avcodec_open2(m.codec, codec, nullptr) < 0) return ExtractError::reader("format client refuzat");
        // Lets the demuxer drop the packets of other streams early; copy() still checks the index
        // of each packet it gets.
        for (unsigned i = 0; i < m.fmt->nb_streams; ++i)
            if (int(i) != st->index) m.fmt->streams[i]->discard = AVDISCARD_ALL;

        rate_ = st->codecpar->sample_rate;
        // The clamped count sizes both buffers and goes into the header. A stream with more than
        // 64 channels therefore takes the second branch in take().
        channels_ = std::clamp(st->codecpar->ch_layout.nb_channels, 1, kMaxChannels);
        tb_ = av_q2d(st->time_base);
        // In seconds. For a transport stream starting at 126000 in units of 1/90000 s, this is
        // 1.4; a container start of 1400000 microseconds takes it back to 0.
        double start = st->start_time != AV_NOPTS_VALUE ? st->start_time * tb_ : 0;
        if (clockStartsAnywhere(m.fmt) && m.fmt->start_time != AV_NOPTS_VALUE)
            start -= double(m.fmt->start_time) / AV_TIME_BASE;
        // Only the progress uses this total. When no duration is known it stays 0 and report()
        // sends nothing.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) total_ = std::int64_t(st->duration * tb_ * rate_);
        else if (m.fmt->duration != AV_NOPTS_VALUE)
            total_ = std::int64_t(double(m.fmt->duration) / AV_TIME_BASE * rate_);
        // The tail ends where the container says the stream ends.
        if (m.fmt->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && st->duration != AV_NOPTS_VALUE &&
            st->duration > 0)
            endPts_ = (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration;

        const QString partial = partialPath(job_.to);
        // NewOnly refuses an existing file, so a partial file left by an earlier run has to go
        // first.
        QFile::remove(partial);
        out_.setFileName(partial);
        if (!out_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return ExtractError::writer("nu pot crea fișierul parțial");
        block_.assign(std::size_t(kBlockFrames) * channels_, 0.f);
        Step done = copy(m, st->index);
        if (done) done = finish();
        if (!done) {
            out_.close();
            QFile::remove(partial);
            return std::move(done).error();
        }
        // The lead comes from the first packet's timestamp: -1024 in units of 1/48000 s adds about
        // 0.021 s. Without any timestamp the 0 adds nothing.
        return ExtractedAudio{job_.to, frames_, rate_, channels_, start + leadBeforeZero(st, firstPts_.value_or(0))};
    }

private:
    bool cancelled() const { return job_.flag && job_.flag->cancel.load(); }

    Step copy(Media& m, int index) {
        // A header for 0 frames holds the place; finish() overwrites it once the count is known.
        if (Step e = write(floatWavHeader(0, int(std::lround(rate_)), channels_)); !e) return e;
        if (cancelled()) return ExtractError::cancelled();
        for (;;) {
            const int err = av_read_frame(m.fmt, m.packet);
            if (err == AVERROR_EOF) break;
            if (err < 0) return ExtractError::reader("decodare: " + avText(err));
            if (m.packet->stream_index == index) {
                if (!firstPts_ && m.packet->pts != AV_NOPTS_VALUE) firstPts_ = m.packet->pts;
                const int sent = avcodec_send_packet(m.codec, m.packet);
                av_packet_unref(m.packet);
                // Invalid data in one packet does not end the copy; decoding goes on with the next
                // packet.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                    return ExtractError::reader("decodare: " + avText(sent));
                if (Step e = drain(m); !e) return e;
            } else {
                av_packet_unref(m.packet);
            }
        }
        // The null packet tells the decoder that the input is over, so the next drain() receives
        // the frames it still held back. flushBlock() then writes the last, partly filled block.
        avcodec_send_packet(m.codec, nullptr);
        if (Step e = drain(m); !e) return e;
        return flushBlock();
    }

    Step drain(Media& m) {
        for (;;) {
            const int err = avcodec_receive_frame(m.codec, m.frame);
            // EAGAIN asks for another packet and EOF follows the null packet; in both cases there
            // is no frame left to take now.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
            if (err == AVERROR_INVALIDDATA) continue;
            if (err < 0) return ExtractError::reader("decodare: " + avText(err));
            Step e = take(m);
            av_frame_unref(m.frame);
            if (!e) return e;
        }
    }

    // Converts one decoded frame to interleaved float and adds it to the
    // block, writing each block as it fills.
    Step take(Media& m) {
        AVFrame* f = m.frame;
        int n = f->nb_samples;
        // Cuts the frame at the stream's end. With an end at 48000, a frame at 47616 and both time
        // base and rate at 48000, 384 of 1024 samples stay; a frame starting beyond the end gives
        // 0 and is dropped.
        if (endPts_ && f->best_effort_timestamp != AV_NOPTS_VALUE) {
            const double left = double(*endPts_ - f->best_effort_timestamp) * tb_ * rate_;
            n = int(std::clamp<double>(std::llround(left), 0, n));
        }
        if (n <= 0) return {};
        const int inChannels = f->ch_layout.nb_channels;
        frame_.assign(std::size_t(n) * channels_, 0.f);
        if (inChannels == channels_) {
            // The converter is kept between frames and rebuilt when the sample format changes.
            // Input and output rate are equal, so it converts and interleaves without resampling,
            // and n frames of output space are enough.
            if (!m.swr || swrFormat_ != f->format) {
                swr_free(&m.swr);
                if (swr_alloc_set_opts2(&m.swr, &f->ch_layout, AV_SAMPLE_FMT_FLT, f->sample_rate, &f->ch_layout,
                                        AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                    swr_init(m.swr) < 0)
                    return ExtractError::reader("format client refuzat");
                swrFormat_ = f->format;
            }
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(frame_.data())};
            const int got = swr_convert(m.swr, outPlanes, n, const_cast<const uint8_t**>(f->extended_data), n);
            if (got < 0) return ExtractError::reader("decodare: " + avText(got));
            n = got;
        } else {
            // More channels than a working copy keeps: the first ones. The
            // decoder gives float planes for AAC.
            if (f->format != AV_SAMPLE_FMT_FLTP) return ExtractError::reader("format client refuzat");
            // A frame with fewer channels than the file also comes here; its missing channels keep
            // the zeros set by assign above.
            for (int c = 0; c < std::min(inChannels, channels_); ++c) {
                const float* plane = reinterpret_cast<const float*>(f->extended_data[c]);
                for (int i = 0; i < n; ++i) frame_[std::size_t(i) * channels_ + c] = plane[i];
            }
        }
        // A frame may straddle two blocks: with 32000 frames filled, a frame of 1024 puts 768 into
        // this block and 256 into the next.
        for (int at = 0; at < n;) {
            const int room = kBlockFrames - filled_;
            const int count = std::min(room, n - at);
            std::copy_n(frame_.data() + std::size_t(at) * channels_, std::size_t(count) * channels_,
                        block_.data() + std::size_t(filled_) * channels_);
            filled_ += count;
            at += count;
            if (filled_ == kBlockFrames)
                if (Step e = flushBlock(); !e) return e;
        }
        return {};
    }

    // The size limit is checked before writing, and the counters grow only after a successful
    // write, so frames_ is the count that finish() may put into the header. The cancel flag is
    // read even when the block is empty, so the last call still honours it.
    Step flushBlock() {
        if (filled_ > 0) {
            const std::uint64_t bytes = std::uint64_t(filled_) * channels_ * 4;
            if (dataBytes_ + bytes > job_.maxDataBytes) return ExtractError::writer("fișier prea mare");
            if (Step e = write(QByteArray::fromRawData(reinterpret_cast<const char*>(block_.data()), qsizetype(bytes)));
                !e)
                return e;
            dataBytes_ += bytes;
            frames_ += filled_;
            filled_ = 0;
            report();
        }
        if (cancelled()) return ExtractError::cancelled();
        return {};
    }

    // The final header overwrites the first one in place. Flushing and closing come before the
    // rename because buffered data may fail to reach the disk only then, and such a file must not
    // become the target.
    Step finish() {
        if (!out_.seek(0)) return ExtractError::writer(out_.errorString());
        if (Step e = write(floatWavHeader(frames_, int(std::lround(rate_)), channels_)); !e) return e;
        if (!out_.flush()) return ExtractError::writer(out_.errorString());
        out_.close();
        if (out_.error() != QFileDevice::NoError) return ExtractError::writer(out_.errorString());
        // On POSIX systems std::rename replaces an existing target in one step, whereas
        // QFile::rename refuses to overwrite.
        if (std::rename(QFile::encodeName(out_.fileName()).constData(), QFile::encodeName(job_.to).constData()) != 0)
            return ExtractError::writer(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }

    Step write(const QByteArray& bytes) {
        // A short write counts as a failure too.
        if (out_.write(bytes) != bytes.size()) return ExtractError::writer(out_.errorString());
        return {};
    }

    // After a report of 0.50, a fraction of 0.51 is held back and 0.53 is sent. The queued call
    // owns copies of what it needs, so it may run after the job is gone, and it checks the
    // receiver only at that moment.
    void report() {
        if (!job_.progress || total_ <= 0) return;
        const double fraction = double(frames_) / double(total_);
        if (fraction - reported_ <= kProgressStep) return;
        reported_ = std::min(fraction, 1.0);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = job_.receiver, progress = job_.progress, value = reported_] {
                if (guard) progress(value);
            },
            Qt::QueuedConnection);
    }

    const AacJob& job_;
    QFile out_;
    double rate_ = 0;
    int channels_ = 1;
    double tb_ = 0;
    std::int64_t total_ = 0;
    // In the stream's time base; set only when the duration comes from the stream itself. Without
    // it nothing is trimmed.
    std::optional<std::int64_t> endPts_;
    std::optional<std::int64_t> firstPts_;
    // Frames already written; those still waiting in block_ are counted by filled_.
    std::int64_t frames_ = 0;
    std::uint64_t dataBytes_ = 0;
    double reported_ = 0;
    int swrFormat_ = -1;
    int filled_ = 0;
    std::vector<float> block_;
    std::vector<float> frame_;
};

} // namespace

bool isAAC(const QString& path) {
    Media m;
    if (!m.open(path)) return false;
    const AVStream* st = m.firstAudio();
    return st && st->codecpar->codec_id == AV_CODEC_ID_AAC;
}

ExtractResult decodeAacNow(const AacJob& job) { return AacCopy(job).run(); }

QCoro::Task<ExtractResult> decodeAac(AacJob job) {
    // The job moves into the lambda, which keeps it alive for the reference AacCopy holds while
    // the worker runs.
    QFuture<ExtractResult> done = QtConcurrent::run([job = std::move(job)] { return decodeAacNow(job); });
    co_return co_await done;
}

} // namespace zuvo::app
