#pragma once

// A private working folder behind the platform seam, a known local device,
// a clean configuration and the fake registrar on its unix socket.

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/thrift/core/RecordRules.h"
#include "tests/unit/sdk/cpp/core/FakeLocalServices.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <map>
#include <memory>
#include <string>

namespace clientfactorytest {

inline tidelink::service::Device makeDevice(const std::string& uuid,
                                            const std::map<std::string, tidelink::service::Route>& routes) {
    tidelink::service::Device device;
    device.__set_uuid(uuid);
    device.__set_friendlyName("Device " + uuid);
    device.__set_deviceType(5);
    device.__set_routes(routes);
    return device;
}

inline tidelink::service::Description makeService(const std::string& sid, int32_t security, int32_t accessLevel = 0,
                                                  int32_t flags = 0) {
    tidelink::service::Description service;
    service.__set_sid(sid);
    service.__set_friendlyName("Service " + sid);
    service.__set_security(security);
    service.__set_accessLevel(accessLevel);
    service.__set_flags(flags);
    service.__set_version(3);
    return service;
}

class StackFixture : public testing::Test {
protected:
    StackFixture() {
        tidelink::base::Configuration& configuration = tidelink::base::Configuration::getInstance();
        configuration.clear();
        configuration.set("zove-device-type", "A2TEST");
        std::lock_guard<std::mutex> lock(platform.mutex);
        platform.device.__set_accountHint("hint-1");
        platform.device.__set_routes({{"inet", tidelink::service::makeInetRoute("10.1.2.3", "", 16000, 16016)}});
    }
    ~StackFixture() override { tidelink::base::Configuration::getInstance().clear(); }

    void startRegistrar() { registrarServer = serveRegistrar(registrar); }

    orbelletest::TempFolder folder;
    orbelletest::TestPlatform platform{folder.path()};
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    std::unique_ptr<LocalServer> registrarServer;
};

// The socket under a handshake transport and its buffering.
inline std::shared_ptr<apache::thrift::transport::TSocket> socketUnder(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport) {
    std::shared_ptr<apache::thrift::transport::TTransport> inner = transport;
    if (auto tidelink = std::dynamic_pointer_cast<tidelink::service::TTidelinkTransport>(inner)) {
        inner = tidelink->getInnerTransport();
    }
    if (auto buffered = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(inner)) {
        inner = buffered->getUnderlyingTransport();
    }
    return std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(inner);
}

} // namespace clientfactorytest
