/*
 * Delivers the project's tracks to a Resolve timeline as rendered stems. sendToResolve runs the
 * immediate checks, shows a card and starts sendTask, which checks the destination, puts the
 * choice to the user, calls writeReturn and then waits for the acknowledgement. The card, the
 * cancel token and the last fingerprint live in the model's SendState: show cancels the running
 * send when it replaces the card, while sendTask edits the card in place. sendTask and writeReturn
 * hold a QPointer to the object and test it after their waits, because it may be destroyed while
 * they are suspended.
 */
#include "resolve/send/send_flow.h"

#include <algorithm>
#include <set>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "model/bridge/engine.h"
#include "model/files/dialogs.h"
#include "model/project_model.h"
#include "model/records/summary.h"
#include "model/send_state.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

using nlohmann::json;

// The records keep declared order; the fingerprint wants one order.
QByteArray sortedCompact(const Json& v) { return QByteArray::fromStdString(json::parse(v.dump()).dump()); }

// One language's pieces of the choice alert. dest1 to dest4 are joined around the project, the
// timeline and the copy or chosen wording, and existing1 and existing2 around the track names, so
// the pieces carry their own quotes, brackets and spaces. The tables below fill the fields by
// position: a new field has to enter all three at the same place, or later texts shift silently.
struct ChoiceTexts {
    const char* title;
    const char* copy;
    const char* chosen;
    const char* dest1;
    const char* dest2;
    const char* dest3;
    const char* dest4;
    const char* existing1;
    const char* existing2;
    const char* notIntact;
    const char* update;
    const char* variant;
    const char* send;
    const char* cancel;
    // Used by montageText for the card's line, not by the alert.
    const char* skipped;
};

const ChoiceTexts& choiceTexts(Lang lang) {
    static const ChoiceTexts ro = {
        "Trimite în DaVinci Resolve",
        "copie de lucru",
        "proiectul ales (nu e copie)",
        "Rezultatul se adaugă în proiectul «",
        "», cronologia «",
        "» (",
        "), pe piste NOI «ZUVO · …». Pistele originale și media nu se modifică.",
        "În cronologie există deja un rezultat ZUVO (",
        "). «Actualizează» îl înlocuiește: se scoate din cronologie, media și fișierele rămân, iar în fereastra "
        "ZUVO din Resolve îl recuperezi cu «Restaurează varianta anterioară». «Variantă nouă» adaugă un set "
        "alături, fără să șteargă nimic.",
        "Rezultatul existent a fost modificat în Resolve: «Actualizează» nu e disponibil (nu șterg piste "
        "modificate de tine).",
        "Actualizează rezultatul anterior",
        "Creează variantă nouă",
        "Trimite pe piste noi",
        "Anulează",
        "omise"};
    static const ChoiceTexts en = {
        "Send to DaVinci Resolve",
        "work copy",
        "the chosen project (not a copy)",
        "The result is added to project “",
        "”, timeline “",
        "” (",
        "), on NEW “ZUVO · …” tracks. The original tracks and media are not modified.",
        "The timeline already has an ZUVO result (",
        "). “Update” replaces it: it is removed from the timeline, media and files stay, and in the ZUVO window "
        "in Resolve you recover it with “Restore previous variant”. “New variant” adds a set alongside, deleting "
        "nothing.",
        "The existing result was modified in Resolve: “Update” is unavailable (I do not delete tracks you "
        "changed).",
        "Update the previous result",
        "Create a new variant",
        "Send on new tracks",
        "Cancel",
        "skipped"};
    static const ChoiceTexts es = {
        "Enviar a DaVinci Resolve",
        "copia de trabajo",
        "el proyecto elegido (no es copia)",
        "El resultado se añade al proyecto «",
        "», línea de tiempo «",
        "» (",
        "), en pistas NUEVAS «ZUVO · …». Las pistas originales y los medios no se modifican.",
        "La línea de tiempo ya tiene un resultado ZUVO (",
        "). «Actualizar» lo sustituye: se quita de la línea de tiempo, los medios y archivos se conservan, y en "
        "la ventana ZUVO de Resolve lo recuperas con «Restaurar la variante anterior». «Variante nueva» añade un "
        "conjunto al lado, sin borrar nada.",
        "El resultado existente se modificó en Resolve: «Actualizar» no está disponible (no borro pistas que "
        "cambiaste).",
        "Actualizar el resultado anterior",
        "Crear variante nueva",
        "Enviar en pistas nuevas",
        "Cancelar",
        "omitidos"};
    // A language other than Romanian or Spanish falls back to English. The tables are static, so
    // the returned reference stays valid after the call.
    return lang == Lang::ro ? ro : lang == Lang::es ? es : en;
}

