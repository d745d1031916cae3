/*
 * Checks how ChannelParserOperation turns channel-list XML into Channel records and marks
 * favourites. It does this both through the static read, which returns channels plus an optional
 * error, and through an operation object whose main posts error and done notifications onto a main
 * queue. A table of small documents pins down the parser's text, entity, nesting and identifier
 * rules, with each result flattened by describe into one comparable string. Further tests feed an
 * entity expansion, an external entity, an unterminated tag, and favourites that FavoriteChannels
 * loads from a file written by a separate Python process.
 */
#include "app/channels/ChannelParserOperation.h"
#include "app/channels/FavoriteChannels.h"
#include "app/base/NotificationCenter.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using orbelle::app::Channel;
using orbelle::app::ChannelParserOperation;

namespace {

// identifier/icon/title/url/favourite in one line, for readable tables.
std::string describe(const std::vector<Channel>& channels) {
    // Each channel becomes identifier|icon|title|url, then |* only for a favourite, then a
    // semicolon. Channel 7 titled Seven, with no icon or url and marked favourite, gives
    // "7||Seven||*;", so an empty field still keeps its separator.
    std::string text;
    for (const Channel& channel : channels) {
        text += std::to_string(channel.identifier) + "|" + channel.icon + "|" + channel.title + "|" + channel.url +
                (channel.favorite ? "|*" : "") + ";";
    }
    return text;
}

// Only identifier, title and the flag are set. The plain case shows that matching goes by
// identifier, so this title may differ from the parsed one.
Channel favorite(std::int64_t identifier, std::string title) {
    Channel channel;
    channel.identifier = identifier;
    channel.title = std::move(title);
    channel.favorite = true;
    return channel;
}

struct ReadCase {
    const char* name;
    const char* xml;
    const char* channels;
};

class ChannelReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChannelReadTable, ReadsTheChannelsWithTheirQuirks) {
    const ReadCase& readCase = GetParam();
    // Favourite by identifier whatever its title.
    ChannelParserOperation::Result result =
        ChannelParserOperation::read(readCase.xml, {favorite(7, "another title")});
    // The streamed text is evaluated only when the expectation fails, so result.error is
    // dereferenced only when it holds an error.
    EXPECT_FALSE(result.error) << result.error->code << " " << result.error->message;
    EXPECT_EQ(describe(result.channels), readCase.channels);
}

// In identifierRules, leading blanks are skipped, a sign is taken and digits stop at the first
// other character: "  -12abc" gives -12 and "+8" gives 8. A non-number or a missing id gives 0,
// twenty nines clamp to 9223372036854775807 and their negative to -9223372036854775808. A title
// after </channel> replaces the last channel's title, and a nested channel yields the inner one
// twice. The lambda names each case by its name field, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Quirks, ChannelReadTable,
    ::testing::Values(
        ReadCase{"plain",
                 "<channels><channel id='3'><icon>i.png</icon><title>Three</title><url>http://a/3</url></channel>"
                 "<channel id='7'><title>Seven</title></channel></channels>",
                 "3|i.png|Three|http://a/3;7||Seven||*;"},
        ReadCase{"textOutsideFieldsIgnored", "<channels>x<channel id='1'>y<title>T</title>z</channel>w</channels>",
                 "1||T|;"},
        ReadCase{"innerElementEndsAccumulation", "<l><channel id='1'><title>A<b>x</b>B</title></channel></l>",
                 "1||Ax|;"},
        ReadCase{"cdataIgnored", "<l><channel id='1'><title>A<![CDATA[<c>]]>B</title></channel></l>", "1||AB|;"},
        ReadCase{"predefinedEntitiesAreText", "<l><channel id='1'><title>A&amp;B&#33;</title></channel></l>",
                 "1||A&B!|;"},
        ReadCase{"fieldAfterCloseOverwritesAppended",
                 "<l><channel id='1'><title>A</title></channel><title>late</title></l>", "1||late|;"},
        ReadCase{"nestedChannelAppendsInnerTwice",
                 "<l><channel id='1'><channel id='2'><title>In</title></channel></channel></l>", "2||In|;2||In|;"},
        ReadCase{"fieldBeforeFirstChannelIgnored", "<l><title>lost</title><channel id='4'/></l>", "4|||;"},
        ReadCase{"prefixedNamesDoNotMatch",
                 "<l xmlns:x='urn:x'><x:channel id='1'/><channel x:id='5' id='6'><x:title>no</x:title>"
                 "</channel></l>",
                 "6|||;"},
        ReadCase{"identifierRules",
                 "<l><channel id='  -12abc'/><channel id='+8'/><channel id='none'/><channel/>"
                 "<channel id='99999999999999999999'/><channel id='-99999999999999999999'/></l>",
                 "-12|||;8|||;0|||;0|||;9223372036854775807|||;-9223372036854775808|||;"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Entities a0 to a10 each hold ten references to the level below, so &a10; would expand to 10^10
// copies of the five-letter a0, about 50 GB of text.
TEST(ChannelParserOperationTest, ABillionLaughsIsRefusedWithoutBlowingUp) {
    std::string xml = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a0 'laugh'>";
    for (int level = 1; level <= 10; ++level) {
        xml += "<!ENTITY a" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i)
            xml += "&a" + std::to_string(level - 1) + ";";
        xml += "'>";
    }
    xml += "]><l><channel id='1'><title>before</title></channel><channel id='2'><title>&a10;</title></channel></l>";
    ChannelParserOperation::Result result = ChannelParserOperation::read(xml, {});
    // The read must stop with error code 89 yet keep channel 1 titled "before". No title may reach
    // 1000 characters, which bounds how far any expansion got.
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 89) << result.error->message;
    ASSERT_GE(result.channels.size(), 1u);
    EXPECT_EQ(result.channels[0].title, "before");
    for (const Channel& channel : result.channels)
        EXPECT_LT(channel.title.size(), 1000u);
}

