// The filter list's load (parse + ICU compile) and examineURL per address,
// with all patterns and with the unmatchable ones pruned, against the same
// patterns as PCRE2-JIT alternations in the same run. The translation of
// the list into content rules and WebKit's compile of them are printed as
// information.
//
// Corpus: ORBELLE_ADBLOCK_LIST when set; else the real list, fetched now
// with apt-get (never committed, for its licence); else make_list.py's
// synthetic list of the same shape.

#include "AdBlocker/AdBlocker.h"
#include "AdBlocker/ContentRuleTranslator.h"
#include "AdBlocker/FilterParser.h"
#include "AdBlocker/ListFile.h"
#include "bench/RatioReporter.h"
#include "support/ChildProcess.h"
#include "support/FilterStoreSave.h"
#include "support/TempFolder.h"

// Defined before the header so that the unsuffixed PCRE2 names used below resolve to the 8-bit
// library, which reads the patterns and addresses as UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/regex.h>
#include <webkit/webkit.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orbelle::adblock::AdBlocker;
using orbelle::adblock::AdBlockLimits;
using orbelle::adblock::FilterParser;
using orbelle::adblock::ListFile;

// The most matching addresses, and the most non-matching ones, that prepare collects for the
// examine benchmarks.
constexpr size_t kAddresses = 200;
// The most patterns joined into one PCRE2 alternation; a chunk that fails to compile is tried
// again at half this size.
constexpr size_t kChunk = 2000;

// State that prepare fills once, before any benchmark is registered, and that every benchmark then
// reads; work owns the temporary folder that holds the download, the documents folder and the
// synthetic list.
struct Setup {
    std::unique_ptr<orbelletest::TempFolder> work;
    std::string corpusName;
    std::string listText;
    std::string documents;
    std::vector<std::string> allPatterns;
    std::vector<std::string> matching;
    std::vector<std::string> missing;
    std::unique_ptr<AdBlocker> all;
    std::unique_ptr<AdBlocker> pruned;
};

// A function-local static, so the instance is made on first call and lives until exit, and prepare
// and every benchmark share it.
Setup& setup() {
    static Setup instance;
    return instance;
}

// Returns the path of easylist.txt inside the downloaded and unpacked package, or an empty string
// if the download, the unpacking or the search fails; apt-get download writes into the working
// directory, so it runs from inside folder, and the old directory is restored before its status is
// looked at.
std::string fetchRealList(const std::string& folder) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const auto downloaded =
        orbelletest::run({"apt-get", "download", "webext-ublock-origin-chromium"}, {}, std::chrono::minutes(5));
    fs::current_path(before);
    if (downloaded.status != 0)
        return {};
    // Each .deb is unpacked into the same tree folder, and the first file whose path ends in the
    // list's location is returned; a package without it moves the search on to the next .deb.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".deb")
            continue;
        const std::string tree = folder + "/tree";
        if (orbelletest::run({"dpkg-deb", "-x", entry.path().string(), tree}).status != 0)
            return {};
        for (const auto& file : fs::recursive_directory_iterator(tree)) {
            const std::string path = file.path().string();
            if (path.ends_with("thirdparties/easylist/easylist.txt"))
                return path;
        }
    }
    return {};
}

// Chooses the list in the order the environment variable, then the real list, then the synthetic
// one; name receives the label printed with the figures. The script's exit status is not looked
// at, and a file that cannot be read becomes an empty list through value_or in prepare.
std::string corpus(const std::string& folder, std::string& name) {
    if (const char* given = std::getenv("ORBELLE_ADBLOCK_LIST")) {
        name = given;
        return given;
    }
    if (std::string real = fetchRealList(folder); !real.empty()) {
        name = "the real list";
        return real;
    }
    const std::string synthetic = folder + "/synthetic.txt";
    orbelletest::run({"/usr/bin/python3", MAKE_LIST_SCRIPT, synthetic});
    name = "make_list.py's synthetic list";
    return synthetic;
}

