/*
 * Checks the local identity built from the live interfaces inside the bridge, linklocal and bare
 * network namespaces. IdentityIn takes the topology name as a template argument and passes it to
 * TopologyTest, which skips the test outside that namespace. Inside it, SetUp installs an
 * in-memory PersistedStore and clears the Configuration before myRoutes or myDevice run. TearDown
 * unsets the store again.
 */
#include "NetnsTestSupport.h"

#include "sdk/cpp/core/ExternalPorts.h"
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/PersistedStore.h"
#include "sdk/cpp/base/Configuration.h"

#include <map>

using tideplay::myDevice;
using tideplay::myRoutes;
using tideplay::setPersistedStore;

namespace {

// Identity tests keep their ids in memory, never in the user's settings.
class MemoryStore final : public tideplay::PersistedStore {
public:
    // A missing key reads as an empty string.
    std::string valueForKey(const std::string& key) override {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    void setValue(const std::string& key, const std::string& value) override { values_[key] = value; }

private:
    std::map<std::string, std::string> values_;
};

// A const char* template argument must point to an object with static storage, hence the constexpr
// arrays below.
template <const char* Topology>
class IdentityIn : public netns::TopologyTest {
protected:
    IdentityIn() : TopologyTest(Topology) {}
    void SetUp() override {
        netns::TopologyTest::SetUp();
        // After a skip, nothing is installed or cleared.
        if (!inNamespace()) {
            return;
        }
        setPersistedStore(&store_);
        tidelink::base::Configuration::getInstance().clear();
    }
    // Runs even after a skip. The pointer must be cleared because store_ dies with the fixture.
    void TearDown() override { setPersistedStore(nullptr); }
    MemoryStore store_;
};

constexpr char kBridge[] = "bridge";
constexpr char kLinkLocal[] = "linklocal";
constexpr char kBare[] = "bare";

} // namespace

using BridgeIdentity = IdentityIn<kBridge>;
using LinkLocalIdentity = IdentityIn<kLinkLocal>;
using BareIdentity = IdentityIn<kBare>;

TEST_F(BridgeIdentity, RouteCarriesTheActiveInterfacesAddressesNotTheBridges) {
    const auto routes = myRoutes();
    ASSERT_EQ(routes.size(), 1u);
    const tidelink::service::Route& route = routes.at("inet");
    EXPECT_TRUE(route.__isset.ipv4);
    EXPECT_EQ(route.ipv4, "10.66.0.2");
    EXPECT_TRUE(route.__isset.ipv6);
    EXPECT_EQ(route.ipv6, "2001:db8:66::2");
    EXPECT_TRUE(route.__isset.hardwareAddr);
    // The placeholder, not lan0's own MAC.
    EXPECT_EQ(route.hardwareAddr, std::string("\x02"));
    EXPECT_EQ(route.unsecurePort, 16000);
    EXPECT_EQ(route.securePort, 16016);
    EXPECT_FALSE(route.__isset.uri);

    // Ports are read at every call.
    tidelink::service::setExternalPlainPort(41000);
    tidelink::service::setExternalSecurePort(41001);
    const tidelink::service::Route later = myRoutes().at("inet");
    // The default ports are restored before the checks, so a failing check cannot leave 41000 and
    // 41001 for later tests.
    tidelink::service::setExternalPlainPort(16000);
    tidelink::service::setExternalSecurePort(16016);
    EXPECT_EQ(later.unsecurePort, 41000);
    EXPECT_EQ(later.securePort, 41001);
}

TEST_F(LinkLocalIdentity, IPv4WithoutGlobalIpv6GivesAnIpv4OnlyRoute) {
    const auto routes = myRoutes();
    ASSERT_EQ(routes.size(), 1u);
    const tidelink::service::Route& route = routes.at("inet");
    EXPECT_EQ(route.ipv4, "10.77.0.2");
    EXPECT_FALSE(route.__isset.ipv6);
    EXPECT_TRUE(route.__isset.unsecurePort);
    EXPECT_TRUE(route.__isset.securePort);
    EXPECT_EQ(route.hardwareAddr, std::string("\x02"));
}

// With no usable interface the route map is empty, yet myDevice still marks routes as set.
TEST_F(BareIdentity, NoUsableInterfaceGivesNoRouteButTheRoutesField) {
    EXPECT_TRUE(myRoutes().empty());
    const tidelink::service::Device device = myDevice();
    EXPECT_TRUE(device.__isset.routes);
    EXPECT_TRUE(device.routes.empty());
}
