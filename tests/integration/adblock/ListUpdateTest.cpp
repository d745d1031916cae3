// The list update against a local origin with real libcurl: which fetched
// lists replace which files, what is loaded, and what is called when.

#include "AdBlocker/AdBlocker.h"
#include "AdBlocker/ListFile.h"
#include "app/adblock/HttpListFetcher.h"
#include "app/base/ProductAddresses.h"

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orbelle::adblock {
namespace {

namespace fs = std::filesystem;
using Result = AdBlocker::UpdateResult;

// Old and new versions differ in checksum line and rule text, so after an update each file's
// content shows which side it came from.
const char kOldFilters[] = "[Adblock Plus 2.0]\n! Checksum: old-sum\n/old-ad/*\n";
const char kOldRules[] = R"([{"trigger":{"url-filter":"old"},"action":{"type":"block"}}])";
const char kOldHosts[] = "old.example\n";
const char kOldAddresses[] = "192.0.2.1\n";

const char kNewFilters[] = "[Adblock Plus 2.0]\n! Checksum: new-sum\n/new-ad/*\n";
const char kNewRules[] = R"([{"trigger":{"url-filter":"new"},"action":{"type":"block"}}])";
// The new host list is mixed case; the rows expect it stored as kNewHostsLower, and the checks
// look up tracker.example in lower case.
const char kNewHosts[] = "New.Example\nTRACKER.example\n";
const char kNewAddresses[] = "198.51.100.2\n";

// The origin's four paths.
const char kFilterPath[] = "publisher/easylist.txt";
// Filters and content rules sit under publisher/, hosts and addresses under maker/, matching the
// two base variables set in SetUp.
const char kRulesPath[] = "publisher/easylist_content_blocker.json";
const char kHostPath[] = "maker/blocklist.txt";
const char kAddressPath[] = "maker/blocklist_ips.txt";

class ListUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(documents());
        fs::create_directories(origin() + "/publisher");
        fs::create_directories(origin() + "/maker");
        // The server lives in an optional so it is started here, after the origin folders exist,
        // and not when the fixture is constructed.
        server_.emplace(std::vector<std::string>{"/usr/bin/python3", LIST_ORIGIN_SCRIPT, origin()});
        const auto line = server_->readLine(std::chrono::seconds(20));
        ASSERT_TRUE(line && line->starts_with("port ")) << server_->output();
        // The first line is "port N"; substr(5) drops "port " to build the base address.
        const std::string base = "http://127.0.0.1:" + line->substr(5) + "/";
        // The program's own sources, pointed at the origin.
        ::setenv("ORBELLE_LIST_PUBLISHER_BASE", (base + "publisher").c_str(), 1);
        ::setenv("ORBELLE_LIST_MAKER_BASE", (base + "maker/").c_str(), 1);
        // The four sources are read while the variables point at the origin and kept in sources_;
        // the variables are unset right after, so they do not outlast SetUp.
        sources_ = {app::product::filterListSource(), app::product::contentRulesSource(),
                    app::product::hostListSource(), app::product::addressListSource()};
        ::unsetenv("ORBELLE_LIST_PUBLISHER_BASE");
        ::unsetenv("ORBELLE_LIST_MAKER_BASE");
        slowSources_ = sources_;
        // slowSources_ differs only in the filter list, fetched from the origin's slow/ path; the
        // shutdown test asks for it with blocker(true).
        slowSources_.filterList = base + "slow/easylist.txt";
    }

    std::string documents() const { return root_.path() + "/docs"; }
    std::string origin() const { return root_.path() + "/origin"; }
    std::string document(const std::string& name) const { return documents() + "/" + name; }

    // Writes all four stored lists; only the filter list can vary, since the rows differ in
    // whether it carries a checksum.
    void storeOldLists(const char* filters = kOldFilters) {
        ListFile::writeAtomically(document("easylist.txt"), filters);
        ListFile::writeAtomically(document("easylist.json"), kOldRules);
        ListFile::writeAtomically(document("blocklist.txt"), kOldHosts);
        ListFile::writeAtomically(document("blocklist_ips.txt"), kOldAddresses);
    }
    void publish(const std::map<std::string, std::string>& files) {
        for (const auto& [path, content] : files)
            ListFile::writeAtomically(origin() + "/" + path, content);
    }
    // A file that cannot be read becomes "(missing)", so a deleted or unwritten file still yields
    // a value that fails against a row's expected text.
    std::map<std::string, std::string> storedLists() const {
        std::map<std::string, std::string> lists;
        for (const char* name : {"easylist.txt", "easylist.json", "blocklist.txt", "blocklist_ips.txt"})
            lists[name] = ListFile::read(document(name)).value_or("(missing)");
        return lists;
    }

    // Each call replaces the previous AdBlocker with a new one and loads all three stored lists,
    // so examine calls answer from the stored files until an update loads others.
    AdBlocker& blocker(bool slow = false) {
        blocker_ = std::make_unique<AdBlocker>();
        AdBlocker::Environment environment;
        environment.documents = documents();
        environment.sources = slow ? slowSources_ : sources_;
        environment.fetcher = std::make_shared<app::HttpListFetcher>();
        // updateApplied counts its calls and saves the filter file's text at that moment; the rows
        // compare that text with the stored filters, which shows the callback runs before any file
        // is replaced.
        environment.updateApplied = [this] {
            ++stamps_;
            filtersAtStamp_ = ListFile::read(document("easylist.txt")).value_or("");
        };
        // A reload is counted only when the update hands over changed content rules.
        environment.contentRulesChanged = [this] { ++reloads_; };
        blocker_->configure(environment);
        blocker_->loadBlackList();
        blocker_->loadBlackListQuennet();
        blocker_->loadBlackListQuennetIPs();
        return *blocker_;
    }

    orbelletest::Watchdog watchdog_{std::chrono::seconds(240), "list update"};
    orbelletest::TempFolder root_;
    std::optional<orbelletest::ChildProcess> server_;
    AdBlocker::Sources sources_;
    AdBlocker::Sources slowSources_;
    std::unique_ptr<AdBlocker> blocker_;
    int stamps_ = 0;
    int reloads_ = 0;
    std::string filtersAtStamp_;
};

