// Hand-made Mach-O headers for the tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace zuvo::app::macho {

inline constexpr quint32 kX86_64 = 0x01000007;
inline constexpr quint32 kArm64 = 0x0100000C;

inline QByteArray thin(quint32 cpu, bool is64) {
    QByteArray b(32, '\0');
    qToLittleEndian<quint32>(is64 ? 0xFEEDFACF : 0xFEEDFACE, b.data());
    qToLittleEndian<quint32>(cpu, b.data() + 4);
    return b;
}

// A fat header with one entry per CPU type; 32-byte entries when `wide`.
inline QByteArray fat(const QList<quint32>& cpus, bool wide) {
    const int entry = wide ? 32 : 20;
    QByteArray b(8 + entry * cpus.size(), '\0');
    qToBigEndian<quint32>(wide ? 0xCAFEBABF : 0xCAFEBABE, b.data());
    qToBigEndian<quint32>(quint32(cpus.size()), b.data() + 4);
    for (int i = 0; i < cpus.size(); ++i) qToBigEndian<quint32>(cpus[i], b.data() + 8 + entry * i);
    return b;
}

} // namespace zuvo::app::macho
