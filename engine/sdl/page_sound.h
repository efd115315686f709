// The page's sound context asleep while nothing can be heard (browser build). SDL's sound in the
// page mixes every buffer the context asks for on the page's own thread, silence or not; a
// suspended context asks for none. The page (pre.js) suspends and resumes it; this tells it.
#pragma once

namespace vx::sdl {

// Called after each pass of the page's loop: when something can be heard, the context is resumed
// before the mixer has taken a sample of it, so no sound loses its start.
void followPageSound();

}  // namespace vx::sdl
