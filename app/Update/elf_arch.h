// Which processor an executable is built for, read from its ELF header (the
// class, the byte order and the machine field). Only the first bytes are
// read; nothing is loaded or run.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "base/result.h"

namespace zuvo::app {

class ElfArch {
public:
    // A result made by default (no answer yet) reads as unreadable.
    enum class Failure { unreadable, notELF, truncated };

    struct Machine {
        std::uint16_t code = 0; // e_machine
        bool is64 = true;
        bool bigEndian = false;
        bool operator==(const Machine&) const = default;
    };

    // "unreadable", "notELF" or "truncated".
    static QString name(Failure failure);
    // "x86_64", "aarch64", "i386", … or "machine-0x%04x", with " 32-bit" or
    // " 64-bit" when the class is not the machine's own, and " big-endian".
    static QString name(const Machine& machine);

    static Result<Machine, Failure> machine(const QByteArray& bytes);
    static Result<Machine, Failure> machineOf(const QString& path);

    // The machine this program was built for.
    static Machine thisMachine();

    static constexpr qint64 kReadBytes = 64;
};

} // namespace zuvo::app
