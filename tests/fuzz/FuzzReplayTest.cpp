// Every fuzz entry over every prefix of its seeds and over the inputs kept
// in regressions/<name>/ (the inputs that once found a fault, and at least
// one seed of each entry), in every build: an entry aborts on a broken
// invariant.

#include "tests/fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

void run(const orbellefuzz::FuzzTarget& target, const std::string& input) {
    target.entry(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

class FuzzReplay : public testing::TestWithParam<orbellefuzz::FuzzTarget> {};

TEST_P(FuzzReplay, SeedsAndTheirPrefixes) {
    const auto seeds = GetParam().seeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::string& seed : seeds) {
        for (size_t length = 0; length <= seed.size(); ++length) {
            run(GetParam(), seed.substr(0, length));
        }
    }
}

TEST_P(FuzzReplay, KeptRegressions) {
    // Every entry keeps at least one input, so a folder that went missing
    // (or a renamed entry) fails here instead of replaying nothing.
    const std::filesystem::path folder = std::filesystem::path(ORBELLE_FUZZ_REGRESSIONS) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        run(GetParam(), std::string(std::istreambuf_iterator<char>(file), {}));
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "nothing to replay in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzReplay, testing::ValuesIn(orbellefuzz::fuzzTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
