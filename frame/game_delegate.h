// What the back key asks of a scene (a first press, and a quick second press), and what the
// application asks of it on every other way out.
#pragma once

namespace brick {

class GameDelegate {
public:
    virtual ~GameDelegate() = default;
    virtual void onFirstKeyClick() = 0;
    virtual void onDoubleKey() = 0;
    // The application quits or goes to the background: store what the player must not lose,
    // changing nothing on the screen.
    virtual void saveProgress() {}
};

}  // namespace brick
