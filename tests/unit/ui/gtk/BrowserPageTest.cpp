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

// The toolkit lays the field's whole text out on every key: typing far
// past the limit keeps the text, and so each key's work, bounded.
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
