// Each service's method table, typed in from its declaration, checked
// against what the generated client writes and what the generated processor
// answers. A peer generated from the same IDL would agree with a typo;
// these tables do not.

#include "MemoryWire.h"
#include "StubHandlers.h"
#include "WireRecorder.h"

#include "interfaces/activity/ActivityProvider.h"
#include "interfaces/activity/ActivityProviderCallback.h"
#include "interfaces/activity/ActivityRegistrar.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include <algorithm>
#include <functional>

namespace services_test {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace tidelink::service;

// A row is typed in from the service declaration: the method name, whether it is one-way, its
// argument fields in the order the client writes them, and the name of its result type.
template <class Client>
struct MethodRow {
    std::string name;
    // A one-way row expects the processor to write nothing and gives the client no reply to read.
    bool oneway;
    // Each FieldShape is compared by id, field name and type name, as in {0, "success",
    // row.result} below.
    std::vector<FieldShape> args;
    std::string result; // empty: no result
    // Calls the method with its arguments' new values, one element in each
    // list so that the element's record name shows on the wire.
    std::function<void(Client&)> call;
};

// For each row the client first writes its call against a reply without field 0, and the recorder
// captures that call's shape. A fresh processor then answers the same bytes and its reply shape is
// checked. Finally a second client reads that reply and must not throw. The texts of the
// MISSING_RESULT errors are compared at the end with unknownResultTexts.
template <class Client, class Processor, class Handler>
void checkService(const std::string& service, const std::vector<MethodRow<Client>>& rows,
                  const std::vector<std::string>& unknownResultTexts) {
    // This collects one text per row whose call threw; it is compared after sorting, so row order
    // does not matter, but counts do.
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        SCOPED_TRACE(service + "." + row.name);

        // The call as the client writes it.
        auto callBytes = std::make_shared<TMemoryBuffer>();
        // The call goes through the recorder into callBytes, so the same bytes later feed the
        // processor.
        auto recordedCall = std::make_shared<RecordingProtocol>(std::make_shared<TBinaryProtocol>(callBytes));
        auto stopOnlyReply = std::make_shared<TMemoryBuffer>();
        // Two-way rows get a reply message under their own name with seqid 0; one-way rows read
        // nothing, so their buffer stays empty.
        if (!row.oneway) {
            std::string reply = rawMessage(row.name, apache::thrift::protocol::T_REPLY, 0);
            stopOnlyReply->write(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
        }
        // The client reads from the prepared reply and writes its call through the recorder.
        Client client(std::make_shared<TBinaryProtocol>(stopOnlyReply), recordedCall);
        try {
            row.call(client);
            // A normal return is allowed only for rows with no result; a method with a result that
            // reads a reply lacking field 0 must throw instead.
            EXPECT_TRUE(row.result.empty()) << "a reply without field 0 must fail a method with a result";
        } catch (const TApplicationException& failure) {
            EXPECT_FALSE(row.result.empty()) << failure.what();
            EXPECT_EQ(failure.getType(), TApplicationException::MISSING_RESULT);
            texts.push_back(failure.what());
        }
        auto calls = recordedCall->messages();
        // A fresh client must write exactly one message, numbered 0.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, row.name);
        EXPECT_EQ(calls[0].messageType, apache::thrift::protocol::T_CALL);
        EXPECT_EQ(calls[0].seqid, 0);
        // The argument struct is named after the service and method, for example
        // "Registrar_getAppId_pargs".
        EXPECT_EQ(calls[0].structName, service + "_" + row.name + "_pargs");
        // A field id, name or type typed differently here than the client writes it fails at this
        // comparison.
        EXPECT_EQ(calls[0].fields, row.args);

        // The processor's answer to that call.
        auto replyBytes = std::make_shared<TMemoryBuffer>();
        auto recordedReply = std::make_shared<RecordingProtocol>(std::make_shared<TBinaryProtocol>(replyBytes));
        // A new processor and handler for each row keep one row's calls from affecting another.
        // nullptr is passed for the connection context.
        Processor processor(std::make_shared<Handler>());
        EXPECT_TRUE(processor.process(std::make_shared<TBinaryProtocol>(callBytes), recordedReply, nullptr));
        if (row.oneway) {
            // One-way: not even an empty reply may be written; the loop moves on to the next row
            // without the reading pass.
            EXPECT_TRUE(recordedReply->wroteNothing());
            continue;
        }
        auto replies = recordedReply->messages();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].name, row.name);
        EXPECT_EQ(replies[0].messageType, apache::thrift::protocol::T_REPLY);
        EXPECT_EQ(replies[0].seqid, 0);
        // The reply struct follows the same pattern, for example "Registrar_getAppId_result".
        EXPECT_EQ(replies[0].structName, service + "_" + row.name + "_result");
        std::vector<FieldShape> expected;
        // With the stub handler, a method with a result writes only field 0 named "success" (for
        // getAppId, {0, "success", "string"}). A method with no result writes an empty struct.
        if (!row.result.empty()) {
            expected.push_back({0, "success", row.result});
        }
        EXPECT_EQ(replies[0].fields, expected);