TEST(ChannelParserOperationTest, AnExternalEntityIsNeverRead) {
    orbelletest::TempFolder folder;
    const std::string secret = folder.path() + "/secret.txt";
    // The temporary stream is closed at the end of this statement, so the file holds its text
    // before the parse starts.
    std::ofstream(secret) << "SECRET";
    const std::string xml = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY s SYSTEM 'file://" + secret +
                            "'>]><l><channel id='1'><title>a&s;b</title></channel></l>";
    ChannelParserOperation::Result result = ChannelParserOperation::read(xml, {});
    ASSERT_EQ(result.channels.size(), 1u);
    EXPECT_EQ(result.channels[0].title.find("SECRET"), std::string::npos);
    EXPECT_EQ(result.channels[0].title, "ab");
}

TEST(ChannelParserOperationTest, AnUnterminatedTagPostsTheErrorThenTheChannelsBeforeIt) {
    orbelletest::ManualMainQueue queue;
    orbelle::app::NotificationCenter center;
    std::vector<std::string> heard;
    std::vector<Channel> channels;
    auto error = center.subscribe("LoadErrorNotification", [&](const std::any& info) {
        const auto& notice = std::any_cast<const ChannelParserOperation::Notice&>(info);
        const auto& parserError = std::any_cast<const ChannelParserOperation::Error&>(notice.userInfo.at("ChannelsErrorKey"));
        heard.push_back("error " + std::to_string(parserError.code));
        EXPECT_FALSE(parserError.message.empty());
    });
    ChannelParserOperation* object = nullptr;
    auto done = center.subscribe("LoadDoneNotification", [&](const std::any& info) {
        const auto& notice = std::any_cast<const ChannelParserOperation::Notice&>(info);
        EXPECT_EQ(notice.object, object);
        channels = std::any_cast<const std::vector<Channel>&>(notice.userInfo.at("ChannelsResultsKey"));
        heard.push_back("done");
    });
    // initParser runs before the operation is built. The operation gets XML cut off inside the
    // second title, a provider returning favourite 1, and the queue and centre it posts through.
    ChannelParserOperation::initParser();
    ChannelParserOperation operation("<l><channel id='1'><title>One</title></channel><channel id='2'><title>Tw",
                                     [] { return std::vector<Channel>{favorite(1, "")}; }, queue, center);
    // Set before main runs, so the done handler can check that the notice names the posting
    // operation.
    object = &operation;
    std::thread worker([&] { operation.main(); });
    worker.join();
    // main ran on a worker thread and has been joined, so anything heard before runPending would
    // have bypassed the main queue.
    EXPECT_TRUE(heard.empty()) << "results arrive only on the main queue";
    queue.runPending();
    // Draining the queue delivers the error first and then done. The done list holds only channel
    // 1, marked by the provider, and nothing of the unterminated channel 2.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].rfind("error ", 0), 0u);
    EXPECT_EQ(heard[1], "done");
    EXPECT_EQ(describe(channels), "1||One||*;");
}

TEST(ChannelParserOperationTest, NoErrorMeansDoneAlone) {
    orbelletest::ManualMainQueue queue;
    orbelle::app::NotificationCenter center;
    int errors = 0;
    int dones = 0;
    auto error = center.subscribe("LoadErrorNotification", [&](const std::any&) { ++errors; });
    auto done = center.subscribe("LoadDoneNotification", [&](const std::any&) { ++dones; });
    // The operation gets a null favourites provider and an empty list. main runs on this thread,
    // yet the notifications still wait in the queue until runPending.
    ChannelParserOperation operation("<l/>", nullptr, queue, center);
    operation.main();
    queue.runPending();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(dones, 1);
}

// The favourites as the archiver wrote them (plistlib as an independent
// writer), read through the keyed-archive reader and marking the list.
TEST(ChannelParserOperationTest, FavouritesComeFromTheArchivedFile) {
    orbelletest::TempFolder documents;
    orbelletest::ChildProcess writer(
        {"/usr/bin/python3", FAVORITES_WRITER, documents.path() + "/favorites.db", "7:Seven", "42:Forty-two"});
    // The writer must exit with 0 within 30 seconds, and its output is shown on failure.
    ASSERT_EQ(writer.wait(std::chrono::seconds(30)), 0) << writer.output();
    const auto favourites = orbelle::app::FavoriteChannels::load(documents.path());
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[1].identifier, 42);
    EXPECT_EQ(favourites[1].title, "Forty-two");
    EXPECT_EQ(favourites[1].url, "http://channels.example/42");
    EXPECT_TRUE(favourites[1].favorite);

    const auto result = ChannelParserOperation::read("<l><channel id='42'/><channel id='43'/></l>", favourites);
    // Only the favourite flag carries over. Channel 42 keeps the empty title and url of the XML
    // rather than the archived ones, and 43, which is not in the list, stays unmarked.
    EXPECT_EQ(describe(result.channels), "42||||*;43|||;");
}

TEST(ChannelParserOperationTest, AMissingOrGarbledFavouritesFileMeansNone) {
    orbelletest::TempFolder documents;
    EXPECT_TRUE(orbelle::app::FavoriteChannels::load(documents.path()).empty());
    // The file starts with the binary property list header but holds no list after it, and the
    // load still returns an empty list.
    std::ofstream(documents.path() + "/favorites.db") << "bplist00 not really";
    EXPECT_TRUE(orbelle::app::FavoriteChannels::load(documents.path()).empty());
}

} // namespace
