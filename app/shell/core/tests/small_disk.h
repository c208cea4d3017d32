// File systems of the tests' own, mounted where a test needs one (needs
// root; tests skip without it): a tmpfs on a given folder, a folder of the
// same disk mounted on another (a bind mount), and a small disk of a few
// hundred kilobytes for disk-full tests.
#pragma once

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zuvo::app {

// Something mounted on the folder `at` for as long as this lives.
class Mounted {
public:
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted() {
        if (mounted_) ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }

protected:
    Mounted(QString at, const char* source, const char* type, unsigned long flags, const char* options)
        : at_(std::move(at)) {
        mounted_ = ::mount(source, QFile::encodeName(at_).constData(), type, flags, options) == 0;
    }
    const QString& at() const { return at_; }

private:
    QString at_;
    bool mounted_ = false;
};

// A tmpfs mounted on the folder `at`.
class MountedTmpfs : public Mounted {
public:
    explicit MountedTmpfs(QString at, const QByteArray& options = "mode=0755")
        : Mounted(std::move(at), "tmpfs", "tmpfs", 0, options.constData()) {}

    // Mounts it again read-only, what is in it kept; whether it is.
    bool makeReadOnly() const {
        return mounted() &&
               ::mount(nullptr, QFile::encodeName(at()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};

// The folder `from` mounted on the folder `at` too (a bind mount: the same
// disk's folder, seen with the same device number).
class BoundFolder : public Mounted {
public:
    BoundFolder(const QString& from, QString at)
        : Mounted(std::move(at), QFile::encodeName(from).constData(), nullptr, MS_BIND, nullptr) {}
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
