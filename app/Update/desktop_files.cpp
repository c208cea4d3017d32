/*
 * Supplies what an install needs from the desktop: contents filled from templates compiled into
 * the program, the database tools and the way to the Trash. Only the desktop entry depends on the
 * install path; the other two contents are returned as they are.
 */
#include "Update/desktop_files.h"

#include <QProcess>
#include <QStandardPaths>

#include "shell/core/file_ops.h"

namespace zuvo::app {

namespace templates {
extern const char kDesktopEntry[];
extern const char kMimePackage[];
extern const char kIcon[];
} // namespace templates

// Only the folder of `program` goes into the template, in place of @BINDIR@. A folder "/a$b"
// becomes "/a\$b" in the loop and "/a\\$b" after the doubling, which must follow the loop to reach
// the backslashes added there. "/50%" becomes "/50%%".
std::optional<QByteArray> desktopEntryFor(const QString& program) {
    const QString folder = program.section(QLatin1Char('/'), 0, -2);
    QString quoted;
    for (const QChar c : folder) {
        if (c.category() == QChar::Other_Control) return std::nullopt;
        // Inside a quoted Exec argument these take a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The string escape (a backslash doubled) applies before the quoting, and
    // a field code's "%" is written twice.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString entry = QString::fromUtf8(templates::kDesktopEntry);
    entry.replace(QStringLiteral("@BINDIR@"), quoted);
    return entry.toUtf8();
}

QByteArray mimePackage() { return QByteArray(templates::kMimePackage); }

QByteArray iconImage() { return QByteArray(templates::kIcon); }

void runDesktopTool(const QString& tool, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) return;
    QProcess process;
    process.start(path, arguments);
    // Waits at most 30 seconds; a tool still running then is killed when `process` is destroyed.
    // Its exit code is not looked at.
    process.waitForFinished(30000);
}

Result<void, QString> moveFileToTrash(const QString& path) {
    if (const FileStatus moved = FileOps::system().moveToTrash(path); !moved.ok()) return moved.error().message;
    return {};
}

} // namespace zuvo::app
