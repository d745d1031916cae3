// The sync folder on real folders: a plain path and its file URI, a missing
// folder, a file in its place, a read-only folder; outcomes arrive on the
// main queue. The first-run list.

#include "app/bookmarks/FirstBookmarks.h"
#include "app/bookmarks/SyncFolder.h"
#include "bookmarks/BookmarkStore.h"
#include "support/ManualMainQueue.h"
#include "support/NoFileOverride.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace {

using orbelle::app::SyncFolder;
using Outcome = SyncFolder::ReadResult::Outcome;
using WriteOutcome = SyncFolder::WriteOutcome;
using orbelletest::TempFolder;

// Reads the whole file as raw bytes.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Lists file names in the folder, so tests can show no temporary file is left beside the copy.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// 8 MiB read limit for tests that do not exercise the limit.
constexpr std::size_t kLimit = 8 * 1024 * 1024;

TEST(SyncFolderTest, CopiesToAndFromAFolderGivenAsPathOrUri) {
    TempFolder folder;
    for (const std::string& location : {folder.path(), "file://" + folder.path()}) {
        EXPECT_EQ(SyncFolder::readNow(location, kLimit).outcome, Outcome::Missing) << location;
        std::string error;
        ASSERT_EQ(SyncFolder::writeNow(location, "first", error), WriteOutcome::Written) << error;
        ASSERT_EQ(SyncFolder::writeNow(location, "second copy", error), WriteOutcome::Written) << error;
        EXPECT_EQ(readFile(folder.file("bookmarks.db")), "second copy");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"bookmarks.db"});
        const auto read = SyncFolder::readNow(location, kLimit);
        EXPECT_EQ(read.outcome, Outcome::Read);
        EXPECT_EQ(read.bytes, "second copy");
        std::filesystem::remove(folder.file("bookmarks.db"));
    }
}

// A missing folder, a plain file, a relative path and a non-file URI give NoContainer for read and
// write. Writing never creates the missing folder.
TEST(SyncFolderTest, WhatIsNotAReachableFolderIsNoContainer) {
    TempFolder folder;
    std::ofstream(folder.file("plain-file")) << "x";
    for (const std::string& location :
         {folder.file("missing"), folder.file("plain-file"), std::string("relative/folder"),
          std::string("sftp://nobody.invalid/share")}) {
        std::string error;
        EXPECT_EQ(SyncFolder::writeNow(location, "bytes", error), WriteOutcome::NoContainer) << location;
        EXPECT_EQ(SyncFolder::readNow(location, kLimit).outcome, Outcome::NoContainer) << location;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

// With the folder made read-only (owner read and exec), the write fails with an error text and the
// old copy still reads back.
TEST(SyncFolderTest, AReadOnlyFolderFailsTheBackupAndKeepsTheOldCopy) {
    TempFolder folder;
    std::string error;
    ASSERT_EQ(SyncFolder::writeNow(folder.path(), "old", error), WriteOutcome::Written);
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        orbelletest::NoFileOverride asUser;
        EXPECT_EQ(SyncFolder::writeNow(folder.path(), "new", error), WriteOutcome::Failed);
        EXPECT_FALSE(error.empty());
        const auto read = SyncFolder::readNow(folder.path(), kLimit);
        EXPECT_EQ(read.outcome, Outcome::Read);
        EXPECT_EQ(read.bytes, "old");
    }
    // Write permission returns before listing; bookmarks.db is still the only file, so the failed
    // write left nothing behind.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"bookmarks.db"});
}

// With a limit of 100000, a 300000-byte file reads as 100001 bytes, one past the limit, so a
// result longer than the limit shows the file exceeds it.
TEST(SyncFolderTest, ReadsStopOnePastTheLimit) {
    TempFolder folder;
    std::ofstream(folder.file("bookmarks.db"), std::ios::binary) << std::string(300000, 'x');
    EXPECT_EQ(SyncFolder::readNow(folder.path(), 100000).bytes.size(), 100001u);
}

// Waits (bounded) until the worker posted, then runs the main queue.
void settle(orbelletest::ManualMainQueue& queue) {
    // Polls every 5 ms, for at most 60 seconds, until the worker has posted, then runs what is
    // pending on this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queue.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.runPending();
}

// The setting is read at each call: an empty string gives NoContainer and available() false, and
// setting the folder path makes the next write and read succeed. Callbacks run from runPending on
// the test thread, as isCurrent() confirms.
TEST(SyncFolderTest, TheSettingIsReadAtEachCallAndOutcomesComeOnTheMainQueue) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(120), "sync folder");
    TempFolder folder;
    orbelletest::ManualMainQueue queue;
    std::string setting;
    SyncFolder sync(queue, [&setting] { return setting; });
    EXPECT_FALSE(sync.available());

    std::optional<WriteOutcome> written;
    sync.write("bytes", [&](WriteOutcome outcome) {
        EXPECT_TRUE(queue.isCurrent());
        written = outcome;
    });
    settle(queue);
    EXPECT_EQ(written, WriteOutcome::NoContainer);

    setting = folder.path();
    EXPECT_TRUE(sync.available());
    sync.write("bytes", [&](WriteOutcome outcome) { written = outcome; });
    settle(queue);
    EXPECT_EQ(written, WriteOutcome::Written);
    std::optional<SyncFolder::ReadResult> read;
    sync.read([&](SyncFolder::ReadResult result) { read = std::move(result); });
    settle(queue);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->outcome, Outcome::Read);
    EXPECT_EQ(read->bytes, "bytes");
}

TEST(FirstBookmarksTest, WritesTheVideoSitesHomeOnlyWhereNoListIs) {
    TempFolder folder;
    ASSERT_TRUE(orbelle::app::FirstBookmarks::write(folder.path()));
    EXPECT_EQ(orbelle::bookmarks::BookmarkStore(folder.path()).load().bookmarks,
              (std::vector<orbelle::bookmarks::Bookmark>{{"YouTube", "http://m.youtube.com/"}}));

    // Whatever is there is the user's: a first run never replaces it.
    std::ofstream(folder.file("bookmarks.db")) << "whatever was there";
    EXPECT_FALSE(orbelle::app::FirstBookmarks::write(folder.path()));
    std::ifstream kept(folder.file("bookmarks.db"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "whatever was there");
}

} // namespace
