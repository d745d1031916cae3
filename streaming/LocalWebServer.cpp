#include "streaming/LocalWebServer.h"

#include "streaming/ByteRange.h"
#include "streaming/ContainedFile.h"
#include "streaming/MimeTypes.h"
#include "streaming/ServedPath.h"

#include "sdk/cpp/base/ThreadName.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace orbelle::streaming {

namespace {

// IPv4 only: the TV is only ever given an IPv4 address, and on a host with
// a global IPv6 address "every address" would include the internet.
constexpr const char* kListenAddress = "0.0.0.0";
constexpr const char* kListenThreadName = "webserver";
constexpr const char* kReaperThreadName = "webserver-reap";

// What the handler of one start needs; it outlives that start's server.
struct Serving {
    ServedFolders folders;
    WebServerLimits limits;
    // Set by stop(): responses still being sent end at their next chunk.
    std::atomic<bool> stopping{false};
};

// One response's file and where its bytes start.
struct FileStream {
    ContainedFile file;
    uint64_t start;
    std::vector<char> buffer;
};

void setUpStreaming(const std::shared_ptr<Serving>& serving, ContainedFile file, const ByteRange& range,
                    const std::string& type, httplib::Response& response) {
    const uint64_t length = range.length(file.size());
    if (length == 0) {
        response.set_content(std::string(), type);
        return;
    }
    auto stream = std::make_shared<FileStream>(FileStream{std::move(file), range.first, {}});
    stream->buffer.resize(std::max<size_t>(1, serving->limits.chunkBytes));
    response.set_content_provider(
        static_cast<size_t>(length), type,
        [serving, stream](size_t offset, size_t remaining, httplib::DataSink& sink) {
            if (serving->stopping.load()) {
                return false;
            }
            const size_t want = std::min(remaining, stream->buffer.size());
            const ssize_t count = stream->file.readAt(stream->buffer.data(), want, stream->start + offset);
            // A file cut short while it is sent ends the connection: the
            // client sees fewer bytes than announced, never padding.
            if (count <= 0) {
                return false;
            }
            return sink.write(stream->buffer.data(), static_cast<size_t>(count));
        });
}

void answer(const std::shared_ptr<Serving>& serving, const httplib::Request& request, httplib::Response& response) {
    // The library applies the ranges it parsed on its own and gets them
    // wrong past the end of the content (a wrapped-around length, a
    // Content-Range beyond the file); this handler answers Range itself.
    // The Request is the library's own non-const object, handed over as
    // const.
    const_cast<httplib::Request&>(request).ranges.clear();

    const auto path = ServedPath::fromRequestPath(request.path);
    if (!path) {
        response.status = 404;
        return;
    }
    const std::string& root = path->root == ServedRoot::Tmp ? serving->folders.tmp : serving->folders.documents;
    auto file = ContainedFile::open(root, path->segments);
    if (!file) {
        response.status = 404;
        return;
    }
    const uint64_t size = file->size();
    const auto range = ByteRange::forRequest(
        request.has_header("Range") ? std::optional<std::string>(request.get_header_value("Range")) : std::nullopt,
        size);
    switch (range.kind) {
    case ByteRange::Kind::Unsatisfiable:
        response.status = 416;
        response.set_header("Content-Range", range.contentRange(size));
        return;
    case ByteRange::Kind::Part:
        response.status = 206;
        response.set_header("Content-Range", range.contentRange(size));
        break;
    case ByteRange::Kind::Whole:
        response.status = 200;
        break;
    }
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("Cache-Control", "no-cache");
    setUpStreaming(serving, std::move(*file), range, std::string(MimeTypes::forName(path->segments.back())), response);
}

std::pair<time_t, time_t> secondsAndMicroseconds(std::chrono::milliseconds duration) {
    const auto count = std::max<std::chrono::milliseconds::rep>(duration.count(), 0);
    return {static_cast<time_t>(count / 1000), static_cast<time_t>((count % 1000) * 1000)};
}

} // namespace

struct LocalWebServer::Impl {
    // One start: its server, the thread its accept loop runs on, and the
    // state its handler shares.
    struct Session {
        std::unique_ptr<httplib::Server> server;
        std::shared_ptr<Serving> serving;
        std::thread listener;
    };
    // Joins a stopped session's accept loop (which waits for its workers) off
    // the caller's thread.
    struct Reaper {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Impl(ServedFolders folders, WebServerLimits limits) : folders(std::move(folders)), limits(limits) {}

