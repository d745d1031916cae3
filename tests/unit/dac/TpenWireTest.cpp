/*
 * Checks how the tpen Thrift interfaces behave on the binary protocol, using in-memory buffers.
 * Requests are written as raw messages with binaryBytes and run through
 * PropertySubscriptionManagerProcessor, which is backed by a PubSubTracker. Replies are read back
 * from one output buffer in request order. fieldsOf walks a written struct and lists the field ids
 * and types that reached the wire. The tests cover an unknown method followed by a known one on
 * the same input, how records read absent fields and write all of theirs, and callback calls that
 * read no reply.
 */
#include "dac/PubSubTracker.h"
#include "dac/service/PropertySubscriptionService.h"
#include "interfaces/tpen/PropertyChangeCallback.h"
#include "interfaces/tpen/PropertySubscriptionManager.h"
#include "support/RawMessages.h"

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tidelink::service;
using namespace tidelink::service::event;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// A binary protocol over a buffer; the tests make a fresh one for each pass, reading or writing
// the same buffer.
std::shared_ptr<TBinaryProtocol> over(const std::shared_ptr<TMemoryBuffer>& buffer) {
    return std::make_shared<TBinaryProtocol>(buffer);
}

// Puts raw bytes into a memory buffer so a processor or a struct can read them as input.
std::shared_ptr<TMemoryBuffer> bufferOf(const std::string& bytes) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// The field ids and types of the struct that follows on the protocol.
std::vector<std::pair<int16_t, TType>> fieldsOf(TProtocol& protocol) {
    std::vector<std::pair<int16_t, TType>> fields;
    std::string name;
    protocol.readStructBegin(name);
    // Reads until the field-stop marker and skips each value by its type, so only ids and types
    // are collected.
    while (true) {
        TType type;
        int16_t id;
        protocol.readFieldBegin(name, type, id);
        if (type == apache::thrift::protocol::T_STOP) {
            break;
        }
        fields.emplace_back(id, type);
        protocol.skip(type);
        protocol.readFieldEnd();
    }
    protocol.readStructEnd();
    return fields;
}

