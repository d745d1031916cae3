#pragma once

#include <functional>
#include <string>

namespace orbelle::bookmarks {

// Where the bookmark list is backed up to and restored from: one copy,
// "bookmarks.db", at the root of a container the user chose. Called on the
// main thread; the container lookup and the copy happen elsewhere, because
// they can block, and each outcome comes back on the main thread.
class BackupLocation {
public:
    enum class WriteOutcome { Written, NoContainer, Failed };
    struct ReadResult {
        enum class Outcome { Read, NoContainer, Missing, Failed };
        Outcome outcome = Outcome::Failed;
        // The copy's bytes when read.
        std::string bytes;
        // What failed, for the log.
        std::string error;
    };

    virtual ~BackupLocation() = default;
    // Whether the user set a container up at all (the identity); never blocks.
    virtual bool available() const = 0;
    // Replaces the copy with these bytes.
    virtual void write(std::string bytes, std::function<void(WriteOutcome)> done) = 0;
    virtual void read(std::function<void(ReadResult)> done) = 0;
};

} // namespace orbelle::bookmarks
