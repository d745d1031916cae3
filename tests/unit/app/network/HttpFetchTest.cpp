/*
 * Runs an httplib server on a loopback port in a background thread and sends HttpRequest values to
 * HttpFetch::perform against its routes. The routes cover a plain text answer, a 404, a redirect
 * back to /text, a redirect to a file: URL, and an endless slow body. The /text handler writes the
 * headers it saw into the seen* fields on the server thread. The test reads them only after
 * perform() has returned. SetUp must see the server running before any request, and TearDown sets
 * stopping_ before stopping the server.
 */
#include "app/network/HttpFetch.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace orbelle::app {
namespace {

using Outcome = HttpResponse::Outcome;

// A loopback server with the answers the client meets in the field.
class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // seenNames_ is cleared on every request, so a loop of requests counts header names for
        // the latest one only.
        server_.Get("/text", [this](const httplib::Request& request, httplib::Response& response) {
            seenUserAgent_ = request.get_header_value("User-Agent");
            seenReferer_ = request.get_header_value("Referer");
            seenRange_ = request.get_header_value("Range");
            seenExtra_ = request.get_header_value("X-Extra");
            seenNames_.clear();
            for (const auto& [name, value] : request.headers)
                seenNames_.push_back(name);
            response.set_content("hello", "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        server_.Get("/hop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/text");
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/hostname");
        });
        // A server that ignores Range and sends a long body slowly.
        server_.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            // 64 << 20 is 67108864 bytes, or 4096 chunks of 16384. With 20 ms between chunks after
            // the first, a full body takes about 82 s, far beyond any bound the tests set.
            response.set_content_provider(
                size_t{64} << 20, "application/x-mpegurl", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    // Returning false once stopping_ is set ends the provider, so TearDown need
                    // not wait for the whole body.
                    if (stopping_)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(offset == 0 ? 0 : 20));
                    const std::string chunk(16384, 'x');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // Port 0 is not used directly; httplib picks a free port and returns it, and a value of 0
        // or less means binding failed.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Spinning until is_running() keeps the first request from reaching a port that is not yet
        // listening.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        // stopping_ is set before stop(), so a provider that is mid-body returns false and the
        // server thread can be joined.
        stopping_ = true;
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::string seenUserAgent_, seenReferer_, seenRange_, seenExtra_;
    std::vector<std::string> seenNames_;
};

TEST_F(HttpFetchTest, SendsTheAskedHeadersAndReadsTheAnswer) {
    HttpRequest request;
    request.url = url("/text");
    request.userAgent = "Agent/1";
    request.referer = "http://page.example/";
    // "0-1" is sent as "bytes=0-1", and the first two bytes of "hello" are "he".
    request.range = "0-1";
    request.headers = {"X-Extra: yes"};
    const auto response = HttpFetch::perform(request);
    EXPECT_EQ(response.outcome, Outcome::Ok);
    // The server honours the range: a partial answer is a success.
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.body, "he");
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_EQ(seenUserAgent_, "Agent/1");
    EXPECT_EQ(seenReferer_, "http://page.example/");
    EXPECT_EQ(seenRange_, "bytes=0-1");
    EXPECT_EQ(seenExtra_, "yes");
}

TEST_F(HttpFetchTest, LeavesOutTheOptionalHeadersWhenEmpty) {
    HttpRequest request;
    request.url = url("/text");
    ASSERT_TRUE(HttpFetch::perform(request).ok());
    // httplib returns "" for a header that is absent, so these checks show the empty fields sent
    // no header at all.
    EXPECT_EQ(seenUserAgent_, "");
    EXPECT_EQ(seenReferer_, "");
    EXPECT_EQ(seenRange_, "");
}

