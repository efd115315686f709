// How a picture of an LCD's ink is divided into cells, for the afterglow: a lit dot is one cell,
// a picture of a whole board is its columns x rows; none (0 x 0): the picture is not ink.
#pragma once

namespace vx::sdl {

struct InkGrid {
    int columns = 0, rows = 0;
    bool ink() const { return columns > 0 && rows > 0; }
};

}  // namespace vx::sdl
