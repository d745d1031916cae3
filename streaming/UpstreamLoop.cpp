/*
 * Drives libcurl's multi interface from an asio io_context instead of libcurl's own polling.
 * libcurl reports sockets through onSocket, and watch and arm turn them into descriptor waits.
 * When a wait fires, ready calls act, which runs curl_multi_socket_action and then reportEnds,
 * passing each finished handle to its Transfer. onTimer and setTimer map libcurl's timeout onto
 * one steady timer. While execution is inside libcurl, removals are queued in deferred_. Handles
 * are recycled through idle_, keeping at most keptHandles.
 */
#include "streaming/UpstreamLoop.h"

#include "sdk/cpp/base/Logger.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orbelle::streaming {

namespace {
constexpr char kLogTag[] = "stream-proxy";
}

namespace asio = boost::asio;
using boost::system::error_code;

UpstreamLoop::UpstreamLoop(asio::io_context& io, size_t keptHandles)
    : io_(io), keptHandles_(keptHandles), timer_(io) {
    multi_ = curl_multi_init();
    // Without a multi handle the loop stays inert, and add always returns false.
    if (!multi_) {
        TPLOGE("cannot make libcurl's multi handle");
        return;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &UpstreamLoop::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &UpstreamLoop::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Every transfer on a connection of its own, checked when it opens.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
}

UpstreamLoop::~UpstreamLoop() {
    // Sockets are released rather than closed, since libcurl owns them, and every handle is
    // detached before the multi handle is cleaned up.
    while (!watched_.empty()) {
        forget(watched_.begin()->first);
    }
    for (const auto& [handle, transfer] : transfers_) {
        curl_multi_remove_handle(multi_, handle);
    }
    removeDeferred();
    for (CURL* handle : idle_) {
        curl_easy_cleanup(handle);
    }
    if (multi_) {
        curl_multi_cleanup(multi_);
    }
    timer_.cancel();
}

CURL* UpstreamLoop::takeHandle() {
    if (idle_.empty()) {
        return curl_easy_init();
    }
    CURL* handle = idle_.back();
    idle_.pop_back();
    return handle;
}

void UpstreamLoop::giveBack(CURL* handle) {
    if (!handle) {
        return;
    }
    transfers_.erase(handle);
    std::erase(deferred_, handle);
    if (multi_) {
        curl_multi_remove_handle(multi_, handle);
    }
    // Beyond keptHandles idle handles, a returned handle is destroyed instead of pooled.
    if (idle_.size() < keptHandles_) {
        // Nothing of the finished transfer (its header list, its relay)
        // stays named by the handle.
        curl_easy_reset(handle);
        idle_.push_back(handle);
    } else {
        curl_easy_cleanup(handle);
    }
}

bool UpstreamLoop::add(CURL* handle, Transfer& transfer) {
    if (!multi_) {
        return false;
    }
    // libcurl may ask for a timer from inside add_handle. setTimer stashes that request while
    // adding_ is set.
    adding_ = true;
    const CURLMcode added = curl_multi_add_handle(multi_, handle);
    adding_ = false;
    if (added != CURLM_OK) {
        return false;
    }
    transfers_[handle] = &transfer;
    // Skipped when add is called from within a libcurl callback, where curl_multi_socket_action
    // must not be re-entered. The timer then starts the transfer.
    if (insideCurl_ == 0) {
        // libcurl asks to be called at once: the transfer starts now rather
        // than a turn of the loop later.
        act(CURL_SOCKET_TIMEOUT, 0);
    }
    // setTimer clears the stash, so a timer that act asked for replaces the one asked during
    // adding.
    if (auto asked = std::exchange(timeoutAskedWhileAdding_, std::nullopt)) {
        setTimer(*asked);
    }
    return true;
}

void UpstreamLoop::remove(CURL* handle) {
    if (transfers_.erase(handle) == 0) {
        return;
    }
    // Inside libcurl the handle cannot leave the multi handle yet; act or resume removes it once
    // the call returns.
    if (insideCurl_ > 0) {
        deferred_.push_back(handle);
        return;
    }
    curl_multi_remove_handle(multi_, handle);
}

void UpstreamLoop::resume(CURL* handle) {
    if (!transfers_.contains(handle)) {
        return;
    }
    // libcurl may hand over the bytes it held back from within this call.
    ++insideCurl_;
    curl_easy_pause(handle, CURLPAUSE_CONT);
    --insideCurl_;
    removeDeferred();
}

void UpstreamLoop::forget(curl_socket_t socket) {
    auto found = watched_.find(socket);
    if (found == watched_.end()) {
        return;
    }
    // Ends its waits; the socket stays libcurl's to close.
    (void)found->second->descriptor.release();
    watched_.erase(found);
}

int UpstreamLoop::onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    static_cast<UpstreamLoop*>(user)->watch(socket, what);
    return 0;
}

