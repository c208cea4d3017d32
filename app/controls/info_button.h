// A small "info.circle" symbol beside a row title; a click opens its
// explanation in a popup below it, a second click (or a click elsewhere,
// or Esc) closes it. Assistive technologies read it named after its row
// (nameFor) with the explanation as its description.
#pragma once

#include <QPointer>

#include "controls/control.h"
#include "shell/core/lang.h"

#include <QFrame>

namespace zuvo::app {

class InfoButton : public Control {
    Q_OBJECT
public:
    static constexpr int kSymbolPx = 12;
    static constexpr int kColumnPx = 280;
    static constexpr int kPaddingPx = 12;

    // `name`: what assistive technologies call it, see nameFor.
    InfoButton(QString text, const QString& name, QWidget* parent = nullptr);

    // "About “<subject>”" in `lang`: the name of the button beside `subject`.
    static QString nameFor(const QString& subject, Lang lang);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool shown() const { return popup_ && popup_->isVisible(); }
    // The open popup, null while closed.
    QFrame* popup() const { return shown() ? popup_.data() : nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void axPress() override { toggle(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void toggle();
    void open();

    QString text_;
    QPointer<QFrame> popup_;
};

// The title text of an inspector row or section: Typo::label in the
// palette's text colour, nothing else.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(QString text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace zuvo::app
