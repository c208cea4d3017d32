// Which processor architectures an executable holds, read from its Mach-O
// header (thin, or fat with 20- or 32-byte entries). Only bytes are read;
// nothing is loaded or run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "base/result.h"

namespace zuvo::app {

class MachOArch {
public:
    // A result made by default (no answer yet) reads as unreadable.
    enum class Failure { unreadable, notMachO, truncated };

    // "unreadable", "notMachO" or "truncated".
    static QString name(Failure failure);

    // Names in header order ("x86_64", "arm64", "cpu-0x%08x"), repetitions kept.
    static Result<QStringList, Failure> architectures(const QByteArray& bytes);
    // Reads at most kReadBytes from the start of the file.
    static Result<QStringList, Failure> architecturesOf(const QString& path);

    static QString cpuName(quint32 cpuType);

    static constexpr qint64 kReadBytes = 65'536;
    static constexpr quint32 kMaxSlices = 16;
};

} // namespace zuvo::app
