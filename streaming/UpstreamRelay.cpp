/*
 * Runs one relay's fetch as a libcurl transfer on the UpstreamLoop. start() takes a handle, builds
 * the Referer, Origin and Range header list and sets callbacks that C trampolines route back to
 * this object, then hands the handle to the loop. Header lines fill head_. The first body chunk
 * fixes the mode from the final head, and later chunks are relayed, paused under back-pressure,
 * sniffed or fed to the playlist rewriter. Every socket libcurl opens passes openSocket's address
 * check. conclude() runs once, whether the end comes from the loop, cancel() or a failed start,
 * and picks how the TV's channel ends before calling finished_.
 */
#include "streaming/UpstreamRelay.h"

#include "streaming/HttpText.h"

#include "sdk/cpp/base/HeaderValue.h"
#include "sdk/cpp/base/Logger.h"
#include "streaming/AddressPolicy.h"
#include "streaming/MachineAddresses.h"
#include "streaming/OriginRegistry.h"
#include "streaming/PlaylistRewriter.h"
#include "streaming/ProxyTarget.h"
#include "streaming/RelayChannel.h"
#include "streaming/ReplyHead.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <utility>
#include <vector>

namespace orbelle::streaming {

namespace {

constexpr char kLogTag[] = "stream-proxy";
constexpr long kReadBufferBytes = 256 * 1024;

// Every callback's user pointer is the relay itself, as configure() sets it for all four
// callbacks.
UpstreamRelay& relayOf(void* user) { return *static_cast<UpstreamRelay*>(user); }

// libcurl counts bytes as size times count. Returning any other number makes libcurl fail the
// transfer, which onHeader and onBody use on purpose.
size_t headerTrampoline(char* data, size_t size, size_t count, void* user) {
    return relayOf(user).onHeader(data, size * count);
}

size_t bodyTrampoline(char* data, size_t size, size_t count, void* user) {
    return relayOf(user).onBody(data, size * count);
}

curl_socket_t openTrampoline(void* user, curlsocktype purpose, curl_sockaddr* address) {
    // Only the socket for the connection itself is opened here; any other purpose libcurl asks a
    // socket for is refused.
    if (purpose != CURLSOCKTYPE_IPCXN) {
        return CURL_SOCKET_BAD;
    }
    return relayOf(user).openSocket(address->family, address->socktype, address->protocol, &address->addr);
}

int closeTrampoline(void* user, curl_socket_t socket) {
    relayOf(user).closeSocket(socket);
    // 0 tells libcurl the close succeeded.
    return 0;
}

// A header line as libcurl hands it over, with its line end.
std::string_view trimmed(std::string_view text) {
    // Line ends and trailing blanks go first, so a line like "text/html \r\n" reaches
    // trimmedOfSpaces as "text/html".
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return trimmedOfSpaces(text);
}

} // namespace

// headers_ starts empty with curl_slist_free_all as its deleter. As a member it is freed after the
// destructor body has given the handle back, and the handle points at the list until then.
UpstreamRelay::UpstreamRelay(RelayRequest request, std::shared_ptr<RelayChannel> channel, OriginRegistry& origins,
                             UpstreamLoop& loop, const ProxyLimits& limits,
                             std::function<void(UpstreamRelay*)> finished)
    : request_(std::move(request)), channel_(std::move(channel)), origins_(origins), loop_(loop), limits_(limits),
      finished_(std::move(finished)), headers_(nullptr, &curl_slist_free_all) {}

UpstreamRelay::~UpstreamRelay() {
    // A relay destroyed mid-transfer is taken out of the loop first, so the loop never reports an
    // end to a relay that no longer exists.
    if (running_) {
        loop_.remove(curl_);
    }
    // The handle forgets this relay's header list and callbacks here.
    loop_.giveBack(curl_);
}

void UpstreamRelay::start() {
    // Without a handle the relay ends at once; conclude still calls finished_.
    curl_ = loop_.takeHandle();
    if (!curl_) {
        conclude(CURLE_FAILED_INIT);
        return;
    }
    // A value with a control character would add lines of its sender's
    // own: it is left out whole (with what is made from it).
    auto addHeader = [this](const char* name, const std::string& value) {
        // The lambda reports whether the header went in, so an Origin is only made from a Referer
        // that was actually sent.
        if (!tidelink::base::isHeaderValue(value)) {
            TPLOGW("relay %s: a %s with control characters is left out", ProxyTarget::loggable(request_.url).c_str(),
                   name);
            return false;
        }
        const std::string line = std::string(name) + ": " + value;
        // curl_slist_append returns the list's head, which for a non-empty list is the head
        // already owned, or null on failure with the old list intact. release() first keeps
        // reset() from freeing the list it takes back; a failed append drops only this line.
        if (curl_slist* list = curl_slist_append(headers_.get(), line.c_str())) {
            (void)headers_.release();
            headers_.reset(list);
        }
        return true;
    };
    if (!request_.referer.empty() && addHeader("Referer", request_.referer)) {
        if (auto origin = ProxyTarget::schemeAndHost(request_.referer)) {
            addHeader("Origin", *origin);
        }
    }
    if (!request_.range.empty()) {
        addHeader("Range", request_.range);
    }
    // libcurl keeps a pointer to the header list rather than a copy, which is why headers_ lives
    // as long as the relay.
    configure(headers_.get());
    TPLOGD("relay %s", ProxyTarget::loggable(request_.url).c_str());
    // The loop may report the end from within add(): an address refused
    // at once.
    running_ = true;
    // running_ is set before add() so that a transferDone arriving from inside add() clears it. If
    // add() refuses, the relay ends as a failed start; ended_ keeps a second conclude silent.
    if (!loop_.add(curl_, *this)) {
        running_ = false;
        conclude(CURLE_FAILED_INIT);
    }
}

void UpstreamRelay::configure(const curl_slist* headers) {
    CURL* h = curl_;
    curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
    const bool agentFits = tidelink::base::isHeaderValue(request_.userAgent);
    // A user agent that is not a valid header value is not replaced by anything: null makes
    // libcurl send no User-Agent at all.
    curl_easy_setopt(h, CURLOPT_USERAGENT, agentFits ? request_.userAgent.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    // Both the first URL and every redirect are limited to http and https. A redirect elsewhere
    // fails with CURLE_UNSUPPORTED_PROTOCOL, which conclude answers with a 403 if no head is out.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty proxy string turns off any proxy, including one set in the environment, so the
    // connection goes to the address openSocket checked.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The limit is passed in milliseconds: a count of 5 becomes 5000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectTimeout.count() * 1000));
    // With a floor of 1 byte per second, a transfer that moves less than that for lowSpeedTime
    // seconds is aborted as timed out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.lowSpeedTime.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &headerTrampoline);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &bodyTrampoline);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Opening sockets here lets the address policy see each connection. Closing them here lets the
    // loop forget a socket before its number is freed.
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openTrampoline);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeTrampoline);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    // Every fetch on a connection of its own, which the address policy saw
    // opened; none stays for another relay.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // A relay cancelled while a host name is being looked up leaves the
    // look-up's thread to end by itself instead of holding up the loop.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // Fewer, larger hand-overs than libcurl's 16 KiB: a sixteenth of the
    // reads, callbacks and writes for a stream, each written as it comes.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadBufferBytes);
}

