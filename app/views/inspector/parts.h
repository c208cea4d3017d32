// The small pieces both inspector tabs are built from (besides the captions
// of caption.h): the 1-pixel rule, status lines with a symbol, the fold
// header that opens and closes a section or card, the collapsible section,
// the module card, the titled row and the row of named stops.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "controls/control.h"
#include "shell/core/lang.h"
#include "shell/core/text_keys.h"
#include "views/common/tone.h"
#include "views/inspector/caption.h"

class QVBoxLayout;

namespace zuvo::app {

class PillSwitch;
class StepSlider;
class WindowState;

namespace insp {

// A text in the three languages from UTF-8 literals.
QString t3(Lang lang, const char* ro, const char* en, const char* es);

// A rule 1 pixel high across its parent, in the palette's line colour.
class Rule : public QWidget {
    Q_OBJECT
public:
    explicit Rule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol (11 px in a 14 px column) and a wrapping text, both in one tone.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void set(const QString& symbol, const QString& text, Tone tone);
    QString symbol() const { return symbol_; }
    QString text() const;
    Tone tone() const { return tone_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Tone tone_ = Tone::dim;
    Caption* text_;
};

// The header of a fold: a chevron, the title and a summary on the right. A
// click, or Space or Return while it holds the keyboard's focus, toggles its
// key in the open-state list. It takes the keyboard focus without drawing a
// ring; assistive technologies read the title and "expanded"/"collapsed".
class FoldHeader : public Control {
    Q_OBJECT
public:
    // `openWhenAbsent`: the section is open while its key is absent.
    FoldHeader(WindowState& state, QString key, QString title, bool openWhenAbsent, bool card,
               QWidget* parent = nullptr);
    bool open() const;
    QString key() const { return key_; }
    QString title() const { return title_; }
    void setSummary(const QString& summary, Tone tone = Tone::dim);
    QString summary() const { return summary_; }
    void toggle();

    QSize sizeHint() const override;
    QString axValue() const override;
    std::optional<bool> axExpanded() const override { return open(); }
    void axPress() override { toggle(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowState& state_;
    QString key_;
    QString title_;
    bool openWhenAbsent_;
    bool card_;
    QString summary_;
    Tone summaryTone_ = Tone::dim;
};

// A collapsible section: the header, the content while open (8 px below it,
// indented by `indentPx`), and a rule. The content is built by the caller
// into body() only when open() is true.
class FoldSection : public QWidget {
    Q_OBJECT
public:
    FoldSection(WindowState& state, QString key, QString title, bool openWhenAbsent, int indentPx, int spacingPx,
                QWidget* parent = nullptr);
    FoldHeader* header() const { return header_; }
    bool open() const { return header_->open(); }
    // The content's stack; null while closed.
    QVBoxLayout* body() const { return body_; }

private:
    FoldHeader* header_;
    QVBoxLayout* body_ = nullptr;
};

// What a module card shows, besides its body.
struct CardSpec {
    QString title; // full name: tooltip and accessible description of the header
    QString description;
    QString info;
    QString key;
    QString shortTitle; // header name, shown and read; the title when empty
    bool dim = false;   // drawn at 60 % opacity
};

// A foldable card: header (fold button with the short title and the value
// summary or "off", and the on/off switch), a warning line while folded, the
// body while unfolded (description line, then what the caller adds to
// body()), and a closing rule.
class ModuleCard : public QWidget {
    Q_OBJECT
public:
    ModuleCard(WindowState& state, CardSpec spec, std::function<void(bool)> setOn, QWidget* parent = nullptr);
    bool open() const { return header_->open(); }
    FoldHeader* header() const { return header_; }
    PillSwitch* pill() const { return pill_; }
    Caption* warning() const { return warn_; }
    QVBoxLayout* body() const { return body_; }
    // The switch, the header's summary (`value`, or the word for off) and
    // the warning shown while folded (none when empty).
    void refresh(bool on, const QString& value, const QString& warning);

private:
    WindowState& state_;
    FoldHeader* header_;
    PillSwitch* pill_;
    QWidget* warnRow_;
    Caption* warn_;
    QVBoxLayout* body_ = nullptr;
};

// A titled row: a header (title, optional info button) over the content.
QWidget* titledRow(const QString& title, const QString& info, Lang lang, QWidget* content, QWidget* parent = nullptr);

// A named stop: a whole-number value and the key of its name.
using Stops = std::vector<std::pair<int, K>>;
// The first stop equal to `value`, else none.
std::optional<int> namedStop(const Stops& stops, int value);
// The stop nearest to `value`; the lower index on a tie.
int nearestStop(const Stops& stops, int value);

// A setting picked from named stops: title, info, the stop's name (or
// "custom value"), the exact text while "Exact values" is on, and a step
// slider whose whole drag is one undo step "master".
class StopRow : public QWidget {
    Q_OBJECT
public:
    StopRow(WindowState& state, K title, K info, Stops stops, std::function<void(int)> set, QWidget* parent = nullptr);
    void refresh(int value, const QString& exact);
    StepSlider* slider() const { return slider_; }
    QString shownName() const;

private:
    WindowState& state_;
    Stops stops_;
    std::function<void(int)> set_;
    Caption* name_;
    Caption* exact_;
    StepSlider* slider_;
};

} // namespace insp
} // namespace zuvo::app
