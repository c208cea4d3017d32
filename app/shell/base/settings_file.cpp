/*
 * Reads, encodes and replaces the settings file, so that damage to one value or a crash during a
 * write does not cost the rest. read() tries the strict JSON parser and falls back to Salvage,
 * which recovers entries one at a time and lists the bad ones. replace() writes a temporary file
 * beside the target and renames it over the old one; keepAside() saves a copy of a partly
 * unreadable file under another name. WriteLock keeps processes apart through a separate lock
 * file, and sweepLeftovers() clears what interrupted writers left behind.
 */
#include "shell/base/settings_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>

#include <nlohmann/json.hpp>

#include "base/posix_file.h"
#include "shell/base/regular_file.h"

namespace zuvo::app::settings_file {

namespace {

using Json = nlohmann::json;

QString reasonOf(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Device and inode together identify a file, whatever name it was reached by.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One value as the store keeps it: nothing for the kinds it does not keep
// (null, lists, objects), an error for a number it cannot hold.
Result<std::optional<QVariant>, QString> valueOf(const Json& v) {
    if (v.is_boolean()) return std::optional<QVariant>(v.get<bool>());
    // This has to come before the integer test, which is also true for unsigned numbers:
    // 9223372036854775807 is kept, 9223372036854775808 is reported instead of wrapping to a
    // negative value.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return QStringLiteral("număr în afara domeniului");
    if (v.is_number_integer()) return std::optional<QVariant>(QVariant::fromValue(v.get<qint64>()));
    if (v.is_number_float()) return std::optional<QVariant>(v.get<double>());
    if (v.is_string()) return std::optional<QVariant>(QString::fromStdString(v.get<std::string>()));
    return std::optional<QVariant>();
}

bool validUtf8(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end count as an error. hasError() has an answer
    // only after decode() has run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Why one value's text does not parse, in the words of the log.
QString whyUnreadable(const QByteArray& token) {
    if (token.startsWith('"'))
        return validUtf8(token) ? QStringLiteral("text ilizibil") : QStringLiteral("text care nu este UTF-8");
    // A number beyond a double's range: strtod reads it whole and gives up.
    const std::string text = token.toStdString();
    char* end = nullptr;
    // strtod does not reset errno on success, so an old ERANGE would be mistaken for its own.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole token must have been read: "1e999" is a number out of range, while "12abc" stops
    // at the "a" and is merely unreadable.
    if (end == text.c_str() + text.size() && (errno == ERANGE || !std::isfinite(value)))
        return QStringLiteral("număr în afara domeniului");
    return QStringLiteral("valoare ilizibilă");
}

// The entries of a flat JSON object one by one, for a file the strict
// parser refused: each key and value is parsed on its own, so that one bad
// value costs only its entry. Reading stops where the object's own
// structure breaks.
class Salvage {
public:
    explicit Salvage(const QByteArray& bytes) : b_(bytes) {}

    // From {"a":1,"b":1e999,"c":2} this keeps a and c and lists b as unread. A comma before the
    // closing brace is tolerated, because the loop looks for "}" again after each comma.
    void run(Contents& out) {
        if (!skip('{')) return brokenAt(out);
        while (!skip('}')) {
            const auto key = string();
            if (!key || !skip(':')) return brokenAt(out);
            const auto token = value();
            if (!token) return brokenAt(out);
            take(*key, *token, out);
            if (skip(',')) continue;
            if (!skip('}')) return brokenAt(out);
            break;
        }
        // Text after the closing brace is reported, but the entries already taken stay.
        blanks();
        if (at_ < b_.size()) brokenAt(out);
    }

private:
    void blanks() {
        while (at_ < b_.size() && (b_[at_] == ' ' || b_[at_] == '\t' || b_[at_] == '\n' || b_[at_] == '\r')) ++at_;
    }
    // Blanks are passed over even when `c` does not follow, which is harmless since the other
    // readers skip them as well.
    bool skip(char c) {
        blanks();
        if (at_ >= b_.size() || b_[at_] != c) return false;
        ++at_;
        return true;
    }
    // A quoted text from its opening quote, quotes included.
    std::optional<QByteArray> string() {
        blanks();
        if (at_ >= b_.size() || b_[at_] != '"') return std::nullopt;
        const qsizetype from = at_++;
        while (at_ < b_.size()) {
            // A backslash takes the next byte with it, so an escaped quote does not end the text.
            // At the very end this can put at_ past the size; the loop then stops and the text
            // counts as unfinished.
            if (b_[at_] == '\\') at_ += 2;
            else if (b_[at_++] == '"') return b_.mid(from, at_ - from);
        }
        return std::nullopt;
    }
    // A text, a whole list or object, or what stands up to the next
    // separator.
    std::optional<QByteArray> value() {
        blanks();
        if (at_ >= b_.size()) return std::nullopt;
        if (b_[at_] == '"') return string();
        const qsizetype from = at_;
        if (b_[at_] == '{' || b_[at_] == '[') {
            // Braces and brackets share one counter, so a mismatched pair is not noticed here but
            // when take() parses the token. Texts are read whole, so that a bracket inside one is
            // not counted.
            int depth = 0;
            while (at_ < b_.size()) {
                const char c = b_[at_];
                if (c == '"') {
                    if (!string()) return std::nullopt;
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[') ++depth;
                else if ((c == '}' || c == ']') && --depth == 0) return b_.mid(from, at_ - from);
            }
            return std::nullopt;
        }
        while (at_ < b_.size() && !QByteArrayView(",} \t\r\n").contains(b_[at_])) ++at_;
        // Nothing before the separator, as in "a":, means the structure is broken, not just the
        // value.
        if (at_ == from) return std::nullopt;
        return b_.mid(from, at_ - from);
    }
    static void take(const QByteArray& keyToken, const QByteArray& token, Contents& out) {
        const Json key = Json::parse(keyToken.constBegin(), keyToken.constEnd(), nullptr, false);
        // Parsing the key resolves its escapes. A key that does not parse is named in the log by
        // its raw bytes between the quotes.
        const QString name = key.is_string() ? QString::fromStdString(key.get<std::string>())
                                             : QString::fromUtf8(keyToken.mid(1, keyToken.size() - 2));
        if (!key.is_string()) {
            out.unread << name + QStringLiteral(" (cheie ilizibilă)");
            return;
        }
        const Json v = Json::parse(token.constBegin(), token.constEnd(), nullptr, false);
        if (v.is_discarded()) {
            out.unread << name + QStringLiteral(" (") + whyUnreadable(token) + QLatin1Char(')');
            return;
        }
        // A list, an object or null goes neither into the values nor into the unread ones. If a
        // key occurs twice, the later value that can be kept replaces the earlier.
        const auto kept = valueOf(v);
        if (!kept) out.unread << name + QStringLiteral(" (") + kept.error() + QLatin1Char(')');
        else if (*kept) out.values.insert(name, **kept);
    }
    void brokenAt(Contents& out) const {
        out.unread << QStringLiteral("textul nu mai este un obiect JSON de la octetul %1").arg(at_);
    }

    // Only a reference, so the bytes must outlive the object.
    const QByteArray& b_;
    qsizetype at_ = 0;
};

Contents parse(const QByteArray& bytes) {
    Contents out;
    out.exists = true;
    // An empty or blank file counts as one without values, not as a damaged one.
    if (bytes.trimmed().isEmpty()) return out;
    // The last argument turns exceptions off: bad text gives a discarded value, which leads to
    // Salvage.
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded()) {
        Salvage(bytes).run(out);
        return out;
    }
    if (!doc.is_object()) {
        // The text parses but holds no entries; listing it as unread makes the store set the file
        // aside before replacing it.
        out.unread << QStringLiteral("nu este un obiect JSON");
        return out;
    }
    for (const auto& [key, value] : doc.items()) {
        const QString name = QString::fromStdString(key);
        const auto kept = valueOf(value);
        if (!kept) out.unread << name + QStringLiteral(" (") + kept.error() + QLatin1Char(')');
        else if (*kept) out.values.insert(name, **kept);
    }
    return out;
}

// The file a link at `path` points to, or `path` itself.
QString targetOf(const QString& path) {
    const QFileInfo info(path);
    // A rename over a link would replace the link itself, so writers work on the file behind it. A
    // link that leads nowhere has no canonical path and is used as it stands.
    if (!info.isSymLink()) return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

// A new file at `path` (never replacing one) with `bytes`, flushed.
Result<void, FileError> writeNew(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        openRetrying(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return FileError{QStringLiteral("scriere ") + path + QStringLiteral(": ") + reasonOf(errno)};
    // `err` keeps the first failure. The data is flushed before the caller may rename the file,
    // and close() is checked because it can report a late write error. On failure the partial file
    // is removed.
    int err = writeAll(fd, bytes.constData(), size_t(bytes.size())) ? 0 : errno;
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) return {};
    ::unlink(name.constData());
    return FileError{QStringLiteral("scriere ") + path + QStringLiteral(": ") + reasonOf(err)};
}

// Shared by the maker of temporary names and the test that recognises them; both must also agree
// on the six digits that follow.
const QString kTempInfix = QStringLiteral(".zuvo-tmp-");

QString tempPathFor(const QString& target) {
    const QFileInfo info(target);
    // 24 random bits give at most six hex digits and are padded with zeros: 0x2af for ZUVO.json
    // becomes ".ZUVO.json.zuvo-tmp-0002af". The file lies in the target's own folder, so the
    // rename stays within one file system.
    const QString random = QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + kTempInfix +
           random.rightJustified(6, QLatin1Char('0'));
}

bool isTempName(const QString& entry, const QString& fileName) {
    const QString prefix = QLatin1Char('.') + fileName + kTempInfix;
    if (!entry.startsWith(prefix) || entry.size() != prefix.size() + 6) return false;
    for (const QChar c : QStringView(entry).mid(prefix.size()))
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))) return false;
    return true;
}

// Removes the regular file at `path` when no process holds a lock on it.
bool removeIfFree(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = openRetrying(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat opened {
    }, named{};
    bool removed = false;
    // The name is compared again after locking, because another process may have removed or
    // replaced the file between open and flock. Without that check the unlink could hit someone
    // else's new file.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(name.constData(), &named) == 0 && sameFile(opened, named))
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

Contents read(const QString& path) {
    struct stat st {};
    // A path that stat cannot reach gives a default Contents with no refusal, so a first start
    // simply has no values.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    Contents refused;
    refused.exists = true;
    if (const QString refusal = regularFileRefusal(st, kMaxFileBytes); !refusal.isEmpty()) {
        refused.refusal = refusal;
        return refused;
    }
    // The size and kind are checked once more on the opened file, as the path may lead elsewhere
    // by now.
    const auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) {
        refused.refusal = bytes.error().message;
        return refused;
    }
    return parse(*bytes);
}

QByteArray encode(const QVariantMap& values) {
    Json doc = Json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant& value = it.value();
        // Each type is written so that valueOf() reads the same kind back: the integer 3 as 3, the
        // double 3 as 3.0. Types not listed are stored as text.
        switch (value.typeId()) {
        case QMetaType::Bool:
            doc[key] = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            doc[key] = value.toLongLong();
            break;
        case QMetaType::Double:
            doc[key] = value.toDouble();
            break;
        default:
            doc[key] = value.toString().toStdString();
            break;
        }
    }
    return QByteArray::fromStdString(doc.dump(2) + "\n");
}

Result<QString, FileError> keepAside(const QString& path) {
    const QString target = targetOf(path);
    const auto bytes = readRegularFile(target, kMaxFileBytes);
    if (!bytes) return bytes.error();
    const QFileInfo info(target);
    const QString base = info.absolutePath() + QStringLiteral("/ZUVO-unreadable-") +
                         info.lastModified().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    // The name carries the file's modification time; if it is taken, " 2", " 3" and so on are
    // tried. lstat also counts a dangling link as taken, and writeNew refuses a name that appears
    // in between.
    for (int n = 1;; ++n) {
        const QString aside = base + (n == 1 ? QString() : QLatin1Char(' ') + QString::number(n)) + ".json";
        struct stat st {};
        if (::lstat(QFile::encodeName(aside).constData(), &st) == 0) continue;
        if (auto written = writeNew(aside, *bytes, 0666); !written) return std::move(written).error();
        return aside;
    }
}

Result<void, FileError> replace(const QString& path, const QByteArray& bytes) {
    const QString target = targetOf(path);
    struct stat st {};
    // An existing file's permission bits are carried over, since the rename puts a new file in its
    // place.
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? (st.st_mode & 07777) : 0666;
    const QString temp = tempPathFor(target);
    if (auto written = writeNew(temp, bytes, 0600); !written) return std::move(written).error();
    const QByteArray tempName = QFile::encodeName(temp);
    // Up to the rename readers see the old file, afterwards the complete new one, never a part.
    // The permissions are set before the file takes its final name.
    if (::chmod(tempName.constData(), mode) != 0 ||
        ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(tempName.constData());
        return FileError{QStringLiteral("înlocuire ") + target + QStringLiteral(": ") + reasonOf(err)};
    }
    return {};
}

// The lock is a file of its own because replace() puts a new file under the settings name: a lock
// on the old one would not hold off a process that opens the new.
QString lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

// Tries every 5 ms until waitMs has passed, and at least once, so 0 means a single attempt. On
// success fd_ stays open and holds the lock; otherwise error_ says why.
WriteLock::WriteLock(const QString& path, int waitMs) {
    const QByteArray name = QFile::encodeName(lockPath(path));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int fd =
            openRetrying(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            error_ = reasonOf(errno);
            return;
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            error_ = QStringLiteral("nu este un fișier obișnuit");
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A lock file removed while this one took it is no one's lock.
            if (::lstat(name.constData(), &named) == 0 && sameFile(opened, named)) {
                fd_ = fd;
                return;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = reasonOf(errno);
            ::close(fd);
            return;
        }
        ::close(fd);
        if (clock.elapsed() >= waitMs) {
            error_ = QStringLiteral("ținut de alt proces");
            return;
        }
        QThread::msleep(5);
    }
}

WriteLock::~WriteLock() {
    // Closing the descriptor releases the lock. The lock file itself stays on disk.
    if (fd_ >= 0) ::close(fd_);
}

QStringList sweepLeftovers(const QString& path) {
    QStringList removed;
    const QFileInfo target(targetOf(path));
    const QDir folder(target.absolutePath());
    // Hidden is needed because the temporary names begin with a dot. System lets in special files
    // too, which the S_ISREG test below leaves alone.
    QStringList temps = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    temps.removeIf([&](const QString& entry) { return !isTempName(entry, target.fileName()); });
    if (!temps.isEmpty()) {
        // Writers hold the lock from their temporary file's making to its
        // rename: one left while it is free was never renamed.
        const WriteLock lock(path, 0);
        for (const QString& entry : temps) {
            const QByteArray file = QFile::encodeName(folder.filePath(entry));
            struct stat st {};
            // Without the lock a writer may be at work, so the files are left alone. One renamed
            // since the listing fails the lstat.
            if (lock.held() && ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::unlink(file.constData()) == 0)
                removed << folder.filePath(entry);
        }
    }
    // The removal locks an older store took to clear a stale lock, the last
    // of the chain first, then the lock file itself.
    QStringList chain{lockPath(path)};
    // The names grow by one suffix each: .lock, .lock.rmlock, .lock.rmlock.rmlock. The cap of 64
    // bounds the search.
    struct stat st {};
    while (chain.size() < 64 &&
           ::lstat(QFile::encodeName(chain.last() + QStringLiteral(".rmlock")).constData(), &st) == 0)
        chain << chain.last() + QStringLiteral(".rmlock");
    // The WriteLock above is already released here. It has to be, because flock conflicts between
    // two opens of a file even in one process, and removeIfFree would take the lock file for one
    // in use.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it)
        if (removeIfFree(*it)) removed << *it;
    return removed;
}

} // namespace zuvo::app::settings_file