// Once the relay has ended, a cancel does nothing. cancelled_ is set before anything else, so
// conclude only finishes the channel. Removing from the loop first means no end is reported later.
void UpstreamRelay::cancel() {
    if (ended_) {
        return;
    }
    cancelled_ = true;
    if (running_) {
        running_ = false;
        loop_.remove(curl_);
    }
    conclude(CURLE_ABORTED_BY_CALLBACK);
}

// The loop's report: the handle has left libcurl, so the destructor must not remove it again.
void UpstreamRelay::transferDone(CURLcode result) {
    running_ = false;
    conclude(result);
}

// Decides exactly one ending for the channel, checked in order. A cancel or a closed channel just
// finishes. Success writes whatever is still held. A refused address or scheme before any head
// becomes a 403, a failure after the head cuts, and any other failure finishes without a head.
// finished_ runs last.
void UpstreamRelay::conclude(CURLcode result) {
    if (ended_) {
        return;
    }
    ended_ = true;
    std::string shown = ProxyTarget::loggable(request_.url);
    if (cancelled_ || channel_->closed()) {
        channel_->finish();
    } else if (result == CURLE_OK) {
        // A success without a head yet means the body ended while still awaiting its head or
        // sniffing. An empty body gets only its head; a short one gets its head and then
        // everything in sniffed_.
        if (mode_ == Mode::Playlist) {
            finishPlaylist();
        } else if (!headWritten_) {
            writeRelayedHead();
            if (!sniffed_.empty()) {
                channel_->send(sniffed_);
            }
        }
        channel_->finish();
    } else if (refusedAddress_ && !headWritten_) {
        TPLOGW("refused %s: its address is not fetched from", shown.c_str());
        channel_->refuse(403);
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL && !headWritten_) {
        TPLOGW("refused %s: redirected to another scheme", shown.c_str());
        channel_->refuse(403);
    } else if (headWritten_) {
        // Part of the body is out: the TV must see it broken off, not ended.
        TPLOGW("fetch of %s failed mid-body: %s; its relay to the TV is cut", shown.c_str(),
               curl_easy_strerror(result));
        channel_->cut();
    } else {
        if (playlistTooLarge_) {
            TPLOGW("dropped %s: playlist over %zu bytes", shown.c_str(), limits_.maxPlaylistBytes);
        } else {
            TPLOGW("fetch of %s failed: %s", shown.c_str(), curl_easy_strerror(result));
        }
        channel_->finish();
    }
    if (finished_) {
        finished_(this);
    }
}