// Compiles pattern case-insensitively with ICU and sets compiles to whether that worked. The
// result says whether the pattern finds a match in an empty string: "a*" does, "ads" does not. A
// pattern that fails to compile gives false, so callers must check compiles as well.
bool icuMatchesEmpty(const std::string& pattern, bool& compiles) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, where, status));
    compiles = U_SUCCESS(status);
    if (!compiles)
        return false;
    // The matcher runs over an empty string, so find(0) succeeds only for a pattern that can match
    // nothing at all.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(icu::UnicodeString(), status));
    return matcher->find(0, status);
}

// Runs before every benchmark. It picks and reads the corpus, copies it into the documents folder,
// collects the ICU-accepted blocking patterns for the PCRE2 anchor, then loads the two blockers.
// Next it derives addresses that the pruned blocker blocks and addresses that it does not, runs
// the blockers once over those addresses, and prints a summary.
void prepare() {
    Setup& s = setup();
    s.work = std::make_unique<orbelletest::TempFolder>("adblock-bench");
    const std::string path = corpus(s.work->path(), s.corpusName);
    s.listText = ListFile::read(path).value_or("");
    s.documents = s.work->file("docs");
    fs::create_directories(s.documents);
    // Both blockers below are configured with this folder as their documents, so the list is
    // placed there under the name easylist.txt.
    ListFile::writeAtomically(s.documents + "/easylist.txt", s.listText);

    // The patterns the list holder keeps, for the anchor.
    std::vector<std::string> editors;
    // start begins at the first newline, so the list's first line is never parsed. Trace for
    // "h\nb\nc": "b" is read, then "c" with end npos, and the loop then stops.
    size_t start = s.listText.find('\n');
    while (start != std::string::npos) {
        ++start;
        const size_t end = s.listText.find('\n', start);
        std::string line = s.listText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end;
        // Lines ending in CRLF lose the carriage return before parsing.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto rule = FilterParser::parseAsFilter(line);
        // Lines that do not parse as filters, and exception rules, are left out, so the anchor
        // holds blocking patterns only.
        if (!rule || rule->isException())
            continue;
        bool compiles = false;
        // Patterns that match the empty string or that ICU rejects are left out of the anchor.
        if (icuMatchesEmpty(rule->regularExpression, compiles) || !compiles)
            continue;
        // allPatterns takes every kept pattern, whatever its anchoring, and is the set the PCRE2
        // anchor compiles.
        s.allPatterns.push_back(rule->regularExpression);
        // Only filters that are neither raw regular expressions nor tied to the start of the
        // address feed the made-up addresses, which all begin with a fixed host.
        if (!rule->isAlreadyRegularExpression && !rule->hasBeginningAnchor &&
            !rule->regularExpression.starts_with("^\\|"))
            editors.push_back(rule->filterEditorString);
    }

    // s.all keeps every pattern; s.pruned is built with the default limits.
    AdBlockLimits all;
    all.pruneUnmatchable = false;
    s.all = std::make_unique<AdBlocker>(all);
    s.pruned = std::make_unique<AdBlocker>();
    // Each blocker is configured and loaded once here. The examine benchmarks use these instances;
    // the load benchmarks build their own.
    for (AdBlocker* blocker : {s.all.get(), s.pruned.get()}) {
        AdBlocker::Environment environment;
        environment.documents = s.documents;
        blocker->configure(environment);
        blocker->loadBlackList();
    }

    // A fixed seed picks the same filters, in the same order, on every run over the same list.
    std::mt19937 random(7);
    std::shuffle(editors.begin(), editors.end(), random);
    // Collection stops at kAddresses; a list with fewer usable filters gives fewer matching
    // addresses.
    for (const std::string& editor : editors) {
        if (s.matching.size() == kAddresses)
            break;
        std::string path;
        for (char c : editor) {
            if (c == '*')
                path += 'x';
            else if (c == '^')
                path += '/';
            else if (c != '|')
                path += c;
        }
        const std::string url = "https://www.example.com/" + path;
        // An address is kept only if the pruned blocker really blocks it, so the Hit benchmarks
        // time true matches.
        if (s.pruned->examineURL(url))
            s.matching.push_back(url);
    }
    // At most 10 × kAddresses candidates are tried; i % 17 varies the section and i × 7919 the id,
    // and only the addresses the pruned blocker lets through are kept.
    for (size_t i = 0; s.missing.size() < kAddresses && i < 10 * kAddresses; ++i) {
        const std::string url = "https://news.example.org/section-" + std::to_string(i % 17) + "/story-" +
                                std::to_string(i) + ".html?id=" + std::to_string(i * 7919) + "&lang=en";
        if (!s.pruned->examineURL(url))
            s.missing.push_back(url);
    }
    // Every thread's matchers are made on first use: make them now.
    for (AdBlocker* blocker : {s.all.get(), s.pruned.get()}) {
        // The call's result is not used.
        for (const auto& url : s.missing)
            blocker->examineURL(url);
    }
    // The line count is the number of newline characters, so a last line without one is not
    // counted.
    std::printf("corpus: %s, %zu lines; %zu patterns (%zu after pruning); %zu matching and %zu other addresses\n",
                s.corpusName.c_str(), static_cast<size_t>(std::count(s.listText.begin(), s.listText.end(), '\n')),
                s.all->blockingPatternCount(), s.pruned->blockingPatternCount(), s.matching.size(), s.missing.size());
}

