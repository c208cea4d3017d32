// The send panel's contents: what each phase of the card shows, the
// buttons and what they call, the strip, and grabs of every phase.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "controls/key_button.h"
#include "model/project_model.h"
#include "model/send_state.h"
#include "resolve/send/send_flow.h"
#include "shell/theme/surface.h"
#include "views/common/busy_widgets.h"
#include "views/common/tests/view_fixture.h"
#include "views/main_window/send_panel.h"
#include "views/resolve_send/file_viewer.h"
#include "views/resolve_send/send_card_view.h"

namespace zuvo::app {
namespace {

using test::ViewFixture;
using P = SendCard::Phase;

// Records the paths it is asked to show instead of opening anything on the desktop.
struct RecordingViewer final : FileViewer {
    QStringList shown;
    void showItem(const QString& path) override { shown << path; }
};

// A window of the panel's width with the send view on it.
struct Panel {
    // Members are destroyed in reverse order, so `host`, and with it the panel and the view it
    // owns, goes before the fixture and the viewer they refer to. Keep `f` first and `host` after
    // `viewer`.
    ViewFixture f;
    RecordingViewer viewer;
    // The force flag of each send call, in order, so a test can check both the number of calls and
    // their argument.
    QList<bool> sends;
    int dismissed = 0;
    QWidget host;
    SendPanel* panel;
    ResolveSendView* view;