size_t UpstreamRelay::onHeader(const char* data, size_t size) {
    std::string_view line(data, size);
    // A status line also starts each interim response. Clearing head_ means reply() only ever sees
    // the last response's fields.
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain starts its own head.
        head_ = {};
        return size;
    }
    size_t colon = line.find(':');
    // Lines without a colon, such as the blank line that ends a head, are skipped without stopping
    // the transfer.
    if (colon == std::string_view::npos) {
        return size;
    }
    std::string_view name = trimmed(line.substr(0, colon));
    std::string value(trimmed(line.substr(colon + 1)));
    // Names are compared without case; a header that repeats keeps its last value.
    if (equalsIgnoringCase(name, "content-type")) {
        head_.contentType = value;
    } else if (equalsIgnoringCase(name, "accept-ranges")) {
        head_.acceptRanges = value;
    } else if (equalsIgnoringCase(name, "content-range")) {
        head_.contentRange = value;
    }
    return size;
}

// Joins the collected fields with libcurl's view of the last response. When libcurl has no value,
// status stays 0 and length stays -1, for example when there is no Content-Length.
UpstreamReply UpstreamRelay::reply() const {
    UpstreamReply reply;
    reply.contentType = head_.contentType;
    reply.acceptRanges = head_.acceptRanges;
    reply.contentRange = head_.contentRange;
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    reply.contentLength = length;
    return reply;
}

// Runs on the first body chunk, once the final head is known. A reply that ReplyHead judges not to
// start at the body's first byte has its head sent at once and its bytes passed on unchanged. A
// declared playlist type is collected whole, and any other type is sniffed first.
void UpstreamRelay::decideMode() {
    UpstreamReply head = reply();
    std::string type = head.contentType ? ReplyHead::mimeType(*head.contentType) : std::string();
    if (!ReplyHead::startsAtFirstByte(head)) {
        writeRelayedHead();
        mode_ = Mode::Passing;
    } else if (PlaylistRewriter::isPlaylistType(type)) {
        mode_ = Mode::Playlist;
        rewriter_ = std::make_unique<PlaylistRewriter>(request_.proxyHost, request_.proxyPort);
    } else {
        mode_ = Mode::Sniffing;
    }
}

