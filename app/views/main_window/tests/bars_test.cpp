// The banner, the send panel frames, the summary bar and the status bar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include "../../common/tests/view_fixture.h"
#include "base/app_version.h"
#include "controls/key_button.h"
#include "model/import_queue.h"
#include "model/render_results.h"
#include "model/tests/app_folders.h"
#include "shell/core/text_format.h"
#include "views/common/busy_widgets.h"
#include "views/common/window_texts.h"
#include "views/main_window/banner.h"
#include "views/main_window/send_panel.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/summary_bar.h"
#include "views/main_window/warnings_popup.h"

using namespace zuvo::app;
using zuvo::app::test::ViewFixture;

// Calls bannerChoice directly, without a widget. Each row gives a notice, a failure and whether
// the export can be repeated, and expects the kind, the exact English text and the one action
// offered.
TEST(Banner, ChoiceTable) {
    using Kind = BannerChoice::Kind;
    using Action = BannerChoice::Action;
    const Notice refused{K::importRefused, "dest"};
    const Notice saved{K::projectSaved, "/p/a.zuvo"};
    const Notice empty{K::handoffBad, ""};
    const Blocked missing{ErrorToken(ErrorCode::Missing, "a.wav, b.wav")};
    const Blocked save{ErrorCode::Save};
    // One cause is filled in and then altered; withCause is called at each stage, so the tokens
    // built earlier must keep the track name they were given.
    ErrorCause ofBoom;
    ofBoom.reason = "read";
    ofBoom.track = "boom";
    const Blocked unread{ErrorToken(ErrorCode::IO).withCause(ofBoom)};
    const Blocked exportUnread{ErrorToken(ErrorCode::Export, "E_IO").withCause(ofBoom)};
    ofBoom.track = "gone";
    const Blocked unreadGone{ErrorToken(ErrorCode::IO).withCause(ofBoom)};
    ErrorCause full;
    full.reason = "no_space";
    full.path = "/media/editor/Exports";
    // Shown in decimal units: 2143000000 bytes read as 2.1 GB and 356000000 as 356 MB in the
    // expected sentence.
    full.neededBytes = 2143000000;
    full.freeBytes = 356000000;
    const Blocked exportFull{ErrorToken(ErrorCode::Export).withCause(full)};
    ErrorCause wavLimit;
    wavLimit.reason = "too_large";
    // The longest length in the expected text follows from this at 48000 samples a second:
    // 536870904 / 48000 is 11184.8 seconds, which is 3:06:24 with the fraction dropped.
    wavLimit.maxSamples = 536870904;
    const Blocked tooLarge{ErrorToken(ErrorCode::IO).withCause(wavLimit)};
    const Blocked exportTooLarge{ErrorToken(ErrorCode::Export, "E_IO").withCause(wavLimit)};
    // Copied from the WAV limit, so it keeps maxSamples and changes only the reason.
    ErrorCause memory = wavLimit;
    memory.reason = "too_long";
    const Blocked tooLong{ErrorToken(ErrorCode::Unknown).withCause(memory)};
    // The same reason as the mix's, but with a file's path and no maxSamples. The two must part
    // ways: moving tracks can shorten a mix, not a source, so this row expects no action.
    ErrorCause longSource;
    longSource.reason = "too_long";
    longSource.path = "/media/ten_hours.wav";
    const Blocked sourceTooLong{ErrorToken(ErrorCode::IO).withCause(longSource)};
    // The id and the file name differ on purpose: the banner has to say "Boom take 3", taken from
    // the file, while "gone" matches no track and can only be shown as the id itself.
    Track boom = test::makeTrack("boom");
    boom.url = QUrl::fromLocalFile("/media/Boom take 3.wav");
    // The named track comes second, so a lookup that merely took the first one would fail.
    const std::vector<Track> tracks{test::makeTrack("other"), boom};
    const QString unreadText = "Cannot read an audio file of the project (missing, locked or not accessible). Remove "
                               "the track or check the file.";
    struct Case {
        const char* why;
        std::optional<Notice> issue;
        std::optional<Blocked> blocked;
        bool exportAgain;
        Kind kind;
        QString text;
        Action action;
    };
    // Rows where both a notice and a failure are given check that the failure wins. The same
    // exportFull token appears with exportAgain true and false: the sentence still tells of the
    // export, but Retry is offered only in the first case.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, false, Kind::none, "", Action::none},
        {"a failure keeps its place over a notice", saved, missing, false, Kind::failure,
         "Processing failed: " + humanError(missing.token, Lang::en), Action::retryRender},
        {"a notice alone, with Close", saved, std::nullopt, false, Kind::notice, "Project saved: /p/a.zuvo",
         Action::close},
        {"a sentence's full stop gives way to the detail", refused, std::nullopt, false, Kind::notice,
         "The Resolve transfer was refused: the destination does not allow writing. Your ZUVO project is "
         "unchanged: dest",
         Action::close},
        {"an empty extra adds no separator", empty, std::nullopt, false, Kind::notice, L(K::handoffBad, Lang::en),
         Action::close},
        {"a failed save shows too", std::nullopt, save, false, Kind::failure,
         "Processing failed: " + humanError(save.token, Lang::en), Action::retryRender},
        {"a track's failure names it as shown", std::nullopt, unread, false, Kind::failure,
         "Processing failed: Track “Boom take 3”: " + unreadText, Action::retryRender},
        {"a track no longer there by its id", std::nullopt, unreadGone, false, Kind::failure,
         "Processing failed: Track “gone”: " + unreadText, Action::retryRender},
        {"an export's stems render says what it met, and the export is retried", std::nullopt, exportUnread, true,
         Kind::failure, "Export failed: Track “Boom take 3”: " + unreadText, Action::retryExport},
        {"an export without room says where, and how much", saved, exportFull, true, Kind::failure,
         "Export failed: Not enough free space in /media/editor/Exports: the export needs 2.1 GB and 356 MB are "
         "free. Free some space on that disk and try again.",
         Action::retryExport},
        {"an export whose destination is not known is not retried", std::nullopt, exportFull, false, Kind::failure,
         humanError(exportFull.token, Lang::en), Action::none},
        {"a mix longer than a WAV file shows the track that ends last", std::nullopt, tooLarge, false, Kind::failure,
         "Processing failed: The mix is longer than a WAV file can hold (4 GB): at most 3:06:24. Shorten the "
         "project or move its tracks closer together.",
         Action::selectFarthest},
        {"so does an export's", std::nullopt, exportTooLarge, true, Kind::failure,
         humanError(exportTooLarge.token, Lang::en), Action::selectFarthest},
        {"and a mix longer than memory holds", std::nullopt, tooLong, false, Kind::failure,
         "Processing failed: " + humanError(tooLong.token, Lang::en), Action::selectFarthest},
        {"a source too long for memory is split outside", std::nullopt, sourceTooLong, false, Kind::failure,
         "Processing failed: " + humanError(sourceTooLong.token, Lang::en), Action::none},
    };
    // The loop goes on after a mismatch, and the row's why names it in the output.
    for (const Case& c : cases) {
        const BannerChoice b = bannerChoice(c.issue, c.blocked, tracks, c.exportAgain, Lang::en);
        EXPECT_EQ(b.kind, c.kind) << c.why;
        EXPECT_EQ(b.text, c.text) << c.why;
        EXPECT_EQ(b.action, c.action) << c.why;
    }
    // Several rows take their expected text from humanError itself and would still pass if it lost
    // the file names, so the name is looked for directly here.
    EXPECT_TRUE(humanError(missing.token, Lang::en).contains("a.wav"));
    // Filling the export sentence with an empty cause leaves its fixed opening. Comparing only
    // that checks every language without spelling out the translated causes.
    for (const Lang lang : kAllLangs)
        EXPECT_TRUE(bannerChoice({}, exportFull, tracks, true, lang)
                        .text.startsWith(fillPrintf(L(K::errExportCause, lang), {""})))
            << rawValue(lang).toStdString();
}

