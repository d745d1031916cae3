/*
 * Runs number formatting and parsing under a global locale that groups thousands with '.', and
 * checks that toString, parseInt and JsonSimplex output stay plain digits.
 */
#include "sdk/cpp/base/JsonSimplex.h"
#include "sdk/cpp/base/stringex.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>

using tidelink::base::JsonSimplex;
using tidelink::base::parseInt;
using tidelink::base::parseInt64;
using tidelink::base::toString;

namespace {

// What a desktop locale does to numbers: "16000" would read "16.000".
class GroupingPunct : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return '.'; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

class GroupingLocaleTest : public testing::Test {
protected:
    void SetUp() override {
        // Installs the grouping locale globally and keeps the old one for TearDown. The probe
        // fails the test early if new streams do not pick the locale up, because the checks below
        // would then prove nothing.
        previous_ = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
        std::ostringstream probe;
        probe << 16000;
        ASSERT_EQ(probe.str(), "16.000") << "the grouping locale is not in effect";
    }
    void TearDown() override { std::locale::global(previous_); }

private:
    std::locale previous_;
};

} // namespace

TEST_F(GroupingLocaleTest, NumbersStayPlain) {
    EXPECT_EQ(toString(int32_t{16000}), "16000");
    EXPECT_EQ(toString(int32_t{-1234567}), "-1234567");
    EXPECT_EQ(toString(uint64_t{16016}), "16016");
    EXPECT_EQ(parseInt("16000"), 16000);
    EXPECT_EQ(parseInt64("1234567890123"), 1234567890123LL);

    std::ostringstream out; // a caller's stream picks up the global locale
    // Setting both flags on one field writes a complete one-pair object.
    JsonSimplex(':', ',').write(out, JsonSimplex::Field("port", int32_t{16000}), JsonSimplex::BeginObject | JsonSimplex::EndObject);
    EXPECT_EQ(out.str(), "{ \"port\": 16000 }");
}
