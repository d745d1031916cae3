#pragma once

// The part of the stack a processor under fuzz answers from: a platform
// seam with a private working folder (under TMPDIR, removed at exit) and
// the real registrar served on its unix socket. Made once per process and
// never destroyed, like the stack's own process-wide objects.

#include "sdk/thrift/core/ThreadHandle.h"

#include <string>
#include <utility>

namespace orbellefuzz {

class FuzzStack {
public:
    static FuzzStack& instance();

    // Takes out what the peer's calls taught the router, so every input
    // meets the same stack.
    void forgetRemoteRecords();

    const std::string& folder() const { return folder_; }

private:
    FuzzStack();

    std::string folder_;
    // The registrar's server and discovery-callback threads, running for
    // the rest of the process.
    std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> registrar_;
};

} // namespace orbellefuzz