TEST(Banner, CloseClearsOnlyTheNoticeAndTextsArePlain) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    QWidget window;
    // Made with new because the window, as its parent, deletes it. The window is declared after
    // the fixture and so goes first, while the state the banner refers to still exists.
    auto* banner_ = new Banner(*f.state, &window);
    Banner& banner = *banner_;
    window.resize(900, 80);
    window.show();
    EXPECT_TRUE(banner.isHidden()) << "no notice, no failure: no space";

    // The detail comes from a file name and may hold markup characters. They must reach the label
    // as plain text and be shown literally, not turn part of the name bold.
    f.model->setIssue(Notice{K::handoffBad, "<b>x</b>.zuvo-resolve.json"});
    banner.refresh();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner.textLabel()->text(), L(K::handoffBad, Lang::en) + ": <b>x</b>.zuvo-resolve.json");
    EXPECT_TRUE(banner.closeButton()->isVisibleTo(&banner));
    EXPECT_FALSE(banner.retryButton()->isVisibleTo(&banner));
    EXPECT_EQ(banner.closeButton()->spec().label, "Close");
    EXPECT_TRUE(banner.closeButton()->spec().compact);
    // After the click nothing here calls refresh: the button has to clear the model's issue, and
    // the banner has to hide in answer to that change.
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.model->issue());
    EXPECT_TRUE(banner.isHidden());
}

