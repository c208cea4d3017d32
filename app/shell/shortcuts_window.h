// The shortcut editor: every keyboard action in its section with its
// current binding, a key button that records a new one, a reset per action
// and one for all. Bindings, recording and conflicts are the shortcut
// centre's; this window only shows them and starts and stops recording.
#pragma once

#include <map>

#include "shell/shortcut_action.h"
#include "shell/themed_window.h"

class QLabel;
class QPushButton;

namespace zuvo::app {

class KeyButton;
class Settings;
class ShortcutCenter;

class ShortcutsWindow : public ThemedWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidthPx = 500;
    static constexpr int kDefaultHeightPx = 600;
    static constexpr int kMinWidthPx = 460;
    static constexpr int kMinHeightPx = 520;
    static constexpr int kKeyButtonMinWidthPx = 130;

    ShortcutsWindow(ShortcutCenter& center, Settings& settings, QWidget* parent = nullptr);

    KeyButton* keyButton(ShortcutAction action) const { return rows_.at(action).key; }
    QPushButton* resetButton(ShortcutAction action) const { return rows_.at(action).reset; }
    QPushButton* resetAllButton() const { return resetAll_; }
    QLabel* conflictLabel() const { return conflict_; }
    QLabel* sectionTitle(ShortcutGroup group) const { return sections_.at(group); }

    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QLabel* label = nullptr;
        KeyButton* key = nullptr;
        QPushButton* reset = nullptr;
    };

    ShortcutCenter& center_;
    Settings& settings_;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* conflict_ = nullptr;
    std::map<ShortcutGroup, QLabel*> sections_;
    std::map<ShortcutAction, Row> rows_;
    QPushButton* resetAll_ = nullptr;
};

} // namespace zuvo::app
