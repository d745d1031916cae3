/*
 * Loads the favourites file into Channels: it reads at most one byte past the archive byte cap,
 * decodes the bytes as an array of "Channel" objects against a fixed schema, and copies each
 * object's five fields. A missing file or any decoding failure yields no channels at all.
 */
#include "app/channels/FavoriteChannels.h"

#include "bookmarks/ArchiveLimits.h"
#include "bookmarks/KeyedArchive.h"

#include <fstream>
#include <iterator>
#include <variant>

namespace orbelle::app {

namespace {

using bookmarks::KeyedArchive;

const KeyedArchive::ItemClass& channelClass() {
    // Built once on first use; initialisation of a function-local static is thread-safe.
    static const KeyedArchive::ItemClass itemClass{
        Channel::kClassName,
        {{Channel::kIdentifierKey, KeyedArchive::FieldKind::Integer},
         {Channel::kIconKey, KeyedArchive::FieldKind::Text},
         {Channel::kTitleKey, KeyedArchive::FieldKind::Text},
         {Channel::kUrlKey, KeyedArchive::FieldKind::Text},
         {Channel::kFavoriteKey, KeyedArchive::FieldKind::Boolean}},
    };
    return itemClass;
}

// Gives the default both when the key is absent and when it holds a value of another kind.
template <typename T> T field(const KeyedArchive::Object& object, const char* key, T absent) {
    const auto found = object.find(key);
    if (found == object.end())
        return absent;
    const T* value = std::get_if<T>(&found->second);
    return value ? *value : absent;
}

} // namespace

std::vector<Channel> FavoriteChannels::load(const std::string& documentsFolder) {
    std::ifstream file(documentsFolder + "/favorites.db", std::ios::binary);
    if (!file)
        return {};
    const bookmarks::ArchiveLimits limits;
    std::string bytes;
    // One byte past the cap is enough to refuse a file that is too long.
    bytes.resize(limits.maxBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Shrinks to the bytes actually read, so a short file is not padded with zeros.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    const auto decoded = KeyedArchive::decodeArray(bytes, channelClass(), limits);
    if (!decoded.ok())
        return {};
    std::vector<Channel> channels;
    channels.reserve(decoded.objects.size());
    for (const auto& object : decoded.objects) {
        Channel channel;
        // An object without an identifier gets 0, and every such object then equals every other
        // one.
        channel.identifier = field<std::int64_t>(object, Channel::kIdentifierKey, 0);
        channel.icon = field<std::string>(object, Channel::kIconKey, "");
        channel.title = field<std::string>(object, Channel::kTitleKey, "");
        channel.url = field<std::string>(object, Channel::kUrlKey, "");
        channel.favorite = field<bool>(object, Channel::kFavoriteKey, false);
        channels.push_back(std::move(channel));
    }
    return channels;
}

} // namespace orbelle::app
