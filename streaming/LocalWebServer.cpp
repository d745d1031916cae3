#include "streaming/LocalWebServer.h"

#include "streaming/ByteRange.h"
#include "streaming/ConnectionWorkers.h"
#include "streaming/ContainedFile.h"
#include "streaming/HandedFiles.h"
#include "streaming/MimeTypes.h"
#include "streaming/ServedPath.h"
#include "streaming/TvTraffic.h"
#include "streaming/WebConnection.h"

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
    std::shared_ptr<const HandedFiles> handed;
    std::shared_ptr<TvTraffic> tvTraffic;
    WebServerLimits limits;
    // Set by stop(): responses still being sent end at their next chunk.
    std::atomic<bool> stopping{false};
};

// One response's file, where its bytes start, and the TV's count of them.
struct FileStream {
    ContainedFile file;
    uint64_t start;
    std::vector<char> buffer;
    std::optional<TvTraffic::Transfer> transfer;
};

void setUpStreaming(const std::shared_ptr<Serving>& serving, ContainedFile file, const ByteRange& range,
                    const std::string& type, std::optional<TvTraffic::Transfer> transfer,
                    httplib::Response& response) {
    const uint64_t length = range.length(file.size());
    if (length == 0) {
        response.set_content(std::string(), type);
        return;
    }
    auto stream = std::make_shared<FileStream>(FileStream{std::move(file), range.first, {}, std::move(transfer)});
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
            if (!sink.write(stream->buffer.data(), static_cast<size_t>(count))) {
                return false;
            }
            if (stream->transfer) {
                stream->transfer->sent(static_cast<uint64_t>(count));
            }
            return true;
        });
}

bool isGetOrHead(const std::string& method) { return method == "GET" || method == "HEAD"; }

// Answers a method other than GET and HEAD with 405; false for those two.
bool refusedMethod(const httplib::Request& request, httplib::Response& response) {
    if (isGetOrHead(request.method)) {
        return false;
    }
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    return true;
}

// A request that comes with content the server never reads: its connection
// cannot be read on after it.
bool carriesContent(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

// The Range the request asks for, its field lines joined as one list.
std::optional<std::string> rangeOf(const httplib::Request& request) {
    const size_t count = request.get_header_value_count("Range");
    if (count == 0) {
        return std::nullopt;
    }
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        joined.append(i == 0 ? "" : ", ").append(request.get_header_value("Range", i));
    }
    return joined;
}

// A switch, so that a new root cannot fall through to another's folder.
std::optional<ContainedFile> openServed(const Serving& serving, const ServedPath& path) {
    switch (path.root) {
    case ServedRoot::Handed:
        return serving.handed->open(path.segments);
    case ServedRoot::Tmp:
        return ContainedFile::open(serving.folders.tmp, path.segments);
    }
    return std::nullopt;
}

void answer(const std::shared_ptr<Serving>& serving, const httplib::Request& request, httplib::Response& response) {
    const auto path = ServedPath::fromRequestPath(request.path);
    if (!path) {
        response.status = 404;
        return;
    }
    auto file = openServed(*serving, *path);
    if (!file) {
        response.status = 404;
        return;
    }
    // Ends with the answer: the body being sent keeps it.
    std::optional<TvTraffic::Transfer> transfer;
    if (path->root == ServedRoot::Handed) {
        transfer.emplace(serving->tvTraffic, request.remote_addr, path->encodedRequestPath());
    }
    const uint64_t size = file->size();
    const bool cut = ByteRange::applies(request.method, request.has_header("If-Range"));
    const std::optional<std::string> rangeHeader = cut ? rangeOf(request) : std::nullopt;
    const auto range = ByteRange::forRequest(rangeHeader, size);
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
    setUpStreaming(serving, std::move(*file), range, std::string(MimeTypes::forName(path->segments.back())),
                   std::move(transfer), response);
}

// The library's stream over one connection of ours.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(WebConnection& connection) : connection_(connection) {}

    bool is_readable() const override { return connection_.readable(); }
    bool is_writable() const override { return connection_.writable(); }
    ssize_t read(char* into, size_t size) override { return connection_.read(into, size); }
    ssize_t write(const char* data, size_t size) override { return connection_.write(data, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        copy(WebConnection::peerOf(connection_.fd()), ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        copy(WebConnection::localOf(connection_.fd()), ip, port);
    }
    socket_t socket() const override { return connection_.fd(); }

private:
    static void copy(const std::optional<WebConnection::Endpoint>& endpoint, std::string& ip, int& port) {
        if (endpoint) {
            ip = endpoint->address;
            port = endpoint->port;
        }
    }

    WebConnection& connection_;
};

// The library parses requests, routes them and writes the answers; reading
// the connections is ours. Its accept loop hands each socket to
// process_and_close_socket, which gives it to the workers, and they serve
// it here: every head is read whole under its deadline before the library
// parses it, and a connection is served on a worker shared out by address.
class FileServer : public httplib::Server {
public:
    explicit FileServer(std::shared_ptr<Serving> serving) : serving_(std::move(serving)) {}

    // Before the accept loop starts.
    void handSocketsTo(ConnectionWorkers& workers) { workers_ = &workers; }

    // On a worker: the requests of one connection, up to the library's
    // count for a kept-alive connection.
    void serveConnection(int fd) {
        WebConnection connection(fd, serving_->limits);
        ConnectionStream stream(connection);
        for (size_t left = std::max<size_t>(1, keep_alive_max_count_); left > 0; --left) {
            auto head = connection.nextHead();
            if (!head || serving_->stopping.load()) {
                return;
            }
            bool endAfter = left == 1 || head->cutShort;
            bool closedByClient = false;
            const bool answered =
                process_request(stream, endAfter, closedByClient, [&head, &endAfter](httplib::Request& request) {
                    // Past the library's own Range check.
                    for (const std::string& value : head->ranges) {
                        request.headers.emplace("Range", value);
                    }
                    if (!isGetOrHead(request.method) || carriesContent(request)) {
                        endAfter = true;
                        // The library announces the end when the request
                        // asks for it.
                        request.headers.erase("Connection");
                        request.headers.emplace("Connection", "close");
                    }
                });
            if (!answered || closedByClient || endAfter) {
                return;
            }
        }
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        workers_->add(sock);
        return true;
    }

    const std::shared_ptr<Serving> serving_;
    ConnectionWorkers* workers_ = nullptr;
};

// Runs the library's task for an accepted socket at once, on the accept
// loop: the task only hands the socket to the workers. When the loop ends,
// the workers are stopped and joined.
class HandOver : public httplib::TaskQueue {
public:
    explicit HandOver(std::shared_ptr<ConnectionWorkers> workers) : workers_(std::move(workers)) {}
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override { workers_->stop(); }

private:
    std::shared_ptr<ConnectionWorkers> workers_;
};

} // namespace

