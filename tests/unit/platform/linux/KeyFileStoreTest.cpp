/*
 * Tests the key-file text helpers and the store built on them. The free functions in keyfile work
 * on the whole file text: they escape values onto one line, validate keys, read one key from one
 * group, set or drop a key while keeping every other line, and salvage the lines of a spoilt file
 * that still parse. The KeyFileStore tests use a settings file in a fresh temporary folder. They
 * check what lands on disk and its permissions, that unchanged writes leave the file alone, that
 * concurrent writers lose nothing, and that an unreadable file is moved aside before the store
 * writes over it.
 */
#include "platform/linux/KeyFileStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using tideplay::KeyFileStore;
namespace keyfile = tideplay::keyfile;

namespace fs = std::filesystem;

// Covers blanks at either end, line breaks, tabs, backslashes, a lone carriage return, and text
// that already looks like an escape. Each must survive escaping and unescaping unchanged.
TEST(KeyFileTextTest, ValuesStayOnOneLineAndComeBackWhole) {
    const std::string values[] = {"", "plain", " leading", "trailing ", "two\nlines", "tab\there", "back\\slash",
                                  "cr\r", "\\n literally"};
    for (const std::string& value : values) {
        const std::string escaped = keyfile::escapeValue(value);
        EXPECT_EQ(escaped.find_first_of("\n\r"), std::string::npos) << escaped;
        EXPECT_EQ(keyfile::unescapeValue(escaped), value) << escaped;
    }
    // Only the leading blank becomes \s; the inner one stays as it is.
    EXPECT_EQ(keyfile::escapeValue(" a b"), "\\sa b");
}

// Accepted keys use letters, digits, dashes, dots and underscores. Rejected ones are empty or hold
// =, brackets, a line break, blanks at an end, or a leading #.
TEST(KeyFileTextTest, KeysMustBeOneWordOfTheKeyFile) {
    for (const char* good : {"virtual-device-id", "device-id", "a.b_c"}) {
        EXPECT_TRUE(keyfile::isValidKey(good)) << good;
    }
    for (const char* bad : {"", "a=b", "[Settings]", "two\nlines", " lead", "trail ", "#comment"}) {
        EXPECT_FALSE(keyfile::isValidKey(bad)) << bad;
    }
}

TEST(KeyFileTextTest, SettingAKeyKeepsEveryOtherLine) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // Each case shows one placement rule. A missing file gets the group and the key. An existing
    // key is replaced where it stands. A new key goes after the group's last entry, before the
    // blank line that ends the group. A missing group is appended after a blank line, and a last
    // line with no newline gets one first. Duplicates, including a copy with spaces around =, are
    // dropped. id[de] is not id.
    const Case cases[] = {
        {"empty file", "", "[Settings]\nid=new\n"},
        {"replaced in place",
         "# mine\n[Settings]\nother=1\nid=old\nlast=2\n",
         "# mine\n[Settings]\nother=1\nid=new\nlast=2\n"},
        {"added at the end of its group, before the next group",
         "[Settings]\nother=1\n\n[Window]\nid=keep\n",
         "[Settings]\nother=1\nid=new\n\n[Window]\nid=keep\n"},
        {"group added after the others", "[Window]\nwidth=3", "[Window]\nwidth=3\n\n[Settings]\nid=new\n"},
        {"later copies of the key removed",
         "[Settings]\nid=a\nid = b\nx=1\n",
         "[Settings]\nid=new\nx=1\n"},
        {"a localised key is another key",
         "[Settings]\nid[de]=x\n",
         "[Settings]\nid[de]=x\nid=new\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyfile::withValue(c.before, "Settings", "id", "new"), c.after) << c.what;
    }
}

TEST(KeyFileTextTest, LookupReadsItsGroupOnly) {
    // Window holds id too, as does the commented line in Settings, and neither may answer. The
    // real entry has blanks around the key and the value, and escapes inside the value.
    const std::string text = "[Window]\nid=window\n[Settings]\n# id=comment\n id = \\sspaced\\nvalue \nempty=\n";
    std::string value;
    ASSERT_TRUE(keyfile::lookup(text, "Settings", "id", value));
    // Only the blanks before the value go, as in other key-file readers.
    EXPECT_EQ(value, " spaced\nvalue ");
    ASSERT_TRUE(keyfile::lookup(text, "Settings", "empty", value));
    EXPECT_EQ(value, "");
    // A key absent from the group, or one above every group header, is not found.
    EXPECT_FALSE(keyfile::lookup(text, "Settings", "missing", value));
    EXPECT_FALSE(keyfile::lookup("id=ungrouped\n", "Settings", "id", value));
}

