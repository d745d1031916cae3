// The codec against python3's plistlib as an independent reader and writer,
// the generic class path, and files made to hurt.

#include "bookmarks/Bookmark.h"
#include "bookmarks/KeyedArchive.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

namespace {

using orbelle::bookmarks::ArchiveLimits;
using orbelle::bookmarks::Bookmark;
using orbelle::bookmarks::KeyedArchive;
using orbelletest::TempFolder;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs the oracle script in write mode for a named case, then returns the bytes it wrote. A
// nonzero exit is recorded as a failure along with the script's output.
std::string oracleWrite(const TempFolder& folder, const std::string& name) {
    const std::string path = folder.file(name + ".db");
    const auto result = orbelletest::run({"/usr/bin/python3", KEYED_ARCHIVE_ORACLE, "write", name, path});
    EXPECT_EQ(result.status, 0) << result.output;
    return readFile(path);
}

// What plistlib reads from our bytes, after it checked their layout.
std::vector<Bookmark> oracleRead(const TempFolder& folder, const std::string& bytes) {
    const std::string path = folder.file("ours.db");
    writeFile(path, bytes);
    const auto result = orbelletest::run({"/usr/bin/python3", KEYED_ARCHIVE_ORACLE, "read", path});
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<Bookmark> list;
    // On failure it returns an empty list without parsing the output, so the comparison in the
    // caller fails instead.
    if (result.status != 0)
        return list;
    // Each entry is a [title, url] pair; a JSON null becomes an absent field, which is
    // std::nullopt.
    for (const auto& entry : nlohmann::json::parse(result.output)) {
        Bookmark bookmark;
        if (!entry[0].is_null())
            bookmark.title = entry[0].get<std::string>();
        if (!entry[1].is_null())
            bookmark.url = entry[1].get<std::string>();
        list.push_back(bookmark);
    }
    return list;
}

std::vector<Bookmark> numbered(int count) {
    std::vector<Bookmark> list;
    for (int n = 0; n < count; ++n)
        list.push_back({"Bookmark " + std::to_string(n), "https://example.org/" + std::to_string(n)});
    return list;
}

TEST(KeyedArchiveTest, ReadsWhatPlistlibWrites) {
    TempFolder folder;
    const struct {
        const char* name;
        std::vector<Bookmark> expected;
    } cases[] = {
        {"nsarray", {{"One", "https://one.example/"}, {"Two", "http://two.example/x?y=1"}}},
        {"nsmutablearray", {{"One", "https://one.example/"}}},
        {"shared", {{"same", "same"}, {"same", "same"}}},
        {"mutable-string", {{"held title", "https://example.org/held"}}},
        {"null-title", {{std::nullopt, "https://example.org/untitled"}}},
        {"missing-key", {{"no address", std::nullopt}}},
        {"non-ascii", {{"Grüße – 日本語 😀", "https://bücher.example/ß"}}},
        {"empty", {}},
        {"reordered", {{"first", "https://example.org/1"}, {"second", std::nullopt}, {"third", "https://example.org/3"}}},
        {"large", numbered(10000)},
    };
    for (const auto& testCase : cases) {
        // Each case must decode without an error and must give exactly the expected list; the case
        // name is printed when it fails.
        const auto decoded = Bookmark::decodeList(oracleWrite(folder, testCase.name));
        EXPECT_TRUE(decoded.ok()) << testCase.name << ": " << decoded.error;
        EXPECT_EQ(decoded.bookmarks, testCase.expected) << testCase.name;
    }
}

TEST(KeyedArchiveTest, PlistlibReadsWhatWeWrite) {
    TempFolder folder;
    const std::vector<std::vector<Bookmark>> lists = {
        {{"YouTube", "http://m.youtube.com/"}},
        {{std::nullopt, "https://example.org/"}, {"no address", std::nullopt}, {"", ""}},
        {{"Grüße – 日本語 😀", "https://bücher.example/ß"}, {"same", "same"}},
        {},
        numbered(10000),
    };
    for (const auto& list : lists) {
        // Each list is checked twice: the independent reader must read back the same list, and our
        // own decoder must round-trip the bytes.
        const std::string bytes = Bookmark::encodeList(list);
        EXPECT_EQ(oracleRead(folder, bytes), list) << list.size() << " entries";
        const auto again = Bookmark::decodeList(bytes);
        EXPECT_TRUE(again.ok()) << again.error;
        EXPECT_EQ(again.bookmarks, list);
    }
}

TEST(KeyedArchiveTest, OtherClassesWithIntegersAndBooleansTakeOneCall) {
    // A class is given by its name and the kind of each field.
    const KeyedArchive::ItemClass channel{"Channel",
                                          {{"identifier", KeyedArchive::FieldKind::Integer},
                                           {"icon", KeyedArchive::FieldKind::Text},
                                           {"title", KeyedArchive::FieldKind::Text},
                                           {"url", KeyedArchive::FieldKind::Text},
                                           {"favorite", KeyedArchive::FieldKind::Boolean}}};
    const std::vector<KeyedArchive::Object> channels = {
        {{"identifier", std::int64_t{42}}, {"title", std::string("News")}, {"favorite", true}},
        {{"identifier", std::int64_t{-7}}, {"icon", std::string("i.png")}, {"favorite", false}},
        {{"identifier", INT64_MAX}, {"url", std::string("http://tv.example/")}},
    };
    const auto decoded = KeyedArchive::decodeArray(KeyedArchive::encodeArray(channels, channel), channel);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.objects, channels);
    // The class name is part of the format: bookmarks are not channels.
    EXPECT_FALSE(KeyedArchive::decodeArray(KeyedArchive::encodeArray(channels, channel), Bookmark::archiveClass()).ok());
}

