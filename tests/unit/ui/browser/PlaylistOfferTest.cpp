// Which playlist a page's player load offers, as a table.

#include "ui/browser/found/PlaylistOffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace orbelle::ui;

namespace {

// The master's address, which most rows expect back. The text below mixes CRLF and LF line ends,
// pads the 720 address with spaces, and puts a blank line between the 360 stream info and its
// address. It also ends with an address that follows session data rather than a stream info.
constexpr char kMaster[] = "https://cdn.example.org/show/master.m3u8";
// A master with a separate audio rendition, subtitles and an I-frame stream.
constexpr char kMasterText[] =
    "#EXTM3U\r\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES,URI=\"https://cdn.example.org/show/audio.m3u8\"\r\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",URI=\"https://subs.example.org/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc\",INSTREAM-ID=\"CC1\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,AUDIO=\"aac\",SUBTITLES=\"subs\"\n"
    "  https://cdn.example.org/show/720.m3u8  \n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aac\"\n"
    "\n"
    "https://cdn.example.org/show/360.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"https://cdn.example.org/show/iframes.m3u8\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"x\",URI=\"https://cdn.example.org/show/data.json\"\n"
    "https://cdn.example.org/show/stray.m3u8\n";

// Each row gives a load and what is already offered. Across these rows, choose picks the master
// when the master names the load or is the load, and otherwise picks the load itself. It returns
// nullopt when that pick equals what is offered.
TEST(PlaylistOfferTest, AMasterStandsForWhatItNames) {
    // Used both as a playlist the master never names and as a load that came with no master.
    const std::string other = "https://other.example.org/live.m3u8";
    struct Case {
        const char* what;
        // Built as {loaded address, master address, master text}; the last two are empty when
        // there is no master.
        LoadedPlaylist loaded;
        // What is already on offer; empty in rows where nothing is.
        std::string offered;
        // nullopt where the pick would only repeat offered.
        std::optional<std::string> expected;
    } cases[] = {
        {"a master is offered", {kMaster, kMaster, kMasterText}, "", kMaster},
        {"a master offered already adds nothing", {kMaster, kMaster, kMasterText}, kMaster, std::nullopt},
        {"a variant offers its master", {"https://cdn.example.org/show/720.m3u8", kMaster, kMasterText}, "", kMaster},
        {"a variant of the master on offer adds nothing",
         {"https://cdn.example.org/show/360.m3u8", kMaster, kMasterText}, kMaster, std::nullopt},
        {"an audio rendition is never offered alone",
         {"https://cdn.example.org/show/audio.m3u8", kMaster, kMasterText}, "https://cdn.example.org/show/720.m3u8",
         kMaster},
        {"nor are subtitles", {"https://subs.example.org/en.m3u8", kMaster, kMasterText}, kMaster, std::nullopt},
        {"an I-frame stream is the master's", {"https://cdn.example.org/show/iframes.m3u8", kMaster, kMasterText}, "",
         kMaster},
        {"a playlist the master does not name is a video of its own", {other, kMaster, kMasterText}, kMaster, other},
        {"a line after no stream info is not named",
         {"https://cdn.example.org/show/stray.m3u8", kMaster, kMasterText}, kMaster,
         "https://cdn.example.org/show/stray.m3u8"},
        {"without a master a playlist is itself", {other, "", ""}, "", other},
        {"and adds nothing when offered already", {other, "", ""}, other, std::nullopt},
        {"a name is matched whole", {"https://cdn.example.org/show/720.m3u8?x", kMaster, kMasterText}, kMaster,
         "https://cdn.example.org/show/720.m3u8?x"},
    };
    // The row's description goes into the failure message, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(PlaylistOffer::choose(c.loaded, c.offered), c.expected) << c.what;
}

// Rebuilds the master text with every line ended by a lone CR, so variant lookup must split lines
// on CR alone too.
TEST(PlaylistOfferTest, AMasterWithLinesEndedByCrAloneStandsForItsVariants) {
    std::string crOnly;
    // One character per step: the CR of a CRLF pair is skipped, and its LF becomes CR on the next
    // step. So "\r\n" yields one "\r", and a lone "\n" yields "\r" as well.
    for (std::string_view rest = kMasterText; !rest.empty(); rest.remove_prefix(1)) {
        if (!rest.starts_with("\r\n"))
            crOnly += rest.front() == '\n' ? '\r' : rest.front();
    }
    // The 720 address, still padded with spaces on its line, maps back to the master.
    EXPECT_EQ(PlaylistOffer::choose({"https://cdn.example.org/show/720.m3u8", kMaster, crOnly}, ""), kMaster);
}

// Expected in text order: the URI attributes of the audio, subtitle and I-frame tags, plus the
// trimmed line after each stream info. Left out are the closed captions (no URI), the session-data
// URI and the stray line.
TEST(PlaylistOfferTest, NamedAddressesInOrder) {
    EXPECT_EQ(PlaylistOffer::named(kMasterText),
              (std::vector<std::string>{"https://cdn.example.org/show/audio.m3u8", "https://subs.example.org/en.m3u8",
                                        "https://cdn.example.org/show/720.m3u8",
                                        "https://cdn.example.org/show/360.m3u8",
                                        "https://cdn.example.org/show/iframes.m3u8"}));
    // An attribute whose name ends in URI is not the URI; an unclosed value names nothing.
    EXPECT_EQ(PlaylistOffer::named("#EXT-X-MEDIA:TYPE=AUDIO,XURI=\"a\",URI=\"b\"\n#EXT-X-MEDIA:URI=\"c\n"),
              std::vector<std::string>{"b"});
    // Empty text names nothing, rather than one empty address.
    EXPECT_TRUE(PlaylistOffer::named("").empty());
}

} // namespace
