#include "model/files/render_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <map>

#include "model/files/identity_json.h"
#include "model/files/sweep_log.h"
#include "shell/core/file_lock.h"
#include "shell/core/file_ops.h"
#include "shell/core/hex_digits.h"
#include "shell/core/log.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

namespace {

const QString kMarkName = QStringLiteral(".zuvo-render-folder");
const QString kLockSuffix = QStringLiteral(".lock");
constexpr qint64 kMaxMarkBytes = 256;

QString outDir(const QString& workDir) { return QDir(workDir).filePath(QStringLiteral("out")); }

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(RenderFolders::kIdDigits); }

// A folder held locked by its claim for the claim's life, and one whose
// claim tells its life by its lock file alone (where a folder cannot be
// locked, or as an earlier version marked it).
constexpr const char* kFolderFormat = "zuvo.render-folder/3";
constexpr const char* kUnlockedFolderFormat = "zuvo.render-folder/2";
constexpr const char* kClaimFormat = "zuvo.render-claim/2";

// A mark: its format, the claim's id and the identity of what it marks.
QByteArray mark(const char* format, const QString& id, const FileIdentity& identity) {
    Json j = Json::object();
    j["format"] = format;
    j["id"] = toJson(id);
    j["identity"] = identityJson(identity);
    return QByteArray::fromStdString(j.dump()) + "\n";
}

// What a mark says of the item whose identity is `now`: `formats` are the
// marks that name it, each with what it says of the very item; `earlier`
// is the mark an earlier version wrote.
RenderFolders::Mark readMark(const QByteArray& bytes,
                             std::initializer_list<std::pair<const char*, RenderFolders::Mark>> formats,
                             const QByteArray& earlier, const QString& id, const std::optional<FileIdentity>& now) {
    using Mark = RenderFolders::Mark;
    if (bytes == earlier) return Mark::earlier;
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return Mark::none;
    FieldReader r(*doc, "mark");
    const QString format = r.text("format");
    const auto named = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return format == f.first; });
    const bool ours = named != formats.end() && r.text("id") == id;
    const std::optional<FileIdentity> marked = readIdentity(r, r.find("identity"));
    if (r.failed() || !ours || !marked) return Mark::none;
    // The item is written into after its mark is made.
    return sameItem(now, marked, Since::written) ? named->second : Mark::other;
}

} // namespace

struct RenderFolders::Claim {
    QString workDir;
    QString id;
    std::unique_ptr<FileLock> lock;
    std::map<QString, OpenFolder> folders; // by kind, each locked
};

RenderFolders::RenderFolders() = default;

RenderFolders::~RenderFolders() = default;

bool RenderFolders::isId(const QString& name) { return isHexDigits(name, kIdDigits); }

std::optional<QString> RenderFolders::lockIdOf(const QString& name) {
    if (!isHexName(name, u"", kIdDigits, kLockSuffix)) return std::nullopt;
    return name.left(kIdDigits);
}

QString RenderFolders::lockPath(const QString& workDir, const QString& id) {
    return QDir(outDir(workDir)).filePath(id + kLockSuffix);
}

const QString& RenderFolders::markName() { return kMarkName; }

RenderFolders::Mark RenderFolders::markOf(const OpenFolder& dir, const QString& id) {
    if (!isFile(dir.identityOf(kMarkName))) return Mark::none;
    const auto bytes = dir.read(kMarkName, kMaxMarkBytes);
    if (!bytes) return Mark::none;
    return readMark(*bytes, {{kFolderFormat, Mark::made}, {kUnlockedFolderFormat, Mark::madeUnlocked}},
                    "zuvo render folder " + id.toLatin1() + "\n", id, dir.identity());
}

RenderFolders::Mark RenderFolders::lockMarkOf(const QString& path, const QByteArray& content, const QString& id) {
    return readMark(content, {{kClaimFormat, Mark::made}}, "zuvo render claim " + id.toLatin1() + "\n", id,
                    identityOf(path));
}

RenderFolders::Claim& RenderFolders::claim(const QString& workDir) {
    const QString key = QFileInfo(workDir).absoluteFilePath();
    for (const auto& c : claims_)
        if (c->workDir == key) return *c;
    auto c = std::make_unique<Claim>();
    c->workDir = key;
    c->id = newId();
    // Where out/ cannot be made, its reason is said, not the lock file's.
    if (FileStatus made = makePath(outDir(workDir)); !made.ok()) {
        logWarning(QStringLiteral("dosarele de randare nu pot fi rezervate: ") + Log::shortName(made.error().message));
        claims_.push_back(std::move(c));
        return *claims_.back();
    }
    // The lock comes before the folders, so that a folder without its lock
    // file has no owner. An id that was ever used, or whose lock a sweep
    // removed while it was being taken, is not taken.
    for (int tries = 0;; ++tries, c->id = newId()) {
        const QString lock = lockPath(workDir, c->id);
        const FileOps& ops = FileOps::system();
        if (ops.exists(lock) || ops.exists(QDir(outDir(workDir)).filePath(c->id)) ||
            ops.exists(QDir(workDir).filePath(QStringLiteral("audition/") + c->id)))
            continue;
        c->lock = std::make_unique<FileLock>(lock);
        const FileLock::State state = c->lock->takeExclusive();
        if (state == FileLock::State::held) {
            const auto made = identityOf(lock);
            if (!made || !c->lock->setContent(mark(kClaimFormat, c->id, *made)))
                logWarning(Log::shortName(lock) + QStringLiteral(": semnul nu poate fi scris"));
            break;
        }
        if (state == FileLock::State::unavailable || tries == 8) {
            logWarning(
                QStringLiteral("dosarele de randare nu pot fi rezervate: ") +
                Log::shortName(state == FileLock::State::busy ? lock + QStringLiteral(": ocupat") : c->lock->error()));
            break;
        }
    }
    claims_.push_back(std::move(c));
    return *claims_.back();
}

QString RenderFolders::folder(const QString& workDir, const QString& kind) {
    Claim& claim = this->claim(workDir);
    const QString dir = QDir(workDir).filePath(kind + QStringLiteral("/") + claim.id);
    const auto held = claim.folders.find(kind);
    if (held != claim.folders.end() && sameItem(identityOf(dir), held->second.identity(), Since::written)) return dir;
    if (QFileInfo(QDir(dir).filePath(kMarkName)).isFile()) return dir;
    // Marked only when made here: a folder that someone else put in its
    // place is used but never swept.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    FileOps& ops = FileOps::system();
    if (!ops.makeDir(dir).ok()) return dir;
    auto made = OpenFolder::open(ops, dir);
    const auto identity = made ? made->identity() : std::nullopt;
    if (!identity) return dir;
    // Its life is told by its own lock, held from before its mark until the
    // claim goes: whoever removes the claim's lock file cannot take this.
    const bool locked = made->lock() == FileLock::State::held;
    const char* format = locked ? kFolderFormat : kUnlockedFolderFormat;
    if (FileStatus marked =
            ops.writeNew(QDir(dir).filePath(kMarkName), mark(format, claim.id, *identity), Flush::system);
        !marked.ok())
        logWarning(Log::shortName(marked.error().message));
    if (locked) claim.folders.insert_or_assign(kind, std::move(made).value());
    return dir;
}

QString RenderFolders::renders(const QString& workDir) { return folder(workDir, QStringLiteral("out")); }

QString RenderFolders::excerpts(const QString& workDir) { return folder(workDir, QStringLiteral("audition")); }

} // namespace zuvo::app
