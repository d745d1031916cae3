// Fuzz entry of the channel-list reader: an XML list of channels from
// outside, read with libxml2's push parser and matched with the user's
// favourites.
//
// Invariants: a channel is a favourite exactly when a favourite has its
// identifier; an error has a message without a trailing line break; an
// "id" reads as the C library's strtoll reads it (leading blanks, a sign,
// decimal digits, saturating). Entities blown up past libxml2's own bounds
// show as a time-out or running out of memory.

#include "tests/fuzz/FuzzTargets.h"

#include "app/channels/ChannelParserOperation.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace orbellefuzz {

namespace {

using orbelle::app::Channel;
using orbelle::app::ChannelParserOperation;

const std::vector<Channel>& favorites() {
    static const std::vector<Channel> list = [] {
        std::vector<Channel> made;
        for (std::int64_t identifier : {std::int64_t{3}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()}) {
            Channel channel;
            channel.identifier = identifier;
            channel.favorite = true;
            made.push_back(channel);
        }
        return made;
    }();
    return list;
}

bool isFavorite(std::int64_t identifier) {
    for (const Channel& favorite : favorites()) {
        if (favorite.identifier == identifier) {
            return true;
        }
    }
    return false;
}

void checkIntegerValue(std::string_view text) {
    // strtoll stops at a NUL as the reader stops at any non-digit.
    const std::string terminated(text);
    const long long expected = std::strtoll(terminated.c_str(), nullptr, 10);
    require(ChannelParserOperation::integerValue(text) == expected);
}

} // namespace

void channelList(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        ChannelParserOperation::initParser();
        return true;
    }();
    (void)initialised;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkIntegerValue(text.substr(0, 64));

    const auto result = ChannelParserOperation::read(text, favorites());
    for (const Channel& channel : result.channels) {
        require(channel.favorite == isFavorite(channel.identifier));
    }
    if (result.error) {
        const std::string& message = result.error->message;
        require(message.empty() || (message.back() != '\n' && message.back() != ' '));
    }
}

std::vector<std::string> channelListSeeds() {
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channels>\n"
        "  <channel id=\"3\"><icon>http://tv.example/3.png</icon><title>News</title>"
        "<url>http://tv.example/3.m3u8</url></channel>\n"
        "  <channel id=\" -7\"><title>Caf\xc3\xa9 &amp; Music</title><url><![CDATA[http://x/]]></url></channel>\n"
        "  <channel id=\"99999999999999999999\"><title>Far</title></channel>\n"
        "</channels>\n",
        "<!DOCTYPE channels [<!ENTITY n \"<channel id='4'><title>e</title></channel>\">]>"
        "<channels>&n;<channel id='5'><title>a<b/>c</title></channel><x:channel id='6'/></channels>",
        "<channels><channel id='1'><channel id='2'></channel><title>t</title></channel>",
        "<title>before any channel</title><channels><channel/></channels>",
    };
}

} // namespace orbellefuzz
