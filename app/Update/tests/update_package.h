// Update packages made for the tests: archives of any entries (hostile ones
// included), hand-made ELF headers, and whole packages: ZUVO.app with its
// Info.plist, two programs and documents, its list of files signed with a
// test key, packed as tar + xz, and the package's own signature.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "Update/elf_arch.h"
#include "Update/tests/signing_keys.h"
#include "Update/update_constants.h"
#include "Update/update_verifier.h"

namespace zuvo::app::testing {

// One entry of a test archive.
struct Entry {
    QByteArray name;
    QByteArray bytes{};     // a file's content
    mode_t type = AE_IFREG; // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    QByteArray link{};      // a symbolic link's target
    QByteArray hardlink{};  // a hard link's target
    mode_t permissions = 0644;
};

// Writes a tar archive compressed with xz (or not, when `xz` is false).
inline bool writeArchive(const QString& path, const std::vector<Entry>& entries, bool xz = true) {
    archive* a = archive_write_new();
    if (xz) archive_write_add_filter_xz(a);
    archive_write_set_format_pax_restricted(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& e : entries) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.hardlink.isEmpty() ? e.type : AE_IFREG);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : e.permissions);
        if (!e.link.isEmpty()) archive_entry_set_symlink(entry, e.link.constData());
        if (!e.hardlink.isEmpty()) archive_entry_set_hardlink(entry, e.hardlink.constData());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlink.isEmpty() ? e.bytes.size() : 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.type == AE_IFREG && e.hardlink.isEmpty() && !e.bytes.isEmpty())
            ok = archive_write_data(a, e.bytes.constData(), size_t(e.bytes.size())) == e.bytes.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// The first bytes of an ELF file: 64-bit little-endian unless told.
inline QByteArray elfHeader(quint16 machine, bool is64 = true, bool bigEndian = false) {
    QByteArray b(64, '\0');
    b.replace(0, 4,
              "\x7f"
              "ELF");
    b[4] = is64 ? 2 : 1;
    b[5] = bigEndian ? 2 : 1;
    b[6] = 1;
    auto* at = reinterpret_cast<uchar*>(b.data() + 18);
    if (bigEndian) qToBigEndian<quint16>(machine, at);
    else qToLittleEndian<quint16>(machine, at);
    return b;
}

inline QByteArray thisMachineElf() { return elfHeader(ElfArch::thisMachine().code); }

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A whole update package; every part right unless a test changes it.
struct PackageSpec {
    QString version = QStringLiteral("0.7.0");
    std::optional<QString> bundleId = QString::fromLatin1(update::kBundleId);
    std::optional<QString> plistVersion{}; // when it differs from `version`
    // The files of ZUVO.app besides its Info.plist, by path inside it.
    std::map<QString, QByteArray> files{
        {QStringLiteral("Contents/MacOS/ZUVO"), thisMachineElf()},
        {QStringLiteral("Contents/MacOS/zuvo-cli"), thisMachineElf()},
        {QStringLiteral("Contents/Resources/version"), "0.7.0\n"},
        {QStringLiteral("Contents/Resources/THIRD_PARTY_NOTICES.txt"), "notices of 0.7.0"},
    };
    QString appName = QStringLiteral("ZUVO.app");
    QString manifestKey = SigningKeys::shared().maker; // empty: the list is not signed
    QString packageKey = SigningKeys::shared().maker;  // empty: no package signature
    // Changes to the files after their list was signed.
    std::function<void(std::map<QString, QByteArray>&)> afterSigning{};
    std::vector<Entry> extra{}; // more entries, after ZUVO.app's

    QString fileName() const { return UpdateVerifier::packageName(version); }

    QByteArray infoPlist() const {
        QByteArray dict;
        const auto add = [&dict](const char* key, const QString& value) {
            dict += "<key>" + QByteArray(key) + "</key><string>" + value.toUtf8() + "</string>\n";
        };
        add("CFBundleExecutable", QStringLiteral("ZUVO"));
        if (bundleId) add("CFBundleIdentifier", *bundleId);
        add("CFBundleShortVersionString", plistVersion.value_or(version));
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dict +
               "</dict>\n</plist>\n";
    }

    // Writes the package and, when signed, "<package>.sig" into `dir`;
    // the package's path.
    QString writeInto(const QString& dir) const {
        std::map<QString, QByteArray> all = files;
        all[QStringLiteral("Contents/Info.plist")] = infoPlist();
        QByteArray list;
        for (const auto& [path, bytes] : all) list += sha256Hex(bytes).toLatin1() + "  " + path.toUtf8() + "\n";
        const QString listPath = dir + QStringLiteral("/manifest");
        writeBytes(listPath, list);
        all[QLatin1String(AppManifest::kPath)] = list;
        if (!manifestKey.isEmpty() && SigningKeys::shared().sign(manifestKey, listPath, listPath + ".sig"))
            all[QLatin1String(AppManifest::kSignaturePath)] = fileBytes(listPath + ".sig");
        QFile::remove(listPath);
        QFile::remove(listPath + ".sig");
        if (afterSigning) afterSigning(all);

        std::vector<Entry> entries;
        for (const auto& [path, bytes] : all) {
            const bool program = path.startsWith(QLatin1String("Contents/MacOS/"));
            entries.push_back(
                {(appName + '/' + path).toUtf8(), bytes, AE_IFREG, {}, {}, mode_t(program ? 0755 : 0644)});
        }
        entries.insert(entries.end(), extra.begin(), extra.end());
        const QString package = dir + QLatin1Char('/') + fileName();
        writeArchive(package, entries);
        if (!packageKey.isEmpty()) SigningKeys::shared().sign(packageKey, package, package + ".sig");
        return package;
    }
};

} // namespace zuvo::app::testing
