#include "shell/base/settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>

#include <nlohmann/json.hpp>

#include "shell/base/log.h"
#include "shell/base/regular_file.h"

namespace zuvo::app {

namespace {

using Json = nlohmann::json;

// Far above any store the application writes.
constexpr qint64 kMaxFileBytes = 4 << 20;

// Keys are stored flat as written; a "/" in a key is taken literally.
bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) return true;
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object()) return false;
    for (const auto& [key, value] : doc.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_boolean()) map.insert(name, value.get<bool>());
        else if (value.is_number_integer()) map.insert(name, QVariant::fromValue(value.get<qint64>()));
        else if (value.is_number_float()) map.insert(name, value.get<double>());
        else if (value.is_string()) map.insert(name, QString::fromStdString(value.get<std::string>()));
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    Json doc = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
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
            doc[key] = value.toDouble();
            break;
        default:
            doc[key] = value.toString().toStdString();
            break;
        }
    }
    const std::string text = doc.dump(2) + "\n";
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString defaultPath() {
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ZUVO/ZUVO.json");
}

// Why what is at `path` cannot hold the store, or nothing when it can: no
// item at all, or a regular file (links followed) of a sensible size.
QString refusal(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return regularFileRefusal(st, kMaxFileBytes);
}

} // namespace

Settings::Settings(QObject* parent) : Settings(defaultPath(), parent) {}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(QFileInfo(filePath).absoluteFilePath()) {
    if (const QString refused = refusal(filePath_); !refused.isEmpty()) keepInMemory(refused);
    else settings_ = std::make_unique<QSettings>(filePath_, jsonFormat());
}

Settings::~Settings() = default;

Settings& Settings::standard() {
    static Settings* instance = new Settings();
    return *instance;
}

QString Settings::filePath() const { return filePath_; }

bool Settings::contains(const QString& key) const {
    return settings_ ? settings_->contains(key) : memory_.contains(key);
}

QVariant Settings::value(const QString& key) const { return settings_ ? settings_->value(key) : memory_.value(key); }

void Settings::keepInMemory(const QString& reason) {
    if (settings_) {
        for (const QString& key : settings_->allKeys()) memory_.insert(key, settings_->value(key));
        settings_.reset();
    }
    Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: setări %1: %2; fișierul nu se citește și nu se "
                                                     "scrie, modificările setărilor rămân în memorie până la ieșire")
                                          .arg(filePath_, reason));
}

bool Settings::keepsFile() {
    if (!settings_) return false;
    // Checked before every write: what replaced the file meanwhile is left alone.
    if (const QString refused = refusal(filePath_); !refused.isEmpty()) {
        keepInMemory(refused);
        return false;
    }
    return true;
}

std::optional<qint64> Settings::integer(const QString& key) const {
    const QVariant v = value(key);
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
    if (keepsFile()) {
        settings_->remove(key);
        settings_->sync();
    } else {
        memory_.remove(key);
    }
    emit changed(key);
}

void Settings::clear() {
    const QStringList keys = settings_ ? settings_->allKeys() : memory_.keys();
    if (keepsFile()) {
        settings_->clear();
        settings_->sync();
    } else {
        memory_.clear();
    }
    for (const QString& key : keys) emit changed(key);
}

void Settings::store(const QString& key, const QVariant& value) {
    const QVariant before = this->value(key);
    if (before.typeId() == value.typeId() && before == value) return;
    if (keepsFile()) {
        settings_->setValue(key, value);
        settings_->sync();
    } else {
        memory_.insert(key, value);
    }
    emit changed(key);
}

} // namespace zuvo::app
