// The bookmark file on a real folder: absent, unreadable (moved aside before
// the next write), and saves that a SIGKILL at any moment cannot tear.

#include "bookmarks/AtomicFile.h"
#include "bookmarks/BookmarkStore.h"
#include "support/NoFileOverride.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using orbelle::bookmarks::Bookmark;
using orbelle::bookmarks::BookmarkStore;
using orbelletest::TempFolder;

// Reads the whole file as raw bytes, so encoded output can be compared byte for byte.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Only the file names, sorted, so tests can assert that no stray files are left in the folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<Bookmark> numbered(int count, const std::string& prefix) {
    std::vector<Bookmark> list;
    for (int n = 0; n < count; ++n)
        list.push_back({prefix + std::to_string(n), "https://example.org/" + prefix + std::to_string(n)});
    return list;
}

TEST(BookmarkStoreTest, AbsentAndEmptyFilesAreEmptyLists) {
    TempFolder folder;
    BookmarkStore store(folder.path());
    auto loaded = store.load();
    EXPECT_TRUE(loaded.bookmarks.empty());
    EXPECT_FALSE(loaded.unreadable);
    // Creates a zero-byte file, which must load as an empty list and must not be flagged
    // unreadable.
    std::ofstream(store.path()).close();
    loaded = store.load();
    EXPECT_TRUE(loaded.bookmarks.empty());
    EXPECT_FALSE(loaded.unreadable);
}

TEST(BookmarkStoreTest, SavedListsLoadAgainAndLeaveNothingBeside) {
    TempFolder folder;
    BookmarkStore store(folder.path());
    const auto list = numbered(3, "a");
    ASSERT_TRUE(store.save(list));
    // A new store instance shows the list comes back from disk, not from memory.
    EXPECT_EQ(BookmarkStore(folder.path()).load().bookmarks, list);
    ASSERT_TRUE(store.save({}));
    EXPECT_EQ(readFile(store.path()), Bookmark::encodeList({}));
    // After two saves only bookmarks.db remains: no temporary or copied files are left beside it.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"bookmarks.db"});
}

TEST(BookmarkStoreTest, AnUnreadableFileIsMovedAsideBeforeTheNextWrite) {
    TempFolder folder;
    BookmarkStore store(folder.path());
    const std::string garbage = "not an archive at all";
    std::ofstream(store.path(), std::ios::binary) << garbage;

    const auto loaded = store.load();
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_TRUE(loaded.bookmarks.empty());
    // Reading alone changes nothing on disk.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"bookmarks.db"});

    const std::vector<Bookmark> added = {{"new", "https://example.org/new"}};
    ASSERT_TRUE(store.save(added));
    // The name after the prefix is not fixed here, so the moved-aside file is found by its prefix.
    std::string aside;
    for (const auto& name : namesIn(folder.path()))
        if (name.rfind("bookmarks.db.unreadable-", 0) == 0)
            aside = name;
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(readFile(folder.file(aside)), garbage);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"bookmarks.db", aside}));
    EXPECT_EQ(store.load().bookmarks, added);

    // Only once: the next save just replaces the good file.
    ASSERT_TRUE(store.save({}));
    // The count stays at two: no second copy is moved aside.
    EXPECT_EQ(namesIn(folder.path()).size(), 2u);
}

TEST(BookmarkStoreTest, AFailedSaveLeavesTheFileAsItWas) {
    TempFolder folder;
    BookmarkStore store(folder.path());
    ASSERT_TRUE(store.save(numbered(2, "k")));
    const std::string before = readFile(store.path());
    // Read and execute only: the existing file stays readable, but nothing new can be created in
    // the folder.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        orbelletest::NoFileOverride asUser;
        EXPECT_FALSE(store.save(numbered(5, "x")));
    }
    // Gives write permission back, so the folder's contents can be removed again.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile(store.path()), before);
}

// A child saves two lists in turn, forever; killed at random moments, it
// always leaves one of them whole, and at most the fixed temporary file.
TEST(BookmarkStoreTest, AKilledSaveLeavesTheOldOrTheNewListWhole) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(300), "kill -9 saves");
    TempFolder folder;
    const auto listA = numbered(3, "a");
    // With 3000 entries each save of B takes longer, which widens the time in which a kill can
    // land inside a write.
    const auto listB = numbered(3000, "b");
    // Writing A before the first fork means a load never finds the file absent.
    ASSERT_TRUE(BookmarkStore(folder.path()).save(listA));
    const std::set<std::string> allowed = {"bookmarks.db", "bookmarks.db.tmp"};
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(31);
    int sawA = 0;
    int sawB = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves forever and ends only through the SIGKILL below.
        if (child == 0) {
            BookmarkStore store(folder.path());
            for (;;) {
                store.save(listA);
                store.save(listB);
            }
        }
        // Waits between 0 and 19999 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms that the child died from the signal and did not exit on its own.
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto loaded = BookmarkStore(folder.path()).load();
        ASSERT_FALSE(loaded.unreadable) << "round " << round;
        if (loaded.bookmarks == listA)
            ++sawA;
        else if (loaded.bookmarks == listB)
            ++sawB;
        else
            FAIL() << "round " << round << ": a list of " << loaded.bookmarks.size();
        for (const auto& name : namesIn(folder.path()))
            ASSERT_TRUE(allowed.count(name)) << name;
    }
    // Every one of the 200 rounds must have found either A or B whole.
    EXPECT_EQ(sawA + sawB, 200);
}

} // namespace