        // And the client accepts that answer.
        Client reader(std::make_shared<TBinaryProtocol>(replyBytes),
                      std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>()));
        EXPECT_NO_THROW(row.call(reader));
    }
    // Sorted copies compare the two text lists regardless of order; a duplicate on either side
    // must match a duplicate on the other.
    std::vector<std::string> expectedTexts = unknownResultTexts;
    std::sort(texts.begin(), texts.end());
    std::sort(expectedTexts.begin(), expectedTexts.end());
    EXPECT_EQ(texts, expectedTexts);
}

// Every list<string> argument below passes this one-element list.
const std::vector<std::string> kOne{"x"};

// The Registrar table has 26 two-way rows, 13 of which return a value.
TEST(ServiceShape, Registrar) {
    using C = RegistrarClient;
    const std::vector<MethodRow<C>> rows{
        {"registerService", false, {{1, "description", "Description"}, {2, "internalTransportsSupported", "list<string>"}}, "Description",
         [](C& c) { Description r; c.registerService(r, {}, kOne); }},
        {"deregisterService", false, {{1, "description", "Description"}}, "",
         [](C& c) { c.deregisterService({}); }},
        {"registerCallback", false,
         {{1, "cbIdPrefix", "string"}, {2, "internalTransport", "string"}, {3, "accessLevel", "i32"}, {4, "version", "i16"}, {5, "security", "i32"}},
         "DeviceCallback", [](C& c) { DeviceCallback r; c.registerCallback(r, "", "", 0, 0, 0); }},
        {"deregisterCallback", false, {{1, "cb", "DeviceCallback"}}, "",
         [](C& c) { c.deregisterCallback({}); }},
        {"getLocalRegisteredServices", false, {}, "list<Description>",
         [](C& c) { std::vector<Description> r; c.getLocalRegisteredServices(r); }},
        {"search", false, {{1, "sd", "Description"}, {2, "explorerIds", "list<string>"}}, "",
         [](C& c) { c.search({}, kOne); }},
        {"searchAll", false, {{1, "sd", "Description"}, {2, "explorerIds", "list<string>"}, {3, "accountOnly", "bool"}}, "",
         [](C& c) { c.searchAll({}, kOne, false); }},
        {"cancelSearch", false, {{1, "explorerIds", "list<string>"}}, "",
         [](C& c) { c.cancelSearch(kOne); }},
        {"addRegistrarListener", false, {{1, "listener", "DeviceCallback"}}, "",
         [](C& c) { c.addRegistrarListener({}); }},
        {"removeRegistrarListener", false, {{1, "listener", "DeviceCallback"}}, "",
         [](C& c) { c.removeRegistrarListener({}); }},
        {"getKnownDevices", false, {{1, "filter", "DescriptionFilter"}}, "list<Device>",
         [](C& c) { std::vector<Device> r; c.getKnownDevices(r, {}); }},
        {"verifyConnectivity", false, {{1, "devices", "list<Device>"}}, "",
         [](C& c) { c.verifyConnectivity({Device()}); }},
        {"getFilteredServices", false, {{1, "filter", "DescriptionFilter"}}, "list<Description>",
         [](C& c) { std::vector<Description> r; c.getFilteredServices(r, {}); }},
        {"getAllServices", false, {}, "list<DeviceServices>",
         [](C& c) { std::vector<DeviceServices> r; c.getAllServices(r); }},
        {"getServicesByDevice", false, {{1, "device", "Device"}}, "list<Description>",
         [](C& c) { std::vector<Description> r; c.getServicesByDevice(r, {}); }},
        {"getDevice", false, {{1, "uuid", "string"}}, "Device",
         [](C& c) { Device r; c.getDevice(r, ""); }},
        {"getDevicesAndAllExplorerRoutes", false, {}, "list<DeviceServices>",
         [](C& c) { std::vector<DeviceServices> r; c.getDevicesAndAllExplorerRoutes(r); }},
        {"getConnectionInfo", false, {{1, "uuid", "string"}}, "ConnectionInfo",
         [](C& c) { ConnectionInfo r; c.getConnectionInfo(r, ""); }},
        {"getConnectionInfo2", false, {{1, "uuid", "string"}}, "ConnectionInfo",
         [](C& c) { ConnectionInfo r; c.getConnectionInfo2(r, ""); }},
        {"clearDiscoveredCache", false, {}, "",
         [](C& c) { c.clearDiscoveredCache(); }},
        {"getAvailableExplorers", false, {}, "list<string>",
         [](C& c) { std::vector<std::string> r; c.getAvailableExplorers(r); }},
        {"setDiscoverable", false, {{1, "isDiscoverable", "bool"}, {2, "timeout", "i32"}, {3, "explorerIds", "list<string>"}}, "",
         [](C& c) { c.setDiscoverable(false, 0, kOne); }},
        {"registerDataExporter", false, {{1, "dataExporter", "Description"}, {2, "supportedServices", "list<string>"}}, "",
         [](C& c) { c.registerDataExporter({}, kOne); }},
        {"deregisterDataExporter", false, {{1, "dataExporter", "Description"}}, "",
         [](C& c) { c.deregisterDataExporter({}); }},
        {"tidelinkConsumerInit", false, {{1, "id", "string"}}, "",
         [](C& c) { c.tidelinkConsumerInit(""); }},
        {"getAppId", false, {{1, "sid", "string"}}, "string",
         [](C& c) { std::string r; c.getAppId(r, ""); }},
    };
    // There is one unknown-result text for each of the 13 rows with a result.
    checkService<C, RegistrarProcessor, StubRegistrar>(
        "Registrar", rows,
        {"registerService failed: unknown result", "registerCallback failed: unknown result",
         "getLocalRegisteredServices failed: unknown result", "getKnownDevices failed: unknown result",
         "getFilteredServices failed: unknown result", "getAllServices failed: unknown result",
         "getServicesByDevice failed: unknown result", "getDevice failed: unknown result",
         "getDevicesAndAllExplorerRoutes failed: unknown result", "getConnectionInfo failed: unknown result",
         "getConnectionInfo2 failed: unknown result", "getAvailableExplorers failed: unknown result",
         "getAppId failed: unknown result"});
}

