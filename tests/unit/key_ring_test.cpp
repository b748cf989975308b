/*
 * Checks the 15-key ring that store_key fills and take_key empties. Each key sits in a two-byte
 * slot in console::low_memory, and the head and tail positions are kept at offsets 0x41A and
 * 0x41C. take_key gives a key back as one byte, or as a NUL followed by the second byte when the
 * character is 0. It gives empty text when the ring is empty or an error is pending. SetUp and
 * TearDown both call fresh_console, so no ring state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "console/key_ring.h"
#include "support.h"

namespace {

using console::Text;

// Drains the ring until take_key gives empty text. This cannot stop early on a stored NUL, because
// a NUL comes back as the one-byte Text(1, '\0'), which is not empty.
std::vector<Text> take_all()
{
    std::vector<Text> keys;
    for (Text key = console::take_key(); !key.empty(); key = console::take_key())
        keys.push_back(key);
    return keys;
}

class KeyRing : public ::testing::Test {
protected:
    void SetUp() override { test_support::fresh_console(); }
    void TearDown() override { test_support::fresh_console(); }
};

TEST_F(KeyRing, StartsEmptyWithPositionsInLowMemory)
{
    EXPECT_EQ(console::take_key(), "");
    // Both positions start at 30 with a zero second byte. Head equal to tail means the ring is
    // empty.
    EXPECT_EQ(console::low_memory[0x41A], 30);
    EXPECT_EQ(console::low_memory[0x41B], 0);
    EXPECT_EQ(console::low_memory[0x41C], 30);
    EXPECT_EQ(console::low_memory[0x41D], 0);
}

TEST_F(KeyRing, SlotBytesBecomeOneOrTwoByteTexts)
{
    struct Case {
        std::uint8_t character;
        std::uint8_t second;
        Text expected;
    };
    // A nonzero character comes back alone and its second byte is dropped, as in "a" for 'a' with
    // 0x1E. A zero character with a nonzero second byte gives two bytes. Zero with zero gives a
    // single NUL. The high byte 0xE9 stays a one-byte text.
    const Case cases[] = {
        {'a', 0x1E, "a"},
        {0, 0x3B, Text{'\0', '\x3B'}},
        {0, 0, Text(1, '\0')},
        {0xE9, 0, "\xE9"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(console::store_key(c.character, c.second));
        EXPECT_EQ(console::take_key(), c.expected) << "bytes " << int(c.character) << "," << int(c.second);
    }
}

TEST_F(KeyRing, HoldsFifteenKeysAndDropsTheSixteenth)
{
    // Given a ring that was filled and emptied partway, so the keys wrap.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(console::store_key('x', 0));
        ASSERT_EQ(console::take_key(), "x");
    }
    // When 16 keys arrive, the 16th finds it full.
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(console::store_key(static_cast<std::uint8_t>('a' + i), 0)) << "key " << i;
    // The positions run over the 16 even offsets from 30 to 60, but only 15 keys fit. One slot
    // always stays empty, so the sixteenth key is refused and lost.
    EXPECT_FALSE(console::store_key('!', 0));

    // Then one take makes room for exactly one more, and the order holds.
    EXPECT_EQ(console::take_key(), "a");
    // After one take exactly one slot is free again, so 'p' fits and the next '!' is refused.
    EXPECT_TRUE(console::store_key('p', 0));
    EXPECT_FALSE(console::store_key('!', 0));
    std::vector<Text> expected;
    for (char c = 'b'; c <= 'p'; ++c)
        expected.push_back(Text(1, c));
    EXPECT_EQ(take_all(), expected);
    EXPECT_EQ(console::ring_head(), console::ring_tail());
}

TEST_F(KeyRing, PositionsStayOnTheSlotsAsTheyWrap)
{
    // Forty store-and-take cycles go round the 16 positions more than twice. The byte just stored
    // must sit in the slot before the tail, and a tail of 30 means the key went into the last
    // slot, at offset 60.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(console::store_key(static_cast<std::uint8_t>(i + 1), 0));
        const std::uint8_t tail = console::ring_tail();
        EXPECT_TRUE(tail >= 30 && tail <= 60 && tail % 2 == 0) << "tail " << int(tail);
        EXPECT_EQ(console::low_memory[0x400 + (tail == 30 ? 60 : tail - 2)], i + 1);
        ASSERT_EQ(console::take_key(), Text(1, static_cast<char>(i + 1)));
    }
    // The second bytes of both positions stay 0 through every wrap.
    EXPECT_EQ(console::low_memory[0x41B], 0);
    EXPECT_EQ(console::low_memory[0x41D], 0);
}

TEST_F(KeyRing, GivesNothingWhileAnErrorIsPendingAndKeepsTheKeys)
{
    ASSERT_TRUE(console::store_key('1', 0x02));
    ASSERT_TRUE(console::store_key('2', 0x03));
    // A nonzero pending_error makes take_key give empty text without removing anything. Once it is
    // cleared, both keys still come out in their order.
    console::pending_error.store(5);
    EXPECT_EQ(console::take_key(), "");
    EXPECT_EQ(console::take_key(), "");
    console::pending_error.store(0);
    EXPECT_EQ(take_all(), (std::vector<Text>{"1", "2"}));
}

TEST_F(KeyRing, KeysCrossFromOneThreadToAnotherInOrder)
{
    // A producer thread stores 3000 keys and yields while the ring is full. The test thread takes
    // keys and skips empty results. Characters cycle through 1 to 255 and avoid 0, so each key
    // comes back as exactly one byte that can be checked against its count.
    constexpr int KeyCount = 3000;
    std::thread producer([] {
        for (int i = 0; i < KeyCount; ++i) {
            const auto character = static_cast<std::uint8_t>(i % 255 + 1);
            while (!console::store_key(character, 0))
                std::this_thread::yield();
        }
    });
    int received = 0;
    bool in_order = true;
    while (received < KeyCount) {
        const Text key = console::take_key();
        if (key.empty())
            continue;
        in_order = in_order && key == Text(1, static_cast<char>(received % 255 + 1));
        ++received;
    }
    producer.join();
    EXPECT_TRUE(in_order);
    // After all 3000 keys, nothing is left in the ring.
    EXPECT_EQ(console::take_key(), "");
}

} // namespace