// The anchor: the patterns as PCRE2-JIT alternations.
class Pcre2Set {
public:
    // Joins up to chunk patterns into one alternation and compiles it. On failure the chunk is
    // halved and the same start is tried again, and a single pattern that still fails is dropped.
    // Trace: 2000 fail, 1000 compile, at moves on 1000, chunk returns to 2000.
    explicit Pcre2Set(const std::vector<std::string>& patterns) {
        size_t at = 0;
        size_t chunk = kChunk;
        while (at < patterns.size()) {
            const size_t count = std::min(chunk, patterns.size() - at);
            std::string alternation;
            for (size_t i = at; i < at + count; ++i) {
                if (i > at)
                    alternation += '|';
                // Each pattern sits in its own non-capturing group, so an alternation inside one
                // pattern cannot take in its neighbours: "a|b" joined bare with "c" would read as
                // a, b or c.
                alternation += "(?:" + patterns[i] + ")";
            }
            int error = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(alternation.data()), alternation.size(),
                                             PCRE2_CASELESS | PCRE2_UTF, &error, &offset, nullptr);
            if (!code) {
                // Too large, or one pattern PCRE2 does not take: halve.
                if (count == 1) {
                    ++dropped_;
                    ++at;
                    chunk = kChunk;
                } else {
                    chunk = count / 2;
                }
                continue;
            }
            // JIT-compiled for complete matches, the mode that pcre2_jit_match in matches() runs.
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            codes_.push_back(code);
            // One match-data block per code, sized from its pattern and reused for every match
            // with that code.
            data_.push_back(pcre2_match_data_create_from_pattern(code, nullptr));
            at += count;
            chunk = kChunk;
        }
    }
    // Frees every match-data block, then every code, each of which the constructor made.
    ~Pcre2Set() {
        for (auto* data : data_)
            pcre2_match_data_free(data);
        for (auto* code : codes_)
            pcre2_code_free(code);
    }
    // Tries the chunks in order and returns at the first one that matches, so a miss costs one
    // match for every chunk.
    bool matches(const std::string& subject) const {
        for (size_t i = 0; i < codes_.size(); ++i) {
            if (pcre2_jit_match(codes_[i], reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                data_[i], nullptr) >= 0)
                return true;
        }
        return false;
    }
    size_t chunks() const { return codes_.size(); }
    size_t dropped() const { return dropped_; }

private:
    std::vector<pcre2_code*> codes_;
    std::vector<pcre2_match_data*> data_;
    size_t dropped_ = 0;
};

// The blocker is built and configured outside the timed loop, so each iteration times only
// loadBlackList; the patterns counter is the count after the last load.
void loadIcu(benchmark::State& state, bool prune) {
    AdBlockLimits limits;
    limits.pruneUnmatchable = prune;
    AdBlocker blocker(limits);
    AdBlocker::Environment environment;
    environment.documents = setup().documents;
    blocker.configure(environment);
    for (auto _ : state)
        blocker.loadBlackList();
    state.counters["patterns"] = static_cast<double>(blocker.blockingPatternCount());
}

// A whole set is built and destroyed in each iteration, so both PCRE2 compilation and freeing are
// timed.
void loadPcre2(benchmark::State& state) {
    for (auto _ : state) {
        Pcre2Set set(setup().allPatterns);
        benchmark::DoNotOptimize(set.chunks());
    }
}

