// The local web server's threads: clients at once, a stop while a client
// stalls mid-body, stops right after starts.

#include "streaming/LocalWebServer.h"

#include "HttpFetch.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orbelle::streaming::LocalWebServer;
using orbelle::streaming::ServedFolders;
using orbelletest::ChildProcess;
using orbelletest::fetch;
using orbelletest::TempFolder;
using orbelletest::Watchdog;

// A socket to the server on loopback; -1 and errno when refused.
int connectToServer(uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool refuses(uint16_t port) {
    const int fd = connectToServer(port);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 7 + i / 251) % 251);
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class LocalWebServerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(tmp);
    }

    std::string url(const LocalWebServer& server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    TempFolder folder{"webserver-threads"};
    const std::string documents = folder.file("Documents");
    const std::string tmp = folder.file("tmp");
};

TEST_F(LocalWebServerThreadsTest, EightClientsReadOneFileAtOnce) {
    Watchdog watchdog(std::chrono::seconds(180), "eight clients");
    const std::string content = pattern(8 << 20);
    std::ofstream(tmp + "/clip.mp4", std::ios::binary) << content;
    LocalWebServer server(ServedFolders{documents, tmp});
    ASSERT_TRUE(server.start());

    struct Client {
        std::string range;
        std::string expected;
        std::string output;
        std::unique_ptr<ChildProcess> curl;
    };
    std::vector<Client> clients;
    for (size_t i = 0; i < 8; ++i) {
        Client client;
        if (i % 2 == 0) {
            client.expected = content;
        } else {
            const size_t first = i * 1000003;
            client.range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + (1 << 20) - 1);
            client.expected = content.substr(first, 1 << 20);
        }
        client.output = folder.file("client-" + std::to_string(i));
        std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*", "--max-time", "120", "-o", client.output};
        if (!client.range.empty()) {
            argv.insert(argv.end(), {"-H", "Range: " + client.range});
        }
        argv.push_back(url(server, "/tmp/clip.mp4"));
        clients.push_back(std::move(client));
        clients.back().curl = std::make_unique<ChildProcess>(argv);
    }
    for (Client& client : clients) {
        SCOPED_TRACE(client.range.empty() ? "whole" : client.range);
        EXPECT_EQ(0, client.curl->wait(std::chrono::seconds(150)));
        const std::string body = readFile(client.output);
        EXPECT_EQ(client.expected.size(), body.size());
        EXPECT_TRUE(client.expected == body);
    }
}

TEST_F(LocalWebServerThreadsTest, StopReturnsAtOnceWhileAClientStallsMidBody) {
    Watchdog watchdog(std::chrono::seconds(150), "stalled client");
    constexpr off_t kSize = off_t{64} << 20;
    {
        const int fd = ::open((tmp + "/large.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, kSize));
        ::close(fd);
    }
    LocalWebServer server(ServedFolders{documents, tmp});
    ASSERT_TRUE(server.start());
    const uint16_t oldPort = server.port();

    const int client = connectToServer(oldPort, 4096);
    ASSERT_GE(client, 0);
    const std::string request = "GET /tmp/large.mp4 HTTP/1.1\r\nHost: tv\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(client, request.data(), request.size(), MSG_NOSIGNAL));
    // The head and the first bytes of the body arrive; then the client stops
    // reading and the server's writes back up.
    std::string received;
    char buffer[1024];
    while (received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(count, 0);
        received.append(buffer, static_cast<size_t>(count));
    }
    ASSERT_NE(std::string::npos, received.find("HTTP/1.1 200"));
    int queued = 0;
    for (int tries = 0; tries < 2000 && queued < 2048; ++tries) {
        ::ioctl(client, FIONREAD, &queued);
        if (queued < 2048) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(queued, 2048) << "the body did not start";

    {
        // Well below the write time-out that drops the stalled client.
        Watchdog stopping(std::chrono::seconds(10), "stop with a stalled client");
        server.stop();
    }
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(refuses(oldPort));

    // Reading again, the client gets the rest of what was on its way, then
    // the end: the response was cut at its next chunk.
    size_t body = received.size() - (received.find("\r\n\r\n") + 4);
    ssize_t count;
    while ((count = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        body += static_cast<size_t>(count);
    }
    EXPECT_TRUE(count == 0 || errno == ECONNRESET) << "the connection stayed open: " << std::strerror(errno);
    EXPECT_LT(body, static_cast<size_t>(kSize));
    ::close(client);

    // A new start takes a port of its own (a restart may land on the old
    // one only by chance) and the old one stays closed.
    ASSERT_TRUE(server.start());
    for (int tries = 0; tries < 5 && server.port() == oldPort; ++tries) {
        server.stop();
        ASSERT_TRUE(server.start());
    }
    ASSERT_NE(oldPort, server.port());
    EXPECT_TRUE(refuses(oldPort));
    EXPECT_EQ(200, fetch(url(server, "/tmp/large.mp4"), {"-I"}).status);
}

TEST_F(LocalWebServerThreadsTest, AStopRightAfterAStartIsNeverLost) {
    Watchdog watchdog(std::chrono::seconds(120), "start and stop");
    std::ofstream(tmp + "/a.mp4") << "a";
    LocalWebServer server(ServedFolders{documents, tmp});
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(server.start());
        const uint16_t port = server.port();
        ASSERT_NE(0, port);
        EXPECT_TRUE(server.start()) << "a second start keeps the running server";
        EXPECT_EQ(port, server.port());
        server.stop();
        EXPECT_FALSE(server.running());
        EXPECT_TRUE(refuses(port));
        server.stop();
    }
    ASSERT_TRUE(server.start());
    EXPECT_EQ("a", fetch(url(server, "/tmp/a.mp4")).body);
}

} // namespace
