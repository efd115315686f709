// The console's pages by name: the keys page, the menu and the pages it opens. A script opens
// one by its name as it presses a button ("40 tap settings"), a key or pad button by its command,
// a touch on the console's name plate opens the menu.
#pragma once
#include <memory>
#include <span>
#include <string_view>

namespace app {

class ConsolePage;
class PageHost;

// The program's commands beyond the console's buttons (the keys give them, see key_bindings).
inline constexpr int kKeysPageCommand = 100;
inline constexpr int kYesCommand = 101;
inline constexpr int kNoCommand = 102;
inline constexpr int kMenuPageCommand = 110;
inline constexpr int kSettingsPageCommand = 111;
inline constexpr int kRecordsPageCommand = 112;
inline constexpr int kReplaysPageCommand = 113;

// A page's name in scripts and dumps, and its key's command: a press opens the page, or closes
// it when it is the one up.
struct PageName {
    const char* name;
    int command;
};
std::span<const PageName> pageNames();
const PageName* pageNamed(std::string_view name);
const PageName* pageOfCommand(int command);

// The page of this name, made for the host (app/menu_page.cpp); nullptr for the keys page (the
// overlays draw it themselves) and a name without a page.
std::unique_ptr<ConsolePage> makePage(std::string_view name, PageHost& host);

}  // namespace app
