/*
 * Turns the settings file into values and back. read() refuses what is not a regular file of
 * bounded size, then parse() tries the strict parser and falls back to Salvage, which cuts the
 * text into entries and parses them singly. An entry lands in values, in others as JSON text, or
 * in unread as a name with its reason. encode() joins values and others again, and replace() puts
 * the result in place through a temporary file. A writer should hold the lock at lockPath() from
 * read to replace, and call keepAside() first when entries are unread.
 */
#include "shell/core/settings_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include "shell/core/atomic_file.h"
#include "shell/core/file_lock.h"
#include "shell/core/json_nesting.h"
#include "shell/core/regular_file.h"

namespace zuvo::app::settings_file {

namespace {

using Json = nlohmann::json;

// One value as the store keeps it: nothing for the kinds it does not keep
// (null, lists, objects), an error for a number it cannot hold.
Result<std::optional<QVariant>, QString> valueOf(const Json& v) {
    if (v.is_boolean()) return std::optional<QVariant>(v.get<bool>());
    // Must come before the integer test, which is true for unsigned numbers too:
    // 9223372036854775807 passes, while 9223372036854775808 would turn negative as a qint64.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return QStringLiteral("număr în afara domeniului");
    if (v.is_number_integer()) return std::optional<QVariant>(QVariant::fromValue(v.get<qint64>()));
    if (v.is_number_float()) return std::optional<QVariant>(v.get<double>());
    if (v.is_string()) return std::optional<QVariant>(QString::fromStdString(v.get<std::string>()));
    return std::optional<QVariant>();
}

bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() has an answer only after
    // it.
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
    // Cleared first, because strtod() sets errno on a range error but does not reset it. 1e999 is
    // read whole and overflows, so it is out of range; tru stops at its first letter and is
    // unreadable.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() + text.size() && (errno == ERANGE || !std::isfinite(value)))
        return QStringLiteral("număr în afara domeniului");
    return QStringLiteral("valoare ilizibilă");
}

// One entry of the file into `out`.
void takeEntry(const QString& name, const Json& v, Contents& out) {
    // An error names the entry in unread, a value goes to values, and an empty optional marks a
    // null, list or object, kept as its JSON text so that encode() can write it back.
    const auto kept = valueOf(v);
    if (!kept) out.unread << name + QStringLiteral(" (") + kept.error() + QLatin1Char(')');
    else if (*kept) out.values.insert(name, **kept);
    else out.others.insert(name, QByteArray::fromStdString(v.dump()));
}

// The entries of a flat JSON object one by one, for a file the strict
// parser refused: each key and value is parsed on its own, so that one bad
// value costs only its entry. Reading stops where the object's own
// structure breaks.
class Salvage {
public:
    explicit Salvage(const QByteArray& bytes) : b_(bytes) {}

    // {"a":1,"b":tru,"c":2} gives a and c, and b lands in unread. When the structure breaks, the
    // entries taken before that point stay.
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
        blanks();
        if (at_ < b_.size()) brokenAt(out);
    }

private:
    void blanks() {
        while (at_ < b_.size() && (b_[at_] == ' ' || b_[at_] == '\t' || b_[at_] == '\n' || b_[at_] == '\r')) ++at_;
    }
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
            // An escape takes the next byte with it, so an escaped quote does not end the text.
            // This can move at_ past the end, which is why the readers compare with >= or <, not
            // for equality.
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
            // Both kinds of bracket share one depth, and quoted texts are jumped over so that
            // brackets in them do not count. A mismatch such as [1} is still cut out as one token
            // and then refused by the parser in take().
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
        if (at_ == from) return std::nullopt;
        return b_.mid(from, at_ - from);
    }
    static void take(const QByteArray& keyToken, const QByteArray& token, Contents& out) {
        // Parsed as JSON so that escapes in the key are resolved; a key that does not parse is
        // logged by its raw text between the quotes.
        const Json key = Json::parse(keyToken.constBegin(), keyToken.constEnd(), nullptr, false);
        const QString name = key.is_string() ? QString::fromStdString(key.get<std::string>())
                                             : QString::fromUtf8(keyToken.mid(1, keyToken.size() - 2));
        if (!key.is_string()) {
            out.unread << name + QStringLiteral(" (cheie ilizibilă)");
            return;
        }
        if (jsonNesting(token) > kMaxNesting) {
            out.unread << name + QStringLiteral(" (imbricare mai adâncă de %1 de niveluri)").arg(kMaxNesting);
            return;
        }
        const Json v = Json::parse(token.constBegin(), token.constEnd(), nullptr, false);
        if (v.is_discarded()) {
            out.unread << name + QStringLiteral(" (") + whyUnreadable(token) + QLatin1Char(')');
            return;
        }
        takeEntry(name, v, out);
    }
    void brokenAt(Contents& out) const {
        out.unread << QStringLiteral("textul nu mai este un obiect JSON de la octetul %1").arg(at_);
    }

    const QByteArray& b_;
    qsizetype at_ = 0;
};

Contents parse(const QByteArray& bytes) {
    Contents out;
    out.exists = true;
    // An empty file has no values and nothing unread, so it is replaced without a copy kept aside.
    if (bytes.trimmed().isEmpty()) return out;
    // A value nested too deep costs only its entry: read one by one.
    if (jsonNesting(bytes) > kMaxNesting + 1) {
        Salvage(bytes).run(out);
        return out;
    }
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded()) {
        Salvage(bytes).run(out);
        return out;
    }
    if (!doc.is_object()) {
        // Noted as unread, so the file is copied aside before the first write replaces it.
        out.unread << QStringLiteral("nu este un obiect JSON");
        return out;
    }
    for (const auto& [key, value] : doc.items()) takeEntry(QString::fromStdString(key), value, out);
    return out;
}