// A failure keeps the line while it lasts, with the button that mends it;
// notices set meanwhile wait and the latest shows once it has gone. A mix
// longer than a WAV file offers the track that ends last instead of Retry.
TEST(Banner, AFailureKeepsTheLineAndNoticesWaitForIt) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    // The banner has no parent here and is a window of its own; the buttons are therefore asked
    // for their visibility relative to it.
    Banner banner(*f.state);
    banner.resize(900, 80);
    banner.show();
    // Points the application at an engine that fails with the given line. Each call passes a name
    // of its own, so the second engine does not replace the first one's file.
    const auto failWith = [&](const char* name, const QByteArray& line) {
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(f.dir, name, line)));
    };
    failWith("engine-io", R"({"code":"E_IO","event":"error","message":"m","reason":"read"})");
    Track near = test::makeTrack("near");
    // Neither file exists yet. That is why the first render is expected to end with Missing and
    // not with the E_IO the engine would report.
    near.url = QUrl::fromLocalFile(f.dir.filePath("near.wav"));
    Track far = test::makeTrack("far");
    far.url = QUrl::fromLocalFile(f.dir.filePath("far.wav"));
    // One minute in at 48000 samples a second, which makes this the track that ends last.
    far.startSample = 48000 * 60;
    // The order matters: the edit only asks for a render, which starts from the event loop.
    // Waiting for settled() before events have run could find nothing to wait for.
    const auto rendered = [&] {
        QCoreApplication::processEvents(); // the render the edit asked for starts
        QCoro::waitFor(f.model->settled());
    };
    f.model->commit(Change::replace({near, far}));
    rendered();
    // Stops the test here if there is no error, since the next line dereferences it.
    ASSERT_TRUE(f.model->results().error());
    EXPECT_TRUE(*f.model->results().error() == ErrorCode::Missing);

    f.model->setIssue(Notice{K::valuesRefused, "near: trimStart -5"});
    banner.refresh();
    EXPECT_EQ(banner.choice().kind, BannerChoice::Kind::failure) << "the failure with Retry keeps its place";
    EXPECT_TRUE(banner.retryButton()->isVisibleTo(&banner));
    EXPECT_FALSE(banner.closeButton()->isVisibleTo(&banner));
    // Replaces the notice set above. Both wait behind the failure, and only this one may appear
    // once the failure has gone.
    f.model->setIssue(Notice{K::importRefused, "dest"});
    banner.refresh();
    EXPECT_EQ(banner.choice().kind, BannerChoice::Kind::failure) << "a later notice does not take it either";

    // Ends the failure without a new render, so the waiting notice is the only thing left to
    // choose.
    f.model->clearRenderError();
    banner.refresh();
    EXPECT_EQ(banner.choice().kind, BannerChoice::Kind::notice);
    EXPECT_EQ(banner.textLabel()->text(), noticeText(Notice{K::importRefused, "dest"}, Lang::en));
    EXPECT_TRUE(banner.closeButton()->isVisibleTo(&banner));

    failWith("engine-wav", R"({"code":"E_IO","event":"error","message":"m","reason":"too_large",)"
                           R"("max_samples":536870904})");
    // Removes the notice, so what the banner shows next can come only from the second failure.
    f.model->setIssue(std::nullopt);
    // They need only exist, so empty files will do: the check for missing files has to pass before
    // the engine is asked, and the failure then comes from the line given above.
    for (const char* name : {"near.wav", "far.wav"}) { // there, as the engine would read them
        QFile file(f.dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Same id, one second later. Moving the track gives the commit a real change to render, and it
    // remains the farthest one.
    Track farther = far;
    farther.startSample += 48000;
    f.model->commit(Change::edit(farther));
    rendered();
    banner.refresh();
    ASSERT_EQ(banner.choice().action, BannerChoice::Action::selectFarthest);
    EXPECT_FALSE(banner.retryButton()->isVisibleTo(&banner)) << "a retry cannot help";
    ASSERT_TRUE(banner.farthestButton()->isVisibleTo(&banner));
    EXPECT_EQ(banner.farthestButton()->spec().label, "Select farthest track");
    // Selects the other track first, so that "far" can be the selection afterwards only because of
    // the click.
    f.model->setSelectedID(QStringLiteral("near"));
    QTest::mouseClick(banner.farthestButton(), Qt::LeftButton);
    EXPECT_EQ(f.model->selectedID(), QStringLiteral("far"));
}

// A long notice wraps: the banner grows with its lines up to ten and
// scrolls beyond, so that none is cut; a short one takes one line.
TEST(Banner, ALongNoticeGrowsThenScrollsAndNoLineIsCut) {
    ViewFixture f;
    QWidget window;
    auto* banner = new Banner(*f.state, &window);
    auto* rows = new QVBoxLayout(&window);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(banner);
    // The stretch takes the height that is left over. Without it the layout could hand the spare
    // room to the banner, and its height would say nothing about its text.
    rows->addStretch(1);
    window.resize(600, 700);
    window.show();
    // Heights are counted in lines of the label's own font, so the limits hold whatever font the
    // machine has.
    const int line = banner->textLabel()->fontMetrics().lineSpacing();
    const struct {
        const char* name;
        // The phrase has 15 characters, so the cases are about 15, 450 and 3000 characters long in
        // a window 600 pixels wide.
        int repeats; // of "very long name "
        bool scrolls;
    } cases[] = {{"one line", 1, false}, {"six lines", 30, false}, {"forty lines", 200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.model->setIssue(Notice{K::handoffBad, QString("very long name ").repeated(c.repeats)});
        // The wrapped height depends on the width, and the banner's height on the wrapped height;
        // the event loop needs some rounds before the sizes read below are final.
        QTest::qWait(50);
        QScrollArea* scroll = banner->textScroll();
        QLabel* label = banner->textLabel();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls);
        if (c.scrolls) {
            EXPECT_GE(scroll->height(), Banner::kMaxLines * line);
            // One pixel is left for rounding; anything more would mean that the banner grew past
            // its limit.
            EXPECT_LE(scroll->height(), Banner::kMaxLines * line + 1);
        } else {
            EXPECT_GE(scroll->viewport()->height(), label->heightForWidth(label->width())) << "all of it in view";
        }
        // The whole text is laid out and every line of it can be scrolled to.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The bar's range must be exactly the part of the label out of view: with all of it
        // visible that is 0, otherwise the label's height less the viewport's. A smaller range
        // would leave the last lines out of reach.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, label->height() - scroll->viewport()->height()));
    }
}

// A notice of several parts (files refused for different reasons) gives
// each part its own line, the parts of a part indented under it, and every
// part shows whole.
TEST(Banner, EachPartOfANoticeShowsOnLinesOfItsOwn) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    Banner banner(*f.state);
    // The notice has a detail of its own and two parts, so three lines are expected, the notice's
    // own first.
    const Notice refused{K::importUnsupported,
                         "notes.txt",
                         {Notice{K::importNotWav, "cut.wav, broken.wav"}, Notice{K::importProbeFailed, "late.wav"}}};
    f.model->setIssue(refused);
    banner.refresh();
    EXPECT_EQ(banner.textLabel()->text(),
              "Unsupported format (use WAV, AIFF or a video file): notes.txt\n"
              "Not a valid WAV file: cut.wav, broken.wav\n"
              "Could not read the file. Check that it is not damaged or still being copied: late.wav");
    // No layout sets the size here, so the test asks the banner what height it needs at this
    // width. Qt answers -1 when a widget has no such preference, and 120 pixels stand in then.
    banner.resize(1100, banner.heightForWidth(1100) > 0 ? banner.heightForWidth(1100) : 120);
    banner.show();
    QCoreApplication::processEvents();
    const int line = banner.textLabel()->fontMetrics().lineSpacing();
    // At least, not exactly: a part may also wrap at this width.
    EXPECT_GE(banner.textScroll()->height(), 3 * line) << "every part shows";
    EXPECT_FALSE(banner.textScroll()->verticalScrollBar()->isVisible());

    // Three levels deep, with an empty detail at the top. The first line must therefore have no
    // colon, the direct parts start at the margin, and only the part within a part is indented, by
    // four spaces; the next direct part returns to the margin.
    const Notice nested{K::exportUnsettled,
                        "",
                        {Notice{K::exportUnsettledNoMix, "/e/mix.wav", {Notice{K::exportUnsettledNew, ".h/new.wav"}}},
                         Notice{K::exportUnsettledAt, "/e/b.wav"}}};
    f.model->setIssue(nested);
    // Read without calling refresh: the label has to follow the model's change by itself.
    EXPECT_EQ(banner.textLabel()->text(), L(K::exportUnsettled, Lang::en) + "\n" +
                                              L(K::exportUnsettledNoMix, Lang::en) + ": /e/mix.wav\n    " +
                                              L(K::exportUnsettledNew, Lang::en) + ": .h/new.wav\n" +
                                              L(K::exportUnsettledAt, Lang::en) + ": /e/b.wav");
}

