/*
 * Maps a waveform file read-only and copies the header's counts into members, while column data
 * stay in the mapping, which lasts as long as the object.
 */
#include "media/wave_file.h"

#include <cstring>

namespace zuvo::app {

namespace {

// Reads a little-endian number: bytes 01 02 give 513.
std::uint64_t le(const uchar* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

} // namespace

std::shared_ptr<WaveFile> WaveFile::open(const QString& path) {
    std::shared_ptr<WaveFile> wave(new WaveFile);
    wave->path_ = path;
    wave->file_.setFileName(path);
    if (!wave->file_.open(QIODevice::ReadOnly)) return nullptr;
    wave->size_ = wave->file_.size();
    // Checked before mapping, so the fixed offsets read below lie inside the file.
    if (wave->size_ < kHeaderBytes) return nullptr;
    wave->data_ = wave->file_.map(0, wave->size_);
    const uchar* p = wave->data_;
    if (!p || std::memcmp(p, "ZUWV", 4) != 0 || le(p + 4, 4) != 1) return nullptr;
    wave->channels_ = static_cast<int>(le(p + 8, 4));
    wave->frames_ = static_cast<std::int64_t>(le(p + 16, 8));
    wave->origin_ = static_cast<std::int64_t>(le(p + 24, 8));
    return wave;
}

} // namespace zuvo::app
