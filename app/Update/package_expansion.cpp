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

[[noreturn]] void refuse(const QString& text) { throw ExpansionError(text); }

[[noreturn]] void refuse(const QByteArray& name, const char* reason) {
    refuse(QFile::decodeName(name) + QStringLiteral(": ") + QLatin1String(reason));
}

[[noreturn]] void refuseArchive(archive* a) {
    const char* text = archive_error_string(a);
    refuse(text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive cannot be read"));
}

// The name relative to the folder, "." and empty parts dropped; empty for
// the folder itself. Refuses absolute names and any "..".
QByteArray relativeName(const QByteArray& name) {
    if (name.startsWith('/')) refuse(name, "absolute name");
    QByteArrayList kept;
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") refuse(name, "name leaves the folder");
        kept << part;
    }
    return kept.join('/');
}

// A link must stay below its own folder: relative, without "..".
void checkLinkTarget(const QByteArray& name, const QByteArray& target) {
    bool inside = !target.isEmpty() && !target.startsWith('/');
    for (const QByteArray& part : target.split('/')) inside = inside && part != "..";
    if (!inside)
        refuse(QFile::decodeName(name) + QStringLiteral(": link to ") + QFile::decodeName(target) +
               QStringLiteral(" outside the folder"));
}

} // namespace

void expandPackage(const QString& archivePath, const QString& dirPath, const ExpansionLimits& limits) {
    if (::mkdir(QFile::encodeName(dirPath).constData(), 0700) != 0)
        refuse(dirPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Links above the folder would count as links written through.
    const QByteArray root = QFile::encodeName(QFileInfo(dirPath).canonicalFilePath()) + '/';

    const std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_filter_xz(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        refuseArchive(in.get());
    const std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), kWriteFlags);

    std::set<QByteArray> files, folders;
    qint64 bytes = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int read = archive_read_next_header(in.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) refuseArchive(in.get());
        if (entries == 0 && archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_XZ)
            refuse(QStringLiteral("not compressed with xz"));
        if (++entries > limits.maxEntries) refuse(QStringLiteral("more than %1 entries").arg(limits.maxEntries));

        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) refuse(QStringLiteral("an entry without a name"));
        const QByteArray name = relativeName(rawName);
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (name.isEmpty()) {
            if (type == AE_IFDIR && !hardlink) continue; // the folder itself
            refuse(rawName, "no name inside the folder");
        }
        if (hardlink) {
            const QByteArray target = relativeName(hardlink);
            if (!files.count(target)) refuse(name, "hard link to no earlier file");
            archive_entry_set_hardlink(entry, (root + target).constData());
        } else if (type == AE_IFLNK) {
            checkLinkTarget(name, archive_entry_symlink(entry));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse(name, "device or other special file");
        }
        const bool folder = type == AE_IFDIR && !hardlink;
        if (folder ? files.count(name) : (files.count(name) || folders.count(name)))
            refuse(name, "more than once in the archive");
        (folder ? folders : files).insert(name);

        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxBytes - bytes)
            refuse(QStringLiteral("more than %1 bytes unpacked").arg(limits.maxBytes));
        archive_entry_set_pathname(entry, (root + name).constData());
        archive_entry_set_perm(entry, folder || (archive_entry_perm(entry) & 0111) ? 0700 : 0600);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) refuseArchive(out.get());

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int data = archive_read_data_block(in.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF) break;
            if (data < ARCHIVE_WARN) refuseArchive(in.get());
            if (qint64(size) > limits.maxBytes - bytes)
                refuse(QStringLiteral("more than %1 bytes unpacked").arg(limits.maxBytes));
            bytes += qint64(size);
            if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) refuseArchive(out.get());
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) refuseArchive(out.get());
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) refuseArchive(out.get());
}

} // namespace zuvo::app
