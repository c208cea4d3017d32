#include "views/video/video_picture.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controls/key_button.h"
#include "controls/static_render.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "video/monitor/ffmpeg_player.h"
#include "video/monitor/video_monitor.h"
#include "views/common/busy_widgets.h"
#include "views/common/tone.h"

namespace zuvo::app {

namespace {
QRectF fitted(QSizeF picture, const QRectF& area) {
    if (picture.isEmpty()) return {};
    const QSizeF size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}
} // namespace

VideoPicture::VideoPicture(VideoMonitor& monitor, FfmpegPlayer* player, QWidget* parent)
    : QWidget(parent), monitor_(monitor), player_(player), message_(new QWidget(this)), text_(new QLabel(message_)),
      button_(new KeyButton({.minWidthPx = 60, .compact = true}, message_)), loading_(new QWidget(this)),
      spinner_(new Spinner(16, loading_)) {
    auto* m = new QVBoxLayout(message_);
    m->setContentsMargins(14, 14, 14, 14);
    m->setSpacing(10);
    m->addStretch(1);
    text_->setObjectName(QStringLiteral("message"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setFont(Typo::help());
    m->addWidget(text_);
    m->addWidget(button_, 0, Qt::AlignHCenter);
    m->addStretch(1);
    connect(button_, &KeyButton::clicked, this, [this] {
        if (openPanel) openPanel(relink_);
    });
    auto* l = new QVBoxLayout(loading_);
    l->setSpacing(8);
    l->addStretch(1);
    l->addWidget(spinner_, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(loading_);
    loadingText->setObjectName("loadingText");
    loadingText->setFont(Typo::help());
    loadingText->setAlignment(Qt::AlignCenter);
    l->addWidget(loadingText);
    l->addStretch(1);
    if (player_) connect(player_, &FfmpegPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QColor VideoPicture::messageColour(const Palette& pal) { return readableOn(pal.dim, backdrop(), kMessageContrast); }

void VideoPicture::setLang(Lang lang) {
    lang_ = lang;
    refresh();
}

void VideoPicture::refresh() {
    const VideoState state = monitor_.state();
    QPalette dim = text_->palette();
    dim.setColor(QPalette::WindowText, messageColour(themePalette(this)));
    text_->setPalette(dim);
    auto* loadingText = loading_->findChild<QLabel*>("loadingText");
    loadingText->setPalette(dim);
    loadingText->setText(L(K::videoLoading, lang_));
    loading_->setVisible(state.is(VideoState::Kind::Loading));
    const bool message = !state.is(VideoState::Kind::Loading) && !state.is(VideoState::Kind::Ready);
    message_->setVisible(message);
    relink_ = state.is(VideoState::Kind::Missing);
    if (state.is(VideoState::Kind::None)) text_->setText(L(K::videoDropHint, lang_));
    else if (state.is(VideoState::Kind::Missing)) text_->setText(L(K::videoMissing, lang_));
    else if (state.is(VideoState::Kind::Unsupported)) text_->setText(L(state.key, lang_));
    button_->setLabel(L(relink_ ? K::videoRelink : K::videoAdd, lang_));
    update();
}

QString VideoPicture::messageText() const { return message_->isVisibleTo(this) ? text_->text() : QString(); }

QString VideoPicture::badgeText() const {
    if (!monitor_.state().is(VideoState::Kind::Ready)) return {};
    switch (monitor_.outside()) {
    case VideoOutside::Inside:
        return {};
    case VideoOutside::Before:
        return L(K::videoBefore, lang_);
    case VideoOutside::After:
        return L(K::videoAfter, lang_);
    }
    return {};
}

void VideoPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    message_->setGeometry(rect());
    loading_->setGeometry(rect());
    if (player_) player_->setTargetSize(size() * devicePixelRatioF());
}

void VideoPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), backdrop());
    if (!monitor_.state().is(VideoState::Kind::Ready)) return;
    const QImage* image = nullptr;
    if (staticRender(this) && monitor_.still()) image = &*monitor_.still();
    else if (player_ && !player_->frame().isNull()) image = &player_->frame();
    else if (monitor_.still()) image = &*monitor_.still(); // until the first frame arrives
    if (image) painter.drawImage(fitted(image->size(), rect()), *image);

    const QString badge = badgeText();
    if (badge.isEmpty()) return;
    const Palette p = themePalette(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Typo::help());
    const QFontMetricsF fm(Typo::help());
    const QSizeF size(fm.horizontalAdvance(badge) + 16, fm.height() + 6);
    const QRectF pill(8, height() - 8 - size.height(), size.width(), size.height());
    QColor fill = p.panel;
    fill.setAlphaF(0.88);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(p.text);
    painter.drawText(pill, Qt::AlignCenter, badge);
}

} // namespace zuvo::app
