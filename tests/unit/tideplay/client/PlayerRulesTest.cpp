// The player's pure rules: status conversion, wire arguments, the client
// information, names and the player table.

#include "tideplay/client/ClientInformation.h"
#include "tideplay/client/RemotePlayerImpl.h"

#include "platform/linux/LinuxStackPlatform.h"
#include "platform/linux/SystemInfo.h"

#include "support/ChildProcess.h"
#include "support/SigpipeIgnored.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using tideplay::ClientInformation;
using tideplay::PlayerServiceEndpoint;
using tideplay::RemotePlayerImpl;

// Each row is a wire state and condition and the status the application should see: states 0
// through 7 pass through, while 8, 9, -1 and INT32_MAX become 0; conditions 1 and 2 trade places,
// 0, 3, 4 and 5 pass through, and 6, -1 and INT32_MIN become 0.
TEST(PlayerRulesTest, WireStatusBecomesTheApplicationsStatus) {
    const struct {
        int32_t state, condition;
        int expectedState, expectedCondition;
    } cases[] = {
        {0, 0, 0, 0},  {1, 1, 1, 2},  {2, 2, 2, 1},  {3, 3, 3, 3},   {4, 4, 4, 4},
        {5, 5, 5, 5},  {6, 6, 6, 0},  {7, -1, 7, 0}, {9, 0, 0, 0},   {-1, 0, 0, 0},
        {8, 2, 0, 1},  {INT32_MAX, INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        // The trace names the failing row, such as "8/2", because the loop's expectations alone
        // cannot tell the rows apart.
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.condition));
        SimplePlayerStatus wire;
        wire.__set_state(c.state);
        wire.__set_condition(c.condition);
        const auto status = RemotePlayerImpl::convertStatus(wire);
        EXPECT_EQ(c.expectedState, status.state());
        EXPECT_EQ(c.expectedCondition, status.condition());
        // Only __set_state and __set_condition are called, so mute and volume stay unset and the
        // converted status must report them unset too.
        EXPECT_FALSE(status.isMuteSet());
        EXPECT_FALSE(status.isVolumeSet());
    }

    SimplePlayerStatus wire;
    // As the reader marks them: the setters leave the flags alone.
    wire.mute = true;
    wire.__isset.mute = true;
    wire.volume = 0.4;
    wire.__isset.volume = true;
    // With both flags raised, convertStatus copies mute and volume across, so the 0.4 comes back
    // exactly.
    const auto status = RemotePlayerImpl::convertStatus(wire);
    EXPECT_TRUE(status.isMuteSet() && status.isMute());
    EXPECT_TRUE(status.isVolumeSet());
    EXPECT_EQ(0.4, status.volume());
}

TEST(PlayerRulesTest, SeekModesAndUpdateIntervalsOnTheWire) {
    // Mode 0 stays 0 on the wire and every other mode, up to UINT32_MAX, is sent as 1.
    const std::pair<uint32_t, int32_t> modes[] = {{0, 0}, {1, 1}, {2, 1}, {UINT32_MAX, 1}};
    for (const auto& [mode, wire] : modes) {
        EXPECT_EQ(wire, RemotePlayerImpl::wireSeekMode(mode)) << mode;
    }
    // Intervals under 1000, including zero, negatives and INT64_MIN, are raised to 1000, while
    // 1000 and anything above, up to INT64_MAX, go out unchanged.
    const std::pair<int64_t, int64_t> intervals[] = {
        {999, 1000}, {0, 1000}, {-5, 1000}, {INT64_MIN, 1000}, {1000, 1000}, {1001, 1001}, {INT64_MAX, INT64_MAX}};
    for (const auto& [interval, wire] : intervals) {
        EXPECT_EQ(wire, RemotePlayerImpl::wireUpdateInterval(interval)) << interval;
    }
}

