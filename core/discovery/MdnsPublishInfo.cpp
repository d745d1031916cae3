/*
 * Keeps one process-wide instance-name counter that starts at a random value and advances
 * atomically, wrapping back to 0 once it has reached maxNameCounter.
 */
#include "core/discovery/MdnsPublishInfo.h"

#include "core/discovery/MdnsConstants.h"

#include <atomic>
#include <random>

namespace tidelink::service {

namespace {

std::atomic<int32_t>& instanceCounter() {
    static auto* counter = new std::atomic<int32_t>([] {
        std::random_device device;
        std::uniform_int_distribution<int32_t> draw(0, MdnsConstants::get().maxNameCounter - 1);
        return draw(device);
    }());
    return *counter;
}

} // namespace

int32_t advanceInstanceCounter(int32_t counter, int32_t limit) {
    return counter < limit ? counter + 1 : 0;
}

int32_t nextInstanceCounter() {
    const int32_t limit = MdnsConstants::get().maxNameCounter;
    std::atomic<int32_t>& counter = instanceCounter();
    int32_t current = counter.load();
    // Retries until no other thread changed the counter between load and exchange, then returns
    // the value it stored: 999999 gives 1000000, and 1000000 gives 0.
    while (!counter.compare_exchange_weak(current, advanceInstanceCounter(current, limit))) {
    }
    return advanceInstanceCounter(current, limit);
}

} // namespace tidelink::service