// Fixed names for the log, independent of the interface language. The switch has no default, so a
// compiler that warns about unhandled enumerators can point here when SendFail grows.
const char* failName(SendFail f) {
    switch (f) {
    case SendFail::noTracks:
        return "noTracks";
    case SendFail::cancelled:
        return "cancelled";
    case SendFail::render:
        return "render";
    case SendFail::write:
        return "write";
    case SendFail::tooLong:
        return "tooLong";
    case SendFail::allSilent:
        return "allSilent";
    }
    return "";
}

// Only an absolute folder can be found by the window in Resolve.
bool namesReturnFolder(const ResolveRef& ref) { return ref.returnDir && QDir::isAbsolutePath(*ref.returnDir); }

} // namespace

QString noReturnFolderText(Lang lang) {
    return tr3(lang,
               "Transferul din Resolve nu numește un dosar de întoarcere: rezultatul nu are unde ajunge. Nu s-a "
               "scris nimic.",
               "The Resolve transfer names no return folder: the result has nowhere to go. Nothing was written.",
               "La transferencia de Resolve no indica una carpeta de retorno: el resultado no tiene adónde ir. No se "
               "escribió nada.");
}

// Only the render case looks at `render`, and without a token it falls back to the general render
// text. noTracks and cancelled leave the switch and share the last text; sendTask returns before
// calling this for a cancelled send.
QString sendFailText(SendFail fail, Lang lang, const std::optional<ErrorToken>& render) {
    switch (fail) {
    case SendFail::render:
        return render ? humanError(*render, lang, K::sendRenderFail) : L(K::sendRenderFail, lang);
    case SendFail::write:
        return L(K::sendWriteFail, lang);
    case SendFail::tooLong:
        return fillPrintf(L(K::sendTooLong, lang), {lengthText(kMaxReturnFrames)});
    case SendFail::allSilent:
        return tr3(lang,
                   "Toate pistele de trimis sunt tăcute: nu e nimic de trimis în Resolve și nu s-a scris niciun "
                   "fișier.",
                   "Every track to send is silent: there is nothing to send to Resolve, and no file was written.",
                   "Todas las pistas que enviar están en silencio: no hay nada que enviar a Resolve y no se escribió "
                   "ningún archivo.");
    case SendFail::noTracks:
    case SendFail::cancelled:
        break;
    }
    return L(K::resolveBackNone, lang);
}

