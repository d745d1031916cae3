/*
 * Ignores SIGPIPE for the whole process, at most once.
 */
#include "sdk/cpp/core/BrokenPipeSignal.h"

#include <csignal>
#include <mutex>

namespace tidelink::service {

void ignoreBrokenPipeSignal() {
    // It is never freed, so it outlives static destruction.
    static std::once_flag* once = new std::once_flag();
    std::call_once(*once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace tidelink::service