// One case in the table: the stored filter list, what the origin publishes, the result updateLists
// must return and the four file contents it must leave.
struct UpdateRow {
    const char* name;
    const char* storedFilters;
    std::map<std::string, std::string> published;
    Result result;
    // The four files afterwards, in the order easylist.txt, easylist.json,
    // blocklist.txt, blocklist_ips.txt.
    std::array<const char*, 4> after;
};

TEST_F(ListUpdateTest, FetchedListsReplaceTheFilesTheyMay) {
    const std::map<std::string, std::string> all = {
        {kFilterPath, kNewFilters}, {kRulesPath, kNewRules}, {kHostPath, kNewHosts}, {kAddressPath, kNewAddresses}};
    // without and with copy the full new set and then drop or replace one path, so each row
    // changes one published file against an otherwise complete update.
    auto without = [&](const char* path) {
        auto files = all;
        files.erase(path);
        return files;
    };
    auto with = [&](const char* path, const std::string& content) {
        auto files = all;
        files[path] = content;
        return files;
    };
    const char* kNewHostsLower = "new.example\ntracker.example\n";
    // A filter list with no checksum line; as both stored and published text it covers the case
    // where the two are compared by text alone.
    const char* kBareOld = "[Adblock Plus 2.0]\n/old-ad/*\n";
    // Across the rows, a bad filter list (404, an HTML page served with 200, bad UTF-8) fails the
    // whole update and leaves every file alone. A missing or bad optional list keeps only that old
    // file while the others are replaced, and an equal checksum gives Unchanged even when the text
    // differs.
    const UpdateRow rows[] = {
        {"stored without checksum", kBareOld, all, Result::Updated,
         {kNewFilters, kNewRules, kNewHostsLower, kNewAddresses}},
        {"same checksum", kOldFilters, with(kFilterPath, "[Adblock Plus 2.0]\n! Checksum: old-sum\n/other/\n"),
         Result::Unchanged, {kOldFilters, kOldRules, kOldHosts, kOldAddresses}},
        {"fetched without checksum, changed text", kOldFilters,
         with(kFilterPath, "[Adblock Plus 2.0]\n/other/\n"), Result::Updated,
         {"[Adblock Plus 2.0]\n/other/\n", kNewRules, kNewHostsLower, kNewAddresses}},
        {"neither with checksum, same text", kBareOld, with(kFilterPath, kBareOld), Result::Unchanged,
         {kBareOld, kOldRules, kOldHosts, kOldAddresses}},
        {"content rules missing", kOldFilters, without(kRulesPath), Result::Updated,
         {kNewFilters, kOldRules, kNewHostsLower, kNewAddresses}},
        {"host list missing", kOldFilters, without(kHostPath), Result::Updated,
         {kNewFilters, kNewRules, kOldHosts, kNewAddresses}},
        {"address list missing", kOldFilters, without(kAddressPath), Result::Updated,
         {kNewFilters, kNewRules, kNewHostsLower, kOldAddresses}},
        {"filter list missing (404)", kOldFilters, without(kFilterPath), Result::Failed,
         {kOldFilters, kOldRules, kOldHosts, kOldAddresses}},
        {"captive portal page with 200", kOldFilters,
         with(kFilterPath, "<!DOCTYPE html><html><body>! Checksum: portal</body></html>"), Result::Failed,
         {kOldFilters, kOldRules, kOldHosts, kOldAddresses}},
        {"invalid JSON", kOldFilters, with(kRulesPath, "[{\"trigger\":"), Result::Updated,
         {kNewFilters, kOldRules, kNewHostsLower, kNewAddresses}},
        {"empty JSON array", kOldFilters, with(kRulesPath, "[]"), Result::Updated,
         {kNewFilters, kOldRules, kNewHostsLower, kNewAddresses}},
        {"filter list not UTF-8", kOldFilters, with(kFilterPath, "[Adblock Plus 2.0]\n! Checksum: x\xff\n"),
         Result::Failed, {kOldFilters, kOldRules, kOldHosts, kOldAddresses}},
        {"host list not UTF-8", kOldFilters, with(kHostPath, "bad\xc3\n"), Result::Updated,
         {kNewFilters, kNewRules, kOldHosts, kNewAddresses}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The origin folders are emptied and rebuilt for each row, so a file published for an
        // earlier row cannot be fetched now.
        fs::remove_all(origin() + "/publisher");
        fs::remove_all(origin() + "/maker");
        fs::create_directories(origin() + "/publisher");
        fs::create_directories(origin() + "/maker");
        publish(row.published);
        storeOldLists(row.storedFilters);
        // The counters are zeroed before blocker() so they count only this row's update.
        stamps_ = reloads_ = 0;
        auto& adblocker = blocker();

        // updateLists returns its result directly, so the files can be read right after it.
        EXPECT_EQ(adblocker.updateLists({}, [] { return false; }), row.result);
        const auto lists = storedLists();
        EXPECT_EQ(lists.at("easylist.txt"), row.after[0]);
        EXPECT_EQ(lists.at("easylist.json"), row.after[1]);
        EXPECT_EQ(lists.at("blocklist.txt"), row.after[2]);
        EXPECT_EQ(lists.at("blocklist_ips.txt"), row.after[3]);
        const bool updated = row.result == Result::Updated;
        // Exactly one stamp on Updated, none on Unchanged or Failed.
        EXPECT_EQ(stamps_, updated ? 1 : 0);
        if (updated) {
            EXPECT_EQ(filtersAtStamp_, row.storedFilters) << "the stamp comes before the writes";
        }
        // A reload is expected only when the new rules were written; rows with the JSON missing,
        // invalid or an empty array keep kOldRules and expect none.
        EXPECT_EQ(reloads_, updated && std::string(row.after[1]) == kNewRules ? 1 : 0);
        // What is loaded follows the files.
        EXPECT_EQ(adblocker.examineURL("http://x.example/new-ad/1"), std::string(row.after[0]) == kNewFilters);
        EXPECT_EQ(adblocker.examineHost("tracker.example"), std::string(row.after[2]) == kNewHostsLower);
        EXPECT_EQ(adblocker.examineIPs({"198.51.100.2"}), std::string(row.after[3]) == kNewAddresses);
    }
}

TEST_F(ListUpdateTest, WithoutAStoredFilterListNothingIsFetchedOrWritten) {
    publish({{kFilterPath, kNewFilters}, {kHostPath, kNewHosts}});
    auto& adblocker = blocker();
    // With no stored easylist.txt the update fails, the docs folder stays empty and updateApplied
    // is never called.
    EXPECT_EQ(adblocker.updateLists({}, [] { return false; }), Result::Failed);
    EXPECT_TRUE(fs::is_empty(documents()));
    EXPECT_EQ(stamps_, 0);
}

TEST_F(ListUpdateTest, AnUpdateOnTheWorkerReportsProgressAndItsResult) {
    storeOldLists();
    publish({{kFilterPath, kNewFilters}, {kRulesPath, kNewRules}, {kHostPath, kNewHosts}, {kAddressPath, kNewAddresses}});
    auto& adblocker = blocker();
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result> result;
    double lastProgress = 0;
    // The result callback runs on the worker; it sets the result under the mutex and signals, so
    // this thread can wait for it.
    ASSERT_TRUE(adblocker.checkForUpdates([&](double share) { lastProgress = share; },
                                          [&](Result done) {
                                              std::lock_guard lock(mutex);
                                              result = done;
                                              changed.notify_all();
                                          }));
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return result.has_value(); });
    EXPECT_EQ(*result, Result::Updated);
    // A completed update reports 1.0 as its last progress share.
    EXPECT_EQ(lastProgress, 1.0);
    EXPECT_EQ(storedLists().at("easylist.txt"), kNewFilters);
}

