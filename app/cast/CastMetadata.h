#pragma once

// The small JSON text that goes with every media source the application
// hands a TV, and what it reads back from one.

#include <optional>
#include <string>

namespace orbelle::app {

class CastMetadata {
public:
    // {"title":"<scheme>://<host>","description":...,"noreplay":true}, compact;
    // the title leaves out the port.
    static std::string forVideo(const std::string& pageAddress, const std::string& description);
    // "<scheme>://<host>" of an address; empty when it has neither.
    static std::string pageTitle(const std::string& pageAddress);
    // The "title" member of a JSON object text; none for anything else (no
    // object, no such member, not a string).
    static std::optional<std::string> titleOf(const std::string& metadata);
};

} // namespace orbelle::app
