// The start page as the program wires it: its address says which companion
// programs take links here, as the machine the browser screen asks answers.

#include "tests/support/WiredBrowserScreenFixture.h"

#include "app/base/ProductAddresses.h"

#include <gmock/gmock.h>

#include <set>
#include <string>

namespace {

namespace product = orbelle::app::product;

class StartPageTest : public screentest::WiredBrowserScreenFixture {};

TEST_F(StartPageTest, NamesTheCompanionsTheScreensMachineTakesLinksOf) {
    const struct {
        std::set<std::string> handlers;
        const char* ending;
    } cases[] = {
        {{}, "&m=0&re=0"},
        {{product::kCompanionProScheme}, "&m=1&re=0"},
        {{product::kCompanionScheme, product::kSecondCompanionScheme}, "&m=1&re=1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.ending);
        handlers = row.handlers;
        web.loads.clear();
        screen().goHome();
        ASSERT_EQ(web.loads.size(), 1u);
        EXPECT_THAT(web.loads.back().url, ::testing::EndsWith(row.ending));
    }
}

} // namespace
