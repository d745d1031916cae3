#pragma once

// The fuzz entries, one per parser or processor that reads a peer's bytes
// (or a text from outside: a downloaded list, a shared file, a page's
// message) before anything has judged it. A fuzz program calls one of them
// (FuzzMain.cpp); the replay tests run every one over its seeds and the
// inputs kept in tests/fuzz/regressions/<name>/ in every build. An entry
// returns normally for any input; a broken invariant aborts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbellefuzz {

// The head readers of both sides: the request and response protocols read
// exactly one head off the bytes and nothing behind it.
void headReader(const uint8_t* data, size_t size);
// A head's text split into its first line and headers, and its log text.
void headerParsing(const uint8_t* data, size_t size);
// The device manager's processor, as its server runs it: per-message
// buffered transport, the limited binary protocol, the guard, the real
// service answering from a real registrar.
void deviceManager(const uint8_t* data, size_t size);
// The status-callback processor the phone hosts for TVs, the same way.
void statusCallback(const uint8_t* data, size_t size);
// The local web server's request rules: the served path and the Range
// header against a file size.
void webRequest(const uint8_t* data, size_t size);
// The stream proxy's request head, cut into lines and fed as a connection
// does, and the URL the proxy would fetch for it.
void proxyHead(const uint8_t* data, size_t size);
// A relayed playlist rewritten to the proxy's addresses, cut into pieces.
void playlistRewriter(const uint8_t* data, size_t size);
// Every line of a filter list through the filter parser, and its pattern
// through ICU as the list holder compiles it.
void filterList(const uint8_t* data, size_t size);
// A filter list translated into content rules.
void contentRules(const uint8_t* data, size_t size);
// A keyed archive from the shared folder: the bookmark list and an item
// class with every field kind.
void keyedArchive(const uint8_t* data, size_t size);
// The page messages' texts: strict base64 and the UTF-8 check.
void pageText(const uint8_t* data, size_t size);
// A page script's message through the message router, its playlists
// captured into a private folder.
void pageMessage(const uint8_t* data, size_t size);
// A channel list through the channel-list reader.
void channelList(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name; // the fuzz program is <name>_fuzz
    void (*entry)(const uint8_t* data, size_t size);
    std::vector<std::string> (*seeds)();
};

// Valid messages of each kind, made with the stack's own writers.
std::vector<std::string> headSeeds();
std::vector<std::string> deviceManagerSeeds();
std::vector<std::string> statusCallbackSeeds();
std::vector<std::string> webRequestSeeds();
std::vector<std::string> proxyHeadSeeds();
std::vector<std::string> playlistSeeds();
std::vector<std::string> filterListSeeds();
std::vector<std::string> keyedArchiveSeeds();
std::vector<std::string> pageTextSeeds();
std::vector<std::string> pageMessageSeeds();
std::vector<std::string> channelListSeeds();

const std::vector<FuzzTarget>& fuzzTargets();

// Aborts when the condition does not hold: the fuzzer reports it as a crash.
void require(bool condition);

} // namespace orbellefuzz
