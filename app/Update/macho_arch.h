// Which processor architectures an executable holds, read from its Mach-O
// header (thin, or fat with 20- or 32-byte entries). Only bytes are read;
// nothing is loaded or run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zuvo::app {

class MachOArch {
public:
    enum class Failure { unreadable, notMachO, truncated };

    // Thrown by both readers.
    struct Error : std::exception {
        explicit Error(Failure f) : failure(f) {}
        const char* what() const noexcept override { return "MachOArch"; }
        Failure failure;
    };

    // "unreadable", "notMachO" or "truncated".
    static QString name(Failure failure);

    // Names in header order ("x86_64", "arm64", "cpu-0x%08x"), repetitions kept.
    static QStringList architectures(const QByteArray& bytes);
    // Reads at most kReadBytes from the start of the file.
    static QStringList architecturesOf(const QString& path);

    static QString cpuName(quint32 cpuType);

    static constexpr qint64 kReadBytes = 65'536;
    static constexpr quint32 kMaxSlices = 16;
};

} // namespace zuvo::app
