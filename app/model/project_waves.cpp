// Source waveforms by content key, processed waveforms from a render folder.
#include "model/project_model.h"

#include <set>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "media/playback/wave_file.h"
#include "model/bridge/engine.h"
#include "model/log_values.h"
#include "model/render_results.h"
#include "model/wave_map.h"
#include "shell/base/log.h"

namespace zuvo::app {

QString waveKey(const Track& t) {
    const QString path = t.url.toLocalFile();
    const QFileInfo info(path);
    const bool known = info.exists();
    const qint64 size = known ? info.size() : -1;
    const qint64 time = known ? info.lastModified().toSecsSinceEpoch() : 0; // fixed when unreadable
    const QString text = path + '|' + QString::number(size) + '-' + QString::number(time) + '|' +
                         QString::number(t.channel.value_or(-1)) + '+' + QString::number(t.channelR.value_or(-1)) +
                         '|' + QString::number(t.trimStart.value_or(0)) + '+' +
                         QString::number(t.trimLen.value_or(-1)) + QStringLiteral("|zuwv1");
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

QCoro::Task<> ProjectModel::refreshSourceWaves() {
    const QString dir = QDir(Engine::workDir()).filePath(QStringLiteral("wave/src"));
    QDir().mkpath(dir);
    std::vector<SourceWave> pairs;
    for (const Track& t : tracks_) pairs.push_back({waveKey(t), t});

    std::vector<SourceWave> missing;
    std::set<QString> seen;
    for (const SourceWave& p : pairs) {
        if (QFileInfo::exists(QDir(dir).filePath(p.key + QStringLiteral(".zuwv")))) continue;
        if (seen.insert(p.key).second) missing.push_back(p);
    }
    if (!missing.empty()) {
        QElapsedTimer clock;
        clock.start();
        const auto sent = missing.size();
        QPointer<ProjectModel> alive(this);
        const EngineStatus status = co_await Engine::sourceWaves(std::move(missing), dir);
        if (!alive) co_return;
        if (status.ok())
            Log::write(QStringLiteral("wave"),
                       QStringLiteral("sursă: %1 fișiere noi în %2 s").arg(sent).arg(f2(clock.elapsed() / 1000.0)));
        else Log::write(QStringLiteral("wave"), QStringLiteral("sursă EȘUATĂ: ") + status.error().text());
    }

    WaveMap fresh;
    for (const SourceWave& p : pairs) {
        auto old = results_.srcWaves().find(p.track.id);
        if (old != results_.srcWaves().end() && old->second->key == p.key) {
            fresh[p.track.id] = old->second;
            continue;
        }
        const QString file = QDir(dir).filePath(p.key + QStringLiteral(".zuwv"));
        auto wave = WaveFile::open(file);
        if (!wave) {
            // A broken file would block its key for good: remove it so that
            // the next refresh makes it again.
            if (QFileInfo::exists(file) && QFile::remove(file))
                Log::write(QStringLiteral("wave"), QStringLiteral("fișier de formă de undă stricat, șters: ") + file);
            continue;
        }
        wave->key = p.key;
        fresh[p.track.id] = std::move(wave);
    }
    results_.takeSourceWaves(std::move(fresh));
}

WaveMap loadWaves(const QString& folder) {
    WaveMap waves;
    QFile index(QDir(folder).filePath(QStringLiteral("index.json")));
    if (!index.open(QIODevice::ReadOnly)) return waves;
    const Json doc = Json::parse(index.readAll().toStdString(), nullptr, false);
    if (!doc.is_object() || !doc.contains("tracks") || !doc["tracks"].is_object()) return waves;
    for (const auto& [id, entry] : doc["tracks"].items()) {
        const QString name = QString::fromStdString(id);
        if (!isSafeTrackId(name)) continue;
        if (auto wave = WaveFile::open(QDir(folder).filePath(name + QStringLiteral(".zuwv"))))
            waves[name] = std::move(wave);
    }
    return waves;
}

} // namespace zuvo::app
