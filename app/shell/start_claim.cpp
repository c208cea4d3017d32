#include "shell/start_claim.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "model/files/dialogs.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// The files by name, the first few of a long list.
QString fileNames(const QStringList& files) {
    constexpr qsizetype kShown = 10;
    QStringList names;
    for (const QString& file : files.first(std::min(files.size(), kShown))) names << QFileInfo(file).fileName();
    QString text = names.join(QStringLiteral(", "));
    if (files.size() > kShown) text += QStringLiteral(" … (+%1)").arg(files.size() - kShown);
    return text;
}

QString lockReason(const FileLock& lock, Lang lang) {
    const int err = lock.errorNumber();
    switch (lock.problem()) {
    case FileLock::Problem::notAFile:
        return L(K::startLockNotAFile, lang);
    case FileLock::Problem::cannotOpen:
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
    if (!notOpened.isEmpty()) paragraphs << fillPrintf(L(K::startNotOpened, lang), {fileNames(notOpened)});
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
    const QString lockText =
        claim.lockUnusable ? fillPrintf(L(K::startLockBody, lang), {owner.path(), lockReason(owner, lang)}) : QString();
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
    QStringList paragraphs{claim.reason == SingleInstance::Claim::Reason::ownerRefused
                               ? L(K::startRefusedBody, lang)
                               : fillPrintf(L(K::startSilentBody, lang), {pacing.giveUpAfterMs / 1000})};
    if (claim.lockUnusable) paragraphs << lockText;
    return end(dialogs, L(K::startSilentTitle, lang), paragraphs, claim.files, lang, 1);
}

} // namespace zuvo::app
