#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbelle::ui {

// What the share popover hands each target: a text worded per target and
// an address chosen per target, both about the found video V and the page
// S. Only the mail target exists on this platform; the others are kept so
// the wording stays in one place.
class ItemSources {
public:
    enum class Target { Placeholder, Facebook, Twitter, Mail, Other };

    // The subject of every shared item: "Orbelle for Razu TV".
    static std::string subject();
    // The text: "I'm streaming V with Orbelle for Razu TV from" for mail,
    // V for any other target, empty as placeholder.
    static std::string text(Target target, std::string_view videoAddress);
    // The address: the page for Facebook, Twitter and mail, else the video.
    static std::string address(Target target, std::string_view videoAddress, std::string_view websiteAddress);
    // The mail composer's argument vector: xdg-email with the subject and
    // the mail text followed by the mail address.
    static std::vector<std::string> mailCommand(std::string_view videoAddress, std::string_view websiteAddress);
};

} // namespace orbelle::ui
