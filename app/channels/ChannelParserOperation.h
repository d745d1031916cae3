#pragma once

// Reads an XML list of channels and marks the user's favourites. Runs on a
// worker (main()); its results leave only as notifications on the main
// queue: "LoadErrorNotification" when the parser reported an error, then
// always "LoadDoneNotification" with the channels read so far. Nothing in
// the application starts it yet.

#include "app/channels/Channel.h"
#include "sdk/cpp/base/MainQueue.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::app {

class NotificationCenter;

class ChannelParserOperation {
public:
    static constexpr char kResultsKey[] = "ChannelsResultsKey";
    static constexpr char kErrorKey[] = "ChannelsErrorKey";

    // The favourite channels: documents/"favorites.db" decoded; empty when
    // it is missing or unreadable.
    using FavoritesLoader = std::function<std::vector<Channel>()>;

    // The parser's error (libxml2's code and words).
    struct Error {
        int code = 0;
        std::string message;
    };
    // What the notifications carry: the operation as object, and the user
    // information (kResultsKey: std::vector<Channel>, kErrorKey: Error).
    struct Notice {
        const ChannelParserOperation* object = nullptr;
        std::map<std::string, std::any> userInfo;
    };
    struct Result {
        std::vector<Channel> channels;
        std::optional<Error> error;
    };

    ChannelParserOperation(std::string channelData, FavoritesLoader favorites, tidelink::base::MainQueue& mainQueue,
                           NotificationCenter& notifications);

    // Once per process, on the main thread, before the first operation runs.
    static void initParser();
    // On the worker: loads the favourites, reads the data and posts the results.
    // The operation must outlive the posted notifications.
    void main();

    // The reading itself, without notifications.
    static Result read(std::string_view data, const std::vector<Channel>& favorites);
    // The integer value of an "id" attribute: leading blanks, an optional
    // sign, the leading digits; 0 when none; saturating.
    static std::int64_t integerValue(std::string_view text);

private:
    const std::string channelData_;
    FavoritesLoader favorites_;
    tidelink::base::MainQueue& mainQueue_;
    NotificationCenter& notifications_;
};

} // namespace orbelle::app
