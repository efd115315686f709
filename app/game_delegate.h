// What the back key asks of a scene: a first press, and a quick second press.
#pragma once

namespace brick {

class GameDelegate {
public:
    virtual ~GameDelegate() = default;
    virtual void onFirstKeyClick() = 0;
    virtual void onDoubleKey() = 0;
};

}  // namespace brick
