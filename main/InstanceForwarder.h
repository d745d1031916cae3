#pragma once

#include <optional>

namespace orbelle::app {

// A start of the program while it already runs hands its arguments to the
// running instance over the session bus before GTK and WebKit start: a
// bare GIO application with the program's id registers first, and only a
// primary instance goes on to build the UI. The primary lets the name go
// again for the real application to take; should another start take it in
// between, the real application forwards as it always did.
class InstanceForwarder {
public:
    // The exit status of a start that was forwarded; nothing when this
    // start is the primary instance (or the bus could not tell).
    static std::optional<int> forward(const char* applicationId, int argc, char** argv);
};

} // namespace orbelle::app
