// The Mach-O reader on hand-made headers.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "Update/macho_arch.h"
#include "Update/tests/macho_bytes.h"

using namespace zuvo::app;
using F = MachOArch::Failure;

namespace {

// Feeds the reader headers built by the macho helpers and compares either the architecture names
// or the reason for refusal. failureOf() turns a result into an optional that is empty on success,
// so one table can pair each input with the failure it must give. The last test goes through files
// on disk, where a file that cannot be read is a further failure.
std::optional<F> failureOf(const QByteArray& bytes) {
    const auto archs = MachOArch::architectures(bytes);
    if (archs) return std::nullopt;
    return archs.error();
}

} // namespace

TEST(MachOArch, NamesTheArchitecturesInHeaderOrder) {
    // A CPU type without a name is shown as eight hex digits, so 0x12 gives "cpu-0x00000012".
    // Sixteen slices are the most accepted; the next test refuses seventeen.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList archs;
    } cases[] = {
        {"fat, 20-byte entries", macho::fat({macho::kX86_64, macho::kArm64}, false), {"x86_64", "arm64"}},
        {"fat, 32-byte entries", macho::fat({macho::kX86_64, macho::kArm64}, true), {"x86_64", "arm64"}},
        {"repetition kept",
         macho::fat({macho::kArm64, 0x12, macho::kArm64}, true),
         {"arm64", "cpu-0x00000012", "arm64"}},
        {"thin 64-bit arm64", macho::thin(macho::kArm64, true), {"arm64"}},
        {"thin 32-bit other cpu", macho::thin(0x12, false), {"cpu-0x00000012"}},
        {"sixteen slices", macho::fat(QList<quint32>(16, macho::kX86_64), true), QStringList(16, "x86_64")},
    };
    for (const auto& c : cases) EXPECT_EQ(MachOArch::architectures(c.bytes).value(), c.archs) << c.name;
}

TEST(MachOArch, RefusesWhatIsNoHeaderOrEndsInsideIt) {
    // Three entries need 8 + 3 * 20 = 68 bytes; the 40 kept end inside the second entry, which
    // runs from 28 to 48.
    QByteArray fat3 = macho::fat({1, 2, 3}, false).left(40);
    QByteArray noSlices = macho::fat({}, false);
    QByteArray seventeen = macho::fat(QList<quint32>(17, macho::kArm64), false);
    // Eight bytes, one more than the truncated case below, so the refusal comes from the byte
    // order and not the length.
    QByteArray bigEndianThin(8, '\0');
    qToBigEndian<quint32>(0xFEEDFACF, bigEndianThin.data());
    const struct {
        const char* name;
        QByteArray bytes;
        F failure;
    } cases[] = {
        {"empty", {}, F::truncated},
        {"seven bytes", QByteArray(7, '\xCA'), F::truncated},
        {"three slices in 40 bytes", fat3, F::truncated},
        {"no slices", noSlices, F::notMachO},
        {"seventeen slices", seventeen, F::notMachO},
        {"text", QByteArray(100, 'a'), F::notMachO},
        {"thin header stored big-endian", bigEndianThin, F::notMachO},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.bytes), c.failure) << c.name;
}

TEST(MachOArch, ReadsFilesAndReportsAMissingOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ZUVO");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The long tail makes the file far larger than its header and must not change the answer.
    file.write(macho::fat({macho::kX86_64, macho::kArm64}, true) + QByteArray(200'000, '\0'));
    file.close();
    EXPECT_EQ(MachOArch::architecturesOf(path).value(), QStringList({"x86_64", "arm64"}));
    const auto missing = MachOArch::architecturesOf(dir.filePath("missing"));
    ASSERT_FALSE(missing.ok()) << "a missing file was read";
    EXPECT_EQ(missing.error(), F::unreadable);
    EXPECT_EQ(MachOArch::name(missing.error()), "unreadable");
}
