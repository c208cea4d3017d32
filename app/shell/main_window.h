// The main window. For now an empty frame with the application's title,
// sizes and theme background; the views are assembled here as they arrive.
#pragma once

#include <QMainWindow>

namespace zuvo::app {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The minimum width wins over the default one, so the window opens
    // 1100 px wide.
    static constexpr int kMinWidthPx = 1100;
    static constexpr int kMinHeightPx = 620;
    static constexpr int kDefaultWidthPx = 980;
    static constexpr int kDefaultHeightPx = 720;

    explicit MainWindow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zuvo::app
