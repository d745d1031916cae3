// The hand-off's requests through the application's real HTTP client,
// against a loopback server that answers as troublesome origins do.

#include "app/cast/HandoffRequests.h"
#include "support/ManualMainQueue.h"
#include "support/TestPlacement.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using orbelle::app::HandoffRequests;
using orbelle::app::HlsVariant;
using orbelle::app::HttpFetch;
using namespace std::chrono_literals;

class HandoffRequestsHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ignores Range and sends a long playlist slowly.
        server.Get("/endless.m3u8", [this](const httplib::Request& request, httplib::Response& response) {
            // Records the request before answering, so a request the client abandons partway
            // through the body still appears in seen.
            remember(request);
            // Declares 64 MiB (64 << 20 bytes) but sends 16 KiB every 20 ms, about 800 KiB a
            // second, so the full body would take about 82 s. That is far beyond the 500 ms bound
            // and the 60 s wait. The provider ignores offset and length, so a Range header never
            // shortens it.
            response.set_content_provider(size_t{64} << 20, "application/x-mpegURL",
                                          [this](size_t, size_t, httplib::DataSink& sink) {
                                              // TearDown sets this before stopping the server, so
                                              // a stream still open ends at its next chunk instead
                                              // of holding a server thread.
                                              if (stopping)
                                                  return false;
                                              std::this_thread::sleep_for(20ms);
                                              const std::string chunk(16384, '#');
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        server.Get("/master.m3u8", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            response.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=640000\nlow.m3u8\n", "application/x-mpegurl");
        });
        // Binds an ephemeral loopback port before listening, so url() knows the port at once; the
        // assert stops SetUp if binding failed.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind blocks, so it runs on its own thread; the spin below keeps the first
        // request from racing the server's start.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(5ms);
    }
    void TearDown() override {
        stopping = true;
        server.stop();
        thread.join();
    }
    // Handlers run on server threads while the test body reads seen, hence the lock here and in
    // the test.
    void remember(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        // An absent header reads as empty, so a request without Referer or Range is recorded as
        // "Mobile/1||".
        seen.push_back(request.get_header_value("User-Agent") + "|" + request.get_header_value("Referer") + "|" +
                       request.get_header_value("Range"));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    template <typename Done>
    void runUntil(Done done) {
        // Answers reach the test only through the manual queue, so it is pumped until done() or 60
        // s pass; the assert then fails the test if the deadline won.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            queue.runPending();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done());
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::string> seen;
    orbelletest::ManualMainQueue queue;
};

TEST_F(HandoffRequestsHttpTest, TheProbeEndsWithTheHeadersAndTheMasterReadWithinItsBound) {
    HandoffRequests requests(queue, HttpFetch::perform, orbelletest::TestPlacement{}.placement(),
                             HandoffRequests::Limits{500ms, 1u << 20});
    std::optional<bool> playlist;
    // The endless route ignores Range, so the probe can only answer by stopping once the headers
    // arrive.
    requests.probe(url("/endless.m3u8"), "Mobile/1", "http://page.example/", [&](bool answer) { playlist = answer; });
    runUntil([&] { return playlist.has_value(); });
    EXPECT_TRUE(*playlist);

    std::optional<std::vector<HlsVariant>> endless;
    requests.readMaster(url("/endless.m3u8"), "Mobile/1", "", [&](auto variants) { endless = variants; });
    runUntil([&] { return endless.has_value(); });
    EXPECT_TRUE(endless->empty()); // cut by time or size, never read to its end

    std::optional<std::vector<HlsVariant>> master;
    requests.readMaster(url("/master.m3u8"), "Mobile/1", "http://page.example/", [&](auto variants) {
        master = variants;
    });
    runUntil([&] { return master.has_value(); });
    ASSERT_EQ(master->size(), 1u);
    EXPECT_EQ(master->at(0).url, url("/low.m3u8"));

    std::lock_guard lock(mutex);
    // Three requests in the order sent: the probe carries the referer and Range bytes=0-1; the
    // endless read carries neither; the small master carries the referer but no Range.
    EXPECT_EQ(seen, (std::vector<std::string>{"Mobile/1|http://page.example/|bytes=0-1", "Mobile/1||",
                                              "Mobile/1|http://page.example/|"}));
}

} // namespace
