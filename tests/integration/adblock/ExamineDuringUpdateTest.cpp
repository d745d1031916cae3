// Examines on this thread while the update worker fetches, writes and
// reloads: every answer is the old lists' or the new lists', never one of
// a half-built list (also run under ThreadSanitizer).

#include "AdBlocker/AdBlocker.h"
#include "AdBlocker/ListFile.h"
#include "app/adblock/HttpListFetcher.h"

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace orbelle::adblock {
namespace {

namespace fs = std::filesystem;

TEST(ExamineDuringUpdateTest, EveryAnswerIsTheOldListsOrTheNew) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(240), "examine during update");
    orbelletest::TempFolder root;
    const std::string documents = root.file("docs");
    const std::string origin = root.file("origin");
    fs::create_directories(documents);
    fs::create_directories(origin);

    ListFile::writeAtomically(documents + "/easylist.txt", "[Adblock Plus 2.0]\n! Checksum: old\n/both-ad/*\n");
    ListFile::writeAtomically(documents + "/blocklist.txt", "both.example\nold.example\n");
    // The new list is long, its shared rule last: a list seen half-built
    // would miss it.
    std::string filters = "[Adblock Plus 2.0]\n! Checksum: new\n";
    for (int i = 0; i < 3000; ++i)
        filters += "/filler-" + std::to_string(i) + "-ad/*\n";
    filters += "/new-only/*\n/both-ad/*\n";
    ListFile::writeAtomically(origin + "/easylist.txt", filters);
    ListFile::writeAtomically(origin + "/blocklist.txt", "both.example\nnew.example\n");

    // The origin script's first output line is "port N"; substr(5) drops the five characters of
    // "port " to leave the number for the base address.
    orbelletest::ChildProcess server({"/usr/bin/python3", LIST_ORIGIN_SCRIPT, origin});
    const auto line = server.readLine(std::chrono::seconds(20));
    ASSERT_TRUE(line && line->starts_with("port ")) << server.output();
    const std::string base = "http://127.0.0.1:" + line->substr(5) + "/";

    AdBlocker adblocker;
    AdBlocker::Environment environment;
    environment.documents = documents;
    // Only easylist.txt and blocklist.txt are placed in the origin folder, and the checks below
    // look only at filter and host answers.
    environment.sources = {base + "easylist.txt", base + "easylist.json", base + "blocklist.txt",
                           base + "blocklist_ips.txt"};
    environment.fetcher = std::make_shared<app::HttpListFetcher>();
    adblocker.configure(environment);
    // Both loads happen before checkForUpdates starts the worker, so the first round already
    // examines against the old lists.
    adblocker.loadBlackList();
    adblocker.loadBlackListQuennet();

    // These two are written from the worker's callback and read by the loop on this thread, so
    // they are atomics.
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    // checkForUpdates returns true when it has started the worker; the callback stores the outcome
    // as an int for the check after shutdown.
    ASSERT_TRUE(adblocker.checkForUpdates({}, [&](AdBlocker::UpdateResult outcome) {
        result = static_cast<int>(outcome);
        done = true;
    }));
    bool seenNew = false;
    bool seenNewHosts = false;
    long rounds = 0;
    // The loop goes on until the callback has fired and at least 200 rounds have run, so examining
    // spans the whole fetch, write and reload even when the update ends quickly.
    while (!done || rounds < 200) {
        // These three answers are the same under old and new lists, so a wrong one means a list
        // was used while partly built.
        ASSERT_TRUE(adblocker.examineURL("http://x.example/both-ad/1"));
        ASSERT_FALSE(adblocker.examineURL("http://x.example/clean/1"));
        ASSERT_TRUE(adblocker.examineHost("both.example"));
        // Both of these are true only under the new lists, so each may switch from false to true
        // once.
        const bool newFilters = adblocker.examineURL("http://x.example/new-only/1");
        const bool newHosts = adblocker.examineHost("new.example");
        // Once the new list is in, the old one never comes back.
        ASSERT_FALSE(seenNew && !newFilters);
        ASSERT_FALSE(seenNewHosts && !newHosts);
        // Each flag latches on the first true answer, so every later round is checked against it.
        seenNew = seenNew || newFilters;
        seenNewHosts = seenNewHosts || newHosts;
        ++rounds;
    }
    // shutdown comes first so the worker has finished; afterwards only the new lists answer, and
    // old.example, absent from the new host list, is no longer blocked.
    adblocker.shutdown();
    EXPECT_EQ(result, static_cast<int>(AdBlocker::UpdateResult::Updated));
    EXPECT_TRUE(adblocker.examineURL("http://x.example/new-only/1"));
    EXPECT_TRUE(adblocker.examineHost("new.example"));
    EXPECT_FALSE(adblocker.examineHost("old.example"));
}

} // namespace
} // namespace orbelle::adblock
