// Option sets: what fromStringMap stores for the caller's texts, the
// defaults, and add() laying one set over another.

#include "sdk/cpp/base/Any.h"
#include "sdk/cpp/core/ConnectionOptions.h"
#include "support/LogCapture.h"
#include "support/SigpipeIgnored.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using tideplay::CLOUD;
using tideplay::ConnectionOptions;
using tideplay::DATAGRAM;
using tideplay::INET;
using tideplay::STREAM;
using tidelink::base::bad_any_cast;

namespace {

// One case: a caller's text map, and the checks run on defaults with that map applied.
struct MapCase {
    const char* name;
    std::map<std::string, std::string> values;
    std::function<void(const ConnectionOptions&)> check;
};

TEST(ConnectionOptions, FromStringMapOverTheDefaults) {
    const std::vector<MapCase> cases = {
        {"empty map changes nothing", {},
         [](const ConnectionOptions& o) {
             // The defaults: buffered, stream inet, route order INET then CLOUD, no connect
             // time-out, no direct connection.
             EXPECT_TRUE(o.isBuffered());
             EXPECT_EQ(o.getInetType(), STREAM);
             EXPECT_EQ(o.getRouteOrder(), (ConnectionOptions::RouteOrder{INET, CLOUD}));
             EXPECT_FALSE(o.hasConnectionTimeout());
             EXPECT_FALSE(o.isDirectAppConnection());
         }},
        {"BUFFERED false replaces the default", {{"BUFFERED", "false"}},
         [](const ConnectionOptions& o) { EXPECT_FALSE(o.isBuffered()); }},
        {"only lower-case true counts", {{"BUFFERED", "TRUE"}, {"HIGH_BANDWIDTH", "True"}},
         [](const ConnectionOptions& o) {
             EXPECT_FALSE(o.isBuffered());
             EXPECT_TRUE(o.hasOption("isDirectAppConnection"));
             EXPECT_FALSE(o.isDirectAppConnection());
         }},
        {"HIGH_BANDWIDTH true", {{"HIGH_BANDWIDTH", "true"}},
         [](const ConnectionOptions& o) { EXPECT_TRUE(o.isDirectAppConnection()); }},
        {"DATA_CHANNEL true", {{"DATA_CHANNEL", "true"}},
         [](const ConnectionOptions& o) { EXPECT_EQ(o.getInetType(), DATAGRAM); }},
        {"DATA_CHANNEL yes", {{"DATA_CHANNEL", "yes"}},
         [](const ConnectionOptions& o) { EXPECT_EQ(o.getInetType(), STREAM); }},
        {"time-outs, trailing letters ignored",
         {{"CONNECT_TIMEOUT", "5000ms"}, {"READ_TIMEOUT", " 250"}, {"WRITE_TIMEOUT", "-1"}},
         [](const ConnectionOptions& o) {
             EXPECT_EQ(o.getConnectionTimeout(), 5000);
             EXPECT_EQ(o.getReceiveTimeout(), 250);
             EXPECT_EQ(o.getSendTimeout(), -1);
         }},
        {"ROUTE_ORDER cloud first", {{"ROUTE_ORDER", "cloud inet"}},
         [](const ConnectionOptions& o) { EXPECT_EQ(o.getRouteOrder(), (ConnectionOptions::RouteOrder{CLOUD, INET})); }},
        {"ROUTE_ORDER in capitals, duplicates kept", {{"ROUTE_ORDER", "CLOUD INET  inet"}},
         [](const ConnectionOptions& o) {
             EXPECT_EQ(o.getRouteOrder(), (ConnectionOptions::RouteOrder{CLOUD, INET, INET}));
         }},
        {"ROUTE_ORDER with a comma is one unknown piece", {{"ROUTE_ORDER", "cloud,inet"}},
         [](const ConnectionOptions& o) { EXPECT_TRUE(o.getRouteOrder().empty()); }},
        {"empty ROUTE_ORDER replaces the default", {{"ROUTE_ORDER", ""}},
         [](const ConnectionOptions& o) { EXPECT_TRUE(o.getRouteOrder().empty()); }},
        {"ACCESSS_TOKEN with three S", {{"ACCESSS_TOKEN", "tok"}},
         [](const ConnectionOptions& o) { EXPECT_EQ(o.get<std::string>("accessToken"), "tok"); }},
        {"ACCESS_TOKEN with two S is ignored", {{"ACCESS_TOKEN", "tok"}, {"UNKNOWN", "x"}},
         [](const ConnectionOptions& o) { EXPECT_FALSE(o.hasOption("accessToken")); }},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so changes from one case do not carry over.
        ConnectionOptions options = tideplay::defaultConnectionOptions();
        options.fromStringMap(c.values);
        c.check(options);
    }
}

TEST(ConnectionOptions, ANonNumericTimeOutFailsAndKeepsWhatCameBefore) {
    ConnectionOptions options = tideplay::defaultConnectionOptions();
    try {
        // Keys are taken in order: BUFFERED before CONNECT_TIMEOUT before READ_TIMEOUT.
        options.fromStringMap({{"BUFFERED", "false"}, {"CONNECT_TIMEOUT", "x5"}, {"READ_TIMEOUT", "7"}});
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse as integer: x5");
    }
    // BUFFERED was applied before the failing key and stays applied; nothing is rolled back.
    EXPECT_FALSE(options.isBuffered());
    // READ_TIMEOUT comes after the failing key, so it is never reached.
    EXPECT_FALSE(options.hasReceiveTimeout());
}

// Without defaults, typed reads of absent keys throw out_of_range. The exception is
// isDirectAppConnection, which answers false. A value stored under the right key with the wrong
// type throws bad_any_cast.
TEST(ConnectionOptions, TypedReadsOfAbsentOrOtherTypes) {
    ConnectionOptions empty;
    EXPECT_THROW(empty.isBuffered(), std::out_of_range);
    EXPECT_THROW(empty.getInetType(), std::out_of_range);
    EXPECT_THROW(empty.getRouteOrder(), std::out_of_range);
    EXPECT_FALSE(empty.isDirectAppConnection());
    empty.put<int32_t>("isBuffered", 1);
    EXPECT_THROW(empty.isBuffered(), bad_any_cast);
    empty.setInetType(DATAGRAM);
    // A second set replaces the first; the last value wins.
    empty.setInetType(STREAM);
    EXPECT_EQ(empty.getInetType(), STREAM);
}

TEST(ConnectionOptions, AddLaysValuesOverAndCopiesThem) {
    orbelletest::LogCapture log;
    ConnectionOptions options = tideplay::defaultConnectionOptions();
    ConnectionOptions timeout;
    timeout.setConnectionTimeout(300);
    // The connect time-out is a key the defaults lack. It is added without an update line, and the
    // existing keys stay.
    options.add(timeout);
    EXPECT_EQ(options.getConnectionTimeout(), 300);
    EXPECT_TRUE(options.isBuffered());
    EXPECT_EQ(log.count("updating value at key="), 0u);

    options.add(tideplay::defaultConnectionOptions());
    // Every key of the defaults is already present, so each gives one update line. Four lines
    // means the defaults hold four keys. The time-out of 300 stays, because the defaults do not
    // carry it.
    EXPECT_EQ(log.count("updating value at key="), 4u);
    EXPECT_EQ(log.count("updating value at key=isBuffered"), 1u);
    EXPECT_EQ(options.getRouteOrder(), (ConnectionOptions::RouteOrder{INET, CLOUD}));

    // A copy owns its values: changing the source later leaves it alone.
    ConnectionOptions source;
    source.setRouteOrder({CLOUD});
    ConnectionOptions copy;
    copy.add(source);
    source.setRouteOrder({INET, INET});
    EXPECT_EQ(copy.getRouteOrder(), ConnectionOptions::RouteOrder{CLOUD});
}

} // namespace
