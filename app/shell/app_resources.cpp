/*
 * Finds the manuals and the notices list beside the program and has the desktop show a help
 * document. Each path is built from the resources folder and handed out once a file is found
 * there, so callers get an existing file or nothing. openHelpDocument picks the path, the log
 * category and the desktop call from the kind of document; its callback then logs the outcome and
 * turns a refusal into an alert.
 */
#include "shell/app_resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "model/files/dialogs.h"
#include "shell/core/log.h"
#include "shell/desktop_opener.h"

namespace zuvo::app {

namespace {

// A folder of that name does not count; a link that leads to a file does.
std::optional<QString> existing(const QString& path) {
    if (QFileInfo(path).isFile()) return path;
    return std::nullopt;
}

QString manualSuffix(Lang lang) {
    switch (lang) {
    case Lang::en:
        return QStringLiteral("EN");
    case Lang::es:
        return QStringLiteral("ES");
    case Lang::ro:
        break;
    }
    return QStringLiteral("RO");
}

QString manualFile(Lang lang) {
    return resourcesDir() + QStringLiteral("/Manual/ZUVO_Manual_") + manualSuffix(lang) + QStringLiteral(".pdf");
}

} // namespace

QString resourcesDir() {
    // An unset variable and an empty one count the same. A set folder is returned as it stands, so
    // a relative one depends on the working directory.
    const QString set = QFile::decodeName(qgetenv("ZUVO_RESOURCES_DIR"));
    if (!set.isEmpty()) return set;
    // A program in /opt/zuvo/bin gets /opt/zuvo/share/ZUVO.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ZUVO")).absolutePath();
}

std::optional<QString> manualPath(Lang lang) {
    // For Lang::en this tries ZUVO_Manual_EN.pdf and, when that is no file, ZUVO_Manual_RO.pdf.
    if (auto path = existing(manualFile(lang))) return path;
    return existing(manualFile(Lang::ro));
}

QString manualTitle(Lang lang) {
    return tr3(lang, QStringLiteral("Manual de utilizare (PDF)"), QStringLiteral("User manual (PDF)"),
               QStringLiteral("Manual de usuario (PDF)"));
}

std::optional<QString> noticesPath() { return existing(resourcesDir() + QStringLiteral("/THIRD_PARTY_NOTICES.txt")); }

QString noticesTitle(Lang lang) {
    return tr3(lang, QStringLiteral("Componente terțe"), QStringLiteral("Third-party components"),
               QStringLiteral("Componentes de terceros"));
}

void openHelpDocument(HelpDocument document, Lang lang, Dialogs& dialogs, DesktopOpener& opener) {
    const bool manual = document == HelpDocument::manual;
    const bool log = document == HelpDocument::log;
    const QString category = manual ? QStringLiteral("manual") : QStringLiteral("ajutor");
    // The log's path is taken without looking for the file, so only the manual and the notices can
    // be missing below.
    const std::optional<QString> path = manual ? manualPath(lang) : log ? Log::url() : noticesPath();
    if (!path) {
        // A missing manual leaves a log line and missing notices leave nothing; neither shows an
        // alert.
        if (manual) Log::write(category, QStringLiteral("manualul lipsește din pachet"));
        return;
    }
    // The callback owns copies of the path, category and language, but holds `dialogs` by
    // reference: it must still exist when the opener reports back.
    const auto opened = [document, lang, &dialogs, log, category, path = *path](std::optional<QString> failure) {
        if (!failure) {
            Log::write(category,
                       (log ? QStringLiteral("arătat ") : QStringLiteral("deschis ")) + QFileInfo(path).fileName());
            return;
        }
        // The failure line carries the full path and the opener's reason, where the success line
        // has just the file name.
        Log::write(category,
                   (log ? QStringLiteral("nu a putut fi arătat ") : QStringLiteral("nu a putut fi deschis ")) + path +
                       QStringLiteral(" (") + *failure + QLatin1Char(')'));
        QString title;
        switch (document) {
        case HelpDocument::manual:
            title = tr3(lang, QStringLiteral("Manualul nu a putut fi deschis"),
                        QStringLiteral("The manual could not be opened"), QStringLiteral("No se pudo abrir el manual"));
            break;
        case HelpDocument::notices:
            title = tr3(lang, QStringLiteral("Lista componentelor terțe nu a putut fi deschisă"),
                        QStringLiteral("The list of third-party components could not be opened"),
                        QStringLiteral("No se pudo abrir la lista de componentes de terceros"));
            break;
        case HelpDocument::log:
            title = tr3(lang, QStringLiteral("Jurnalul nu a putut fi arătat"),
                        QStringLiteral("The log could not be shown"), QStringLiteral("No se pudo mostrar el registro"));
            break;
        }
        const QString where =
            tr3(lang, QStringLiteral("Niciun program de pe acest sistem nu a putut deschide fișierul. Se află la:"),
                QStringLiteral("No application on this system could open the file. It is at:"),
                QStringLiteral("Ninguna aplicación de este sistema pudo abrir el archivo. Está en:"));
        dialogs.alert({Alert::Style::Warning,
                       title,
                       where + QLatin1Char('\n') + QDir::toNativeSeparators(path),
                       {QStringLiteral("OK")}});
    };
    if (log) opener.reveal(*path, opened);
    else opener.open(*path, opened);
}

} // namespace zuvo::app
