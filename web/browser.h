// What the browser build adds to the program: a store that goes to the page's persistent
// storage after every write, and the functions the page (and its test) call.
#pragma once
#include "app/runner_options.h"

namespace web {

// The device store in --data-dir (the page mounts its persistent storage at "/data"), handed
// to the page's storage after each write.
void installBrowserStore(const runner::Options& options);

}  // namespace web