TEST(ServiceShape, RegistrarCb) {
    using C = RegistrarCbClient;
    // serviceAdded and serviceRemoved share these fields. Names are compared character for
    // character, so each must stand exactly as the client writes it.
    const std::vector<FieldShape> change{{1, "device", "Device"}, {2, "descriprion", "Description"}, {3, "explorerId", "string"}};
    // discoveryComplete is the only two-way method of the four, and none returns a value, so no
    // error texts are expected.
    const std::vector<MethodRow<C>> rows{
        {"serviceAdded", true, change, "", [](C& c) { c.serviceAdded({}, {}, ""); }},
        {"serviceRemoved", true, change, "", [](C& c) { c.serviceRemoved({}, {}, ""); }},
        {"searchComplete", true, {{1, "explorerId", "string"}}, "", [](C& c) { c.searchComplete(""); }},
        {"discoveryComplete", false, {{1, "explorerId", "string"}}, "", [](C& c) { c.discoveryComplete(""); }},
    };
    checkService<C, RegistrarCbProcessor, StubRegistrarCb>("RegistrarCb", rows, {});
}

TEST(ServiceShape, AuthDaemonInternal) {
    using C = AuthDaemonInternalClient;
    // Four methods take only this device uuid field.
    const std::vector<FieldShape> uuid{{1, "deviceUuid", "string"}};
    // getToken's ids run 1, 2, 4, and the gap must match what the client writes. revokeToken and
    // forceAuthDataUpdate return their bool directly, so their rows pass no out-parameter.
    const std::vector<MethodRow<C>> rows{
        {"getToken", false, {{1, "serviceDescription", "Description"}, {2, "authenticator", "Device"}, {4, "useManualApproval", "bool"}},
         "AuthToken", [](C& c) { AuthToken r; c.getToken(r, {}, {}, false); }},
        {"getTokenForInternalRoute", false, {{1, "serviceDescription", "Description"}}, "AuthToken",
         [](C& c) { AuthToken r; c.getTokenForInternalRoute(r, {}); }},
        {"checkToken", false, {{1, "token", "AuthToken"}, {2, "sid", "string"}, {3, "otherDevice", "string"}, {4, "serviceVersion", "i32"}},
         "AuthResult", [](C& c) { AuthResult r; c.checkToken(r, {}, "", "", 0); }},
        {"revokeToken", false, {{1, "otherDevice", "string"}}, "bool", [](C& c) { c.revokeToken(""); }},
        {"getCurrentAuths", false, {}, "map<string,i32>",
         [](C& c) { std::map<std::string, int32_t> r; c.getCurrentAuths(r); }},
        {"getCertData", false, {{1, "keyData", "string"}, {2, "subjectName", "string"}}, "binary",
         [](C& c) { std::string r; c.getCertData(r, "", ""); }},
        {"getKeyDataFor", false, uuid, "string", [](C& c) { std::string r; c.getKeyDataFor(r, ""); }},
        {"getPrivateKeyData", false, {}, "string", [](C& c) { std::string r; c.getPrivateKeyData(r); }},
        {"getDeviceSerialNumberFor", false, uuid, "string",
         [](C& c) { std::string r; c.getDeviceSerialNumberFor(r, ""); }},
        {"getDeviceSerialNumberWithoutForceUpdateFor", false, uuid, "string",
         [](C& c) { std::string r; c.getDeviceSerialNumberWithoutForceUpdateFor(r, ""); }},
        {"getDeviceTypeFor", false, uuid, "string", [](C& c) { std::string r; c.getDeviceTypeFor(r, ""); }},
        {"getDeviceTypeWithoutForceUpdateFor", false, uuid, "string",
         [](C& c) { std::string r; c.getDeviceTypeWithoutForceUpdateFor(r, ""); }},
        {"forceAuthDataUpdate", false, {}, "bool", [](C& c) { c.forceAuthDataUpdate(); }},
    };
    // All 13 rows return a value, so every row contributes an error text.
    checkService<C, AuthDaemonInternalProcessor, StubAuthDaemonInternal>(
        "AuthDaemonInternal", rows,
        {"getToken failed: unknown result", "getTokenForInternalRoute failed: unknown result",
         "checkToken failed: unknown result", "revokeToken failed: unknown result",
         "getCurrentAuths failed: unknown result", "getCertData failed: unknown result",
         "getKeyDataFor failed: unknown result", "getPrivateKeyData failed: unknown result",
         "getDeviceSerialNumberFor failed: unknown result",
         "getDeviceSerialNumberWithoutForceUpdateFor failed: unknown result",
         "getDeviceTypeFor failed: unknown result", "getDeviceTypeWithoutForceUpdateFor failed: unknown result",
         "forceAuthDataUpdate failed: unknown result"});
}