namespace {

// Each test gets its own temporary folder. The settings path sits two levels below it, in folders
// that do not exist yet, so the store has to create them.
class KeyFileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path();
        path_ = folder_ + "/config/orbelle/settings.ini";
    }

    // Reads the settings file exactly as it is on disk, bypassing the store.
    std::string fileText() const {
        std::ifstream input(path_);
        std::ostringstream text;
        text << input.rdbuf();
        return text.str();
    }

    orbelletest::TempFolder temp_;
    std::string folder_;
    std::string path_;
};

} // namespace

TEST_F(KeyFileStoreTest, ValuesSurviveANewStoreAndDefaultsAreNeverWritten) {
    {
        KeyFileStore store(path_);
        // Defaults answer reads but are held in memory only.
        store.registerDefaults({{"device-id", "from-defaults"}, {"other", "d"}});
        EXPECT_EQ(store.valueForKey("device-id"), "from-defaults");
        store.setValue("virtual-device-id", "0123abcdXYZ");
        store.setValue("device-id", "dev-1");
        EXPECT_EQ(store.valueForKey("device-id"), "dev-1");
        EXPECT_EQ(store.valueForKey("other"), "d");
    }
    // A new store over the same path sees only what was written, so 'other', which came from the
    // defaults, reads as empty.
    KeyFileStore fresh(path_);
    EXPECT_EQ(fresh.valueForKey("virtual-device-id"), "0123abcdXYZ");
    EXPECT_EQ(fresh.valueForKey("device-id"), "dev-1");
    EXPECT_EQ(fresh.valueForKey("other"), "");
    // Keys appear in the order they were first set. The default device-id was replaced by the set
    // value and was never written itself.
    EXPECT_EQ(fileText(), "[Settings]\nvirtual-device-id=0123abcdXYZ\ndevice-id=dev-1\n");

    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    // The file is readable and writable by its owner only, and its folder is open to its owner
    // only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder_ + "/config/orbelle").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/config/orbelle"), fs::directory_iterator()), 1);
}

TEST_F(KeyFileStoreTest, AValueCannotAddKeysAndABadKeyWritesNothing) {
    KeyFileStore store(path_);
    // The line breaks are escaped, so the forged header and key stay part of one value.
    store.setValue("device-id", "x\n[Settings]\nvirtual-device-id=forged");
    EXPECT_EQ(store.valueForKey("device-id"), "x\n[Settings]\nvirtual-device-id=forged");
    EXPECT_EQ(store.valueForKey("virtual-device-id"), "");
    const std::string before = fileText();
    // Keys holding a line break or = are refused without touching the file.
    store.setValue("evil\nkey", "v");
    store.setValue("a=b", "v");
    EXPECT_EQ(fileText(), before);
}

TEST_F(KeyFileStoreTest, ConcurrentWritersLoseNoKey) {
    KeyFileStore store(path_);
    std::vector<std::thread> writers;
    // 8 threads each set 10 distinct keys. All 80 must end up in the file, so no save may start
    // from text that misses another thread's key.
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&store, i] {
            for (int j = 0; j < 10; ++j) {
                store.setValue("key-" + std::to_string(i) + "-" + std::to_string(j), "v");
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    KeyFileStore fresh(path_);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(fresh.valueForKey("key-" + std::to_string(i) + "-" + std::to_string(j)), "v");
        }
    }
}

TEST_F(KeyFileStoreTest, SeveralValuesGoInOneSaveAndUnchangedValuesWriteNothing) {
    KeyFileStore store(path_);
    store.setValue("kept", "1");
    // The bad key is dropped while the other two are saved, and the empty value is written as b= .
    store.setValues({{"a", "x"}, {"b", ""}, {"bad\nkey", "v"}});
    EXPECT_EQ(fileText(), "[Settings]\nkept=1\na=x\nb=\n");
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    // Setting the same values again must not trigger a save.
    store.setValues({{"a", "x"}, {"b", ""}});
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // an atomic save would have replaced the file
}

