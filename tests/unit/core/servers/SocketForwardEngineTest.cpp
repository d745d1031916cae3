// The forwarding engine over socket pairs: bytes both ways in order, ends
// on either side, pairs grouped by label, a receiver that never reads, and
// descriptors above select()'s limit.

#include "support/SigpipeIgnored.h"
#include "support/Watchdog.h"

#include "core/servers/SocketForwardEngine.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/transport/TSocket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using apache::thrift::transport::TSocket;
using tidelink::base::SocketForwardEngine;
using tidelink::service::ThreadHandle;

namespace {

// One end that a test drives directly, with time-outs so a fault fails the
// test instead of hanging it.
struct Peer {
    // A value of -1 means the Peer holds no descriptor, so the destructor and close() skip it;
    // otherwise the Peer owns the descriptor and closes it when destroyed.
    int fd = -1;
    ~Peer() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a closed other end
    // into an error instead of SIGPIPE. A failed ASSERT_GT ends only this helper, not the calling
    // test body.
    void send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << std::strerror(errno);
            done += static_cast<size_t>(n);
        }
    }
    // Stops early on end of stream, error or the 20 s time-out, so callers compare whatever
    // arrived. Each recv asks only for what is still missing, so later bytes stay queued: with
    // count 10 and 4 bytes arriving first, it asks for 10, then 6.
    std::string receive(size_t count) const {
        std::string bytes;
        char chunk[65536];
        while (bytes.size() < count) {
            ssize_t n = ::recv(fd, chunk, std::min(sizeof(chunk), count - bytes.size()), 0);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }
    // True when the other side has ended (after any bytes still pending).
    bool seesEnd() const {
        char chunk[4096];
        // Discards pending data until recv returns 0 (an orderly end) or fails. A reset also
        // counts as an end, but a time-out (EAGAIN) returns false.
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return errno == ECONNRESET;
            }
        }
    }
    // Resetting to -1 keeps the destructor from closing the descriptor a second time.
    void close() {
        ::close(fd);
        fd = -1;
    }
};

