// The listening sockets of the stack when the process has run out of
// descriptors: the accept waits and tries again instead of failing (a
// library server loop ends on the failure for good), a stop still ends it
// at once, and an accept time-out stays a time-out.

#include "sdk/cpp/core/BackoffServerSocket.h"
#include "support/DescriptorFill.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using tidelink::service::BackoffServerSocket;

namespace {

// A listening socket of the kind under test and a client socket for it,
// made while descriptors are still free.
struct Listener {
    // The server under test; newClient makes an unconnected client socket, and connectClient
    // connects a given descriptor to the server and reports success.
    std::shared_ptr<TServerSocket> server;
    std::function<int()> newClient;
    std::function<bool(int)> connectClient;
};

Listener unixListener(const std::string& path) {
    Listener listener;
    listener.server = std::make_shared<BackoffServerSocket<TServerSocket>>(path);
    listener.newClient = [] { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); };
    listener.connectClient = [path](int fd) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zeroed and at most sizeof sun_path - 1 bytes are copied, so the path stays
        // NUL-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    return listener;
}

Listener tcpListener() {
    Listener listener;
    // Port 0 lets the system pick one; connectClient reads it from server->getPort() at call time,
    // after listen().
    auto server = std::make_shared<BackoffServerSocket<TServerSocket>>("127.0.0.1", 0);
    listener.server = server;
    listener.newClient = [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); };
    listener.connectClient = [server](int fd) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server->getPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    return listener;
}

// Waits (10 s at most) until the accept has reported a failed try.
bool acceptFailed(const orbelletest::LogCapture& log) {
    // Polls the captured log every 10 ms for an "accept failed" message and gives up after 10 s.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.count("accept failed") == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class AcceptBackoffTest : public ::testing::Test {
protected:
    orbelletest::Watchdog watchdog_{std::chrono::seconds(60), "accept back-off"};
    orbelletest::TempFolder folder_;
};

TEST_F(AcceptBackoffTest, AnAcceptOutlivesTheProcessRunningOutOfDescriptors) {
    struct Case {
        const char* name;
        std::function<Listener()> make;
    };
    const Case cases[] = {
        {"unix socket", [this] { return unixListener(folder_.path() + "/full.sk"); }},
        {"TCP socket", [] { return tcpListener(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orbelletest::LogCapture log;
        Listener listener = c.make();
        listener.server->listen();
        // The client descriptor is created before the fill, since no socket can be made once
        // descriptors run out.
        const int client = listener.newClient();
        ASSERT_GE(client, 0);
        std::shared_ptr<TTransport> accepted;
        std::string failure;
        std::thread acceptor;
        {
            orbelletest::DescriptorFill fill;
            // The fill is expected to end on EMFILE, so the process has no free descriptor.
            ASSERT_EQ(fill.failure(), EMFILE);
            // connect succeeds because it uses the existing client descriptor; the accept is what
            // needs a new one.
            ASSERT_TRUE(listener.connectClient(client));
            acceptor = std::thread([&] {
                try {
                    accepted = listener.server->accept();
                } catch (const TTransportException& error) {
                    failure = error.what();
                }
            });
            // The acceptor must report at least one failed try while full; leaving the block
            // destroys fill, after which the accept must succeed instead of throwing.
            EXPECT_TRUE(acceptFailed(log));
        }
        acceptor.join();
        ASSERT_TRUE(accepted) << failure;
        // A byte written by the client and read from the accepted transport shows that the
        // accepted connection is the live one.
        ASSERT_EQ(::write(client, "x", 1), 1);
        uint8_t byte = 0;
        EXPECT_EQ(accepted->read(&byte, 1), 1u);
        EXPECT_EQ(byte, 'x');
        accepted->close();
        ::close(client);
        listener.server->close();
    }
}

TEST_F(AcceptBackoffTest, AStopEndsTheWaitAtOnce) {
    orbelletest::LogCapture log;
    Listener listener = unixListener(folder_.path() + "/stop.sk");
    listener.server->listen();
    const int client = listener.newClient();
    ASSERT_GE(client, 0);
    orbelletest::DescriptorFill fill;
    ASSERT_EQ(fill.failure(), EMFILE);
    ASSERT_TRUE(listener.connectClient(client));
    int type = -1;
    std::thread acceptor([&] {
        try {
            listener.server->accept();
        } catch (const TTransportException& error) {
            type = error.getType();
        }
    });
    ASSERT_TRUE(acceptFailed(log));
    // Still full: the stop ends the accept, not a descriptor set free.
    listener.server->interrupt();
    acceptor.join();
    // The acceptor ends with an INTERRUPTED transport exception instead of trying again.
    EXPECT_EQ(type, TTransportException::INTERRUPTED);
    fill.release();
    ::close(client);
    listener.server->close();
}

TEST_F(AcceptBackoffTest, AnAcceptTimeOutWithNobodyWaitingStaysATimeOut) {
    orbelletest::LogCapture log;
    Listener listener = unixListener(folder_.path() + "/timeout.sk");
    // With a 50 ms accept time-out and no client, accept throws, and no "accept failed" is logged,
    // so a time-out is not retried like a lack of descriptors.
    listener.server->setAcceptTimeout(50);
    listener.server->listen();
    EXPECT_THROW(listener.server->accept(), TTransportException);
    EXPECT_EQ(log.count("accept failed"), 0u);
    listener.server->close();
}

} // namespace