// A binary property list from raw objects, with the given reference and
// offset sizes, the first object on top.
std::string rawPlist(const std::vector<std::string>& objects, unsigned refSize, unsigned offsetSize,
                     std::uint64_t claimedCount = 0) {
    // Lays out a header, then the objects, recording each object's offset. Then comes the offset
    // table, then a trailer of six zero bytes, the offset size, the reference size, the object
    // count, top object 0, and the table offset. For example, one 1-byte object sits at offset 8,
    // and the table starts at 9.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t tableOffset = out.size();
    // Writes the low size bytes of value, most significant byte first. For example,
    // bigEndian(0x0102, 4) gives 00 00 01 02; any higher bytes are dropped.
    auto bigEndian = [](std::uint64_t value, unsigned size) {
        std::string bytes(size, '\0');
        for (unsigned index = 0; index < size; ++index)
            bytes[size - 1 - index] = static_cast<char>((value >> (8 * index)) & 0xFF);
        return bytes;
    };
    for (auto offset : offsets)
        out += bigEndian(offset, offsetSize);
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    // A nonzero claimedCount replaces the real number of objects in the trailer.
    out += bigEndian(claimedCount ? claimedCount : objects.size(), 8);
    out += bigEndian(0, 8);
    out += bigEndian(tableOffset, 8);
    return out;
}

