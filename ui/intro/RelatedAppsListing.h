#pragma once

// The store's developer listing as the related-apps page reads it, and the
// rules that sort its products into the page's five sections. Pure: no
// I/O, no toolkit.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::ui {

struct RelatedArtwork {
    std::string url;
    // "height" as a number or as numeric text; 0 when it is neither.
    double height = 0;
};

struct RelatedProduct {
    std::string id;
    // The whole "name".
    std::string name;
    std::string kind;
    std::vector<RelatedArtwork> artwork;

    // The part before the first ":".
    std::string shownName() const;
};

struct RelatedSection {
    std::string title;
    // In the listing's order.
    std::vector<RelatedProduct> products;
};

class RelatedAppsListing {
public:
    enum Group : std::size_t { Bundles, FreeEditions, PaidEditions, Family, Others, kGroupCount };

    // The grouping words, family names and section titles in one place.
    struct Words {
        std::string_view bundleKind;
        std::string_view applicationKind;
        // In a bundle's shown name: the maker's complete bundle.
        std::string_view completeBundleWord;
        // In a shown name: a free edition (of either family).
        std::array<std::string_view, 2> freeWords;
        std::string_view productFamily;
        std::string_view secondFamily;
        std::array<std::string_view, kGroupCount> sectionTitles;
    };
    static const Words kWords;
    // Icons are taken from the first artwork taller than this.
    static constexpr double kIconMinimumHeight = 200;

    // The products of root "storePlatformData" → "lockup-room" → "results"
    // (an object), in document order; nothing when a level is missing or of
    // another type, or the text is no JSON.
    static std::optional<std::vector<RelatedProduct>> parse(std::string_view body);
    // Where a product goes; nothing for no section.
    static std::optional<Group> groupOf(const RelatedProduct& product);
    // The five sections (the free editions' always empty).
    static std::vector<RelatedSection> sections(const std::vector<RelatedProduct>& products);
    // The first artwork taller than kIconMinimumHeight.
    static const RelatedArtwork* iconArtwork(const RelatedProduct& product);
};

} // namespace orbelle::ui
