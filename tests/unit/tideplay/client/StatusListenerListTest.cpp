#include "tideplay/client/StatusListenerList.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tideplay::MediaPlayerStatus;
using tideplay::StatusListenerList;

class Recorder : public tideplay::MediaPlayerStatusListener {
public:
    explicit Recorder(bool throws = false) : throws_(throws) {}
    void onStatusChange(const MediaPlayerStatus& status, int64_t positionMs) override {
        seen.push_back(std::to_string(status.state()) + "@" + std::to_string(positionMs));
        if (throws_) {
            throw std::runtime_error("listener failed");
        }
    }
    std::vector<std::string> seen;

private:
    bool throws_;
};

TEST(StatusListenerListTest, AddsTellTheTvOnlyWhenNothingIsHeldOrTheServiceIsNew) {
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    StatusListenerList list;
    EXPECT_TRUE(list.addNeedsCallback("cb1"));
    list.callbackAdded(first, "cb1");
    EXPECT_TRUE(list.holdsListener());

    // Held, same service: nothing to send, the first listener stays.
    EXPECT_FALSE(list.addNeedsCallback("cb1"));
    // Held across a close and resume that registered "cb2": the TV must learn
    // the new record, and still only the first listener is held.
    EXPECT_TRUE(list.addNeedsCallback("cb2"));
    list.callbackAdded(second, "cb2");
    EXPECT_EQ("cb2", list.sentSid());
    list.deliver(MediaPlayerStatus(3, 0), 10);
    EXPECT_EQ(std::vector<std::string>{"3@10"}, first->seen);
    EXPECT_TRUE(second->seen.empty());
}

TEST(StatusListenerListTest, RemovalsByIdentity) {
    auto held = std::make_shared<Recorder>();
    auto other = std::make_shared<Recorder>();
    const struct {
        const char* name;
        bool holdFirst;
        std::shared_ptr<Recorder> removed;
        bool tellTv;
        bool stillHeld;
    } cases[] = {
        {"the held one", true, held, true, false},
        {"another one keeps the held", true, other, false, true},
        {"never added while none is held", false, other, true, false},
        {"an empty handle while none is held", false, nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusListenerList list;
        if (c.holdFirst) {
            list.callbackAdded(held, "cb1");
        }
        EXPECT_EQ(c.tellTv, list.remove(c.removed));
        EXPECT_EQ(c.stillHeld, list.holdsListener());
        EXPECT_EQ(c.stillHeld ? "cb1" : "", list.sentSid());
        // An emptied list must send the record again on the next add.
        EXPECT_EQ(!c.stillHeld, list.addNeedsCallback("cb1"));
    }
}

TEST(StatusListenerListTest, AFailedCallbackStoresNothing) {
    // The TV refused the record: callbackAdded is never reached, so the next
    // add tries again.
    StatusListenerList list;
    ASSERT_TRUE(list.addNeedsCallback("cb1"));
    EXPECT_TRUE(list.addNeedsCallback("cb1"));
    EXPECT_FALSE(list.holdsListener());
}

TEST(StatusListenerListTest, DeliveryToNoneAndAThrowingListener) {
    StatusListenerList empty;
    empty.deliver(MediaPlayerStatus(3, 0), 1); // nothing to call, nothing thrown

    auto throwing = std::make_shared<Recorder>(true);
    StatusListenerList list;
    list.callbackAdded(throwing, "cb1");
    EXPECT_NO_THROW(list.deliver(MediaPlayerStatus(4, 0), 1));
    EXPECT_NO_THROW(list.deliver(MediaPlayerStatus(5, 0), 2));
    EXPECT_EQ((std::vector<std::string>{"4@1", "5@2"}), throwing->seen);
}

} // namespace
