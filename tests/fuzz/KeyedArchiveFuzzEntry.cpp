// Fuzz entry of the keyed-archive reader: a file from the shared sync
// folder (or the documents folder), read as the bookmark list and as a
// list of items with text, integer and boolean fields (as the favourite
// channels are kept).
//
// Invariants: a refused file gives no items and a reason; a read item
// holds only fields of its class, each of its kind, and texts that are
// UTF-8; what was read, written again, reads back the same; what tighter
// limits let through, the usual limits read the same way.

#include "tests/fuzz/FuzzTargets.h"

#include "AdBlocker/ListText.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/KeyedArchive.h"

#include <string>
#include <variant>

namespace orbellefuzz {

namespace {

using orbelle::adblock::ListText;
using orbelle::bookmarks::ArchiveLimits;
using orbelle::bookmarks::Bookmark;
using orbelle::bookmarks::KeyedArchive;

const KeyedArchive::ItemClass& itemClass() {
    static const KeyedArchive::ItemClass kClass{"Channel",
                                                {{"identifier", KeyedArchive::FieldKind::Integer},
                                                 {"icon", KeyedArchive::FieldKind::Text},
                                                 {"title", KeyedArchive::FieldKind::Text},
                                                 {"url", KeyedArchive::FieldKind::Text},
                                                 {"favorite", KeyedArchive::FieldKind::Boolean}}};
    return kClass;
}

ArchiveLimits tight() {
    ArchiveLimits limits;
    limits.maxObjects = 64;
    limits.maxDepth = 4;
    limits.maxNodes = 128;
    return limits;
}

// Whether every field belongs to the class with its kind; false when a
// text holds a NUL, which the writer cannot keep.
bool checkObject(const KeyedArchive::Object& object, const KeyedArchive::ItemClass& itemClass) {
    bool writable = true;
    for (const auto& [key, value] : object) {
        const KeyedArchive::Field* field = nullptr;
        for (const auto& candidate : itemClass.fields) {
            if (candidate.key == key) {
                field = &candidate;
            }
        }
        require(field != nullptr);
        switch (field->kind) {
        case KeyedArchive::FieldKind::Text: {
            require(std::holds_alternative<std::string>(value));
            const auto& text = std::get<std::string>(value);
            require(ListText::isValidUtf8(text));
            writable = writable && text.find('\0') == std::string::npos;
            break;
        }
        case KeyedArchive::FieldKind::Integer:
            require(std::holds_alternative<std::int64_t>(value));
            break;
        case KeyedArchive::FieldKind::Boolean:
            require(std::holds_alternative<bool>(value));
            break;
        }
    }
    return writable;
}

KeyedArchive::Decoded readAs(std::string_view bytes, const KeyedArchive::ItemClass& itemClass) {
    const auto decoded = KeyedArchive::decodeArray(bytes, itemClass);
    const auto tighter = KeyedArchive::decodeArray(bytes, itemClass, tight());
    require(tighter.ok() ? decoded.ok() && tighter.objects == decoded.objects : tighter.objects.empty());
    if (!decoded.ok()) {
        require(decoded.objects.empty());
        return decoded;
    }
    bool writable = true;
    for (const auto& object : decoded.objects) {
        writable = checkObject(object, itemClass) && writable;
    }
    if (writable) {
        const auto again = KeyedArchive::decodeArray(KeyedArchive::encodeArray(decoded.objects, itemClass), itemClass);
        require(again.ok() && again.objects == decoded.objects);
    }
    return decoded;
}

} // namespace

void keyedArchive(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto asBookmarks = readAs(bytes, Bookmark::archiveClass());
    const auto bookmarks = Bookmark::decodeList(bytes);
    require(bookmarks.ok() == (bytes.empty() || asBookmarks.ok()));
    require(bookmarks.bookmarks.size() == asBookmarks.objects.size());
    readAs(bytes, itemClass());
}

std::vector<std::string> keyedArchiveSeeds() {
    KeyedArchive::Object channel{{"identifier", std::int64_t{42}},
                                 {"title", std::string("News")},
                                 {"url", std::string("http://tv.example/news.m3u8")},
                                 {"favorite", true}};
    KeyedArchive::Object bare{{"identifier", std::int64_t{-7}}, {"icon", std::string("")}};
    return {
        Bookmark::encodeList({{"YouTube", "http://m.youtube.com/"},
                              {std::nullopt, "https://example.org/untitled"},
                              {"Caf\xc3\xa9 \xe2\x98\x95", std::nullopt}}),
        Bookmark::encodeList({}),
        KeyedArchive::encodeArray({channel, bare, channel}, itemClass()),
    };
}

} // namespace orbellefuzz
