#include "views/main_window/banner.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

#include "controls/control.h"
#include "controls/icons.h"
#include "controls/key_button.h"
#include "model/exporter.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/timeline_span.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"

namespace zuvo::app {

namespace {

class WarnMark : public QWidget {
public:
    explicit WarnMark(QWidget* parent) : QWidget(parent) { setFixedSize(Icons::boxPx(12), Icons::boxPx(12)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Icons::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(rect()), themePalette(this).warn);
    }
};

// The banner's text: as high as its lines need up to `maxLines`, and a
// vertical scroll bar beyond; never scrolled sideways, since it wraps.
class TextScroll : public QScrollArea {
public:
    TextScroll(QLabel* label, int maxLines, QWidget* parent) : QScrollArea(parent), label_(label), maxLines_(maxLines) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(label);
        // The banner's fill shows through.
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::min(label_->heightForWidth(width), maxLines_ * label_->fontMetrics().lineSpacing());
    }
    QSize sizeHint() const override {
        const int width = std::max(label_->sizeHint().width(), 1);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, label_->fontMetrics().lineSpacing()}; }

private:
    QLabel* label_;
    int maxLines_;
};

KeyButton* compactButton(QWidget* parent) {
    KeyButtonSpec spec;
    spec.minWidthPx = 26;
    spec.compact = true;
    return new KeyButton(spec, parent);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

namespace {

// What a click can do about a failure.
BannerChoice::Action mend(const ErrorToken& token, bool exportAgain) {
    using Action = BannerChoice::Action;
    const bool isExport = token == ErrorCode::Export;
    // An export's stems render failed with the engine code of its detail.
    const std::optional<ErrorCode> code =
        isExport && !token.detail().isEmpty() ? ErrorToken::read(token.detail()).code() : token.code();
    const QString& reason = token.cause().reason;
    // The mix is longer than a WAV file or memory holds: no retry renders
    // it until the project is shorter; the track that ends last shows where.
    if (reason == QLatin1String("too_large") || (reason == QLatin1String("too_long") && code != ErrorCode::IO))
        return Action::selectFarthest;
    // A source too long for memory must be split outside.
    if (reason == QLatin1String("too_long")) return Action::none;
    if (isExport) return exportAgain ? Action::retryExport : Action::none;
    return Action::retryRender;
}

} // namespace

BannerChoice bannerChoice(const std::optional<Notice>& issue, const std::optional<Blocked>& blocked,
                          const std::vector<Track>& tracks, bool exportAgain, Lang lang) {
    if (blocked) {
        const QString why = humanError(namingTrack(blocked->token, tracks, lang), lang);
        // An export's text says that the export failed; others are the processing's.
        const QString text =
            blocked->token == ErrorCode::Export ? why : L(K::bannerFailed, lang) + QStringLiteral(": ") + why;
        return {BannerChoice::Kind::failure, text, mend(blocked->token, exportAgain)};
    }
    if (issue) return {BannerChoice::Kind::notice, noticeText(*issue, lang), BannerChoice::Action::close};
    return {};
}

Banner::Banner(WindowState& state, QWidget* parent)
    : QWidget(parent), state_(state), text_(new QLabel(this)), scroll_(new TextScroll(text_, kMaxLines, this)),
      close_(compactButton(this)), retry_(compactButton(this)), farthest_(compactButton(this)) {
    auto* row = new QHBoxLayout(this);
    // 12 × 6 of room; the button's outset counts towards the right side.
    row->setContentsMargins(12, 6, 12 - Control::kOutsetPx, 6);
    row->setSpacing(10);
    row->addWidget(new WarnMark(this));
    text_->setFont(viewFont(12));
    text_->setTextFormat(Qt::PlainText); // file names and engine texts are never markup
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(scroll_, 1);
    row->addWidget(close_);
    row->addWidget(retry_);
    row->addWidget(farthest_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    connect(close_, &KeyButton::clicked, this, [this] { state_.model().setIssue(std::nullopt); });
    connect(retry_, &KeyButton::clicked, this, [this] {
        if (choice_.action == BannerChoice::Action::retryExport)
            [](ProjectModel* m) -> QCoro::Task<> { co_await m->exporter().retryExport(); }(&state_.model());
        else [](ProjectModel* m) -> QCoro::Task<> { co_await m->render(); }(&state_.model());
    });
    connect(farthest_, &KeyButton::clicked, this, [this] {
        if (const auto id = state_.model().timelineSpan().farthestTrack()) {
            state_.model().setSelectedID(*id);
            state_.revealTrack(*id);
        }
    });
    connect(&state_, &WindowState::changed, this, &Banner::refresh);
    connect(&state_.model(), &ProjectModel::changed, this, [this] { refresh(); });
    connect(&state_.model().results(), &parts::RenderResults::changed, this, [this] { refresh(); });
    refresh();
}

void Banner::refresh() {
    const Lang lang = state_.lang();
    const ProjectModel& model = state_.model();
    choice_ = bannerChoice(model.issue(), model.results().blocked(), model.tracks(), model.exporter().canRetry(), lang);
    setVisible(choice_.kind != BannerChoice::Kind::none);
    if (text_->text() != choice_.text) {
        text_->setText(choice_.text);
        // A stop of Tab, for scrolling a long message: read as the message.
        scroll_->setAccessibleName(choice_.text);
        scroll_->updateGeometry();
        updateGeometry();
    }
    // The window's palette, not the one this widget finds above it: a notice
    // set before the window is themed is drawn in the colours it shows.
    QPalette colors = text_->palette();
    colors.setColor(QPalette::WindowText, state_.pal().text);
    text_->setPalette(colors);
    using Action = BannerChoice::Action;
    close_->setVisible(choice_.action == Action::close);
    retry_->setVisible(choice_.action == Action::retryRender || choice_.action == Action::retryExport);
    farthest_->setVisible(choice_.action == Action::selectFarthest);
    close_->setLabel(L(K::bannerClose, lang));
    retry_->setLabel(L(K::bannerRetry, lang));
    farthest_->setLabel(L(K::bannerFarthest, lang));
}

void Banner::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(pal.warn, 0.16));
    painter.fillRect(QRect(0, height() - 1, width(), 1), withAlpha(pal.warn, 0.6));
}

} // namespace zuvo::app
