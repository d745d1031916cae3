#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orbelle::adblock {

// What one fetch of a list brought back.
struct FetchedList {
    // An answer came in whole (any status); otherwise `error` says why
    // (a cancel included).
    bool completed = false;
    long status = 0;
    std::string body;
    std::string error;
};

// Fetches one list over the network; blocking, called on the update worker.
class ListFetcher {
public:
    // Called with (received, expected or 0); returning false cancels.
    using Progress = std::function<bool(std::uint64_t received, std::uint64_t expected)>;

    virtual ~ListFetcher() = default;
    virtual FetchedList fetch(const std::string& url, const Progress& progress) = 0;
};

} // namespace orbelle::adblock
