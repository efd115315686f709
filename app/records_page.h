// The records page (app/console_page.h).
#pragma once
#include <memory>

#include "app/console_page.h"

namespace app {

std::unique_ptr<ConsolePage> makeRecordsPage(PageHost& host);

}  // namespace app
