// The occupancy map of the 10 x 20 board: gameMap[x][y], 1 = free, 0 = occupied; row 0 on top.
#pragma once
#include <vector>

namespace brick {

inline constexpr int kBoardCols = 10;
inline constexpr int kBoardRows = 20;

using GameMap = std::vector<std::vector<int>>;

// A map of 10 columns of 20 free cells.
inline GameMap makeFreeGameMap() { return GameMap(kBoardCols, std::vector<int>(kBoardRows, 1)); }

inline bool isInsideBoard(int x, int y) { return x >= 0 && x < kBoardCols && y >= 0 && y < kBoardRows; }

// A row is complete when every column of it is occupied.
inline bool isRowComplete(const GameMap& map, int y) {
    for (int x = 0; x < kBoardCols; ++x)
        if (map[x][y] != 0) return false;
    return true;
}

}  // namespace brick
