// Source waveforms by content key, processed waveforms from a render folder.
#include "model/project_model.h"
#include "model/project_parts.h"

#include <set>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "media/playback/wave_file.h"
#include "model/bridge/engine.h"
#include "model/log_values.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/wave_map.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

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

namespace {

// The first pair of each key among those `wanted` picks, in order.
template <typename Pick>
std::vector<SourceWave> firstOfEachKey(const std::vector<SourceWave>& pairs, Pick wanted) {
    std::vector<SourceWave> out;
    std::set<QString> seen;
    for (const SourceWave& p : pairs)
        if (wanted(p) && seen.insert(p.key).second) out.push_back(p);
    return out;
}

// One engine job for the pairs, logged; never fails.
QCoro::Task<> makeSourceWaves(std::vector<SourceWave> pairs, QString dir) {
    if (pairs.empty()) co_return;
    QElapsedTimer clock;
    clock.start();
    const auto sent = pairs.size();
    const EngineStatus status = co_await Engine::sourceWaves(std::move(pairs), dir);
    if (status.ok())
        Log::write(QStringLiteral("wave"),
                   QStringLiteral("sursă: %1 fișiere noi în %2 s").arg(sent).arg(f2(clock.elapsed() / 1000.0)));
    else Log::write(QStringLiteral("wave"), QStringLiteral("sursă EȘUATĂ: ") + status.error().text());
}

// Takes out of the way what stands where a waveform file goes and does not
// open as one, which would block its key for good; true when the place is
// free. Junk, a pipe, a device or a link is removed; a folder is removed
// when empty and otherwise moved aside whole, as what is in it is not the
// application's to remove.
bool clearPlace(const QString& file) {
    const QFileInfo item(file);
    if (!item.exists() && !item.isSymLink()) return false;
    if (!item.isDir() || item.isSymLink()) {
        if (!QFile::remove(file)) return false;
        Log::write(QStringLiteral("wave"),
                   QStringLiteral("fișier de formă de undă stricat, șters: ") + Log::shortName(file));
        return true;
    }
    if (QDir().rmdir(file)) {
        Log::write(QStringLiteral("wave"),
                   QStringLiteral("dosar gol în locul formei de undă, șters: ") + Log::shortName(file));
        return true;
    }
    FileOps& ops = FileOps::system();
    const QString aside = freePath(ops, file + QStringLiteral(".aside"));
    if (const FileStatus moved = ops.move(file, aside); !moved.ok()) {
        Log::write(QStringLiteral("wave"),
                   QStringLiteral("forma de undă nu poate fi făcută, un dosar îi ține locul: ") +
                       Log::shortName(moved.error().message));
        return false;
    }
    Log::write(QStringLiteral("wave"), QStringLiteral("dosar în locul formei de undă, mutat deoparte întreg: ") +
                                           Log::shortName(file) + " → " + Log::shortName(aside));
    return true;
}

// The waveform file, or nothing; `removed` says whether what stood in its
// place was taken away, so that the file can be made again.
std::shared_ptr<WaveFile> openOrRemove(const QString& file, bool& removed) {
    auto wave = WaveFile::open(file);
    removed = !wave && clearPlace(file);
    return wave;
}

} // namespace

QCoro::Task<> ProjectModel::refreshSourceWaves() {
    const QString dir = QDir(Engine::workDir()).filePath(QStringLiteral("wave/src"));
    QDir().mkpath(dir);
    const auto fileOf = [&dir](const QString& key) { return QDir(dir).filePath(key + QStringLiteral(".zuwv")); };
    std::vector<SourceWave> pairs;
    for (const Track& t : tracks_) pairs.push_back({waveKey(t), t});

    QPointer<ProjectModel> alive(this);
    co_await makeSourceWaves(
        firstOfEachKey(pairs, [&](const SourceWave& p) { return !QFileInfo::exists(fileOf(p.key)); }), dir);
    if (!alive) co_return;

    WaveMap fresh;
    std::set<QString> removedKeys;
    for (const SourceWave& p : pairs) {
        auto old = parts_->results.srcWaves().find(p.track.id);
        if (old != parts_->results.srcWaves().end() && old->second->key == p.key) {
            fresh[p.track.id] = old->second;
            continue;
        }
        bool removed = false;
        auto wave = openOrRemove(fileOf(p.key), removed);
        if (removed) removedKeys.insert(p.key);
        if (!wave) continue;
        wave->key = p.key;
        fresh[p.track.id] = std::move(wave);
    }
    // Files removed as broken are made again now, not at the next edit.
    if (!removedKeys.empty()) {
        co_await makeSourceWaves(
            firstOfEachKey(pairs, [&](const SourceWave& p) { return removedKeys.count(p.key) > 0; }), dir);
        if (!alive) co_return;
        for (const SourceWave& p : pairs) {
            if (!removedKeys.count(p.key)) continue;
            bool removed = false;
            if (auto wave = openOrRemove(fileOf(p.key), removed)) {
                wave->key = p.key;
                fresh[p.track.id] = std::move(wave);
            }
        }
    }
    parts_->results.takeSourceWaves(std::move(fresh));
}

WaveMap loadWaves(const QString& folder) {
    WaveMap waves;
    const auto index = readRegularFile(QDir(folder).filePath(QStringLiteral("index.json")), kMaxProjectBytes);
    if (!index) return waves;
    const Json doc = Json::parse(index->constBegin(), index->constEnd(), nullptr, false);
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