int UpstreamLoop::onTimer(CURLM*, long timeoutMs, void* user) {
    static_cast<UpstreamLoop*>(user)->setTimer(timeoutMs);
    return 0;
}

void UpstreamLoop::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        forget(socket);
        return;
    }
    // The first report for a socket creates its Watch. A socket asio cannot assign is not watched
    // at all.
    std::shared_ptr<Watch>& entry = watched_[socket];
    if (!entry) {
        auto fresh = std::make_shared<Watch>(io_);
        error_code error;
        fresh->descriptor.assign(socket, error);
        if (error) {
            TPLOGW("cannot watch an origin's socket: %s", error.message().c_str());
            watched_.erase(socket);
            return;
        }
        entry = std::move(fresh);
    }
    entry->wanted = what;
    arm(socket, entry);
}

void UpstreamLoop::arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch) {
    using Wait = asio::posix::stream_descriptor::wait_type;
    auto start = [&](bool& pending, Wait wait, int event) {
        pending = true;
        watch->descriptor.async_wait(wait, [this, socket, weak = std::weak_ptr<Watch>(watch), event](
                                               const error_code& error) {
            // Aborted: the loop let go of the socket. Any other failure is
            // libcurl's to find on the socket.
            if (error == asio::error::operation_aborted) {
                return;
            }
            ready(socket, weak, event);
        });
    };
    // A wait starts only when none is pending in that direction, so each socket has at most one
    // read and one write wait.
    if ((watch->wanted & CURL_POLL_IN) && !watch->reading) {
        start(watch->reading, asio::posix::stream_descriptor::wait_read, CURL_CSELECT_IN);
    }
    if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) {
        start(watch->writing, asio::posix::stream_descriptor::wait_write, CURL_CSELECT_OUT);
    }
}

void UpstreamLoop::ready(curl_socket_t socket, const std::weak_ptr<Watch>& weak, int event) {
    auto watch = weak.lock();
    if (!watch) {
        return;
    }
    const bool reading = event == CURL_CSELECT_IN;
    (reading ? watch->reading : watch->writing) = false;
    if (!(watch->wanted & (reading ? CURL_POLL_IN : CURL_POLL_OUT))) {
        return;
    }
    act(socket, event);
    // libcurl tells of changes only: what it still waits for is waited for
    // again, and each wait sees a socket left readable at once.
    auto current = watched_.find(socket);
    // act may have forgotten or replaced the socket's Watch. Only the same Watch is armed again.
    if (current != watched_.end() && current->second == watch) {
        arm(socket, watch);
    }
}

void UpstreamLoop::setTimer(long timeoutMs) {
    if (adding_) {
        timeoutAskedWhileAdding_ = timeoutMs;
        return;
    }
    timeoutAskedWhileAdding_.reset();
    // A negative timeout from libcurl means no timer is wanted.
    if (timeoutMs < 0) {
        timer_.cancel();
        return;
    }
    // Re-arming cancels the previous wait, whose handler sees an error and does not act. A timeout
    // of 0 acts on the next loop turn.
    timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    timer_.async_wait([this](const error_code& error) {
        if (!error) {
            act(CURL_SOCKET_TIMEOUT, 0);
        }
    });
}

void UpstreamLoop::act(curl_socket_t socket, int events) {
    int running = 0;
    ++insideCurl_;
    curl_multi_socket_action(multi_, socket, events, &running);
    --insideCurl_;
    // Removals queued during the call are done first, so reportEnds never sees a handle that was
    // meant to go.
    removeDeferred();
    reportEnds();
}

void UpstreamLoop::removeDeferred() {
    std::vector<CURL*> handles;
    handles.swap(deferred_);
    for (CURL* handle : handles) {
        curl_multi_remove_handle(multi_, handle);
    }
}

void UpstreamLoop::reportEnds() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        // Detached before the Transfer hears of it, and erased from transfers_ first, so
        // transferDone may give the handle back. Handles already removed are skipped.
        curl_multi_remove_handle(multi_, handle);
        auto found = transfers_.find(handle);
        if (found == transfers_.end()) {
            continue;
        }
        Transfer* transfer = found->second;
        transfers_.erase(found);
        transfer->transferDone(result);
    }
}

} // namespace orbelle::streaming