TEST(ServiceShape, DeviceManager) {
    using C = DeviceManagerClient;
    // remoteServicesFound and remoteServicesLost share these fields, and each passes one
    // Description in its list.
    const std::vector<FieldShape> found{
        {1, "remoteDevice", "Device"}, {2, "serviceDescriptions", "list<Description>"}, {3, "explorerId", "string"}};
    // All 11 rows are two-way, and seven of them return a value.
    const std::vector<MethodRow<C>> rows{
        {"getFullDeviceInfo", false, {}, "Device", [](C& c) { Device r; c.getFullDeviceInfo(r); }},
        {"registerUserListener", false, {{1, "listener", "DeviceCallback"}, {2, "returnUserInfo", "bool"}}, "",
         [](C& c) { c.registerUserListener({}, false); }},
        {"deregisterUserListener", false, {{1, "listener", "DeviceCallback"}}, "",
         [](C& c) { c.deregisterUserListener({}); }},
        {"getCurrentUserInfo", false, {{1, "returnUserinfo", "bool"}}, "UserInfo",
         [](C& c) { UserInfo r; c.getCurrentUserInfo(r, false); }},
        {"getLocalService", false, {{1, "sid", "string"}}, "Description",
         [](C& c) { Description r; c.getLocalService(r, ""); }},
        {"getDeviceServices", false, {}, "DeviceServices", [](C& c) { DeviceServices r; c.getDeviceServices(r); }},
        {"exchangeDeviceServices", false, {{1, "deviceServices", "DeviceServices"}, {2, "explorerId", "string"}}, "DeviceServices",
         [](C& c) { DeviceServices r; c.exchangeDeviceServices(r, {}, ""); }},
        {"getDeviceServicesBySid", false, {{1, "sid", "string"}}, "DeviceServices",
         [](C& c) { DeviceServices r; c.getDeviceServicesBySid(r, ""); }},
        {"remoteServicesFound", false, found, "", [](C& c) { c.remoteServicesFound({}, {Description()}, ""); }},
        {"remoteServicesLost", false, found, "", [](C& c) { c.remoteServicesLost({}, {Description()}, ""); }},
        {"getDataExporterFor", false, {{1, "dataProvider", "string"}}, "DeviceCallback",
         [](C& c) { DeviceCallback r; c.getDataExporterFor(r, ""); }},
    };
    // There are seven texts, one per row with a result.
    checkService<C, DeviceManagerProcessor, StubDeviceManager>(
        "DeviceManager", rows,
        {"getFullDeviceInfo failed: unknown result", "getCurrentUserInfo failed: unknown result",
         "getLocalService failed: unknown result", "getDeviceServices failed: unknown result",
         "exchangeDeviceServices failed: unknown result", "getDeviceServicesBySid failed: unknown result",
         "getDataExporterFor failed: unknown result"});
}

