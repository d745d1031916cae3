/*
 * Tests how the system description is built from os-release text and kernel identity, read through
 * a SystemInfoSource that the fixture swaps for a fake. getOSName and getOSVersion prefer the NAME
 * and VERSION_ID fields and fall back to the kernel name and release. myExtendedInfo splits that
 * version into major and minor parts. parseOsRelease and myCapabilities are checked on their own,
 * outside the fixture.
 */
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/SystemInfo.h"

#include <gtest/gtest.h>

using tideplay::getAppId;
using tideplay::getOSName;
using tideplay::getOSVersion;
using tideplay::myCapabilities;
using tideplay::myExtendedInfo;
using tideplay::parseOsRelease;
using tideplay::setSystemInfoSource;

namespace {

// An empty osRelease stands for a system with no os-release text; the kernel values are fixed so
// the fallbacks are predictable.
class FakeSystem final : public tideplay::SystemInfoSource {
public:
    std::optional<std::string> osRelease;
    std::optional<std::string> osReleaseText() override { return osRelease; }
    std::string kernelName() override { return "Linux"; }
    std::string kernelRelease() override { return "6.1.0-18-amd64"; }
};

class SystemInfoTest : public ::testing::Test {
protected:
    // Reset to nullptr afterwards so no pointer to this fixture member outlives it.
    void SetUp() override { setSystemInfoSource(&fake_); }
    void TearDown() override { setSystemInfoSource(nullptr); }
    FakeSystem fake_;
};

} // namespace

// Comments, lines without '=', lines with an empty key, and lines with an unclosed quote are all
// dropped. Surrounding double or single quotes are removed, and inside double quotes backslash
// escapes are undone. Leading whitespace and trailing spaces and CR are trimmed.
TEST(OsReleaseTest, QuotingIsUndone) {
    const auto fields = parseOsRelease("# comment\n"
                                       "NAME=\"Debian GNU/Linux\"\n"
                                       "VERSION_ID='12'\n"
                                       "ID=debian\n"
                                       "PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"\n"
                                       "  BUG_REPORT_URL=\"https://example.org/\"   \r\n"
                                       "broken line\n"
                                       "UNTERMINATED=\"oops\n"
                                       "=novalue\n");
    const std::map<std::string, std::string> expected = {{"NAME", "Debian GNU/Linux"},
                                                         {"VERSION_ID", "12"},
                                                         {"ID", "debian"},
                                                         {"PRETTY_NAME", "A \"quoted\" \\ name"},
                                                         {"BUG_REPORT_URL", "https://example.org/"}};
    EXPECT_EQ(fields, expected);
}

// A missing VERSION_ID falls back to the kernel release even when NAME is present, so name and
// version can come from different sources.
TEST_F(SystemInfoTest, NameAndVersionComeFromOsReleaseElseTheKernel) {
    struct Case {
        std::optional<std::string> osRelease;
        std::string name;
        std::string version;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux", "12"},
        // A rolling release has no VERSION_ID.
        {"NAME=\"Debian GNU/Linux\"\n", "Debian GNU/Linux", "6.1.0-18-amd64"},
        {std::nullopt, "Linux", "6.1.0-18-amd64"},
    };
    for (const Case& c : cases) {
        fake_.osRelease = c.osRelease;
        EXPECT_EQ(getOSName(), c.name);
        EXPECT_EQ(getOSVersion(), c.version);
    }
    // The app id is fixed and does not depend on the source.
    EXPECT_EQ(getAppId(), "org.orbelle.Orbelle");
}

// OSMajor joins the name with the part of the version before the first dot. OSMinor is the next
// part as written: 24.04 keeps its zero, 17.4.1 drops the .1, and a version without a dot gives 0.
// Without os-release, 6.1.0-18-amd64 gives "Linux 6" and "1".
TEST_F(SystemInfoTest, ExtendedInfoSplitsTheVersion) {
    struct Case {
        std::optional<std::string> osRelease;
        std::string osMajor;
        std::string osMinor;
    };
    const Case cases[] = {
        {"NAME=Orb\nVERSION_ID=17.4.1\n", "Orb 17", "4"},
        {"NAME=Orb\nVERSION_ID=12\n", "Orb 12", "0"},
        {"NAME=Orb\nVERSION_ID=24.04\n", "Orb 24", "04"},
        {std::nullopt, "Linux 6", "1"},
    };
    for (const Case& c : cases) {
        fake_.osRelease = c.osRelease;
        const tidelink::service::ExtendedInfo info = myExtendedInfo();
        EXPECT_EQ(info.OSMajor, c.osMajor);
        EXPECT_EQ(info.OSMinor, c.osMinor);
        EXPECT_EQ(info.manufacturer, "unknown");
        EXPECT_EQ(info.model, "desktop");
        EXPECT_EQ(info.deviceClassMajor, "");
        EXPECT_EQ(info.deviceClassMinor, "");
        // The __isset flag must mark capabilities as present in the struct.
        EXPECT_TRUE(info.__isset.capabilities);
    }
}

// The dictionary is fixed: version 1 with exactly these four entries.
TEST(CapabilitiesTest, FourCapabilitiesInVersionOne) {
    const tidelink::service::Dictionary capabilities = myCapabilities();
    EXPECT_EQ(capabilities.version, 1);
    const std::map<std::string, std::string> expected = {{"dev.display.type", "lcd"},
                                                         {"dev.audio.support", "true"},
                                                         {"dev.keyboard.support", "true"},
                                                         {"dev.video.support", "true"}};
    EXPECT_EQ(capabilities.entries, expected);
}
