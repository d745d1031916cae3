/*
 * Writes and reads the keyed archiver's binary property list for a root array of items of one
 * class. Encoding first works out every UID, then builds the object table in that same order and
 * serialises it. Decoding checks the raw bytes with BinaryPlistScan and parses them. Reader then
 * validates the header and resolves UIDs against a flat copy of the object table, and readItem
 * reads each listed field by its kind. Every structural problem is thrown as Unreadable and caught
 * once in decodeArray, which turns it into Decoded::error.
 */
#include "bookmarks/KeyedArchive.h"

#include "bookmarks/BinaryPlistScan.h"
#include "sdk/cpp/base/Utf8.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orbelle::bookmarks {
namespace {

constexpr char kArchiver[] = "NSKeyedArchiver";
constexpr std::uint64_t kVersion = 100000;
// Every keyed archive's table starts with this string at UID 0, and a reference to UID 0 means
// nil.
constexpr char kNull[] = "$null";

// This is the deleter for PlistHandle, so a tree is freed with everything attached to it on any
// return or throw.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Anything that makes the archive unreadable.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns none for a missing or non-string node, so callers can tell "not a string" from an empty
// one. Invalid UTF-8 aborts the whole decode.
std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::string();
    if (!tidelink::base::isValidUtf8(std::string_view(text, length)))
        throw Unreadable("a string is not valid UTF-8");
    return std::string(text, length);
}

std::optional<std::uint64_t> uidValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_UID)
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

// Looks a key up only in a dictionary, so a lookup through a node of another type yields null.
plist_t dictItem(plist_t dict, const char* key) {
    return plist_get_node_type(dict) == PLIST_DICT ? plist_dict_get_item(dict, key) : nullptr;
}

// An array's entries in order. The library's lookup by index walks the
// list from its start, so a table read through it is quadratic.
std::vector<plist_t> items(plist_t array) {
    std::vector<plist_t> entries;
    entries.reserve(plist_array_get_size(array));
    plist_array_iter iterator = nullptr;
    // The library's iterator yields a null entry at the end, and the iterator is then released
    // with free.
    plist_array_new_iter(array, &iterator);
    for (;;) {
        plist_t entry = nullptr;
        plist_array_next_item(array, iterator, &entry);
        if (!entry)
            break;
        entries.push_back(entry);
    }
    std::free(iterator);
    return entries;
}

// Validates the header on construction and then resolves references. It keeps raw pointers into
// the parsed tree, so it must not outlive the handle that owns that tree.
class Reader {
public:
    // Checks, in order, the dictionary, $archiver, a $version of exactly 100000, the $objects
    // array and a UID at $top.root, and throws at the first failure. The root UID is range-checked
    // only when object() is called on it.
    explicit Reader(plist_t top) {
        if (plist_get_node_type(top) != PLIST_DICT)
            throw Unreadable("the top object is not a dictionary");
        if (stringValue(dictItem(top, "$archiver")) != std::optional<std::string>(kArchiver))
            throw Unreadable("not a keyed archive");
        plist_t version = dictItem(top, "$version");
        std::uint64_t versionValue = 0;
        if (!version || plist_get_node_type(version) != PLIST_UINT)
            throw Unreadable("no archive version");
        plist_get_uint_val(version, &versionValue);
        if (versionValue != kVersion)
            throw Unreadable("archive version " + std::to_string(versionValue));
        plist_t objects = dictItem(top, "$objects");
        if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
            throw Unreadable("no object table");
        // The table is copied once so that each reference is a constant-time index.
        objects_ = items(objects);
        const auto root = uidValue(dictItem(dictItem(top, "$top"), "root"));
        if (!root)
            throw Unreadable("no root object");
        root_ = *root;
    }

    std::uint64_t root() const { return root_; }

    // Every UID from the file passes through here. For example, UID 7 in a 7-entry table throws.
    plist_t object(std::uint64_t uid) const {
        if (uid >= objects_.size())
            throw Unreadable("reference " + std::to_string(uid) + " out of range");
        return objects_[uid];
    }

