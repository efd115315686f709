// The console's game selector (being written: for now a stand-in that games return to).
#pragma once
#include "engine/director.h"

namespace brick {

class HomeScene {
public:
    // A home scene in the selecting state with this game shown.
    static vx::ScenePtr createWithActiveGame(int game);
};

}  // namespace brick
