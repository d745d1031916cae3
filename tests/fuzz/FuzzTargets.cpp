/*
 * Lists each fuzz entry under its program name with the function making its seeds, and gives the
 * check every entry uses to report a broken invariant. Entries that read the same input share one
 * seed maker: "header" uses the head seeds and "contentrules" the filter-list seeds.
 */
#include "tests/fuzz/FuzzTargets.h"

#include <cstdlib>

namespace orbellefuzz {

const std::vector<FuzzTarget>& fuzzTargets() {
    // Built once, on the first call, and kept for the rest of the process.
    static const std::vector<FuzzTarget> targets = {
        {"head", &headReader, &headSeeds},
        {"header", &headerParsing, &headSeeds},
        {"devicemanager", &deviceManager, &deviceManagerSeeds},
        {"statuscb", &statusCallback, &statusCallbackSeeds},
        {"webrequest", &webRequest, &webRequestSeeds},
        {"proxyhead", &proxyHead, &proxyHeadSeeds},
        {"playlist", &playlistRewriter, &playlistSeeds},
        {"filterlist", &filterList, &filterListSeeds},
        {"contentrules", &contentRules, &filterListSeeds},
        {"keyedarchive", &keyedArchive, &keyedArchiveSeeds},
        {"pagetext", &pageText, &pageTextSeeds},
        {"pagemessage", &pageMessage, &pageMessageSeeds},
        {"channels", &channelList, &channelListSeeds},
    };
    return targets;
}

void require(bool condition) {
    if (!condition) {
        // Aborting cannot be caught by the catch clauses the entries wrap around their parsers, so
        // a broken invariant always ends the run as a crash.
        std::abort();
    }
}

} // namespace orbellefuzz
