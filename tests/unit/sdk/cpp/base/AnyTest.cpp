/*
 * Checks that any_cast on Any succeeds only for the exact held type, that an empty Any reports
 * void, that a copy is separate from its source, and how many times a replaced value is destroyed.
 */
#include "sdk/cpp/base/Any.h"

#include <gtest/gtest.h>

#include <string>

using tidelink::base::Any;
using tidelink::base::any_cast;
using tidelink::base::bad_any_cast;

namespace {

// Counts every destruction in a shared static so a test can see how many objects were torn down.
struct Counted {
    static inline int destroyed = 0;
    int value = 0;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted&) = default;
    ~Counted() { ++destroyed; }
};

} // namespace

TEST(AnyTest, CastNeedsTheExactType) {
    Any held = true;
    EXPECT_EQ(any_cast<int>(&held), nullptr);
    try {
        any_cast<int>(held);
        FAIL() << "expected bad_any_cast";
    } catch (const bad_any_cast& e) {
        EXPECT_STREQ(e.what(), "bad_any_cast: failed conversion using any_cast");
    }
    EXPECT_TRUE(any_cast<bool>(held));
    // Any(7) holds an int, so asking for long fails instead of converting.
    EXPECT_THROW(any_cast<long>(Any(7)), bad_any_cast);
}

TEST(AnyTest, EmptyHoldsVoidAndCastsToNothing) {
    Any empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.type(), typeid(void));
    EXPECT_THROW(any_cast<int>(empty), bad_any_cast);
    EXPECT_EQ(any_cast<int>(static_cast<Any*>(nullptr)), nullptr);
}

TEST(AnyTest, CopyIsIndependentOfItsSource) {
    Any source = std::string("first");
    Any copy = source;
    *any_cast<std::string>(&copy) = "changed";
    EXPECT_EQ(any_cast<std::string>(source), "first");
    EXPECT_EQ(any_cast<std::string>(copy), "changed");
}

TEST(AnyTest, ReplacingAValueDestroysTheOldOneOnce) {
    {
        Any held = Counted(1);
        // Reset after the first assignment so that only destructions caused by the replacement are
        // counted.
        Counted::destroyed = 0;
        held = Counted(2);
        // The temporary and the replaced holder's value.
        EXPECT_EQ(Counted::destroyed, 2);
        EXPECT_EQ(any_cast<Counted>(&held)->value, 2);
        Counted::destroyed = 0;
    }
    EXPECT_EQ(Counted::destroyed, 1);
}