TEST(PlayerRulesTest, ClientInformationIsJsonWithItsSixKeysWhateverTheValues) {
    ClientInformation info;
    // The quote, backslash and newline here, like the two control bytes in the uuid below, must be
    // escaped by toJson for the text to parse at all.
    info.manufacturer = "Maker \"Q\" \\ Co\n";
    info.deviceModel = "x86_64";
    info.packageName = "Linux-org.orbelle.Orbelle";
    info.osVersion = "Linux-12";
    info.sdkVersion = "Linux-1.4.0";
    info.uuid = std::string("id\x01\x1f", 4);
    // An independent parser reads it back: each key with its value's bytes in hex.
    orbelletest::ChildProcess parser({"/usr/bin/python3", "-c",
                           "import json,sys\n"
                           "d=json.load(sys.stdin)\n"
                           "print(';'.join(k+'='+d[k].encode().hex() for k in sorted(d)))"},
                          info.toJson());
    // A non-zero exit means json.load rejected the text or a value was not a string, so nothing
    // after it is worth checking.
    ASSERT_EQ(0, parser.wait(std::chrono::seconds(20)));
    // std::map keeps the keys in byte order, which for these ASCII keys is the order Python's
    // sorted gives, so the two joined strings can be compared whole.
    const std::map<std::string, std::string> expected{
        {"DeviceModel", info.deviceModel}, {"Manufacturer", info.manufacturer}, {"OSVersion", info.osVersion},
        {"PackageName", info.packageName}, {ClientInformation::kSdkVersionKey, info.sdkVersion}, {"Uuid", info.uuid}};
    std::string lines;
    for (const auto& [key, value] : expected) {
        // Each byte becomes two lowercase hex digits, high nibble first, matching bytes.hex(); for
        // example 'i' (0x69) gives "69" and 0x1f gives "1f".
        static constexpr char kHex[] = "0123456789abcdef";
        lines += (lines.empty() ? "" : ";") + key + "=";
        for (unsigned char c : value) {
            lines += kHex[c >> 4];
            lines += kHex[c & 0xf];
        }
    }
    // Python's print ends its output with a newline, hence the one appended here.
    EXPECT_EQ(lines + "\n", parser.output());
    // A newline followed by two spaces and a quote is present only when keys are indented on their
    // own lines.
    EXPECT_NE(std::string::npos, info.toJson().find("\n  \"")) << "pretty-printed";

    const std::pair<const char*, const char*> vendors[] = {
        {"QEMU\n", "QEMU"}, {"  Dell Inc. \n", "Dell Inc."}, {"", "unknown"}, {" \n", "unknown"}};
    for (const auto& [text, vendor] : vendors) {
        EXPECT_EQ(vendor, ClientInformation::vendorFromDmi(text));
    }
}

// The machine's own platform seam, with a fixed id so no identity is made
// or persisted, over a system whose os-release the test writes.
class FixedIdPlatform final : public tideplay::LinuxStackPlatform {
public:
    // Installing in the constructor and clearing in the destructor confines the fixed id to the
    // lifetime of one test object.
    FixedIdPlatform() { tidelink::service::installStackPlatform(this); }
    ~FixedIdPlatform() override { tidelink::service::installStackPlatform(nullptr); }
    std::string localDeviceId() override { return "phone-uuid-0001"; }
};

class WrittenSystem final : public tideplay::SystemInfoSource {
public:
    WrittenSystem() { tideplay::setSystemInfoSource(this); }
    ~WrittenSystem() { tideplay::setSystemInfoSource(nullptr); }
    // Left as std::nullopt this stands for a machine with no os-release text at all.
    std::optional<std::string> osRelease;
    std::optional<std::string> osReleaseText() override { return osRelease; }
    std::string kernelName() override { return "Linux"; }
    std::string kernelRelease() override { return "6.1.0-18-amd64"; }
};