    // The class name of an object that is a dictionary with "$class".
    std::optional<std::string> className(plist_t node) const {
        // Returns none without a $class UID, or when that class has no $classname string. A $class
        // UID past the table throws.
        const auto classUid = uidValue(dictItem(node, "$class"));
        if (!classUid)
            return std::nullopt;
        return stringValue(dictItem(object(*classUid), "$classname"));
    }

    // A text reference: nil, a string, or a string object.
    std::optional<std::string> text(plist_t reference) const {
        // An inline string where a reference belongs is refused. UID 0 is nil, which leaves the
        // field absent.
        const auto uid = uidValue(reference);
        if (!uid)
            throw Unreadable("a text is not a reference");
        if (*uid == 0)
            return std::nullopt;
        plist_t node = object(*uid);
        if (auto plain = stringValue(node))
            return plain;
        const auto name = className(node);
        // A string object whose NS.string is missing or not a string falls through to the throw.
        if (name == "NSString" || name == "NSMutableString") {
            if (auto held = stringValue(dictItem(node, "NS.string")))
                return held;
        }
        throw Unreadable("a text is neither a string nor a string object");
    }

private:
    std::vector<plist_t> objects_;
    std::uint64_t root_ = 0;
};

// Only the keys in itemClass.fields are read, each by its declared kind. Other keys are ignored,
// and a listed key that is missing leaves the field absent.
KeyedArchive::Object readItem(const Reader& reader, plist_t node, const KeyedArchive::ItemClass& itemClass) {
    if (plist_get_node_type(node) != PLIST_DICT || reader.className(node) != itemClass.name)
        throw Unreadable("an item is not of class " + itemClass.name);
    KeyedArchive::Object object;
    for (const auto& field : itemClass.fields) {
        plist_t value = plist_dict_get_item(node, field.key.c_str());
        if (!value)
            continue;
        switch (field.kind) {
        case KeyedArchive::FieldKind::Text:
            if (auto text = reader.text(value))
                object[field.key] = std::move(*text);
            break;
        case KeyedArchive::FieldKind::Integer: {
            if (plist_get_node_type(value) != PLIST_UINT)
                throw Unreadable("\"" + field.key + "\" is not an integer");
            // The value is read as unsigned and cast to signed, mirroring the encoder's cast of
            // int64 to uint64.
            std::uint64_t bits = 0;
            plist_get_uint_val(value, &bits);
            object[field.key] = static_cast<std::int64_t>(bits);
            break;
        }
        case KeyedArchive::FieldKind::Boolean: {
            if (plist_get_node_type(value) != PLIST_BOOLEAN)
                throw Unreadable("\"" + field.key + "\" is not a boolean");
            std::uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            object[field.key] = flag != 0;
            break;
        }
        }
    }
    return object;
}

plist_t classObject(const std::string& name, std::initializer_list<const char*> classes) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$classname", plist_new_string(name.c_str()));
    plist_t list = plist_new_array();
    for (const char* entry : classes)
        plist_array_append_item(list, plist_new_string(entry));
    plist_dict_set_item(dict, "$classes", list);
    return dict;
}

} // namespace

