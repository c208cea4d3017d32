/*
 * Builds a fixed-size window by hand, with a bold version title, a two-line status text and a busy
 * bar at set pixel positions. The caller shows it, feeds it text through setStatus() and halts the
 * bar with stop().
 */
#include "Update/update_progress_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "Update/maint_lang.h"

namespace zuvo::app {

UpdateProgressWindow::UpdateProgressWindow(const QString& version, Lang lang, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(Text3{"Actualizare ZUVO", "ZUVO update", "Actualización de ZUVO"}.in(lang));
    setFixedSize(kSize);
    // Closing only hides the window: the object stays valid for its owner, and its closing does
    // not make Qt quit the application.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);

    title_ = new QLabel(QStringLiteral("ZUVO ") + version, this);
    QFont bold = title_->font();
    bold.setPointSize(13);
    bold.setBold(true);
    title_->setFont(bold);
    title_->setGeometry(20, 20, 320, 20);

    statusLabel_ = new QLabel(this);
    QFont small = statusLabel_->font();
    small.setPointSize(11);
    statusLabel_->setFont(small);
    statusLabel_->setWordWrap(true);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    statusLabel_->setPalette(secondary);
    statusLabel_->setGeometry(20, 46, 320, 34); // two lines

    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0); // indeterminate, moving from the start
    spinner_->setTextVisible(false);
    spinner_->setGeometry(20, 92, 320, 6);

    // On a 1920×1080 area at the origin the centres are (959, 539) and (179, 54), so the window
    // lands at (780, 485).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void UpdateProgressWindow::setStatus(const QString& text) { statusLabel_->setText(text); }

QString UpdateProgressWindow::status() const { return statusLabel_->text(); }

// A range of 0 to 1 ends the busy state that 0 to 0 gives.
void UpdateProgressWindow::stop() { spinner_->setRange(0, 1); }

} // namespace zuvo::app
