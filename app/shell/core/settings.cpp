/*
 * Keeps the values in memory and carries changes into the file through one path. A setter calls
 * store(), which updates values_, notes the change in unwritten_ and calls write(); that locks,
 * reads the file afresh, merges and replaces it. A successful replace empties unwritten_ and makes
 * the merged result the new values_; a failed one leaves both as they were. A busy lock starts
 * retry_, which calls write() again, and finish() makes the last attempt. Once inFile_ is false,
 * write() and finish() return without touching the file.
 */
#include "shell/core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#include "shell/core/file_lock.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"
#include "shell/core/settings_file.h"

namespace zuvo::app {

namespace {

// The longest a change waits for another process's write to end, and the
// longest the last write waits when the store ends.
constexpr int kLockWaitMs = 100;
constexpr int kFinalLockWaitMs = 1000;
// How often a change kept while another writer holds the lock tries again.
constexpr int kRetryMs = 100;

QString defaultPath() {
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // An empty or relative XDG_CONFIG_HOME is passed over, so the path does not hang on the
    // current folder.
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ZUVO/ZUVO.json");
}

void warn(const QString& message) { Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: ") + message); }

} // namespace

Settings::Settings(QObject* parent) : Settings(defaultPath(), parent) {}

Settings::Settings(const QString& filePath, QObject* parent) : Settings(filePath, FileOps::system(), parent) {}

Settings::Settings(const QString& filePath, FileOps& ops, QObject* parent)
    : QObject(parent), filePath_(QFileInfo(filePath).absoluteFilePath()), ops_(&ops) {
    // The connection needs an application object already made; without one the last write is left
    // to the destructor.
    if (const QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Settings::finish);
    retry_.setInterval(kRetryMs);
    // Waits for nothing, since it runs on the store's own thread; write() starts the timer again
    // while the lock stays busy.
    connect(&retry_, &QTimer::timeout, this, [this] { write(0); });
    settings_file::Contents file = settings_file::read(filePath_);
    if (!file.refusal.isEmpty()) {
        keepInMemory(file.refusal);
        return;
    }
    values_ = std::move(file.values);
    if (!file.unread.isEmpty())
        warn(QStringLiteral("setări %1: nu s-au putut citi: %2; celelalte valori se folosesc, iar fișierul se "
                            "păstrează întreg deoparte înainte de prima scriere")
                 .arg(filePath_, Log::named(file.unread)));
}

Settings::~Settings() { finish(); }

Settings& Settings::standard() {
    // Never deleted, so its destructor does not run and its last write depends on aboutToQuit.
    static Settings* instance = new Settings();
    return *instance;
}

QString Settings::filePath() const { return filePath_; }

bool Settings::contains(const QString& key) const { return values_.contains(key); }

QVariant Settings::value(const QString& key) const { return values_.value(key); }

void Settings::keepInMemory(const QString& reason) {
    inFile_ = false;
    warn(QStringLiteral("setări %1: %2; fișierul nu se citește și nu se scrie, modificările setărilor rămân în "
                        "memorie până la ieșire")
             .arg(filePath_, reason));
}

void Settings::failed(const QString& kind, const QString& message) {
    // Just the last kind is remembered, and a successful write clears it: busy, busy, busy logs
    // one line, while busy, success, busy logs two.
    if (kind == lastFailure_) return;
    lastFailure_ = kind;
    warn(QStringLiteral("setări %1: %2").arg(filePath_, message));
}

void Settings::write(int lockWaitMs) {
    retry_.stop();
    if (!inFile_ || !pending()) return;
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    // The lock has to cover the read, the merge and the replace together; otherwise another
    // process could write between them and its change would be lost.
    FileLock lock(settings_file::lockPath(filePath_));
    const FileLock::State state = lock.takeExclusiveWithin(lockWaitMs);
    // Written now, the change would be lost to the other writer's rename:
    // it is written as soon as the lock is free.
    if (state == FileLock::State::busy) {
        retry_.start();
        return failed(QStringLiteral("busy"), QStringLiteral("alt proces ține zăvorul %1; modificarea se scrie de "
                                                             "îndată ce zăvorul e liber")
                                                  .arg(lock.path()));
    }
    // No writer can take it: writing without it excludes no one.
    if (state == FileLock::State::unavailable && !std::exchange(lockUnusableLogged_, true))
        warn(QStringLiteral("setări %1: zăvorul nu poate fi folosit (%2); se scrie fără el")
                 .arg(filePath_, lock.error()));
    // What replaced the file meanwhile is left alone.
    settings_file::Contents file = settings_file::read(filePath_);
    if (!file.refusal.isEmpty()) return keepInMemory(file.refusal);
    const auto notWritten = [this](const FileError& error) {
        failed(error.errorNumber ? QString::number(error.errorNumber) : error.message,
               QStringLiteral("modificarea nu a fost scrisă: ") + error.message);
    };
    if (!file.unread.isEmpty()) {
        // Never replaced by a store that could not read all of it.
        const auto aside = settings_file::keepAside(filePath_, *ops_);
        if (!aside) return notWritten(aside.error());
        if (aside->made)
            warn(QStringLiteral("setări %1: fișierul cu valori ilizibile (%2) a fost păstrat ca %3")
                     .arg(filePath_, Log::named(file.unread), aside->path));
    }
    // With the file at a=1, b=3 and a=5 pending here, the result is a=5, b=3. After a clear() the
    // file's entries are dropped, and unwritten_ holds just the changes made since.
    QVariantMap merged = clearUnwritten_ ? QVariantMap() : std::move(file.values);
    QMap<QString, QByteArray> others = clearUnwritten_ ? QMap<QString, QByteArray>() : std::move(file.others);
    for (const auto& [key, value] : unwritten_) {
        // A key that has meanwhile become a list or object in the file must go from others too, or
        // removing it would leave that entry in place.
        others.remove(key);
        if (value) merged.insert(key, *value);
        else merged.remove(key);
    }
    if (const auto replaced = settings_file::replace(filePath_, settings_file::encode(merged, others), *ops_);
        !replaced)
        return notWritten(replaced.error());
    // Reached after a successful replace alone. values_ then also takes in what other processes
    // wrote, for which changed() is not emitted.
    unwritten_.clear();
    clearUnwritten_ = false;
    lastFailure_.clear();
    values_ = std::move(merged);
}

void Settings::finish() {
    retry_.stop();
    if (!inFile_ || !pending()) return;
    write(kFinalLockWaitMs);
    // Still pending means the file could not be written. The names are logged and the changes
    // dropped, so that the destructor's call after the one at aboutToQuit finds nothing to do.
    if (!pending()) return;
    QStringList lost;
    if (clearUnwritten_) lost << QStringLiteral("(golirea tuturor valorilor)");
    for (const auto& [key, value] : unwritten_) lost << key;
    warn(QStringLiteral("setări %1: modificări pierdute: %2").arg(filePath_, lost.join(QStringLiteral(", "))));
    unwritten_.clear();
    clearUnwritten_ = false;
}

void Settings::sweepLeftovers() const {
    const QStringList removed = settings_file::sweepLeftovers(filePath_);
    if (!removed.isEmpty())
        Log::write(QStringLiteral("app"),
                   QStringLiteral("setări: resturi ale unor scrieri întrerupte, șterse: ") + Log::named(removed));
}

std::optional<qint64> Settings::integer(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) return v.toLongLong();
    return std::nullopt;
}

std::optional<double> Settings::number(const QString& key) const {
    const QVariant v = value(key);
    // A 3 in the file reads as 3.0 here, while integer() gives nothing for a 3.0.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    return std::nullopt;
}

std::optional<bool> Settings::boolean(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<QString> Settings::text(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

qint64 Settings::integer(const QString& key, qint64 fallback) const { return integer(key).value_or(fallback); }
double Settings::number(const QString& key, double fallback) const { return number(key).value_or(fallback); }
bool Settings::boolean(const QString& key, bool fallback) const { return boolean(key).value_or(fallback); }
QString Settings::text(const QString& key, const QString& fallback) const { return text(key).value_or(fallback); }

void Settings::setInteger(const QString& key, qint64 value) { store(key, QVariant::fromValue(value)); }
void Settings::setNumber(const QString& key, double value) { store(key, value); }
void Settings::setBoolean(const QString& key, bool value) { store(key, value); }
void Settings::setText(const QString& key, const QString& value) { store(key, value); }

void Settings::remove(const QString& key) {
    if (!contains(key)) return;
    store(key, std::nullopt);
}

void Settings::clear() {
    const QStringList keys = values_.keys();
    values_.clear();
    // Earlier changes are overtaken by the clear and must not be laid over it.
    unwritten_.clear();
    clearUnwritten_ = true;
    write(kLockWaitMs);
    for (const QString& key : keys) emit changed(key);
}

void Settings::store(const QString& key, const std::optional<QVariant>& value) {
    const QVariant before = this->value(key);
    // The types are compared as well because QVariant finds 1 and 1.0 equal: an integer stored
    // over a double of the same value is a change and has to be written.
    if (value && before.typeId() == value->typeId() && before == *value) return;
    if (value) values_.insert(key, *value);
    else values_.remove(key);
    // One entry per key, so the latest change wins; no value stands for a removal.
    unwritten_[key] = value;
    write(kLockWaitMs);
    // Emitted even when the write failed, as values_ already holds the change.
    emit changed(key);
}

} // namespace zuvo::app
