#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Where a served path's file lies: Tmp, by its name in the temporary
// folder; Handed, a file served where it lies (HandedFiles), named by its
// token and name.
enum class ServedRoot { Tmp, Handed };

// A request path in one of the forms the TV is given: "/tmp/<name>", a file
// of the temporary folder itself (the picture the TV shows between casts),
// and "/handed/<token>/<name>", any file of the user's or a playlist a page
// built, served only while the TV has it. Nothing else is served, so no
// other file of the application's folders (the bookmarks, the crash
// report, the prepared items, the pages' playlists by their names, partial
// ".tmp" files) is readable from the network.
struct ServedPath {
    ServedRoot root = ServedRoot::Tmp;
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
