// The small window that shows what an update is doing: a tool window kept
// on top, without close or resize controls, with an indeterminate bar.
#pragma once

#include <QWidget>

#include "shell/core/lang.h"

class QLabel;
class QProgressBar;

namespace zuvo::app {

class UpdateProgressWindow : public QWidget {
    Q_OBJECT
public:
    UpdateProgressWindow(const QString& version, Lang lang, QWidget* parent = nullptr);

    void setStatus(const QString& text);
    QString status() const;
    void stop(); // the bar stops moving

    static constexpr QSize kSize{360, 110};

private:
    QLabel* title_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* spinner_ = nullptr;
};

} // namespace zuvo::app
