#pragma once

#include "streaming/ServedFolders.h"
#include "streaming/WebServerLimits.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// Serves the application's files to the TV over HTTP on every IPv4 address
// of this machine, on a port the system chooses at each start: GET and HEAD
// of the served forms (see ServedPath), streamed from the file with byte
// ranges; everything else is 404. Every answer carries
// "Access-Control-Allow-Origin: *".
//
// Start, stop and the destructor belong to one thread (the main queue);
// running, port and urlFor may be asked from any.
class LocalWebServer {
public:
    explicit LocalWebServer(ServedFolders folders, WebServerLimits limits = {});
    // Joins what earlier stops left behind: at worst a client that stopped
    // reading, until the write time-out drops it.
    ~LocalWebServer();
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    // Listens on a new port; true when it runs (also when it already did).
    bool start();
    // Returns at once: the port is closed, and responses still being sent
    // end at their next chunk.
    void stop();
    bool running() const;
    // The port while running, else 0.
    uint16_t port() const;

    // "http://<host>:<port><path, each segment percent-encoded>[?<query>]"
    // for a served path such as "/videos/cache/<id>.mp4" or "/tmp/<name>";
    // none while stopped or for a path that is not served.
    std::optional<std::string> urlFor(std::string_view host, std::string_view servedPath,
                                      std::string_view query = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbelle::streaming
