/*
 * Fills and merges ConnectionOptions sets. add copies another set's entries over this one, and
 * fromStringMap turns string-keyed settings into typed entries through the setters.
 * parseRouteOrder turns a space-separated list into route kinds, and defaultConnectionOptions
 * builds the starting set.
 */
#include "sdk/cpp/core/ConnectionOptions.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

using tidelink::base::parseInt;

namespace {
constexpr char kLogTag[] = "ConnectionOptions";

// Only the exact lowercase text counts, so "True" or "1" give false.
bool isExactlyTrue(const std::string& text) {
    return text == "true";
}

std::string lowerCased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

namespace tideplay {

// Entries of the other set win; a replaced key is only logged at debug level.
void ConnectionOptions::add(const ConnectionOptions& other) {
    for (const auto& [name, value] : other.options_) {
        if (options_.find(name) != options_.end()) {
            TPLOGD("updating value at key=%s", name.c_str());
        }
        options_[name] = value;
    }
}

// Keys are visited in the map's sorted order, so when a time-out fails to parse, keys sorting
// before it are already stored, e.g. "BUFFERED" before "CONNECT_TIMEOUT".
void ConnectionOptions::fromStringMap(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        if (key == "ACCESSS_TOKEN") {
            setAccessToken(value);
        } else if (key == "CONNECT_TIMEOUT") {
            setConnectionTimeout(parseInt(value));
        } else if (key == "READ_TIMEOUT") {
            setReceiveTimeout(parseInt(value));
        } else if (key == "WRITE_TIMEOUT") {
            setSendTimeout(parseInt(value));
        } else if (key == "BUFFERED") {
            setBuffered(isExactlyTrue(value));
        } else if (key == "HIGH_BANDWIDTH") {
            setDirectAppConnection(isExactlyTrue(value));
        } else if (key == "DATA_CHANNEL") {
            // Only "true" asks for DATAGRAM; any other text gives STREAM.
            setInetType(isExactlyTrue(value) ? DATAGRAM : STREAM);
        } else if (key == "ROUTE_ORDER") {
            setRouteOrder(parseRouteOrder(value));
        }
    }
}

ConnectionOptions::RouteOrder parseRouteOrder(const std::string& text) {
    ConnectionOptions::RouteOrder order;
    size_t start = 0;
    while (true) {
        size_t end = text.find(' ', start);
        // A double space yields an empty piece, which matches nothing and is dropped. "inet  CLOUD
        // inet" gives [INET, CLOUD, INET], and an empty text gives an empty order.
        std::string piece = lowerCased(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (piece == "inet") {
            order.push_back(INET);
        } else if (piece == "cloud") {
            order.push_back(CLOUD);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return order;
}

ConnectionOptions defaultConnectionOptions() {
    ConnectionOptions options;
    options.setInetType(STREAM);
    options.setInetVersion(INET_VERSION_DEFAULT);
    options.setRouteOrder({INET, CLOUD});
    options.setBuffered(true);
    return options;
}

} // namespace tideplay
