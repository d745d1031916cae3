/*
 * Checks RelatedAppsListing as pure functions on parsed store data. `groupOf` sorts a product by
 * its kind and its shown name; `parse` rejects malformed shapes and keeps product order.
 * `iconArtwork` picks one artwork entry or none, and `sections` lays products into a fixed set of
 * groups.
 */
#include "ui/intro/RelatedAppsListing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using orbelle::ui::RelatedAppsListing;
using orbelle::ui::RelatedProduct;

namespace {

// One expected grouping; `nullopt` means the product belongs to no group.
struct GroupCase {
    const char* name;
    const char* kind;
    std::optional<RelatedAppsListing::Group> group;
};

TEST(RelatedAppsListingTest, EachKindAndShownNameGoesToItsGroup) {
    using G = RelatedAppsListing::Group;
    // Only the text before ":" counts as the shown name. The same name under an unlisted kind gets
    // no group.
    const GroupCase cases[] = {
        {"Orbelle Bundle: all of it", "mobileSoftwareBundle", G::Bundles},
        {"Travel pack", "mobileSoftwareBundle", std::nullopt},
        {"Orbelle Pro", "iosSoftware", G::PaidEditions},
        {"Orbelle Free", "iosSoftware", std::nullopt},
        {"Lumio Player", "iosSoftware", G::Family},
        {"Lumio Lite", "iosSoftware", std::nullopt},
        {"Weather", "iosSoftware", G::Others},
        // Only the shown name counts: the words after ":" do not.
        {"Weather: an Orbelle companion", "iosSoftware", G::Others},
        {"Orbelle Pro", "ebook", std::nullopt},
    };
    for (const GroupCase& entry : cases) {
        RelatedProduct product;
        product.name = entry.name;
        product.kind = entry.kind;
        EXPECT_EQ(RelatedAppsListing::groupOf(product), entry.group) << entry.name << " / " << entry.kind;
    }
}

TEST(RelatedAppsListingTest, ShapesAreCheckedAtEveryLevelAndProductsKeepDocumentOrder) {
    // Empty text, non-JSON, the wrong top-level type, and a missing or array-valued "results" all
    // make `parse` return nothing.
    for (const char* malformed : {"", "x", "[]", "{}", "{\"storePlatformData\":[]}",
                                  "{\"storePlatformData\":{\"lockup-room\":{\"results\":[]}}}",
                                  "{\"storePlatformData\":{\"lockup-room\":{}}}"}) {
        EXPECT_FALSE(RelatedAppsListing::parse(malformed)) << malformed;
    }
    // Keys "9" and "1" are objects and "5" is a string. The string is skipped, and the two
    // products keep document order, not key order.
    auto products = RelatedAppsListing::parse(
        R"({"storePlatformData":{"lockup-room":{"results":{
            "9":{"name":"Zeta: z","kind":"iosSoftware","artwork":[{"url":"http://a/1","height":200},
                 {"url":"http://a/2","height":"201"},{"url":"http://a/3","height":900}]},
            "1":{"name":"Alpha","kind":"iosSoftware","artwork":[{"url":"http://a/4","height":"tall"}]},
            "5":"not a product"}}}})");
    ASSERT_TRUE(products);
    ASSERT_EQ(products->size(), 2u);
    EXPECT_EQ((*products)[0].id, "9");
    EXPECT_EQ((*products)[0].shownName(), "Zeta");
    EXPECT_EQ((*products)[1].shownName(), "Alpha");
    // Of heights 200, "201" and 900 the icon is the second entry, whose height is given as a
    // string. A height of "tall" yields no icon.
    ASSERT_TRUE(RelatedAppsListing::iconArtwork((*products)[0]));
    EXPECT_EQ(RelatedAppsListing::iconArtwork((*products)[0])->url, "http://a/2");
    EXPECT_FALSE(RelatedAppsListing::iconArtwork((*products)[1]));
    // Five sections always come back. Both products, having no group of their own, land in Others
    // in document order.
    auto sections = RelatedAppsListing::sections(*products);
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[RelatedAppsListing::Others].products.size(), 2u);
    EXPECT_EQ(sections[RelatedAppsListing::Others].products[0].id, "9");
}

} // namespace
