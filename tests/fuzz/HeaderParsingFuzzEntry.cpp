// Fuzz entry of the head's text: the first line and the headers as both
// sides split them, the required headers the accepting side reads, and the
// text a log line shows.
//
// Invariants: refusals are only the documented failure types; no header
// name or value holds a line break; the log text never grows a line.

#include "tests/fuzz/FuzzTargets.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/HandshakeRefusal.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using tidelink::base::parseInt;
using tidelink::base::getValueOrDefault;

namespace orbellefuzz {

namespace {

using tidelink::service::HandshakeHead;
using tidelink::service::HandshakeHeaderNames;
using tidelink::service::HeaderMap;

void requireSingleLines(const HeaderMap& headers) {
    for (const auto& [name, value] : headers) {
        require(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
        for (unsigned char c : name) {
            require(c >= 0x20 && c != 0x7f);
        }
    }
}

template <typename Parse>
void parseOne(Parse parse) {
    HeaderMap headers;
    try {
        parse(headers);
    } catch (const tidelink::service::HandshakeRefusal& e) {
        require(e.status() == 400);
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    requireSingleLines(headers);
    // What the accepting side reads of a request for a service.
    try {
        HandshakeHead::requiredHeader(headers, HandshakeHeaderNames::svcUuid);
        parseInt(getValueOrDefault(headers, HandshakeHeaderNames::svcVersion, "0"));
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
}

} // namespace

void headerParsing(const uint8_t* data, size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    parseOne([&](HeaderMap& headers) { HandshakeHead::parseRequest(head, headers); });
    parseOne([&](HeaderMap& headers) { HandshakeHead::parseResponse(head, headers); });
    parseOne([&](HeaderMap& headers) { HandshakeHead::parseResponseCode(head, headers); });

    const std::string logged = HandshakeHead::logText(head);
    require(std::count(logged.begin(), logged.end(), '\n') <= std::count(head.begin(), head.end(), '\n'));
}

} // namespace orbellefuzz