struct LocalWebServer::Impl {
    // One start: its server, its workers, the thread its accept loop runs
    // on, and the state its handler shares. The workers end before the
    // server they serve for.
    struct Session {
        std::shared_ptr<Serving> serving;
        std::unique_ptr<FileServer> server;
        std::shared_ptr<ConnectionWorkers> workers;
        std::thread listener;
    };
    // Joins a stopped session's accept loop (which waits for its workers) off
    // the caller's thread.
    struct Reaper {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Impl(ServedFolders folders, WebServerLimits limits)
        : folders(std::move(folders)), limits(limits), handed(std::make_shared<HandedFiles>()) {}

    void makeServer(Session& session) const;
    void joinFinishedReapers();

    const ServedFolders folders;
    const WebServerLimits limits;
    // Outlives the stops: the files stay served across a restart.
    const std::shared_ptr<HandedFiles> handed;
    std::unique_ptr<Session> session;
    std::vector<std::string> favoured;
    // Outlives the stops, as the favoured addresses do.
    const std::shared_ptr<TvTraffic> tvTraffic = std::make_shared<TvTraffic>();
    std::list<Reaper> reapers;
    // 0 while stopped.
    std::atomic<uint16_t> port{0};
};

void LocalWebServer::Impl::makeServer(Session& session) const {
    session.server = std::make_unique<FileServer>(session.serving);
    FileServer* server = session.server.get();
    session.workers = std::make_shared<ConnectionWorkers>(
        limits, [server](int fd) { server->serveConnection(fd); }, kListenThreadName);
    server->handSocketsTo(*session.workers);
    server->new_task_queue = [workers = session.workers] { return new HandOver(workers); };
    server->set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits.keepAlive.count())));
    // Also on 404 and on the library's own error answers.
    server->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    // Other methods are refused before the library would read their
    // content, and before it would invite that content with a 100.
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        return refusedMethod(request, response) ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
        return refusedMethod(request, response) ? response.status : 100;
    });
    // HEAD comes through the GET handler; the library leaves out the body.
    auto serving = session.serving;
    server->Get(".*", [serving](const httplib::Request& request, httplib::Response& response) {
        answer(serving, request, response);
    });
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
    session->serving->handed = impl_->handed;
    session->serving->tvTraffic = impl_->tvTraffic;
    impl_->makeServer(*session);
    session->workers->favour(impl_->favoured);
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
    // Connections end now, even one whose client stopped reading.
    session->workers->cutOff();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reaper([session = std::move(session), done]() mutable {
        tidelink::base::setCurrentThreadName(kReaperThreadName);
        session->listener.join();
        session.reset();
        done->store(true);
    });
    impl_->reapers.push_back(Impl::Reaper{std::move(reaper), std::move(done)});
}

void LocalWebServer::favour(const std::vector<std::string>& addresses) {
    impl_->favoured = addresses;
    impl_->tvTraffic->castTo(addresses);
    if (impl_->session) {
        impl_->session->workers->favour(addresses);
    }
}

std::optional<std::string> LocalWebServer::serveHandedFile(int fd, const std::string& name) {
    return impl_->handed->add(fd, name);
}

std::optional<std::string> LocalWebServer::newHandedPath(const std::string& name) {
    return HandedFiles::newServedPath(name);
}

bool LocalWebServer::serveHandedFileAt(const std::string& servedPath, int fd) {
    return impl_->handed->addAt(servedPath, fd);
}

void LocalWebServer::stopServingHandedFile(const std::string& servedPath) {
    impl_->handed->remove(servedPath);
}

uint64_t LocalWebServer::sentToFavoured() const {
    return impl_->tvTraffic->sent();
}

bool LocalWebServer::sendingToFavoured(std::string_view requestPath) const {
    // Decoded as the library decodes a request's path.
    const auto path = ServedPath::fromRequestPath(httplib::detail::decode_url(std::string(requestPath), false));
    return path && path->root == ServedRoot::Handed && impl_->tvTraffic->sending(path->encodedRequestPath());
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
