/*
 * Opens a media file through FFmpeg and lists its audio streams. open() has to succeed first,
 * since audioStreams() reads the context it fills; the destructor closes that context.
 */
#include "video/extract/media_input.h"

#include <mutex>

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace zuvo::app {

QString avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

void quietMediaLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

MediaInput::~MediaInput() { avformat_close_input(&fmt); }

int MediaInput::open(const QString& path) {
    quietMediaLibraries();
    // On failure FFmpeg leaves fmt null, so the destructor has nothing to close.
    int err = avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (err < 0) return err;
    return avformat_find_stream_info(fmt, nullptr);
}

// The indices count streams of every type: video at 0 and sound at 1 give {1}.
std::vector<int> MediaInput::audioStreams() const {
    std::vector<int> out;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) out.push_back(int(i));
    return out;
}

} // namespace zuvo::app
