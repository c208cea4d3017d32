#include "model/files/render_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include "model/files/file_lock.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

QString outDir(const QString& workDir) { return QDir(workDir).filePath(QStringLiteral("out")); }

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

} // namespace

struct RenderFolders::Claim {
    QString workDir;
    QString id;
    std::unique_ptr<FileLock> lock;
};

RenderFolders::RenderFolders() = default;

RenderFolders::~RenderFolders() = default;

bool RenderFolders::isId(const QString& name) {
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{8}$"));
    return id.match(name).hasMatch();
}

QString RenderFolders::lockPath(const QString& workDir, const QString& id) {
    return QDir(outDir(workDir)).filePath(id + QStringLiteral(".lock"));
}

const RenderFolders::Claim& RenderFolders::claim(const QString& workDir) {
    const QString key = QFileInfo(workDir).absoluteFilePath();
    for (const auto& c : claims_)
        if (c->workDir == key) return *c;
    auto c = std::make_unique<Claim>();
    c->workDir = key;
    QDir().mkpath(outDir(workDir));
    // The lock comes before the folders, so that a folder without its lock
    // file has no owner. An id that was ever used, or whose lock a sweep
    // removed while it was being taken, is not taken.
    for (int tries = 0;; ++tries) {
        c->id = newId();
        const QString lock = lockPath(workDir, c->id);
        if (QFileInfo::exists(lock) || QFileInfo::exists(QDir(outDir(workDir)).filePath(c->id))) continue;
        c->lock = std::make_unique<FileLock>(lock);
        const FileLock::State state = c->lock->takeExclusive();
        if (state == FileLock::State::held) break;
        if (state == FileLock::State::unavailable || tries == 8) {
            Log::write(QStringLiteral("app"),
                       QStringLiteral("AVERTISMENT: dosarele de randare nu pot fi rezervate: ") +
                           (state == FileLock::State::busy ? lock + QStringLiteral(": ocupat") : c->lock->error()));
            break;
        }
    }
    claims_.push_back(std::move(c));
    return *claims_.back();
}

QString RenderFolders::renders(const QString& workDir) {
    const QString dir = QDir(outDir(workDir)).filePath(claim(workDir).id);
    QDir().mkpath(dir);
    return dir;
}

QString RenderFolders::excerpts(const QString& workDir) {
    const QString dir = QDir(workDir).filePath(QStringLiteral("audition/") + claim(workDir).id);
    QDir().mkpath(dir);
    return dir;
}

} // namespace zuvo::app
