/*
 * Opens a video file with FFmpeg and hands out its decoded frames one at a time, by stepping or by
 * seeking, and as upright images. open() must succeed first, since it picks the stream and sets
 * the decoder, time base, frame rate and rotation that the rest relies on. next() and
 * seekCovering() leave their result in frame_ with its time in pts_, and image() converts whatever
 * frame_ holds. A seek may decode one frame too many; it waits in pending_ and the following
 * next() returns it.
 */
#include "video/monitor/video_reader.h"

#include <cmath>

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace zuvo::app {

namespace {
constexpr double kDefaultFps = 25;
constexpr double kCoverSlack = 1e-6; // seconds: a target on a frame's edge belongs to the later frame

// The clockwise turn that makes the picture upright, from 0 to 359. FFmpeg gives the angle
// counterclockwise, hence the sign change: 90 becomes -90 and then 270, and -90 becomes 90. No
// matrix, or one without a valid angle, counts as 0.
int rotationOf(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(ccw)) return 0;
    int clockwise = int(std::lround(-ccw)) % 360;
    if (clockwise < 0) clockwise += 360;
    return clockwise;
}
} // namespace

// Swaps the sides for 90 and 270 degrees, so 320×240 becomes 240×320, and keeps them for 0 and
// 180. Applying it twice gives the first size back, which image() uses to go from upright to
// stored.
QSize uprightSize(QSize stored, int rotation) { return rotation % 180 == 90 ? stored.transposed() : stored; }

// Only shrinks: 1920×1080 in 1280×1280 gives 1280×720, while a smaller picture keeps its size. An
// empty bound means no limit.
QSize fitInside(QSize size, QSize bound) {
    if (bound.isEmpty() || size.isEmpty()) return size;
    if (size.width() <= bound.width() && size.height() <= bound.height()) return size;
    // Integer scaling can round a very thin picture down to nothing: 4000×1 in 1280×1280 gives a
    // height of 0, raised here to 1.
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

VideoReader::VideoReader() : frame_(av_frame_alloc()), pending_(av_frame_alloc()), packet_(av_packet_alloc()) {}

VideoReader::~VideoReader() {
    sws_freeContext(sws_);
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_frame_free(&pending_);
    av_packet_free(&packet_);
}

VideoFacts VideoReader::open(const QString& path) {
    VideoFacts facts;
    if (int err = in_.open(path); err < 0) {
        facts.outcome = VideoFacts::Outcome::OpenFailed;
        facts.error = avErrorText(err);
        return facts;
    }
    AVFormatContext* fmt = in_.fmt;
    facts.audioStreams = int(in_.audioStreams().size());
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        // Cover art is stored as a video stream with this flag; skipping it makes a sound file
        // with a cover report NoTrack.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream_ = int(i);
            break;
        }
    }
    if (stream_ < 0) {
        facts.outcome = VideoFacts::Outcome::NoTrack;
        return facts;
    }
    AVStream* s = fmt->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx_ || avcodec_parameters_to_context(ctx_, s->codecpar) < 0) {
        facts.outcome = VideoFacts::Outcome::NotPlayable;
        return facts;
    }
    ctx_->thread_count = 2;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        facts.outcome = VideoFacts::Outcome::NotPlayable;
        return facts;
    }
    timeBase_ = av_q2d(s->time_base);
    // The average rate comes first, then the stream's base rate, then the default. fps_ ends up
    // above zero, which the divisions by it in receive() and seekCovering() need.
    if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0) fps_ = av_q2d(s->avg_frame_rate);
    else if (s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0) fps_ = av_q2d(s->r_frame_rate);
    else fps_ = kDefaultFps;
    rotation_ = rotationOf(s);
    facts.outcome = VideoFacts::Outcome::Ok;
    facts.fps = fps_;
    // The container counts in units of AV_TIME_BASE, microseconds: 10000000 is 10 s.
    facts.duration = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
    facts.displaySize = uprightSize(QSize(s->codecpar->width, s->codecpar->height), rotation_);
    return facts;
}

int VideoReader::receive() {
    int got = avcodec_receive_frame(ctx_, frame_);
    if (got == 0) {
        const int64_t ts =
            frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        // A frame without a timestamp is placed one frame after the last one: at 25 fps, 1.00 is
        // followed by 1.04.
        pts_ = ts == AV_NOPTS_VALUE ? pts_ + 1.0 / fps_ : double(ts) * timeBase_;
    }
    return got;
}

VideoReader::Stepped VideoReader::next() {
    if (!ctx_) return Step::End;
    // A frame left over from seekCovering() goes out before anything new is decoded; otherwise
    // playback after a seek would skip it. Moving it empties pending_, so it is returned once.
    if (pending_->data[0]) {
        av_frame_unref(frame_);
        av_frame_move_ref(frame_, pending_);
        pts_ = pendingPts_;
        return Step::Frame;
    }
    for (;;) {
        const int got = receive();
        if (got == 0) return Step::Frame;
        if (got == AVERROR_EOF) return Step::End;
        // EAGAIN means the decoder wants more input, and invalid data is passed over in the same
        // way by reading on. Other codes end the step with their text.
        if (got != AVERROR(EAGAIN) && got != AVERROR_INVALIDDATA) return avErrorText(got);
        // After the end of the file there are no packets left to feed, so a decoder that asks for
        // more is finished.
        if (draining_) return Step::End;
        const int err = av_read_frame(in_.fmt, packet_);
        if (err == AVERROR_EOF) {
            draining_ = true;
            // A null packet tells the decoder to give out the frames it still holds back for
            // reordering. The loop goes on receiving them until it reports the end.
            avcodec_send_packet(ctx_, nullptr);
            continue;
        }
        if (err < 0) return avErrorText(err);
        if (packet_->stream_index == stream_) {
            // A damaged packet is concealed by the decoder, not a failure.
            const int sent = avcodec_send_packet(ctx_, packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_);
                return avErrorText(sent);
            }
        }
        av_packet_unref(packet_);
    }
}

