// The on-screen dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

#include "shell/core/log.h"
#include "shell/core/modal_count.h"
#include "shell/core/settings.h"
#include "shell/qt_dialogs.h"
#include "shell/qt_texts.h"

using namespace zuvo::app;

// Each test queues a zero timer and then makes a dialog call that blocks in its own event loop.
// The timer fires inside that loop, finds the dialog as the active modal widget, inspects or
// drives it and closes it, and the call returns its answer to the test. The timer must therefore
// be queued before the call. ModalCount is shared by the process, so the first two tests check
// that it is 1 while a dialog shows and 0 afterwards. The last two tests keep a QtTexts alive
// beside a Settings, whose "lang" value picks the language of Qt's own texts.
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
            // Clicking the default button must answer 0, so "Înlocuiește", the first title, has to
            // be the default. Escape must answer 1, the index of "Anulează".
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
    // The checkbox titled "Stems" starts checked, so that unchecking it below is a visible change.
    SavePanel panel{{{"WAV (*.wav)"}, "wav"}, "mix_zuvo.wav", QString("Stems"), true};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(ModalCount::shared().count(), 1);
        auto* box = dialog->findChild<QCheckBox*>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isChecked());
        // The opposite of the starting value: an answer of false can then come only from the box,
        // not from the panel passed in.
        box->setChecked(false);
        // The folder is set before the file, since selectFile() takes a bare name relative to the
        // dialog's current directory.
        dialog->setDirectory(dir.path());
        dialog->selectFile("out.wav");
        // QFileDialog::accept() is protected, while QDialog's is public. The call is virtual, so
        // the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto answer = dialogs.save(panel);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, dir.filePath("out.wav"));
    EXPECT_FALSE(answer->checkboxOn);

    // The same panel again, now closed without a choice: the answer must be empty.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(dialogs.save(panel));
    EXPECT_EQ(ModalCount::shared().count(), 0) << "a dismissed panel leaves too";
}

// Qt's own file dialog follows the interface language, also when it
// changes: Qt's translation, our Romanian table, Qt's English; its column
// titles show whole ("Última modificación"), the open panels bear the title
// they are given.
TEST(QtDialogs, FileDialogsSpeakTheInterfaceLanguage) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.json"));
    QtTexts texts(settings);
    QtDialogs dialogs;
    // The expected texts keep the "&" that marks the shortcut letter, because the labels are
    // compared raw.
    struct Case {
        const char* lang;
        const char* fileName;
        const char* save;
        const char* cancel;
    };
    const Case cases[] = {
        {"es", "&Nombre de fichero:", "&Guardar", "Cancelar"},
        {"ro", "&Nume fișier:", "&Salvează", "Anulează"},
        {"en", "File &name:", "&Save", "Cancel"},
    };
    for (const Case& c : cases) {
        // QtTexts already exists here, so each pass tests a change of language while running, not
        // only the choice at construction.
        settings.setText("lang", c.lang);
        QString fileName, save, cancel;
        QStringList cutTitles;
        // Collects the column titles that don't show whole: a section narrower than its hint, or
        // one that ends past the viewport. A section at 300 and 120 wide in a viewport of 400 ends
        // at 420 and is listed. A dialog without a details view adds nothing.
        const auto cut = [&](QFileDialog* dialog) {
            auto* details = dialog->findChild<QTreeView*>("treeView");
            if (!details) return;
            QHeaderView* header = details->header();
            // Pending layout events run first, or the header would be measured before it has its
            // final sizes.
            QCoreApplication::processEvents();
            for (int i = 0; i < header->count(); ++i)
                if (header->sectionSize(i) < header->sectionSizeHint(i) ||
                    header->sectionViewportPosition(i) + header->sectionSize(i) > header->viewport()->width())
                    cutTitles << header->model()->headerData(i, Qt::Horizontal).toString();
        };
        // The texts are copied out here because the dialog can be inspected only while save()
        // runs; they are compared after it returns.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            fileName = dialog->findChild<QLabel*>("fileNameLabel")->text();
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            save = buttons->button(QDialogButtonBox::Save)->text();
            cancel = buttons->button(QDialogButtonBox::Cancel)->text();
            cut(dialog);
            dialog->reject();
        });
        EXPECT_FALSE(dialogs.save(SavePanel{{{"WAV (*.wav)"}, "wav"}, "mix.wav"}));
        EXPECT_EQ(fileName, QString::fromUtf8(c.fileName)) << c.lang;
        EXPECT_EQ(save, QString::fromUtf8(c.save)) << c.lang;
        EXPECT_EQ(cancel, QString::fromUtf8(c.cancel)) << c.lang;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            title = dialog->windowTitle();
            cut(dialog);
            dialog->reject();
        });
        // "Import" is the caller's own title, so it must come back unchanged in all three
        // languages.
        EXPECT_FALSE(dialogs.openMany(OpenPanel{{{"WAV (*.wav)"}, QString()}, QStringLiteral("Import")}));
        EXPECT_EQ(title, QStringLiteral("Import")) << c.lang;
        EXPECT_TRUE(cutTitles.isEmpty()) << c.lang << ": " << cutTitles.join(", ").toStdString();
    }
}

TEST(QtDialogs, AMissingQtTranslationIsLoggedAndLeavesEnglish) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.json"));
    // Set before QtTexts is built, so that its construction already looks for the Spanish file.
    settings.setText("lang", "es");
    {
        // Nothing creates "none" in the fresh temporary folder, so no Qt translation can be found
        // there.
        QtTexts texts(settings, dir.filePath("none"));
        EXPECT_TRUE(texts.source().isEmpty());
        // translate() gives back its source text when no installed translator knows it.
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "File &name:");
        // The folder is still missing, so this switch shows that Romanian doesn't depend on it.
        settings.setText("lang", "ro");
        EXPECT_EQ(texts.source(), "ro") << "Romanian has its own table";
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Anulează"));
    }
    // The inner block has ended and destroyed `texts`, so the Romanian table must no longer
    // answer.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel") << "removed with its owner";
    QFile log(Log::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(log.readAll()).contains("traducerea Qt lipsește: " + dir.filePath("none/qtbase_es.qm")));
}
