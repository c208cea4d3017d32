// A folder of the user's in which nothing can be made, even by root: its
// write bits taken away, and where that is not enough (root) the file
// system's immutable flag set. Put back as it was when the object goes, so
// that the temporary folder around it can be removed.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvo::app {

class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& folder) : name_(QFile::encodeName(folder)) {
        if (::chmod(name_.constData(), 0500) != 0) return;
        if (!writable()) return;
        const int fd = ::open(name_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    ~UnwritableFolder() {
        if (immutable_) {
            const int fd = ::open(name_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        ::chmod(name_.constData(), 0700);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Whether nothing can be made in it now (false where the system would
    // not let the test take that away).
    bool made() const { return !writable(); }

private:
    bool writable() const {
        const QByteArray probe = name_ + "/.write-probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }

    QByteArray name_;
    bool immutable_ = false;
};

} // namespace zuvo::app
