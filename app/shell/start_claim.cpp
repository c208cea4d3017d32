#include "shell/start_claim.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <pwd.h>

#include "model/files/dialogs.h"
#include "model/files/start_settle.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// The longest name a window shows whole.
constexpr qsizetype kWindowNameChars = 60;

// The files by name, the first few of a long list, each as the log shows a
// name: control characters escaped, a long one cut around a mark with its
// length, so that each stays one entry within the window's width.
QString fileNames(const QStringList& files, Lang lang) {
    constexpr qsizetype kShown = 10;
    const auto mark = [lang](qsizetype length) { return fillPrintf(L(K::startNameCut, lang), {int(length)}); };
    QStringList names;
    for (const QString& file : files.first(std::min(files.size(), kShown)))
        names << Log::shortened(Log::escaped(QFileInfo(file).fileName()), kWindowNameChars, mark);
    QString text = names.join(QStringLiteral(", "));
    if (files.size() > kShown) text += QStringLiteral(" … (+%1)").arg(files.size() - kShown);
    return text;
}

// The link on the way to `folder` that points nowhere: the folder itself or
// the first of its parents that is there as a link alone.
std::optional<QFileInfo> danglingOnTheWay(QString folder) {
    for (QFileInfo item(folder); !item.exists(); item = QFileInfo(item.absolutePath())) {
        if (item.isSymLink()) return item;
        if (item.isRoot() || item.absolutePath() == item.absoluteFilePath()) break;
    }
    return std::nullopt;
}

// The user's name, or the number where the system names none.
QString userName(unsigned uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return Log::shortName(QString::fromLocal8Bit(found->pw_name));
    return QString::number(uid);
}

QString lockReason(const FileLock& lock, Lang lang) {
    const int err = lock.errorNumber();
    switch (lock.problem()) {
    case FileLock::Problem::notAFile:
        return L(K::startLockNotAFile, lang);
    case FileLock::Problem::cannotOpen:
        if (err == ENOENT)
            if (const auto link = danglingOnTheWay(QFileInfo(lock.path()).absolutePath()))
                return fillPrintf(L(K::startLockDangling, lang),
                                  {Log::shortName(link->absoluteFilePath()), Log::shortName(link->symLinkTarget())});
        if (err == ELOOP || err == EISDIR || err == ENXIO) return L(K::startLockNotAFile, lang);
        if (err == EACCES || err == EPERM || err == EROFS) return L(K::startLockDenied, lang);
        break;
    case FileLock::Problem::cannotLock:
        if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS) return L(K::startLockNoLocks, lang);
        break;
    case FileLock::Problem::none:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(err));
}

// Says it in a window and in the log, and ends the start.
StartClaim end(Dialogs& dialogs, const QString& title, QStringList paragraphs, const QStringList& notOpened, Lang lang,
               int status) {
    if (!notOpened.isEmpty()) paragraphs << fillPrintf(L(K::startNotOpened, lang), {fileNames(notOpened, lang)});
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.message = title;
    alert.informative = paragraphs.join(QStringLiteral("\n\n"));
    alert.buttons = {QStringLiteral("OK")};
    Log::write(QStringLiteral("app"),
               QStringLiteral("la pornire: ") + title + QStringLiteral(" — ") + paragraphs.join(QLatin1Char(' ')));
    dialogs.alert(alert);
    return {std::nullopt, status};
}

} // namespace

StartClaim claimStart(SingleInstance& instance, FileLock& owner, const QStringList& files, Dialogs& dialogs, Lang lang,
                      const SingleInstance::Pacing& pacing, const SingleInstance::Waiting& waiting) {
    const SingleInstance::Claim claim = instance.claim(owner, files, pacing, waiting);
    const QString lockText = claim.lockUnusable ? fillPrintf(L(K::startLockBody, lang),
                                                             {Log::shortName(owner.path()), lockReason(owner, lang)})
                                                : QString();
    switch (claim.kind) {
    case SingleInstance::Claim::Kind::owner:
        if (const auto listening = instance.listen(owner); !listening) {
            // Later starts could never hand their files over: the session
            // is given up rather than held where no one can reach it.
            Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: instanța unică nu poate asculta: ") +
                                                  listening.error().text(Lang::ro));
            return end(dialogs, L(K::startSocketTitle, lang),
                       {fillPrintf(L(K::startSocketBody, lang), {listening.error().text(lang)})}, claim.files, lang, 1);
        }
        return {claim.files, 0};
    case SingleInstance::Claim::Kind::handedOver:
        if (!claim.lockUnusable) return {std::nullopt, 0};
        return end(dialogs, L(K::startLockTitle, lang), {lockText, L(K::startHandedOver, lang)}, {}, lang, 0);
    case SingleInstance::Claim::Kind::notHandedOver:
        break;
    }
    if (claim.reason == SingleInstance::Claim::Reason::noOneAnswers)
        return end(dialogs, L(K::startLockTitle, lang), {lockText}, claim.files, lang, 1);
    if (claim.reason == SingleInstance::Claim::Reason::otherUser)
        return end(dialogs, L(K::startOtherUserTitle, lang),
                   {fillPrintf(L(K::startOtherUserBody, lang),
                               {Log::shortName(QFileInfo(owner.path()).absolutePath()), userName(claim.ownerUid)})},
                   claim.files, lang, 1);
    QStringList paragraphs{claim.reason == SingleInstance::Claim::Reason::ownerRefused
                               ? L(K::startRefusedBody, lang)
                               : fillPrintf(L(K::startSilentBody, lang), {pacing.giveUpAfterMs / 1000})};
    if (claim.lockUnusable) paragraphs << lockText;
    return end(dialogs, L(K::startSilentTitle, lang), paragraphs, claim.files, lang, 1);
}

bool letGoAtQuit(SingleInstance& instance, FileLock& owner, SettlingRecords* records, int waitMs) {
    instance.close();
    if (records) records->stop();
    owner.release();
    if (!records || records->wait(waitMs)) return true;
    Log::write(QStringLiteral("app"), QStringLiteral("ieșire: verificarea temporarelor înregistrate oprită; ce nu a "
                                                     "verificat rămâne pentru pornirea următoare"));
    return false;
}

} // namespace zuvo::app
