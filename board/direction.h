// The four one-cell steps on the board and the process-wide table of their (dx, dy).
#pragma once
#include <array>

namespace brick {

enum DIRECTION { UP = 0, RIGHT = 1, LEFT = 2, DOWN = 3 };

struct Step {
    int dx, dy;
};

// In DIRECTION order: UP (0, -1), RIGHT (+1, 0), LEFT (-1, 0), DOWN (0, +1). Row 0 is the top.
inline constexpr std::array<Step, 4> kDirectionSteps{{{0, -1}, {1, 0}, {-1, 0}, {0, 1}}};

inline Step stepOf(DIRECTION d) { return kDirectionSteps[static_cast<int>(d) & 3]; }

}  // namespace brick
