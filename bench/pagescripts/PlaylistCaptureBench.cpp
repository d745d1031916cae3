// "playVideo" with a playlist of 1 MiB and 4 MiB (as text, and as a base64
// data address) through PageMessageRouter and PlaylistCapture while a cast
// serves it (each changed text kept in a new memory file for the web
// server), against the anchor: the same bytes written to a temporary file
// and renamed over the playlist.

#include "bench/RatioReporter.h"
#include "support/TempFolder.h"
#include "ui/browser/found/PageMessageRouter.h"
#include "ui/browser/found/PlaylistCapture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using orbelle::app::FoundVideo;
using orbelle::ui::FoundVideos;
using orbelle::ui::PageMessageRouter;
using orbelle::ui::PlaylistCapture;
using orbelle::ui::ScriptValue;

// Repeats segment entries until the text is at least `bytes` long, then cuts it to exactly
// `bytes`, so the last entry may end mid-line.
std::string playlistOf(std::size_t bytes) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "#EXTINF:4.0,\nhttp://cdn.example.org/stream/segment" + std::to_string(i) + ".ts\n";
    text.resize(bytes);
    return text;
}

// Standard base64 with '=' padding; e.g. 4 input bytes give one full group plus one leftover byte,
// 8 characters ending "==".
std::string base64Of(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three: (4 + 2) / 3 * 4 = 8 for 4 bytes, and
    // 1398104 for 1 MiB.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Runs only while three whole bytes remain; the 1 or 2 left over are handled below.
    for (; i + 2 < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits; each 6-bit slice from the top down picks one character.
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    // One byte left: two characters from its 8 bits, then two padding signs.
    if (i + 1 == bytes.size()) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += '=';
    }
    return out;
}

// The anchor: mkstemp fills in the X's with a unique name and opens the file, the bytes go in one
// write, and the rename replaces anchor.m3u8.
void bareWriteRename(const std::string& folder, const std::string& bytes) {
    std::string temporary = folder + "/.anchor.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    // A short write counts as a failure; any failed step throws, which ends the benchmark.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0 ||
        ::rename(temporary.c_str(), (folder + "/anchor.m3u8").c_str()) != 0)
        throw std::runtime_error("anchor write failed");
}

// Shared by all benchmarks by reference, so it must live until RunSpecifiedBenchmarks returns;
// main keeps it on its stack.
struct Setup {
    Setup() {
        // Both playlists cast: every changed text is served at once.
        for (const auto& [file, kind] : {std::pair{PlaylistCapture::File::Blob, FoundVideo::Kind::TextPlaylist},
                                         std::pair{PlaylistCapture::File::Data, FoundVideo::Kind::DataPlaylist}}) {
            // capture gives an optional address; an empty one becomes "" and serve is left to
            // refuse it.
            const auto address = capture.capture(file, "#EXTM3U\n");
            // A falsy lease throws, so no benchmark runs against a playlist that is not served.
            leases.push_back(capture.serve(FoundVideo{kind, address.value_or(""), "", "", ""}));
            if (!leases.back())
                throw std::runtime_error("not served");
        }
    }

    orbelletest::TempFolder folder{"pagescripts-bench"};
    // The four callbacks answer at once without a network: an address built from the path and
    // query, a path built from the name, a close of the handed descriptor (true when close returns
    // 0), and a no-op.
    PlaylistCapture capture{PlaylistCapture::Server{
        [](std::string_view path, std::string_view query) {
            return std::optional<std::string>("http://10.0.0.2:8080" + std::string(path) + "?" + std::string(query));
        },
        [](const std::string& name) {
            return std::optional<std::string>("/handed/" + std::string(32, '0') + "/" + name);
        },
        [](const std::string&, int fd) { return ::close(fd) == 0; },
        [](const std::string&) {},
    }};
    // Keeps both leases alive for as long as Setup, so every run sees served playlists.
    std::vector<orbelle::app::ServingLease> leases;
    // The lambda holds `this`, so Setup must not be copied or moved after it is built.
    PageMessageRouter router{[this](PlaylistCapture::File file, std::string_view text, std::string_view source) {
        return capture.capture(file, text, source);
    }};
};

// Registers three benchmarks per size: the write-and-rename anchor, the text capture and the
// data-address capture.
void registerSize(Setup& setup, const char* label, std::size_t bytes) {
    const std::string playlist = playlistOf(bytes);
    // The data address is about 4/3 of the playlist, e.g. 1048576 bytes give 1398104 base64
    // characters plus the prefix.
    const std::string data = "data:application/vnd.apple.mpegurl;base64," + base64Of(playlist);
    const std::string anchor = std::string("BM_BareWriteRename_") + label;
    // The lambda copies the playlist because registerSize's locals end before the benchmarks run.
    benchmark::RegisterBenchmark(anchor.c_str(), [&setup, playlist](benchmark::State& state) {
        for (auto _ : state)
            bareWriteRename(setup.folder.path(), playlist);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * playlist.size()));
    })->UseRealTime();
    // One capture of `sent` (the text itself or its data address) per run,
    // two playlists apart by their last byte in turn, so each is served;
    // bytes counted as the playlist's, so both read alike.
    std::string other = playlist;
    // Swaps the last byte between '\n' and '#', so the two texts differ and each capture is a
    // change.
    other.back() = other.back() == '\n' ? '#' : '\n';
    const std::string otherData = "data:application/vnd.apple.mpegurl;base64," + base64Of(other);
    // `playlist` is taken by reference only to read its size while registering; the inner lambda
    // keeps its own copy of that size.
    const auto registerCapture = [&setup, &playlist](const std::string& name, const std::string& sent,
                                                     const std::string& otherSent) {
        benchmark::RegisterBenchmark(
            name.c_str(), [&setup, sent, otherSent, size = playlist.size()](benchmark::State& state) {
                // Both bodies are built once, outside the timed loop, and used in turn by turn %
                // 2.
                const ScriptValue bodies[] = {ScriptValue::text(sent), ScriptValue::text(otherSent)};
                std::size_t turn = 0;
                for (auto _ : state) {
                    FoundVideos found;
                    // A new FoundVideos each iteration, so a player address can only come from
                    // this call.
                    setup.router.handle(found, "playVideo", bodies[turn++ % 2],
                                        {"https://example.org/", "https://example.org/", ""});
                    if (!found.playerUrl)
                        state.SkipWithError("not captured");
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
            })->UseRealTime();
    };
    registerCapture(std::string("BM_PlaylistText_") + label, playlist, other);
    registerCapture(std::string("BM_PlaylistData_") + label, data, otherData);
}

} // namespace

int main(int argc, char** argv) {
    Setup setup;
    // 1u << 20 is 1048576 bytes and 4u << 20 is 4194304.
    registerSize(setup, "1MiB", 1u << 20);
    registerSize(setup, "4MiB", 4u << 20);
    // Runs after registration so command-line filters see every registered benchmark.
    benchmark::Initialize(&argc, argv);
    // Each entry pairs a benchmark with its anchor by name, so the names must match the registered
    // ones exactly.
    orbellebench::RatioReporter reporter({
        {"BM_PlaylistText_1MiB", "BM_BareWriteRename_1MiB", 1.5},
        {"BM_PlaylistData_1MiB", "BM_BareWriteRename_1MiB", 3.0},
        {"BM_PlaylistText_4MiB", "BM_BareWriteRename_4MiB", 1.5},
        {"BM_PlaylistData_4MiB", "BM_BareWriteRename_4MiB", 3.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
