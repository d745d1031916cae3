#pragma once

#include "app/cast/ServingLease.h"

#include <memory>

namespace orbelle::app {

// Held while a cast the user asked for is worked out before its hand-over
// (a found video's requests, a file read or waited for, a song's tags, a
// preparation): while one lives, a hand-over is in flight and the program
// stays for it. The cast session counts them. Move-only; main thread only.
class HandOverUnderWay {
public:
    HandOverUnderWay() = default;
    // Counts in `count` for as long as it lives; the count may go first.
    explicit HandOverUnderWay(const std::shared_ptr<int>& count)
        : held_([count = std::weak_ptr<int>(count)] {
              if (auto counted = count.lock())
                  --*counted;
          }) {
        ++*count;
    }

private:
    // Its end takes this one off the count, once.
    ServingLease held_;
};

} // namespace orbelle::app
