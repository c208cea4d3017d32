// The on-screen dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "shell/base/modal_count.h"
#include "shell/qt_dialogs.h"

using namespace zuvo::app;

TEST(QtDialogs, AlertAnswersWithTheClickedButtonAndEscapeIsTheLast) {
    QtDialogs dialogs;
    const Alert alert{Alert::Style::Warning, "Mesaj", "Text", {"Înlocuiește", "Anulează"}};
    for (int expected : {0, 1}) {
        QTimer::singleShot(0, [expected] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            EXPECT_EQ(ModalCount::shared().count(), 1) << "counted while it is open";
            EXPECT_EQ(box->text(), "Mesaj");
            EXPECT_EQ(box->informativeText(), "Text");
            if (expected == 0) box->buttons().at(box->buttons().indexOf(box->defaultButton()))->click();
            else QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(dialogs.alert(alert), expected);
        EXPECT_EQ(ModalCount::shared().count(), 0);
    }
}

TEST(QtDialogs, SavePanelProposesTheNameAndReturnsTheCheckbox) {
    QTemporaryDir dir;
    QtDialogs dialogs;
    SavePanel panel{{{"WAV (*.wav)"}, "wav"}, "mix_zuvo.wav", QString("Stems"), true};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(ModalCount::shared().count(), 1);
        auto* box = dialog->findChild<QCheckBox*>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isChecked());
        box->setChecked(false);
        dialog->setDirectory(dir.path());
        dialog->selectFile("out.wav");
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto answer = dialogs.save(panel);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, dir.filePath("out.wav"));
    EXPECT_FALSE(answer->checkboxOn);

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(dialogs.save(panel));
    EXPECT_EQ(ModalCount::shared().count(), 0) << "a dismissed panel leaves too";
}
