#pragma once

#include <cstddef>

namespace services_test {

// The largest single request to operator new since the last reset, in this
// test binary (which replaces the global operator new to watch it).
void resetLargestAllocation();
std::size_t largestAllocation();

} // namespace services_test
