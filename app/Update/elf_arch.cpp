/*
 * Reads the processor, word size and byte order from the start of an ELF file and puts them into
 * words. machineOf fetches the bytes and machine interprets them; thisMachine builds the same kind
 * of value for the running program, so the two can be compared with ==.
 */
#include "Update/elf_arch.h"

#include <QFile>
#include <QtEndian>

namespace zuvo::app {

namespace {

// The field follows 16 identification bytes and the two-byte file type, so 20 bytes are needed to
// read it.
constexpr qsizetype kMachineOffset = 18;

struct Known {
    std::uint16_t code;
    const char* name;
    bool is64; // the class the machine's name stands for
};

// e_machine values and the names uname(1) gives them.
constexpr Known kKnown[] = {
    {3, "i386", false},     {8, "mips", false},         {20, "ppc", false},   {21, "ppc64", true},
    {22, "s390x", true},    {40, "arm", false},         {62, "x86_64", true}, {183, "aarch64", true},
    {243, "riscv64", true}, {258, "loongarch64", true},
};

} // namespace

QString ElfArch::name(Failure failure) {
    switch (failure) {
    case Failure::unreadable:
        return QStringLiteral("unreadable");
    case Failure::notELF:
        return QStringLiteral("notELF");
    case Failure::truncated:
        break;
    }
    return QStringLiteral("truncated");
}

// Code 62 with the 32-bit class gives "x86_64 32-bit"; code 22, 64-bit and big-endian, gives
// "s390x big-endian". An unknown code has no class to differ from, so it gets no class suffix.
QString ElfArch::name(const Machine& machine) {
    QString text = QStringLiteral("machine-0x%1").arg(machine.code, 4, 16, QLatin1Char('0'));
    bool ownClass = machine.is64;
    for (const Known& known : kKnown) {
        if (known.code != machine.code) continue;
        text = QLatin1String(known.name);
        ownClass = known.is64;
    }
    if (machine.is64 != ownClass) text += machine.is64 ? QStringLiteral(" 64-bit") : QStringLiteral(" 32-bit");
    if (machine.bigEndian) text += QStringLiteral(" big-endian");
    return text;
}

Result<ElfArch::Machine, ElfArch::Failure> ElfArch::machine(const QByteArray& bytes) {
    // The literal is split because "E" is a hexadecimal digit and would otherwise be read as part
    // of the \x escape.
    static const QByteArray magic("\x7f"
                                  "ELF");
    // A short input that could still be the start of an ELF file is truncated, and that includes
    // an empty one; "MZ" is notELF.
    if (bytes.size() < 6) return magic.startsWith(bytes.left(4)) ? Failure::truncated : Failure::notELF;
    if (!bytes.startsWith(magic)) return Failure::notELF;
    const char elfClass = bytes[4];
    const char data = bytes[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return Failure::notELF;
    if (bytes.size() < kMachineOffset + 2) return Failure::truncated;
    // The file's own byte order decides the reading: 3E 00 in a little-endian file is 62, 00 16 in
    // a big-endian one is 22.
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData() + kMachineOffset);
    const bool big = data == 2;
    return Machine{big ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at), elfClass == 2, big};
}

Result<ElfArch::Machine, ElfArch::Failure> ElfArch::machineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Failure::unreadable;
    const QByteArray head = file.read(kReadBytes); // an error reads as no bytes
    file.close();
    return machine(head);
}

ElfArch::Machine ElfArch::thisMachine() {
#if defined(__x86_64__)
    constexpr std::uint16_t code = 62;
#elif defined(__aarch64__)
    constexpr std::uint16_t code = 183;
#elif defined(__i386__)
    constexpr std::uint16_t code = 3;
#elif defined(__arm__)
    constexpr std::uint16_t code = 40;
#elif defined(__riscv)
    constexpr std::uint16_t code = 243;
#elif defined(__powerpc64__)
    constexpr std::uint16_t code = 21;
#elif defined(__s390x__)
    constexpr std::uint16_t code = 22;
#else
#error "the ELF machine of this processor is not known"
#endif
    // The class comes from the pointer size, not the code, since one code can serve both: 243
    // stands for 32-bit RISC-V too.
    return {code, sizeof(void*) == 8, Q_BYTE_ORDER == Q_BIG_ENDIAN};
}

} // namespace zuvo::app
