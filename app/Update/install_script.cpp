/*
 * Composes the bash script line by line from the paths, versions and swapped files in
 * InstallScriptValues. Paths and versions are quoted with shellQuote and mostly assigned to shell
 * variables at the top, so that later lines need only name them. The file list becomes two shell
 * functions, restore and discard, and a run that reaches its end calls just one of them: restore
 * when the new version did not answer with its number, discard when it did.
 */
#include "Update/install_script.h"

#include <QStringList>

#include "Update/shell_quote.h"

namespace zuvo::app {

QString InstallScript::text(const InstallScriptValues& v) {
    const auto q = shellQuote;
    const QString pid = QString::number(v.runningPid);
    QStringList restore, discard;
    for (const FileSwap::Swapped& file : v.files) {
        // An old file kept aside is either moved back over the new one or deleted. With -T the
        // target is taken as the file itself, so a folder of that name would not swallow the moved
        // file.
        if (!file.aside.isEmpty()) {
            restore << QStringLiteral("    mv -f -T -- ") + q(file.aside) + QLatin1Char(' ') + q(file.target);
            discard << QStringLiteral("    rm -f -- ") + q(file.aside);
        } else if (file.placed) {
            // Nothing stood here before the update, so going back means deleting the new file.
            restore << QStringLiteral("    rm -f -- ") + q(file.target);
        }
    }
    // Bash allows no empty function body; the colon does nothing and fills it.
    if (restore.isEmpty()) restore << QStringLiteral("    :");
    if (discard.isEmpty()) discard << QStringLiteral("    :");
    // alive() reads the state letter after the last ") ", because a process name may itself hold
    // brackets and spaces: "812 (a) b) S 1" becomes "S 1", then "S".
    QStringList lines{
        QStringLiteral("#!/bin/bash"),
        // The log is always a new file, never reached through a link.
        QStringLiteral("LOG=") + q(v.logPath),
        QStringLiteral("if [ -e \"$LOG\" ] || [ -L \"$LOG\" ]; then exit 1; fi"),
        QStringLiteral("set -o noclobber"),
        QStringLiteral("exec > \"$LOG\" 2>&1 < /dev/null || exit 1"),
        QStringLiteral("set +o noclobber"),
        QStringLiteral("PROGRAM=") + q(v.program),
        QStringLiteral("STARTED=") + q(v.startedPath),
        QStringLiteral("RESULT=") + q(v.resultPath),
        QStringLiteral("VERSION=") + q(v.version),
        QStringLiteral("PREVIOUS=") + q(v.previousVersion),
        // A process runs while it is neither gone nor a zombie.
        QStringLiteral("alive() {"),
        QStringLiteral("    local stat"),
        QStringLiteral("    stat=$(cat \"/proc/$1/stat\" 2>/dev/null) || return 1"),
        QStringLiteral("    stat=${stat##*) }"),
        QStringLiteral("    [ \"${stat%% *}\" != Z ] && [ \"${stat%% *}\" != X ]"),
        QStringLiteral("}"),
        // A value on one line: without control characters.
        QStringLiteral("plain() { printf %s \"$1\" | tr -d '\\000-\\037\\177'; }"),
        QStringLiteral("restore() {"),
    };
    lines << restore << QStringLiteral("}") << QStringLiteral("discard() {") << discard << QStringLiteral("}");
    // The wait makes about ten rounds a second, so 60 seconds give 600 rounds. A program that is
    // still running without the right answer is told to end and given 50 rounds of 0.1 s before
    // kill -9; only then are the files put back. The result is renamed into place from a ".new"
    // file, so a reader does not meet half of it, and this comes before the previous version
    // starts.
    lines << QStringList{
        QStringLiteral("echo \"Aștept închiderea versiunii $PREVIOUS (proces %1)...\"").arg(pid),
        QStringLiteral("while alive %1; do sleep 0.2; done").arg(pid),
        QStringLiteral("echo \"Pornesc versiunea $VERSION...\""),
        QStringLiteral("%1=\"$STARTED\" %2=\"$VERSION\" \"$PROGRAM\" &")
            .arg(QLatin1String(kStartedVariable), QLatin1String(kVersionVariable)),
        QStringLiteral("pid=$!"),
        QStringLiteral("for ((i = 0; i < %1; i++)); do").arg(v.startSeconds * 10),
        QStringLiteral("    [ -s \"$STARTED\" ] && break"),
        QStringLiteral("    alive $pid || break"),
        QStringLiteral("    sleep 0.1"),
        QStringLiteral("done"),
        QStringLiteral("started=$(head -c 64 \"$STARTED\" 2>/dev/null)"),
        QStringLiteral("if [ \"$started\" != \"$VERSION\" ]; then"),
        QStringLiteral("    if [ -n \"$started\" ]; then reason=other-version"),
        QStringLiteral("    elif alive $pid; then reason=silent"),
        QStringLiteral("    else reason=ended; fi"),
        QStringLiteral("    if alive $pid; then"),
        QStringLiteral("        kill $pid"),
        QStringLiteral("        for ((i = 0; i < 50; i++)); do alive $pid || break; sleep 0.1; done"),
        QStringLiteral("        kill -9 $pid 2>/dev/null"),
        QStringLiteral("    fi"),
        QStringLiteral("    restore"),
        // Why, for the previous version's next start.
        QStringLiteral("    printf 'reason=%s\\nversion=%s\\nprevious=%s\\nanswered=%s\\nseconds=%s\\n' \"$reason\" "
                       "\"$(plain \"$VERSION\")\" \"$(plain \"$PREVIOUS\")\" \"$(plain \"$started\")\" %1 \\")
            .arg(v.startSeconds),
        QStringLiteral("        > \"$RESULT.new\" && mv -f -- \"$RESULT.new\" \"$RESULT\""),
        QStringLiteral("    echo \"Versiunea $VERSION nu a pornit${started:+ (a răspuns $started)}; am pus înapoi "
                       "versiunea $PREVIOUS.\""),
        QStringLiteral("    \"$PROGRAM\" > /dev/null 2>&1 &"),
        QStringLiteral("    exit %1").arg(kNotStarted),
        QStringLiteral("fi"),
        QStringLiteral("echo \"Versiunea $VERSION a pornit (proces $pid); șterg versiunea $PREVIOUS.\""),
        QStringLiteral("discard"),
        QStringLiteral("rm -rf -- ") + q(v.tempDir),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace zuvo::app