size_t UpstreamRelay::onBody(const char* data, size_t size) {
    // Returning 0 makes libcurl fail with a write error. conclude then only finishes the channel,
    // since it is cancelled or closed.
    if (cancelled_ || channel_->closed()) {
        return 0;
    }
    if (mode_ == Mode::AwaitingHead) {
        decideMode();
    }
    // Only Passing mode pauses, because sniffed and playlist bytes are held here rather than
    // written. Resuming waits until the queue drains to the separate resume limits.
    if (mode_ == Mode::Passing && channel_->reached({limits_.backPressureWrites, limits_.backPressureBytes})) {
        // libcurl keeps these bytes and hands them over again on resume.
        if (!paused_) {
            // paused_ makes sure one pause registers only one drain callback, however often
            // libcurl offers the bytes again.
            paused_ = true;
            channel_->whenDrainedTo({limits_.backPressureResumeWrites, limits_.backPressureResumeBytes},
                                    [this] { resume(); });
        }
        return CURL_WRITEFUNC_PAUSE;
    }
    std::string_view bytes(data, size);
    if (mode_ == Mode::Sniffing) {
        sniffed_.append(bytes);
        // Bytes build up in sniffed_ across chunks until the rewriter can decide. NeedMore keeps
        // them and accepts the chunk.
        switch (PlaylistRewriter::sniff(sniffed_)) {
        case PlaylistRewriter::Sniff::NeedMore:
            return size;
        case PlaylistRewriter::Sniff::NotPlaylist:
            writeRelayedHead();
            mode_ = Mode::Passing;
            channel_->send(sniffed_);
            sniffed_.clear();
            return size;
        case PlaylistRewriter::Sniff::Playlist:
            mode_ = Mode::Playlist;
            rewriter_ = std::make_unique<PlaylistRewriter>(request_.proxyHost, request_.proxyPort);
            // bytes now covers everything sniffed, this chunk included, so the Playlist branch
            // feeds the whole start to the rewriter.
            bytes = sniffed_;
            break;
        }
    }
    if (mode_ == Mode::Playlist) {
        rewriter_->append(bytes);
        // Cleared only after append, since bytes may point into sniffed_.
        sniffed_.clear();
        // Past the limit, returning 0 aborts the transfer. The flag makes conclude log the size
        // instead of the write error, and the TV gets a plain finish with no head.
        if (rewriter_->inputBytes() > limits_.maxPlaylistBytes) {
            playlistTooLarge_ = true;
            return 0;
        }
        return size;
    }
    channel_->send(bytes);
    return size;
}

// Called by the channel once its queue has drained. If the transfer has already ended, only the
// flag is cleared.
void UpstreamRelay::resume() {
    paused_ = false;
    if (running_) {
        loop_.resume(curl_);
    }
}

// From here on headWritten_ holds, so any later failure cuts the TV's connection instead of
// sending a 403 or finishing.
void UpstreamRelay::writeRelayedHead() {
    UpstreamReply head = reply();
    channel_->sendHead(ReplyHead::relayed(head), head.contentType);
    headWritten_ = true;
}

// The whole rewritten body is sent after its head, in one piece. A URL whose origin the registry
// refuses is only logged, and the playlist still goes out.
void UpstreamRelay::finishPlaylist() {
    UpstreamReply head = reply();
    std::string body = rewriter_->finish();
    // What the playlist names is fetched as the playlist was.
    const RelayContext context{request_.referer, request_.userAgent};
    for (const std::string& url : rewriter_->rewrittenUrls()) {
        if (!origins_.add(url, context)) {
            TPLOGW("origin of %s not registered: too many origins", ProxyTarget::loggable(url).c_str());
        }
    }
    channel_->sendHead(ReplyHead::rewrittenPlaylist(head), head.contentType);
    headWritten_ = true;
    channel_->send(body);
}

// Turns libcurl's address into text and a port. Any family other than IPv4 or IPv6 is refused.
// Each refusal sets refusedAddress_, so a failure before any head becomes a 403.
int UpstreamRelay::openSocket(int family, int type, int protocol, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (family == AF_INET) {
        const auto* v4 = static_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (family == AF_INET6) {
        const auto* v6 = static_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        refusedAddress_ = true;
        return CURL_SOCKET_BAD;
    }
    // The URL this connection is for: after a redirect, the new one.
    char* effective = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective);
    auto origin = ProxyTarget::originOf(effective ? effective : "");
    // Internal addresses are refused whatever this machine's addresses are;
    // only the others are looked up among them, at each connection.
    AddressPolicy policy(AddressPolicy::isInternal(text) ? std::vector<std::string>{} : machineAddresses(),
                         request_.servicesInside, request_.tvAddresses);
    // A missing origin or an address the policy rejects both refuse the connection; libcurl then
    // fails the transfer as if it could not connect.
    if (!origin || !policy.allows(text, port, origin->host)) {
        refusedAddress_ = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the socket out of any child process. A failed socket() is reported to
    // libcurl as CURL_SOCKET_BAD.
    int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

void UpstreamRelay::closeSocket(int socket) {
    // The loop lets go of it before its number can come back.
    loop_.forget(socket);
    ::close(socket);
}

} // namespace orbelle::streaming
