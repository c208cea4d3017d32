#include "Update/self_updater.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "Update/maint_lang.h"
#include "Update/sha256_file.h"
#include "Update/shell_quote.h"
#include "Update/system_tools.h"
#include "Update/update_network.h"
#include "Update/update_progress_window.h"
#include "model/files/dialogs.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

namespace {

void log(const QString& message) { Log::write(QStringLiteral("updater"), message); }

const Text3 kNotInstalled{"Actualizarea nu s-a făcut", "The update was not installed",
                          "La actualización no se instaló"};
const Text3 kUnchanged{"Versiunea instalată a rămas neschimbată. Detaliile sunt în jurnal (Ajutor › Arată jurnalul).",
                       "The installed version is unchanged. Details are in the log (Help › Show log).",
                       "La versión instalada no cambió. Los detalles están en el registro (Ayuda › Mostrar registro)."};

// A new folder only this user can enter; an existing one is an error.
QString makePrivateFolder(const QString& root) {
    const QString path = QDir(root).filePath(QStringLiteral("zuvo-update-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw UpdateError(UpdateError::Kind::system,
                          path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return path;
}

QString lastLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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

UpdateSetup UpdateSetup::system(const QString& rollbackDir) {
    static SystemPkgutil pkgutil;
    static SystemCodesign codesign;
    static SystemOsascript osascript;
    UpdateSetup setup;
    setup.pkgutil = &pkgutil;
    setup.codesign = &codesign;
    setup.osascript = &osascript;
    setup.rollbackDir = rollbackDir;
    return setup;
}

DownloadedUpdate downloadAndVerify(const UpdateSetup& setup, const QUrl& pkgUrl, const QString& version,
                                   const std::optional<QString>& sha256, const QString& installed, Lang lang,
                                   const std::function<void(const QString&)>& status) {
    if (!UpdateVerifier::acceptsDownloadURL(pkgUrl))
        throw UpdateError(UpdateVerifier::Failure{.kind = UpdateVerifier::Kind::manifestBadURL});

    const QString tempDir = makePrivateFolder(setup.tempRoot);
    struct RemoveUnlessKept {
        QString path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep) QDir(path).removeRecursively();
        }
    } folder{tempDir};

    status(Text3{"Se descarcă actualizarea…", "Downloading the update…", "Descargando la actualización…"}.in(lang));
    const QString package = QDir(tempDir).filePath(QStringLiteral("ZUVO-") + version + QStringLiteral(".pkg"));
    const std::optional<UpdateError> downloadError = onMainThread<std::optional<UpdateError>>(
        [pkgUrl, package](std::function<void(std::optional<UpdateError>)> done) {
            downloadPackage(pkgUrl, package, std::move(done));
        });
    if (downloadError) throw *downloadError;

    status(Text3{"Se verifică pachetul (integritate, semnătură, versiune)…",
                 "Verifying the package (integrity, signature, version)…",
                 "Verificando el paquete (integridad, firma, versión)…"}
               .in(lang));
    try {
        const UpdateVerifier verifier(*setup.pkgutil, *setup.codesign);
        DownloadedUpdate downloaded{verifier.verify({package, sha256, version, installed, tempDir, setup.teamId}),
                                    tempDir};
        folder.keep = true;
        return downloaded;
    } catch (const UpdateVerifier::Refused& refused) {
        log(QStringLiteral("EROARE: Pachet refuzat: ") + refused.failure.logForm());
        throw UpdateError(refused.failure);
    } catch (const FileError& e) {
        throw UpdateError(UpdateError::Kind::system, e.text());
    }
}

QString administratorCommand(const QString& scriptPath) {
    return QStringLiteral("do shell script \"") + appleScriptEscape(shellQuote(scriptPath)) +
           QStringLiteral("\" with administrator privileges");
}

void runInstaller(const UpdateSetup& setup, const UpdateVerifier::Verified& verified, const QString& tempDir,
                  const QString& previousVersion) {
    const QDir dir(tempDir);
    const QString scriptPath = dir.filePath(QStringLiteral("zuvo_update.sh"));
    const QString logPath = dir.filePath(QStringLiteral("zuvo_update.log"));
    const QString backup =
        QDir(setup.rollbackDir).filePath(QStringLiteral("ZUVO-") + previousVersion + QStringLiteral(".app"));
    const QString text = setup.script.text({
        .logPath = logPath,
        .backupPath = backup,
        .packagePath = verified.package(),
        .sha256 = verified.sha256(),
        .version = verified.version(),
        .tempDir = tempDir,
        .stageName = QStringLiteral("zuvo-install-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        .userId = unsigned(::getuid()),
    });

    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw UpdateError(UpdateError::Kind::installScriptFailed, file.errorString());
    if (::chmod(QFile::encodeName(scriptPath).constData(), 0755) != 0)
        throw UpdateError(UpdateError::Kind::installScriptFailed, QString::fromLocal8Bit(std::strerror(errno)));

    try {
        setup.osascript->start(administratorCommand(scriptPath));
    } catch (const ToolStartError& e) {
        throw UpdateError(UpdateError::Kind::installScriptFailed, e.text());
    }
    log(QStringLiteral("Instalare pornită (jurnal: ") + logPath + QStringLiteral("); copie de siguranță: ") + backup);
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
    log(QStringLiteral("Actualizare cerută: ") + installed + QStringLiteral(" → ") + version);

    // Hashing and the tools run on a thread of their own; the answers come
    // back to this object on the main thread.
    const QPointer<SelfUpdater> self(this);
    auto post = [self](std::function<void(SelfUpdater&)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, step = std::move(step)] {
                if (self) step(*self);
            },
            Qt::QueuedConnection);
    };
    std::thread([setup = setup_, pkgUrl, version, sha256, installed, lang, post] {
        try {
            const DownloadedUpdate downloaded =
                downloadAndVerify(setup, pkgUrl, version, sha256, installed, lang, [post](const QString& text) {
                    post([text](SelfUpdater& u) {
                        if (u.window_) u.window_->setStatus(text);
                    });
                });
            post([downloaded, installed](SelfUpdater& u) { u.installVerified(downloaded, installed); });
        } catch (const UpdateError& error) {
            post([error](SelfUpdater& u) { u.presentFailure(error); });
        } catch (...) {
            // The application ended while this update was downloading.
        }
    }).detach();
}

