// The application's one settings store: typed values (integer, number,
// Boolean, text) kept in a JSON file of our own format (settings_file.h), so
// that a value read back has the type it was written with.
//
// Defaults live at the point of reading; nothing writes a default back.
// Use a store from the thread that made it (the main thread for standard()).
// The file is $XDG_CONFIG_HOME/ZUVO/ZUVO.json (~/.config when unset); tests
// set XDG_CONFIG_HOME to a temporary folder or pass a file path.
//
// Every change is written at once: the file is read again, the changes of
// this store not yet written are laid over what it holds (so that another
// process's changes to other keys stay, and entries of kinds the store does
// not keep, lists, objects and null, stay as they are), and the result
// replaces it. A change waits a moment at most for another process's write;
// one that process holds longer keeps the change, which is written as soon
// as the lock is free (tried again every 100 ms on the store's thread), with
// the next change or when the store ends (at the application's quit), and is
// logged as lost only when it cannot be written even then. A failure is
// logged once while it lasts. A value of the file that cannot be read is
// skipped alone and logged; before such a file is first replaced it is kept
// aside whole, one copy for one content. Where something else stands
// in its place (a pipe, a device, a folder, a file far too large, a file it
// may not read), it is neither read nor written: the store starts with the
// defaults, keeps its changes in memory for the process and logs why once.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <map>
#include <optional>

namespace zuvo::app {

class FileOps;

class Settings : public QObject {
    Q_OBJECT
public:
    // The store in the user's configuration folder.
    explicit Settings(QObject* parent = nullptr);
    // A store kept in the given file.
    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    // The same, its file written through `ops` (tests make its steps fail).
    Settings(const QString& filePath, FileOps& ops, QObject* parent = nullptr);
    // Writes the changes still kept (finish()).
    ~Settings() override;

    // The process-wide store in the user's configuration folder, made on first
    // use on the main thread. Prefer passing a Settings& down where possible.
    static Settings& standard();

    QString filePath() const;
    bool contains(const QString& key) const;

    // Each reader gives no value when the key is absent or holds another type.
    // An integer reads as a number; nothing else converts.
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> text(const QString& key) const;

    qint64 integer(const QString& key, qint64 fallback) const;
    double number(const QString& key, double fallback) const;
    bool boolean(const QString& key, bool fallback) const;
    QString text(const QString& key, const QString& fallback) const;

    // Each writer stores at once and emits changed(key) when the stored value
    // differs from the one before.
    void setInteger(const QString& key, qint64 value);
    void setNumber(const QString& key, double value);
    void setBoolean(const QString& key, bool value);
    void setText(const QString& key, const QString& value);
    void remove(const QString& key);
    // Removes every value and writes the empty store at once; changed(key)
    // for each key that held one.
    void clear();

    // Clears what writers killed in the middle of a change left beside the
    // file (settings_file::sweepLeftovers), logged in one line that names
    // the first of a flood and the count (Log::named). For the process that
    // owns the application's data, at its start.
    void sweepLeftovers() const;

    // Writes the changes not written yet, waiting longer for another
    // process's write than a change does; logs those it still cannot write
    // as lost. At the application's quit and when the store ends.
    void finish();

signals:
    void changed(const QString& key);

private:
    QVariant value(const QString& key) const;
    // `value` none: the key goes.
    void store(const QString& key, const std::optional<QVariant>& value);
    // Writes the changes not yet in the file, waiting `lockWaitMs` at most
    // for another process's write; they stay for the next write when this
    // one fails, and are tried again soon while that write holds the lock.
    void write(int lockWaitMs);
    bool pending() const { return clearUnwritten_ || !unwritten_.empty(); }
    void keepInMemory(const QString& reason);
    // Logs `message` unless the last write failed the same way (`kind`).
    void failed(const QString& kind, const QString& message);

    QString filePath_;
    FileOps* ops_;
    bool inFile_ = true; // false: the file is left alone, values live here only
    QVariantMap values_;
    std::map<QString, std::optional<QVariant>> unwritten_;
    bool clearUnwritten_ = false; // a clear() not yet written
    QString lastFailure_;         // the kind of the last write's failure, logged once
    bool lockUnusableLogged_ = false;
    QTimer retry_; // runs while another writer holds the lock over kept changes
};

} // namespace zuvo::app
