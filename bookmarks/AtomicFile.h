#pragma once

#include <string>
#include <string_view>

namespace orbelle::bookmarks {

// Replaces a file whole: "<name>.tmp" in the same folder, fsync, rename
// over the name, fsync of the folder. The temporary name is fixed, so a
// write killed half-way leaves at most that one file beside the old one.
class AtomicFile {
public:
    static std::string temporaryName(const std::string& name) { return name + ".tmp"; }
    // Empty on success, else what failed.
    static std::string write(const std::string& folder, const std::string& name, std::string_view bytes);
    // Flushes a folder's entries to disk; empty on success.
    static std::string syncFolder(const std::string& folder);
};

} // namespace orbelle::bookmarks
