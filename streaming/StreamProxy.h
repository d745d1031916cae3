#pragma once

#include "streaming/ProxyEnvironment.h"
#include "streaming/ProxyLimits.h"
#include "streaming/ProxyTarget.h"
#include "streaming/RelayContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// The HTTP relay that lets the TV play web streams it cannot fetch itself.
// The TV asks for "/dlnaproxy/<origin without http://>" (or "dlnaproxys/"
// for https) on this machine's LAN address and port(); the proxy fetches the
// origin with the user agent and referer handed out with it and streams the
// body back, rewriting HLS playlists so what they name comes through it too
// (presented as the playlist was). Only origins handed out in this run, or
// named by a playlist it relayed, are fetched, and never from an address
// inside this machine (AddressPolicy) other than the environment's
// servicesInside() and the origins granted to a TV (grantPageOrigin), nor
// from a TV's (tvAddresses()), whatever was handed out and however its
// name resolves: each connection is judged by the address it opens to.
// All members may be called from any thread.
class StreamProxy {
public:
    explicit StreamProxy(ProxyEnvironment& environment, ProxyLimits limits = {});
    ~StreamProxy();
    StreamProxy(const StreamProxy&) = delete;
    StreamProxy& operator=(const StreamProxy&) = delete;

    // Listens on every IPv4 address on a port the system picks anew. True
    // when running (also when it already was).
    bool start();
    // Closes the listener and every connection and ends every relay; returns
    // within about a second even while TVs stay connected. Forgets the
    // origins handed out.
    void stop();
    bool running() const;
    // 0 while stopped.
    uint16_t port() const;

    // The address the TV fetches originUrl through, on lanAddress() and
    // port(); registers its origin for this run, with what every relay to
    // it presents upstream from now on. Empty when the proxy is stopped or
    // the URL is not http or https.
    std::string handOut(std::string_view originUrl, const RelayContext& context,
                        SlashEncoding encoding = SlashEncoding::Escaped);

    // Lets the TV at tvAddresses have videos of a page the user opened on
    // this computer relayed: the page's origin (scheme, host, port), which
    // the address policy refuses otherwise, is fetched for requests from
    // those addresses until endGrant (or stop). Granted only while
    // running, for a page on this computer (OriginGrants::pageOrigin) and
    // a video on the page's own origin; 0 when nothing was granted.
    std::uint64_t grantPageOrigin(std::string_view pageUrl, std::string_view videoUrl,
                                  std::vector<std::string> tvAddresses);
    // Ends the grant and the relays that went under it; an unknown grant is
    // left alone.
    void endGrant(std::uint64_t grant);

    // Whether the URL names this machine (OriginGrants::namesThisMachine,
    // with its addresses now) other than the environment's servicesInside():
    // the proxy relays it to the TV only under a grant.
    bool needsGrant(std::string_view url);

    // The addresses of the TV the program casts to from now on (none while
    // it casts to none), kept across restarts.
    void tvCastTo(std::vector<std::string> tvAddresses);
    // What relays wrote to that TV since the proxy was made: one for each
    // relay begun and each byte; only its growth tells (a TV still sent a
    // stream still plays it).
    uint64_t sentToTvCastTo() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbelle::streaming
