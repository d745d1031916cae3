/*
 * Tests how local identity values are found: configuration settings come first, then the persisted
 * store, then built-in or generated defaults. An in-memory store stands in for the settings file
 * and counts writes. This lets tests see that a generated virtual device id is written once and
 * read back after the configuration is cleared. Other tests cover the fallbacks for device id,
 * account id, shared authentication values and device name, and eight threads racing for the first
 * id. A separate probe process shows that fresh processes sharing one settings folder report the
 * same ids.
 */
#include "platform/linux/LinuxStackPlatform.h"
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/PersistedStore.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

using tideplay::PersistedStore;
using tideplay::defaultProtocol;
using tideplay::myAccountHint;
using tideplay::myAccountId;
using tideplay::myDevice;
using tideplay::myDeviceId;
using tideplay::myDeviceType;
using tideplay::myVirtualDeviceId;
using tideplay::sharedAuthValues;
using tideplay::setPersistedStore;
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Map-backed store guarded by a mutex that also counts writes per key, since some tests call it
// from several threads.
class MemoryStore final : public tideplay::PersistedStore {
public:
    std::string valueForKey(const std::string& key) override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    void setValue(const std::string& key, const std::string& value) override {
        std::lock_guard lock(mutex_);
        values_[key] = value;
        ++writes_[key];
    }
    // Number of setValue calls for the key so far, or 0 for a key never set.
    int writes(const std::string& key) {
        std::lock_guard lock(mutex_);
        return writes_[key];
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::map<std::string, int> writes_;
};

// A store that keeps nothing, like a settings file that cannot be written.
class ForgetfulStore final : public tideplay::PersistedStore {
public:
    std::string valueForKey(const std::string&) override { return {}; }
    void setValue(const std::string&, const std::string&) override {}
};

// True for exactly 32 characters: 8 lowercase hex digits followed by 24 from A-Z and 0-9.
bool isVirtualDeviceId(const std::string& id) {
    if (id.size() != 32) {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool ok = i < 8 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                              : ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        if (!ok) {
            return false;
        }
    }
    return true;
}

tidelink::base::Configuration& configuration() {
    return tidelink::base::Configuration::getInstance();
}

class LocalIdentityTest : public ::testing::Test {
protected:
    // The configuration is a process-wide singleton, so each test starts and ends with it empty.
    // The store pointer is cleared in TearDown, before store_ goes away with the fixture.
    void SetUp() override {
        configuration().clear();
        setPersistedStore(&store_);
    }
    void TearDown() override {
        setPersistedStore(nullptr);
        configuration().clear();
    }
    MemoryStore store_;
};

} // namespace

TEST_F(LocalIdentityTest, VirtualDeviceIdIsMadeOnceThenReadBack) {
    const std::string id = myVirtualDeviceId();
    EXPECT_TRUE(isVirtualDeviceId(id)) << id;
    EXPECT_EQ(myVirtualDeviceId(), id);
    EXPECT_EQ(configuration().get("virtual-device-id"), id);
    EXPECT_EQ(store_.valueForKey("virtual-device-id"), id);
    // After the core clears the settings, the persisted id comes back.
    configuration().clear();
    // The id is read back from the store rather than made again, so the write count stays at 1.
    EXPECT_EQ(myVirtualDeviceId(), id);
    EXPECT_EQ(store_.writes("virtual-device-id"), 1);
}

TEST_F(LocalIdentityTest, ASettingOverridesThePersistedIdWithoutReplacingIt) {
    store_.setValue("virtual-device-id", "persisted");
    store_.setValue("device-id", "persisted-device");
    configuration().set("virtual-device-id", "from-settings");
    configuration().set("device-id", "device-from-settings");
    // Settings win over the store, and the store keeps its own values.
    EXPECT_EQ(myVirtualDeviceId(), "from-settings");
    EXPECT_EQ(myDeviceId(), "device-from-settings");
    EXPECT_EQ(store_.valueForKey("virtual-device-id"), "persisted");
    EXPECT_EQ(store_.valueForKey("device-id"), "persisted-device");
}

TEST_F(LocalIdentityTest, DeviceIdFallsBackToTheVirtualDeviceId) {
    // With nothing set anywhere, the device id is the virtual device id, and it is persisted and
    // cached in the same way.
    const std::string id = myDeviceId();
    EXPECT_EQ(id, myVirtualDeviceId());
    EXPECT_EQ(store_.valueForKey("device-id"), id);
    EXPECT_EQ(configuration().get("device-id"), id);
    configuration().clear();
    // Once the cache is cleared, a persisted device id is used and cached.
    store_.setValue("device-id", "persisted-device");
    EXPECT_EQ(myDeviceId(), "persisted-device");
    EXPECT_EQ(configuration().get("device-id"), "persisted-device");
}

TEST_F(LocalIdentityTest, EightThreadsAskingAtOnceGetOneId) {
    // Also with a store that keeps nothing: the waiting callers must not make ids of their own.
    ForgetfulStore forgetful;
    for (PersistedStore* store : {static_cast<PersistedStore*>(&store_), static_cast<PersistedStore*>(&forgetful)}) {
        configuration().clear();
        setPersistedStore(store);
        std::vector<std::string> ids(8);
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (size_t i = 0; i < ids.size(); ++i) {
            // Each thread counts itself in and spins until all 8 are ready, so the calls overlap
            // as much as possible.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 8) {
                }
                ids[i] = myVirtualDeviceId();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const std::string& id : ids) {
            EXPECT_EQ(id, ids[0]);
        }
        EXPECT_TRUE(isVirtualDeviceId(ids[0]));
    }
    setPersistedStore(&store_);
    // Only the first round used store_, and it wrote once; the forgetful round kept nothing.
    EXPECT_EQ(store_.writes("virtual-device-id"), 1);
}

