#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Which served folder a path lies in; Handed: a file served where it lies
// (HandedFiles), named by its token and name.
enum class ServedRoot { Documents, Tmp, Handed };

// A request path in one of the forms the TV is given: a prepared item
// "/videos/cache/<name>.mp4|.jpg" in the documents folder, "/tmp/..." in
// the temporary folder, and a file handed to the TV (from outside, or a
// playlist a page built) "/handed/<token>/<name>". Nothing else is served,
// so no other file of those folders (the bookmarks, the crash report, the
// filter lists, the pages' playlists by their names, partial ".tmp" files)
// is readable from the network.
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
