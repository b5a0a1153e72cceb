// Bytes handed to a thread of their own: in order whatever the room, never further ahead
// than the room, and a consumer that refuses or throws stops the feeder.
#include "task/block_pipe.h"

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

std::string block(std::size_t index) {
    return std::string(1 + index % 97, static_cast<char>('a' + index % 26));
}

} // namespace

TEST(BlockPipe, HandsEveryBlockOnInOrderOnItsOwnThread) {
    for (const std::size_t room : {std::size_t(1), std::size_t(150), std::size_t(1) << 20}) {
        SCOPED_TRACE("room " + std::to_string(room));
        std::string received;
        bool elsewhere = true;
        const std::thread::id feeder = std::this_thread::get_id();
        BlockPipe pipe(room, [&](const unsigned char* data, std::size_t size) {
            elsewhere = elsewhere && std::this_thread::get_id() != feeder;
            received.append(reinterpret_cast<const char*>(data), size);
            return true;
        });
        std::string sent;
        for (std::size_t i = 0; i < 400; ++i) {
            sent += block(i);
            ASSERT_TRUE(pipe.push(block(i).data(), block(i).size()));
        }
        ASSERT_TRUE(pipe.close());
        EXPECT_EQ(received, sent);
        EXPECT_TRUE(elsewhere);
        EXPECT_EQ(pipe.exception(), "");
    }
}

// A slow consumer holds the feeder back: what was handed over and not yet consumed never
// exceeds the room and the block in hand.
TEST(BlockPipe, TheFeederStaysWithinTheRoom) {
    constexpr std::size_t room = 1000;
    std::atomic<std::size_t> pushed{0};
    std::size_t consumed = 0;
    std::size_t worst = 0;
    BlockPipe pipe(room, [&](const unsigned char*, std::size_t size) {
        worst = std::max(worst, pushed.load() - consumed);
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // slower than the feeder
        consumed += size;
        return true;
    });
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(pipe.push(block(i).data(), block(i).size()));
        pushed += block(i).size();
    }
    ASSERT_TRUE(pipe.close());
    EXPECT_LE(worst, room + 97);
    EXPECT_EQ(consumed, pushed.load());
}

TEST(BlockPipe, AConsumerThatRefusesOrThrowsStopsTheFeeder) {
    struct Case {
        const char* name;
        bool throws;
        const char* exception;
    };
    for (const Case& c : {Case{"refusal", false, ""}, Case{"exception", true, "disk on fire"}}) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        BlockPipe pipe(64, [&](const unsigned char*, std::size_t) {
            if (++calls < 3)
                return true;
            if (c.throws)
                throw std::runtime_error(c.exception);
            return false;
        });
        bool refused = false;
        for (std::size_t i = 0; i < 100000 && !refused; ++i)
            refused = !pipe.push(block(i).data(), block(i).size());
        EXPECT_TRUE(refused);
        EXPECT_TRUE(pipe.refused());
        EXPECT_FALSE(pipe.close());
        EXPECT_EQ(calls, 3); // nothing after the refused block
        EXPECT_EQ(pipe.exception(), c.exception);
    }
}

// The destructor drops what is queued and waits for the block in hand: the test would hang
// were the thread left running, and the consumer would still be inside were it not joined.
TEST(BlockPipe, APipeLeftWithoutCloseEndsAfterTheBlockInHand) {
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    {
        BlockPipe pipe(1 << 20, [&](const unsigned char*, std::size_t) {
            ++inside;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++calls;
            --inside;
            return true;
        });
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(pipe.push("x", 1));
        ASSERT_TRUE(test_support::eventually([&] { return calls.load() + inside.load() > 0; },
                                             std::chrono::seconds(20)));
    }
    EXPECT_EQ(inside.load(), 0);
    EXPECT_GE(calls.load(), 1);
}
