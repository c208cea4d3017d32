/*
 * Keeps the application's settings in memory and writes each change to a JSON file that other
 * processes may change too. Getters read only values_. A change goes through store(), which
 * updates values_, notes the change in unwritten_ and calls write(); that merges the noted changes
 * into a fresh reading of the file and replaces it. Changes stay noted until a write succeeds, so
 * a later one carries them along. Once the file is refused as a whole, the store works from memory
 * alone.
 */
#include "shell/base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/base/file_lock.h"
#include "shell/base/log.h"
#include "shell/base/settings_file.h"

namespace zuvo::app {

namespace {

// The longest a change waits for another process's write to end.
constexpr int kLockWaitMs = 100;

QString defaultPath() {
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is treated as unset.
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ZUVO/ZUVO.json");
}

// The prefix is what Log::levelOf turns into the WARN level.
void warn(const QString& message) { Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: ") + message); }

} // namespace

Settings::Settings(QObject* parent) : Settings(defaultPath(), parent) {}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(QFileInfo(filePath).absoluteFilePath()) {
    settings_file::Contents file = settings_file::read(filePath_);
    // A refusal concerns the whole file, for instance a folder or one that is too large. Single
    // bad values come in `unread` instead and leave the others usable.
    if (!file.refusal.isEmpty()) {
        keepInMemory(file.refusal);
        return;
    }
    values_ = std::move(file.values);
    if (!file.unread.isEmpty())
        warn(QStringLiteral("setări %1: nu s-au putut citi: %2; celelalte valori se folosesc, iar fișierul se "
                            "păstrează întreg deoparte înainte de prima scriere")
                 .arg(filePath_, file.unread.join(QStringLiteral(", "))));
}

Settings::~Settings() = default;

Settings& Settings::standard() {
    // The shared instance is never deleted, so it can still be used while other static objects are
    // destroyed at exit.
    static Settings* instance = new Settings();
    return *instance;
}

QString Settings::filePath() const { return filePath_; }

bool Settings::contains(const QString& key) const { return values_.contains(key); }

QVariant Settings::value(const QString& key) const { return values_.value(key); }

void Settings::keepInMemory(const QString& reason) {
    // Nothing in this file sets inFile_ back to true, so write() returns at once from here on.
    inFile_ = false;
    warn(QStringLiteral("setări %1: %2; fișierul nu se citește și nu se scrie, modificările setărilor rămân în "
                        "memorie până la ieșire")
             .arg(filePath_, reason));
}

void Settings::write() {
    if (!inFile_) return;
    // The folder comes first, since the lock file is placed in it too.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    FileLock lock(settings_file::lockPath(filePath_));
    // A lock that cannot be had does not stop the write; its state only adds to the message if the
    // replacement fails.
    const bool busy = lock.takeExclusiveWithin(kLockWaitMs) == FileLock::State::busy;
    // What replaced the file meanwhile is left alone.
    settings_file::Contents file = settings_file::read(filePath_);
    if (!file.refusal.isEmpty()) return keepInMemory(file.refusal);
    const auto failed = [this](const QString& why) {
        // The same reason is logged once, not at each change, until a write succeeds or the reason
        // differs.
        if (why != lastFailure_)
            warn(QStringLiteral("setări %1: modificarea nu a fost scrisă: %2").arg(filePath_, why));
        lastFailure_ = why;
    };
    if (!file.unread.isEmpty()) {
        // Never replaced by a store that could not read all of it.
        const auto aside = settings_file::keepAside(filePath_);
        // Without a copy set aside the file is left as it is, and the changes wait in unwritten_.
        if (!aside) return failed(aside.error().message);
        warn(QStringLiteral("setări %1: fișierul cu valori ilizibile (%2) a fost păstrat ca %3")
                 .arg(filePath_, file.unread.join(QStringLiteral(", ")), *aside));
    }
    // Only this process's own changes are laid over what the file holds now. With a=1, b=2, c=3 in
    // the file and a=5 and the removal of b noted, the result is a=5, c=3. After clear() the
    // file's values are left out.
    QVariantMap merged = clearUnwritten_ ? QVariantMap() : std::move(file.values);
    for (const auto& [key, value] : unwritten_) {
        if (value) merged.insert(key, *value);
        else merged.remove(key);
    }
    if (const auto replaced = settings_file::replace(filePath_, settings_file::encode(merged)); !replaced)
        return failed(replaced.error().message +
                      (lock.held() ? QString()
                                   : QStringLiteral(" (zăvor: ") +
                                         (busy ? QStringLiteral("ținut de alt proces") : lock.error()) + ')'));
    // The notes are dropped only now that the file is replaced; an earlier return keeps them for
    // the next write.
    unwritten_.clear();
    clearUnwritten_ = false;
    lastFailure_.clear();
    // This also takes in what other processes wrote, without a changed signal for those keys.
    values_ = std::move(merged);
}

void Settings::sweepLeftovers() const {
    const QStringList removed = settings_file::sweepLeftovers(filePath_);
    if (!removed.isEmpty())
        Log::write(QStringLiteral("app"), QStringLiteral("setări: resturi ale unor scrieri întrerupte, șterse: ") +
                                              removed.join(QStringLiteral(", ")));
}

std::optional<qint64> Settings::integer(const QString& key) const {
    const QVariant v = value(key);
    // A double is not rounded: a stored 3.0 gives nothing here, while number() accepts integers as
    // well.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) return v.toLongLong();
    return std::nullopt;
}

std::optional<double> Settings::number(const QString& key) const {
    const QVariant v = value(key);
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
    // The keys are copied before the map is emptied, so that each can be announced after the
    // write.
    const QStringList keys = values_.keys();
    values_.clear();
    unwritten_.clear();
    // Earlier notes are void, and the flag makes write() ignore the file's values. It lasts until
    // a write succeeds; changes made meanwhile are added on top.
    clearUnwritten_ = true;
    write();
    for (const QString& key : keys) emit changed(key);
}

void Settings::store(const QString& key, const std::optional<QVariant>& value) {
    const QVariant before = this->value(key);
    // The type counts as well as the value, so replacing the integer 1 with the double 1.0 is a
    // change.
    if (value && before.typeId() == value->typeId() && before == *value) return;
    if (value) values_.insert(key, *value);
    else values_.remove(key);
    // An empty optional notes a removal, which write() has to apply to the file's own values.
    unwritten_[key] = value;
    write();
    emit changed(key);
}

} // namespace zuvo::app
