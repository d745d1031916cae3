/*
 * Tests MessageQueue across threads and on one thread: a reader blocked in get wakes for a post,
 * each producer's messages come out in posting order, and messages still queued are destroyed by
 * clear and by the queue's destructor. CountedMessage keeps a live count in alive, and codeOf
 * deletes each message it takes, so a count back at zero shows no message was lost or leaked.
 * Watchdog puts a time bound on the threaded tests.
 */
#include "ThreadTestSupport.h"

#include "core/messaging/MessageQueue.h"

#include <future>
#include <memory>

using tidelink::base::ExtensibleMessage;
using tidelink::base::Message;
using tidelink::base::MessageQueue;
using threadtest::CountedMessage;
using threadtest::Watchdog;

namespace {

int32_t codeOf(Message* message) {
    // Takes ownership and deletes the message. The reference cast throws std::bad_cast if the
    // message is not an ExtensibleMessage.
    std::unique_ptr<Message> owned(message);
    return dynamic_cast<ExtensibleMessage&>(*owned).getCode();
}

} // namespace

TEST(MessageQueueTest, BlockedReaderWakesForAPostAndGetsThatMessage) {
    Watchdog watchdog(std::chrono::seconds(30));
    std::atomic<int> alive{0};
    MessageQueue queue;
    std::promise<void> reading;
    auto reader = std::async(std::launch::async, [&] {
        reading.set_value();
        return codeOf(queue.get());
    });
    reading.get_future().wait();
    // Gives the reader time to block in get(); the result does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.post(new CountedMessage(42, alive));
    EXPECT_EQ(reader.get(), 42);
    EXPECT_EQ(alive.load(), 0);
}

TEST(MessageQueueTest, EachProducersMessagesArriveInPostingOrder) {
    Watchdog watchdog(std::chrono::seconds(60));
    constexpr int kProducers = 3;
    constexpr int kEach = 2000;
    std::atomic<int> alive{0};
    MessageQueue queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // The code holds both the producer and the index: producer 2 at i 5 gives 4005,
                // and 4005 / 2000 = 2 with remainder 5.
                queue.post(new CountedMessage(p * kEach + i, alive));
            }
        });
    }
    int next[kProducers] = {};
    // Producers may interleave freely. Only the order within one producer is checked, through
    // next.
    for (int n = 0; n < kProducers * kEach; ++n) {
        int32_t code = codeOf(queue.get());
        int producer = code / kEach;
        ASSERT_EQ(code % kEach, next[producer]) << "producer " << producer;
        ++next[producer];
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(alive.load(), 0);
}

TEST(MessageQueueTest, SingleThreadOrderClearAndDestructionDestroyMessages) {
    std::atomic<int> alive{0};
    {
        MessageQueue queue;
        for (int32_t code : {5, 1, 3}) {
            queue.post(new CountedMessage(code, alive));
        }
        EXPECT_EQ(codeOf(queue.get()), 5);
        EXPECT_EQ(codeOf(queue.get()), 1);
        // Message 3 was still queued, so clear has to destroy it for the count to be zero.
        queue.clear();
        EXPECT_EQ(alive.load(), 0);
        queue.post(new CountedMessage(9, alive));
        queue.post(new CountedMessage(8, alive));
        EXPECT_EQ(codeOf(queue.get()), 9);
        // Message 8 is still queued and is destroyed by the queue's destructor at the end of the
        // block.
        EXPECT_EQ(alive.load(), 1);
    }
    EXPECT_EQ(alive.load(), 0);
}