// Ties each phase of a transfer to its look. The tones are compared with the palette's entries, so
// a change of colours does not break the test, while a phase that takes another entry does.
TEST(SendPanel, PhasesToneAndMark) {
    const Palette pal = palette(Direction::cabina, false);
    struct Case {
        SendPhase phase;
        bool busy;
        QColor tone;
        const char* symbol;
    };
    // The three busy phases have no symbol, because the card shows its spinner in that place; the
    // phases that stand still need one.
    const Case cases[] = {
        {SendPhase::checking, true, pal.accent, ""},
        {SendPhase::rendering, true, pal.accent, ""},
        {SendPhase::writing, true, pal.accent, ""},
        {SendPhase::waiting, false, pal.accent, "paperplane.fill"},
        {SendPhase::done, false, pal.music, "checkmark.circle.fill"},
        {SendPhase::failed, false, pal.warn, "exclamationmark.triangle.fill"},
        {SendPhase::already, false, pal.accent, "info.circle.fill"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sendBusy(c.phase), c.busy);
        EXPECT_EQ(sendTone(c.phase, pal), c.tone);
        EXPECT_EQ(sendSymbol(c.phase), c.symbol);
    }
}

TEST(SendPanel, TakesNoSpaceWithoutCardOrStripAndShowsStandInContent) {
    ViewFixture f;
    QWidget window;
    auto* panel_ = new SendPanel(*f.state, &window);
    SendPanel& panel = *panel_;
    window.show();
    EXPECT_FALSE(panel.isVisible());

    // Gives the strip its content first, to show that content alone does not make the panel
    // appear.
    panel.setStripLines(new QLabel("strip line"));
    EXPECT_FALSE(panel.isVisible()) << "no Resolve origin: no strip";
    // A default reference has no origin frame. The panel needs one for the strip, so it must stay
    // hidden until the frame is set below.
    ResolveRef ref;
    f.model->setResolveRef(ref);
    panel.refresh();
    EXPECT_FALSE(panel.isVisible()) << "a link without an origin frame shows no strip";
    ref.originFrame = 86400;
    f.model->setResolveRef(ref);
    panel.refresh();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.strip()->isVisible());

    // The strip still has everything it needs at this point, so its absence is due to the card
    // alone.
    panel.setCard(SendPhase::rendering, new QLabel("texts"), new QLabel("buttons"));
    EXPECT_TRUE(panel.card()->isVisible());
    EXPECT_FALSE(panel.strip()->isVisible()) << "the card wins over the strip";
    EXPECT_TRUE(panel.card()->spinner()->isVisibleTo(panel.card()));
    // From a busy phase to a finished one on the same card: the spinner must give its place to the
    // symbol.
    panel.setCard(SendPhase::done);
    EXPECT_FALSE(panel.card()->spinner()->isVisibleTo(panel.card()));
    EXPECT_TRUE(panel.card()->symbol()->isVisibleTo(panel.card()));
    // No phase means no card. The strip's lines were set before the card came and are not set
    // again, so they must have survived it.
    panel.setCard(std::nullopt);
    EXPECT_TRUE(panel.strip()->isVisible()) << "a dismissed card gives way to the strip";
}

