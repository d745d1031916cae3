#include "app/channels/ChannelParserOperation.h"

#include "app/base/NotificationCenter.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace orbelle::app {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

bool isElement(const xmlChar* localname, const xmlChar* prefix, const char* name) {
    // Names as written: a prefixed "x:channel" is not "channel".
    return prefix == nullptr && std::strcmp(reinterpret_cast<const char*>(localname), name) == 0;
}

// One reading: the parser's state while the SAX callbacks run.
struct Reader {
    const std::vector<Channel>* favorites = nullptr;
    // The appended channels share their objects with the current one, so a
    // field after "</channel>" changes the channel already appended.
    std::vector<std::shared_ptr<Channel>> channels;
    std::shared_ptr<Channel> current;
    std::string buffer;
    bool accumulating = false;
    std::optional<ChannelParserOperation::Error> error;

    static Reader& of(void* context) {
        return *static_cast<Reader*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    static void startElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int,
                             const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
        Reader& reader = of(context);
        if (isElement(localname, prefix, "channel")) {
            auto channel = std::make_shared<Channel>();
            // Each attribute is (local name, prefix, URI, value start, value end).
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar** attribute = attributes + 5 * i;
                if (isElement(attribute[0], attribute[1], "id")) {
                    const char* begin = reinterpret_cast<const char*>(attribute[3]);
                    const char* end = reinterpret_cast<const char*>(attribute[4]);
                    channel->identifier =
                        ChannelParserOperation::integerValue(std::string_view(begin, static_cast<std::size_t>(end - begin)));
                }
            }
            for (const Channel& favorite : *reader.favorites) {
                if (favorite == *channel) {
                    channel->favorite = true;
                    break;
                }
            }
            reader.current = std::move(channel);
        } else if (isElement(localname, prefix, "icon") || isElement(localname, prefix, "title") ||
                   isElement(localname, prefix, "url")) {
            reader.accumulating = true;
            reader.buffer.clear();
        }
    }

    static void endElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
        Reader& reader = of(context);
        if (isElement(localname, prefix, "channel")) {
            if (reader.current) {
                reader.channels.push_back(reader.current);
            }
        } else if (reader.current) {
            // A field before the first channel has no channel to go to.
            if (isElement(localname, prefix, "icon")) {
                reader.current->icon = reader.buffer;
            } else if (isElement(localname, prefix, "title")) {
                reader.current->title = reader.buffer;
            } else if (isElement(localname, prefix, "url")) {
                reader.current->url = reader.buffer;
            }
        }
        reader.accumulating = false;
    }

    static void characters(void* context, const xmlChar* text, int length) {
        Reader& reader = of(context);
        if (reader.accumulating && length > 0) {
            reader.buffer.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        }
    }

    // Captures instead of printing. Namespaces are not processed (names are
    // compared as written), so their complaints are no errors here.
    static void structuredError(void* context, xmlErrorPtr raised) {
        if (!raised || raised->level < XML_ERR_ERROR || raised->domain == XML_FROM_NAMESPACE) {
            return;
        }
        Reader& reader = of(context);
        if (reader.error) {
            return;
        }
        std::string message = raised->message ? raised->message : "";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        reader.error = ChannelParserOperation::Error{raised->code, std::move(message)};
    }
};

} // namespace

ChannelParserOperation::ChannelParserOperation(std::string channelData, FavoritesLoader favorites,
                                               tidelink::base::MainQueue& mainQueue,
                                               NotificationCenter& notifications)
    : channelData_(std::move(channelData)),
      favorites_(std::move(favorites)),
      mainQueue_(mainQueue),
      notifications_(notifications) {}

void ChannelParserOperation::initParser() {
    xmlInitParser();
}

std::int64_t ChannelParserOperation::integerValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\f' || text[at] == '\v')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        // Built on the negative side, which holds one more value.
        if (value < (kMin + digit) / 10) {
            return negative ? kMin : kMax;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    return value == kMin ? kMax : -value;
}

ChannelParserOperation::Result ChannelParserOperation::read(std::string_view data,
                                                            const std::vector<Channel>& favorites) {
    Result result;
    Reader reader;
    reader.favorites = &favorites;

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = &Reader::startElement;
    sax.endElementNs = &Reader::endElement;
    sax.characters = &Reader::characters;
    sax.ignorableWhitespace = &Reader::characters;
    // CDATA is not text here (without a handler of its own libxml2 would
    // hand it to characters), and references to declared entities are dropped.
    sax.cdataBlock = [](void*, const xmlChar*, int) {};
    sax.reference = nullptr;
    sax.serror = &Reader::structuredError;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    // Fed in chunks: libxml2 2.9 moves the unread rest of one large
    // in-memory input down again and again, which costs more than the reading.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!context) {
        result.error = Error{XML_ERR_NO_MEMORY, "no parser"};
        return result;
    }
    context->vctxt.error = nullptr;
    context->vctxt.warning = nullptr;
    context->_private = &reader;
    // Never the network; no entity substitution, no external DTD.
    xmlCtxtUseOptions(context, XML_PARSE_NONET);

    bool stopped = false;
    for (std::size_t offset = 0; offset < data.size() && !stopped; offset += kChunkBytes) {
        const std::size_t length = std::min(kChunkBytes, data.size() - offset);
        stopped = xmlParseChunk(context, data.data() + offset, static_cast<int>(length), 0) != 0;
    }
    if (!stopped) {
        xmlParseChunk(context, nullptr, 0, 1);
    }

    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);

    result.error = std::move(reader.error);
    result.channels.reserve(reader.channels.size());
    reader.current.reset();
    for (std::shared_ptr<Channel>& channel : reader.channels) {
        // A channel appended twice (nested) is copied; the rest are moved.
        if (channel.use_count() == 1) {
            result.channels.push_back(std::move(*channel));
        } else {
            result.channels.push_back(*channel);
        }
    }
    return result;
}

void ChannelParserOperation::main() {
    std::vector<Channel> favorites;
    if (favorites_) {
        favorites = favorites_();
    }
    Result result = read(channelData_, favorites);
    mainQueue_.post([this, result = std::move(result)] {
        if (result.error) {
            notifications_.post(notification::kLoadError,
                                Notice{this, {{kErrorKey, std::any(*result.error)}}});
        }
        notifications_.post(notification::kLoadDone, Notice{this, {{kResultsKey, std::any(result.channels)}}});
    });
}

} // namespace orbelle::app
