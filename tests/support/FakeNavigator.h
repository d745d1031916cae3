#pragma once

// The screens' navigator for the browser screen's tests: records what it is
// asked to show, toggle and present; its top page is the test's to set.

#include "app/base/Navigator.h"

#include <vector>

namespace orbelletest {

class FakeNavigator final : public orbelle::app::Navigator {
public:
    void show(orbelle::app::Page page) override { shown.push_back(page); }
    orbelle::app::Page top() const override { return topPage; }
    void toggleMenu() override { ++toggles; }
    void closeMenu(bool) override {}
    void presentIntro() override { ++intros; }

    std::vector<orbelle::app::Page> shown;
    orbelle::app::Page topPage = orbelle::app::Page::Browser;
    int toggles = 0;
    int intros = 0;
};

} // namespace orbelletest
