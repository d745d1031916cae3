// filter2rules IN.txt OUT.json: translates a filter list into WebKit content
// rules and prints what was emitted and what was skipped, by reason.

#include "AdBlocker/ContentRuleTranslator.h"
#include "AdBlocker/ListFile.h"

#include <cstdio>

int main(int argc, char** argv) {
    using orbelle::adblock::ContentRuleTranslator;
    using orbelle::adblock::ListFile;
    if (argc != 3) {
        std::fprintf(stderr, "usage: filter2rules IN.txt OUT.json\n");
        return 2;
    }
    const auto list = ListFile::read(argv[1]);
    if (!list) {
        std::fprintf(stderr, "filter2rules: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto result = ContentRuleTranslator::translate(*list);
    std::printf("emitted %zu (block %zu, element hiding %zu, exception %zu)\n", result.emitted(), result.blocks,
                result.hidings, result.exceptions);
    std::printf("skipped %zu\n", result.skippedTotal());
    for (const auto& [reason, count] : result.skipped)
        std::printf("  %s: %zu\n", reason.c_str(), count);
    // WebKit refuses an empty rule list as a whole.
    if (result.emitted() == 0) {
        std::fprintf(stderr, "filter2rules: no rule to write\n");
        return 1;
    }
    if (!ListFile::writeAtomically(argv[2], result.json)) {
        std::fprintf(stderr, "filter2rules: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
