/*
 * Unpacks a tar.xz with libarchive, one entry at a time, in the order of the archive. Each entry's
 * name and any link are checked, and its path is set below the new folder, before its header goes
 * to disk; its data is then copied block by block against a byte budget shared by all entries. The
 * first refusal ends the work at once, and the two archive handles are freed by their unique_ptr.
 * The names seen so far serve both to find repetitions and to check hard links.
 */
#include "Update/package_expansion.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <sys/stat.h>

namespace zuvo::app {

namespace {

// Never through a link, never a ".." or an absolute name, never over an
// existing file; no owners, no special permission bits.
constexpr int kWriteFlags =
    ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

ExpansionError refusal(const QByteArray& name, const char* reason) {
    return {QFile::decodeName(name) + QStringLiteral(": ") + QLatin1String(reason)};
}

// A refusal of `entry`, whose name, link or hard link leads out of the folder.
ExpansionError outside(ExpansionError error, const QByteArray& entry) {
    error.outsideEntry = QFile::decodeName(entry);
    return error;
}

ExpansionError archiveRefusal(archive* a) {
    const char* text = archive_error_string(a);
    // The library gives null when it has no text.
    return {text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive cannot be read")};
}

// The name relative to the folder, "." and empty parts dropped; empty for
// the folder itself. Refuses absolute names and any "..", as entries that
// lead out of the folder.
Result<QByteArray, ExpansionError> relativeName(const QByteArray& name) {
    if (name.startsWith('/')) return outside(refusal(name, "absolute name"), name);
    QByteArrayList kept;
    for (const QByteArray& part : name.split('/')) {
        // "./a//b" becomes "a/b", so two spellings of one name meet in the sets of
        // expandPackage().
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return outside(refusal(name, "name leaves the folder"), name);
        kept << part;
    }
    return kept.join('/');
}

// A link must stay below its own folder: relative, without "..".
Expansion checkLinkTarget(const QByteArray& name, const QByteArray& target) {
    // Stricter than staying inside requires: "a/../b" is refused too, as no path is resolved here.
    bool inside = !target.isEmpty() && !target.startsWith('/');
    for (const QByteArray& part : target.split('/')) inside = inside && part != "..";
    if (!inside)
        return outside({QFile::decodeName(name) + QStringLiteral(": link to ") + QFile::decodeName(target) +
                        QStringLiteral(" outside the folder")},
                       name);
    return {};
}

} // namespace

Expansion expandPackage(const QString& archivePath, const QString& dirPath, const ExpansionLimits& limits) {
    // mkdir also fails when the folder exists, so nothing is unpacked among older files.
    if (::mkdir(QFile::encodeName(dirPath).constData(), 0700) != 0)
        return ExpansionError{dirPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))};
    // Links above the folder would count as links written through.
    const QByteArray root = QFile::encodeName(QFileInfo(dirPath).canonicalFilePath()) + '/';

    const std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_filter_xz(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return archiveRefusal(in.get());
    const std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), kWriteFlags);

    const ExpansionError tooLarge{QStringLiteral("more than %1 bytes unpacked").arg(limits.maxBytes)};
    std::set<QByteArray> files, folders;
    qint64 bytes = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int read = archive_read_next_header(in.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // Worse outcomes have lower codes, so warnings pass and failures end the work.
        if (read < ARCHIVE_WARN) return archiveRefusal(in.get());
        // libarchive also reads a plain tar with no filter at all, so the use of xz has to be
        // confirmed; the filter is known once the first header has been read.
        if (entries == 0 && archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_XZ)
            return ExpansionError{QStringLiteral("not compressed with xz")};
        if (++entries > limits.maxEntries)
            return ExpansionError{QStringLiteral("more than %1 entries").arg(limits.maxEntries)};

        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) return ExpansionError{QStringLiteral("an entry without a name")};
        const Result<QByteArray, ExpansionError> relative = relativeName(rawName);
        if (!relative) return relative.error();
        const QByteArray& name = *relative;
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (name.isEmpty()) {
            if (type == AE_IFDIR && !hardlink) continue; // the folder itself
            return refusal(rawName, "no name inside the folder");
        }
        if (hardlink) {
            const Result<QByteArray, ExpansionError> target = relativeName(hardlink);
            // The error names the link's target; the entry to report is the one holding the link.
            if (!target) return outside(target.error(), name);
            // The set holds all earlier entries that are not folders. The target is then made
            // absolute like the names, as the earlier file was written under root.
            if (!files.count(*target)) return refusal(name, "hard link to no earlier file");
            archive_entry_set_hardlink(entry, (root + *target).constData());
        } else if (type == AE_IFLNK) {
            if (Expansion link = checkLinkTarget(name, archive_entry_symlink(entry)); !link) return link;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refusal(name, "device or other special file");
        }
        const bool folder = type == AE_IFDIR && !hardlink;
        // A folder may be listed again, but not under a file's name; anything else needs a name
        // not seen yet.
        if (folder ? files.count(name) : (files.count(name) || folders.count(name)))
            return refusal(name, "more than once in the archive");
        (folder ? folders : files).insert(name);

        // The size is compared with what is left, which cannot overflow as bytes stays at or below
        // maxBytes: with 70 of 100 used, a size of 31 is over the 30 left.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxBytes - bytes) return tooLarge;
        archive_entry_set_pathname(entry, (root + name).constData());
        // Just the owner gets access, and any execute bit counts: 0755 becomes 0700, 0644 becomes
        // 0600.
        archive_entry_set_perm(entry, folder || (archive_entry_perm(entry) & 0111) ? 0700 : 0600);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return archiveRefusal(out.get());

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int data = archive_read_data_block(in.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF) break;
            if (data < ARCHIVE_WARN) return archiveRefusal(in.get());
            // The size in the header may be unset, so the data itself is counted, before it is
            // written.
            if (qint64(size) > limits.maxBytes - bytes) return tooLarge;
            bytes += qint64(size);
            if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                return archiveRefusal(out.get());
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return archiveRefusal(out.get());
    }
    // Closed explicitly because WriteFree drops the result of its call, and a late failure would
    // go unseen.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return archiveRefusal(out.get());
    return {};
}

} // namespace zuvo::app
