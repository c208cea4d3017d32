/*
 * Takes an update from its address to a started install script, then settles the outcome at the
 * next launch. downloadAndInstall() runs downloadAndVerify() on a worker thread and posts the
 * result to the main thread, where installVerified() swaps the files through runInstaller(),
 * stores the update folder under kPendingKey and quits. That key links the two runs:
 * confirmStart() clears it once the new version is accepted, and reportUnfinished() takes a key
 * still present as a failed update, so confirmStart() has to come first at launch.
 */
#include "Update/self_updater.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "Update/install_result.h"
#include "Update/maint_lang.h"
#include "Update/running_program.h"
#include "Update/sha256_file.h"
#include "Update/system_tools.h"
#include "Update/update_network.h"
#include "Update/update_progress_window.h"
#include "model/files/dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

void updaterLog(const QString& message) { Log::write(QStringLiteral("updater"), message); }

const Text3 kNotInstalled{"Actualizarea nu s-a făcut", "The update was not installed",
                          "La actualización no se instaló"};
const Text3 kUnchanged{"Versiunea instalată a rămas neschimbată. Detaliile sunt în jurnal (Ajutor › Arată jurnalul).",
                       "The installed version is unchanged. Details are in the log (Help › Show log).",
                       "La versión instalada no cambió. Los detalles están en el registro (Ayuda › Mostrar registro)."};

