#pragma once
// The job's cancellation flag, shared by the render and the thread that
// watches standard input. Set once, never cleared.

#include <atomic>
#include <memory>

namespace zuvo {

class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_seq_cst); }
    bool is_cancelled() const { return flag_->load(std::memory_order_seq_cst); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace zuvo
