/*
 * Finds how far a stream's first timestamped packet lies before time 0, in seconds. One form takes
 * a timestamp already at hand; the other opens the file, looks for that packet and passes it to
 * the first.
 */
#include "resolve/decode/stream_origin.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zuvo::app {

namespace {
// The first packet of a stream comes early in the file; a stream with none
// in this many packets counts as starting at 0.
constexpr int kPacketsLooked = 4096;
} // namespace

// A first timestamp of -1105 in units of 1/44100 s gives about 0.025; a missing or non-negative
// one gives 0.
double leadBeforeZero(const AVStream* stream, std::int64_t firstPts) {
    if (firstPts == AV_NOPTS_VALUE || firstPts >= 0) return 0;
    return -double(firstPts) * av_q2d(stream->time_base);
}

// A file that cannot be opened or read gives 0, the same as no lead.
double leadBeforeZero(const QString& path, int audioStream) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return 0;
    double lead = 0;
    int index = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        int seen = 0;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (fmt->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            // Counts audio streams only: with video at index 0 and audio at 1 and 2, audioStream 1
            // selects index 2.
            if (seen++ == audioStream) index = int(i);
        }
    }
    if (index >= 0) {
        AVPacket* packet = av_packet_alloc();
        for (int looked = 0; packet && looked < kPacketsLooked && av_read_frame(fmt, packet) >= 0; ++looked) {
            // Kept in a variable because av_packet_unref resets the packet's fields before the
            // loop decides whether to stop.
            const bool mine = packet->stream_index == index && packet->pts != AV_NOPTS_VALUE;
            if (mine) lead = leadBeforeZero(fmt->streams[index], packet->pts);
            av_packet_unref(packet);
            if (mine) break;
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&fmt);
    return lead;
}

} // namespace zuvo::app
