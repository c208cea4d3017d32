#pragma once
// The job's cancellation flag, shared by the render and the thread that
// watches standard input. Set once, never cleared. A child token is also set
// by its parent, so that one part of a job can be stopped alone.

#include <atomic>
#include <memory>

namespace zuvo {

class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_seq_cst); }
    bool is_cancelled() const {
        return flag_->load(std::memory_order_seq_cst) || (parent_ && parent_->is_cancelled());
    }

    CancelToken child() const {
        CancelToken token;
        token.parent_ = std::make_shared<const CancelToken>(*this);
        return token;
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const CancelToken> parent_;
};

} // namespace zuvo
