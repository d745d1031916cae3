#pragma once

// The application's HTTP client for main-thread callers: each request runs
// on one serial worker ("http_fetch"), its answer comes back on the main
// queue. Answers that arrive after the object is gone are dropped.

#include "app/network/HttpFetch.h"
#include "sdk/cpp/base/MainQueue.h"

#include <functional>
#include <memory>

namespace tidelink::base {
class SerialQueue;
}

namespace orbelle::app {

class QueuedHttpFetch {
public:
    using Perform = std::function<HttpResponse(const HttpRequest&)>;

    // perform: none means HttpFetch::perform.
    explicit QueuedHttpFetch(tidelink::base::MainQueue& mainQueue, Perform perform = nullptr);
    // Lets the queued requests finish, unanswered.
    ~QueuedHttpFetch();
    QueuedHttpFetch(const QueuedHttpFetch&) = delete;
    QueuedHttpFetch& operator=(const QueuedHttpFetch&) = delete;

    // Main thread.
    void fetch(HttpRequest request, std::function<void(HttpResponse)> completion);

private:
    tidelink::base::MainQueue& mainQueue_;
    Perform perform_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<tidelink::base::SerialQueue> worker_;
};

} // namespace orbelle::app
