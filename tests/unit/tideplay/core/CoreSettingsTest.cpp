/*
 * Table-driven tests of parseCoreSettings, which reads a map of string settings, validates it,
 * stores the entries in the process-wide Configuration and returns the plain and secure ports,
 * asking an injected environment for free ports and a device id. Each table row expects either a
 * pair of ports or the exact message of the exception thrown. The fixture clears Configuration
 * before and after each row and resets the logger's levels, since parsing can change them. The two
 * store tests check which values end up in Configuration, including the derived account hint and
 * device id, and how setAccountInEnv empties the hint.
 */
#include "tideplay/core/CoreSettings.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using Settings = std::map<std::string, std::string>;
using tidelink::base::Configuration;
using tidelink::base::Logger;

// One row of the table: name becomes the test's suffix, settings is the input map, and plain and
// secure are checked only when failure is empty.
struct SettingsCase {
    const char* name;
    Settings settings;
    // Empty: accepted.
    std::string failure;
    int32_t plain = 0;
    int32_t secure = 0;
};

class CoreSettingsTest : public testing::TestWithParam<SettingsCase> {
protected:
    // Configuration is a singleton shared by all tests, so entries left by one row would leak into
    // the next.
    void SetUp() override { Configuration::getInstance().clear(); }
    void TearDown() override {
        Configuration::getInstance().clear();
        // Puts back levels that a log-level setting may have changed during parsing.
        Logger::instance().setLogLevel(6);
        Logger::instance().setPerformanceLogLevel(1);
    }
    // Each test gets a fresh fixture, so the counter restarts at 40001; the plain port is asked
    // for before the secure one, giving 40001 and 40002 when neither is set, and only missing or
    // zero ports draw from it.
    int32_t nextPort = 40001;
    tideplay::CoreSettingsEnvironment environment{[this] { return nextPort++; }, [] { return std::string("DEV-ID"); }};
};

// Computed once at static initialisation from the same function the settings are compared against.
const std::string kHint = tideplay::accountHintFor("acct-1");

TEST_P(CoreSettingsTest, ParsesAndValidates) {
    const SettingsCase& c = GetParam();
    if (c.failure.empty()) {
        tideplay::CorePorts ports = tideplay::parseCoreSettings(c.settings, environment);
        EXPECT_EQ(ports.plain, c.plain);
        EXPECT_EQ(ports.secure, c.secure);
        return;
    }
    try {
        tideplay::parseCoreSettings(c.settings, environment);
        // Reaching this line means no exception was thrown for a row that should fail.
        FAIL() << "accepted";
    } catch (const std::exception& e) {
        // Messages are compared whole, so any rewording of an error breaks the matching row.
        EXPECT_EQ(std::string(e.what()), c.failure);
    }
}

// Free ports come from the environment in call order: 40001, 40002, ...
INSTANTIATE_TEST_SUITE_P(
    Table, CoreSettingsTest,
    testing::Values(
        SettingsCase{"NoPortsTakeFreePorts", {}, "", 40001, 40002},
        SettingsCase{"ZeroMeansFreePort", {{"port", "0"}, {"secure-port", "0"}}, "", 40001, 40002},
        SettingsCase{"GivenPortsKept", {{"port", "16000"}, {"secure-port", "16016"}}, "", 16000, 16016},
        SettingsCase{"OnlyPlainGiven", {{"port", "16000"}}, "", 16000, 40001},
        SettingsCase{"BadPort", {{"port", "x1"}}, "Failed to parse as integer: x1"},
        SettingsCase{"AccountIdDerivesHint", {{"account-id", "acct-1"}}, "", 40001, 40002},
        SettingsCase{"HintWithoutId",
                     {{"account-hint", "abc"}},
                     "Invalid account info specified: NoAccountId, abc"},
        SettingsCase{"EmptyIdWithHint",
                     {{"account-id", ""}, {"account-hint", "abc"}},
                     "Invalid account info specified: NoAccountId, abc"},
        // Keys are taken in order: "account-hint" comes first, and the id then
        // derives the hint over the empty one.
        SettingsCase{"IdWithEmptyHint", {{"account-id", "acct-1"}, {"account-hint", ""}}, "", 40001, 40002},
        SettingsCase{"NoTransport", {{"enable-inet", "no"}}, "No transport is enabled"},
        SettingsCase{"InetOnlyForYes", {{"enable-inet", "YES"}}, "No transport is enabled"},
        SettingsCase{"CloudWithoutType",
                     {{"enable-cloud", "yes"}, {"enable-inet", "no"}},
                     "Dovava device type for cloud connection is uninitialized"},
        SettingsCase{"CloudWithoutDeviceId",
                     {{"enable-cloud", "yes"}, {"device-id", "uninit-value"}},
                     "Dovava device id for cloud connection is uninitialized"},
        SettingsCase{"CloudWithoutCert",
                     {{"enable-cloud", "yes"}, {"zove-device-type", "T1"}},
                     "CA Certificate path is not specified for cloud connection"},
        SettingsCase{"CloudOnly",
                     {{"enable-cloud", "yes"}, {"enable-inet", "no"}, {"zove-device-type", "T1"}, {"cert-path", "/c"}},
                     "", 40001, 40002}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Without a fixture this test clears Configuration itself and resets the log level at its end.
TEST(CoreSettingsStore, EveryEntryStoredAndDerivedValuesAdded) {
    Configuration::getInstance().clear();
    int32_t port = 50000;
    tideplay::CoreSettingsEnvironment environment{[&] { return port++; }, [] { return std::string("DEV-ID"); }};
    tideplay::parseCoreSettings({{"account-id", "acct-1"}, {"zove-device-name", "Desk"}, {"log-level", "7"}},
                                environment);
    auto& config = Configuration::getInstance();
    EXPECT_EQ(config.get("zove-device-name"), "Desk");
    EXPECT_EQ(config.get("account-hint"), kHint);
    // The derived hint is twelve characters long.
    EXPECT_EQ(kHint.size(), 12u);
    EXPECT_EQ(config.get("device-id"), "DEV-ID");
    EXPECT_EQ(Logger::instance().getLogLevel(), 7);
    // A given device id is not replaced.
    config.clear();
    tideplay::parseCoreSettings({{"device-id", "MINE"}}, environment);
    EXPECT_EQ(config.get("device-id"), "MINE");
    config.clear();
    Logger::instance().setLogLevel(6);
}

// An empty account id empties both the id and the hint instead of deriving a hint from the empty
// string.
TEST(CoreSettingsStore, SetAccountInEnvClearsHintForEmptyId) {
    auto& config = Configuration::getInstance();
    config.clear();
    tideplay::setAccountInEnv("acct-1");
    EXPECT_EQ(config.get("account-hint"), kHint);
    tideplay::setAccountInEnv("");
    EXPECT_EQ(config.get("account-id"), "");
    EXPECT_EQ(config.get("account-hint"), "");
    config.clear();
}

} // namespace
