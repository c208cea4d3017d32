/*
 * Writes the application's log, one line per message, each with time, level, category and a mark
 * of the running process. write() does all the file work under one mutex: it finds the path, moves
 * an overgrown file aside, formats the line and appends it. The path is worked out anew for each
 * line, so a changed environment takes effect at once.
 */
#include "shell/base/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace zuvo::app {

namespace {

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Besides the ASCII and C1 controls this covers U+2028 and U+2029, which some viewers show as line
// breaks.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// One write() call per line; O_APPEND keeps lines of separate processes whole.
bool appendBytes(const QString& path, const QByteArray& bytes, bool create) {
    const QByteArray native = QFile::encodeName(path);
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    const int fd = ::open(native.constData(), flags, 0644);
    if (fd < 0) return false;
    // The loop goes on after a signal or a partial write. The result only tells whether the file
    // could be opened, so write() does not repeat a line that was begun.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    return true;
}

} // namespace

QString Log::url() {
    const QByteArray fromEnv = qgetenv("ZUVO_LOG_FILE");
    if (!fromEnv.isEmpty()) return QFile::decodeName(fromEnv);
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // A relative XDG_STATE_HOME is treated as unset.
    if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/ZUVO/Logs/ZUVO.log");
}

QString Log::session() {
    // The first eight hex digits of a random UUID, fixed for the life of the process, tell the
    // lines of different runs apart.
    static const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return mark;
}

QString Log::levelOf(const QString& message) {
    // The level comes from the message's own first word, so a caller marks a warning by starting
    // its text with "AVERTISMENT".
    if (message.startsWith(QStringLiteral("EROARE"))) return QStringLiteral("ERROR");
    if (message.startsWith(QStringLiteral("AVERTISMENT"))) return QStringLiteral("WARN");
    return QStringLiteral("INFO");
}

// Line breaks and other control characters become visible escapes, so text
// from outside (a file name, an engine message) can never start a line of
// its own.
QString Log::escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!isControl(c)) {
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        switch (c) {
        case U'\n':
            out.append(QStringLiteral("\\n"));
            break;
        case U'\r':
            out.append(QStringLiteral("\\r"));
            break;
        case U'\t':
            out.append(QStringLiteral("\\t"));
            break;
        default:
            out.append(QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0')));
        }
    }
    return out;
}

QByteArray Log::formatLine(const QString& isoTimeUtc, const QString& category, const QString& message) {
    const QString line = isoTimeUtc + QLatin1Char(' ') + levelOf(message) + QStringLiteral(" [") + escaped(category) +
                         QStringLiteral("] s=") + session() + QLatin1Char(' ') + escaped(message) + QLatin1Char('\n');
    return line.toUtf8();
}

void Log::write(const QString& category, const QString& message) {
    const std::lock_guard lock(writeMutex());
    const QString path = url();

    const QFileInfo info(path);
    // The size is checked before the new line is added, so the file can pass the limit by one
    // line. One older file is kept; it is removed first because QFile::rename does not replace an
    // existing file.
    if (info.exists() && info.size() > kRotateBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray line = formatLine(now, category, message);
    // The first try does not create the file. If it cannot be opened, the folder is made and the
    // second try may create it.
    if (appendBytes(path, line, false)) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    appendBytes(path, line, true);
}

} // namespace zuvo::app
