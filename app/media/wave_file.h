#pragma once
// One ZUWV waveform file, mapped: the header is checked on opening, the
// column data are read by the views.

#include <cstdint>
#include <memory>

#include <QFile>
#include <QString>

namespace zuvo::app {

class WaveFile {
public:
    static constexpr qint64 kHeaderBytes = 68;

    // Nothing when the file cannot be read, is shorter than the header or is
    // not a ZUWV file of version 1.
    static std::shared_ptr<WaveFile> open(const QString& path);

    const QString& path() const { return path_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    std::int64_t origin() const { return origin_; }
    const uchar* bytes() const { return data_; }
    qint64 size() const { return size_; }

    // Free for the owner: the content key the file was opened for.
    QString key;

private:
    WaveFile() = default;

    QFile file_;
    QString path_;
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t origin_ = 0;
};

} // namespace zuvo::app
