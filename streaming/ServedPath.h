#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Which served folder a path lies in.
enum class ServedRoot { Documents, Tmp };

// A request path in one of the forms the TV is given: a prepared item
// "/videos/cache/<name>.mp4|.jpg", the captured playlists "/blob.m3u8" and
// "/data.m3u8", a handed-over file "/Inbox/...", all in the documents
// folder, and "/tmp/..." in the temporary folder. Nothing else is served,
// so no other file of those folders (the bookmarks, the crash report, the
// filter lists, partial ".tmp" files) is readable from the network.
struct ServedPath {
    ServedRoot root = ServedRoot::Documents;
    // The path below the root, one plain name per segment: never empty,
    // never starting with ".", without "/", "\" or NUL.
    std::vector<std::string> segments;

    // The served form of a percent-decoded request path (without its
    // query), or none.
    static std::optional<ServedPath> fromRequestPath(std::string_view path);

    // The request path again, each segment percent-encoded.
    std::string encodedRequestPath() const;
};

} // namespace orbelle::streaming
