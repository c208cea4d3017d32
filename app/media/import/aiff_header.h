#pragma once
// The header of an AIFF or AIFF-C file, read without touching its sound
// data: the COMM fields, the compression type and how many sound bytes the
// SSND chunk really holds. All numbers in the file are big-endian.

#include <cstdint>
#include <optional>

#include <QString>

#include "base/result.h"

namespace zuvo::app {

class ImportProblem {
public:
    enum class Kind { NotAiff, Truncated, Unreadable };

    static ImportProblem notAiff() { return {Kind::NotAiff, 0, 0, {}}; }
    static ImportProblem truncated(std::int64_t declared, std::int64_t present) {
        return {Kind::Truncated, declared, present, {}};
    }
    static ImportProblem unreadable(const QString& text) { return {Kind::Unreadable, 0, 0, text}; }
    // No answer yet: the default of an awaited result, unreadable("?").
    ImportProblem() : ImportProblem(Kind::Unreadable, 0, 0, QStringLiteral("?")) {}

    Kind kind() const { return kind_; }
    std::int64_t declared() const { return declared_; } // frames the header promises
    std::int64_t present() const { return present_; }   // frames that are there
    const QString& text() const { return text_; }
    // For logs.
    QString description() const;

    bool operator==(const ImportProblem&) const = default;

private:
    ImportProblem(Kind kind, std::int64_t declared, std::int64_t present, QString text)
        : kind_(kind), declared_(declared), present_(present), text_(std::move(text)) {}
    Kind kind_;
    std::int64_t declared_;
    std::int64_t present_;
    QString text_;
};

struct AiffHeader {
    std::int64_t frames = 0; // COMM's count: sample frames, or packets for "ima4"
    double rate = 0;
    int channels = 0;
    int bits = 0;
    std::optional<QString> compression; // AIFF-C only
    std::int64_t dataBytes = 0;         // sound bytes the file really holds
    std::int64_t fileBytes = 0;

    bool operator==(const AiffHeader&) const = default;

    // Whether the sound is stored uncompressed, so that its size follows
    // from the COMM fields.
    bool uncompressed() const;
    // The frames a decoder delivers: COMM's count, × 64 for "ima4".
    std::int64_t decodedFrames() const;

    // Blocking file reads; call it off the main thread. Refuses files that
    // are not AIFF/AIFF-C, have no usable COMM (no channels, bits or rate, a
    // rate outside 1 Hz…1 MHz) and, for uncompressed sound, hold fewer
    // sound bytes than COMM promises.
    static Result<AiffHeader, ImportProblem> read(const QString& path);
};

} // namespace zuvo::app