namespace {

// A sample peak that is left out stays absent, which is different from 0: the bar treats it as not
// measured.
Report::Levels levels(std::optional<double> lufs, std::optional<double> tp, std::optional<double> sp = std::nullopt) {
    Report::Levels l;
    l.integrated_lufs = lufs;
    l.true_peak_dbtp = tp;
    l.sample_peak_dbfs = sp;
    return l;
}

} // namespace

// Starts from a report that met its target and changes one condition at a time on copies, so each
// expectation points to a single rule of summaryItems.
TEST(SummaryBar, ItemsTable) {
    using Form = SummaryItems::Form;
    Report masterReport;
    masterReport.master = Report::Master{};
    masterReport.master->before = levels(-24.3, -3.1);
    masterReport.master->after = levels(-23.0, -1.0);
    masterReport.master->target_reached = true;
    MasterSettings on;
    on.on = true;
    on.targetLufs = -23;

    SummaryItems s = summaryItems(masterReport, on, false, Lang::en);
    EXPECT_EQ(s.form, Form::master);
    EXPECT_EQ(s.beforePrefix + s.beforeValue, "Before -24.3 LUFS · -3.1 dBTP");
    EXPECT_EQ(s.afterPrefix + s.afterValue, "After -23.0 LUFS · -1.0 dBTP");
    EXPECT_FALSE(s.targetButton);
    EXPECT_FALSE(s.ceilingWarning);
    EXPECT_FALSE(s.previewNote);

    Report missed = masterReport;
    missed.master->target_reached = false;
    // Also drops the loudness before the master, to check that a missing value is named and the
    // true peak beside it still shows.
    missed.master->before.integrated_lufs.reset();
    s = summaryItems(missed, on, false, Lang::en);
    EXPECT_EQ(s.beforeValue, "undefined · -3.1 dBTP");
    EXPECT_EQ(s.targetButton, L(K::notReached, Lang::en) + " · Details in Master");
    MasterSettings noTarget = on;
    // The report still says the target was not reached; with a target of 0 the button must stay
    // away all the same.
    noTarget.targetLufs = 0;
    EXPECT_FALSE(summaryItems(missed, noTarget, false, Lang::en).targetButton);

    Report hot = masterReport;
    // The edge of the rule: 0.0 is allowed and 0.1 is over. The same 0.1 with the limiter on gives
    // no warning, so both conditions are seen to matter.
    hot.master->after.true_peak_dbtp = 0.0;
    MasterSettings noCeiling = on;
    noCeiling.limiterOn = false;
    EXPECT_FALSE(summaryItems(hot, noCeiling, false, Lang::en).ceilingWarning) << "0.0 is not over";
    hot.master->after.true_peak_dbtp = 0.1;
    EXPECT_EQ(summaryItems(hot, noCeiling, false, Lang::en).ceilingWarning, "over 0 dBFS — peak ceiling is off");
    EXPECT_FALSE(summaryItems(hot, on, false, Lang::en).ceilingWarning) << "the limiter is on";

    Report mixOnly;
    // Only mix levels, although the master is on: the mix form is used and called the final mix.
    // The true peak is absent, so the warning can come only from the sample peak of 0.4.
    mixOnly.mix_levels = levels(-20.0, std::nullopt, 0.4);
    s = summaryItems(mixOnly, on, true, Lang::en);
    EXPECT_EQ(s.form, Form::mix);
    EXPECT_EQ(s.mixPrefix + s.mixValue, "Final mix -20.0 LUFS · undefined");
    EXPECT_EQ(s.clipWarning, "over 0 dBFS — clipped by a 16/24-bit export and in Resolve");
    EXPECT_EQ(s.previewNote, L(K::previewNote, Lang::en));
    MasterSettings off;
    off.on = false;
    // Has both the master's part and mix levels. With Master off the second must be used, and a
    // sample peak of exactly 0.0 with a true peak of -0.5 brings no warning.
    Report withMasterButOff = masterReport;
    withMasterButOff.mix_levels = levels(-18.0, -0.5, 0.0);
    s = summaryItems(withMasterButOff, off, false, Lang::en);
    EXPECT_EQ(s.mixPrefix, "Sum of tracks, Master off ");
    EXPECT_FALSE(s.clipWarning);

    EXPECT_EQ(summaryItems(std::nullopt, on, false, Lang::en).form, Form::none);
    EXPECT_EQ(summaryItems(Report{}, off, false, Lang::en).form, Form::none) << "no mix levels";
    // The preview note does not depend on a report.
    EXPECT_EQ(summaryItems(std::nullopt, on, true, Lang::en).previewNote, L(K::previewNote, Lang::en));
}

