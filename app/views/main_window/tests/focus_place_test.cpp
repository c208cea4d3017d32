// Where Tab goes on from the place a focus left: the control disabled where
// it stands, hidden with the row closing over it, deleted with its row and
// built again, or gone with a row the rows below moved up into.
#include "views/main_window/reading_order.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace zuvo::app;

namespace {

// A window of rows, each of three controls side by side ("r0c0" …), in a
// column beside a control of its own ("side").
struct Rows {
    // The window is the sole owner: the column, its layout and the controls hang below it as Qt
    // children and go when it goes. It is declared first because the column's initialiser already
    // needs it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* column = new QWidget(window.get());
    QVBoxLayout* list = new QVBoxLayout(column);

    Rows() {
        auto* h = new QHBoxLayout(window.get());
        h->addWidget(column);
        h->addWidget(control(window.get(), "side"));
        for (int r = 0; r < 3; ++r) list->addWidget(row(r));
        // The stretch takes the spare height, so the rows stay packed at the top and those below
        // move up once one is deleted.
        list->addStretch(1);
        window->resize(400, 300);
        window->show();
        settle();
    }
    static QWidget* control(QWidget* parent, const QString& name) {
        auto* c = new QWidget(parent);
        c->setObjectName(name);
        c->setFocusPolicy(Qt::StrongFocus);
        c->setFixedSize(40, 20);
        return c;
    }
    // Only builds the row under the column; the caller chooses its index in the list, so a deleted
    // row can be put back where it was.
    QWidget* row(int r) {
        auto* w = new QWidget(column);
        w->setObjectName(QStringLiteral("row%1").arg(r));
        auto* h = new QHBoxLayout(w);
        for (int c = 0; c < 3; ++c) h->addWidget(control(w, QStringLiteral("r%1c%2").arg(r).arg(c)));
        // Takes the spare width, so when a control is hidden those to its right close over the
        // gap.
        h->addStretch(1);
        return w;
    }
    QWidget* find(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
    // Nested layouts may post further layout requests while one is handled, hence more than one
    // pass before positions are read.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static QString name(const QWidget* w) { return w ? w->objectName() : QStringLiteral("(none)"); }
};

} // namespace

TEST(FocusPlace, TabGoesOnFromWhereTheFocusLeft) {
    const struct {
        const char* what;
        const char* left;                  // the control the focus left
        std::function<void(Rows&)> change; // after it left
        const char* next;
        const char* previous;
    } cases[] = {
        {"disabled where it stands", "r1c1", [](Rows& r) { r.find("r1c1")->setEnabled(false); }, "r1c2", "r1c0"},
        {"hidden, the row closing over it", "r1c1", [](Rows& r) { r.find("r1c1")->hide(); }, "r1c2", "r1c0"},
        {"the last of its row, hidden", "r0c2", [](Rows& r) { r.find("r0c2")->hide(); }, "r1c0", "r0c1"},
        {"deleted with its row, built again disabled", "r1c1",
         [](Rows& r) {
             // Deletes r1c1 along with the row, so the place has to answer from what it noted
             // earlier, not from the control itself.
             delete r.find("row1");
             QWidget* again = r.row(1);
             r.list->insertWidget(1, again);
             again->show();
             // The lookup goes by name and now finds the new r1c1. Being disabled, it can't take
             // the focus, so Tab moves on to r1c2.
             r.find("r1c1")->setEnabled(false);
         },
         "r1c2", "r1c0"},
        {"gone with its row, the next row moved up into it", "r1c1", [](Rows& r) { delete r.find("row1"); }, "r2c0",
         "r0c2"},
        {"the first, gone: back to the end", "r0c0",
         [](Rows& r) {
             // With two rows gone, r2c0 stands where r0c0 stood. Nothing comes before it, so
             // Shift+Tab wraps round to "side".
             delete r.find("row0");
             delete r.find("row1");
         },
         "r2c0", "side"},
        {"the window's last, hidden: on from the start", "side", [](Rows& r) { r.find("side")->hide(); }, "r0c0",
         "r2c2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool next : {true, false}) {
            // Each direction gets a fresh window, since the change can't be undone.
            Rows rows;
            // Taken before the change, while the control still stands in its old position.
            const FocusPlace place(rows.find(c.left));
            c.change(rows);
            Rows::settle();
            EXPECT_EQ(Rows::name(place.stopFrom(rows.window.get(), next)).toStdString(), next ? c.next : c.previous)
                << (next ? "Tab" : "Shift+Tab");
        }
    }
}

TEST(FocusPlace, APlaceOutsideTheWindowOrOfAWindowGivesNoStop) {
    Rows rows;
    Rows other;
    // Both windows have an r1c1 of the same name, yet a place noted in one gives no stop in the
    // other.
    EXPECT_EQ(FocusPlace(rows.find("r1c1")).stopFrom(other.window.get(), true), nullptr);
    EXPECT_TRUE(FocusPlace(rows.window.get()).empty());
    EXPECT_EQ(FocusPlace().stopFrom(rows.window.get(), true), nullptr);
}
