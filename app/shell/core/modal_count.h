// How many modal panels and alerts the application shows right now; the
// dialogs count themselves in and out, windows that float follow it.
#pragma once

#include <QObject>

namespace zuvo::app {

class ModalCount final : public QObject {
    Q_OBJECT
public:
    static ModalCount& shared();
    int count() const { return count_; }
    void enter();
    void leave();

    // Counts one modal for its lifetime.
    struct Scope {
        Scope() { shared().enter(); }
        ~Scope() { shared().leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

signals:
    void changed(int count);

private:
    int count_ = 0;
};

} // namespace zuvo::app
