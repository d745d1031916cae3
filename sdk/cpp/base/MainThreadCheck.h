#pragma once

// Debug builds check that "Main thread only" entry points run on the main
// queue's thread. The application's composition root names the queue; until
// one is named (tools, most tests) nothing is checked. Compiled out with
// NDEBUG.

#include "sdk/cpp/base/MainQueue.h"

#include <cassert>

namespace tidelink::base {

class MainThreadCheck {
public:
    // The queue whose thread counts as the main thread; nullptr: none.
    static void watch(const MainQueue* queue);
    // True without a watched queue, or on its thread.
    static bool holds();
};

} // namespace tidelink::base

#ifdef NDEBUG
#define TIDELINK_MAIN_THREAD_ONLY() ((void)0)
#else
#define TIDELINK_MAIN_THREAD_ONLY() assert(::tidelink::base::MainThreadCheck::holds() && "main thread only")
#endif
