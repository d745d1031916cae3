// Seeds: valid messages of each kind, written with the stack's own head
// writer and the generated clients, so a seed is exactly what a
// well-behaved peer sends.

#include "tests/fuzz/FuzzTargets.h"

#include "interfaces/devicemanager/DeviceManager.h"
#include "interfaces/player/SimplePlayerStatusCb.h"
#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>

namespace orbellefuzz {

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using tidelink::service::HandshakeHead;
using Names = tidelink::service::HandshakeHeaderNames;

// The bytes a client writes for its calls on one connection.
template <typename Client>
std::string calls(const std::function<void(Client&)>& write) {
    // The send_ methods only write a call, so several of them in one write function give
    // consecutive messages in a single string.
    auto buffer = std::make_shared<TMemoryBuffer>();
    Client client(std::make_shared<TBinaryProtocol>(buffer));
    write(client);
    return buffer->getBufferAsString();
}

// A remote TV with one route named "inet" carrying an IPv4 address and both ports, used as the
// offering peer in the exchange and remoteServicesFound seeds.
tidelink::service::Device remoteTv() {
    tidelink::service::Device device;
    device.uuid = "TV000000000000000000000000000042";
    device.friendlyName = "Living Room";
    device.deviceType = 2;
    tidelink::service::Route route;
    route.__set_ipv4("10.77.0.2");
    route.__set_unsecurePort(4000);
    route.__set_securePort(4001);
    device.__set_routes({{"inet", route}});
    return device;
}

} // namespace

// Two well-formed heads of each direction's kind and two malformed ones: the request head is
// followed by two more bytes so data comes after it, the third seed puts a header line after the
// blank line, and the last has a stray carriage return in its request line.
std::vector<std::string> headSeeds() {
    return {
        HandshakeHead::requestHead({{Names::svcUuid, "zove.dmgr"},
                                    {Names::svcVersion, "1"},
                                    {Names::devUuid, "TV000000000000000000000000000042"},
                                    {Names::devToken, "secret"}}) +
            "\x80\x01",
        HandshakeHead::responseHead(200, "OK", {{"x-zove-channel", "inet"}}),
        HandshakeHead::responseHead(401, "Not Authenticated", {}),
        "HTTP/1.0 200\r\n\r\nx: y\r\n\r\n",
        "GET / HTTP/1.0\r\r\n\r\n\r\n",
    };
}

// Each seed is the bytes of one or two calls as a fresh client writes them.
std::vector<std::string> deviceManagerSeeds() {
    using Client = tidelink::service::DeviceManagerClient;
    tidelink::service::DeviceServices offered;
    offered.device = remoteTv();
    tidelink::service::Description player;
    player.sid = "zove.thin.pl";
    player.friendlyName = "Player";
    player.version = 1;
    offered.services = {player};
    return {
        calls<Client>([](Client& c) { c.send_getDeviceServices(); }),
        calls<Client>([](Client& c) { c.send_getFullDeviceInfo(); }),
        calls<Client>([](Client& c) { c.send_getLocalService("zove.dmgr"); }),
        calls<Client>([](Client& c) { c.send_getDeviceServicesBySid("zove.dmgr"); }),
        calls<Client>([&](Client& c) { c.send_exchangeDeviceServices(offered, "mDNS"); }),
        calls<Client>([&](Client& c) {
            // Two calls in one seed make the replay loop handle a second message after the first
            // has changed the manager's state.
            c.send_exchangeDeviceServices(offered, "mDNS");
            c.send_getDeviceServices();
        }),
        calls<Client>([&](Client& c) { c.send_remoteServicesFound(offered.device, offered.services, "mDNS"); }),
    };
}

// One seed per player state; only state 7 gets condition 3 and only state 4 is muted, while
// volume, device and the last argument stay the same.
std::vector<std::string> statusCallbackSeeds() {
    std::vector<std::string> seeds;
    for (int32_t state : {0, 3, 4, 7}) {
        SimplePlayerStatus status;
        status.state = state;
        status.condition = state == 7 ? 3 : 0;
        status.__set_mute(state == 4);
        status.__set_volume(0.5);
        seeds.push_back(calls<SimplePlayerStatusCbClient>([&](SimplePlayerStatusCbClient& c) {
            c.send_onStatusChanged("TV000000000000000000000000000042", status, 1500);
        }));
    }
    return seeds;
}

} // namespace orbellefuzz