// A new folder only this user can enter; an existing one is an error.
Result<QString, UpdateError> makePrivateFolder(const QString& root) {
    const QString path = QDir(root).filePath(QStringLiteral("zuvo-update-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir sets the mode as it creates the folder and fails when the name exists, so a folder
    // already prepared under that name is not taken over.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return UpdateError(UpdateError::Kind::system,
                           path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return path;
}

// Removes the folder on every way out of the scope but a kept success.
struct RemoveUnlessKept {
    QString path;
    bool keep = false;
    ~RemoveUnlessKept() {
        // This also runs when an exception passes through downloadAndVerify(), such as a broken
        // wait in download().
        if (!keep) QDir(path).removeRecursively();
    }
};

// Downloads `url` into the new file `dest`, waiting for the main thread's loop.
DownloadStatus download(const QUrl& url, const QString& dest) {
    return onMainThread<DownloadStatus>(
        [url, dest](std::function<void(DownloadStatus)> done) { downloadPackage(url, dest, std::move(done)); });
}

QString lastLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // At most the last 65536 bytes are read: a log of 100000 bytes is read from offset 34464. The
    // cut may fall inside a line or a character, which spoils the last line only if it is longer
    // than the tail.
    constexpr qint64 kTail = 1 << 16;
    if (file.size() > kTail) file.seek(file.size() - kTail);
    const QStringList lines = QString::fromUtf8(file.read(kTail)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

void showNotInstalled(Dialogs& dialogs, const QString& reason, Lang lang) {
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.message = kNotInstalled.in(lang);
    alert.informative = (reason.isEmpty() ? QString() : reason + QStringLiteral("\n\n")) + kUnchanged.in(lang);
    alert.buttons = {QStringLiteral("OK")};
    dialogs.alert(alert);
}

} // namespace

QString installedVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

UpdateSetup UpdateSetup::system() {
    // Static, so that the raw pointers in the setup stay valid after this function returns, also
    // in the copies taken by SelfUpdater and its worker thread.
    static SystemGpgv gpgv;
    static SystemBash bash;
    static FileSteps steps;
    UpdateSetup setup;
    setup.gpgv = &gpgv;
    setup.bash = &bash;
    setup.steps = &steps;
    setup.target = InstallTree::ofProgram(
        runningProgramFile().value_or(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()));
    const QString keyring = qEnvironmentVariable("ZUVO_UPDATE_KEYRING");
    setup.keyring = keyring.isEmpty() ? setup.target.docsDir + QStringLiteral("/update-keyring.gpg")
                                      : QFileInfo(keyring).absoluteFilePath();
    setup.signingKey = QString::fromLatin1(update::kSigningKey);
    setup.runningPid = QCoreApplication::applicationPid();
    return setup;
}

Result<DownloadedUpdate, UpdateError> downloadAndVerify(const UpdateSetup& setup, const QUrl& pkgUrl,
                                                        const QString& version, const std::optional<QString>& sha256,
                                                        const QString& installed, Lang lang,
                                                        const std::function<void(const QString&)>& status) {
    // Checked before the folder is made and before any request, so a refused address leaves
    // nothing to undo.
    if (!UpdateVerifier::acceptsDownloadURL(pkgUrl))
        return UpdateError(UpdateVerifier::Failure{.kind = UpdateVerifier::Kind::manifestBadURL});

    const Result<QString, UpdateError> made = makePrivateFolder(setup.tempRoot);
    if (!made) return made.error();
    const QString& tempDir = *made;
    RemoveUnlessKept folder{tempDir};

    status(Text3{"Se descarcă actualizarea…", "Downloading the update…", "Descargando la actualización…"}.in(lang));
    const QString package = QDir(tempDir).filePath(UpdateVerifier::packageName(version));
    const QString signature = package + QStringLiteral(".sig");
    QUrl signatureUrl = pkgUrl;
    // The suffix goes on the path, so a query stays behind it: /p/zuvo%20a.pkg?x=1 becomes
    // /p/zuvo%20a.pkg.sig?x=1. Tolerant mode keeps the encoded %20; decoded mode would turn its
    // percent sign into %25.
    signatureUrl.setPath(pkgUrl.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    // Any error for the package ends the update; for the signature a 404 is let through and the
    // verifier judges the package without one.
    if (DownloadStatus got = download(pkgUrl, package); !got.ok()) return std::move(got).error();
    // A signature that is not there is a package that is not signed.
    if (DownloadStatus got = download(signatureUrl, signature); !got.ok() && got.error().httpStatus != 404)
        return std::move(got).error();

    status(Text3{"Se verifică pachetul (integritate, semnătură, versiune)…",
                 "Verifying the package (integrity, signature, version)…",
                 "Verificando el paquete (integridad, firma, versión)…"}
               .in(lang));
    const UpdateVerifier verifier(*setup.gpgv);
    Result<UpdateVerifier::Verified, UpdateVerifier::Refusal> verified = verifier.verify({
        .package = package,
        .signature = signature,
        .expectedSha256 = sha256,
        .manifestVersion = version,
        .installedVersion = installed,
        .workDir = tempDir,
        .keyring = setup.keyring,
        .signingKey = setup.signingKey,
    });
    if (!verified) {
        const UpdateVerifier::Refusal& refusal = verified.error();
        // Something that could not be read says nothing about the package, so it becomes a system
        // error and is not logged as a refusal.
        if (refusal.unreadable) return UpdateError(UpdateError::Kind::system, refusal.unreadable->text);
        updaterLog(QStringLiteral("EROARE: Pachet refuzat: ") + refusal.failure.logForm());
        return UpdateError(refusal.failure);
    }
    // From here the caller owns the folder: installVerified() removes it if the installation fails
    // and otherwise leaves it to the script.
    folder.keep = true;
    return DownloadedUpdate{std::move(verified).value(), tempDir};
}

std::vector<Placement> updatePlacements(const UpdateVerifier::Verified& verified, const InstallTree& target) {
    const QDir app(verified.app());
    std::vector<Placement> files{
        {target.program(), app.filePath(QLatin1String(update::kExecutable)), InstallTree::kProgramMode},
        {target.engine(), app.filePath(QLatin1String(update::kEngine)), InstallTree::kProgramMode},
    };
    for (const QString& document : InstallTree::documents()) {
        const QString inside = QLatin1String(update::kResources) + QLatin1Char('/') + document;
        const QString installed = target.docsDir + QLatin1Char('/') + document;
        // Three cases: a document in the package is copied over the installed one; one that only
        // the install has gets empty content, which takes it away; one that neither has gets no
        // entry.
        if (verified.files().count(inside))
            files.push_back({installed, app.filePath(inside), InstallTree::kDocumentMode});
        else if (QFileInfo(installed).isFile())
            files.push_back({installed, std::monostate{}, InstallTree::kDocumentMode});
    }
    return files;
}

Result<void, UpdateError> runInstaller(const UpdateSetup& setup, const DownloadedUpdate& downloaded,
                                       const QString& previousVersion) {
    const UpdateVerifier::Verified& verified = downloaded.verified;
    const std::vector<Placement> files = updatePlacements(verified, setup.target);
    // Not committed on success: the old files stay aside, and the script learns their names
    // through swapped().
    FileSwap swap(*setup.steps);
    // apply() puts everything back itself when it fails; undo below is for the steps after it.
    if (const StepStatus placed = swap.apply(files); !placed)
        return UpdateError(UpdateError::Kind::installScriptFailed, placed.error());
    const auto undo = [&swap](const QString& text) {
        swap.rollback();
        return UpdateError(UpdateError::Kind::installScriptFailed, text);
    };

    // What is in place is what was signed.
    const QDir app(verified.app());
    // Each placed file is hashed at its target before the script starts. The key into
    // verified.files() is the source path relative to the app folder, the form updatePlacements()
    // looked up. Removals have no source and are skipped.
    for (const Placement& file : files) {
        const auto* source = std::get_if<QString>(&file.content);
        if (source && sha256IfReadable(file.target) != verified.files().at(app.relativeFilePath(*source)))
            return undo(file.target + QStringLiteral(": the copy differs from the signed package"));
    }

    const QDir dir(downloaded.tempDir);
    const QString scriptPath = dir.filePath(QStringLiteral("zuvo_update.sh"));
    const QString logPath = dir.filePath(QStringLiteral("zuvo_update.log"));
    // Built after the swap, because the script needs the names under which the old files were set
    // aside. startedPath is the file it waits for, which confirmStart() writes in the new version.
    const QString text = InstallScript::text({
        .logPath = logPath,
        .resultPath = dir.filePath(QLatin1String(InstallResult::kFileName)),
        .tempDir = downloaded.tempDir,
        .runningPid = setup.runningPid,
        .program = setup.target.program(),
        .startedPath = dir.filePath(QStringLiteral("started")),
        .version = verified.version(),
        .previousVersion = previousVersion,
        .files = swap.swapped(),
        .startSeconds = setup.startSeconds,
    });
    // QSaveFile writes a temporary file and renames it in commit(), so a half-written script never
    // stands at scriptPath; the mode is set once the file has that name.
    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return undo(file.errorString());
    if (::chmod(QFile::encodeName(scriptPath).constData(), 0755) != 0)
        return undo(QString::fromLocal8Bit(std::strerror(errno)));
    // The last step that can fail. Once the script runs, the old files are its business, and a
    // rollback from here would work against it.
    if (const ToolStart started = setup.bash->startDetached(scriptPath); !started) return undo(started.error().text);
    updaterLog(QStringLiteral("Instalare pornită (jurnal: ") + logPath +
               QStringLiteral("); versiunea anterioară rămâne alături până pornește cea nouă"));
    return {};
}

SelfUpdater::SelfUpdater(Settings& settings, Dialogs& dialogs, UpdateSetup setup, std::function<void()> quit,
                         QObject* parent)
    : QObject(parent), settings_(settings), dialogs_(&dialogs), setup_(std::move(setup)), quit_(std::move(quit)) {}

void SelfUpdater::downloadAndInstall(const QUrl& pkgUrl, const QString& version, const std::optional<QString>& sha256) {
    const Lang lang = U::lang(settings_);
    closeWindow();
    window_ = new UpdateProgressWindow(version, lang);
    window_->show();
    window_->raise();
    window_->activateWindow();

    const QString installed = installedVersion();
    updaterLog(QStringLiteral("Actualizare cerută: ") + installed + QStringLiteral(" → ") + version);

    // Hashing and the tools run on a thread of their own; the answers come
    // back to this object on the main thread.
    const QPointer<SelfUpdater> self(this);
    // Steps queued on the application object run on the main thread in the order posted, so status
    // texts come before the result. The pointer is tested there too; if the updater is gone, the
    // step is dropped.
    auto post = [self](std::function<void(SelfUpdater&)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, step = std::move(step)] {
                if (self) step(*self);
            },
            Qt::QueuedConnection);
    };
    // The thread is detached and may outlive this object, so it captures copies, setup_ included,
    // and not this. What it needs from the settings was read before.
    std::thread([setup = setup_, pkgUrl, version, sha256, installed, lang, post] {
        try {
            Result<DownloadedUpdate, UpdateError> downloaded =
                downloadAndVerify(setup, pkgUrl, version, sha256, installed, lang, [post](const QString& text) {
                    post([text](SelfUpdater& u) {
                        if (u.window_) u.window_->setStatus(text);
                    });
                });
            if (!downloaded) {
                post([error = std::move(downloaded).error()](SelfUpdater& u) { u.presentFailure(error); });
                return;
            }
            // Posted rather than run here, since installVerified() touches the window, the
            // settings and the dialogs.
            post([downloaded = std::move(downloaded).value(), installed](SelfUpdater& u) {
                u.installVerified(downloaded, installed);
            });
        } catch (...) {
            // The application ended while this update was downloading: the
            // wait for the main thread's answer breaks.
        }
    }).detach();
}

void SelfUpdater::installVerified(const DownloadedUpdate& downloaded, const QString& installed) {
    const Lang lang = U::lang(settings_);
    if (window_)
        window_->setStatus(
            Text3{"Se instalează actualizarea…", "Installing the update…", "Instalando la actualización…"}.in(lang));
    // runInstaller() puts the old files back before it returns an error, so what remains to clear
    // is the update folder.
    if (const Result<void, UpdateError> installedNow = runInstaller(setup_, downloaded, installed); !installedNow) {
        QDir(downloaded.tempDir).removeRecursively();
        presentFailure(installedNow.error());
        return;
    }
    // Until the new version confirms its start, this folder means the update
    // is not finished; the version put back after a failed start says so.
    settings_.setText(QLatin1String(kPendingKey), downloaded.tempDir);
    // The update folder is left in place: the script lies in it and has its log and result paths
    // there.
    closeWindow();
    if (quit_) quit_();
}

void SelfUpdater::presentFailure(const UpdateError& error) {
    closeWindow();
    const Lang lang = U::lang(settings_);
    const QString text = error.describe(lang);
    updaterLog(QStringLiteral("EROARE: Actualizare eșuată: ") + text);
    showNotInstalled(*dialogs_, text, lang);
    emit failed();
}

SelfUpdater::Start SelfUpdater::confirmStart() {
    const char* variable = InstallScript::kStartedVariable;
    if (!qEnvironmentVariableIsSet(variable)) return Start::ordinary;
    const QString path = QFile::decodeName(qgetenv(variable));
    // A script of an earlier version announces nothing.
    std::optional<QString> announced;
    // Without an announced version the comparison below is skipped, and a written answer alone
    // confirms the start.
    if (qEnvironmentVariableIsSet(InstallScript::kVersionVariable))
        announced = qEnvironmentVariable(InstallScript::kVersionVariable);
    // Nothing started from here is that start.
    qunsetenv(variable);
    // Child processes inherit the environment; with the variables left set, another copy started
    // from here would answer for the update too.
    qunsetenv(InstallScript::kVersionVariable);

    const QString running = installedVersion();
    // Written before the comparison, so the script gets the version that really started, even a
    // wrong one. commit() renames a finished file into place, so half an answer cannot be read.
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(running.toUtf8()) < 0 || !file.commit()) {
        updaterLog(QStringLiteral("EROARE: Pornirea după actualizare nu poate fi confirmată: ") + path);
        return Start::refused;
    }
    // Example: the package announced 2.4.0 but 2.3.9 runs. The file then holds 2.3.9, the start is
    // refused, and the pending folder stays stored for reportUnfinished() at a later launch.
    if (announced && *announced != running) {
        updaterLog(QStringLiteral("EROARE: Actualizare respinsă: a pornit versiunea ") + running +
                   QStringLiteral(", pachetul anunța ") + *announced);
        return Start::refused;
    }
    settings_.remove(QLatin1String(kPendingKey));
    updaterLog(QStringLiteral("Actualizare instalată: versiunea ") + running + QStringLiteral(" a pornit"));
    return Start::confirmed;
}