// The records declared beside the services: which fields are plain (always
// written) and which optional (written only when set).
TEST(RecordShape, PlainFieldsAreAlwaysWrittenOptionalOnesOnlyWhenSet) {
    // The optional fields are set through __set_, so they count as set. The empty first name is
    // still written, which shows that being set, not the value, decides what is written.
    UserInfo withFirstName;
    withFirstName.__set_firstName("");
    UserInfo withLastName;
    withLastName.__set_lastName("L");
    AuthParameters withApproval;
    withApproval.__set_useManualApproval(false);
    // Each case holds a label for the trace, a way to write the record, and the expected struct
    // name and fields.
    struct Case {
        const char* name;
        std::function<void(TProtocol&)> write;
        std::string structName;
        std::vector<FieldShape> fields;
    };
    // A new record writes only its plain fields. Each set optional field adds itself in id order,
    // so UserInfo with a last name writes ids 1 and 3 but not 2.
    const std::vector<Case> cases{
        {"new UserInfo", [](TProtocol& p) { UserInfo().write(&p); }, "UserInfo", {{1, "userId", "string"}}},
        {"UserInfo with an empty first name", [&](TProtocol& p) { withFirstName.write(&p); }, "UserInfo",
         {{1, "userId", "string"}, {2, "firstName", "string"}}},
        {"UserInfo with a last name", [&](TProtocol& p) { withLastName.write(&p); }, "UserInfo",
         {{1, "userId", "string"}, {3, "lastName", "string"}}},
        {"new AuthParameters", [](TProtocol& p) { AuthParameters().write(&p); }, "AuthParameters",
         {{1, "levels", "map<string,string>"}, {2, "nonce", "i64"}}},
        {"AuthParameters asking for approval", [&](TProtocol& p) { withApproval.write(&p); }, "AuthParameters",
         {{1, "levels", "map<string,string>"}, {2, "nonce", "i64"}, {3, "useManualApproval", "bool"}}},
        {"new ReturnAuthParameters", [](TProtocol& p) { ReturnAuthParameters().write(&p); }, "ReturnAuthParameters",
         {{1, "levels", "map<string,string>"}, {2, "cnonce", "i64"}, {3, "secret", "string"}, {4, "fingerprint", "string"}}},
        {"new AuthResult", [](TProtocol& p) { AuthResult().write(&p); }, "AuthResult",
         {{1, "result", "i32"}, {2, "currentHighLevel", "i32"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProtocol recorder(std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>()));
        // The recorder reports messages, so each record is framed by one message whose name and
        // type are not checked.
        recorder.writeMessageBegin("record", apache::thrift::protocol::T_CALL, 0);
        c.write(recorder);
        recorder.writeMessageEnd();
        auto written = recorder.messages();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].structName, c.structName);
        EXPECT_EQ(written[0].fields, c.fields);
    }

    // A default AuthResult has zero values and no __isset flags, yet the case above shows both
    // fields written: plain fields are written whatever their flags say.
    AuthResult fresh;
    EXPECT_EQ(fresh.result, 0);
    EXPECT_EQ(fresh.currentHighLevel, 0);
    EXPECT_FALSE(fresh.__isset.result || fresh.__isset.currentHighLevel);
}