// Jumps to a keyframe at or before the target and decodes forward, keeping the latest frame in
// `held` until one is found that covers the target. If decoding stops early, at the end of the
// file or on an error, the last held frame is still returned, so a target past the end shows the
// last picture.
VideoReader::Stepped VideoReader::seekCovering(double seconds, const std::function<bool()>& interrupted) {
    if (!ctx_) return Step::End;
    const AVStream* s = in_.fmt->streams[stream_];
    int64_t ts = int64_t(std::floor(seconds / timeBase_));
    if (s->start_time != AV_NOPTS_VALUE) ts += s->start_time;
    if (int err = av_seek_frame(in_.fmt, stream_, ts, AVSEEK_FLAG_BACKWARD); err < 0) {
        // Before the first keyframe: start from the beginning.
        av_seek_frame(in_.fmt, stream_, s->start_time != AV_NOPTS_VALUE ? s->start_time : 0,
                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    // The decoder still holds frames from the old position, and may have been drained to its end;
    // flushing clears both, and draining_ must follow it.
    avcodec_flush_buffers(ctx_);
    draining_ = false;
    const double target = seconds + kCoverSlack;
    AVFrame* held = av_frame_alloc();
    double heldPts = 0;
    bool have = false;
    Stepped result = Step::End;
    // Without this, next() would return the frame left by the previous seek as the first of this
    // one.
    av_frame_unref(pending_);
    av_frame_unref(frame_);
    for (;;) {
        // Asked before each decoded frame, so a long run from a distant keyframe can be given up.
        // Clearing `have` drops the held frame and the result is End.
        if (interrupted && interrupted()) {
            result = Step::End;
            have = false;
            break;
        }
        Stepped step = next();
        if (!step || *step != Step::Frame) {
            result = std::move(step);
            break;
        }
        // Covers gaps between frames. With a frame held at 1.00 that lasts 0.04 and a target of
        // 1.06, a next frame at 1.10 shows that the held one is still on screen.
        if (pts_ > target && have) {
            // The held frame covers the target; this one comes next.
            result = Step::Frame;
            break;
        }
        const double dur = frame_->pkt_duration > 0 ? double(frame_->pkt_duration) * timeBase_ : 1.0 / fps_;
        av_frame_unref(held);
        av_frame_move_ref(held, frame_);
        heldPts = pts_;
        have = true;
        // At 25 fps with a target of 1.00, the frame at 0.96 ends at 1.00, not beyond the target
        // plus the slack, so decoding goes on; the frame at 1.00 ends at 1.04 and is taken. A
        // first frame later than the target is taken too.
        if (heldPts + dur > target) {
            result = Step::Frame;
            break;
        }
    }
    if (have) {
        // The covering frame becomes current; a frame decoded past it waits
        // for the next call of next().
        if (result && *result == Step::Frame && frame_->data[0] && pts_ > heldPts) {
            av_frame_unref(pending_);
            av_frame_move_ref(pending_, frame_);
            pendingPts_ = pts_;
        }
        av_frame_unref(frame_);
        av_frame_move_ref(frame_, held);
        pts_ = heldPts;
        result = Step::Frame;
    }
    av_frame_free(&held);
    return result;
}

QImage VideoReader::image(QSize bound) {
    if (!frame_->data[0] || frame_->width <= 0 || frame_->height <= 0) return {};
    const QSize stored(frame_->width, frame_->height);
    const QSize upright = fitInside(uprightSize(stored, rotation_), bound);
    // swscale works on the stored orientation and the turn comes last, so the target size is
    // swapped back. Stored 1920×1080 turned by 90 within 1280×1280: upright 1080×1920 shrinks to
    // 720×1280, is scaled as 1280×720, then turned.
    const QSize scaled = uprightSize(upright, rotation_);
    // Reuses the context while sizes and format stay the same. Otherwise the old one is freed and
    // replaced, so the result must go back into sws_.
    sws_ = sws_getCachedContext(sws_, stored.width(), stored.height(), AVPixelFormat(frame_->format), scaled.width(),
                                scaled.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                nullptr);
    if (!sws_) return {};
    // swscale may write past the last pixel of a row: aligned rows and a
    // padded buffer that the image frees.
    const int stride = FFALIGN(scaled.width() * 4, 64);
    auto* bytes = static_cast<uchar*>(av_malloc(std::size_t(stride) * scaled.height() + 256));
    if (!bytes) return {};
    QImage out(bytes, scaled.width(), scaled.height(), stride, QImage::Format_RGB32, av_free, bytes);
    uint8_t* dst[4] = {bytes, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, stored.height(), dst, dstStride);
    // Turning makes a new image with its own memory; the padded buffer is freed as the assignment
    // drops the old one.
    if (rotation_ != 0) out = out.transformed(QTransform().rotate(rotation_));
    return out;
}

} // namespace zuvo::app