    explicit Panel(const char* lang = "en", const char* direction = "cabina", const char* scheme = "light") {
        // Settings are written before the panel and the view exist, so their first build already
        // uses this language and style.
        f.settings.setText("lang", lang);
        f.settings.setText("direction", direction);
        f.settings.setText("appearance", scheme);
        host.resize(900, 10);
        auto* rows = new QVBoxLayout(&host);
        rows->setContentsMargins(0, 0, 0, 0);
        panel = new SendPanel(*f.state, &host);
        rows->addWidget(panel);
        // The stretch takes the height left over, so the panel keeps its own height and a grab
        // shows no empty space below it.
        rows->addStretch(1);
        // The braces fill SendPanelActions in the order of its fields: send, dismiss, viewer.
        view = new ResolveSendView(*panel, *f.state,
                                   {[this](bool force) { sends << force; }, [this] { ++dismissed; }, &viewer});
        // The host gets the theme twice: once for widgets that ask themePalette(), and once as a
        // Qt palette for its own background.
        const Palette pal = f.state->pal();
        setThemePalette(&host, pal);
        QPalette qp = host.palette();
        qp.setColor(QPalette::Window, pal.bg);
        host.setPalette(qp);
        host.setAutoFillBackground(true);
        host.show();
    }
    // Goes through the model and not the view, so each test also covers the signal that leads to
    // refresh().
    void set(const SendCard& card) { f.model->send().setCard(card); }
    // The text as shown, which for an eliding label may be shorter than the full one. A part that
    // is absent gives an empty string, so comparing with a real text also proves that the part is
    // there.
    QString text(const char* name) const {
        auto* label = qobject_cast<QLabel*>(view->part(name));
        return label ? label->text() : QString();
    }
    bool has(const char* name) const { return view->part(name) != nullptr; }
    // Buttons are listed in this fixed order and not by their place on the card, so expected lists
    // must follow it: "reveal" before "close".
    QStringList buttons() const {
        QStringList out;
        for (const char* name : {"retry", "again", "reveal", "close"})
            if (has(name)) out << name;
        return out;
    }
    // Lets pending layout and paint events run first; otherwise the picture could show the sizes
    // of the previous card.
    QImage grab() {
        QCoreApplication::processEvents();
        return panel->grab().toImage();
    }
};

// The least a card needs for its edit block: a montage text and a source, which brings the route
// line. Tests add what their phase calls for.
SendCard card(P phase) {
    SendCard c(phase);
    c.montage = "12 clips on 3 tracks from “Film / Main cut”";
    c.source = "Film / Main cut";
    c.dest = "Film / Main cut";
    return c;
}

TEST(SendPanelTexts, PercentNamesAndOverZero) {
    EXPECT_EQ(SendPanelTexts::percent(0.5), "50 %");
    EXPECT_EQ(SendPanelTexts::percent(0.999), "99 %") << "truncated toward zero";
    EXPECT_EQ(SendPanelTexts::percent(0), "0 %");
    // NaN must not reach the conversion to an integer, so it reads as no progress.
    EXPECT_EQ(SendPanelTexts::percent(std::nan("")), "0 %");

    // The window in Resolve names its tracks with the prefix: shown once.
    EXPECT_EQ(SendPanelTexts::names({"ZUVO · Dialog", "ZUVO · Music"}), "ZUVO · Dialog, ZUVO · Music");
    EXPECT_EQ(SendPanelTexts::names({"1", "2", "3", "4", "5", "6"}), "1, 2, 3, 4, 5, 6");
    // Eight names: six are shown and the ellipsis follows the sixth with no comma. The line above
    // has exactly six and gets no ellipsis.
    EXPECT_EQ(SendPanelTexts::names({"1", "2", "3", "4", "5", "6", "7", "8"}), "1, 2, 3, 4, 5, 6…");

    struct Case {
        std::optional<double> tp, peak;
        bool warns;
    };
    // One value over zero is enough even when the other is missing; exactly zero, negative values
    // and no values at all stay quiet.
    for (const Case& c : {Case{0.2, std::nullopt, true}, Case{std::nullopt, 0.1, true}, Case{0.0, 0.0, false},
                          Case{-1.0, -0.5, false}, Case{std::nullopt, std::nullopt, false}}) {
        SendCard s;
        s.sumTP = c.tp;
        s.sumPeak = c.peak;
        // The 99 only marks a missing value in the failure message.
        EXPECT_EQ(SendPanelTexts::overZero(s), c.warns) << c.tp.value_or(99) << " " << c.peak.value_or(99);
    }
}

// Each phase: the icon or the spinner, the transfer texts and the buttons.
TEST(ResolveSendView, EveryPhaseShowsItsTextsAndButtons) {
    // One panel serves all the rows, so each row also proves that the parts of the phase before it
    // are gone.
    Panel p;
    struct Row {
        const char* name;
        SendCard card;
        QStringList buttons;
        QStringList parts;  // shown
        QStringList absent; // not shown
    };
    SendCard rendering = card(P::rendering);
    rendering.progress = 0.5;
    SendCard waiting = card(P::waiting);
    waiting.written = 3;
    waiting.folder = "/ret/20260101_120000";
    waiting.waitedLong = true;
    SendCard done = card(P::done);
    done.folder = "/ret/x";
    done.project = "Film";
    done.timeline = "Main cut";
    done.tracksText = "4–6";
    done.identity = "Resolve · Film";
    done.names = {"D1", "D2", "M", "FX", "Amb", "VO", "Extra", "Last"};
    // The same card with a note and without a folder: the hint stays with other words, and the
    // reveal button goes.
    SendCard doneNote = done;
    doneNote.note = "Placed disabled.";
    doneNote.folder.clear();
    // Keeps the folder of `done`, so the missing reveal button in its row comes from the phase and
    // not from an empty path.
    SendCard already = done;
    already.phase = P::already;
    SendCard failed = card(P::failed);
    failed.cause = "timeline locked";
    SendCard failedRecover = failed;
    failedRecover.recover = "Unlock it.";
    // Made without card(), so its source is empty and the route line must be left out.
    SendCard noSource(P::checking);
    const Row rows[] = {
        {"checking", card(P::checking), {}, {"montage", "route", "transfer"}, {"close", "processing", "contents"}},
        {"rendering", rendering, {}, {"percent", "bar"}, {"close"}},
        {"writing", card(P::writing), {}, {"transfer"}, {"close"}},
        {"waiting", waiting, {"reveal", "close"}, {"transfer", "longWait"}, {"hint"}},
        {"done", done, {"reveal", "close"}, {"target", "identity", "names", "hint"}, {"recover"}},
        {"done_note", doneNote, {"close"}, {"hint"}, {"reveal"}},
        {"already", already, {"again", "close"}, {"transfer", "target", "names"}, {"hint", "reveal"}},
        {"failed", failed, {"retry", "close"}, {"transfer", "recover"}, {"names"}},
        {"failed_recover", failedRecover, {"retry", "close"}, {"recover"}, {}},
        {"no_source", noSource, {}, {"montage"}, {"route"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        p.set(r.card);
        ASSERT_TRUE(p.panel->card());
        // The spinner and the symbol exclude each other, and both follow busy(): the three busy
        // phases spin, the others show an icon.
        EXPECT_EQ(p.panel->card()->spinner()->isVisibleTo(p.panel->card()), r.card.busy());
        EXPECT_EQ(p.panel->card()->symbol()->isVisibleTo(p.panel->card()), !r.card.busy());
        EXPECT_EQ(p.buttons(), r.buttons);
        for (const QString& name : r.parts) EXPECT_TRUE(p.has(name.toLatin1())) << name.toStdString();
        for (const QString& name : r.absent) EXPECT_FALSE(p.has(name.toLatin1())) << name.toStdString();
    }

    p.set(rendering);
    EXPECT_EQ(p.text("percent"), L(K::sendRendering, Lang::en) + " 50 %");
    // The pointer is kept to compare after the progress edit below: the same address means that
    // the card was updated and not rebuilt.
    auto* bar = qobject_cast<ProgressBar*>(p.view->part("bar"));
    ASSERT_TRUE(bar);
    EXPECT_LE(bar->width(), 260);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.5);
    // Changes the progress alone, the one edit refresh() applies in place. Changing another field
    // at the same time would rebuild the card and replace the bar.
    p.f.model->send().editCard([](SendCard& c) { c.progress = 0.75; });
    EXPECT_EQ(p.text("percent"), L(K::sendRendering, Lang::en) + " 75 %") << "progress updates in place";
    EXPECT_EQ(p.view->part("bar"), bar);

    p.set(waiting);
    EXPECT_EQ(p.text("transfer"), L(K::sendWaiting, Lang::en).replace("%d", "3"));
    EXPECT_EQ(p.text("longWait"), L(K::sendWaitingLong, Lang::en));
    // A count of one checks the singular wording; the test above covers the plural with 3. The
    // whole sentence is spelled out, since replacing %d would not give the singular.
    waiting.written = 1;
    p.set(waiting);
    EXPECT_EQ(p.text("transfer"), "Result sent (1 track). Waiting for Resolve to confirm…");
    p.set(done);
    EXPECT_EQ(p.text("hint"), L(K::sendDoneHint, Lang::en));
    EXPECT_EQ(p.text("target"),
              L(K::destTarget, Lang::en) + ": Film / Main cut · " + L(K::tracksWord, Lang::en) + " 4–6");
    // Both hints are checked in turn: `done` has no note and shows the standard text, this one
    // shows its note.
    p.set(doneNote);
    EXPECT_EQ(p.text("hint"), "Placed disabled.");
    p.set(failed);
    EXPECT_EQ(p.text("transfer"), L(K::sendFailedTitle, Lang::en) + ": timeline locked");
    EXPECT_EQ(p.text("recover"), L(K::sendRecover, Lang::en));
    p.set(failedRecover);
    EXPECT_EQ(p.text("recover"), "Unlock it.");
}

TEST(ResolveSendView, ProcessingAndContentsBlocks) {
    Panel p;
    SendCard c = card(P::waiting);
    // Two lines in different states must give two detail labels. They share a name, so they are
    // counted with findChildren, as part() would return just one.
    c.proc = {{K::resolveBad, ProcLine::State::Applied, "-16.0 LUFS"}, {K::resolveBad, ProcLine::State::Off, "off"}};
    // Only the true peak is set: the block still appears, with the loudness written as undefined,
    // and 0.2 is over zero, so the warning shows.
    c.sumTP = 0.2;
    p.set(c);
    EXPECT_TRUE(p.has("processing"));
    EXPECT_EQ(p.panel->card()->findChildren<QLabel*>("procDetail").size(), 2);
    EXPECT_TRUE(p.has("contents"));
    EXPECT_EQ(p.text("sum"), "Sum of the sent tracks: " + L(K::undefinedTxt, Lang::en) + " · 0.2 dBTP");
    EXPECT_TRUE(p.has("overZero"));
    c.sumTP = 0.0;
    // -16.04 is shown with one decimal, as -16.0. The peak of 0.0 set with it sits exactly on the
    // limit.
    c.sumLUFS = -16.04;
    p.set(c);
    EXPECT_EQ(p.text("sum"), "Sum of the sent tracks: -16.0 LUFS · 0.0 dBTP");
    EXPECT_FALSE(p.has("overZero")) << "exactly 0.0 does not warn";
    // With neither value left, the contents block goes as a whole, and so does the processing
    // block once its list is empty.
    c.sumTP.reset();
    c.sumLUFS.reset();
    c.proc.clear();
    p.set(c);
    EXPECT_FALSE(p.has("processing"));
    EXPECT_FALSE(p.has("contents"));
}

TEST(ResolveSendView, ButtonsCallTheSendTheViewerAndClose) {
    Panel p;
    SendCard c = card(P::done);
    c.folder = "/ret/20260101_120000";
    p.set(c);
    QTest::mouseClick(p.view->part("reveal"), Qt::LeftButton);
    EXPECT_EQ(p.viewer.shown, QStringList{"/ret/20260101_120000"});
    // Close just calls the action, which here counts. The card stays until the model drops it, so
    // the next step replaces it with set().
    QTest::mouseClick(p.view->part("close"), Qt::LeftButton);
    EXPECT_EQ(p.dismissed, 1);
    p.set(card(P::failed));
    QTest::mouseClick(p.view->part("retry"), Qt::LeftButton);
    p.set(card(P::already));
    QTest::mouseClick(p.view->part("again"), Qt::LeftButton);
    // One click on each of two different cards gives two calls, both with force set.
    EXPECT_EQ(p.sends, (QList<bool>{true, true})) << "both resend with force";
}

TEST(ResolveSendView, StripOnlyWithAnOriginAndTextsArePlain) {
    Panel p;
    // With neither a card nor a link the panel takes no place in the window.
    EXPECT_FALSE(p.panel->isVisible());
    ResolveRef ref;
    ref.project = "P";
    // Markup in a name from outside must appear as typed; the expected texts below contain the
    // tags themselves.
    ref.timeline = "<b>T</b>";
    p.f.model->setResolveRef(ref);
    EXPECT_FALSE(p.panel->isVisible()) << "no origin frame";
    ref.originFrame = 86400;
    // The expected text takes 12 as the clips and 3 as the tracks; its skipped count of 3 is what
    // the last four numbers add up to.
    ref.imported = std::vector<std::int64_t>{12, 3, 0, 1, 2, 0};
    p.f.model->setResolveRef(ref);
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(p.text("stripEdit"), "12 clips on 3 tracks from “P / <b>T</b>” · skipped 3");
    EXPECT_EQ(p.text("stripText"), L(K::sendStrip, Lang::en).replace("%@", "<b>T</b>"));
    // Looks at each label in the panel, so a new one that leaves the text format on automatic
    // fails here.
    for (QLabel* label : p.panel->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    SendCard c = card(P::failed);
    c.cause = "<i>refused</i>";
    p.set(c);
    EXPECT_FALSE(p.has("stripEdit")) << "the card wins";
    for (QLabel* label : p.panel->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The link was not touched while the card was up, so the strip must return without another
    // call to setResolveRef().
    p.f.model->send().setCard(std::nullopt);
    EXPECT_TRUE(p.has("stripEdit")) << "a closed card gives the strip back";
    // With the link gone as well, nothing is left to show and the panel hides again.
    p.f.model->setResolveRef(std::nullopt);
    EXPECT_FALSE(p.panel->isVisible());
}

// Saves pictures for viewing by eye: two styles times two schemes, each with one strip and seven
// cards, 32 in all. The code itself checks little more than that each card was drawn.
TEST(ResolveSendView, GrabsOfEveryPhaseInBothStylesAndSchemes) {
    SendCard rendering = card(P::rendering);
    rendering.progress = 0.5;
    SendCard waiting = card(P::waiting);
    waiting.written = 4;
    waiting.folder = "/ret/20260101_120000";
    waiting.waitedLong = true;
    // One line for each processing state, so that the picture of this card contains all four icons
    // and their colours.
    waiting.proc = {{K::procDucking, ProcLine::State::Applied, "music −6.0 dB under speech"},
                    {K::procBalance, ProcLine::State::NotApplied, L(K::procNoSpeech, Lang::en)},
                    {K::procDucking, ProcLine::State::Off, L(K::procOffTxt, Lang::en)},
                    {K::procBalance, ProcLine::State::Ready, L(K::procReady, Lang::en)}};
    waiting.sumLUFS = -15.2;
    // Above zero, so the over-zero warning is in the picture as well.
    waiting.sumTP = 0.3;
    SendCard done = card(P::done);
    done.folder = "/ret/20260101_120000";
    done.project = "Film";
    done.timeline = "Main cut";
    done.tracksText = "4–11";
    done.identity = "Resolve 18 · Film";
    // Seven names, one more than are shown, so the ellipsis can be seen.
    done.names = {"ZUVO · D1", "ZUVO · D2", "ZUVO · M", "ZUVO · FX", "ZUVO · Amb", "ZUVO · VO", "ZUVO · Extra"};
    SendCard failed = card(P::failed);
    failed.cause = "the timeline is locked";
    SendCard already = done;
    already.phase = P::already;
    const std::pair<const char*, SendCard> phases[] = {{"checking", card(P::checking)},
                                                       {"rendering", rendering},
                                                       {"writing", card(P::writing)},
                                                       {"waiting", waiting},
                                                       {"done", done},
                                                       {"failed", failed},
                                                       {"already", already}};
    for (const char* direction : {"console", "cabina"})
        for (const char* scheme : {"light", "dark"}) {
            // A new panel for each pair, since style and scheme are given to its constructor.
            Panel p("en", direction, scheme);
            ResolveRef ref;
            ref.project = "Film";
            ref.timeline = "Main cut";
            ref.originFrame = 86400;
            p.f.model->setResolveRef(ref);
            // Taken before a card is set, because a card would hide the strip.
            test::saveArtefact(p.grab(), QString("strip_%1_%2").arg(direction, scheme));
            for (const auto& [name, c] : phases) {
                p.set(c);
                const QImage image = p.grab();
                // A low bar that catches a panel which collapsed or stayed hidden, without tying
                // the test to font sizes.
                EXPECT_GT(image.height(), 20) << name;
                test::saveArtefact(image, QString("card_%1_%2_%3").arg(name, direction, scheme));
            }
        }
}

// The placed tracks and the refusals made before anything is written, in each language.
TEST(ResolveSendView, GrabsOfDoneAndEarlyRefusalsInEachLanguage) {
    // The raw code goes into the settings and the file names, the enum into the expected texts;
    // the two must name the same language.
    for (const auto& [raw, lang] : {std::pair{"ro", Lang::ro}, {"en", Lang::en}, {"es", Lang::es}}) {
        Panel p(raw);
        SendCard done = card(P::done);
        done.project = "Film";
        done.timeline = "Main cut";
        done.tracksText = "4–5";
        done.names = {"ZUVO · Dialog", "ZUVO · Music"};
        SendCard silent = card(P::failed);
        // The cause is made in the panel's language, as the card shows it unchanged after the
        // translated title.
        silent.cause = sendFailText(SendFail::allSilent, lang);
        SendCard noFolder = card(P::failed);
        // Without a source this card has no route line, so its picture shows the shorter edit
        // block.
        noFolder.source.clear();
        noFolder.cause = noReturnFolderText(lang);
        for (const auto& [name, c] : {std::pair{"done", done}, {"silent", silent}, {"no_return_folder", noFolder}}) {
            p.set(c);
            // Track names are not translated, so the same text is expected in all three languages,
            // while the failure text is put together per language.
            if (c.phase == P::done) EXPECT_EQ(p.text("names"), "ZUVO · Dialog, ZUVO · Music");
            else EXPECT_EQ(p.text("transfer"), L(K::sendFailedTitle, lang) + ": " + c.cause);
            test::saveArtefact(p.grab(), QString("card_%1_%2").arg(name, raw));
        }
    }
}

} // namespace
} // namespace zuvo::app