// Two equal digests mean that sending again would deliver the same content, which is how
// sendToResolve spots a repeat. Object keys are sorted but the array keeps its order, so swapping
// two tracks changes the digest while declaring a record's fields in another order does not.
QString sendFingerprint(const std::vector<Track>& tracks, const MasterSettings& master, const ResolveRef& ref) {
    Json list = Json::array();
    for (const Track& t : tracks) list.push_back(t.toJson());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(sortedCompact(list));
    hash.addData(sortedCompact(master.toJson()));
    // A missing id adds no bytes, so it hashes the same as an empty one.
    if (ref.handoffID) hash.addData(ref.handoffID->toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// `imported` is read by position: clips at 0, tracks at 1 and four skipped counts at 2 to 5. {12,
// 3, 1, 0, 2, 0} gives 12 clips on 3 tracks with 3 skipped. A shorter list is used as far as it
// goes, and what is missing is counted from the project's own tracks.
QString montageText(const ResolveRef& ref, const std::vector<Track>& tracks, Lang lang) {
    const std::vector<std::int64_t> imported = ref.imported.value_or(std::vector<std::int64_t>{});
    const std::int64_t clips = imported.empty() ? static_cast<std::int64_t>(tracks.size()) : imported[0];
    std::int64_t resolveTracks = 0;
    if (imported.size() >= 2) {
        resolveTracks = imported[1];
    } else {
        // Several project tracks may come from one Resolve track, so they are counted by distinct
        // index: 1, 1 and 2 make two. Tracks without an index do not count.
        std::set<int> seen;
        for (const Track& t : tracks)
            if (t.resolveIndex) seen.insert(*t.resolveIndex);
        resolveTracks = static_cast<std::int64_t>(seen.size());
    }
    QString text =
        fillCounts(L(K::montageLine, lang),
                   {static_cast<int>(clips), static_cast<int>(resolveTracks), ref.project, ref.timeline}, lang);
    // With fewer than six numbers the skipped part is left out rather than shown as a partial sum;
    // a sum of zero is left out too.
    if (imported.size() >= 6) {
        const std::int64_t skipped = imported[2] + imported[3] + imported[4] + imported[5];
        if (skipped >= 1)
            text += QString(" · ") + QString::fromUtf8(choiceTexts(lang).skipped) + " " + QString::number(skipped);
    }
    return text;
}

ResolveSend::ResolveSend(ProjectModel& model, Settings& settings, SendClock& clock, QObject* parent)
    : QObject(parent), model_(model), settings_(settings), clock_(clock) {}

// Cancels through the model's state, so the model must still exist here. A suspended sendTask
// later finds its QPointer null and ends without touching the object.
ResolveSend::~ResolveSend() { state().cancelTask(); }

Lang ResolveSend::langNow() const { return currentLang(settings_); }

parts::SendState& ResolveSend::state() { return model_.send(); }

const std::optional<SendCard>& ResolveSend::sendCard() const { return model_.send().card(); }

// Every replacement of the shown card stops the send that made it.
void ResolveSend::show(std::optional<SendCard> card) {
    state().cancelTask();
    state().setCard(std::move(card));
}

// Does nothing while the card is busy. Otherwise removing the card also cancels the task the state
// still holds, because show does both.
void ResolveSend::dismissSendCard() {
    if (sendCard() && sendCard()->busy()) return;
    show(std::nullopt);
}

// Builds buttons and `choices` in step: the index the dialog returns picks the entry at the same
// place, and the cancel button maps to nullopt. With an intact last set stamped S, index 0 updates
// S, 1 makes a new variant and 2 cancels; with no set or a modified one, index 0 is new and 1
// cancels. Inserting a button without its choice would make an answer trigger the wrong action.
ResolveSend::ChoiceAlert ResolveSend::choiceAlert(const DestCheck& check) const {
    const Lang lang = langNow();
    const ChoiceTexts& t = choiceTexts(lang);
    auto s = [](const char* c) { return QString::fromUtf8(c); };
    ChoiceAlert out;
    out.alert.style = Alert::Style::Informational;
    out.alert.message = s(t.title);
    // Only the last set of the answer is described and offered for replacement; earlier ones are
    // not mentioned.
    const std::optional<ZuvoSet> last = check.sets.empty() ? std::nullopt : std::optional(check.sets.back());
    QString body = s(t.dest1) + check.project + s(t.dest2) + check.timeline + s(t.dest3) +
                   (check.kind == "copy" ? s(t.copy) : s(t.chosen)) + s(t.dest4);
    if (last) body += "\n\n" + s(t.existing1) + last->tracks.join(", ") + s(t.existing2);
    if (last && !last->intact) body += "\n\n" + s(t.notIntact);
    body += "\n\n" + returnedTracksNote(lang, model_.master().on, model_.master().limiterOn);
    if (const std::optional<QString> warning = overZeroWarning(model_.currentReport(), model_.master(), lang))
        body += "\n\n" + QString::fromUtf8("\u26A0\uFE0E ") + *warning;
    out.alert.informative = body;
    // Update replaces the set on the timeline, so it is offered only while the set is intact:
    // tracks edited in Resolve would otherwise lose those edits. A new variant stays possible in
    // both cases.
    if (last && last->intact) {
        out.alert.buttons = {s(t.update), s(t.variant), s(t.cancel)};
        out.choices = {SendChoice{"update", last->stamp}, SendChoice{"new", {}}, std::nullopt};
    } else if (last) {
        out.alert.buttons = {s(t.variant), s(t.cancel)};
        out.choices = {SendChoice{"new", {}}, std::nullopt};
    } else {
        out.alert.buttons = {s(t.send), s(t.cancel)};
        out.choices = {SendChoice{"new", {}}, std::nullopt};
    }
    return out;
}

// Runs the checks that need no outside answer and ends before any folder is created when one
// fails. `force` skips only the fingerprint comparison: a busy card, a missing reference, a
// missing return folder or silent tracks still stop a forced send.
void ResolveSend::sendToResolve(bool force) {
    const Lang lang = langNow();
    // This is a reference into the state, not a copy, so it is consulted only before show puts
    // another card in its place.
    const std::optional<SendCard>& shown = sendCard();
    if (shown && shown->busy()) {
        Log::write("resolve", "trimitere ignorată: una e deja în curs");
        return;
    }
    const std::optional<ResolveRef>& ref = model_.resolveRef();
    // The origin frame is required here because it is dereferenced when the task starts and goes
    // into the manifest.
    if (!ref || !ref->originFrame || model_.tracks().empty()) {
        SendCard c(SendCard::Phase::failed);
        c.cause = L(K::sendNoRef, lang);
        show(c);
        return;
    }
    if (!namesReturnFolder(*ref)) {
        Log::write("resolve", "trimitere refuzată: transferul nu numește un dosar de întoarcere");
        SendCard c(SendCard::Phase::failed);
        c.montage = montageText(*ref, model_.tracks(), lang);
        c.cause = noReturnFolderText(lang);
        show(c);
        return;
    }
    // Every track that would go back is muted or left out by a solo: its
    // stem is silence, so the send ends before anything is written.
    const std::vector<Track> heard = audibleTracks(model_.tracks());
    const auto fromResolve = [](const Track& t) { return t.resolveIndex.has_value(); };
    // The first condition keeps a project without Resolve tracks out of this case: such a project
    // is not silent but has nothing to return, which writeReturn reports as noTracks when grouping
    // yields no groups.
    if (std::any_of(model_.tracks().begin(), model_.tracks().end(), fromResolve) &&
        std::none_of(heard.begin(), heard.end(), fromResolve)) {
        Log::write("resolve", "trimitere eșuată: allSilent (toate pistele din Resolve sunt oprite)");
        SendCard c(SendCard::Phase::failed);
        c.montage = montageText(*ref, model_.tracks(), lang);
        c.cause = sendFailText(SendFail::allSilent, lang);
        show(c);
        return;
    }
    const QString fingerprint = sendFingerprint(model_.tracks(), model_.master(), *ref);
    // The same content as last time needs no second delivery. If no earlier card is stored to show
    // again, the send goes ahead as usual.
    if (!force && fingerprint == state().lastSentFingerprint()) {
        // Returns without calling show, which would cancel the wait for Resolve that is still
        // running behind this card.
        if (shown && shown->phase == SendCard::Phase::waiting) {
            Log::write("resolve", "trimitere ignorată: același rezultat așteaptă preluarea");
            return;
        }
        if (state().lastSentCard()) {
            SendCard c = *state().lastSentCard();
            c.phase = SendCard::Phase::already;
            show(c);
            Log::write("resolve", "trimitere ignorată: același rezultat deja trimis");
            return;
        }
    }
    SendCard c(SendCard::Phase::checking);
    c.montage = montageText(*ref, model_.tracks(), lang);
    const std::optional<Report> report = model_.currentReport();
    c.proc = processingLines(model_.tracks(), model_.master(), report ? report->master : std::nullopt, lang);
    show(c);
    // The token is registered after show, because show cancels whatever task the state holds; set
    // earlier, it would be cancelled before sendTask began.
    auto token = std::make_shared<SendCancel>();
    state().setSendTask(token);
    // The returned task is not awaited: a QCoro task starts at once and runs on after its Task
    // object is gone, up to the first suspension inside this call.
    sendTask(*ref, *ref->originFrame, fingerprint, token);
}

// Takes its arguments by value because it outlives the call that starts it, and the model's
// hand-off reference may change while it is suspended.
QCoro::Task<> ResolveSend::sendTask(ResolveRef ref, std::int64_t origin, QString fingerprint, SendCancelToken cancel) {
    QPointer<ResolveSend> self(this);
    auto checking = checkDestination(ref, clock_, cancel, langNow());
    const DestCheck check = co_await checking;
    // The card can be dismissed during the wait, and the edits below need one.
    if (!self || cancel->cancelled() || !sendCard()) co_return;
    const Lang lang = langNow();
    if (!check.ok) {
        // Forgetting the fingerprint lets the user repeat the same send without `force` once the
        // destination is in order.
        state().setLastSentFingerprint(std::nullopt);
        state().editCard([&](SendCard& c) {
            c.source = check.source;
            c.dest = check.dest;
            c.identity = check.identity;
            c.phase = SendCard::Phase::failed;
            c.cause = check.reason;
            c.recover = L(K::sendRecoverDest, lang);
        });
        co_return;
    }
    state().editCard([&](SendCard& c) {
        c.source = check.source;
        c.dest = check.dest;
        c.identity = check.identity;
    });
    const ChoiceAlert ask = choiceAlert(check);
    const int answer = model_.dialogs().alert(ask.alert);
    // The object may be gone or the send cancelled by the time the dialog returns, so both are
    // tested again before the answer is used.
    if (!self || cancel->cancelled()) co_return;
    // An index outside the list, such as -1, counts as cancelling, the same as the nullopt entry
    // of the cancel button.
    const std::optional<SendChoice> choice =
        answer >= 0 && answer < static_cast<int>(ask.choices.size()) ? ask.choices[answer] : std::nullopt;
    if (!choice) {
        state().setLastSentFingerprint(std::nullopt);
        // This cancels the task's own token as well, so the coroutine has to end right after it.
        show(std::nullopt);
        Log::write("resolve", "trimitere anulată de utilizator la confirmarea destinației");
        co_return;
    }
    Log::write("resolve",
               "destinație confirmată: " + Log::shortName(check.project) + " / " + Log::shortName(check.timeline) +
                   " (" + Log::shortName(check.kind) + "); mod " + Log::shortName(choice->mode) +
                   (choice->replace.isEmpty() ? QString() : " înlocuiește " + Log::shortName(choice->replace)));
    if (!sendCard()) co_return;
    state().editCard([&](SendCard& c) {
        c.mode = choice->mode;
        c.phase = SendCard::Phase::rendering;
    });
    auto writing = writeReturn(ref, origin, *choice, cancel);
    const Result<ReturnWritten, SendFailure> result = co_await writing;
    if (!self || cancel->cancelled()) co_return;
    if (!result) {
        const SendFail fail = result.error().fail;
        // A cancelled write leaves the card alone, since a newer card may already be in its place.
        if (fail == SendFail::cancelled || !sendCard()) co_return;
        Log::write("resolve", QString("trimitere eșuată: ") + failName(fail));
        std::optional<ErrorToken> render = result.error().render;
        if (render) render = namingTrack(*render, model_.tracks(), lang);
        state().editCard([&](SendCard& c) {
            c.phase = SendCard::Phase::failed;
            c.cause = sendFailText(fail, lang, render);
            c.recover.clear();
        });
        co_return;
    }
    const ReturnWritten& done = *result;
    // Stored as soon as the files are written, before Resolve answers, so that a repeat during the
    // wait is recognised. A refusal further down clears it again.
    state().setLastSentFingerprint(fingerprint);
    if (!sendCard()) co_return;
    state().editCard([&](SendCard& c) {
        c.proc = processingLines(model_.tracks(), model_.master(), done.master, lang);
        c.sumLUFS = done.levels ? done.levels->integrated_lufs : std::nullopt;
        c.sumTP = done.levels ? done.levels->true_peak_dbtp : std::nullopt;
        c.sumPeak = done.levels ? done.levels->sample_peak_dbfs : std::nullopt;
        c.sumMaster = model_.master().on;
        c.sumLimiter = model_.master().limiterOn;
        // The long-wait callback below acts only in this phase, so it has to be set before
        // awaitAck starts.
        c.phase = SendCard::Phase::waiting;
        c.written = done.written;
        c.folder = done.out;
    });
    // Saved after the edit, so that the card shown for a repeated send carries the levels and the
    // folder. A successful acknowledgement saves it again with the track names.
    state().setLastSentCard(sendCard());
    // The callback flags the card at most once: the first call on a waiting card sets waitedLong
    // and returns true, and later calls see the flag and return false. It captures the QPointer
    // instead of `this` because it may be called after the object is gone.
    auto acking = awaitAck(done.out, clock_, cancel, lang, [self, cancel]() {
        if (!self || cancel->cancelled()) return false;
        const std::optional<SendCard>& shown = self->sendCard();
        if (!shown || shown->phase != SendCard::Phase::waiting || shown->waitedLong) return false;
        self->state().editCard([](SendCard& c) { c.waitedLong = true; });
        return true;
    });
    const std::optional<AckResult> ack = co_await acking;
    // Without an acknowledgement the card stays in its waiting phase and the fingerprint is kept,
    // so the same result still counts as sent.
    if (!self || !ack || cancel->cancelled()) co_return;
    SendCard c = sendCard() ? *sendCard() : SendCard{};
    c.project = ack->project;
    c.timeline = ack->timeline;
    c.note = ack->note;
    if (ack->ok) {
        c.tracksText = ack->tracksText;
        c.names = ack->names;
        c.phase = SendCard::Phase::done;
        state().setLastSentCard(c);
    } else {
        c.phase = SendCard::Phase::failed;
        c.cause = ack->cause;
        c.recover = ack->recover;
        // Resolve did not accept the result, so the same content must be sendable again.
        state().setLastSentFingerprint(std::nullopt);
    }
    // The send has ended: keep its token out of the way of the next one.
    state().setCard(c);
    // Only this send's own token is dropped; if another send has registered one, it stays. The
    // card above is set directly for a similar reason: show would cancel the task.
    if (state().sendTask() == cancel) state().setSendTask(nullptr);
}

// Returns a stamp that is free under both roots, or an empty string once cancelled, so the caller
// must test the token before using it. The paths are references held across suspensions and have
// to live until the task ends; writeReturn passes its own locals.
QCoro::Task<QString> ResolveSend::chooseStamp(const QString& renderRoot, const QString& returnRoot,
                                              SendCancelToken cancel) {
    // Two sends in one second would share a folder: wait for a free stamp.
    while (true) {
        const QString stamp = returnStamp(clock_.nowUtc());
        if (!QFileInfo::exists(QDir(renderRoot).filePath(stamp)) &&
            !QFileInfo::exists(QDir(returnRoot).filePath(stamp)))
            co_return stamp;
        if (cancel->cancelled()) co_return QString();
        // The stamp changes with the clock's second, so a few short pauses are enough: taken at
        // 0.3 s, it is tried again at about 0.55, 0.8 and 1.05 s, and the last try gets a new
        // stamp.
        auto pause = clock_.pause(250, cancel);
        co_await pause;
    }
}

// Renders stems into a work folder and has ResolveReturn::build make the delivery from them. One
// stamp S names both places: the stems go to return/S/stems under the work folder and the result
// to S under the return folder. The guards come first, so a send they stop creates no folder.
QCoro::Task<Result<ReturnWritten, SendFailure>> ResolveSend::writeReturn(ResolveRef ref, std::int64_t origin,
                                                                         SendChoice choice, SendCancelToken cancel) {
    QPointer<ResolveSend> self(this);
    const Result<SampleCount, SendFail> length = returnLength(ref);
    ReturnGrouping grouping = groupReturnTracks(model_.tracks());
    if (grouping.groups.empty()) co_return SendFailure{SendFail::noTracks};
    if (!namesReturnFolder(ref)) co_return SendFailure{SendFail::write};
    // The length is worked out at the top, but its error is reported only after missing groups and
    // a missing return folder, which take precedence.
    if (!length) co_return SendFailure{length.error()};
    const QString renderRoot = QDir(Engine::workDir()).filePath("return");
    const QString returnRoot = *ref.returnDir;
    auto choosing = chooseStamp(renderRoot, returnRoot, cancel);
    const QString stamp = co_await choosing;
    if (!self || cancel->cancelled()) co_return SendFailure{SendFail::cancelled};
    const QString renderDir = QDir(renderRoot).filePath(stamp);
    const QString out = QDir(returnRoot).filePath(stamp);
    // The last level uses mkdir, which fails on a folder that already exists, so one that appeared
    // after chooseStamp is not mixed with this render.
    if (!QDir().mkpath(renderRoot) || !QDir().mkdir(renderDir)) {
        Log::write("resolve", "întoarcere: scrierea a eșuat: nu pot crea " + renderDir);
        co_return SendFailure{SendFail::write};
    }
    auto job = std::make_shared<Engine::Job>();
    // The token is its own receiver, so the link does not depend on this object, and the captured
    // pointer keeps the job alive as long as the link. No suspension lies between the last token
    // test and this line, so a cancellation on this thread cannot fall in between.
    QObject::connect(cancel.get(), &SendCancel::cancelRequested, cancel.get(), [job] { job->cancel(); });
    RenderOptions options;
    options.outDir = QDir(renderDir).filePath("p");
    options.cacheMaxMB = cacheMaxMB(settings_);
    options.interval = RenderInterval{0, *length};
    options.original = false;
    options.stemsDir = QDir(renderDir).filePath("stems");
    // The queued call edits the card on this object's thread instead of inside the engine's
    // callback. `self` is tested again there because the object may go before the event is
    // handled.
    options.onProgress = [self](double f) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, f] {
                if (self) self->state().editCard([f](SendCard& c) { c.progress = f; });
            },
            Qt::QueuedConnection);
    };
    auto rendering = Engine::run(job, model_.tracks(), model_.master(), options);
    const EngineResult<RenderOutput> rendered = co_await rendering;
    if (!self) co_return SendFailure{SendFail::cancelled};
    if (!rendered.ok()) {
        // The token is tested as well as the error kind, so that a cancelled render that ends with
        // another error is not shown as a failure.
        if (rendered.error().kind() == EngineError::Kind::Cancelled || cancel->cancelled())
            co_return SendFailure{SendFail::cancelled};
        const EngineError& e = rendered.error();
        Log::write("resolve", "întoarcere: procesarea a eșuat: " + e.text());
        // Only this kind passes a token on, from which sendFailText can give a specific cause; the
        // others get the general render text.
        if (e.kind() == EngineError::Kind::Failed) co_return SendFailure{SendFail::render, e.token()};
        co_return SendFailure{SendFail::render};
    }
    if (sendCard() && sendCard()->phase == SendCard::Phase::rendering)
        state().editCard([](SendCard& c) { c.phase = SendCard::Phase::writing; });
    json manifest = returnManifestStart(ref, origin, *length, choice.mode, choice.replace);
    const QString stems = *options.stemsDir;
    const std::int64_t samples = *length;
    const std::vector<ReturnTrack> groups = grouping.groups;
    const int unmapped = grouping.unmapped;
    // The build runs on a pool thread, so the lambda copies its inputs and touches neither this
    // object nor the model. The event loop stays free meanwhile.
    QFuture<Result<ReturnBuilt, ReturnError>> future =
        QtConcurrent::run([groups, stems, samples, out, manifest, unmapped] {
            return ResolveReturn::build(groups, stems, samples, out, manifest, unmapped);
        });
    const Result<ReturnBuilt, ReturnError> built = co_await future;
    if (!self) co_return SendFailure{SendFail::cancelled};
    if (!built) {
        Log::write("resolve", "întoarcere: scrierea a eșuat: " + built.error().text);
        co_return SendFailure{SendFail::write};
    }
    (void)FileOps::system().removeAll(renderDir);
    // sendToResolve already stops muted tracks before rendering. Here the tracks were audible by
    // their settings but their stems hold only silence, so the same cause is given.
    if (built->written == 0) {
        Log::write("resolve", "întoarcere: toate cele " + QString::number(built->silent) +
                                  " piste sunt tăcute, nimic de trimis; nu s-a scris niciun fișier");
        co_return SendFailure{SendFail::allSilent};
    }
    Log::write("resolve", "întoarcere scrisă în " + out + ": " + QString::number(built->written) + " piste, " +
                              QString::number(built->silent) + " tăcute omise, " + QString::number(unmapped) +
                              " piste ZUVO fără origine Resolve omise");
    co_return ReturnWritten{out, built->written, rendered.value().report.master, rendered.value().report.mix_levels};
}

} // namespace zuvo::app
