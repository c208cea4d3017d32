#pragma once
// The folders of a work folder that one project model renders into, apart
// from every other model that uses the same work folder (another ZUVO with
// its own support folder, a check): "out/<id>" holds its render generations
// and the export's stems renders, "audition/<id>" the audition's excerpts.
// <id> is eight random hexadecimal digits claimed by the lock
// "out/<id>.lock", which the model holds for its life; each folder it makes
// is held locked too (a lock on the folder itself) for as long. No model
// writes into, clears or sweeps another's folders, and the folders of a
// killed process are known by their free locks (leftovers.h): a folder's
// own lock is there for as long as the folder, whoever removes the lock
// file.
//
// The work folder may be one the editor also uses: each folder is made new,
// never taken over, and carries a mark naming its id and the folder's own
// identity (the file ".zuvo-render-folder" in it; the lock file holds a
// mark of its own, with the lock file's identity), so that a sweep removes
// only what this application made: a folder copied back in its place is
// not the one marked.

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace zuvo::app {

class FileLock;
class OpenFolder;

class RenderFolders {
public:
    RenderFolders();
    ~RenderFolders();
    RenderFolders(const RenderFolders&) = delete;
    RenderFolders& operator=(const RenderFolders&) = delete;

    // "<workDir>/out/<id>" and "<workDir>/audition/<id>": claimed at the
    // first call for that work folder, made and marked when missing.
    QString renders(const QString& workDir);
    QString excerpts(const QString& workDir);

    // The names the claims give, for the sweep: an id is kIdDigits
    // hexadecimal digits, and its lock file "<id>.lock" is the id's, none
    // when `name` is not a lock file's.
    static constexpr int kIdDigits = 8;
    static bool isId(const QString& name);
    static std::optional<QString> lockIdOf(const QString& name);
    static QString lockPath(const QString& workDir, const QString& id);
    static const QString& markName();

    // What a folder's or a lock file's mark says of it.
    enum class Mark {
        none,         // no mark of the claim `id` (or a link)
        earlier,      // an earlier version's mark, without an identity
        other,        // a mark of `id` whose identity is another item's: a copy
        made,         // the very item the claim made; a folder is locked by
                      // its claim for the claim's life
        madeUnlocked, // the very folder, whose claim's life is told by its
                      // lock file alone
    };
    // The mark of the opened folder `dir`, named after the claim `id`.
    static Mark markOf(const OpenFolder& dir, const QString& id);
    // The mark in the content of the lock file at `path`.
    static Mark lockMarkOf(const QString& path, const QByteArray& content, const QString& id);

private:
    struct Claim;
    Claim& claim(const QString& workDir);
    QString folder(const QString& workDir, const QString& kind);

    std::vector<std::unique_ptr<Claim>> claims_;
};

} // namespace zuvo::app