TEST(PlayerRulesTest, ClientInformationOfThisDeviceTakesItsIdsAndVersionFromThePlatform) {
    // Both seams stay installed for the whole loop; declared in this order, the platform is
    // removed before the system source.
    WrittenSystem system;
    FixedIdPlatform platform;
    // The expected osVersion is the kernel name, a dash and the quote-stripped VERSION_ID, as the
    // first two rows show with a quoted and a bare value.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Linux-12"},
        {"NAME=Orb\nVERSION_ID=24.04\n", "Linux-24.04"},
        // Without VERSION_ID, the kernel's release.
        {"NAME=Orb\n", "Linux-6.1.0-18-amd64"},
        {std::nullopt, "Linux-6.1.0-18-amd64"},
    };
    for (const auto& [osRelease, osVersion] : cases) {
        SCOPED_TRACE(osRelease.value_or("no os-release"));
        // The text changes between calls, and the differing expectations per row show ofThisDevice
        // reads the source on each call.
        system.osRelease = osRelease;
        const ClientInformation info = ClientInformation::ofThisDevice();
        EXPECT_EQ(osVersion, info.osVersion);
        EXPECT_EQ("Linux-org.orbelle.Orbelle", info.packageName);
        EXPECT_EQ("Linux-1.4.0", info.sdkVersion);
        EXPECT_EQ("phone-uuid-0001", info.uuid);
    }
}

// Builds the smallest endpoint the player needs: a device uuid, a service id and, only for a
// non-empty name, the friendly-name entry; an empty name leaves the key out so the fallback to the
// uuid can be tested.
PlayerServiceEndpoint endpoint(const std::string& uuid, const std::string& friendlyName) {
    PlayerServiceEndpoint result;
    result.device.__set_uuid(uuid);
    result.description.__set_sid("zove.thin.pl");
    if (!friendlyName.empty()) {
        result.extendedInfo[RemotePlayerImpl::kFriendlyNameKey] = friendlyName;
    }
    return result;
}

TEST(PlayerRulesTest, NamesAndOnePlayerPerDeviceForTheProcess) {
    // Players are looked up by uuid across the process, so each test uses its own uuid
    // ("rules-tv-1", "rules-tv-2") to stay independent of the others.
    auto first = RemotePlayerImpl::initWith(endpoint("rules-tv-1", "Living Room"));
    EXPECT_EQ("Living Room", first->name());
    EXPECT_EQ("rules-tv-1", first->uniqueIdentifier());
    EXPECT_EQ(first, RemotePlayerImpl::getExistingPlayer("rules-tv-1"));

    // A second player for the same uuid does not replace the first.
    auto second = RemotePlayerImpl::initWith(endpoint("rules-tv-1", "Other"));
    EXPECT_EQ(first, RemotePlayerImpl::getExistingPlayer("rules-tv-1"));
    // initWith still returns a distinct player for the duplicate uuid; it is only left out of the
    // lookup.
    EXPECT_NE(first, second);

    first->setRealService(endpoint("rules-tv-1", ""));
    // With no friendly name in the new endpoint the name falls back to the uuid instead of keeping
    // "Living Room".
    EXPECT_EQ("rules-tv-1", first->name());
    EXPECT_EQ(nullptr, RemotePlayerImpl::getExistingPlayer("rules-tv-unknown"));
}

// Where the TV fetches from: the IPv4 of each of its routes, once, as its
// last report names them.
TEST(PlayerRulesTest, AddressesAreTheIpv4OfTheRoutes) {
    auto player = RemotePlayerImpl::initWith(endpoint("rules-tv-2", "Kitchen"));
    // Before any route is reported the list is empty.
    EXPECT_TRUE(player->addresses().empty());
    auto routed = endpoint("rules-tv-2", "Kitchen");
    tidelink::service::Route inet;
    inet.__set_ipv4("10.77.0.2");
    inet.__set_unsecurePort(16000);
    // The secure route copies inet, so two routes share one IPv4 address and the result must hold
    // it only once.
    tidelink::service::Route secure = inet;
    secure.__set_securePort(16016);
    tidelink::service::Route v6;
    v6.__set_ipv6("fd00::2");
    routed.device.__set_routes({{"inet", inet}, {"inetsec", secure}, {"v6", v6}});
    player->setRealService(routed);
    // The IPv6-only route contributes nothing, leaving a single entry.
    EXPECT_EQ(player->addresses(), std::vector<std::string>{"10.77.0.2"});
}

} // namespace