TEST_F(ListUpdateTest, ShutdownCancelsAFetchMidwayAndNothingIsWritten) {
    storeOldLists();
    // Nothing is published at kFilterPath; the blocker made with slow=true fetches the filter list
    // from slow/easylist.txt instead.
    publish({{kRulesPath, kNewRules}, {kHostPath, kNewHosts}, {kAddressPath, kNewAddresses}});
    const auto before = storedLists();
    auto& adblocker = blocker(true);
    std::mutex mutex;
    std::condition_variable changed;
    bool receiving = false;
    std::optional<Result> result;
    ASSERT_TRUE(adblocker.checkForUpdates(
        [&](double share) {
            std::lock_guard lock(mutex);
            // receiving latches at the first share above zero, once the fetch has begun receiving.
            receiving = receiving || share > 0;
            changed.notify_all();
        },
        [&](Result done) { result = done; }));
    // A second request while the first runs is refused.
    EXPECT_FALSE(adblocker.checkForUpdates({}, {}));
    {
        std::unique_lock lock(mutex);
        // Waiting for the first progress makes shutdown arrive during a fetch and not before the
        // worker has started.
        changed.wait(lock, [&] { return receiving; });
    }
    adblocker.shutdown();
    // The test expects the result callback to have run with Failed by the time shutdown returns.
    EXPECT_EQ(result, Result::Failed);
    // All four files match what they held before the update, and no stamp was made.
    EXPECT_EQ(storedLists(), before);
    EXPECT_EQ(stamps_, 0);
    // After shutdown, checkForUpdates refuses any new update.
    EXPECT_FALSE(adblocker.checkForUpdates({}, {}));
}

} // namespace
} // namespace orbelle::adblock