TEST(SummaryBar, TargetButtonOpensTheMasterTab) {
    ViewFixture f;
    SummaryBar bar(*f.state);
    bar.resize(1100, SummaryBar::kHeightPx);
    bar.show();
    EXPECT_EQ(bar.height(), 28);
    EXPECT_FALSE(bar.targetButton()->isVisibleTo(&bar));
    // Sent as a signal because the button is hidden without a report. What is tested is the way
    // from the button to the window state, not the mouse.
    emit bar.targetButton()->clicked();
    EXPECT_EQ(f.state->tab(), InspectorTab::master);
    // Choosing the tab is of no use while the inspector is closed, so it must be open as well.
    EXPECT_FALSE(f.state->inspHidden());
}

TEST(StatusBar, PercentTruncates) {
    // 42.6 becomes 42, not 43. Cutting the fraction also keeps 0.999 at 99, so "100 %" appears
    // only when the work is complete.
    EXPECT_EQ(percent(0.426), "42 %");
    EXPECT_EQ(percent(0.999), "99 %");
    EXPECT_EQ(percent(1), "100 %");
    EXPECT_EQ(percent(0), "0 %");
}

// Sets every input at once and removes the winner after each step, so the order of the rows is the
// order of priority. Two neighbours swapped in statusState would fail at the first of them.
TEST(StatusBar, PriorityTable) {
    using Kind = StatusState::Kind;
    Report report;
    report.interval_samples = 960000;
    report.duration_seconds = 20;
    StatusInputs all;
    all.importName = "a.aif";
    all.importProgress = 0.426;
    all.probing = "b.wav";
    all.exportProgress = 0.5;
    all.notice = Notice{K::importRefused, "c.wav"};
    all.rendering = true;
    all.cancelNote = true;
    all.error = ErrorCode::NoEngine;
    all.held = true;
    all.report = report;

    struct Step {
        Kind kind;
        QString text;
        std::optional<double> bar;
        QString notice; // beside the state, or as it
    };
    const QString notice = "✕ " + noticeText(*all.notice, Lang::en);
    // The first three rows leave the notice empty, which checks that it is not shown beside an
    // import, a probe or an export even though one is set. The render's row has a bar at 0.0
    // because the inputs give no progress yet; that is not the same as having no bar.
    const Step steps[] = {
        {Kind::import, "Importing a.aif 42 %", 0.426},
        {Kind::probing, "Importing b.wav…", std::nullopt},
        {Kind::exporting, L(K::exporting, Lang::en) + " 50 %", 0.5},
        // A notice shows beside what the render is or became…
        {Kind::render, "Rendering… 0 %", 0.0, notice},
        {Kind::cancelled, "Cancelled — displayed result is outdated", std::nullopt, notice},
        {Kind::engineMissing, "Audio engine not found", std::nullopt, notice},
        // …and takes the place of the report's facts.
        {Kind::notice, notice, std::nullopt, notice},
        {Kind::report, "Interval: 960000 samples · 20.000 s", std::nullopt},
    };
    // A copy, because the notice in the full set is needed again after the loop.
    StatusInputs in = all;
    for (const Step& step : steps) {
        const StatusState s = statusState(in, Lang::en);
        EXPECT_EQ(s.kind, step.kind) << step.text.toStdString();
        EXPECT_EQ(s.text, step.text);
        EXPECT_EQ(s.bar, step.bar) << step.text.toStdString();
        EXPECT_EQ(s.notice, step.notice) << step.text.toStdString();
        switch (step.kind) { // drop the case that decided, so the next one shows
        case Kind::import:
            in.importName.reset();
            break;
        case Kind::probing:
            in.probing.reset();
            break;
        case Kind::exporting:
            in.exportProgress.reset();
            break;
        case Kind::notice:
            in.notice.reset();
            break;
        case Kind::render:
            in.rendering = false;
            break;
        case Kind::cancelled:
            in.cancelNote = false;
            break;
        case Kind::engineMissing:
            // Replaced and not removed: an error of another kind stays for the remaining steps and
            // must not take the line from the notice or the report.
            in.error = ErrorCode::IO;
            break;
        default:
            break;
        }
    }
    // held has been true all along, but the report's facts came before it. Only without a report
    // does it decide the state.
    in.report.reset();
    EXPECT_EQ(statusState(in, Lang::en).kind, Kind::held) << "a held render is not ready";
    EXPECT_EQ(statusState(in, Lang::en).text, "Processing stopped: see the message above");
    in.notice = all.notice;
    EXPECT_EQ(statusState(in, Lang::en).kind, Kind::held) << "a notice does not hide it";
    EXPECT_EQ(statusState(in, Lang::en).notice, notice);
    in.notice.reset();
    // With the hold gone an export's error remains, and the bar is expected to read as ready.
    in.held = false;
    in.error = ErrorCode::Export;
    EXPECT_EQ(statusState(in, Lang::en).kind, Kind::ready) << "another error is the banner's";
    EXPECT_EQ(statusState(in, Lang::en).text, "Ready");
}

