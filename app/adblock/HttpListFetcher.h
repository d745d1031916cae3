#pragma once

#include "AdBlocker/ListFetcher.h"

#include <chrono>
#include <cstddef>

namespace orbelle::app {

// The ad-block lists' fetches over the application's HTTP client.
class HttpListFetcher : public adblock::ListFetcher {
public:
    struct Limits {
        long maxRedirects = 5;
        std::chrono::milliseconds connectTimeout{15000};
        // Slower than this for lowSpeedTime fails the fetch.
        long lowSpeedBytesPerSecond = 1;
        std::chrono::seconds lowSpeedTime{30};
        std::size_t maxBodyBytes = 16u << 20;
    };

    HttpListFetcher() = default;
    explicit HttpListFetcher(Limits limits) : limits_(limits) {}
    adblock::FetchedList fetch(const std::string& url, const Progress& progress) override;

private:
    Limits limits_{};
};

} // namespace orbelle::app
