// Tracks of test projects: one on a local file, and the engine's fixtures.
#pragma once

#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "model/records/track.h"

namespace zuvo::app {

inline Track track(const QString& id, const QString& path, const OrText<Role>& role, qint64 start) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = role;
    t.startSample = start;
    return t;
}

// Runs `<cli> fixtures --dir <dir>`; its exit status.
inline int writeFixtures(const QString& cli, const QString& dir) {
    QProcess p;
    p.start(cli, {"fixtures", "--dir", dir});
    p.waitForFinished(60000);
    return p.exitCode();
}

// The three tracks over the files writeFixtures() made in `dir`.
inline std::vector<Track> fixtureTracks(const QString& dir) {
    return {track("dialog", dir + "/dialog_44k1_mono_pcm24.wav", Role::Dialogue, 0),
            track("music", dir + "/music_96k_stereo_f32.wav", Role::Music, 24000),
            track("sfx", dir + "/sfx_48k_mono_pcm16.wav", Role::Sfx, -4800)};
}

} // namespace zuvo::app
