// The preferences: visual style, appearance, language and the size limit of
// the engine's processing cache. Every choice is stored at once; opening
// the window writes nothing, so a stored value that is not among the
// choices stays in force until the editor picks one.
#pragma once

#include <QString>

#include <array>
#include <vector>

#include "shell/themed_window.h"

class QComboBox;
class QFormLayout;
class QLabel;

namespace zuvo::app {

class KeyButton;
class Settings;

class SettingsWindow : public ThemedWindow {
    Q_OBJECT
public:
    static constexpr int kWidthPx = 580;
    static constexpr int kMarginPx = 20;
    static constexpr std::array<int, 5> kCacheChoicesMB{256, 1024, 2048, 5120, 10240};
    static constexpr int kDefaultCacheMB = 2048;

    explicit SettingsWindow(Settings& settings, QWidget* parent = nullptr);

    // "256 MB", "1 GB", "10 GB".
    static QString cacheCaption(int megabytes);

    // The segments of a row (0 style, 1 appearance, 2 language), for tests.
    const std::vector<KeyButton*>& segments(int row) const { return segments_[size_t(row)]; }
    QComboBox* cachePicker() const { return cache_; }
    QLabel* rowLabel(int row) const { return labels_[size_t(row)]; }

    void refresh();

protected:
    // Escape closes the window, as it closes a dialog; every choice is
    // already stored.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Choice {
        QString raw;
        QString caption;
    };
    void addSegmentRow(int row, QFormLayout* form, const QString& key);
    std::vector<Choice> choices(int row) const;

    Settings& settings_;
    std::array<QLabel*, 4> labels_{};
    std::array<std::vector<KeyButton*>, 3> segments_;
    std::array<QString, 3> keys_;
    QComboBox* cache_ = nullptr;
    QLabel* cacheNote_ = nullptr;
    QLabel* settingsNote_ = nullptr;
};

} // namespace zuvo::app
