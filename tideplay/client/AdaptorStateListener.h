#pragma once

#include "tideplay/core/StateListener.h"

#include <memory>

namespace tideplay {

// The stack's state listener over a remote-service adaptor; the stack keeps
// it until the process ends, so it is never freed.
template <typename Adaptor>
class AdaptorStateListener : public StateListener {
public:
    explicit AdaptorStateListener(std::shared_ptr<Adaptor> adaptor) : adaptor_(std::move(adaptor)) {}
    virtual ~AdaptorStateListener() = default;

    void onInitialized() override { adaptor_->handleTPInitialized(); }
    void onSuspended() override { adaptor_->handleTPSuspended(); }
    void onResumed() override { adaptor_->handleTPResumed(); }

private:
    std::shared_ptr<Adaptor> adaptor_;
};

} // namespace tideplay