TEST(StatusBar, ReportFacts) {
    StatusInputs in;
    in.report = Report{};
    in.report->interval_samples = 960000;
    in.report->duration_seconds = 20;
    // A gain of 0 is written with a plus sign and is not accented; the accent starts below 0.
    in.monitorDb = 0;
    in.mixPeakDb = -0.8;
    StatusState s = statusState(in, Lang::en);
    EXPECT_EQ(s.warningsText, "Warnings: none");
    EXPECT_EQ(s.monitorText, "Monitor: +0.0 dB · mix -0.8 dBFS");
    EXPECT_FALSE(s.monitorAccent);

    in.monitorDb = -2.5;
    // The label gives only the number, while the sentences themselves go along in warnings for the
    // list.
    in.report->warnings = {"one", "two", "three"};
    s = statusState(in, Lang::en);
    EXPECT_EQ(s.warningsText, "Warnings: 3");
    EXPECT_EQ(s.warnings.size(), 3);
    EXPECT_TRUE(s.monitorText.startsWith("Monitor: -2.5 dB · mix "));
    EXPECT_TRUE(s.monitorAccent);
    // In the language's number format, as the inspector's.
    in.report->duration_seconds = 3.1;
    // Rounds to zero at one decimal, and must then read "+0,0" and not "-0,0". The mix peak of
    // -0.8 is still the one set at the start, now with a decimal comma.
    in.monitorDb = -0.04;
    s = statusState(in, Lang::ro);
    EXPECT_TRUE(s.text.endsWith(QStringLiteral(" · 3,100 s"))) << s.text.toStdString();
    EXPECT_EQ(s.monitorText, QStringLiteral("Monitor: +0,0 dB · mix -0,8 dBFS"));

    // A notice with no report at all. Its detail is empty, so no colon follows and the full stop
    // stays.
    StatusInputs notice;
    notice.notice = Notice{K::playNotReady, ""};
    EXPECT_EQ(statusState(notice, Lang::en).text,
              "✕ The mix is not ready yet; playback can start when processing finishes.")
        << "a sentence without a detail ends with its full stop";
}

TEST(StatusBar, VersionAndItsTooltipInTheStoredLanguage) {
    EXPECT_EQ(versionText(Lang::en), QStringLiteral("Version %1 (%2)").arg(kZuvoVersion, kZuvoBuild));
    EXPECT_EQ(versionHelp(Lang::ro), "Caută actualizări…");
    ViewFixture f;
    // The language is stored before the bar is made, so the tooltip already has to be right when
    // the constructor is done.
    f.settings.setText("lang", "es");
    StatusBar bar(*f.state);
    // Nothing has resized or shown the bar: the height is its own.
    EXPECT_EQ(bar.height(), 24);
    EXPECT_EQ(bar.versionLabel()->toolTip(), "Buscar actualizaciones…");
    EXPECT_EQ(bar.state().kind, StatusState::Kind::ready);
}

TEST(StatusBar, NoticeDismissesAndImportCancelStopsTheImport) {
    ViewFixture f;
    StatusBar bar(*f.state);
    bar.resize(1100, 24);
    bar.show();
    f.model->setNotice(Notice{K::importRefused, "x.wav"});
    bar.refresh();
    ASSERT_EQ(bar.state().kind, StatusState::Kind::notice);
    bar.noticeButton()->click();
    EXPECT_FALSE(f.model->notice());

    // Only the progress is set and no file is being imported. This is enough for the bar to offer
    // Cancel.
    f.model->imports().setImporting(ImportProgress{"a.aif", 0.3});
    bar.refresh();
    ASSERT_EQ(bar.state().kind, StatusState::Kind::import);
    EXPECT_TRUE(bar.cancelButton()->isVisibleTo(&bar));
    bar.cancelButton()->click();
    // Cancel asks by raising the flag that belongs to the import; stopping is left to the work
    // that reads it.
    EXPECT_TRUE(f.model->imports().flag()->cancel);
}

