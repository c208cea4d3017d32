// The row under the banner that reports a send back to Resolve (the send
// card) or, when no send is under way, shows the strip of the Resolve
// timeline the project came from. These are the frames: the card's text and
// button columns and the strip's lines are handed in by the send itself.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include "shell/theme/theme.h"

namespace zuvo::app {

class Spinner;
class WindowState;

enum class SendPhase { checking, rendering, writing, waiting, done, failed, already };

// Checking, rendering and writing.
bool sendBusy(SendPhase phase);
// warn when failed, music when done, else accent.
QColor sendTone(SendPhase phase, const Palette& palette);
// The phase's symbol; empty while busy (a spinner shows instead).
QString sendSymbol(SendPhase phase);

class SendCardFrame : public QWidget {
    Q_OBJECT
public:
    // `texts` and `buttons` become the card's two columns (either may be null).
    SendCardFrame(QWidget* texts, QWidget* buttons, QWidget* parent = nullptr);
    void setPhase(SendPhase phase);
    SendPhase phase() const { return phase_; }
    Spinner* spinner() const { return spinner_; }
    QWidget* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SendPhase phase_ = SendPhase::checking;
    Spinner* spinner_;
    QWidget* symbol_;
};

class ResolveStripFrame : public QWidget {
    Q_OBJECT
public:
    explicit ResolveStripFrame(QWidget* lines, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SendPanel : public QWidget {
    Q_OBJECT
public:
    explicit SendPanel(WindowState& state, QWidget* parent = nullptr);

    // The send card while a send is under way or finished; none removes it.
    void setCard(std::optional<SendPhase> phase, QWidget* texts = nullptr, QWidget* buttons = nullptr);
    // The strip's lines; shown while the project has a Resolve origin frame.
    void setStripLines(QWidget* lines);
    void refresh();

    SendCardFrame* card() const { return card_; }
    ResolveStripFrame* strip() const { return strip_; }

private:
    WindowState& state_;
    SendCardFrame* card_ = nullptr;
    ResolveStripFrame* strip_ = nullptr;
};

} // namespace zuvo::app
