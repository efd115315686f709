#include "engine/sdl/page_sound.h"

#ifdef __EMSCRIPTEN__  // browser build
#include <emscripten.h>

#include "engine/sdl/audio_sdl.h"

namespace vx::sdl {

namespace {

EM_JS(void, followPageSoundJs, (int audible), {
    if (Module.vexmoFollowSound) Module.vexmoFollowSound(!!audible);
});

}  // namespace

void followPageSound() { followPageSoundJs(sdlAudioAudible() ? 1 : 0); }

}  // namespace vx::sdl

// Asked by the page while its sound context runs: whether it may sleep.
extern "C" EMSCRIPTEN_KEEPALIVE int vx_sound_audible() { return vx::sdlAudioAudible() ? 1 : 0; }

#endif
