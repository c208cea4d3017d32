// A top-level window painted in the theme: its background, and the text
// colours of the standard widgets inside it (labels marked as secondary
// with markSecondary() take the dim colour, warnings the warning colour).
// Assistive technologies read it as a window named by its title.
#pragma once

#include <QWidget>

class QLabel;

namespace zuvo::app {

class ThemedWindow : public QWidget {
    Q_OBJECT
public:
    explicit ThemedWindow(QWidget* parent = nullptr);

    static void markSecondary(QLabel* label);
    static void markWarning(QLabel* label);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyColors();
};

} // namespace zuvo::app
