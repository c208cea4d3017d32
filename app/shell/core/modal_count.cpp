/*
 * Keeps one process-wide count of modals, never below zero, and emits the new value after each
 * change.
 */
#include "shell/core/modal_count.h"

namespace zuvo::app {

ModalCount& ModalCount::shared() {
    static ModalCount count;
    return count;
}

void ModalCount::enter() {
    ++count_;
    emit changed(count_);
}

void ModalCount::leave() {
    if (count_ == 0) return;
    --count_;
    emit changed(count_);
}

} // namespace zuvo::app