void SelfUpdater::installVerified(const DownloadedUpdate& downloaded, const QString& installed) {
    const Lang lang = U::lang(settings_);
    if (window_)
        window_->setStatus(Text3{"Se instalează — sistemul cere parola de administrator.",
                                 "Installing — the system asks for the administrator password.",
                                 "Instalando — el sistema pide la contraseña de administrador."}
                               .in(lang));
    try {
        runInstaller(setup_, downloaded.verified, downloaded.tempDir, installed);
    } catch (const UpdateError& error) {
        presentFailure(error);
        return;
    }
    // A later start that still finds this folder reports the update as not installed.
    settings_.setText(QLatin1String(kPendingKey), downloaded.tempDir);
    closeWindow();
    if (quit_) quit_();
}

void SelfUpdater::presentFailure(const UpdateError& error) {
    closeWindow();
    const Lang lang = U::lang(settings_);
    const QString text = error.describe(lang);
    log(QStringLiteral("EROARE: Actualizare eșuată: ") + text);
    showNotInstalled(*dialogs_, text, lang);
    emit failed();
}

void SelfUpdater::reportUnfinished() {
    const auto folder = settings_.text(QLatin1String(kPendingKey));
    if (!folder) return;
    settings_.remove(QLatin1String(kPendingKey));
    if (folder->isEmpty() || !QDir(*folder).exists()) return;
    const QString last = lastLine(QDir(*folder).filePath(QStringLiteral("zuvo_update.log")));
    log(QStringLiteral("EROARE: Actualizare neinstalată: ") + (last.isEmpty() ? *folder : last));
    showNotInstalled(*dialogs_, last, U::lang(settings_));
}

void SelfUpdater::closeWindow() {
    if (!window_) return;
    window_->stop();
    window_->close();
    delete window_;
}

} // namespace zuvo::app