TEST(RecordShape, UserInfoSkipsAFieldOfAnotherType) {
    // A hand-built UserInfo has field 2 as an i32 where the record expects a string, then a string
    // field 3, then stop, and no field 1.
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    protocol.writeStructBegin("UserInfo");
    protocol.writeFieldBegin("firstName", apache::thrift::protocol::T_I32, 2);
    protocol.writeI32(5);
    protocol.writeFieldEnd();
    protocol.writeFieldBegin("lastName", apache::thrift::protocol::T_STRING, 3);
    protocol.writeString(std::string("L"));
    protocol.writeFieldEnd();
    protocol.writeFieldStop();
    protocol.writeStructEnd();

    UserInfo user;
    // The record is read back from the same buffer the bytes were written to.
    user.read(&protocol);
    // userId never arrived, so it stays empty and unset. Field 2 has the wrong type and is
    // skipped, leaving firstName untouched. lastName is read, and nothing is left unread
    // afterwards, so the skip consumed the i32 as well.
    EXPECT_EQ(user.userId, "");
    EXPECT_FALSE(user.__isset.userId);
    EXPECT_EQ(user.firstName, "");
    EXPECT_FALSE(user.__isset.firstName);
    EXPECT_EQ(user.lastName, "L");
    EXPECT_EQ(buffer->available_read(), 0u);
}

