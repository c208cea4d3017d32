// File systems of the tests' own, mounted where a test needs one (needs
// root; tests skip without it): a tmpfs on a given folder, and a small
// disk of a few hundred kilobytes for disk-full tests.
#pragma once

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zuvo::app {

// A tmpfs mounted on the folder `at` for as long as this lives.
class MountedTmpfs {
public:
    explicit MountedTmpfs(QString at, const QByteArray& options = "mode=0755") : at_(std::move(at)) {
        mounted_ = ::mount("tmpfs", QFile::encodeName(at_).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~MountedTmpfs() {
        if (mounted_) ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
    }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Mounts it again read-only, what is in it kept; whether it is.
    bool makeReadOnly() const {
        return mounted_ &&
               ::mount(nullptr, QFile::encodeName(at_).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString at_;
    bool mounted_ = false;
};

class SmallDisk {
public:
    explicit SmallDisk(int kilobytes) : fs_(dir_.path(), "size=" + QByteArray::number(kilobytes) + "k,mode=0755") {}

    bool mounted() const { return dir_.isValid() && fs_.mounted(); }
    QString path(const QString& name = {}) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }
    // Names in the folder, hidden ones included.
    QStringList entries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir dir_;
    MountedTmpfs fs_;
};

} // namespace zuvo::app
