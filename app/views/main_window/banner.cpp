#include "views/main_window/banner.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "controls/control.h"
#include "controls/icons.h"
#include "controls/key_button.h"
#include "model/project_model.h"
#include "model/render_results.h"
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

BannerChoice bannerChoice(const std::optional<Notice>& issue, const std::optional<Blocked>& blocked,
                          const std::vector<Track>& tracks, Lang lang) {
    if (issue) return {BannerChoice::Kind::notice, noticeText(*issue, lang)};
    if (blocked)
        return {BannerChoice::Kind::failure, L(K::bannerFailed, lang) + QStringLiteral(": ") +
                                                 humanError(namingTrack(blocked->token, tracks, lang), lang)};
    return {};
}

Banner::Banner(WindowState& state, QWidget* parent)
    : QWidget(parent), state_(state), text_(new QLabel(this)), close_(compactButton(this)),
      retry_(compactButton(this)) {
    auto* row = new QHBoxLayout(this);
    // 12 × 6 of room; the button's outset counts towards the right side.
    row->setContentsMargins(12, 6, 12 - Control::kOutsetPx, 6);
    row->setSpacing(10);
    row->addWidget(new WarnMark(this));
    text_->setFont(viewFont(12));
    text_->setTextFormat(Qt::PlainText); // file names and engine texts are never markup
    text_->setWordWrap(true);
    text_->setMaximumHeight(2 * QFontMetrics(text_->font()).lineSpacing());
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(text_, 1);
    row->addWidget(close_);
    row->addWidget(retry_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    connect(close_, &KeyButton::clicked, this, [this] { state_.model().setIssue(std::nullopt); });
    connect(retry_, &KeyButton::clicked, this,
            [this] { [](ProjectModel* m) -> QCoro::Task<> { co_await m->render(); }(&state_.model()); });
    connect(&state_, &WindowState::changed, this, &Banner::refresh);
    connect(&state_.model(), &ProjectModel::changed, this, [this] { refresh(); });
    connect(&state_.model().results(), &parts::RenderResults::changed, this, [this] { refresh(); });
    refresh();
}

void Banner::refresh() {
    const Lang lang = state_.lang();
    const ProjectModel& model = state_.model();
    choice_ = bannerChoice(model.issue(), model.results().blocked(), model.tracks(), lang);
    setVisible(choice_.kind != BannerChoice::Kind::none);
    text_->setText(choice_.text);
    QPalette colors = text_->palette();
    colors.setColor(QPalette::WindowText, themePalette(this).text);
    text_->setPalette(colors);
    close_->setVisible(choice_.kind == BannerChoice::Kind::notice);
    retry_->setVisible(choice_.kind == BannerChoice::Kind::failure);
    close_->setLabel(L(K::bannerClose, lang));
    retry_->setLabel(L(K::bannerRetry, lang));
}

void Banner::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(pal.warn, 0.16));
    painter.fillRect(QRect(0, height() - 1, width(), 1), withAlpha(pal.warn, 0.6));
}

} // namespace zuvo::app
