/*
 * Runs each HTTP request on one serial worker thread through the perform function, then posts the
 * response back to the main queue. The completion runs only while the fetcher still exists.
 */
#include "app/network/QueuedHttpFetch.h"

#include "sdk/cpp/base/SerialQueue.h"

namespace orbelle::app {

QueuedHttpFetch::QueuedHttpFetch(tidelink::base::MainQueue& mainQueue, Perform perform)
    : mainQueue_(mainQueue),
      perform_(perform ? std::move(perform) : Perform(&HttpFetch::perform)),
      worker_(std::make_unique<tidelink::base::SerialQueue>("http_fetch")) {}

QueuedHttpFetch::~QueuedHttpFetch() {
    *alive_ = false;
    worker_.reset();
}

void QueuedHttpFetch::fetch(HttpRequest request, std::function<void(HttpResponse)> completion) {
    // The flag is read and written on the main thread only.
    worker_->post([this, request = std::move(request), completion = std::move(completion),
                   alive = std::weak_ptr<bool>(alive_)]() mutable {
        HttpResponse response = perform_(request);
        // The weak pointer stops locking once the object, and the shared flag with it, has been
        // destroyed. An answer that reaches the main queue after that is dropped without calling
        // the completion.
        mainQueue_.post([alive, completion = std::move(completion), response = std::move(response)]() mutable {
            if (alive.lock()) {
                completion(std::move(response));
            }
        });
    });
}

} // namespace orbelle::app
