#pragma once

// The vocabulary of the connection head: the request-line words and every
// x-zove- header name. Both sides of every connection use these values, so
// they live in one place. Constant-initialised: usable from any static
// initialiser and never destroyed.

namespace tidelink::service {

struct HandshakeHeaderNames {
    // Request line: method, then protocol name and version written together.
    static constexpr char method[] = "POST";
    static constexpr char protocolName[] = "HTTP/";
    static constexpr char protocolVersion[] = "1.0";
    static constexpr char path[] = "/tidelink";

    static constexpr char svcUuid[] = "x-zove-svc-uuid";
    static constexpr char svcName[] = "x-zove-svc-name";
    static constexpr char svcVersion[] = "x-zove-svc-version";
    static constexpr char devUuid[] = "x-zove-dev-uuid";
    static constexpr char devName[] = "x-zove-dev-name";
    static constexpr char devType[] = "x-zove-dev-type";
    static constexpr char devVersion[] = "x-zove-dev-version";
    static constexpr char connectionVersion[] = "x-zove-connection-version";
    static constexpr char channel[] = "x-zove-channel";
    static constexpr char connectionId[] = "x-zove-connection-id";
    static constexpr char svcHash[] = "x-zove-svc-hash";
    static constexpr char connectionMetadata[] = "x-zove-connection-metadata";
    static constexpr char accountHint[] = "x-zove-account-hint";
    static constexpr char zoveDevType[] = "x-zove-zove-dev-type";
    static constexpr char assocTransId[] = "x-zove-assoc-trans-id";
    static constexpr char appConn[] = "x-zove-app-conn";
    static constexpr char appConnInfo[] = "x-zove-app-conn-info";
    static constexpr char rlabel[] = "x-zove-rlabel";
    static constexpr char devToken[] = "x-zove-dev-token";
    static constexpr char devNonce[] = "x-zove-dev-nonce";
    static constexpr char devVeriData[] = "x-zove-dev-veri-data";
    // Part of the vocabulary, but nobody writes or reads them; a head that
    // carries them is accepted.
    static constexpr char protocol[] = "x-zove-protocol";
    static constexpr char availProts[] = "x-zove-avail-prots";
    static constexpr char locPubKey[] = "x-zove-loc-pub-key";
    static constexpr char remPubKey[] = "x-zove-rem-pub-key";
    static constexpr char assocTransPort[] = "x-zove-assoc-trans-port";

    // The address of a direct application connection inside
    // "x-zove-app-conn-info": scheme, host, port and which port it is.
    static constexpr char appConnInfoPattern[] = R"((\S+)://(\S+):(\d+)#(securePort|unsecurePort))";
};

} // namespace tidelink::service
