/*
 * Starts and stops the process's forwarding engine and its external TCP servers. The engine runs
 * on a ThreadHandle kept in a process-wide map keyed by the engine's address, which is how
 * stopSocketForwardEngine finds the thread to join. For the "inet" transport two
 * TCPConnectionServer accept loops are started, plain then secure, each entered in the
 * ExternalServerList with its own thread handle. A restart stops and joins the servers of the
 * named transports, closes their listeners, then keeps each external port that still binds or
 * takes a fresh one before starting them again.
 */
#include "core/servers/AuthService_server.h"

#include "core/servers/SocketForwardEngine.h"
#include "core/servers/TCPConnectionServer.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr char kLogTag[] = "server";
constexpr char kCloudChannel[] = "cloud";

using tidelink::base::SocketForwardEngine;
using tidelink::service::ThreadHandle;
using tidelink::base::Exception;

// The engine's thread is kept here so a stop can wait for it; never
// destroyed, like the engine itself.
struct EngineThreads {
    std::mutex mutex;
    std::map<SocketForwardEngine*, ThreadHandle> threads;
};

EngineThreads& engineThreads() {
    // A function-local static, made on first use; the pointer is never deleted, so the map
    // outlives every other static.
    static EngineThreads* threads = new EngineThreads();
    return *threads;
}

void startExternalServerThread(tidelink::service::ExternalServerList& servers,
                               std::shared_ptr<tidelink::service::AuthorizationServer> server) {
    // The list holds the server and its thread handle before the accept loop starts, so
    // stopExternalServers can always find and join it.
    auto thread = std::make_shared<ThreadHandle>(server);
    servers.push_back({server, thread});
    thread->start();
}

void createInetExternalServers(tidelink::service::ExternalServerList& servers,
                               const std::shared_ptr<SocketForwardEngine>& engine) {
    using tidelink::service::TCPConnectionServer;
    startExternalServerThread(servers,
                              std::make_shared<TCPConnectionServer>(engine, tidelink::service::externalPlainPort(), false));
    startExternalServerThread(servers,
                              std::make_shared<TCPConnectionServer>(engine, tidelink::service::externalSecurePort(), true));
}

// Whether a listener like ours (SO_REUSEADDR, every address of both
// families) could bind the port. Connections still bridged from an old
// listener keep the port in use for a probe without SO_REUSEADDR, yet do
// not stop the new listener.
bool listenerCouldBind(int32_t port) {
    // One IPv6 socket with IPV6_V6ONLY off also covers IPv4 addresses, matching a listener on both
    // families.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int on = 1;
    int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    // Only bind, no listen; the socket is closed whether or not the bind succeeded, so the probe
    // holds nothing open.
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// The port stays while a test bind on it succeeds.
int32_t keptOrNewPort(int32_t port) {
    // Ports outside 1..65535 (0 when never set, or 70000) go straight to a fresh port; otherwise
    // isPortAvailable is tried first and listenerCouldBind second, for a port still held only by
    // bridged connections.
    if (port > 0 && port < 65536 && (tidelink::service::isPortAvailable(port) || listenerCouldBind(port))) {
        TPLOGI("Reusing previous port: %d", port);
        return port;
    }
    int32_t fresh = tidelink::service::getAvailablePort();
    // A result below 1 is taken as no free port.
    if (fresh < 1) {
        throw Exception("no free port");
    }
    return fresh;
}

} // namespace

namespace tidelink::service {

std::shared_ptr<SocketForwardEngine> createAndStartSocketForwardEngine() {
    TPLOGI("Instantiating socket forwarding engine...");
    auto engine = std::make_shared<SocketForwardEngine>();
    ThreadHandle thread(engine);
    thread.start();
    EngineThreads& threads = engineThreads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    // The handle is moved into the map after start, keyed by the engine's raw address.
    threads.threads[engine.get()] = std::move(thread);
    return engine;
}

void stopSocketForwardEngine(const std::shared_ptr<SocketForwardEngine>& engine) {
    if (!engine) {
        return;
    }
    // The engine is told to stop first so its thread can leave its loop before the join below.
    engine->stop();
    ThreadHandle thread;
    {
        EngineThreads& threads = engineThreads();
        std::lock_guard<std::mutex> lock(threads.mutex);
        auto found = threads.threads.find(engine.get());
        if (found != threads.threads.end()) {
            // The handle is moved out under the lock and joined after it is released, so other
            // engines' start and stop are not held up by this join.
            thread = std::move(found->second);
            threads.threads.erase(found);
        }
    }
    thread.join();
}

void createAndStartExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames,
                                   const std::shared_ptr<SocketForwardEngine>& engine) {
    for (const std::string& name : transportNames) {
        // Names are compared exactly; "cloud" only logs, and any other name is skipped without a
        // log.
        if (name == TidelinkConstants::get().channelInet) {
            createInetExternalServers(servers, engine);
        } else if (name == kCloudChannel) {
            TPLOGD("No external server for %s", name.c_str());
        }
    }
}

void stopExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames) {
    auto named = [&](const ExternalServerEntry& entry) {
        // A server is matched by its own getTransportName, not by its place in the list.
        return std::find(transportNames.begin(), transportNames.end(), entry.server->getTransportName()) !=
               transportNames.end();
    };
    std::vector<ExternalServerEntry> stopping;
    for (auto it = servers.begin(); it != servers.end();) {
        if (named(*it)) {
            // Every named server is stopped before any is joined, so their accept loops wind down
            // together.
            it->server->stop();
            stopping.push_back(std::move(*it));
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
    // Waiting here lets the old listeners go before a restart probes their
    // ports; a stopped accept loop ends at once.
    for (ExternalServerEntry& entry : stopping) {
        entry.thread->join();
        entry.server->closeListener();
    }
}

void recreateAndStartExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames,
                                     const std::shared_ptr<SocketForwardEngine>& engine) {
    try {
        stopExternalServers(servers, transportNames);
        // Ports are chosen only after the old listeners are closed, so the old listener does not
        // make its own port look taken; a plain port that still binds is kept as it was.
        setExternalPlainPort(keptOrNewPort(externalPlainPort()));
        setExternalSecurePort(keptOrNewPort(externalSecurePort()));
        createAndStartExternalServers(servers, transportNames, engine);
    } catch (const std::exception& error) {
        // Only this log keeps the original error text.
        TPLOGE("recreateAndStartExternalServers failed: %s", error.what());
        throw std::exception();
    }
}

} // namespace tidelink::service
