/*
 * Exercises Configuration's default section: values with outer white space stored as hex under a
 * "__x__" name, the last write winning in either form, failures on missing names and on other
 * sections, clear, and the key check for encryption. The FeatureFlags cases use the shared
 * getInstance store instead, clearing it before each case and afterwards so that no setting leaks
 * into other tests.
 */
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using tidelink::base::Configuration;

namespace {

// Returns what() of an E thrown by the call, or "<no throw>" if nothing is thrown. An exception of
// another type is not caught and fails the test.
template <typename E>
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "<no throw>";
}

} // namespace

TEST(ConfigurationTest, ValuesWithOuterWhiteSpaceAreKeptHexEscaped) {
    struct Case { std::string value; const char* escaped; };
    // A leading space or a trailing tab, carriage return, newline, vertical tab or form feed
    // triggers escaping, with one two-digit hex pair per byte, so "\r\n" becomes "0d0a". An inner
    // space and the empty value are stored plain and leave no escaped entry.
    const Case cases[] = {
        {" padded", "20706164646564"},
        {"trailing\t", "747261696c696e6709"},
        {"\r\n", "0d0a"},
        {"\vx\f", "0b780c"},
        {"in side", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        // A fresh unencrypted store for each case, so entries never carry over between values.
        Configuration store(false, nullptr);
        store.set("n", c.value);
        EXPECT_EQ(store.get("n"), c.value);
        EXPECT_EQ(store.get("DEFAULT", "n"), c.value);
        EXPECT_EQ(store.getOrDefault("n", "dflt"), c.value);
        EXPECT_TRUE(store.has("n"));
        // The escaped entry is itself a readable name.
        EXPECT_EQ(store.getOrDefault("__x__n", "<none>"), c.escaped ? c.escaped : "<none>");
    }
}

TEST(ConfigurationTest, TheLastSetWinsWhicheverFormItTook) {
    Configuration store(false, nullptr);
    store.set("n", " a");
    store.set("n", "b");
    EXPECT_EQ(store.get("n"), "b");
    // A plain write removes the escaped entry left by the earlier write.
    EXPECT_FALSE(store.has("__x__n"));
    store.set("n", " a");
    EXPECT_EQ(store.get("n"), " a");
    EXPECT_TRUE(store.has("__x__n"));
}

TEST(ConfigurationTest, MissingNamesAndSectionsFail) {
    Configuration store(false, nullptr);
    EXPECT_EQ(thrownText<tidelink::base::NameNotFound>([&] { store.get("absent"); }), "absent");
    EXPECT_EQ(store.getOrDefault("absent", "dflt"), "dflt");
    EXPECT_FALSE(store.has("absent"));

    // Only DEFAULT exists. Every access to another section, set included, throws SectionNotFound
    // naming that section.
    const std::function<void()> otherSection[] = {
        [&] { store.has("OTHER", "n"); },
        [&] { store.get("OTHER", "n"); },
        [&] { store.getOrDefault("OTHER", "n", "dflt"); },
        [&] { store.set("OTHER", "n", "v"); },
    };
    for (const auto& call : otherSection) {
        EXPECT_EQ(thrownText<tidelink::base::SectionNotFound>(call), "OTHER");
    }
}

TEST(ConfigurationTest, ClearEmptiesTheDefaultSection) {
    Configuration store(false, nullptr);
    store.set("a", "1");
    store.set("b", " 2");
    store.clear();
    EXPECT_FALSE(store.has("a"));
    EXPECT_FALSE(store.has("b"));
    EXPECT_EQ(thrownText<tidelink::base::NameNotFound>([&] { store.get("b"); }), "b");
    store.set("a", "3");
    EXPECT_EQ(store.get("a"), "3");
}

TEST(ConfigurationTest, AnEscapedEntryThatIsNotHexFailsOnRead) {
    Configuration store(false, nullptr);
    // Writing the escaped name directly makes a read of "n" decode it, even though "n" itself was
    // never set, so content that is not hex surfaces as the unhexlify error.
    store.set("__x__n", "zz");
    EXPECT_EQ(thrownText<std::runtime_error>([&] { store.get("n"); }), "unhexlify: invalid data");
}

TEST(ConfigurationTest, EncryptionNeedsAKey) {
    EXPECT_EQ(thrownText<tidelink::base::ConfigurationException>([] { Configuration(true, nullptr); }),
              "Encryption Key not supplied");
    EXPECT_NO_THROW(Configuration(true, "key"));
    EXPECT_NO_THROW(Configuration(false, nullptr));
}

TEST(ConfigurationTest, GetInstanceIsOneStore) {
    EXPECT_EQ(&Configuration::getInstance(), &Configuration::getInstance());
}

TEST(FeatureFlagsTest, TruthTable) {
    using namespace tidelink::base;
    struct Case {
        std::map<std::string, std::string> settings;
        bool cloud, cloudAccess, inet, tpen, activity;
    };
    // Cloud and the two service flags need the exact text "yes"; a leading space, upper case, "1"
    // or an empty value turns them off. Cloud access also needs a token other than empty or
    // "uninit-value". Inet is on when unset and off for every value shown here.
    const Case cases[] = {
        {{}, false, false, true, false, false},
        {{{"enable-cloud", "yes"}}, true, false, true, false, false},
        {{{"enable-cloud", "yes"}, {"access-token", "t"}}, true, true, true, false, false},
        {{{"enable-cloud", "yes"}, {"access-token", "uninit-value"}}, true, false, true, false, false},
        {{{"enable-cloud", "yes"}, {"access-token", ""}}, true, false, true, false, false},
        {{{"enable-cloud", "YES"}, {"access-token", "t"}}, false, false, true, false, false},
        {{{"enable-cloud", ""}}, false, false, true, false, false},
        {{{"enable-cloud", "uninit-value"}}, false, false, true, false, false},
        {{{"enable-cloud", " yes"}}, false, false, true, false, false},
        {{{"enable-inet", "no"}}, false, false, false, false, false},
        {{{"enable-inet", "YES"}}, false, false, false, false, false},
        {{{"enable-inet", ""}}, false, false, false, false, false},
        {{{"enable-tpen-service", "yes"}, {"enable-activity-mgr", "yes"}}, false, false, true, true, true},
        {{{"enable-tpen-service", "Yes"}, {"enable-activity-mgr", "1"}}, false, false, true, false, false},
    };
    Configuration& store = Configuration::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.settings));
        store.clear();
        for (const auto& [name, value] : c.settings) {
            store.set(name, value);
        }
        EXPECT_EQ(isCloudEnabled(), c.cloud);
        EXPECT_EQ(isCloudAccessConfigured(), c.cloudAccess);
        EXPECT_EQ(isInetEnabled(), c.inet);
        EXPECT_EQ(isTpenServiceEnabled(), c.tpen);
        EXPECT_EQ(isActivityManagerEnabled(), c.activity);
    }
    store.clear();
}

TEST(FeatureFlagsTest, IsConfigValueSet) {
    using tidelink::base::isConfigValueSet;
    Configuration& store = Configuration::getInstance();
    store.clear();
    EXPECT_FALSE(isConfigValueSet("cert-path"));
    struct Case { const char* value; bool set; };
    // Empty and "uninit-value" count as unset; a lone space counts as set.
    for (const Case& c : {Case{"", false}, Case{"uninit-value", false}, Case{"x", true}, Case{" ", true}}) {
        store.set("cert-path", c.value);
        EXPECT_EQ(isConfigValueSet("cert-path"), c.set) << '"' << c.value << '"';
    }
    store.clear();
}
