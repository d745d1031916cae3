// The bookmark codec on 10,000 bookmarks against python3's plistlib on the
// same file (its seconds per operation, measured once at start and reported
// as manual time), and the atomic save of that list against the floor: a
// bare write, fsync and rename of the same bytes.

#include "bench/RatioReporter.h"
#include "bookmarks/AtomicFile.h"
#include "bookmarks/Bookmark.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using orbelle::bookmarks::AtomicFile;
using orbelle::bookmarks::Bookmark;

// Titles and addresses carry the index, so all 10,000 entries differ.
std::vector<Bookmark> tenThousand() {
    std::vector<Bookmark> list;
    for (int n = 0; n < 10000; ++n)
        list.push_back({"Bookmark number " + std::to_string(n), "https://example.org/page/" + std::to_string(n)});
    return list;
}

// Built once on first use and shared by every benchmark, so list building is never timed.
const std::vector<Bookmark>& list() {
    static const auto value = tenThousand();
    return value;
}

// Encoded once, so that the decode benchmark and both saves time only their own work on identical
// bytes.
const std::string& bytes() {
    static const std::string value = Bookmark::encodeList(list());
    return value;
}

// mkdtemp makes a fresh folder once per run; main removes it after the benchmarks.
std::string& folder() {
    static std::string value = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bookmarks-bench-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    return value;
}

// Seconds per operation of plistlib, filled by measureAnchor before any benchmark runs.
struct Anchor {
    double decode = 0;
    double encode = 0;
};

Anchor& anchor() {
    static Anchor value;
    return value;
}

void encodeOurs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Bookmark::encodeList(list()));
}

void decodeOurs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Bookmark::decodeList(bytes()));
}

// No work is done here: each iteration reports the stored plistlib time, which UseManualTime makes
// the measured time.
void encodePlistlib(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(anchor().encode);
}

void decodePlistlib(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(anchor().decode);
}

// A non-empty result from AtomicFile::write is treated as a failed save.
void atomicSave(benchmark::State& state) {
    for (auto _ : state)
        if (!AtomicFile::write(folder(), "bookmarks.db", bytes()).empty())
            state.SkipWithError("save failed");
}

// The floor writes the same bytes into the same folder, so the two differ only in what AtomicFile
// adds.
void bareWriteFsyncRename(benchmark::State& state) {
    const std::string temporary = folder() + "/bare.tmp";
    const std::string target = folder() + "/bare.db";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes().data(), bytes().size()) != static_cast<ssize_t>(bytes().size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
            state.SkipWithError("bare write failed");
    }
}

BENCHMARK(encodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(encodePlistlib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(decodePlistlib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(atomicSave)->Unit(benchmark::kMillisecond);
BENCHMARK(bareWriteFsyncRename)->Unit(benchmark::kMillisecond);

// Writes the anchor file, runs the script on it with the argument 20, and expects two numbers,
// decode then encode; a missing pipe or fewer numbers fail the run.
bool measureAnchor() {
    const std::string file = folder() + "/anchor.db";
    if (!AtomicFile::write(folder(), "anchor.db", bytes()).empty())
        return false;
    const std::string command = "/usr/bin/python3 " PLISTLIB_ANCHOR " " + file + " 20";
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    return pipe && std::fscanf(pipe.get(), "%lf %lf", &anchor().decode, &anchor().encode) == 2;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!measureAnchor()) {
        std::fprintf(stderr, "the plistlib anchor did not run\n");
        return 1;
    }
    // Each entry names a benchmark, its anchor and a factor for that pair; the save gets 1.5
    // against the bare floor, the codecs 1.0 against plistlib.
    orbellebench::RatioReporter reporter({{"encodeOurs", "encodePlistlib", 1.0},
                                          {"decodeOurs", "decodePlistlib", 1.0},
                                          {"atomicSave", "bareWriteFsyncRename", 1.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove_all(folder());
    return 0;
}