// Writes the same big-endian bytes as bigEndian, for use in object bodies.
std::string ref(std::uint64_t value, unsigned size) {
    std::string bytes(size, '\0');
    for (unsigned index = 0; index < size; ++index)
        bytes[size - 1 - index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    return bytes;
}

// An array marker with its count (long counts as a following integer).
std::string arrayHead(std::uint64_t count) {
    // A count below 15 fits in the marker's low four bits, so arrayHead(3) is the single byte A3.
    // Larger counts follow as a 4-byte integer, so arrayHead(20) is AF 12 00 00 00 14.
    if (count < 15)
        return std::string(1, static_cast<char>(0xA0 | count));
    return std::string("\xAF\x12", 2) + ref(count, 4);
}

// Object n is an array holding only a reference to object n+1, and the last is empty. For example,
// nested(3) is [[[]]] stored as 3 objects.
std::string nested(std::uint64_t depth) {
    std::vector<std::string> objects;
    for (std::uint64_t level = 0; level + 1 < depth; ++level)
        objects.push_back(arrayHead(1) + ref(level + 1, 4));
    objects.push_back(arrayHead(0));
    return rawPlist(objects, 4, 4);
}

// Levels of arrays whose every entry is the next level: tiny on disk,
// width^levels nodes once each reference is copied.
std::string sharedLevels(unsigned levels, unsigned width) {
    std::vector<std::string> objects;
    for (unsigned level = 0; level + 1 < levels; ++level) {
        std::string object = arrayHead(width);
        for (unsigned entry = 0; entry < width; ++entry)
            object += ref(level + 1, 4);
        objects.push_back(object);
    }
    objects.push_back(arrayHead(0));
    return rawPlist(objects, 4, 4);
}

TEST(KeyedArchiveTest, HostileFilesAreRefusedWithAReason) {
    TempFolder folder;
    const std::string valid = Bookmark::encodeList(numbered(3));
    std::string oversized = valid;
    // Zero padding to one byte past 8 MiB, 8388609 bytes, which is just over the size named in the
    // expected reason.
    oversized.resize(8 * 1024 * 1024 + 1, '\0');
    // An empty reason matches any error text, so the truncated-file case checks only that it is
    // refused.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"XML plist",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n",
         "not a binary property list"},
        {"truncated file", valid.substr(0, valid.size() / 2), ""},
        {"wrong root class", oracleWrite(folder, "wrong-root"), "the root is not an array"},
        {"wrong item class", oracleWrite(folder, "wrong-item"), "not of class Bookmark"},
        {"UID out of range", oracleWrite(folder, "uid-out-of-range"), "reference 999 out of range"},
        {"self-referencing container", rawPlist({arrayHead(1) + ref(0, 1)}, 1, 1), "contains itself"},
        {"depth 200,000", nested(200000), "nested deeper than 16"},
        {"more than 8 MiB", oversized, "larger than 8388608 bytes"},
        {"object count over the cap", rawPlist(std::vector<std::string>(200001, std::string("\x08", 1)), 4, 4),
         "more than 200000 objects"},
        {"shared references expanding", sharedLevels(16, 200), "expands to more than"},
        {"a set", rawPlist({std::string("\xC0", 1)}, 1, 1), "is not allowed"},
        {"a key that is not a string", rawPlist({std::string("\xD1\x01\x01", 3), std::string("\x10\x01", 2)}, 1, 1),
         "is not a string"},
        {"an integer table", rawPlist({std::string("\x10\x01", 2)}, 1, 1), "top object is not a dictionary"},
    };
    // Every case must fail, its error must contain the reason, and no partial bookmarks may be
    // returned.
    for (const auto& testCase : cases) {
        const auto decoded = Bookmark::decodeList(testCase.bytes);
        EXPECT_FALSE(decoded.ok()) << testCase.name;
        EXPECT_NE(decoded.error.find(testCase.reason), std::string::npos)
            << testCase.name << ": \"" << decoded.error << "\"";
        EXPECT_TRUE(decoded.bookmarks.empty()) << testCase.name;
    }
}

TEST(KeyedArchiveTest, RandomMutationsOfAValidFileNeverCrash) {
    const std::string valid = Bookmark::encodeList(
        {{"YouTube", "http://m.youtube.com/"}, {"Grüße", std::nullopt}, {std::nullopt, "https://example.org/"}});
    // A fixed seed makes the 20000 mutated files the same on every run.
    std::mt19937 random(20261213);
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = valid;
        // Each round makes between 1 and 4 edits.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // The position is taken within the current size, which erases shrink; four erases
            // cannot empty a valid file.
            const std::size_t at = random() % bytes.size();
            // The four edits are: replace a byte, flip one bit, delete a byte, and insert a byte.
            switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
                break;
            case 2:
                bytes.erase(at, 1);
                break;
            default:
                bytes.insert(at, 1, static_cast<char>(random()));
                break;
            }
        }
        // Mutated files that still decode are accepted. The requirements are no crash and a
        // non-empty message on every refusal.
        const auto decoded = Bookmark::decodeList(bytes);
        if (!decoded.ok()) {
            ++refused;
            EXPECT_FALSE(decoded.error.empty());
        }
    }
    // At least one refusal shows that the mutations really reach the decoder's checks.
    EXPECT_GT(refused, 0);
}

} // namespace
