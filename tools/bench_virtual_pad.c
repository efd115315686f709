/* Loaded into the program by tools/bench_peer.sh (PAD=1): a game pad made by SDL itself is
 * connected as soon as the program starts SDL's pads, so the window is measured as it runs with
 * a pad plugged in. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>

int SDL_InitSubSystem(Uint32 flags) {
    static int (*start)(Uint32);
    if (!start) start = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_InitSubSystem");
    const int result = start(flags);
    if (result == 0 && (flags & SDL_INIT_GAMECONTROLLER))
        SDL_JoystickOpen(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                   SDL_CONTROLLER_BUTTON_MAX, 0));
    return result;
}
