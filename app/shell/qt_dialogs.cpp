/*
 * Shows the application's file panels and alerts as Qt dialogs and waits for the answer. The three
 * panel methods follow one path: a dialog over the active window, set up by ownDialog() and
 * setType(), run while a ModalCount::Scope is alive, then read. A cancelled panel gives no value,
 * which callers can tell from a chosen path. An alert answers with the index of the button
 * clicked.
 */
#include "shell/qt_dialogs.h"

#include "shell/core/modal_count.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace zuvo::app {

namespace {

// Qt's own dialog: it speaks the interface language (the desktop's own
// follows the system's) and can carry an extra widget. Its columns are
// sized for English titles: each after the name is widened to show its
// title whole ("Última modificación") and the name takes the room left.
void ownDialog(QFileDialog& dialog) {
    // Comes before anything looks inside the dialog: the tree view sought below and the grid
    // save() adds to belong to Qt's own dialog, not to the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        for (int i = 1; i < header->count(); ++i)
            header->resizeSection(i, std::max(header->sectionSize(i), header->sectionSizeHint(i)));
        // Otherwise the last column would also stretch and take room meant for the name.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

void setType(QFileDialog& dialog, const FileType& type) {
    if (!type.nameFilters.isEmpty()) dialog.setNameFilters(type.nameFilters);
    if (!type.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(type.defaultSuffix);
}

QMessageBox::Icon iconOf(Alert::Style style) {
    switch (style) {
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Warning:
        return QMessageBox::Warning;
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn of a style left out.
    return QMessageBox::NoIcon;
}

} // namespace

std::optional<SaveAnswer> QtDialogs::save(const SavePanel& panel) {
    QFileDialog dialog(QApplication::activeWindow());
    ownDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    setType(dialog, panel.type);
    dialog.selectFile(panel.proposedName);
    QCheckBox* box = nullptr;
    if (panel.checkbox) {
        // The dialog is the parent and deletes the box when it goes out of scope.
        box = new QCheckBox(*panel.checkbox, &dialog);
        box->setChecked(panel.checkboxOn);
        // The box gets a new row under the existing ones, across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A named object, so it lives past exec() until the function returns; a temporary would end on
    // this line.
    const ModalCount::Scope counted;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Without a checkbox in the panel the answer carries false.
    return SaveAnswer{dialog.selectedFiles().first(), box && box->isChecked()};
}

std::optional<QString> QtDialogs::open(const OpenPanel& panel) {
    QFileDialog dialog(QApplication::activeWindow());
    ownDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    setType(dialog, panel.type);
    if (!panel.message.isEmpty()) dialog.setWindowTitle(panel.message);
    const ModalCount::Scope counted;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QStringList> QtDialogs::openMany(const OpenPanel& panel) {
    QFileDialog dialog(QApplication::activeWindow());
    ownDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    setType(dialog, panel.type);
    if (!panel.message.isEmpty()) dialog.setWindowTitle(panel.message);
    const ModalCount::Scope counted;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles();
}

int QtDialogs::alert(const Alert& alert) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(iconOf(alert.style));
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    // Texts may carry names from outside (a Resolve timeline's): never
    // markup. The informative label keeps its own format.
    box.setTextFormat(Qt::PlainText);
    // Must follow setInformativeText(), since the label is made only when there is such a text;
    // with none, nothing is found.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // Kept in the order of the alert's buttons: the box may place them differently on screen by
    // role, but the index returned is the caller's.
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.append(box.addButton(alert.buttons[i], role));
    }
    // Enter presses the first button.
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    if (buttons.size() > 1) box.setEscapeButton(buttons.last());
    const ModalCount::Scope counted;
    box.exec();
    // Gives -1 when the clicked button is not one of these, as with the OK that Qt adds to an
    // alert without buttons.
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace zuvo::app
