/*
 * Appends events to one log file, a line for each. write() holds a process-wide lock while it
 * finds the path, moves a file that has grown too large aside, has formatLine() build the line and
 * appends it in one go. formatLine() escapes the message before it shortens it, so the length
 * limit applies to what is really written. The path is worked out anew for each line, while the
 * session mark stays the same for the life of the process.
 */
#include "shell/core/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/posix_file.h"

namespace zuvo::app {

namespace {

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Beyond the ASCII controls this covers U+0080 to U+009F and the line and paragraph separators
// U+2028 and U+2029, which some readers take for line breaks.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The log opened for appending, made with its folder when it cannot be
// opened as it is; -1 when it cannot be made either.
int openForAppending(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = openRetrying(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) return fd;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return openRetrying(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

QString Log::url() {
    const QByteArray fromEnv = qgetenv("ZUVO_LOG_FILE");
    if (!fromEnv.isEmpty()) return QFile::decodeName(fromEnv);
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // A relative state folder counts as unset; otherwise the log's place would depend on the
    // working directory.
    if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/ZUVO/Logs/ZUVO.log");
}

QString Log::session() {
    static const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return mark;
}

// The level comes from the message's first word, in exactly this spelling, so rewording such a
// message turns its line into INFO.
QString Log::levelOf(const QString& message) {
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
    // Goes by code points, so a surrogate pair is copied whole.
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

QString Log::named(QStringList items) {
    const qsizetype count = items.size();
    const auto shown = items.begin() + std::min(count, kNamed);
    // Puts just the shown items in order, the smallest of the whole list; the rest need no
    // sorting. Of 25 items, 20 are named and the total of 25 follows.
    std::partial_sort(items.begin(), shown, items.end());
    return named(items.mid(0, shown - items.begin()), count);
}

QString Log::named(const QStringList& first, qsizetype count) {
    QStringList shown;
    shown.reserve(first.size());
    for (const QString& item : first) shown << shortName(item);
    QString text = shown.join(QStringLiteral(", "));
    if (count > first.size()) text += QStringLiteral(", … (%1 în total)").arg(count);
    return text;
}

QString Log::shortName(const QString& name) { return shortened(name, kNameChars); }

QString Log::shortened(const QString& name, qsizetype chars) {
    return shortened(name, chars,
                     [](qsizetype length) { return QStringLiteral("[… tăiat, lungime %1 …]").arg(length); });
}

QString Log::shortened(const QString& name, qsizetype chars, const std::function<QString(qsizetype)>& mark) {
    if (name.size() <= chars) return name;
    // Cut between characters, never inside a surrogate pair.
    qsizetype head = chars / 2;
    if (name.at(head - 1).isHighSurrogate()) --head;
    qsizetype tail = name.size() - (chars - chars / 2);
    if (name.at(tail).isLowSurrogate()) ++tail;
    // Counts a surrogate pair as one character, so the length told may be less than size().
    const qsizetype length =
        name.size() - std::count_if(name.cbegin(), name.cend(), [](QChar c) { return c.isLowSurrogate(); });
    return name.left(head) + mark(length) + name.mid(tail);
}

QByteArray Log::formatLine(const QString& isoTimeUtc, const QString& category, const QString& message) {
    // The level is taken from the message as given, before escaping and cutting.
    const QString line = isoTimeUtc + QLatin1Char(' ') + levelOf(message) + QStringLiteral(" [") + escaped(category) +
                         QStringLiteral("] s=") + session() + QLatin1Char(' ') +
                         shortened(escaped(message), kMessageChars) + QLatin1Char('\n');
    return line.toUtf8();
}

void Log::write(const QString& category, const QString& message) {
    const std::lock_guard lock(writeMutex());
    const QString path = url();

    const QFileInfo info(path);
    if (info.exists() && info.size() > kRotateBytes) {
        const QString older = path + QStringLiteral(".1");
        // QFile::rename() does not replace an existing file, so the older log has to go first; one
        // older file is kept. If the rename fails, the line goes to the large file.
        QFile::remove(older);
        QFile::rename(path, older);
    }

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray line = formatLine(now, category, message);
    const int fd = openForAppending(path);
    if (fd < 0) return;
    // One write per line: O_APPEND keeps lines of separate processes whole.
    // A line the disk does not take is lost, never written twice.
    (void)writeAll(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

} // namespace zuvo::app
