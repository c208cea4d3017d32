/*
 * Collects the log files and a JSON description into a zip held in memory and saves it where the
 * user chose. exportArchive drives the dialogs and calls write, which masks the logs, zips them
 * and replaces the destination in one step. Errors travel upwards as text until exportArchive logs
 * and shows them.
 */
#include "Update/diagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "Update/home_mask.h"
#include "Update/maint_lang.h"
#include "Update/update_constants.h"
#include "base/app_version.h"
#include "model/files/dialogs.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

using Member = std::pair<QString, QByteArray>;

// The text of a log file with the home masked; a file that cannot be read
// as UTF-8 counts as empty.
QByteArray maskedLog(const QString& path, const QString& home) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // The decoder remembers invalid bytes, so a damaged log is dropped whole instead of being
    // exported with replacement characters. Its member still appears in the archive, with no
    // content.
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) return {};
    return maskHome(text, home).toUtf8();
}

// The archive library's write callback. `target` is the byte array given to archive_write_open2,
// and the returned count tells the library that the whole block was taken.
la_ssize_t appendTo(archive*, void* target, const void* data, size_t size) {
    static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

QString zipError(archive* a) {
    // The library returns null when it has recorded no error text.
    const char* message = archive_error_string(a);
    return QStringLiteral("zip: ") + (message ? QString::fromUtf8(message) : QStringLiteral("unknown error"));
}

// The members zipped, or the archive library's text.
Result<QByteArray, QString> zip(const std::vector<Member>& members) {
    // Declared before the archive handle, so it is destroyed after it: freeing the handle on an
    // error path may still flush data into this array.
    QByteArray out;
    const std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    if (!a) return QStringLiteral("zip: out of memory");
    // A last block size of 1 turns off the padding that would otherwise fill up the end of the
    // output.
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a.get(), &out, nullptr, appendTo, nullptr, nullptr) != ARCHIVE_OK)
        return zipError(a.get());
    const std::time_t now = std::time(nullptr);
    for (const auto& [name, bytes] : members) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                  &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size belongs to the header, so it is set before archive_write_header; the data
        // written afterwards must have just that length.
        archive_entry_set_size(entry.get(), bytes.size());
        archive_entry_set_mtime(entry.get(), now, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return zipError(a.get());
        // The library returns the number of bytes it took or a negative code, so one comparison
        // covers both a failure and a short write. Empty members have only a header.
        if (!bytes.isEmpty() && archive_write_data(a.get(), bytes.constData(), size_t(bytes.size())) != bytes.size())
            return zipError(a.get());
    }
    // Closing writes the zip's central directory. Without it `out` would not be a complete
    // archive, and an error at this stage would go unnoticed if it were left to the handle's
    // deleter.
    if (archive_write_close(a.get()) != ARCHIVE_OK) return zipError(a.get());
    return out;
}

} // namespace

QString Diagnostics::title(Lang lang) {
    return tr3(lang, QStringLiteral("Exportă diagnosticul…"), QStringLiteral("Export diagnostics…"),
               QStringLiteral("Exportar diagnóstico…"));
}

QString Diagnostics::defaultName() {
    return QStringLiteral("ZUVO-diagnostic-%1-b%2-%3.zip")
        .arg(QLatin1String(kZuvoVersion), QLatin1String(kZuvoBuild), Log::session());
}

// The list of pairs becomes a JSON object, which the library keeps in key order whatever the order
// here. The text is indented by two blanks.
QByteArray Diagnostics::manifest() {
    const nlohmann::json doc = {
        {"app", "ZUVO"},
        {"version", kZuvoVersion},
        {"build", kZuvoBuild},
        {"bundle", update::kBundleId},
        {"macos", QSysInfo::prettyProductName().toStdString()},
        {"session", Log::session().toStdString()},
        {"created", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
        {"content", "Jurnalul aplicației ZUVO (și copia lui rotită), cu folderul personal înlocuit prin „~”; "
                    "fără audio și fără proiecte."},
    };
    return QByteArray::fromStdString(doc.dump(2));
}

Result<void, QString> Diagnostics::write(const QString& destination) {
    const QString home = QDir::homePath();
    std::vector<Member> members;
    const QString log = Log::url();
    // Either log may be missing and is then left out; the manifest is added regardless, so the
    // archive is never without members.
    for (const QString& path : {log, log + QStringLiteral(".1")}) {
        if (QFileInfo(path).isFile()) members.emplace_back(QFileInfo(path).fileName(), maskedLog(path, home));
    }
    members.emplace_back(QStringLiteral("manifest.json"), manifest());

    // Zipping comes before the destination is opened, so a failure here leaves the disk as it was.
    const Result<QByteArray, QString> zipped = zip(members);
    if (!zipped) return zipped.error();
    const QByteArray& archive = *zipped;

    // The absolute path makes the error text name the full location even when a relative one was
    // given.
    const QString path = QFileInfo(destination).absoluteFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return path + QStringLiteral(": ") + file.errorString();
    // A short write skips the commit, so an incomplete file never takes the destination's place.
    if (file.write(archive) != archive.size() || !file.commit()) {
        const QString error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return error;
    }
    return {};
}

void Diagnostics::exportArchive(Dialogs& dialogs, Lang lang, const std::function<void(const QString&)>& reveal,
                                const std::function<void(const QString&)>& written) {
    const QString category = QStringLiteral("diagnostic");
    const auto answer = dialogs.save(SavePanel{
        .type = FileType{{QStringLiteral("Zip (*.zip)")}, QStringLiteral("zip")},
        .proposedName = defaultName(),
    });
    // A cancelled panel or an empty path ends the export with no log line and no alert.
    if (!answer || answer->path.isEmpty()) return;
    if (const Result<void, QString> done = write(answer->path); !done) {
        Log::write(category, QStringLiteral("EROARE export: ") + done.error());
        const Text3 title{"Arhiva de diagnostic nu a putut fi scrisă", "The diagnostics archive could not be written",
                          "No se pudo escribir el archivo de diagnóstico"};
        dialogs.alert({Alert::Style::Warning, title.in(lang), done.error(), {QStringLiteral("OK")}});
        return;
    }
    // Logged after write has read the log, so this line is not in the archive it speaks of. Only
    // the file name is recorded, not the folder.
    Log::write(category, QStringLiteral("export: ") + QFileInfo(answer->path).fileName());
    // Either callback may be empty. `written` gets the absolute path, `reveal` the path as the
    // panel gave it.
    if (written) written(QFileInfo(answer->path).absoluteFilePath());
    if (reveal) reveal(answer->path);
}

} // namespace zuvo::app
