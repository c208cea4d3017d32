// The status bar's list of warnings: a popup 360 wide under the button that
// opened it, one warning under another, wrapped; a click outside or Esc
// closes it and tells closed().
#pragma once

#include <QFrame>
#include <QStringList>

class QVBoxLayout;

namespace zuvo::app {

class WarningsPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidthPx = 360;

    explicit WarningsPopup(QWidget* parent = nullptr);
    void setWarnings(const QStringList& warnings);
    const QStringList& warnings() const { return warnings_; }
    // Shows the list just above `anchor`, inside the screen.
    void openAt(QWidget* anchor);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList warnings_;
    QVBoxLayout* column_;
};

} // namespace zuvo::app