// The 20 s limit applies to reads and writes on the test's end, well inside the fixture's 60 s
// watchdog.
void setTimeouts(int fd) {
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// A connected pair: the test's end and the engine's end as a transport.
std::shared_ptr<TSocket> socketPair(Peer& peer, int minimumFd = -1) {
    // fds[0] stays with the test as the Peer; fds[1] goes to the engine inside a TSocket.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Moves the engine's end to the lowest free descriptor at or above minimumFd, then closes the
    // original. For example, 2000 places it above select()'s limit.
    if (minimumFd >= 0) {
        int high = ::fcntl(fds[1], F_DUPFD_CLOEXEC, minimumFd);
        EXPECT_GE(high, minimumFd) << std::strerror(errno);
        ::close(fds[1]);
        fds[1] = high;
    }
    // Only the test's end gets time-outs; the engine's end is left as created.
    setTimeouts(fds[0]);
    peer.fd = fds[0];
    return std::make_shared<TSocket>(fds[1]);
}

std::string randomBytes(size_t count, unsigned seed) {
    // A fixed seed makes each test's data repeatable; each char keeps the low byte of a 32-bit
    // draw.
    std::mt19937 engine(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(engine());
    }
    return bytes;
}

class SocketForwardEngineTest : public ::testing::Test {
protected:
    // The engine runs on its own thread for the whole test; TearDown stops it and joins before the
    // fixture's members are destroyed.
    void SetUp() override {
        engine_ = std::make_shared<SocketForwardEngine>();
        thread_ = ThreadHandle(engine_);
        thread_.start();
    }
    void TearDown() override {
        engine_->stop();
        thread_.join();
    }

    // external peer <-> engine <-> local peer
    void addPair(Peer& external, Peer& local, const std::string& label, const std::string& sid,
                 int minimumFd = -1) {
        // The engine gets one transport from each pair, and the test keeps the matching Peers.
        engine_->addTransportPair(socketPair(external, minimumFd), socketPair(local, minimumFd), label, sid);
    }

    // Waits (bounded by the watchdog) until the engine holds `count`
    // directions.
    void waitForRecords(size_t count) {
        // Polls every 5 ms with no limit of its own; only the watchdog ends a wait that never
        // completes.
        while (engine_->recordCount() != count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    orbelletest::Watchdog watchdog_{std::chrono::seconds(60), "forwarding engine"};
    std::shared_ptr<SocketForwardEngine> engine_;
    ThreadHandle thread_;
};

TEST_F(SocketForwardEngineTest, BytesPassBothWaysInOrder) {
    Peer external, local;
    addPair(external, local, "ABCDEFGH", "zove.dmgr");
    // One pair gives two records, one for each direction.
    EXPECT_EQ(engine_->recordCount(), 2u);

    // Far more than one buffer, written while the other side reads, so
    // the engine has to hold back and resume many times.
    const std::string request = randomBytes(3 * 1024 * 1024 + 17, 1);
    // The writer needs its own thread because send blocks once the buffers fill and resumes only
    // as the reader drains them; on one thread, 3 MiB would deadlock.
    std::thread writer([&] { external.send(request); });
    // EXPECT_TRUE on == keeps a multi-megabyte mismatch out of the failure message.
    EXPECT_TRUE(local.receive(request.size()) == request);
    writer.join();

    const std::string reply = randomBytes(1024 * 1024 + 3, 2);
    std::thread replier([&] { local.send(reply); });
    EXPECT_TRUE(external.receive(reply.size()) == reply);
    replier.join();
}

TEST_F(SocketForwardEngineTest, EitherSideEndingClosesThePair) {
    // Each round uses fresh peers, and waitForRecords(0) confirms the previous pair is gone before
    // the next round.
    for (bool externalEnds : {true, false}) {
        SCOPED_TRACE(externalEnds ? "external ends" : "local ends");
        Peer external, local;
        addPair(external, local, "LABELXYZ", "svc");
        Peer& ending = externalEnds ? external : local;
        Peer& other = externalEnds ? local : external;
        // The last bytes before the end still arrive.
        ending.send("last words");
        ending.close();
        EXPECT_EQ(other.receive(10), "last words");
        EXPECT_TRUE(other.seesEnd());
        waitForRecords(0);
    }
}

TEST_F(SocketForwardEngineTest, PairsOfOneLabelGoTogether) {
    Peer external1, local1, external2, local2, external3, local3;
    addPair(external1, local1, "SAMELABL", "svc");
    addPair(external2, local2, "SAMELABL", "svc");
    addPair(external3, local3, "OTHERLBL", "svc");
    // An exact service id matches all three pairs, a longer name matches none, and an empty name
    // returns every pair.
    EXPECT_EQ(engine_->getTransportsForService("svc").size(), 3u);
    EXPECT_EQ(engine_->getTransportsForService("svc_local").size(), 0u);
    EXPECT_EQ(engine_->getTransportsForService("").size(), 3u);

    // Ending one pair closes every pair with the same label, so pair 2 ends on both sides while
    // the other label's pair keeps forwarding and its two records remain.
    external1.close();
    EXPECT_TRUE(local1.seesEnd());
    EXPECT_TRUE(local2.seesEnd());
    EXPECT_TRUE(external2.seesEnd());
    waitForRecords(2);
    EXPECT_EQ(engine_->getTransportsForService("svc").size(), 1u);

    external3.send("ping");
    EXPECT_EQ(local3.receive(4), "ping");
}

TEST_F(SocketForwardEngineTest, RefusedAndUnknownPairsChangeNothing) {
    Peer external, local;
    auto open = socketPair(external);
    auto closed = socketPair(local);
    // The local side is closed before it is handed over.
    closed->close();
    // A closed or null side is refused: no records are added, and the open transport is not
    // closed.
    engine_->addTransportPair(open, closed, "LABEL", "svc");
    engine_->addTransportPair(open, nullptr, "LABEL", "svc");
    EXPECT_EQ(engine_->recordCount(), 0u);
    // The caller still owns the open side.
    EXPECT_TRUE(open->isOpen());

    Peer e2, l2;
    addPair(e2, l2, "KEPTPAIR", "svc");
    // Removing with values that match no added pair must leave the existing pair intact and
    // forwarding.
    engine_->removeTransportPair(100000, 100001);
    EXPECT_EQ(engine_->recordCount(), 2u);
    e2.send("still here");
    EXPECT_EQ(l2.receive(10), "still here");
}

TEST_F(SocketForwardEngineTest, AReceiverThatNeverReadsStallsOnlyItsOwnPair) {
    Peer stuckExternal, stuckLocal;
    addPair(stuckExternal, stuckLocal, "STUCKSTK", "svc");
    // Fill every buffer on the way to a local side that never reads.
    int flags = ::fcntl(stuckExternal.fd, F_GETFL);
    ::fcntl(stuckExternal.fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(65536, 'x');
    size_t sent = 0;
    int idleRounds = 0;
    while (idleRounds < 50) {
        ssize_t n = ::send(stuckExternal.fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            idleRounds = 0;
        } else {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            ++idleRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // More bytes were sent than one engine buffer holds, so the backlog spans the socket buffers
    // as well.
    ASSERT_GT(sent, SocketForwardEngine::kBufferBytes);

    // Each new pair gets a distinct label, so label grouping never ties it to the stuck pair. The
    // expected length is 5 for "call " plus the digits: i = 12 gives 7.
    for (int i = 0; i < 20; ++i) {
        Peer external, local;
        addPair(external, local, "FREEPAIR" + std::to_string(i), "svc");
        external.send("call " + std::to_string(i));
        EXPECT_EQ(local.receive(5 + std::to_string(i).size()), "call " + std::to_string(i));
        local.send("answer");
        EXPECT_EQ(external.receive(6), "answer");
    }
    // The stalled pair still delivers everything once its reader reads.
    EXPECT_EQ(stuckLocal.receive(sent).size(), sent);
}

TEST_F(SocketForwardEngineTest, DescriptorsAboveTheSelectLimitAreServed) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // A hard limit below 2100 cannot be raised, so the test is skipped. Otherwise the soft limit
    // is raised to 4096, capped at the hard limit, so descriptors at 2000 and above can be opened.
    if (limit.rlim_max < 2100) {
        GTEST_SKIP() << "the descriptor limit is below 2100";
    }
    if (limit.rlim_cur < 2100) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    Peer external, local;
    // Both of the engine's ends sit at 2000 or above, while both test ends stay low.
    addPair(external, local, "HIGHFDSS", "svc", 2000);
    const std::string bytes = randomBytes(100000, 3);
    std::thread writer([&] { external.send(bytes); });
    EXPECT_TRUE(local.receive(bytes.size()) == bytes);
    writer.join();
}

} // namespace
