#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::adblock {

// The list files in the documents folder.
class ListFile {
public:
    static bool exists(const std::string& path);
    // None when the file is missing or cannot be read.
    static std::optional<std::string> read(const std::string& path);
    // Written beside the file as ".tmp", synced, then renamed over it: a
    // crash leaves the old list or the new one, never half of one.
    static bool writeAtomically(const std::string& path, std::string_view bytes);
};

} // namespace orbelle::adblock