namespace {

// Lets the nested layouts take in what changed, as the event loop would.
void settle() {
    // Handling one layout request can post another for the layout around it, so a single pass may
    // stop short of the outer one. Only this type of event is delivered; timers and other events
    // do not run.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

// Every kind of notice the model sets shows whole in the bar at the
// window's opening width, in each language, and gives way to the ready text
// when dismissed; a notice too long for the bar is shortened, never hidden.
TEST(StatusBar, EveryNoticeShowsAtTheOpeningWidthAndDismisses) {
    // The folder part alone repeats 11 characters 30 times, so the path is over 330 characters
    // long and cannot fit in 1100 pixels.
    const QString longPath = "/home/editor/" + QString("Interviews/").repeated(30) + "final_mix.zuvo";
    const Notice notices[] = {
        {K::projectSaved, "/home/editor/Projects/harbour.zuvo"},
        {K::projectOpened, "harbour.zuvo"},
        {K::exportDone, "/home/editor/Exports/harbour_mix.wav"},
        {K::playNotReady, ""},
        {K::playCancelled, ""},
        {K::playNoTracks, ""},
        {K::importDone, "interview_a.wav"},
        {K::importChannels, "scene12_take3.wav · 6 · 2 × L+R"},
        {K::importCancelled, "ambience.aiff"},
        {K::roleMapApplied, "4"},
        {K::rolesProposed, "3"},
        {K::videoExtractDone, "cut_v3.mov"},
        {K::resolveEditDone, "6 tracks"},
        {K::projectSaved, longPath},
    };
    for (const Lang lang : {Lang::ro, Lang::en, Lang::es}) {
        // A new fixture for each language, so neither a setting nor a notice is carried over from
        // the one before.
        ViewFixture f;
        f.settings.setText("lang", rawValue(lang));
        QWidget window;
        auto* bar = new StatusBar(*f.state, &window);
        window.resize(1100, StatusBar::kHeightPx);
        bar->resize(1100, StatusBar::kHeightPx);
        window.show();
        for (const Notice& n : notices) {
            const std::string why =
                (rawValue(lang) + " " + n.extra).toStdString() + " key " + std::to_string(int(n.key));
            // No call to refresh: the bar has to notice the model's change, and settle then gives
            // the button its width.
            f.model->setNotice(n);
            settle();
            TextButton* button = bar->noticeButton();
            ASSERT_EQ(bar->state().kind, StatusState::Kind::notice) << why;
            // text() is the whole notice even when it is shortened on screen; shownText() is what
            // is actually drawn. The long path needs both, to show that only the drawing is cut.
            const QString full = "✕ " + noticeText(n, lang);
            EXPECT_EQ(button->text(), full) << why;
            EXPECT_TRUE(button->isVisible()) << why;
            EXPECT_GT(button->width(), 0) << why;
            // Together with the next line this keeps the button between the bar's left edge and
            // the version, so a long notice cannot push the version out or run under it.
            EXPECT_GE(button->geometry().left(), 0) << why;
            EXPECT_LE(button->geometry().right(), bar->versionLabel()->geometry().left()) << why;
            if (n.extra == longPath) {
                // The cut falls in the middle: the ✕ that dismisses it and the end of the file
                // name both have to remain.
                EXPECT_TRUE(button->shownText().startsWith("✕ ")) << why;
                EXPECT_TRUE(button->shownText().contains("…")) << why;
                EXPECT_TRUE(button->shownText().endsWith(".zuvo")) << why;
            } else {
                EXPECT_EQ(button->shownText(), full) << why;
            }
            button->click();
            settle();
            EXPECT_FALSE(f.model->notice()) << why;
            EXPECT_FALSE(button->isVisible()) << why;
            // Found by its object name, since the bar has no accessor for this label; renaming the
            // object breaks the lookup here and in the next test.
            const ToneLabel* ready = bar->findChild<ToneLabel*>("stateText");
            ASSERT_TRUE(ready);
            EXPECT_TRUE(ready->isVisible()) << why;
            EXPECT_EQ(ready->shownText(), L(K::ready, lang)) << why;
        }
    }
}

// An import's and a probe's lines get their width beside the flexible
// space too, and a long file name is shortened in the middle.
TEST(StatusBar, ImportAndProbingLinesShow) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    QWidget window;
    auto* bar = new StatusBar(*f.state, &window);
    bar->resize(1100, StatusBar::kHeightPx);
    window.show();
    const ToneLabel* text = bar->findChild<ToneLabel*>("stateText");
    ASSERT_TRUE(text);
    f.model->imports().setImporting(ImportProgress{"ambience.aiff", 0.42});
    settle();
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->shownText(), "Importing ambience.aiff 42 %");
    // An import comes before a probe, so it has to be cleared for the probe's line to show.
    f.model->imports().setImporting(std::nullopt);
    // 40 times 8 characters and the ending make 329, far too many for the bar.
    f.model->imports().setProbing(QString("scene12_").repeated(40) + "take3.wav");
    settle();
    // Guards against the flexible space taking the room and squeezing the label to almost nothing.
    EXPECT_GT(text->width(), 100);
    EXPECT_TRUE(text->shownText().startsWith("Importing scene12_"));
    EXPECT_TRUE(text->shownText().contains("…"));
    EXPECT_LE(text->geometry().right(), bar->versionLabel()->geometry().left());
}

TEST(StatusBar, WarningsListOpensAndClosesWithTheWindowState) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    StatusBar bar(*f.state);
    bar.resize(1100, 24);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Without a render the report is absent; the popup's own behaviour:
    WarningsPopup* popup = bar.warningsPopup();
    // Set by hand, so that finding it false at the end can only be the result of closing the list.
    f.state->setShowWarnings(true);
    // One warning holds markup characters: like the banner, the list must show them as they are.
    popup->setWarnings({"one <b>two</b>", "second"});
    EXPECT_EQ(popup->width(), 360);
    popup->openAt(&bar);
    EXPECT_TRUE(popup->isVisible());
    const auto labels = popup->findChildren<QLabel*>();
    // Stops here on another number of labels, since the next lines index into the list.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[0]->text(), "one <b>two</b>");
    // The key closes the popup directly, without going through the bar's button, and the window
    // state must learn of it all the same. Otherwise it would still say that the list is open.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(f.state->showWarnings()) << "closing the list clears showWarnings";
}
