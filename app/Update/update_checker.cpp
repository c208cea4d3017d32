/*
 * Fetches the feed, compares the offered version with the installed one and either shows an offer,
 * reports the result or stays quiet. The launch check and the manual check share the fetch and the
 * offer, but differ in what they show on failure and in whether a dismissed version counts. An
 * accepted offer goes to the install callback, and one put off is written to the settings, where
 * the next launch check reads it. The dry run takes the same path without dialogs, downloads and
 * verifies the package, then deletes it.
 */
#include "Update/update_checker.h"

#include <QFileInfo>

#include "Update/maint_lang.h"
#include "Update/version_compare.h"
#include "model/files/dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

void checkerLog(const QString& message) { Log::write(QStringLiteral("updater"), message); }

// Missing, empty and malformed text all give nothing, so callers have one case to handle.
std::optional<QUrl> parsedAddress(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    return url;
}

} // namespace

UpdateChecker::UpdateChecker(Settings& settings, Dialogs& dialogs, Install install, QObject* parent)
    : QObject(parent), settings_(settings), dialogs_(&dialogs), install_(std::move(install)) {}

int UpdateChecker::semVerCompare(const QString& a, const QString& b) { return compareVersions(a, b); }

bool UpdateChecker::isNewer(const QString& version, const QString& installed) {
    return compareVersions(version, installed) == 1;
}

QUrl UpdateChecker::updateURL() const { return feedURL(settings_); }

QUrl UpdateChecker::feedURL(const Settings& settings) {
    std::optional<QString> environment;
    // A variable that is set but empty still counts as set: the setting is then not read, and
    // chooseFeedUrl falls back to the public feed.
    if (qEnvironmentVariableIsSet("ZUVO_UPDATE_URL")) environment = qEnvironmentVariable("ZUVO_UPDATE_URL");
    return chooseFeedUrl(environment, environment ? std::nullopt : settings.text(QLatin1String(kUrlKey)));
}

// A mandatory update is offered even if it was dismissed. Otherwise a dismissal holds for that
// exact version: after 0.7.0 is put off, 0.7.0 stays quiet and 0.7.1 is offered.
UpdateChecker::LaunchStep UpdateChecker::launchDecision(const UpdateInfo& info, const QString& installed,
                                                        const std::optional<QString>& dismissed) {
    const QString offered = info.offeredVersion();
    if (!isNewer(offered, installed)) return LaunchStep::nothing;
    if (info.mandatory) return LaunchStep::offer;
    return dismissed == offered ? LaunchStep::nothing : LaunchStep::offer;
}

void UpdateChecker::checkAtLaunch() {
    // The answer arrives later, when this object may already be gone; the guarded pointer is then
    // null and the callback returns.
    const QPointer<UpdateChecker> self(this);
    fetchFeed(
        updateURL(),
        [self](FeedResult result) {
            if (!self) return;
            if (!result) {
                checkerLog(QStringLiteral("AVERTISMENT: Verificare la pornire eșuată: ") +
                           result.error().describe(U::lang(self->settings_)));
            } else {
                const UpdateInfo& info = *result;
                if (launchDecision(info, installedVersion(), self->settings_.text(QLatin1String(kDismissedKey))) ==
                    LaunchStep::offer)
                    self->present(info);
            }
            emit self->checked();
        },
        feedTimeout);
}

void UpdateChecker::checkManually() {
    const QPointer<UpdateChecker> self(this);
    fetchFeed(
        updateURL(),
        [self](FeedResult result) {
            if (!self) return;
            const Lang lang = U::lang(self->settings_);
            if (!result) {
                self->alert(Text3{"Nu am putut verifica actualizările", "Could not check for updates",
                                  "No se pudieron comprobar las actualizaciones"}
                                .in(lang),
                            result.error().describe(lang), true);
            } else if (isNewer(result->offeredVersion(), installedVersion())) {
                self->present(*result);
            } else {
                self->alert(Text3{"Ești la zi", "You are up to date", "Estás al día"}.in(lang), QString(), false);
            }
            emit self->checked();
        },
        feedTimeout);
}

void UpdateChecker::present(const UpdateInfo& info) {
    const Lang lang = U::lang(settings_);
    const QString offered = info.offeredVersion();
    Alert offer;
    offer.style = Alert::Style::Warning;
    offer.message = Text3{"Versiune nouă ZUVO", "New ZUVO version", "Nueva versión de ZUVO"}.in(lang) +
                    QStringLiteral(": ") + offered;
    offer.informative = info.changes.value_or(QString());
    offer.buttons = {Text3{"Actualizează acum", "Update now", "Actualizar ahora"}.in(lang)};
    // "Update now" must stay the first button, since answer 0 is read as acceptance below. A
    // mandatory update has no second button.
    if (!info.mandatory) offer.buttons << Text3{"Mai târziu", "Later", "Más tarde"}.in(lang);

    const int answer = dialogs_->alert(offer);
    const std::optional<QUrl> package = parsedAddress(info.macDownload());
    if (answer == 0 && package) {
        if (install_) install_(*package, offered, info.macSha256());
        return;
    }
    // Remembers the version so that launchDecision stays quiet about it at the next launch.
    settings_.setText(QLatin1String(kDismissedKey), offered);
}

void UpdateChecker::alert(const QString& title, const QString& body, bool warning) {
    Alert a;
    a.style = warning ? Alert::Style::Warning : Alert::Style::Informational;
    a.message = title;
    a.informative = body;
    a.buttons = {QStringLiteral("OK")};
    dialogs_->alert(a);
}

std::pair<bool, QString> updateDryRun(const DryRunInputs& in, const UpdateSetup& setup) {
    // The fetch has to run on the main thread while this one waits for its result, so `in` can be
    // captured by reference.
    const FeedResult result = onMainThread<FeedResult>(
        [&in](std::function<void(FeedResult)> done) { fetchFeed(in.feed, std::move(done), in.feedTimeout); });
    if (!result) return {false, QStringLiteral("manifest: ") + result.error().describe(in.lang)};

    const UpdateInfo& info = *result;
    const QString offered = info.offeredVersion();
    if (!UpdateChecker::isNewer(offered, in.installed))
        return {true, QStringLiteral("la zi: manifest ") + offered + QStringLiteral(", instalat ") + in.installed};

    const std::optional<QUrl> package = parsedAddress(info.macDownload());
    if (!package) return {false, QStringLiteral("manifest fără download_url.mac")};

    const Result<DownloadedUpdate, UpdateError> downloaded =
        downloadAndVerify(setup, *package, offered, info.macSha256(), in.installed, in.lang, [](const QString&) {});
    if (!downloaded) return {false, QStringLiteral("REFUZAT: ") + downloaded.error().describe(in.lang)};
    // The folder goes before the message is built, which needs just the package's path and not the
    // file.
    QDir(downloaded->tempDir).removeRecursively();
    return {true, QStringLiteral("ACCEPTAT ") + offered + QStringLiteral(": ") +
                      QFileInfo(downloaded->verified.package()).fileName() +
                      QStringLiteral(" descărcat, integritate, semnatar și versiune verificate (neinstalat)")};
}

} // namespace zuvo::app