TEST_F(LocalIdentityTest, AccountValuesAndProtocol) {
    EXPECT_EQ(myAccountHint(), "");
    // Defaults when nothing is set: no hint, a fixed account id and the bin protocol.
    EXPECT_EQ(myAccountId(), "zove-acct-id");
    EXPECT_EQ(defaultProtocol(), "bin");
    try {
        // Device type has no fallback and throws NameNotFound naming the missing key.
        myDeviceType();
        ADD_FAILURE() << "no device type set";
    } catch (const tidelink::base::NameNotFound& e) {
        EXPECT_STREQ(e.what(), "zove-device-type");
    }
    configuration().set("account-hint", "hint");
    configuration().set("account-id", "acct");
    configuration().set("zove-device-type", "A2LWARUGJLBCW");
    EXPECT_EQ(myAccountHint(), "hint");
    EXPECT_EQ(myAccountId(), "acct");
    EXPECT_EQ(myDeviceType(), "A2LWARUGJLBCW");
}

// The shared values of device authentication come from the user's settings
// in the persisted store, each built-in one standing in for an empty one.
TEST_F(LocalIdentityTest, SharedAuthenticationValuesComeFromTheSettings) {
    // The built-in values answer while the store is still empty.
    const tidelink::service::SharedAuthValues builtIn = tidelink::service::SharedAuthValues::builtIn();
    EXPECT_EQ(sharedAuthValues().guestKey, builtIn.guestKey);
    store_.setValue("guest-key", "other-key-1");
    store_.setValue("pad-text", "another pad text");
    store_.setValue("default-account-id", "other-acct1");
    const tidelink::service::SharedAuthValues values = sharedAuthValues();
    EXPECT_EQ(values.guestKey, "other-key-1");
    EXPECT_EQ(values.padText, "another pad text");
    EXPECT_EQ(values.defaultAccountId, "other-acct1");
    // The platform's user settings read from the same store.
    EXPECT_EQ(tideplay::LinuxStackPlatform().userSetting("guest-key"), "other-key-1");
    // The default account id stands in for an account id that is not set.
    EXPECT_EQ(myAccountId(), "other-acct1");
    configuration().set("account-id", "acct");
    EXPECT_EQ(myAccountId(), "acct");
}

TEST_F(LocalIdentityTest, DeviceNameFallsBackToTheHostName) {
    char host[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL if the name is cut
    // short.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // An unset setting and an empty one both fall back to the host name.
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        if (setting) {
            configuration().set("device-name", setting);
        }
        const tidelink::service::Device device = myDevice();
        EXPECT_EQ(device.friendlyName, host);
        EXPECT_EQ(device.uuid, myVirtualDeviceId());
        EXPECT_EQ(device.deviceType, 0);
        // Only routes and accountHint are marked as set; the other optional fields stay unmarked.
        EXPECT_TRUE(device.__isset.routes);
        EXPECT_TRUE(device.__isset.accountHint);
        EXPECT_FALSE(device.__isset.exInfo);
        EXPECT_FALSE(device.__isset.familyHint);
        EXPECT_FALSE(device.__isset.cdsId);
        EXPECT_FALSE(device.__isset.extProtocolVersion);
    }
    configuration().set("device-name", "Living room laptop");
    EXPECT_EQ(myDevice().friendlyName, "Living room laptop");
}

namespace {

// Runs the probe with the given settings folder; its two output lines.
std::vector<std::string> runProbe(const std::string& configHome) {
    orbelletest::ChildProcess::Options options;
    // Both variables point at the folder, so the probe's settings land inside it.
    options.environment = {"XDG_CONFIG_HOME=" + configHome, "HOME=" + configHome};
    // Standard error stays apart, so only the probe's own output lines are read.
    options.mergeStandardError = false;
    orbelletest::ChildProcess probe({IDENTITY_PROBE_PATH}, options);
    // Watchdog: a probe that hangs is killed after 20 s.
    probe.wait(std::chrono::seconds(20));
    std::vector<std::string> lines;
    // After the wait, drains the lines already buffered without waiting for more.
    while (std::optional<std::string> line = probe.readLine(std::chrono::milliseconds(0))) {
        lines.push_back(*line);
    }
    return lines;
}

} // namespace

TEST(IdentityPersistenceTest, FreshProcessesOfOneInstallationShareTheIds) {
    const orbelletest::TempFolder firstFolder;
    const orbelletest::TempFolder secondFolder;
    const std::string& first = firstFolder.path();
    const std::string& second = secondFolder.path();

    // The probe prints the virtual device id and then the device id. For a fresh folder both are
    // the same new id, and the settings file gets created.
    const std::vector<std::string> run1 = runProbe(first);
    ASSERT_EQ(run1.size(), 2u);
    EXPECT_TRUE(isVirtualDeviceId(run1[0])) << run1[0];
    EXPECT_EQ(run1[1], run1[0]);
    EXPECT_TRUE(fs::exists(first + "/orbelle/settings.ini"));
    // A second process on the same folder reads the saved ids back.
    EXPECT_EQ(runProbe(first), run1);

    const std::vector<std::string> other = runProbe(second);
    ASSERT_EQ(other.size(), 2u);
    // Another folder acts as another installation, with its own id.
    EXPECT_NE(other[0], run1[0]);
}