TEST(ServiceShape, ActivityRegistrar) {
    using namespace tidelink::service::activity;
    using C = ActivityRegistrarClient;
    // There are eight two-way rows, four of which return a value. The result type of
    // searchActivities is compared as the text "list<struct>".
    const std::vector<MethodRow<C>> rows{
        {"registerActivity", false, {{1, "device", "Device"}, {2, "activity", "TPActivity"}}, "",
         [](C& c) { c.registerActivity({}, {}); }},
        {"deregisterActivity", false, {{1, "device", "Device"}, {2, "activityKey", "BasicActivityKey"}}, "",
         [](C& c) { c.deregisterActivity({}, {}); }},
        {"searchActivities", false, {{1, "callback", "DeviceCallback"}}, "list<struct>",
         [](C& c) { std::vector<Device> r; c.searchActivities(r, {}); }},
        {"subscribeToChanges", false, {{1, "subscriber", "DeviceCallback"}}, "ActivityRegistrarSubscription",
         [](C& c) { ActivityRegistrarSubscription r; c.subscribeToChanges(r, {}); }},
        {"renewSubscriptions", false, {{1, "subscriber", "DeviceCallback"}}, "ActivityRegistrarSubscription",
         [](C& c) { ActivityRegistrarSubscription r; c.renewSubscriptions(r, {}); }},
        {"cancelSubscriptions", false, {{1, "subscriber", "DeviceCallback"}}, "",
         [](C& c) { c.cancelSubscriptions({}); }},
        {"activityDevicesModified", false,
         {{1, "device", "Device"}, {2, "activityKey", "BasicActivityKey"}, {3, "devices", "list<Device>"}}, "",
         [](C& c) { c.activityDevicesModified({}, {}, {Device()}); }},
        {"changeActivityAccessLevel", false,
         {{1, "requester", "Device"}, {2, "device", "Device"}, {3, "key", "BasicActivityKey"}, {4, "newAccessLevel", "i32"}},
         "i32", [](C& c) { c.changeActivityAccessLevel({}, {}, {}, 0); }},
    };
    // There are four texts, one for each row with a result; the handler is ActivityRegistrarNull.
    checkService<C, ActivityRegistrarProcessor, ActivityRegistrarNull>(
        "ActivityRegistrar", rows,
        {"searchActivities failed: unknown result", "subscribeToChanges failed: unknown result",
         "renewSubscriptions failed: unknown result", "changeActivityAccessLevel failed: unknown result"});
}

TEST(ServiceShape, ActivityProvider) {
    using namespace tidelink::service::activity;
    using C = ActivityProviderClient;
    // getCurrentActivities is one-way here. This service uses the singular renewSubscription and
    // cancelSubscription, while ActivityRegistrar declares plural forms.
    const std::vector<MethodRow<C>> rows{
        {"getCurrentActivities", true, {{1, "callback", "DeviceCallback"}}, "",
         [](C& c) { c.getCurrentActivities({}); }},
        {"subscribeToChanges", false, {{1, "subscriber", "DeviceCallback"}}, "ActivityProviderSubscription",
         [](C& c) { ActivityProviderSubscription r; c.subscribeToChanges(r, {}); }},
        {"renewSubscription", false, {{1, "subscriptionId", "string"}}, "ActivityProviderSubscription",
         [](C& c) { ActivityProviderSubscription r; c.renewSubscription(r, ""); }},
        {"cancelSubscription", false, {{1, "subscriptionId", "string"}}, "",
         [](C& c) { c.cancelSubscription(""); }},
        {"changeActivityAccessLevel", false,
         {{1, "requester", "Device"}, {2, "key", "BasicActivityKey"}, {3, "newAccessLevel", "i32"}}, "i32",
         [](C& c) { c.changeActivityAccessLevel({}, {}, 0); }},
    };
    // There are three rows with a result, so there are three texts.
    checkService<C, ActivityProviderProcessor, ActivityProviderNull>(
        "ActivityProvider", rows,
        {"subscribeToChanges failed: unknown result", "renewSubscription failed: unknown result",
         "changeActivityAccessLevel failed: unknown result"});
}

