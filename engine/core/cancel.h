#pragma once
// The job's cancellation flag, shared by the render and the thread that
// watches standard input. Set once, never cleared. A child token is also set
// by its parent, so that one part of a job can be stopped alone.
//
// A stage that takes time looks at the flag every few milliseconds of its
// work, by the stage's name: a probe (a test's seam) sees every such look
// first and may hold the job there.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace zuvo {

class CancelToken {
public:
    // Told the stage's name at every named look, on the looking thread.
    using Probe = std::function<void(std::string_view stage)>;

    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const {
        flag_->store(true, std::memory_order_seq_cst);
        flag_->notify_all();
    }
    bool is_cancelled() const {
        return flag_->load(std::memory_order_seq_cst) || (parent_ && parent_->is_cancelled());
    }
    // is_cancelled() at a named stage, the probe told first.
    bool is_cancelled(std::string_view stage) const {
        if (probe_)
            (*probe_)(stage);
        return is_cancelled();
    }
    // Blocks until this token's own flag is set.
    void wait() const { flag_->wait(false, std::memory_order_seq_cst); }

    // Set before the job begins; its children made after share it.
    void set_probe(Probe probe) { probe_ = std::make_shared<const Probe>(std::move(probe)); }

    CancelToken child() const {
        CancelToken token;
        token.parent_ = std::make_shared<const CancelToken>(*this);
        token.probe_ = probe_;
        return token;
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const CancelToken> parent_;
    std::shared_ptr<const Probe> probe_;
};

// A look at an optional token: false without one.
inline bool is_cancelled(const CancelToken* cancel, std::string_view stage) {
    return cancel && cancel->is_cancelled(stage);
}

} // namespace zuvo
