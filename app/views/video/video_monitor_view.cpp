/*
 * Builds the header, picture and footer once, then keeps them current through a single refresh()
 * that rewrites texts, colours, button states and visibility from the monitor, model, settings and
 * window state. Button clicks change those sources rather than the widgets, and the resulting
 * change signals lead back to refresh(). Heights are settled separately: the footer's wrapped
 * parts are measured at the present width, and the picture's height comes from the display size,
 * width and budget. Both are worked out again on refresh and on resize. Dropped files are handed
 * to the importer later, from the event loop.
 */
#include "views/video/video_monitor_view.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/key_button.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "shell/core/settings.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "video/monitor/ffmpeg_player.h"
#include "video/monitor/video_monitor.h"
#include "views/common/busy_widgets.h"
#include "views/common/flow_layout.h"
#include "views/common/name_tip.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/video/video_picture.h"
#include "views/video/video_texts.h"

namespace zuvo::app {

namespace {
const QString kKeepOnTop = QStringLiteral("videoKeepOnTop");
// Ten milliseconds counted in samples, the unit of the monitor's offset: 480 samples in 0.01 s
// means 48,000 a second.
constexpr std::int64_t kTenMs = 480;
// The true minus sign, U+2212, used in the button labels in place of a hyphen.
const QString kMinus = QString(QChar(0x2212));

QLabel* label(const QFont& font, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

// One line that asks for its whole text and, given less room, shows it
// shortened in the middle to the width it got.
class ShortenedLine : public QLabel {
public:
    ShortenedLine(const QFont& font, QWidget* parent, Qt::TextElideMode where = Qt::ElideMiddle)
        : QLabel(parent), where_(where) {
        setTextFormat(Qt::PlainText);
        setFont(font);
    }
    // Shortened afresh from the full text at the current width. text() itself stays whole, so a
    // wider line shows more again without being set anew.
    QString shownText() const { return fontMetrics().elidedText(text(), where_, width()); }
    // A least width of zero lets the layout squeeze the line. QLabel's own answer for unwrapped
    // text is the whole text's width, which would keep a narrow column from shrinking past a long
    // file name.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), int(alignment() | Qt::AlignVCenter), shownText());
    }

private:
    Qt::TextElideMode where_;
};
} // namespace

// Creates every widget first, then connects the signals, and calls refresh() last, because
// refresh() uses the member pointers and looks buttons up by name without checking for null. The
// state, its model and the monitor are held by reference and must outlive the view.
VideoMonitorView::VideoMonitorView(WindowState& state, bool detached, QWidget* parent)
    : QWidget(parent), state_(state), model_(state.model()), monitor_(state.model().videoPart().monitor()),
      detached_(detached) {
    setAcceptDrops(true);
    // Docked, the view is as tall as its sections; alone it fills the window.
    if (!detached_) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    // A narrow dock shortens the title rather than cutting a letter in two.
    title_ = new ShortenedLine(Typo::label(), header, Qt::ElideRight);
    title_->setObjectName(QStringLiteral("title"));
    row->addWidget(title_, 1);
    row->addSpacing(4);
    // Which buttons exist depends on the mode, fixed for the view's life. refresh() branches on
    // the same flag, so a button added to one mode here must be looked up in that mode alone.
    if (detached_) {
        connect(addButton(row, "keepOnTop", "pin.fill", 24), &KeyButton::clicked, this, [this] {
            Settings& s = state_.settings();
            s.setBoolean(kKeepOnTop, !s.boolean(kKeepOnTop, true));
        });
        connect(addButton(row, "play", "play.fill", 24), &KeyButton::clicked, this, [this] {
            if (model_.transport().playing()) model_.transport().stop();
            else model_.play();
        });
    }
    connect(addButton(row, "add", "folder", 24), &KeyButton::clicked, this,
            [this] { importVideoPanel(model_, false, state_.lang()); });
    connect(addButton(row, detached_ ? "dock" : "detach",
                      detached_ ? "arrow.down.left.square" : "arrow.up.right.square", 24),
            &KeyButton::clicked, this,
            [this] { monitor_.setMode(detached_ ? VideoMode::Docked : VideoMode::Detached); });
    if (!detached_)
        connect(addButton(row, "hide", "eye.slash", 24), &KeyButton::clicked, this,
                [this] { monitor_.setMode(VideoMode::Hidden); });
    connect(addButton(row, "remove", "xmark", 24), &KeyButton::clicked, this, [this] { monitor_.clear(true); });
    stack->addWidget(header);

    // The cast gives null when the monitor's player is of another kind, and the picture is then
    // handed that null.
    picture_ = new VideoPicture(monitor_, dynamic_cast<FfmpegPlayer*>(&monitor_.player()), this);
    picture_->openPanel = [this](bool relink) { importVideoPanel(model_, relink, state_.lang()); };
    stack->addWidget(picture_, 1);

    footer_ = new QWidget(this);
    auto* f = new QVBoxLayout(footer_);
    f->setContentsMargins(10, 10, 10, 10);
    f->setSpacing(6);
    fileName_ = new ShortenedLine(Typo::label(), footer_);
    fileName_->setObjectName(QStringLiteral("fileName"));
    f->addWidget(fileName_);
    info_ = label(Typo::help(), footer_);
    info_->setWordWrap(true);
    f->addWidget(info_);

    startRow_ = new QWidget(footer_);
    auto* start = new QHBoxLayout(startRow_);
    start->setContentsMargins(0, 0, 0, 0);
    start->setSpacing(6);
    startLabel_ = label(Typo::label(), startRow_);
    start->addWidget(startLabel_);
    start->addStretch(1);
    startValue_ = label(digitsFont(11), startRow_);
    start->addWidget(startValue_);
    f->addWidget(startRow_);

    extractRow_ = new QWidget(footer_);
    auto* ex = new QHBoxLayout(extractRow_);
    ex->setContentsMargins(0, 0, 0, 0);
    ex->setSpacing(8);
    KeyButton* extract = addButton(ex, "extract", "waveform", 26);
    connect(extract, &KeyButton::clicked, this, [this] { extractVideoAudioPanel(model_); });
    progress_ = new ProgressBar(60, extractRow_);
    ex->addWidget(progress_);
    // The click just raises a flag, fetched at that moment. The progress bar and this button stay
    // until the model's extraction state becomes empty and refresh() hides them.
    connect(addButton(ex, "cancel", {}, 26), &KeyButton::clicked, this,
            [this] { monitor_.extractFlag()->cancel = true; });
    ex->addStretch(1);
    f->addWidget(extractRow_);

    // The offset buttons go onto a second line rather than over each other
    // in a narrow column.
    auto* offsets = offsets_ = new QWidget(footer_);
    auto* off = new FlowLayout(4, 0, offsets);
    off->setContentsMargins(0, 0, 0, 0);
    // The outer pair goes through nudge(), one step either way, which the help text gives in
    // frames; the inner pair shifts the offset by samples. From an offset of 1000, minus10 asks
    // for 520 and plus10 for 1480.
    connect(addButton(off, "minus1", {}, 26), &KeyButton::clicked, this, [this] { monitor_.nudge(-1); });
    connect(addButton(off, "minus10", {}, 26), &KeyButton::clicked, this,
            [this] { monitor_.setOffset(monitor_.offsetSamples() - kTenMs); });
    connect(addButton(off, "zero", {}, 26), &KeyButton::clicked, this, [this] { monitor_.setOffset(0); });
    connect(addButton(off, "plus10", {}, 26), &KeyButton::clicked, this,
            [this] { monitor_.setOffset(monitor_.offsetSamples() + kTenMs); });
    connect(addButton(off, "plus1", {}, 26), &KeyButton::clicked, this, [this] { monitor_.nudge(1); });
    f->addWidget(offsets);
    stack->addWidget(footer_);

    connect(&monitor_, &VideoMonitor::changed, this, [this] { refresh(); });
    // This signal and the transport's and settings' below report more than the view shows, so each
    // is narrowed to the one field or key that refresh() reads. The monitor's changes are all
    // taken.
    connect(&model_.videoPart(), &parts::Video::changed, this, [this](parts::Video::Field field) {
        if (field == parts::Video::Field::Extracting) refresh();
    });
    connect(&model_.transport(), &parts::Transport::changed, this, [this](parts::Transport::Field field) {
        if (field == parts::Transport::Field::Playing) refresh();
    });
    connect(&state_, &WindowState::changed, this, [this] { refresh(); });
    connect(&state_.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key == kKeepOnTop) refresh();
    });
    refresh();
}