void SelfUpdater::reportUnfinished() {
    const auto folder = settings_.text(QLatin1String(kPendingKey));
    if (!folder) return;
    // Cleared before the checks below, so the same update is not reported again, whichever way
    // this ends.
    settings_.remove(QLatin1String(kPendingKey));
    if (folder->isEmpty() || !QDir(*folder).exists()) return;
    const QDir dir(*folder);
    const QString last = lastLine(dir.filePath(QStringLiteral("zuvo_update.log")));
    // The log gets the script's last line, or the folder when there is none; the alert uses the
    // result file and falls back to a general text without one.
    updaterLog(QStringLiteral("EROARE: Actualizare neinstalată: ") + (last.isEmpty() ? *folder : last));
    const Lang lang = U::lang(settings_);
    const std::optional<InstallResult> result =
        InstallResult::read(dir.filePath(QLatin1String(InstallResult::kFileName)));
    showNotInstalled(*dialogs_, result ? result->describe(lang) : InstallResult::unfinished(lang), lang);
}

void SelfUpdater::closeWindow() {
    if (!window_) return;
    window_->stop();
    window_->close();
    // window_ is a QPointer and turns null with the delete, so status steps still queued see that
    // the window is gone and a second call returns at once.
    delete window_;
}

} // namespace zuvo::app
