#pragma once

#include "core/messaging/ExtensibleMessage.h"
#include "core/messaging/MessageableThread.h"
#include "core/messaging/SystemMessage.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace threadtest {

using orbelletest::Watchdog;

// A message that counts its living instances, so a test sees who destroyed it.
class CountedMessage : public tidelink::base::ExtensibleMessage {
public:
    explicit CountedMessage(int32_t code, std::atomic<int>& alive) : ExtensibleMessage(code), alive_(alive) {
        ++alive_;
    }
    ~CountedMessage() override { --alive_; }
    const char* name() const override { return "Counted"; }

private:
    std::atomic<int>& alive_;
};

// A message thread that records the codes it dispatches and ends on Exit.
class RecordingThread : public tidelink::base::MessageableThread {
public:
    explicit RecordingThread(const char* name) : MessageableThread(name) {}

    void run() override { processMessages(); }

    bool dispatch(tidelink::base::Message* message) override {
        auto* extensible = dynamic_cast<tidelink::base::ExtensibleMessage*>(message);
        int32_t code = extensible ? extensible->getCode() : -1;
        delete message;
        {
            std::lock_guard lock(mutex_);
            codes_.push_back(code);
        }
        seen_.notify_all();
        return code != tidelink::base::SystemMessage::Exit;
    }

    std::vector<int32_t> codes() const {
        std::lock_guard lock(mutex_);
        return codes_;
    }

    // Blocks until count messages were dispatched (the watchdog bounds it).
    void waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        seen_.wait(lock, [&] { return codes_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<int32_t> codes_;
};

} // namespace threadtest
