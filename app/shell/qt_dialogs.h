#pragma once
// The dialogs on screen: QFileDialog panels and QMessageBox alerts, modal to
// the active window.

#include "model/files/dialogs.h"

namespace zuvo::app {

class QtDialogs final : public Dialogs {
public:
    std::optional<SaveAnswer> save(const SavePanel& panel) override;
    std::optional<QString> open(const OpenPanel& panel) override;
    std::optional<QStringList> openMany(const OpenPanel& panel) override;
    // The last of several buttons also answers Escape.
    int alert(const Alert& alert) override;
};

} // namespace zuvo::app
