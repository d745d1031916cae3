#pragma once

#include "bookmarks/ArchiveLimits.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbelle::bookmarks {

// The keyed archiver's binary property list, for an archive whose root is
// an array of objects of one class with text, integer and boolean fields.
// Strict: only the classes named here are followed; anything else in the
// file makes it unreadable.
class KeyedArchive {
public:
    enum class FieldKind { Text, Integer, Boolean };
    struct Field {
        std::string key;
        FieldKind kind;
    };
    struct ItemClass {
        std::string name;
        std::vector<Field> fields;
    };
    using Value = std::variant<std::string, std::int64_t, bool>;
    // The fields an object holds; a field it lacks (a missing key, or nil)
    // is absent.
    using Object = std::map<std::string, Value>;

    struct Decoded {
        std::vector<Object> objects;
        // Empty when the archive was read.
        std::string error;
        bool ok() const { return error.empty(); }
    };

    // An "NSMutableArray" root whose objects are of `itemClass`, strings as
    // plain strings, an absent text as UID 0.
    static std::string encodeArray(const std::vector<Object>& objects, const ItemClass& itemClass);
    // Also accepts an "NSArray" root, strings shared by several objects,
    // strings held as "NSString"/"NSMutableString" objects, any object
    // order and UTF-16 strings. The structure is checked before the
    // property-list library sees the bytes.
    static Decoded decodeArray(std::string_view bytes, const ItemClass& itemClass, const ArchiveLimits& limits = {});
};

} // namespace orbelle::bookmarks
