// The headless runner's script parser: any bytes give events or one error naming a line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/runner_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto events = runner::parseScript(text, &error);
    if (!events) {
        if (error.rfind("script line ", 0) != 0) std::abort();
        return 0;
    }
    int64_t last = -1;
    for (const auto& e : *events) {
        if (e.frame < last || e.frame < 0 || e.frame > runner::kMaxScriptFrame + 1) std::abort();
        if (*brick::nameOf(e.target) == 0 || e.line < 1) std::abort();
        last = e.frame;
    }
    return 0;
}
