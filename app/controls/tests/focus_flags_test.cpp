// Whether keys belong to a text being typed: the widgets that count as text
// editors, the focus they need, and a parameter field's raised flag.
#include "controls/focus_flags.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

#include "edit_log.h"

namespace zuvo::app {
namespace {

TEST(FocusFlags, TextEditorsAreTheWidgetsThatTakeTypedText) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool editor;
    };
    const Case cases[] = {
        {"line edit", [] { return new QLineEdit; }, true},
        {"read-only line edit",
         [] {
             auto* w = new QLineEdit;
             w->setReadOnly(true);
             return w;
         },
         false},
        {"plain text", [] { return new QPlainTextEdit; }, true},
        {"read-only spin box",
         [] {
             auto* w = new QSpinBox;
             w->setReadOnly(true);
             return w;
         },
         false},
        {"spin box", [] { return new QSpinBox; }, true},
        {"combo box", [] { return new QComboBox; }, false},
        {"editable combo box",
         [] {
             auto* w = new QComboBox;
             w->setEditable(true);
             return w;
         },
         true},
        {"key sequence field", [] { return new QKeySequenceEdit; }, true},
        {"button", [] { return new QPushButton; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* widget = c.make();
        auto* other = new QPushButton;
        layout->addWidget(widget);
        layout->addWidget(other);
        showActive(&window);
        EXPECT_EQ(FocusFlags::isTextEditor(widget), c.editor);
        other->setFocus();
        EXPECT_FALSE(FocusFlags::shared().textEditing(widget)) << "without the focus";
        widget->setFocus();
        EXPECT_EQ(FocusFlags::shared().textEditing(window.focusWidget()), c.editor);
    }
    EXPECT_FALSE(FocusFlags::shared().textEditing(nullptr));
    FocusFlags::shared().setTextEditing(true); // a parameter field's editor has the keyboard
    EXPECT_TRUE(FocusFlags::shared().textEditing(nullptr));
    FocusFlags::shared().setTextEditing(false);
}

} // namespace
} // namespace zuvo::app
