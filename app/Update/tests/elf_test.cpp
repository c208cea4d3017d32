// The ELF reader on hand-made headers and on this machine's own programs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "Update/elf_arch.h"
#include "Update/tests/update_package.h"

using namespace zuvo::app;
using zuvo::app::testing::elfHeader;
using ElfFailure = ElfArch::Failure;

namespace {

// The machine's name, or the failure's.
QString read(const QByteArray& bytes) {
    // Folds success and failure into one text, so that the table below needs a single expected
    // column for both.
    const auto machine = ElfArch::machine(bytes);
    return machine ? ElfArch::name(*machine) : ElfArch::name(machine.error());
}

} // namespace

// The machine field occupies bytes 18 and 19, so a header cut to 20 bytes still names its machine
// while 19 bytes are "truncated". Four bytes of wrong text are "notELF", but the four magic bytes
// alone are "truncated": the magic is judged before the missing rest. Bytes 4 and 5 hold the class
// and the byte order; the zero byte is passed with an explicit length, because as a plain C string
// it would be empty.
TEST(ElfArch, NamesTheMachineOrTheFailure) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString read;
    } cases[] = {
        {"x86_64", elfHeader(62), "x86_64"},
        {"aarch64", elfHeader(183), "aarch64"},
        {"i386, 32-bit", elfHeader(3, false), "i386"},
        {"x86_64 in a 32-bit file", elfHeader(62, false), "x86_64 32-bit"},
        {"big-endian 64-bit PowerPC", elfHeader(21, true, true), "ppc64 big-endian"},
        {"unknown machine", elfHeader(0x1234), "machine-0x1234"},
        {"just the machine field", elfHeader(183).left(20), "aarch64"},
        {"machine field cut", elfHeader(62).left(19), "truncated"},
        {"magic only",
         QByteArray("\x7f"
                    "ELF"),
         "truncated"},
        {"empty", QByteArray(), "truncated"},
        {"a script", QByteArray("#!/bin/sh\necho hello\n"), "notELF"},
        {"short text", QByteArray("1234"), "notELF"},
        {"bad class", QByteArray(elfHeader(62)).replace(4, 1, "\x03"), "notELF"},
        {"bad byte order", QByteArray(elfHeader(62)).replace(5, 1, "\x00", 1), "notELF"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.read) << c.name;
}

TEST(ElfArch, ReadsFilesAndKnowsThisMachine) {
    // This very test program is built for this machine.
    EXPECT_EQ(ElfArch::machineOf(QCoreApplication::applicationFilePath()).value(), ElfArch::thisMachine());
#if defined(__x86_64__)
    // On other processors only the agreement between the running program and thisMachine() is
    // checked, not a particular name.
    EXPECT_EQ(ElfArch::name(ElfArch::thisMachine()), "x86_64");
#endif
    // A fresh folder guarantees that the name inside it does not exist.
    QTemporaryDir dir;
    const auto missing = ElfArch::machineOf(dir.filePath("missing"));
    ASSERT_FALSE(missing.ok()) << "read a missing file";
    // A file that cannot be opened is told apart from one that is read and found not to be ELF.
    EXPECT_EQ(missing.error(), ElfFailure::unreadable);
}
