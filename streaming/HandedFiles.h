#pragma once

#include "streaming/ContainedFile.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::streaming {

// Files handed to the TV, served where they lie: each is held open under
// "/handed/<token>/<name>", the token 128 random bits, until it is
// removed. Only what was added is served: the bytes it held when it was
// added, and nothing written after them (a file still growing is served as
// it was handed; one cut shorter since is not served). Whatever becomes of
// its name (moved, renamed, deleted) or of its time, the TV reads on what it
// was handed. Nothing is copied. Safe from any thread.
class HandedFiles {
public:
    HandedFiles() = default;
    ~HandedFiles();
    HandedFiles(const HandedFiles&) = delete;
    HandedFiles& operator=(const HandedFiles&) = delete;

    // Takes the descriptor. The served path (not yet percent-encoded), or
    // none (the descriptor closed) when it is not a regular file.
    std::optional<std::string> add(int fd, const std::string& name);
    // A served path under a new token for a file of this name, where
    // nothing is served until addAt; none when no token could be made.
    static std::optional<std::string> newServedPath(const std::string& name);
    // Takes the descriptor and serves it under a path newServedPath made.
    // Adding at a served path again serves the new file there, and one
    // more remove ends it. False (the descriptor closed) for another path
    // or a file that is not a regular one.
    bool addAt(const std::string& servedPath, int fd);
    // Ends one add or addAt of a served path; others are ignored.
    void remove(const std::string& servedPath);
    void clear();
    std::size_t size() const;

    // A descriptor of its own on the file named {token, name}, reading the
    // bytes it held when it was added, while it is added and still holds
    // as many; none otherwise.
    std::optional<ContainedFile> open(const std::vector<std::string>& segments) const;

    // The name as a served path segment: no "/", "\\" or NUL, no leading
    // dot, never empty.
    static std::string servedName(const std::string& name);

private:
    struct Entry {
        int fd = -1;
        std::string name;
        std::uint64_t size = 0;
        // The adds not yet removed.
        unsigned holders = 1;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace orbelle::streaming
