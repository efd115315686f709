// One axis of an analogue stick read as two buttons. Pushed past the press threshold it reads
// -1 or +1; it lets go only once back inside the smaller release threshold, so a stick that
// wobbles around one threshold gives one press per push, not a burst.
#pragma once
#include <cstdlib>

namespace vx::sdl {

class StickAxis {
public:
    static constexpr int kPress = 16000;    // of 32767
    static constexpr int kRelease = 8000;

    // Takes a raw axis value; returns the new state (-1, 0, +1).
    int update(int value) {
        if (state_ != 0) {
            bool sameSide = (value > 0) == (state_ > 0);
            if (!sameSide && std::abs(value) >= kPress) state_ = value > 0 ? 1 : -1;  // flipped over
            else if (!sameSide || std::abs(value) < kRelease) state_ = 0;
        } else if (std::abs(value) >= kPress) {
            state_ = value > 0 ? 1 : -1;
        }
        return state_;
    }
    int state() const { return state_; }

private:
    int state_ = 0;
};

}  // namespace vx::sdl