// The button's parent is the widget the layout is installed on, so the layout must already belong
// to one. The object name is the key by which button() finds it later.
KeyButton* VideoMonitorView::addButton(QLayout* row, const QString& name, const QString& icon, double minW) {
    auto* b = new KeyButton({.icon = icon, .minWidthPx = minW, .compact = true}, row->parentWidget());
    b->setObjectName(name);
    row->addWidget(b);
    return b;
}

// Searches the whole tree below the view and returns null for a name not built in this mode, such
// as "hide" in the separate window.
KeyButton* VideoMonitorView::button(const QString& name) const { return findChild<KeyButton*>(name); }

void VideoMonitorView::setPictureBudget(std::optional<double> budget) {
    budget_ = budget;
    applyPictureHeight();
}

std::optional<double> VideoMonitorView::pictureH() const {
    return videoview::pictureHeight(monitor_.displaySize(), width(), budget_);
}

void VideoMonitorView::applyPictureHeight() {
    if (const auto h = pictureH()) picture_->setFixedHeight(int(std::lround(*h)));
    else {
        picture_->setMinimumHeight(0);
        picture_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void VideoMonitorView::fitFooter() {
    const QMargins m = footer_->layout()->contentsMargins();
    // The footer is as wide as the view, since the outer layout has no margins. With the footer's
    // 10 on each side, a view 300 wide leaves 280 for text. The floor of 1 keeps the measuring
    // rectangle valid when the view is narrower than the margins.
    const int width = std::max(this->width() - m.left() - m.right(), 1);
    // Measured by the text itself: the label's own answer grows with the
    // least height it was given.
    const int height = info_->fontMetrics()
                           .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap, info_->text())
                           .height();
    // Written only on a difference, so a pass that changes nothing asks for no new layout.
    if (height != info_->minimumHeight()) info_->setMinimumHeight(height);
    const int lines = offsets_->layout()->heightForWidth(width);
    if (lines != offsets_->minimumHeight()) offsets_->setMinimumHeight(lines);
}

// A new width changes where the footer wraps as well as the picture's height, so both are worked
// out again.
void VideoMonitorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitFooter();
    applyPictureHeight();
}

