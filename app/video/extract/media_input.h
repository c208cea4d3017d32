#pragma once
// Opening a media file with FFmpeg: the container read and its streams
// found. Shared by the audio extraction and the video player.

#include <vector>

#include <QString>

struct AVFormatContext;

namespace zuvo::app {

// FFmpeg's text for an error code.
QString avErrorText(int err);

// Keeps FFmpeg's own log to errors; safe to call from any thread.
void quietMediaLibraries();

struct MediaInput {
    AVFormatContext* fmt = nullptr;
    MediaInput() = default;
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;
    ~MediaInput();
    // Opens the file and reads its stream facts; an FFmpeg error code below 0.
    int open(const QString& path);
    // Indices of the audio streams, in file order.
    std::vector<int> audioStreams() const;
};

} // namespace zuvo::app