TEST(ServiceShape, ActivityProviderCallback) {
    using namespace tidelink::service::activity;
    using C = ActivityProviderCallbackClient;
    using tidelink::service::event::Property;
    // Most callback methods start with these two fields, and the helper appends further fields
    // after them.
    const std::vector<FieldShape> report{{1, "origin", "Device"}, {2, "activityKey", "BasicActivityKey"}};
    // For example, with({{3, "property", "Property"}}) yields the fields with ids 1, 2 and 3 in
    // that order.
    auto with = [&report](std::vector<FieldShape> more) {
        std::vector<FieldShape> all = report;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // All nine rows are one-way with no result. activitiesFound and activityAdded list their own
    // fields because their field 2 differs from the shared pair.
    const std::vector<MethodRow<C>> rows{
        {"activitiesFound", true, {{1, "origin", "Device"}, {2, "activities", "list<TPActivity>"}}, "",
         [](C& c) { c.activitiesFound({}, {TPActivity()}); }},
        {"propertyChanged", true, with({{3, "property", "Property"}}), "",
         [](C& c) { c.propertyChanged({}, {}, {}); }},
        {"propertiesChanged", true, with({{3, "properties", "list<Property>"}}), "",
         [](C& c) { c.propertiesChanged({}, {}, {Property()}); }},
        {"extendedPropertyChanged", true, with({{3, "property", "Property"}, {4, "dataSource", "DeviceCallback"}}), "",
         [](C& c) { c.extendedPropertyChanged({}, {}, {}, {}); }},
        {"extendedPropertiesChanged", true,
         with({{3, "properties", "list<Property>"}, {4, "dataSource", "DeviceCallback"}}), "",
         [](C& c) { c.extendedPropertiesChanged({}, {}, {Property()}, {}); }},
        {"activityAdded", true, {{1, "origin", "Device"}, {2, "activity", "TPActivity"}}, "",
         [](C& c) { c.activityAdded({}, {}); }},
        {"activityRemoved", true, report, "", [](C& c) { c.activityRemoved({}, {}); }},
        {"activityDevicesModified", true, with({{3, "devices", "list<Device>"}}), "",
         [](C& c) { c.activityDevicesModified({}, {}, {Device()}); }},
        {"activityAccessLevelChanged", true, with({{3, "newAccessLevel", "i32"}, {4, "changeRequester", "Device"}}), "",
         [](C& c) { c.activityAccessLevelChanged({}, {}, 0, {}); }},
    };
    // No row returns a value, so no texts are expected.
    checkService<C, ActivityProviderCallbackProcessor, ActivityProviderCallbackNull>("ActivityProviderCallback", rows, {});
}

// Look-alike names of the two activity services are not interchangeable.
TEST(ServiceShape, ActivityMethodSentToTheOtherServiceIsUnknown) {
    using namespace tidelink::service::activity;
    // When toRegistrar is true, a method the registrar does not declare is sent to
    // ActivityRegistrarProcessor, and when false one is sent to ActivityProviderProcessor. For
    // example, renewSubscription goes to the registrar and renewSubscriptions goes to the
    // provider.
    const struct {
        const char* method;
        bool toRegistrar;
    } cases[] = {
        {"renewSubscription", true},   {"cancelSubscription", true},  {"getCurrentActivities", true},
        {"renewSubscriptions", false}, {"cancelSubscriptions", false}, {"searchActivities", false},
        {"registerActivity", false},   {"activityAdded", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        MemoryConnection connection;
        // The seqid 9 is not 0, so the check below shows the exception echoes the call's own
        // seqid.
        connection.feed(rawMessage(c.method, apache::thrift::protocol::T_CALL, 9));
        if (c.toRegistrar) {
            // The return value of process is not checked; only the reply it writes is.
            ActivityRegistrarProcessor(std::make_shared<ActivityRegistrarNull>()).process(connection.in, connection.out, nullptr);
        } else {
            ActivityProviderProcessor(std::make_shared<ActivityProviderNull>()).process(connection.in, connection.out, nullptr);
        }
        auto replies = readMessages(connection.written());
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].name, c.method);
        // An unknown name must get an exception message under the same name and seqid, of type
        // UNKNOWN_METHOD, whose text quotes the name, for example "Invalid method name:
        // 'renewSubscription'".
        EXPECT_EQ(replies[0].type, apache::thrift::protocol::T_EXCEPTION);
        EXPECT_EQ(replies[0].seqid, 9);
        ASSERT_TRUE(replies[0].failure);
        EXPECT_EQ(replies[0].failure->getType(), TApplicationException::UNKNOWN_METHOD);
        EXPECT_EQ(std::string(replies[0].failure->what()), std::string("Invalid method name: '") + c.method + "'");
    }
}

} // namespace
} // namespace services_test