TEST(TpenWireTest, AnUnknownMethodIsRefusedAndTheConnectionStaysUsable) {
    PubSubTracker tracker([] { return int64_t{1000}; });
    PropertySubscriptionManagerProcessor processor(std::make_shared<PropertySubscriptionService>(tracker));
    // An unknown method whose argument struct has to be skipped in full, so that the next message
    // lines up.
    std::string unknown = orbelletest::binaryBytes([](TProtocol& p) {
        p.writeMessageBegin("subscribeAll", apache::thrift::protocol::T_CALL, 7);
        p.writeStructBegin("x");
        p.writeFieldBegin("junk", apache::thrift::protocol::T_STRING, 1);
        p.writeString("ignored");
        p.writeFieldEnd();
        p.writeFieldStop();
        p.writeStructEnd();
        p.writeMessageEnd();
    });
    std::string cancel = orbelletest::binaryBytes([](TProtocol& p) {
        p.writeMessageBegin("cancelSubscription", apache::thrift::protocol::T_CALL, 8);
        PropertySubscriptionManager_cancelSubscription_pargs args;
        // An id never issued; cancelling it still answers SUCCESSFUL.
        std::string id = "never-issued";
        args.subscriptionId = &id;
        args.write(&p);
        p.writeMessageEnd();
    });
    auto input = bufferOf(unknown + cancel);
    auto output = std::make_shared<TMemoryBuffer>();
    // Both calls read from one input buffer, so the second sees cancelSubscription only if the
    // first consumed the whole unknown message.
    ASSERT_TRUE(processor.process(over(input), over(output), nullptr));
    ASSERT_TRUE(processor.process(over(input), over(output), nullptr));

    auto reply = over(output);
    std::string name;
    TMessageType type;
    int32_t seqid;
    // Replies keep each request's name and sequence id, and the error for the unknown method is
    // sent as a T_EXCEPTION message.
    reply->readMessageBegin(name, type, seqid);
    EXPECT_EQ(name, "subscribeAll");
    EXPECT_EQ(type, apache::thrift::protocol::T_EXCEPTION);
    EXPECT_EQ(seqid, 7);
    TApplicationException error;
    error.read(reply.get());
    reply->readMessageEnd();
    EXPECT_EQ(error.getType(), TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(error.what(), "Invalid method name: 'subscribeAll'");

    reply->readMessageBegin(name, type, seqid);
    EXPECT_EQ(name, "cancelSubscription");
    EXPECT_EQ(type, apache::thrift::protocol::T_REPLY);
    EXPECT_EQ(seqid, 8);
    int32_t result = -1;
    PropertySubscriptionManager_cancelSubscription_presult answer;
    answer.success = &result;
    answer.read(reply.get());
    EXPECT_EQ(result, PropertyBrokerResult::SUCCESSFUL);
}

TEST(TpenWireTest, RecordsReadWhatIsThereAndWriteEveryField) {
    // A Property with its key alone.
    auto keyOnly = bufferOf(orbelletest::binaryBytes([](TProtocol& p) {
        p.writeStructBegin("Property");
        p.writeFieldBegin("key", apache::thrift::protocol::T_STRING, 1);
        p.writeString("volume");
        p.writeFieldEnd();
        p.writeFieldStop();
        p.writeStructEnd();
    }));
    Property property;
    // Reading fills only the fields present: value stays empty and is marked unset.
    property.read(over(keyOnly).get());
    EXPECT_EQ(property.key, "volume");
    EXPECT_EQ(property.value, "");
    EXPECT_FALSE(property.__isset.value);
    auto written = std::make_shared<TMemoryBuffer>();
    // Writing puts out field 2 as well, although value was never set.
    property.write(over(written).get());
    EXPECT_EQ(fieldsOf(*over(written)),
              (std::vector<std::pair<int16_t, TType>>{{1, apache::thrift::protocol::T_STRING},
                                                      {2, apache::thrift::protocol::T_STRING}}));

    // A policy type outside the enumeration stays that number.
    NotificationPolicy policy;
    // 7 is outside the policy type enumeration; it is written and read back as the plain number.
    policy.policyType = 7;
    auto policyBytes = std::make_shared<TMemoryBuffer>();
    policy.write(over(policyBytes).get());
    NotificationPolicy readBack;
    readBack.read(over(policyBytes).get());
    EXPECT_EQ(readBack.policyType, 7);

    // A reply without properties still carries all five fields.
    PubSubTracker tracker([] { return int64_t{1000}; });
    // renewSubscriber answers even an unknown id. The reply has no subscribed properties, yet its
    // empty list is still written as field 5.
    SubscriptionReply reply = tracker.renewSubscriber("3");
    auto replyBytes = std::make_shared<TMemoryBuffer>();
    reply.write(over(replyBytes).get());
    EXPECT_EQ(fieldsOf(*over(replyBytes)),
              (std::vector<std::pair<int16_t, TType>>{{1, apache::thrift::protocol::T_STRING},
                                                      {2, apache::thrift::protocol::T_I64},
                                                      {3, apache::thrift::protocol::T_I32},
                                                      {4, apache::thrift::protocol::T_I32},
                                                      {5, apache::thrift::protocol::T_LIST}}));
}

TEST(TpenWireTest, CallbacksLeaveAsCallsAndReadNoReply) {
    auto sent = std::make_shared<TMemoryBuffer>();
    auto nothingToRead = std::make_shared<TMemoryBuffer>();
    // nothingToRead is empty and never written, so the two calls below can complete only if
    // neither reads a reply.
    PropertyChangeCallbackClient client(over(nothingToRead), over(sent));
    Device device;
    device.uuid = "tv";
    Description publisher;
    publisher.sid = "pub";
    Property a;
    a.key = "a";
    a.value = "1";
    client.onPropertiesChanged(device, publisher, {a, a});
    client.publisherDeregistered(device, publisher);

    auto wire = over(sent);
    for (const char* method : {"onPropertiesChanged", "publisherDeregistered"}) {
        std::string name;
        TMessageType type;
        int32_t seqid = -1;
        wire->readMessageBegin(name, type, seqid);
        EXPECT_EQ(name, method);
        EXPECT_EQ(type, apache::thrift::protocol::T_CALL);
        // These calls expect no reply and carry sequence id 0.
        EXPECT_EQ(seqid, 0);
        auto fields = fieldsOf(*wire);
        wire->readMessageEnd();
        // onPropertiesChanged carries device, publisher and properties; publisherDeregistered
        // carries device and publisher only.
        EXPECT_EQ(fields.size(), std::string(method) == "onPropertiesChanged" ? 3U : 2U);
    }
    // Nothing is left after the two messages, so no other bytes were written.
    EXPECT_EQ(sent->available_read(), 0U);
}

} // namespace
