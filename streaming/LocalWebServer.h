#pragma once

#include "streaming/ServedFolders.h"
#include "streaming/WebServerLimits.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Serves the application's files to the TV over HTTP on every IPv4 address
// of this machine, on a port the system chooses at each start: GET and HEAD
// of the served forms (see ServedPath), streamed from the file with byte
// ranges (ByteRange); other paths are 404, other methods 405. Every answer
// carries "Access-Control-Allow-Origin: *". A request head has one deadline
// however it trickles in, an answer asks its reader for a least pace, and
// the workers are shared out by address (ConnectionWorkers), the TV the
// program casts to first and on workers of its own, so no host or hosts on
// the network keep the TV waiting.
//
// Start, stop, favour and the destructor belong to one thread (the main
// queue); running, port and urlFor may be asked from any.
class LocalWebServer {
public:
    explicit LocalWebServer(ServedFolders folders, WebServerLimits limits = {});
    // Joins what earlier stops left behind.
    ~LocalWebServer();
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    // Listens on a new port; true when it runs (also when it already did).
    bool start();
    // Returns at once: the port is closed, and every connection ends.
    void stop();
    bool running() const;
    // The port while running, else 0.
    uint16_t port() const;

    // The addresses of the TV the program casts to (none while it casts to
    // none): served first, on workers of their own. Kept across restarts.
    void favour(const std::vector<std::string>& addresses);
    // What those addresses were sent of handed files since the server was
    // made: one for each request answered with one, and each byte of its
    // body written to them; only its growth tells (a TV still sent what it
    // was handed still plays it). From any thread.
    uint64_t sentToFavoured() const;
    // The handed file at this request path (percent-encoded, as urlFor
    // writes it) is being sent to a favoured address now, served or no
    // longer. From any thread.
    bool sendingToFavoured(std::string_view requestPath) const;

    // Serves an open file handed to the TV (the descriptor is taken; any
    // file of the user's, however it was chosen) where it lies, under
    // "/handed/<token>/<name>" with a token nobody can guess, until
    // stopServingHandedFile or the destructor: the bytes it held then,
    // whatever becomes of its name or its time, while it still holds them.
    // The served path, or none when it is not a regular file. From any
    // thread.
    std::optional<std::string> serveHandedFile(int fd, const std::string& name);
    // Such a path named before anything is served there (a page's capture
    // is named when it is taken and served once it is cast); none when no
    // token could be made.
    static std::optional<std::string> newHandedPath(const std::string& name);
    // Serves the file at a path newHandedPath made; serving there again
    // takes the newer file and needs one more stop. False when it cannot.
    bool serveHandedFileAt(const std::string& servedPath, int fd);
    // Ends one serving of the path.
    void stopServingHandedFile(const std::string& servedPath);

    // "http://<host>:<port><path, each segment percent-encoded>[?<query>]"
    // for a served path such as "/handed/<token>/<name>" or "/tmp/<name>";
    // none while stopped or for a path that is not served.
    std::optional<std::string> urlFor(std::string_view host, std::string_view servedPath,
                                      std::string_view query = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbelle::streaming