    std::unique_ptr<httplib::Server> makeServer(const std::shared_ptr<Serving>& serving) const;
    void joinFinishedReapers();

    const ServedFolders folders;
    const WebServerLimits limits;
    std::unique_ptr<Session> session;
    std::list<Reaper> reapers;
    // 0 while stopped.
    std::atomic<uint16_t> port{0};
};

std::unique_ptr<httplib::Server> LocalWebServer::Impl::makeServer(const std::shared_ptr<Serving>& serving) const {
    auto server = std::make_unique<httplib::Server>();
    const size_t workers = std::max<size_t>(1, limits.workers);
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    const auto [readSeconds, readMicroseconds] = secondsAndMicroseconds(limits.readTimeout);
    server->set_read_timeout(readSeconds, readMicroseconds);
    const auto [writeSeconds, writeMicroseconds] = secondsAndMicroseconds(limits.writeTimeout);
    server->set_write_timeout(writeSeconds, writeMicroseconds);
    server->set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits.keepAlive.count())));
    // Also on 404 and on the library's own error answers.
    server->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    // HEAD comes through the GET handler; the library leaves out the body.
    server->Get(".*", [serving](const httplib::Request& request, httplib::Response& response) {
        answer(serving, request, response);
    });
    return server;
}

void LocalWebServer::Impl::joinFinishedReapers() {
    for (auto it = reapers.begin(); it != reapers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = reapers.erase(it);
        } else {
            ++it;
        }
    }
}

LocalWebServer::LocalWebServer(ServedFolders folders, WebServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(folders), limits)) {}

LocalWebServer::~LocalWebServer() {
    stop();
    for (Impl::Reaper& reaper : impl_->reapers) {
        reaper.thread.join();
    }
}

bool LocalWebServer::start() {
    if (impl_->session) {
        return true;
    }
    impl_->joinFinishedReapers();
    auto session = std::make_unique<Impl::Session>();
    session->serving = std::make_shared<Serving>();
    session->serving->folders = impl_->folders;
    session->serving->limits = impl_->limits;
    session->server = impl_->makeServer(session->serving);
    const int port = session->server->bind_to_any_port(kListenAddress);
    if (port <= 0 || port > UINT16_MAX) {
        return false;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    session->listener = std::thread([server = session->server.get(), ended] {
        tidelink::base::setCurrentThreadName(kListenThreadName);
        server->listen_after_bind();
        ended->store(true);
    });
    // The library's stop() does nothing before its accept loop has begun:
    // wait for that, so that a stop right after this start is not lost.
    while (!session->server->is_running() && !ended->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!session->server->is_running()) {
        session->listener.join();
        return false;
    }
    impl_->session = std::move(session);
    impl_->port.store(static_cast<uint16_t>(port));
    return true;
}

void LocalWebServer::stop() {
    if (!impl_->session) {
        return;
    }
    impl_->port.store(0);
    auto session = std::move(impl_->session);
    session->serving->stopping.store(true);
    // Closes the listening socket: the port is free and refuses from now on.
    session->server->stop();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reaper([session = std::move(session), done]() mutable {
        tidelink::base::setCurrentThreadName(kReaperThreadName);
        session->listener.join();
        session.reset();
        done->store(true);
    });
    impl_->reapers.push_back(Impl::Reaper{std::move(reaper), std::move(done)});
}

bool LocalWebServer::running() const {
    return impl_->port.load() != 0;
}

uint16_t LocalWebServer::port() const {
    return impl_->port.load();
}

std::optional<std::string> LocalWebServer::urlFor(std::string_view host, std::string_view servedPath,
                                                  std::string_view query) const {
    const uint16_t port = impl_->port.load();
    const auto path = ServedPath::fromRequestPath(servedPath);
    if (port == 0 || !path) {
        return std::nullopt;
    }
    char digits[8];
    const auto printed = std::to_chars(digits, digits + sizeof digits, port);
    std::string url = "http://";
    url.append(host).append(":").append(digits, printed.ptr).append(path->encodedRequestPath());
    if (!query.empty()) {
        url.append("?").append(query);
    }
    return url;
}

} // namespace orbelle::streaming
