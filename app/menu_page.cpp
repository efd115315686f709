// The menu, and the one list of the pages it opens.
#include <string>

#include "app/console_page.h"
#include "app/console_pages.h"
#include "app/records_page.h"
#include "app/replays_page.h"
#include "app/settings_page.h"

namespace app {

namespace {

struct MenuItem {
    const char* page;     // its name in app/console_pages.cpp
    const char* caption;  // its row in the menu
    std::unique_ptr<ConsolePage> (*make)(PageHost& host);  // nullptr: the keys page
};

// The array's order is the order of the rows, and an entry with a maker is also what makePage
// finds by name.
constexpr MenuItem kMenu[] = {
    {"keys", "KEYS", nullptr},
    {"settings", "SETTINGS", makeSettingsPage},
    {"records", "RECORDS", makeRecordsPage},
    {"replays", "REPLAYS", makeReplaysPage},
};

class MenuPage : public ConsolePage {
public:
    explicit MenuPage(PageHost& host) : host_(host) {}
    std::string name() const override { return "menu"; }
    std::string title() const override { return "MENU"; }
    std::vector<PageRow> rows() override {
        std::vector<PageRow> rows;
        // Each action owns a copy of the page name but only a pointer to this page, so it must not
        // run once the page is destroyed.
        for (const MenuItem& item : kMenu)
            rows.push_back({item.caption, "", [this, page = std::string(item.page)] { host_.openPage(page); }, {}});
        rows.push_back({"BACK TO THE CONSOLE", "", [this] { host_.closePage(); }, {}});
        return rows;
    }

private:
    // Not owned: the host has to outlive the page.
    PageHost& host_;
};

}  // namespace

std::unique_ptr<ConsolePage> makePage(std::string_view name, PageHost& host) {
    if (name == "menu") return std::make_unique<MenuPage>(host);
    // An entry without a maker ends in nullptr just as an unknown name does, so callers must
    // handle a null page.
    for (const MenuItem& item : kMenu)
        if (name == item.page && item.make) return item.make(host);
    return nullptr;
}

}  // namespace app