TEST_F(KeyFileStoreTest, RemovingAKeyLeavesEveryOtherLineAndTheDefaultAnswersAgain) {
    KeyFileStore store(path_);
    store.registerDefaults({{"lastPlayerId", "default"}});
    store.setValue("lastPlayerId", "uuid-1");
    store.setValue("other", "o");
    // Removing the key drops its line from the file, and reads then fall back to the registered
    // default.
    store.removeValue("lastPlayerId");
    EXPECT_EQ(store.valueForKey("lastPlayerId"), "default");
    EXPECT_EQ(fileText(), "[Settings]\nother=o\n");
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    // Removing a key that is already gone writes nothing, as the unchanged inode shows.
    store.removeValue("lastPlayerId");
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(KeyFileTextTest, WithoutValueDropsOnlyTheKeyInItsGroup) {
    const std::string text = "# note\n[Other]\nk=other\n[Settings]\nk=1\nj=2\nk=3\n";
    // Every copy of k in Settings goes while the one in Other stays. An absent key returns the
    // text as it was.
    EXPECT_EQ(keyfile::withoutValue(text, "Settings", "k"), "# note\n[Other]\nk=other\n[Settings]\nj=2\n");
    EXPECT_EQ(keyfile::withoutValue(text, "Settings", "absent"), text);
}

TEST(KeyFileTextTest, SalvageKeepsTheLinesThatParse) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string text;
        bool spoilt;
        std::string kept;
        size_t values;
        size_t firstBadLine;
    };
    // The fields are: whether the text counts as spoilt, the text rebuilt from the lines that
    // parsed, how many key lines it holds, and the 1-based number of the first bad line.
    const Case cases[] = {
        {"a key file as written", "# note\n\n[Settings]\nid=1\n[Other]\nid[de]=x\nempty=", false, "", 0, 0},
        {"bytes that are no UTF-8 before the group", "\xff\xfe junk\n[Settings]\nid=1\n", true, "[Settings]\nid=1\n", 1,
         1},
        {"a key before any group", "id=ungrouped\n[Settings]\na=1\n", true, "[Settings]\na=1\n", 1, 1},
        {"a NUL inside a line", "[Settings]\na=1\nb\0=2\nc=3\n"s, true, "[Settings]\na=1\nc=3\n", 2, 3},
        {"keys under a header that does not parse", "[Settings]\na=1\n[Bro\xc3ken]\nb=2\n[Settings]\nc=3", true,
         "[Settings]\na=1\n[Settings]\nc=3\n", 2, 3},
        {"a line that is no pair", "[Settings]\nnot a pair\n", true, "[Settings]\n", 0, 2},
    };
    for (const Case& c : cases) {
        const auto salvaged = keyfile::salvage(c.text);
        ASSERT_EQ(salvaged.has_value(), c.spoilt) << c.what;
        // Readable text gives no result, so there is nothing more to compare.
        if (!salvaged)
            continue;
        EXPECT_EQ(salvaged->kept, c.kept) << c.what;
        EXPECT_EQ(salvaged->keptValues, c.values) << c.what;
        EXPECT_EQ(salvaged->firstBadLine, c.firstBadLine) << c.what;
    }
}

// Read as empty, a spoilt file would make the next launch a first run and
// its next save would replace it: it goes aside whole, and what parsed stays.
TEST_F(KeyFileStoreTest, AFileThatIsNoKeyFileIsMovedAsideKeepingWhatParsed) {
    // 4096 bytes from a fixed formula, so the noise is the same on every run.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 131 + i / 7) % 256);
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> spoil;
        bool movedAside;
        const char* keptHomepage;
    };
    // Turns a text into a spoiler that writes it byte for byte.
    const auto writeText = [](const std::string& text) {
        return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
    };
    // The folder and the FIFO are not regular files at all, and a FIFO would block a plain read
    // while it has no writer.
    const Case cases[] = {
        {"random bytes", writeText(noise), true, ""},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, true, ""},
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, true, ""},
        {"a tail of noise", writeText("[Settings]\nhomepage=https://kept.example/\n" + noise), true,
         "https://kept.example/"},
        {"a readable file", writeText("# mine\n[Settings]\nhomepage=https://kept.example/\n"), false,
         "https://kept.example/"},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty settings folder.
        fs::remove_all(folder_ + "/config");
        fs::create_directories(folder_ + "/config/orbelle");
        c.spoil(path_);
        struct stat before {};
        // Records the inode of what was there, to compare with what is later found aside.
        ASSERT_EQ(::lstat(path_.c_str(), &before), 0) << c.what;

        KeyFileStore store(path_);
        // True only when the file was moved aside; the store then answers with the values that
        // parsed.
        EXPECT_EQ(store.setAsideIfUnreadable(), c.movedAside) << c.what;
        EXPECT_EQ(store.valueForKey("homepage"), c.keptHomepage) << c.what;
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder_ + "/config/orbelle"))
            if (entry.path().filename().string().starts_with("settings.ini.unreadable-"))
                aside.push_back(entry.path());
        // Exactly one set-aside entry when the file was moved, and none otherwise.
        ASSERT_EQ(aside.size(), c.movedAside ? 1u : 0u) << c.what;
        if (c.movedAside) {
            // The very thing that was there, untouched.
            struct stat moved {};
            ASSERT_EQ(::lstat(aside[0].c_str(), &moved), 0) << c.what;
            EXPECT_EQ(moved.st_ino, before.st_ino) << c.what;
        }
        // A save now keeps what parsed and nothing of the noise.
        store.setValue("playbar", "true");
        EXPECT_EQ(store.valueForKey("playbar"), "true") << c.what;
        EXPECT_EQ(store.valueForKey("homepage"), c.keptHomepage) << c.what;
        // After the save the file parses, so there is nothing left to move aside.
        EXPECT_FALSE(store.setAsideIfUnreadable()) << c.what;
    }
}
