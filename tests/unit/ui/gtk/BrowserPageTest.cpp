#include "GtkTestEnvironment.h"
#include "ui/gtk/BrowserPage.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <string>

namespace {

using orbelle::ui::gtk::BrowserPage;

constexpr std::size_t kLimit = 64;

class BrowserPageTest : public ::testing::Test, protected orbelletest::GtkInitialised {
protected:
    // Text at the cursor through the field's editable, the way a key or a
    // paste arrives.
    void type(const Glib::ustring& text) {
        Gtk::Entry& field = page.addressField();
        int position = field.get_position();
        field.insert_text(text, -1, position);
        field.set_position(position);
    }
    std::size_t shownLength() { return page.addressField().get_buffer()->get_length(); }

    Gtk::Label web;
    BrowserPage page{web, BrowserPage::Limits{kLimit}};
};

// Signed media addresses run to thousands of characters: typed or pasted,
// the field keeps every one of them, and so the address that loads.
TEST_F(BrowserPageTest, ALongAddressTypedOrPastedIsKeptWhole) {
    BrowserPage field{web};
    auto typeInto = [&](const Glib::ustring& text) {
        int position = field.addressField().get_position();
        field.addressField().insert_text(text, -1, position);
        field.addressField().set_position(position);
    };
    const std::string signedAddress = "https://media.example/v.m3u8?sig=" + std::string(6000, 's');
    for (char c : signedAddress)
        typeInto(std::string(1, c));
    EXPECT_EQ(field.addressText(), signedAddress);
    field.addressField().select_region(0, -1);
    field.addressField().delete_selection();
    typeInto(signedAddress + signedAddress);
    EXPECT_EQ(field.addressText(), signedAddress + signedAddress);
}

// Past what the toolkit's entry holds, a key or paste is refused whole,
// never cut.
TEST_F(BrowserPageTest, TypingKeyByKeyStopsAtTheLimit) {
    for (int key = 0; key < 10000; ++key)
        type("a");
    EXPECT_EQ(shownLength(), kLimit);
    EXPECT_EQ(page.addressText(), std::string(kLimit, 'a'));
}

TEST_F(BrowserPageTest, APasteThatWouldPassTheLimitIsRefusedWhole) {
    type("https://");
    type(std::string(kLimit, 'x'));
    EXPECT_EQ(page.addressText(), "https://");
    // Characters, not bytes, count.
    type(Glib::ustring(kLimit - 8, gunichar(0xE4)));
    EXPECT_EQ(shownLength(), kLimit);
}

TEST_F(BrowserPageTest, TheBrowsersOwnAddressIsShownWholeAndCanBeReplaced) {
    const std::string pageAddress = "https://example.test/?" + std::string(3 * kLimit, 'q');
    page.setAddressText(pageAddress);
    EXPECT_EQ(page.addressText(), pageAddress);
    type("z");
    EXPECT_EQ(page.addressText(), pageAddress);
    // Typing over the selected address replaces it.
    page.addressField().select_region(0, -1);
    page.addressField().delete_selection();
    type("example.org");
    EXPECT_EQ(page.addressText(), "example.org");
}

} // namespace
