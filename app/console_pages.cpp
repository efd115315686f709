/*
 * Finds the console's pages in one fixed table, by name or by command; both searches give a
 * pointer into that table, good for the whole run, or nullptr when no row matches.
 */
#include "app/console_pages.h"

#include <algorithm>

namespace app {

namespace {
constexpr PageName kPages[] = {
    {"keys", kKeysPageCommand},         {"menu", kMenuPageCommand},       {"settings", kSettingsPageCommand},
    {"records", kRecordsPageCommand},   {"replays", kReplaysPageCommand},
};
}  // namespace

std::span<const PageName> pageNames() { return kPages; }

const PageName* pageNamed(std::string_view name) {
    auto it = std::find_if(std::begin(kPages), std::end(kPages), [&](const PageName& p) { return name == p.name; });
    return it == std::end(kPages) ? nullptr : &*it;
}

// Yes (101) and no (102) match no row: nullptr.
const PageName* pageOfCommand(int command) {
    auto it = std::find_if(std::begin(kPages), std::end(kPages), [&](const PageName& p) { return p.command == command; });
    return it == std::end(kPages) ? nullptr : &*it;
}

}  // namespace app
