/*
 * Turns service and device records into handshake header maps, reads the requested service back
 * out of a transport's received headers, and builds the verified-data text from a sid.
 */
#include "sdk/cpp/core/HandshakeHeaderMaps.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/TTidelinkTransport.h"

#include <locale>
#include <sstream>
#include <stdexcept>

using tidelink::base::getValueOrDefault;
using tidelink::base::parseInt;
using tidelink::base::toString;

namespace tidelink::service {

HeaderMap headersForService(const Description& service) {
    std::ostringstream version;
    // The classic locale writes the version as plain digits with no grouping marks, which is the
    // form serviceVersion accepts when it is read back.
    version.imbue(std::locale::classic());
    version << service.version;
    // A failed stream write throws here, so a header map never carries an empty version.
    if (!version) {
        throw std::runtime_error("Failed to convert to a string");
    }
    return {
        {HandshakeHeaderNames::svcUuid, service.sid},
        {HandshakeHeaderNames::svcName, service.friendlyName},
        {HandshakeHeaderNames::svcVersion, version.str()},
    };
}

HeaderMap headersForDevice(const Device& device) {
    return {
        {HandshakeHeaderNames::devUuid, device.uuid},
        {HandshakeHeaderNames::devName, device.friendlyName},
        {HandshakeHeaderNames::devType, toString(device.deviceType)},
    };
}

Description descriptionFromHeaders(const TTidelinkTransport& transport) {
    const HeaderMap& incoming = transport.getIncomingHeaders();
    Description description;
    // The sid is read first, so a head that lacks the sid is reported as that before any bad
    // version is seen.
    description.sid = HandshakeHead::requiredHeader(incoming, HandshakeHeaderNames::svcUuid);
    description.friendlyName = getValueOrDefault(incoming, HandshakeHeaderNames::svcName, "");
    // A missing version header becomes "0", which is accepted; a version that is present but not a
    // number is refused with status 400.
    description.version = HandshakeHead::serviceVersion(getValueOrDefault(incoming, HandshakeHeaderNames::svcVersion, "0"));
    return description;
}

std::string makeVerifiedData(const std::string& sid) {
    // For the sid "abc" this gives "sid:abc,aa:y".
    return "sid:" + sid + ",aa:y";
}

} // namespace tidelink::service
