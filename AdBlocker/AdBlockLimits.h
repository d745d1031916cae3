#pragma once

#include <cstdint>

namespace orbelle::adblock {

struct AdBlockLimits {
    // ICU's bound on one match, in its steps (about a millisecond each); a
    // match that runs out is no match. Zero for no bound.
    std::int32_t matchTimeLimit = 50;
    // Drop patterns that begin "^\|": they ask for an address that starts
    // with "|", which no address does (every "||host^" rule without
    // options), so the answers stay the same.
    bool pruneUnmatchable = true;
};

} // namespace orbelle::adblock
