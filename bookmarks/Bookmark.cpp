/*
 * Converts a list of Bookmark values to and from a keyed archive array of "Bookmark" objects whose
 * fields are texts. An absent title or url is left out of the object when encoding and comes back
 * as an empty optional when decoding, so "absent" stays distinct from an empty string.
 */
#include "bookmarks/Bookmark.h"

namespace orbelle::bookmarks {
namespace {
constexpr char kTitle[] = "title";
constexpr char kUrl[] = "url";

// std::get throws std::bad_variant_access if the value found under the key is not a std::string.
std::optional<std::string> textOf(const KeyedArchive::Object& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return std::get<std::string>(found->second);
}
} // namespace

const KeyedArchive::ItemClass& Bookmark::archiveClass() {
    // The function-local static is built once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const KeyedArchive::ItemClass kClass{
        "Bookmark", {{kTitle, KeyedArchive::FieldKind::Text}, {kUrl, KeyedArchive::FieldKind::Text}}};
    return kClass;
}

std::string Bookmark::encodeList(const std::vector<Bookmark>& bookmarks) {
    std::vector<KeyedArchive::Object> objects;
    objects.reserve(bookmarks.size());
    for (const Bookmark& bookmark : bookmarks) {
        KeyedArchive::Object object;
        if (bookmark.title)
            object[kTitle] = *bookmark.title;
        if (bookmark.url)
            object[kUrl] = *bookmark.url;
        objects.push_back(std::move(object));
    }
    return KeyedArchive::encodeArray(objects, archiveClass());
}

Bookmark::Decoded Bookmark::decodeList(std::string_view bytes, const ArchiveLimits& limits) {
    Decoded result;
    // An empty input returns an empty list with no error, before the archive decoder sees it.
    if (bytes.empty())
        return result;
    KeyedArchive::Decoded decoded = KeyedArchive::decodeArray(bytes, archiveClass(), limits);
    if (!decoded.ok()) {
        // On an error, bookmarks stays empty; no partial list is returned.
        result.error = std::move(decoded.error);
        return result;
    }
    result.bookmarks.reserve(decoded.objects.size());
    for (const auto& object : decoded.objects)
        result.bookmarks.push_back({textOf(object, kTitle), textOf(object, kUrl)});
    return result;
}

} // namespace orbelle::bookmarks
