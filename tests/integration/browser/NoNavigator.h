#pragma once

#include "app/base/Navigator.h"

namespace orbelletest {

// A window that shows the browser page and does nothing else.
class NoNavigator final : public orbelle::app::Navigator {
public:
    void show(orbelle::app::Page) override {}
    orbelle::app::Page top() const override { return orbelle::app::Page::Browser; }
    void toggleMenu() override {}
    void closeMenu(bool) override {}
    void presentIntro() override {}
};

} // namespace orbelletest