// Text with a control character never becomes a header line: what a page
// named as its referer (or any other header text) is left out whole, and
// the request goes on without it.
TEST_F(HttpFetchTest, HeaderTextWithControlCharactersIsLeftOut) {
    for (const std::string& bad : {std::string("http://page.example/p.html\r\nX-Injected: 1"),
                                   std::string("http://page.example/p.html\nX-Injected: 1")}) {
        HttpRequest request;
        request.url = url("/text");
        request.referer = bad;
        request.userAgent = "Agent/1\r\nX-Injected: 2";
        // The first extra header is dropped whole, while the clean "X-Extra: kept" is still sent.
        // seenExtra_ therefore reads "kept", not "yes".
        request.headers = {"X-Extra: yes\r\nX-Injected: 3", "X-Extra: kept"};
        const auto response = HttpFetch::perform(request);
        EXPECT_EQ(response.outcome, Outcome::Ok) << response.error;
        EXPECT_EQ(std::count(seenNames_.begin(), seenNames_.end(), "X-Injected"), 0) << bad;
        EXPECT_EQ(seenReferer_, "") << bad;
        EXPECT_EQ(seenUserAgent_, "") << bad;
        EXPECT_EQ(seenExtra_, "kept") << bad;
    }
}

TEST_F(HttpFetchTest, OutcomesOfTheAnswersThatAreNotAPlainSuccess) {
    struct Case {
        const char* path;
        std::size_t cap;
        long redirects;
        Outcome outcome;
        long status;
    };
    // Expected outcomes: 404 is an HttpError. /hop with five redirects allowed ends as 200 at
    // /text. With none allowed it stops at the 302 as an HttpError. A redirect to file: fails with
    // the 302 status kept. The five-byte "hello" is TooLarge under a cap of 4.
    const Case cases[] = {
        {"/missing", 1024, 5, Outcome::HttpError, 404},
        {"/hop", 1024, 5, Outcome::Ok, 200},
        {"/hop", 1024, 0, Outcome::HttpError, 302},
        {"/to-file", 1024, 5, Outcome::Failed, 302},
        {"/text", 4, 5, Outcome::TooLarge, 200},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = url(c.path);
        request.maxBodyBytes = c.cap;
        request.maxRedirects = c.redirects;
        const auto response = HttpFetch::perform(request);
        EXPECT_EQ(response.outcome, c.outcome) << c.path << " " << response.error;
        EXPECT_EQ(response.status, c.status) << c.path;
    }
}

TEST_F(HttpFetchTest, StopsOnceTheHeadersAreInWhenAsked) {
    HttpRequest request;
    request.url = url("/endless");
    request.range = "0-1";
    // /endless ignores Range and never finishes its body. Success with an empty body therefore
    // shows the fetch stopped after the headers, and the 30 s bound only limits a failure.
    request.stopAfterHeaders = true;
    request.totalTimeout = std::chrono::seconds(30);
    const auto response = HttpFetch::perform(request);
    EXPECT_EQ(response.outcome, Outcome::Ok) << response.error;
    EXPECT_EQ(response.contentType, "application/x-mpegurl");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpFetchTest, TheTotalBoundEndsABodyThatNeverEnds) {
    HttpRequest request;
    request.url = url("/endless");
    request.totalTimeout = std::chrono::milliseconds(500);
    // A 1 GiB cap keeps TooLarge from firing first, so only the 500 ms bound can end the transfer.
    request.maxBodyBytes = size_t{1} << 30;
    EXPECT_EQ(HttpFetch::perform(request).outcome, Outcome::TimedOut);
}

TEST_F(HttpFetchTest, ProgressCanCancel) {
    HttpRequest request;
    request.url = url("/endless");
    request.maxBodyBytes = size_t{1} << 30;
    int calls = 0;
    request.progress = [&calls](std::uint64_t received, std::uint64_t) {
        ++calls;
        // Returning false once 100000 bytes are in cancels the transfer, which takes about seven
        // 16384-byte chunks.
        return received < 100000;
    };
    EXPECT_EQ(HttpFetch::perform(request).outcome, Outcome::Cancelled);
    EXPECT_GT(calls, 0);
}

TEST(HttpFetch, ARefusedConnectionCarriesItsSystemError) {
    // A port that was just free: bind, read the number, close.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    const auto response = HttpFetch::perform(request);
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_EQ(response.osErrno, ECONNREFUSED);
    EXPECT_FALSE(response.error.empty());
}

TEST(HttpFetch, OnlyHttpAndHttpsAreFetched) {
    HttpRequest request;
    // A file: URL fails outright and no file content ends up in the body.
    request.url = "file:///etc/hostname";
    const auto response = HttpFetch::perform(request);
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_TRUE(response.body.empty());
}

} // namespace
} // namespace orbelle::app
