/*
 * Tests SystemMessage names and codes, and ExtensibleMessage's positional parameters. It covers
 * the key format, replacing a value, releasing values when the message is destroyed, and the
 * exceptions for an absent or differently typed position. It also checks that MessageQueue refuses
 * a null message. Parameters are read back by exact type.
 */
#include "core/messaging/MessageQueue.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Any.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using tidelink::base::SystemMessage;
using tidelink::base::bad_any_cast;

// Codes 1001 to 1009 have names. The neighbours 1000 and 1010, zero and a negative code all give
// the unknown name.
TEST(SystemMessageTest, NameOfEveryCodeAndOfUnknownOnes) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {1000, "<Unknown SystemMessage>"}, {1001, "Exit"},          {1002, "ThreadFatal"},
        {1003, "Suspend"},                 {1004, "Resume"},        {1005, "ServiceFatal"},
        {1006, "ExplorerUp"},              {1007, "RegistrarUp"},   {1008, "NetworkChange"},
        {1009, "AuthTokenExpired"},        {1010, "<Unknown SystemMessage>"},
        {0, "<Unknown SystemMessage>"},    {-1001, "<Unknown SystemMessage>"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SystemMessage(c.code).name(), c.name) << c.code;
        EXPECT_EQ(SystemMessage(c.code).getCode(), c.code);
    }
}

TEST(SystemMessageTest, ParameterGoesToPositionZero) {
    enum class Status { NotReachable, WifiReachable };
    SystemMessage message(SystemMessage::NetworkChange, Status::WifiReachable);
    EXPECT_EQ(message.getPositional<Status>(0), Status::WifiReachable);
    // The constructor's parameter fills only position 0.
    EXPECT_THROW(message.getPositional<Status>(1), std::out_of_range);
}

TEST(ExtensibleMessageTest, PositionalKeysAreDecimal) {
    EXPECT_EQ(SystemMessage::positionalKey(0), "positional-0");
    EXPECT_EQ(SystemMessage::positionalKey(12), "positional-12");
    // A negative index is written as it is, which gives two dashes.
    EXPECT_EQ(SystemMessage::positionalKey(-3), "positional--3");
}

TEST(ExtensibleMessageTest, SettingAPositionAgainReplacesAndDestroysTheOldValue) {
    auto first = std::make_shared<std::string>("first");
    auto second = std::make_shared<std::string>("second");
    SystemMessage message(SystemMessage::ServiceFatal);
    message.setPositional(0, first);
    // A count of 2 shows the message holds its own reference to the value. The count drops back to
    // 1 once the value is replaced.
    EXPECT_EQ(first.use_count(), 2);
    message.setPositional(0, second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(*message.getPositional<std::shared_ptr<std::string>>(0), "second");
}

TEST(ExtensibleMessageTest, DestroyingTheMessageDestroysItsParameters) {
    auto held = std::make_shared<int>(7);
    auto* message = new SystemMessage(SystemMessage::ServiceFatal, held);
    EXPECT_EQ(held.use_count(), 2);
    // Deleted through the Message base pointer. The count falling back to 1 shows the parameters
    // are released even then.
    delete static_cast<tidelink::base::Message*>(message);
    EXPECT_EQ(held.use_count(), 1);
}

TEST(ExtensibleMessageTest, AbsentOrDifferentlyTypedPositionsThrow) {
    SystemMessage message(SystemMessage::ServiceFatal, std::string("svc"));
    EXPECT_EQ(message.getPositional<std::string>(0), "svc");
    try {
        message.getPositional<std::string>(1);
        FAIL() << "absent position read";
    } catch (const std::out_of_range& e) {
        // The exact text comes from std::map::at in the standard library the build uses, so this
        // check depends on that library.
        EXPECT_STREQ(e.what(), "map::at:  key not found");
    }
    EXPECT_THROW(message.getPositional<int32_t>(0), bad_any_cast);
    // No conversions: a const char* is not a std::string.
    message.setPositional(2, "text");
    EXPECT_THROW(message.getPositional<std::string>(2), bad_any_cast);
}

TEST(MessageQueueDeathTest, ANullMessageBreaksTheAssertionAndIsNeverQueued) {
    tidelink::base::MessageQueue queue;
    // In debug builds the post dies on an assertion whose output matches "m". Otherwise it
    // returns, and the next get giving Suspend shows the null was not queued.
    EXPECT_DEBUG_DEATH(queue.post(nullptr), "m");
    queue.post(new SystemMessage(SystemMessage::Suspend));
    std::unique_ptr<tidelink::base::Message> first(queue.get());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name(), "Suspend");
}
