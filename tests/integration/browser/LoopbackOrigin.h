#pragma once

#include "support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbelletest {

// One of the browser tests' Python origins (origin.py and the ones built on
// it), started on loopback; it logs every request as one JSON line.
class LoopbackOrigin {
public:
    // Port 0 takes any free port.
    LoopbackOrigin(const std::string& script, const std::string& log, int port = 0,
                   std::chrono::milliseconds startLimit = std::chrono::seconds(30));

    std::string url(const std::string& path) const;
    // The same server as another site: WebKit resolves *.localhost itself.
    std::string otherSite(const std::string& path) const;
    // The requests logged so far.
    std::vector<nlohmann::json> requests() const;
    // The first request for exactly that path (query included).
    std::optional<nlohmann::json> request(const std::string& path) const;
    // How many requests had a path that starts with the prefix.
    std::size_t count(const std::string& pathPrefix) const;

private:
    std::string log_;
    ChildProcess process_;
    int port_ = 0;
};

} // namespace orbelletest