std::string KeyedArchive::encodeArray(const std::vector<Object>& objects, const ItemClass& itemClass) {
    // Object table: "$null", the root, then each item followed by its texts,
    // then the item class (when there are items) and the array class.
    std::uint64_t next = 2;
    // This first pass only counts, so that the class UIDs are known before any item refers to
    // them. Each item takes one UID, and each text field the object has takes one more. For
    // example, two items, where only the first has its one text, give the items UIDs 2 and 4, the
    // text 3, the item class 5 and the array class 6.
    for (const Object& object : objects) {
        ++next;
        for (const auto& field : itemClass.fields)
            if (field.kind == FieldKind::Text && object.count(field.key))
                ++next;
    }
    const std::uint64_t itemClassUid = next;
    // With no items, no item class is written, so the array class takes UID 2.
    const std::uint64_t arrayClassUid = objects.empty() ? next : next + 1;

    plist_t table = plist_new_array();
    plist_array_append_item(table, plist_new_string(kNull));
    plist_t root = plist_new_dict();
    plist_t members = plist_new_array();
    plist_array_append_item(table, root);
    // The UIDs advance in the counting pass's order, an item and then its texts, so each appended
    // node lands at the UID already referenced.
    std::uint64_t uid = 2;
    for (const Object& object : objects) {
        const std::uint64_t itemUid = uid++;
        plist_array_append_item(members, plist_new_uid(itemUid));
        plist_t item = plist_new_dict();
        plist_array_append_item(table, item);
        plist_dict_set_item(item, "$class", plist_new_uid(itemClassUid));
        for (const auto& field : itemClass.fields) {
            const auto found = object.find(field.key);
            switch (field.kind) {
            case FieldKind::Text:
                // A text that is missing, or held as another type, becomes the nil reference.
                if (found == object.end() || !std::holds_alternative<std::string>(found->second)) {
                    plist_dict_set_item(item, field.key.c_str(), plist_new_uid(0));
                } else {
                    plist_dict_set_item(item, field.key.c_str(), plist_new_uid(uid++));
                    plist_array_append_item(table, plist_new_string(std::get<std::string>(found->second).c_str()));
                }
                break;
            // A missing integer or boolean, or one of another type, leaves its key out entirely.
            case FieldKind::Integer:
                if (found != object.end() && std::holds_alternative<std::int64_t>(found->second))
                    plist_dict_set_item(item, field.key.c_str(),
                                        plist_new_uint(static_cast<std::uint64_t>(std::get<std::int64_t>(found->second))));
                break;
            case FieldKind::Boolean:
                if (found != object.end() && std::holds_alternative<bool>(found->second))
                    plist_dict_set_item(item, field.key.c_str(), plist_new_bool(std::get<bool>(found->second)));
                break;
            }
        }
    }
    if (!objects.empty())
        plist_array_append_item(table, classObject(itemClass.name, {itemClass.name.c_str(), "NSObject"}));
    plist_array_append_item(table, classObject("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}));
    plist_dict_set_item(root, "NS.objects", members);
    plist_dict_set_item(root, "$class", plist_new_uid(arrayClassUid));

    // Only the top needs a handle, because every node set below it is freed with it.
    PlistHandle top(plist_new_dict());
    plist_dict_set_item(top.get(), "$version", plist_new_uint(kVersion));
    plist_dict_set_item(top.get(), "$archiver", plist_new_string(kArchiver));
    plist_t topRoot = plist_new_dict();
    plist_dict_set_item(topRoot, "root", plist_new_uid(1));
    plist_dict_set_item(top.get(), "$top", topRoot);
    plist_dict_set_item(top.get(), "$objects", table);

    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(top.get(), &bytes, &length);
    // If serialisation produced no buffer, the result is an empty string.
    std::string result(bytes ? bytes : "", bytes ? length : 0);
    plist_to_bin_free(bytes);
    return result;
}

KeyedArchive::Decoded KeyedArchive::decodeArray(std::string_view bytes, const ItemClass& itemClass,
                                                const ArchiveLimits& limits) {
    Decoded decoded;
    // The limits are enforced on the raw bytes before the library parses them.
    if (auto refused = BinaryPlistScan::check(bytes, limits)) {
        decoded.error = *refused;
        return decoded;
    }
    plist_t parsed = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    PlistHandle top(parsed);
    if (!top) {
        decoded.error = "not a property list";
        return decoded;
    }
    try {
        const Reader reader(top.get());
        plist_t root = reader.object(reader.root());
        const auto rootClass = reader.className(root);
        if (rootClass != "NSArray" && rootClass != "NSMutableArray")
            throw Unreadable("the root is not an array");
        plist_t members = dictItem(root, "NS.objects");
        if (!members || plist_get_node_type(members) != PLIST_ARRAY)
            throw Unreadable("the root array has no members");
        const std::vector<plist_t> entries = items(members);
        decoded.objects.reserve(entries.size());
        for (plist_t entry : entries) {
            const auto uid = uidValue(entry);
            // A nil or non-UID member is refused rather than skipped, so the result has one object
            // per array member.
            if (!uid || *uid == 0)
                throw Unreadable("an array member is not an object");
            decoded.objects.push_back(readItem(reader, reader.object(*uid), itemClass));
        }
    } catch (const Unreadable& error) {
        // A failed decode returns no partial list. Exceptions other than Unreadable propagate.
        decoded.objects.clear();
        decoded.error = error.what();
    }
    return decoded;
}

} // namespace orbelle::bookmarks
