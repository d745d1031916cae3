#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbelle::streaming {

// What a server sends the TV the program casts to: a count that grows by
// one for each transfer begun to it and by each byte written to it (a TV
// lost from the search that is still sent what it was handed still plays
// it), and the served paths being sent to it now. Safe from any thread;
// counting a write takes no lock.
class TvTraffic {
public:
    // The TV's addresses from now on; none while the program casts to none.
    void castTo(std::vector<std::string> addresses);
    // Only its growth tells.
    uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
    // A transfer of this path to the TV runs now.
    bool sending(std::string_view path) const;

    // One answer to one peer, counted while the peer is the TV; it ends
    // when it is destroyed. Move-only.
    class Transfer {
    public:
        // `path`: what it sends, as sending() is asked; empty: none named.
        Transfer(std::shared_ptr<TvTraffic> traffic, std::string peer, std::string path = {});
        ~Transfer();
        Transfer(Transfer&& other) noexcept;
        Transfer& operator=(Transfer&&) = delete;
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;

        // These bytes reached the peer's socket.
        void sent(uint64_t bytes);

    private:
        bool toTv();

        std::shared_ptr<TvTraffic> traffic_;
        std::string peer_;
        std::string path_;
        // The addresses' generation toTv_ was judged under.
        uint64_t judgedUnder_ = 0;
        bool toTv_ = false;
    };

private:
    // Under mutex_.
    bool isTv(const std::string& peer) const;

    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    // Path and peer of each transfer that names a path.
    std::multiset<std::pair<std::string, std::string>> transfers_;
    // Grows with each castTo: a transfer judges its peer again only then.
    std::atomic<uint64_t> generation_{1};
    std::atomic<uint64_t> sent_{0};
};

} // namespace orbelle::streaming
