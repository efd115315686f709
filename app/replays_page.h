// The replays page: the recordings kept of the last runs, newest first, each to be played (and,
// in the page, saved to a file), and a recording opened from a file (the page).
#pragma once
#include <memory>

namespace app {

class ConsolePage;
class PageHost;

std::unique_ptr<ConsolePage> makeReplaysPage(PageHost& host);

}  // namespace app
