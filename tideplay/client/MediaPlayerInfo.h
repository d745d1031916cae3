#pragma once

// What a TV player is playing, as its TV reports it; read-only once made.

#include <string>
#include <utility>

namespace tideplay {

class MediaPlayerInfo {
public:
    MediaPlayerInfo() = default;
    MediaPlayerInfo(std::string source, std::string metadata, std::string extra)
        : source_(std::move(source)), metadata_(std::move(metadata)), extra_(std::move(extra)) {}

    const std::string& source() const { return source_; }
    // The cast metadata JSON text the media was sent with.
    const std::string& metadata() const { return metadata_; }
    const std::string& extra() const { return extra_; }

private:
    std::string source_;
    std::string metadata_;
    std::string extra_;
};

} // namespace tideplay
