/*
 * Names the processor types listed in the first bytes of an executable. architecturesOf() reads
 * the head of a file and hands it to architectures(), which tries the fat magic as big-endian,
 * then the thin one as little-endian, and names each CPU type it meets through cpuName().
 */
#include "Update/macho_arch.h"

#include <QFile>
#include <QtEndian>

namespace zuvo::app {

namespace {

constexpr quint32 kFat = 0xCAFEBABE;
constexpr quint32 kFat64 = 0xCAFEBABF;
constexpr quint32 kThin32 = 0xFEEDFACE;
constexpr quint32 kThin64 = 0xFEEDFACF;

quint32 bigAt(const QByteArray& b, qsizetype at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}

quint32 littleAt(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}

} // namespace

QString MachOArch::name(Failure failure) {
    switch (failure) {
    case Failure::unreadable:
        return QStringLiteral("unreadable");
    case Failure::notMachO:
        return QStringLiteral("notMachO");
    case Failure::truncated:
        break;
    }
    return QStringLiteral("truncated");
}

QString MachOArch::cpuName(quint32 cpuType) {
    if (cpuType == 0x01000007) return QStringLiteral("x86_64");
    if (cpuType == 0x0100000C) return QStringLiteral("arm64");
    // An unknown type keeps its number, padded to eight digits: 12 gives "cpu-0x0000000c".
    return QStringLiteral("cpu-0x%1").arg(cpuType, 8, 16, QLatin1Char('0'));
}

Result<QStringList, MachOArch::Failure> MachOArch::architectures(const QByteArray& bytes) {
    // Covers the reads at 0 and 4 below.
    if (bytes.size() < 8) return Failure::truncated;

    const quint32 magic = bigAt(bytes, 0);
    if (magic == kFat || magic == kFat64) {
        const quint32 count = bigAt(bytes, 4);
        // Java class files begin with the same magic as kFat; their version number lands in this
        // count and is above kMaxSlices, so they are turned away here.
        if (count == 0 || count > kMaxSlices) return Failure::notMachO;
        const qsizetype entryBytes = magic == kFat ? 20 : 32;
        QStringList names;
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype at = 8 + qsizetype(i) * entryBytes;
            // Only the first four bytes of an entry are needed: the second 20-byte entry begins at
            // 28 and asks for 32 bytes.
            if (at + 4 > bytes.size()) return Failure::truncated;
            names << cpuName(bigAt(bytes, at));
        }
        return names;
    }

    const quint32 thin = littleAt(bytes, 0);
    if (thin == kThin32 || thin == kThin64) return QStringList{cpuName(littleAt(bytes, 4))};
    return Failure::notMachO;
}

Result<QStringList, MachOArch::Failure> MachOArch::architecturesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Failure::unreadable;
    QByteArray head = file.read(kReadBytes); // an error reads as no bytes
    file.close();
    return architectures(head);
}

} // namespace zuvo::app