QString VideoMonitorView::infoText() const { return info_->text(); }
QString VideoMonitorView::startText() const { return startValue_->text(); }
QString VideoMonitorView::fileNameText() const { return fullName_; }
// The cast holds because the constructor makes both fileName_ and title_ as ShortenedLine, a class
// known only inside this source file. Any replacement for either must be of that class too.
QString VideoMonitorView::fileNameShown() const { return static_cast<const ShortenedLine*>(fileName_)->shownText(); }
QString VideoMonitorView::titleShown() const { return static_cast<const ShortenedLine*>(title_)->shownText(); }

// Safe to repeat: it reads the current state and keeps no record of what changed. Colours and
// language are set again each time, since a window state change may alter either.
void VideoMonitorView::refresh() {
    const Lang lang = state_.lang();
    const Palette p = state_.pal();
    for (QLabel* l : {title_, fileName_, startLabel_, startValue_}) {
        QPalette pal = l->palette();
        // ShortenedLine paints with this palette role, so the title and file name follow the theme
        // through it just as the plain labels do.
        pal.setColor(QPalette::WindowText, p.text);
        l->setPalette(pal);
    }
    QPalette dim = info_->palette();
    dim.setColor(QPalette::WindowText, p.dim);
    info_->setPalette(dim);
    title_->setText(L(K::videoTitle, lang));

    if (detached_) {
        // The default of true matches the one in the click handler: with nothing stored the pin
        // shows as on, and the first click stores false.
        const bool onTop = state_.settings().boolean(kKeepOnTop, true);
        KeyButton* pin = button("keepOnTop");
        // Starts from the button's present spec, so what is not set below, such as its minimum
        // width, is kept.
        KeyButtonSpec spec = pin->spec();
        spec.icon = onTop ? "pin.fill" : "pin";
        spec.on = onTop;
        spec.toggle = true;
        spec.name = tr3(lang, QStringLiteral("Mereu deasupra"), QStringLiteral("Keep on top"),
                        QStringLiteral("Siempre encima"));
        spec.help = L(onTop ? K::videoKeepOnTopOn : K::videoKeepOnTopOff, lang);
        pin->setSpec(spec);
        KeyButton* play = button("play");
        play->setIcon(model_.transport().playing() ? "pause.fill" : "play.fill");
        play->setOn(model_.transport().playing());
        play->setHelp(L(model_.transport().playing() ? K::stop : K::play, lang));
    }
    button("add")->setHelp(L(K::videoAdd, lang));
    if (detached_) button("dock")->setHelp(L(K::videoDock, lang));
    else {
        button("detach")->setHelp(L(K::videoDetach, lang));
        button("hide")->setHelp(L(K::videoHide, lang));
    }
    button("remove")->setHelp(L(K::videoRemove, lang));

    const bool ready = monitor_.state().is(VideoState::Kind::Ready);
    // The texts below are filled in even while the footer is hidden, so it is complete as soon as
    // the video is ready.
    footer_->setVisible(ready);
    const auto& ref = monitor_.ref();
    // The name without its folders, "/clips/take.mov" giving "take.mov", or an empty string
    // without a reference. It is kept whole here because the label may paint it shortened.
    fullName_ = ref ? QFileInfo(ref->path).fileName() : QString();
    fileName_->setVisible(ref.has_value());
    fileName_->setText(fullName_);
    // A tooltip would read tags in the name: it is escaped to show as written.
    setNameTip(fileName_, fullName_);
    info_->setText(videoview::infoLine(monitor_.displaySize(), monitor_.fps(), monitor_.duration(),
                                       monitor_.hasAudioTrack(), lang));
    // Must follow the new information text, whose wrapped height it measures.
    fitFooter();
    startLabel_->setText(L(K::videoStart, lang));
    startValue_->setText(videoview::startValue(monitor_.offsetSamples(), monitor_.fps(), lang));
    startRow_->setToolTip(L(K::videoStartHelp, lang));

    extractRow_->setVisible(monitor_.hasAudioTrack());
    // Presence, not value, marks a running extraction: a fraction of 0 still shows the bar and the
    // cancel button and disables the extract button, while an empty value hides the first two and
    // enables the last.
    const std::optional<double> extracting = model_.videoPart().extracting();
    KeyButton* extract = button("extract");
    extract->setLabel(L(extracting ? K::videoExtracting : K::videoExtract, lang));
    extract->setHelp(L(K::videoExtractHelp, lang));
    extract->setEnabled(!extracting);
    progress_->setVisible(extracting.has_value());
    progress_->setFraction(extracting.value_or(0));
    button("cancel")->setVisible(extracting.has_value());
    button("cancel")->setLabel(L(K::cancel, lang));

    const QString frameUnit = L(K::videoFrameUnit, lang);
    button("minus1")->setLabel(kMinus + "1");
    button("minus1")->setHelp(kMinus + "1 " + frameUnit);
    button("minus10")->setLabel(kMinus + "10 ms");
    button("zero")->setLabel(L(K::videoReset, lang));
    button("plus10")->setLabel("+10 ms");
    button("plus1")->setLabel("+1");
    button("plus1")->setHelp("+1 " + frameUnit);

    picture_->setLang(lang);
    // The display size may have changed along with the monitor, so the picture's height is worked
    // out again here and not just on resize.
    applyPictureHeight();
    update();
}

void VideoMonitorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), state_.pal().panel);
}

// Accepts anything that carries URLs, without looking at the kind of file; sorting them out is
// left to the importer.
void VideoMonitorView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void VideoMonitorView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void VideoMonitorView::dropEvent(QDropEvent* event) {
    // One call per file, in drop order, each on its own turn of the event loop.
    for (const QUrl& url : event->mimeData()->urls()) {
        // The URL is captured by value, as the event's data is not there to read once the timer
        // fires. The model, not the view, is the timer's context: the import still runs if the
        // view is gone by then, and is dropped if the model is.
        QTimer::singleShot(0, &model_, [model = &model_, url] { importMixed(*model, {url}); });
    }
    event->acceptProposedAction();
}

} // namespace zuvo::app
