/*
 * Keeps the filter, host and address lists from the documents folder in one shared snapshot and
 * answers lookups against it. A load reads a list file, builds either compiled ICU patterns or a
 * set of lines, and swaps the result into a fresh copy of the snapshot under listsMutex_. An
 * examine takes the current snapshot and holds no lock while matching. An update fetches four
 * lists through the configured fetcher and checks each. Only when the fetched filter list's
 * identity differs from the stored one does it write the files and reload the lists. configure
 * must run first, since every path comes from its documents folder.
 */
#include "AdBlocker/AdBlocker.h"

#include "AdBlocker/FilterParser.h"
#include "AdBlocker/ListFetcher.h"
#include "AdBlocker/ListFile.h"
#include "AdBlocker/ListText.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/cpp/base/Utf8.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <string_view>
#include <unordered_set>

namespace orbelle::adblock {

namespace {

constexpr char kLogTag[] = "adblock";

// Each name is joined to the documents folder by documentPath. In this file easylist.json is only
// written, never read.
constexpr char kFilterListFile[] = "easylist.txt";
constexpr char kContentRulesFile[] = "easylist.json";
constexpr char kHostListFile[] = "blocklist.txt";
constexpr char kAddressListFile[] = "blocklist_ips.txt";

using TextSet = std::unordered_set<std::string>;

// The file's lines, every "\r\n" and then every "\r" read as "\n"; an
// unreadable or non-UTF-8 file gives the empty set.
std::shared_ptr<const TextSet> lineSet(const std::string& text) {
    // Lines are kept as they are, neither trimmed nor lower-cased, and a blank line or a trailing
    // newline adds the empty string. Example: "a.com\r\nb.com\n" becomes "a.com\nb.com\n", giving
    // {"a.com", "b.com", ""}.
    auto set = std::make_shared<TextSet>();
    if (!tidelink::base::isValidUtf8(text))
        return set;
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone "\r" and a "\r\n" pair both become one "\n"; the extra increment skips the pair's
        // "\n".
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    size_t start = 0;
    // Every piece between newlines is inserted, including the last one after the final newline.
    while (true) {
        const size_t end = lines.find('\n', start);
        set->insert(lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return set;
}

} // namespace

// Every thread shares the patterns read-only. timeoutLogged is sized to the patterns once, in
// buildFilterRules, and is indexed the same way, so each pattern logs a time-out at most once per
// build.
struct AdBlocker::FilterRules {
    std::vector<std::shared_ptr<const icu::RegexPattern>> patterns;
    // One flag per pattern: its time-out was logged.
    std::unique_ptr<std::atomic<bool>[]> timeoutLogged;
};

// A null member means that list is not loaded. replace copies the snapshot rather than changing
// it, so a reader holding an old one keeps it whole.
struct AdBlocker::Lists {
    std::shared_ptr<const FilterRules> filters;
    std::shared_ptr<const TextSet> hosts;
    std::shared_ptr<const TextSet> addresses;
};

// The empty snapshot means current() never returns null, and every examine answers false before
// any load.
AdBlocker::AdBlocker(AdBlockLimits limits) : limits_(limits), lists_(std::make_shared<Lists>()) {}

AdBlocker::~AdBlocker() { shutdown(); }

void AdBlocker::configure(Environment environment) { environment_ = std::move(environment); }

std::string AdBlocker::documentPath(const char* name) const { return environment_.documents + "/" + name; }

// Only the pointer copy needs the lock; the caller reads the snapshot afterwards, and it stays
// alive as long as the caller holds this copy.
std::shared_ptr<const AdBlocker::Lists> AdBlocker::current() const {
    std::lock_guard lock(listsMutex_);
    return lists_;
}

// Copy, change and publish all happen under listsMutex_, so two concurrent loads cannot lose each
// other's change. change must not call current or replace, because std::mutex is not recursive.
void AdBlocker::replace(const std::function<void(Lists&)>& change) {
    std::lock_guard lock(listsMutex_);
    auto next = std::make_shared<Lists>(*lists_);
    change(*next);
    lists_ = std::move(next);
}

// Keeps only blocking patterns. A line is dropped if it fails to parse, is an exception, does not
// compile, or matches the empty text. Non-UTF-8 text gives an empty rule set rather than none, so
// a load still replaces the old filters.
std::shared_ptr<const AdBlocker::FilterRules> AdBlocker::buildFilterRules(const std::string& text) const {
    auto rules = std::make_shared<FilterRules>();
    if (tidelink::base::isValidUtf8(text)) {
        const icu::UnicodeString empty;
        // Starting at the first newline skips line one; text with no "\n" yields no pattern.
        size_t start = text.find('\n');
        while (start != std::string::npos) {
            ++start;
            const size_t end = text.find('\n', start);
            std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
            // start now holds the newline that ends this line, or npos after the last line, which
            // ends the loop.
            start = end;
            // A CRLF list would otherwise end every rule with "\r".
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            const auto rule = FilterParser::parseAsFilter(std::string(line));
            if (!rule || rule->isException())
                continue;
            if (limits_.pruneUnmatchable && rule->regularExpression.starts_with("^\\|"))
                continue;
            UErrorCode status = U_ZERO_ERROR;
            UParseError where;
            // Patterns are case-insensitive, so "ADS" in a rule also matches "ads" in an address.
            // A compile error drops only this rule.
            std::shared_ptr<const icu::RegexPattern> pattern(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(rule->regularExpression), UREGEX_CASE_INSENSITIVE, where, status));
            if (U_FAILURE(status) || !pattern)
                continue;
            // A pattern that matches the empty text ("|", "*") would block
            // every address.
            std::unique_ptr<icu::RegexMatcher> probe(pattern->matcher(empty, status));
            if (U_FAILURE(status) || probe->find(0, status))
                continue;
            rules->patterns.push_back(std::move(pattern));
        }
    }
    // Sized after the loop, once the count is final. make_unique of an array value-initialises
    // each flag to false.
    rules->timeoutLogged = std::make_unique<std::atomic<bool>[]>(rules->patterns.size());
    return rules;
}

// When read gives nothing, the loaded filters stay as they were. A readable file always replaces
// them, even when it yields no pattern.
void AdBlocker::loadBlackList() {
    const auto text = ListFile::read(documentPath(kFilterListFile));
    if (!text)
        return;
    auto rules = buildFilterRules(*text);
    TPLOGI("filter list loaded: %zu patterns", rules->patterns.size());
    // The rules are compiled outside the lock, so only the pointer swap runs under listsMutex_ and
    // examines are not held up by the compile.
    replace([&](Lists& lists) { lists.filters = std::move(rules); });
}

// The host list becomes a set of its exact lines, with no parsing of names.
void AdBlocker::loadBlackListQuennet() {
    const auto text = ListFile::read(documentPath(kHostListFile));
    if (!text)
        return;
    auto set = lineSet(*text);
    replace([&](Lists& lists) { lists.hosts = std::move(set); });
}

void AdBlocker::loadBlackListQuennetIPs() {
    const auto text = ListFile::read(documentPath(kAddressListFile));
    if (!text)
        return;
    auto set = lineSet(*text);
    replace([&](Lists& lists) { lists.addresses = std::move(set); });
}

// Threads still holding the old snapshot keep matching against it until they drop it.
void AdBlocker::unloadBlackList() {
    replace([](Lists& lists) { lists.filters.reset(); });
}

void AdBlocker::unloadBlackListQuennet() {
    replace([](Lists& lists) { lists.hosts.reset(); });
}

void AdBlocker::unloadBlackListQuennetIPs() {
    replace([](Lists& lists) { lists.addresses.reset(); });
}

// Patterns are tried in list order, and the first one that finds a match anywhere in the URL gives
// true. A pattern whose matcher cannot be made, or whose match errors or times out, counts as no
// match for this call.
bool AdBlocker::examineURL(const std::string& url) const {
    const auto lists = current();
    const auto& rules = lists->filters;
    if (!rules)
        return false;
    // A RegexMatcher is not thread-safe: each thread keeps its own, made
    // from the shared patterns when first needed and dropped with the
    // rules they were made from.
    thread_local struct Matchers {
        std::shared_ptr<const FilterRules> rules;
        std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    } cache;
    // A new rule set, after a load, invalidates every cached matcher, since each one was made from
    // an old pattern.
    if (cache.rules != rules) {
        cache.matchers.clear();
        cache.rules = rules;
        cache.matchers.resize(rules->patterns.size());
    }
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(url);
    for (size_t i = 0; i < rules->patterns.size(); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        auto& matcher = cache.matchers[i];
        // Matchers are made lazily, one per pattern on its first use in this thread. A failed
        // creation leaves the slot empty, so the next call tries again.
        if (!matcher) {
            matcher.reset(rules->patterns[i]->matcher(status));
            if (U_FAILURE(status)) {
                matcher.reset();
                continue;
            }
            matcher->setTimeLimit(limits_.matchTimeLimit, status);
        }
        matcher->reset(input);
        // status is cleared because creation or setTimeLimit may have set it, and ICU calls do
        // nothing when handed a failing status.
        status = U_ZERO_ERROR;
        const bool found = matcher->find(0, status);
        if (status == U_REGEX_TIME_OUT) {
            // exchange returns the flag's old value, so only the first time-out of pattern i,
            // across all threads, is logged for this rule set.
            if (!rules->timeoutLogged[i].exchange(true)) {
                std::string pattern;
                rules->patterns[i]->pattern().toUTF8String(pattern);
                TPLOGW("pattern ran out of time, taken as no match: %s", pattern.c_str());
            }
            continue;
        }
        if (found && U_SUCCESS(status))
            return true;
    }
    return false;
}

// The lower-cased host must equal a whole line; there is no subdomain walk, so "ads.example.com"
// does not match a line "example.com".
bool AdBlocker::examineHost(const std::string& host) const {
    const auto lists = current();
    if (!lists->hosts || lists->hosts->empty())
        return false;
    return lists->hosts->count(ListText::lowerCased(host)) > 0;
}

// True when any one address is listed; an empty vector gives false.
bool AdBlocker::examineIPs(const std::vector<std::string>& addresses) const {
    const auto lists = current();
    if (!lists->addresses || lists->addresses->empty())
        return false;
    for (const auto& address : addresses) {
        if (lists->addresses->count(address))
            return true;
    }
    return false;
}

std::size_t AdBlocker::blockingPatternCount() const {
    const auto lists = current();
    return lists->filters ? lists->filters->patterns.size() : 0;
}

std::optional<std::string> AdBlocker::stringBetween(const std::string& text, const std::string& start,
                                                    const std::string& end) {
    return ListText::stringBetween(text, start, end);
}

// Needs a stored filter list to compare against. The four sources are fetched in order, and each
// one that arrives with a 2xx status and passes its check is kept. The filter list alone decides
// the result: Unchanged when its identity equals the stored one, even if the other lists changed.
AdBlocker::UpdateResult AdBlocker::updateLists(const Progress& progress, const std::function<bool()>& cancelled) {
    if (!ListFile::exists(documentPath(kFilterListFile))) {
        TPLOGW("no filter list to update");
        return UpdateResult::Failed;
    }
    // An unreadable list has no identity any fetched list shares.
    const std::string stored = ListFile::read(documentPath(kFilterListFile)).value_or(std::string());
    if (!environment_.fetcher)
        return UpdateResult::Failed;

    enum Kind { FilterList, ContentRules, HostList, AddressList };
    const std::string* urls[] = {&environment_.sources.filterList, &environment_.sources.contentRules,
                                 &environment_.sources.hostList, &environment_.sources.addressList};
    // fetched and urls are indexed by Kind, so both must keep the enum's order.
    std::optional<std::string> fetched[4];
    for (int kind = FilterList; kind <= AddressList; ++kind) {
        if (cancelled())
            return UpdateResult::Failed;
        auto answer = environment_.fetcher->fetch(
            *urls[kind], [&](std::uint64_t received, std::uint64_t expected) {
                if (progress) {
                    // Each list gets a quarter of the progress. Example: the third list (kind 2)
                    // half received reports (2 + 0.5) / 4 = 0.625. An unknown total (expected 0)
                    // reports the start of its quarter.
                    const double share = expected ? static_cast<double>(received) / static_cast<double>(expected) : 0;
                    progress((kind + std::min(share, 1.0)) / 4);
                }
                return !cancelled();
            });
        // A failed fetch drops this list only; its file stays as it is, and the remaining lists
        // are still fetched.
        if (!answer.completed || answer.status < 200 || answer.status > 299) {
            TPLOGW("list fetch failed: %s: %ld %s", urls[kind]->c_str(), answer.status, answer.error.c_str());
            continue;
        }
        // Every list must be UTF-8. The filter list and the content rules also get their own
        // format check, while the host and address lists may be any UTF-8 text.
        bool valid = tidelink::base::isValidUtf8(answer.body);
        if (valid && kind == FilterList)
            valid = ListText::isFilterList(answer.body);
        if (valid && kind == ContentRules)
            valid = ListText::isContentRuleList(answer.body);
        if (!valid) {
            TPLOGW("list fetch is no list: %s", urls[kind]->c_str());
            continue;
        }
        fetched[kind] = std::move(answer.body);
    }
    if (progress)
        progress(1.0);
    // Without a usable filter list nothing is written, even when the other three arrived.
    if (cancelled() || !fetched[FilterList])
        return UpdateResult::Failed;
    if (ListText::identity(*fetched[FilterList]) == ListText::identity(stored))
        return UpdateResult::Unchanged;

    // updateApplied runs before any write, so it is called even when a cancel follows and nothing
    // is written.
    if (environment_.updateApplied)
        environment_.updateApplied();
    if (cancelled())
        return UpdateResult::Failed;
    // The filter list is written first but loaded last, after the host and address lists are
    // rewritten and reloaded. A cancel at this point no longer stops its load.
    ListFile::writeAtomically(documentPath(kFilterListFile), *fetched[FilterList]);
    if (fetched[ContentRules] && !cancelled()) {
        // contentRulesChanged fires only when writeAtomically reports success.
        if (ListFile::writeAtomically(documentPath(kContentRulesFile), *fetched[ContentRules]) &&
            environment_.contentRulesChanged)
            environment_.contentRulesChanged();
    }
    if (fetched[HostList] && !cancelled()) {
        // Stored lower-cased because examineHost lower-cases only the host it is asked about.
        ListFile::writeAtomically(documentPath(kHostListFile), ListText::lowerCased(*fetched[HostList]));
        loadBlackListQuennet();
    }
    if (fetched[AddressList] && !cancelled()) {
        ListFile::writeAtomically(documentPath(kAddressListFile), *fetched[AddressList]);
        loadBlackListQuennetIPs();
    }
    loadBlackList();
    TPLOGI("ad-block lists updated");
    return UpdateResult::Updated;
}

// Runs one update at a time: workerBusy_ is set under workerMutex_ before the thread starts. A
// finished worker is joined before it is replaced, since assigning to a joinable std::thread
// terminates the program.
bool AdBlocker::checkForUpdates(Progress progress, Done done) {
    std::lock_guard lock(workerMutex_);
    if (shutDown_ || workerBusy_)
        return false;
    if (worker_.joinable())
        worker_.join();
    workerBusy_ = true;
    worker_ = std::thread([this, progress = std::move(progress), done = std::move(done)] {
        tidelink::base::setCurrentThreadName("adblock-update");
        const UpdateResult result = updateLists(progress, [this] { return cancel_.load(); });
        // workerBusy_ is cleared before done runs. A checkForUpdates called from inside done would
        // therefore try to join this very thread.
        workerBusy_ = false;
        if (done)
            done(result);
    });
    return true;
}

// shutDown_ and cancel_ stay set, so the running update sees cancelled() true at its next check. A
// second call, such as the destructor's, finds nothing to join.
void AdBlocker::shutdown() {
    std::lock_guard lock(workerMutex_);
    shutDown_ = true;
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

} // namespace orbelle::adblock
