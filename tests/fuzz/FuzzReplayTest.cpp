// Every fuzz entry over every prefix of its seeds and over the inputs kept
// in regressions/<name>/ (each a crash the fuzzer once found), in every
// build: an entry aborts on a broken invariant.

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
    const std::filesystem::path folder = std::filesystem::path(ORBELLE_FUZZ_REGRESSIONS) / GetParam().name;
    if (!std::filesystem::is_directory(folder)) {
        return; // none kept for this entry
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        run(GetParam(), std::string(std::istreambuf_iterator<char>(file), {}));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzReplay, testing::ValuesIn(orbellefuzz::fuzzTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