// The file a link at `path` points to, or `path` itself.
QString targetOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    // Empty for a link that leads nowhere, in which case the link's own path is used. Otherwise
    // the target is what gets replaced, and the link stays.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

// Removes the regular file at `path` when no process holds a lock on it.
bool removeIfFree(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FileLock lock(path);
    return lock.takeExclusive() == FileLock::State::held && lock.releaseAndRemove();
}

} // namespace

Contents read(const QString& path) {
    struct stat st {};
    // A path stat() cannot reach gives an empty result without a refusal, so the store starts
    // empty and may create the file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    Contents refused;
    refused.exists = true;
    if (const QString refusal = regularFileRefusal(st, kMaxFileBytes); !refusal.isEmpty()) {
        refused.refusal = refusal;
        return refused;
    }
    // Checks once more on the open descriptor, as something else may have taken the path after the
    // stat().
    const auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) {
        refused.refusal = bytes.error().message;
        return refused;
    }
    return parse(*bytes);
}

QByteArray encode(const QVariantMap& values, const QMap<QString, QByteArray>& others) {
    Json doc = Json::object();
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        doc[it.key().toStdString()] = Json::parse(it.value().constBegin(), it.value().constEnd(), nullptr, false);
    // Written after others, so a value wins where both hold its key.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::Bool:
            doc[key] = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            doc[key] = value.toLongLong();
            break;
        case QMetaType::Double:
            // A whole double is written with its decimal point, as 3.0, and so comes back as a
            // double.
            doc[key] = value.toDouble();
            break;
        default:
            doc[key] = value.toString().toStdString();
            break;
        }
    }
    return QByteArray::fromStdString(doc.dump(2) + "\n");
}

Result<KeptAside, FileError> keepAside(const QString& path, FileOps& ops) {
    const QString target = targetOf(path);
    const auto bytes = readRegularFile(target, kMaxFileBytes);
    if (!bytes) return bytes.error();
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    for (const QFileInfo& copy : folder.entryInfoList({QStringLiteral("ZUVO-unreadable-*.json")}, QDir::Files)) {
        if (copy.isSymLink() || copy.size() != bytes->size()) continue;
        const auto held = readRegularFile(copy.filePath(), kMaxFileBytes);
        if (held && *held == *bytes) return KeptAside{copy.filePath(), false};
    }
    const QString base = folder.filePath(QStringLiteral("ZUVO-unreadable-") +
                                         info.lastModified().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    // Names run base.json, base 2.json, base 3.json until one is free; a failed write ends the
    // search.
    for (int n = 1;; ++n) {
        const QString aside = base + (n == 1 ? QString() : QLatin1Char(' ') + QString::number(n)) + ".json";
        if (ops.exists(aside)) continue;
        if (FileStatus written = ops.writeNew(aside, *bytes); !written.ok()) return std::move(written).error();
        return KeptAside{aside, true};
    }
}

Result<void, FileError> replace(const QString& path, const QByteArray& bytes, FileOps& ops) {
    const QString target = targetOf(path);
    struct stat st {};
    const bool existed = ::stat(QFile::encodeName(target).constData(), &st) == 0;
    return placeAtomically(ops, target, [&](const QString& temp) -> FileStatus {
        if (FileStatus written = ops.writeNew(temp, bytes); !written.ok()) return written;
        // The old mode is put on the temporary file before it takes the name, so a 0600 file is
        // still 0600 once replaced. A new file keeps the mode writeNew() gave it.
        if (existed && ::chmod(QFile::encodeName(temp).constData(), st.st_mode & 07777) != 0) {
            const int err = errno;
            (void)ops.removeAll(temp);
            return fileFailure("înlocuire", target, err);
        }
        return {};
    });
}

// A name of its own, because replace() puts a new file at the path and a lock on the old one would
// no longer guard it.
QString lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

QStringList sweepLeftovers(const QString& path) {
    QStringList removed;
    const QFileInfo target(targetOf(path));
    const QDir folder(target.absolutePath());
    QStringList temps = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    temps.removeIf([&](const QString& entry) { return hiddenTempTarget(entry) != target.fileName(); });
    if (!temps.isEmpty()) {
        // Writers hold the lock from their temporary file's making to its
        // rename: one left while it is free was never renamed.
        FileLock lock(lockPath(path));
        // When a writer holds the lock, a temporary file may still be in use, so all of them stay.
        // The block ends before removeIfFree() locks the same file below.
        const bool free = lock.takeExclusive() == FileLock::State::held;
        for (const QString& entry : temps) {
            const QByteArray file = QFile::encodeName(folder.filePath(entry));
            struct stat st {};
            if (free && ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.constData()) == 0)
                removed << folder.filePath(entry);
        }
    }
    // The removal locks an older store took to clear a stale lock, the last
    // of the chain first, then the lock file itself.
    QStringList chain{lockPath(path)};
    struct stat st {};
    // Follows ZUVO.json.lock.rmlock, ZUVO.json.lock.rmlock.rmlock and so on while they exist, up
    // to 64 names with the lock file itself.
    while (chain.size() < 64 &&
           ::lstat(QFile::encodeName(chain.last() + QStringLiteral(".rmlock")).constData(), &st) == 0)
        chain << chain.last() + QStringLiteral(".rmlock");
    for (auto it = chain.crbegin(); it != chain.crend(); ++it)
        if (removeIfFree(*it)) removed << *it;
    return removed;
}

} // namespace zuvo::app::settings_file