// Uses the blockers prepare loaded and warmed, and steps round the address list, one address per
// iteration.
void examineIcu(benchmark::State& state, bool prune, bool matching) {
    const AdBlocker& blocker = prune ? *setup().pruned : *setup().all;
    const auto& urls = matching ? setup().matching : setup().missing;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(blocker.examineURL(urls[i]));
        i = (i + 1) % urls.size();
    }
}

void examinePcre2(benchmark::State& state, bool matching) {
    // A static, built once on the first call before any timed loop and then shared by MissPcre2
    // and HitPcre2, so compilation is never in these timings.
    static const Pcre2Set set(setup().allPatterns);
    const auto& urls = matching ? setup().matching : setup().missing;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.matches(urls[i]));
        i = (i + 1) % urls.size();
    }
    // chunks and dropped tell how the anchor was split and how many patterns PCRE2 refused.
    state.counters["chunks"] = static_cast<double>(set.chunks());
    state.counters["dropped"] = static_cast<double>(set.dropped());
}

// Times the translation of the whole list text into content rules; only the JSON size is kept, to
// keep the call from being optimised away.
void translate(benchmark::State& state) {
    for (auto _ : state) {
        auto result = orbelle::adblock::ContentRuleTranslator::translate(setup().listText);
        benchmark::DoNotOptimize(result.json.size());
    }
}

// WebKit's compile of the translated list, once (information).
void printTranslationAndWebKitCompile() {
    // Translates the list once more, prints the counts by kind and each skip reason, then times
    // one save of the JSON into a new WebKit filter store.
    const auto result = orbelle::adblock::ContentRuleTranslator::translate(setup().listText);
    std::printf("filter2rules: emitted %zu (block %zu, element hiding %zu, exception %zu), skipped %zu\n",
                result.emitted(), result.blocks, result.hidings, result.exceptions, result.skippedTotal());
    for (const auto& [reason, count] : result.skipped)
        std::printf("  %s: %zu\n", reason.c_str(), count);
    orbelletest::TempFolder store_folder("content-rules");
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.path().c_str());
    GBytes* source = g_bytes_new(result.json.data(), result.json.size());
    // The clock covers only saveFilter, not the translation or the store's creation.
    const auto started = std::chrono::steady_clock::now();
    const auto error = orbelletest::saveFilter(store, "easylist", source);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    // A failed compile still prints its time, followed by the error text.
    std::printf("WebKit compile of the translated list: %.0f ms%s%s\n", elapsed.count(),
                error ? ", failed: " : "", error ? error->c_str() : "");
    // Releases the bytes and the store this function made; the temporary folder goes when
    // store_folder leaves scope.
    g_bytes_unref(source);
    g_object_unref(store);
}

} // namespace

// Benchmark flags are parsed first, prepare fills the shared state before any benchmark runs, and
// the translation figures are printed after all of them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    prepare();
    using benchmark::kMillisecond;
    using benchmark::kMicrosecond;
    // Load and Translate run a fixed 3 iterations; the examine benchmarks let the library choose
    // the count, and all are timed by the wall clock.
    benchmark::RegisterBenchmark("LoadIcuAll", loadIcu, false)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("LoadIcuPruned", loadIcu, true)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("LoadPcre2", loadPcre2)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("MissIcuAll", examineIcu, false, false)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("MissIcuPruned", examineIcu, true, false)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("MissPcre2", examinePcre2, false)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HitIcuAll", examineIcu, false, true)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HitIcuPruned", examineIcu, true, true)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HitPcre2", examinePcre2, true)->Unit(kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("Translate", translate)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    // Pairs each ICU benchmark with its PCRE2 counterpart for the reporter, each pair carrying its
    // own number.
    orbellebench::RatioReporter reporter({
        {"LoadIcuAll", "LoadPcre2", 1.5},
        {"LoadIcuPruned", "LoadPcre2", 1.0},
        {"MissIcuAll", "MissPcre2", 5.0},
        {"MissIcuPruned", "MissPcre2", 1.5},
        {"HitIcuAll", "HitPcre2", 5.0},
        {"HitIcuPruned", "HitPcre2", 1.5},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTranslationAndWebKitCompile();
    benchmark::Shutdown();
    return 0;
}
