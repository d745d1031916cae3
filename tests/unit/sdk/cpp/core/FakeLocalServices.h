#pragma once

// Stand-ins for the in-process registrar and token service, served on their
// real unix sockets in the test's working folder, so the client factory and
// the transport manager reach them exactly as they will reach the real ones.

#include "interfaces/authd/AuthDaemonInternal.h"
#include "interfaces/registrar/Registrar.h"
#include "interfaces/core/core_types.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clientfactorytest {

class FakeRegistrar : public tidelink::service::RegistrarNull {
public:
    void getConnectionInfo(tidelink::service::ConnectionInfo& answer, const std::string& uuid) override;
    void getServicesByDevice(std::vector<tidelink::service::Description>& answer,
                             const tidelink::service::Device& device) override;

    // The answer for a uuid; an unknown uuid gets an empty ConnectionInfo,
    // as the real registrar answers for a device it does not know.
    void know(const tidelink::service::ConnectionInfo& info);
    void setLocalServices(std::vector<tidelink::service::Description> services);

    std::atomic<int> connectionInfoCalls{0};
    std::atomic<int> servicesByDeviceCalls{0};

private:
    std::mutex mutex_;
    std::map<std::string, tidelink::service::ConnectionInfo> known_;
    std::vector<tidelink::service::Description> localServices_;
};

class FakeTokenService : public tidelink::service::AuthDaemonInternalNull {
public:
    void getToken(tidelink::service::AuthToken& answer, const tidelink::service::Description& service,
                  const tidelink::service::Device& device, bool useManualApproval) override;

    void setToken(const tidelink::service::AuthToken& token);

    std::atomic<int> calls{0};
    std::string lastSid;
    std::string lastDevice;

private:
    std::mutex mutex_;
    tidelink::service::AuthToken token_;
};

// A threaded server of one handler on the unix socket of a description of
// this process; stopped and joined when destroyed.
class LocalServer {
public:
    LocalServer(std::shared_ptr<apache::thrift::TProcessor> processor, const tidelink::service::Description& service);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

private:
    tidelink::service::ThreadHandle thread_;
};

std::unique_ptr<LocalServer> serveRegistrar(std::shared_ptr<FakeRegistrar> registrar);
std::unique_ptr<LocalServer> serveTokenService(std::shared_ptr<FakeTokenService> service);

} // namespace clientfactorytest
