/*
 * Stores the watched queue in a process-wide atomic; holds() passes with none set, else asks that
 * queue's isCurrent().
 */
#include "sdk/cpp/base/MainThreadCheck.h"

#include <atomic>

namespace tidelink::base {
namespace {
std::atomic<const MainQueue*> watched{nullptr};
} // namespace

void MainThreadCheck::watch(const MainQueue* queue) { watched.store(queue); }

bool MainThreadCheck::holds() {
    const MainQueue* queue = watched.load();
    return !queue || queue->isCurrent();
}

} // namespace tidelink::base
