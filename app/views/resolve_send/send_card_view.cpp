/*
 * Keeps the send panel in step with the model by building widgets from the current send card and
 * Resolve link and handing them to the panel. Signals from the model and the window state lead to
 * refresh(), which compares the card, the language and the strip's text with what it last showed
 * and rebuilds just the side that differs. A change of render progress alone is written into the
 * existing label and bar. Colours are fixed when a widget is built, so a new palette clears the
 * remembered state first to force a rebuild.
 */
#include "views/resolve_send/send_card_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/icons.h"
#include "controls/key_button.h"
#include "model/project_model.h"
#include "model/records/summary.h"
#include "model/send_state.h"
#include "resolve/send/send_flow.h"
#include "shell/core/text_format.h"
#include "views/common/busy_widgets.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/main_window/send_panel.h"
#include "views/resolve_send/file_viewer.h"

namespace zuvo::app {

namespace {

constexpr int kFontPx = 11;

// A plain-text label that keeps to `lines` lines, eliding what does not fit;
// `lines` 0 wraps onto as many lines as the text needs.
class TextLabel final : public QLabel {
public:
    // full_ keeps the whole text while QLabel holds what is shown, which may be elided. The label
    // starts with the whole text and is cut to size in resizeEvent(), once its width is known.
    TextLabel(const QString& text, const QFont& font, const QColor& color, int lines,
              Qt::TextElideMode mode = Qt::ElideRight)
        : full_(text), lines_(lines), mode_(mode) {
        setTextFormat(Qt::PlainText);
        setFont(font);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        setWordWrap(lines != 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        setText(text);
    }
    const QString& fullText() const { return full_; }
    // A minimum width of 0 lets the layout squeeze an eliding label below its text; otherwise the
    // text would hold the panel open and nothing would be elided. A label with `lines` 0 cannot
    // elide, so it keeps QLabel's own minimum.
    QSize minimumSizeHint() const override {
        if (lines_ == 0) return QLabel::minimumSizeHint();
        return {0, fontMetrics().lineSpacing() * (lines_ == 1 ? 1 : 1)};
    }
    // A one-line label measures full_, not the text on show. Measured from the elided text, it
    // would ask for the short width and never grow back when room returns.
    QSize sizeHint() const override {
        if (lines_ != 1) return QLabel::sizeHint();
        return {fontMetrics().horizontalAdvance(full_) + 1, fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // A label that wraps freely must show its whole text, so nothing is recomputed.
        if (lines_ == 0) return;
        // Room for `lines_` lines less a little, since wrapping breaks at words.
        const int room = lines_ == 1 ? width() : width() * lines_ - fontMetrics().averageCharWidth() * 6;
        // The text is always cut from full_, so widening the label brings words back. With two
        // lines, a width of 300 and an average character of 6, the room is 600 - 36 = 564 pixels.
        // On a very narrow label that difference can go below zero, hence the max.
        const QString shown = lines_ == 1 && fontMetrics().horizontalAdvance(full_) <= room
                                  ? full_
                                  : fontMetrics().elidedText(full_, mode_, std::max(room, 0));
        // Setting the text asks for a new layout, which can resize the label again; skipping equal
        // text lets that settle.
        if (shown != text()) setText(shown);
    }

private:
    QString full_;
    int lines_;
    Qt::TextElideMode mode_;
};

// One icon drawn in a square of boxPx, centred across widthPx and 1 pixel down from the top. With
// a box of 10 and a width of 12 it starts at x = 1, and the widget is 12 high.
class Glyph final : public QWidget {
public:
    Glyph(const QString& name, const QColor& color, int boxPx, int widthPx) : name_(name), color_(color), box_(boxPx) {
        setFixedSize(widthPx, boxPx + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, name_, QRectF((width() - box_) / 2.0, 1, box_, box_), color_);
    }

private:
    QString name_;
    QColor color_;
    int box_;
};

// An empty widget with a vertical layout and no margins. Without a parent it belongs to the
// caller, who must place it in a layout or hand it on.
QWidget* column(int spacing, QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// Names the label so that part() can find it, and puts it at the end of the block. The block must
// already have a layout, which column() gives it; the layout makes the block the label's parent.
TextLabel* add(QWidget* block, const char* name, TextLabel* label) {
    label->setObjectName(QString::fromLatin1(name));
    block->layout()->addWidget(label);
    return label;
}

QFont font(QFont::Weight weight = QFont::Normal) { return viewFont(kFontPx, weight); }

struct ProcLook {
    const char* icon;
    QColor color;
};

// Ready leaves the switch and takes the return at the end, which also serves as the answer for a
// value outside the enum.
ProcLook procLook(ProcLine::State state, const Palette& pal) {
    switch (state) {
    case ProcLine::State::Applied:
        return {"checkmark.circle.fill", pal.music};
    case ProcLine::State::NotApplied:
        return {"exclamationmark.triangle.fill", pal.warn};
    case ProcLine::State::Off:
        return {"minus.circle", pal.dim};
    case ProcLine::State::Ready:
        break;
    }
    return {"circle.dotted", pal.dim};
}

} // namespace

QString SendPanelTexts::percent(double progress) {
    // NaN and both infinities count as 0, and the rest is held to 0..1 before the conversion to an
    // integer. Truncation keeps 100 % for a finished render: 0.999 gives 99.
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return QString::number(static_cast<long long>(std::trunc(p * 100))) + QStringLiteral(" %");
}

QString SendPanelTexts::names(const QStringList& names) {
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < 6; ++i) shown << names[i];
    return shown.join(QStringLiteral(", ")) + (names.size() >= 7 ? QStringLiteral("…") : QString());
}

bool SendPanelTexts::overZero(const SendCard& card) {
    // Either measurement is enough, and a missing one does not warn. The comparison is strict: 0.0
    // is still within the ceiling, 0.1 is over it.
    return (card.sumPeak && *card.sumPeak > 0.0) || (card.sumTP && *card.sumTP > 0.0);
}

QString SendPanelTexts::contentsHeading(Lang lang) {
    return tr3(lang, QStringLiteral("Ce conțin fișierele trimise"), QStringLiteral("What the sent files contain"),
               QStringLiteral("Qué contienen los archivos enviados"));
}

QString SendPanelTexts::contentsLead(Lang lang) {
    return tr3(
        lang, QStringLiteral("Piste separate, nu un mix: fiecare are volumul pistei și procesarea pistei. "),
        QStringLiteral("Separate tracks, not a mix: each has the track volume and the track processing. "),
        QStringLiteral("Pistas separadas, no una mezcla: cada una lleva el volumen y el procesado de la pista. "));
}

QString SendPanelTexts::sumPrefix(Lang lang) {
    return tr3(lang, QStringLiteral("Suma pistelor trimise: "), QStringLiteral("Sum of the sent tracks: "),
               QStringLiteral("Suma de las pistas enviadas: "));
}

QString SendPanelTexts::overZeroWarning(Lang lang) {
    return tr3(lang,
               QStringLiteral("Suma depășește 0 dBFS: o randare pe 16/24 de biți în Resolve o taie. Coboară "
                              "volumul pistelor sau pornește Master (plafonul vârfurilor)."),
               QStringLiteral("The sum exceeds 0 dBFS: a 16/24-bit render in Resolve clips it. Lower the track "
                              "volumes or turn on the Master (peak ceiling)."),
               QStringLiteral("La suma supera 0 dBFS: un render de 16/24 bits en Resolve la recorta. Baja el "
                              "volumen de las pistas o activa el Master (techo de picos)."));
}

// The panel is the QObject parent, so the view goes when the panel does. The window state is held
// by reference and must outlive the view.
ResolveSendView::ResolveSendView(SendPanel& panel, WindowState& state, SendPanelActions actions)
    : QObject(&panel), panel_(panel), state_(state), actions_(std::move(actions)) {
    connect(&state_.model(), &ProjectModel::changed, this, [this](ProjectModel::Field field) {
        using F = ProjectModel::Field;
        // Other fields of the model do not appear in the card or the strip, so their changes are
        // ignored.
        if (field == F::SendCard || field == F::ResolveRef || field == F::Tracks) refresh();
    });
    connect(&state_, &WindowState::changed, this, &ResolveSendView::refresh);
    connect(&state_, &WindowState::paletteChanged, this, [this] {
        // Forgetting both the card and the strip text makes refresh() treat them as new. Otherwise
        // it would find equal contents and keep widgets in the old colours.
        shown_.reset();
        stripShown_.clear();
        panel_.setCard(std::nullopt);
        refresh();
    });
    // Shows whatever the model already holds; the signals above report later changes only.
    refresh();
}

// Names repeat, "heading" for one, so the first visible match is returned. isVisibleTo() asks
// whether a widget would show if the given ancestor did, so this works before the window is on
// screen. The second test, against the card, finds the card's children even while the card itself
// is hidden.
QWidget* ResolveSendView::part(const QString& name) const {
    for (QWidget* w : panel_.findChildren<QWidget*>(name))
        if (w->isVisibleTo(&panel_) || (panel_.card() && w->isVisibleTo(panel_.card()))) return w;
    return nullptr;
}

// Brings the panel in line with the model and may be called at any time; with nothing changed it
// builds nothing. The card and the strip are handled one after the other, so the strip stays
// current behind a card and is ready when the card closes.
void ResolveSendView::refresh() {
    const Lang lang = state_.lang();
    const std::optional<SendCard>& card = state_.model().send().card();
    if (card) {
        SendCard sameProgress = *card;
        // Takes the shown progress into the copy, so the comparison below covers everything else
        // in the card. Going from 0.5 to 0.75 with the rest equal then updates the text and bar in
        // place.
        if (shown_) sameProgress.progress = shown_->progress;
        if (shown_ && sameProgress == *shown_ && shownLang_ == lang && panel_.card()) {
            // Only the render moved on: the percentage and the bar follow.
            if (percent_)
                percent_->setText(L(K::sendRendering, lang) + QLatin1Char(' ') +
                                  SendPanelTexts::percent(card->progress));
            if (bar_) bar_->setFraction(card->progress);
            shown_ = card;
        } else if (!shown_ || *shown_ != *card || shownLang_ != lang) {
            // buildTexts() sets these for a rendering card alone; without the reset they could
            // still point into the previous card.
            percent_ = nullptr;
            bar_ = nullptr;
            QWidget* texts = buildTexts(*card, lang);
            QWidget* buttons = buildButtons(*card, lang);
            // The phase is passed on by its number, so SendCard::Phase and SendPhase must list
            // their values in the same order. `buttons` is null while the card is busy.
            panel_.setCard(static_cast<SendPhase>(static_cast<int>(card->phase)), texts, buttons);
            shown_ = card;
            shownLang_ = lang;
        }
    } else if (shown_ || panel_.card()) {
        shown_.reset();
        panel_.setCard(std::nullopt);
    }

    const std::optional<ResolveRef>& ref = state_.model().resolveRef();
    if (ref && ref->originFrame) {
        // Everything the strip shows goes into one string, with the language number at the end. A
        // track change that leaves the montage text as it was causes no rebuild.
        const QString key = montageText(*ref, state_.model().tracks(), lang) + QLatin1Char('\n') + ref->timeline +
                            QLatin1Char('\n') + QString::number(static_cast<int>(lang));
        if (key != stripShown_) {
            stripShown_ = key;
            panel_.setStripLines(buildStrip(lang));
        }
    } else if (!stripShown_.isEmpty() || panel_.strip()) {
        stripShown_.clear();
        panel_.setStripLines(nullptr);
    }
}

// Builds the text side of a card as a column of blocks: the edit, the processing, the contents,
// the transfer. The middle two appear when the card has data for them. The result has no parent
// and passes to the panel, while the object names set here are the ones part() looks up.
QWidget* ResolveSendView::buildTexts(const SendCard& card, Lang lang) {
    const Palette pal = state_.pal();
    QWidget* content = column(5);
    const auto block = [content] {
        QWidget* b = column(2, content);
        content->layout()->addWidget(b);
        return b;
    };
    const auto heading = [&](QWidget* b, const QString& text) {
        add(b, "heading", new TextLabel(text, font(QFont::DemiBold), pal.text, 0));
    };

    QWidget* edit = block();
    heading(edit, L(K::cardMontage, lang));
    add(edit, "montage", new TextLabel(card.montage, font(), pal.dim, 0));
    if (!card.source.isEmpty())
        add(edit, "route",
            new TextLabel(L(K::destSource, lang) + QStringLiteral(": ") + card.source + QStringLiteral(" → ") +
                              L(K::destTarget, lang) + QStringLiteral(": ") + card.dest,
                          font(), pal.dim, 2));

    if (!card.proc.empty()) {
        QWidget* proc = block();
        proc->setObjectName(QStringLiteral("processing"));
        heading(proc, L(K::cardProcessing, lang));
        for (const ProcLine& line : card.proc) {
            const ProcLook look = procLook(line.state, pal);
            auto* row = new QWidget(proc);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(5);
            h->addWidget(new Glyph(QString::fromLatin1(look.icon), look.color, 10, 12), 0, Qt::AlignTop);
            auto* key = new TextLabel(L(line.key, lang) + QStringLiteral(": "), font(QFont::Medium), pal.text, 1);
            key->setMinimumWidth(key->sizeHint().width()); // the detail wraps instead
            h->addWidget(key, 0, Qt::AlignTop);
            auto* detail = new TextLabel(line.detail, font(), look.color, 0);
            detail->setObjectName(QStringLiteral("procDetail"));
            h->addWidget(detail, 1, Qt::AlignTop);
            proc->layout()->addWidget(row);
        }
    }

    // Either value opens the block, and fmt() writes the other one's place holder. sumPeak on its
    // own does not open it, though overZero() reads it once the block is there.
    if (card.sumLUFS || card.sumTP) {
        QWidget* contents = block();
        contents->setObjectName(QStringLiteral("contents"));
        heading(contents, SendPanelTexts::contentsHeading(lang));
        add(contents, "contentsNote",
            new TextLabel(SendPanelTexts::contentsLead(lang) +
                              returnedTracksNote(lang, card.sumMaster, card.sumLimiter),
                          font(), pal.dim, 0));
        add(contents, "sum",
            new TextLabel(SendPanelTexts::sumPrefix(lang) + fmt(card.sumLUFS, QStringLiteral("LUFS"), lang) +
                              QStringLiteral(" · ") + fmt(card.sumTP, QStringLiteral("dBTP"), lang),
                          digitsFont(12), pal.text, 1));
        if (SendPanelTexts::overZero(card))
            add(contents, "overZero", new TextLabel(SendPanelTexts::overZeroWarning(lang), font(), pal.warn, 0));
    }

    QWidget* transfer = block();
    heading(transfer, L(K::cardTransfer, lang));
    using P = SendCard::Phase;
    switch (card.phase) {
    case P::checking:
        add(transfer, "transfer", new TextLabel(L(K::sendChecking, lang), font(), pal.text, 0));
        break;
    case P::rendering: {
        // refresh() later writes to this label through QLabel::setText(), which leaves full_ as it
        // was. That works because `lines` is 0; an eliding label would bring back the old
        // percentage at its next resize.
        percent_ =
            add(transfer, "percent",
                new TextLabel(L(K::sendRendering, lang) + QLatin1Char(' ') + SendPanelTexts::percent(card.progress),
                              font(), pal.text, 0));
        bar_ = new ProgressBar(260, transfer);
        bar_->setObjectName(QStringLiteral("bar"));
        bar_->setFraction(card.progress);
        transfer->layout()->addWidget(bar_);
        break;
    }
    case P::writing:
        add(transfer, "transfer", new TextLabel(L(K::sendWriting, lang), font(), pal.text, 0));
        break;
    case P::waiting:
        add(transfer, "transfer",
            new TextLabel(fillCounts(L(K::sendWaiting, lang), {card.written}, lang), font(), pal.text, 0));
        if (card.waitedLong) add(transfer, "longWait", new TextLabel(L(K::sendWaitingLong, lang), font(), pal.warn, 0));
        break;
    case P::done:
    case P::already:
        add(transfer, "transfer",
            new TextLabel(L(card.phase == P::done ? K::sendDone : K::sendAlready, lang), font(), pal.text, 0));
        // Elided in the middle, so that the start of the project name and the track numbers at the
        // end both stay readable.
        add(transfer, "target",
            new TextLabel(L(K::destTarget, lang) + QStringLiteral(": ") + card.project + QStringLiteral(" / ") +
                              card.timeline + QStringLiteral(" · ") + L(K::tracksWord, lang) + QLatin1Char(' ') +
                              card.tracksText,
                          font(), pal.dim, 2, Qt::ElideMiddle));
        if (!card.identity.isEmpty()) add(transfer, "identity", new TextLabel(card.identity, font(), pal.dim, 1));
        if (!card.names.isEmpty())
            add(transfer, "names", new TextLabel(SendPanelTexts::names(card.names), font(), pal.dim, 1));
        // An "already" card shares the lines above but gets no hint. A note in the card takes the
        // place of the standard hint.
        if (card.phase == P::done)
            add(transfer, "hint",
                new TextLabel(card.note.isEmpty() ? L(K::sendDoneHint, lang) : card.note, font(), pal.text, 0));
        break;
    case P::failed:
        add(transfer, "transfer",
            new TextLabel(L(K::sendFailedTitle, lang) + QStringLiteral(": ") + card.cause, font(), pal.warn, 0));
        add(transfer, "recover",
            new TextLabel(card.recover.isEmpty() ? L(K::sendRecover, lang) : card.recover, font(), pal.dim, 0));
        break;
    }
    // Takes up any spare height, so the blocks stay together at the top.
    static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
    return content;
}

QWidget* ResolveSendView::buildButtons(const SendCard& card, Lang lang) {
    using P = SendCard::Phase;
    // A card that is checking, rendering or writing gets no buttons at all, not even Close.
    if (card.busy()) return nullptr;
    QWidget* buttons = column(4);
    const auto button = [&](const char* name, K label, std::function<void()> run) {
        KeyButtonSpec spec;
        spec.label = L(label, lang);
        spec.minWidthPx = 26;
        spec.compact = true;
        auto* b = new KeyButton(spec, buttons);
        b->setObjectName(QString::fromLatin1(name));
        // With the view as context, the connection ends when the view is destroyed, so the lambdas
        // never run on a dead `this`.
        connect(b, &KeyButton::clicked, this, std::move(run));
        static_cast<QVBoxLayout*>(buttons->layout())->addWidget(b, 0, Qt::AlignHCenter);
    };
    // Both resend buttons share this. An empty action is allowed: the click then does nothing.
    const auto resend = [this] {
        if (actions_.send) actions_.send(true);
    };
    if (card.phase == P::failed) button("retry", K::sendRetry, resend);
    if (card.phase == P::already) button("again", K::sendAgain, resend);
    if ((card.phase == P::waiting || card.phase == P::done) && !card.folder.isEmpty()) {
        // The button keeps its own copy of the path, because `card` refers to the model's card,
        // which may be replaced before the click.
        const QString folder = card.folder;
        button("reveal", K::sendReveal, [this, folder] {
            if (actions_.viewer) actions_.viewer->showItem(folder);
        });
    }
    button("close", K::sendClose, [this] {
        if (actions_.dismiss) actions_.dismiss();
    });
    return buttons;
}

// Builds the line shown when there is no card. The model must hold a Resolve link, since it is
// dereferenced without a test here; refresh() checks that before calling.
QWidget* ResolveSendView::buildStrip(Lang lang) {
    const Palette pal = state_.pal();
    const ResolveRef& ref = *state_.model().resolveRef();
    QWidget* lines = column(3);
    auto* row = new QWidget(lines);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    const int box = Icons::boxPx(kFontPx);
    h->addWidget(new Glyph(QStringLiteral("info.circle"), pal.dim, box, box), 0, Qt::AlignVCenter);
    // Elided in the middle, which keeps the clip count at the start and a skipped count at the
    // end.
    auto* edit = new TextLabel(montageText(ref, state_.model().tracks(), lang), font(QFont::Medium), pal.text, 1,
                               Qt::ElideMiddle);
    edit->setObjectName(QStringLiteral("stripEdit"));
    h->addWidget(edit, 1, Qt::AlignVCenter);
    lines->layout()->addWidget(row);
    add(lines, "stripText", new TextLabel(fillPrintf(L(K::sendStrip, lang), {ref.timeline}), font(), pal.dim, 0));
    return lines;
}

} // namespace zuvo::app
