// The tanks of the tank battle: a front cell (the barrel) and five body cells, one square per
// cell; the player's tank has a seventh cell at the rear centre. A tank decides whether it may
// stand, advance or turn in place among the other tanks; the computer's tank also picks its
// own actions on a timer. Tanks report to their owner through TankDelegate and apply no rules.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "board/direction.h"
#include "board/map_data.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/tile_layer.h"
#include "engine/types.h"
#include "board/bullet.h"

namespace brick {

// Per direction, the offsets of body cells 1 to 5 from the front cell; cell 1 is the body centre.
inline constexpr std::array<std::array<vx::Vec2, 5>, 4> TANK_SHAPE{{
    {{{0, 1}, {-1, 1}, {-1, 2}, {1, 1}, {1, 2}}},       // UP
    {{{-1, 0}, {-1, -1}, {-2, -1}, {-1, 1}, {-2, 1}}},  // RIGHT
    {{{1, 0}, {1, -1}, {2, -1}, {1, 1}, {2, 1}}},       // LEFT
    {{{0, -1}, {-1, -1}, {-1, -2}, {1, -1}, {1, -2}}},  // DOWN
}};

// Per direction, the player's rear centre cell as an offset from the front cell.
inline constexpr std::array<vx::Vec2, 4> TANK_REAR_CELL{{{0, 2}, {-2, 0}, {2, 0}, {0, -2}}};

// Seconds before a computer tank's next action, by index 0 to 9 (spread by +-15 % each time).
inline constexpr std::array<float, 10> AI_ACTION_DELAY{1.4f, 1.3f, 1.2f, 1.1f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f};

// A tank of this many cells is the player's.
inline constexpr size_t kPlayerTankCells = 7;

// Action tags on a tank's front square.
inline constexpr int HIT_BLINK_TAG = 353563;
inline constexpr int kProtectionTag = 353564;
inline constexpr int kAIActionTag = 353565;

inline constexpr float kProtectionSeconds = 2.0f;
inline constexpr float kHitBlinkStep = 0.08f;

class Tank;

// Implemented by the owner of the tanks. onAIActionRequest may delete the tank that asks.
class TankDelegate {
public:
    virtual ~TankDelegate() = default;
    // The owner takes the bullet (it becomes the bullet's delegate and puts its square on the scene).
    virtual void onTankShoot(std::unique_ptr<Bullet> bullet, bool fromPlayer) = 0;
    virtual void onAIActionRequest(Tank* tank) = 0;
};

using TankCells = std::vector<vx::Vec2>;

class Tank {
public:
    // Builds a tank facing dir with its front cell at (x, y) and places it among tanks, the
    // tanks on the board; getIsAvailable() tells whether it fits. layer (not owned) places the squares.
    Tank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
         const std::vector<Tank*>& tanks);
    // Cancels the timers on its squares (they call into this tank); leaves the squares on the scene.
    virtual ~Tank();
    Tank(const Tank&) = delete;
    Tank& operator=(const Tank&) = delete;

    // Every point lies on the board.
    static bool isInside(const TankCells& points);
    // No point is a cell of a placed tank (with skipSelf, a tank whose cells are this one's is skipped).
    bool isNotOverLap(const TankCells& points, const std::vector<Tank*>& tanks, bool skipSelf) const;
    // The player may always stand; a computer tank only where it could advance one cell.
    bool isTankMoveable(const std::vector<Tank*>& tanks);
    // Advances one cell when d is the facing direction, else turns in place to d (the body centre
    // stays). With testOnly nothing changes. A refused move or turn leaves the tank as it was.
    bool moveWithDirection(DIRECTION d, const std::vector<Tank*>& tanks, bool testOnly);
    // Re-places the tank facing d with its front cell at (x, y).
    bool resetWithDirAndPos(DIRECTION d, int x, int y, const std::vector<Tank*>& tanks, bool testOnly);
    // Fires one bullet from the front cell, handed to the delegate; without a delegate, nothing.
    void shoot();
    bool checkHit(int x, int y) const;
    // Puts every square on layer at z-order 100.
    virtual void addToLayer(vx::Node* layer);
    // Stops every square's actions and timers and hides it.
    void removeFromScene();
    void setVisible(bool visible);

    int getXTop() const { return xTop_; }
    void setXTop(int v) { xTop_ = v; }
    int getYTop() const { return yTop_; }
    void setYTop(int v) { yTop_ = v; }
    float getDeltaX() const { return deltaX_; }
    void setDeltaX(float v) { deltaX_ = v; }
    float getDeltaY() const { return deltaY_; }
    void setDeltaY(float v) { deltaY_ = v; }
    DIRECTION getDir() const { return dir_; }
    void setDir(DIRECTION d) { dir_ = d; }
    vx::TileLayer* getMapLayer() const { return mapLayer_; }
    void setMapLayer(vx::TileLayer* l) { mapLayer_ = l; }
    TankCells getPointList() const { return pointList_; }
    void setPointList(const TankCells& points) { pointList_ = points; }
    std::vector<vx::SpritePtr> getGridList() const { return gridList_; }
    void setGridList(const std::vector<vx::SpritePtr>& squares) { gridList_ = squares; }
    bool getIsAvailable() const { return isAvailable_; }
    void setIsAvailable(bool v) { isAvailable_ = v; }
    MapData* getMapData() const { return mapData_; }
    void setMapData(MapData* m) { mapData_ = m; }
    TankDelegate* getDelegate() const { return delegate_; }
    void setDelegate(TankDelegate* d) { delegate_ = d; }

    // The cells without a copy.
    const TankCells& cells() const { return pointList_; }
    bool isPlayer() const { return pointList_.size() == kPlayerTankCells; }

protected:
    // A new square for cell, placed on its tile and kept.
    void appendSquare(vx::Vec2 cell);
    // Moves square i to the tile of cell i.
    void placeSquares();
    void placeSquare(vx::Sprite& square, vx::Vec2 cell) const;
    vx::Sprite* frontSquare() const { return gridList_.empty() ? nullptr : gridList_.front().get(); }

    int xTop_, yTop_;
    float deltaX_, deltaY_;
    DIRECTION dir_;
    vx::TileLayer* mapLayer_;
    TankCells pointList_;
    std::vector<vx::SpritePtr> gridList_;
    bool isAvailable_ = false;
    MapData* mapData_ = nullptr;
    TankDelegate* delegate_ = nullptr;
};

class PlayerTank : public Tank {
public:
    PlayerTank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
               const std::vector<Tank*>& tanks);

    // Adds the rear cell, puts all seven squares on layer, then protects the tank.
    void addToLayer(vx::Node* layer) override;
    // Cannot be hit for the next 2.0 s (a protection already running starts again).
    void resetHitState();
    // True when the hit counts (the tank was not protected): a life less, five blinks, protection.
    bool onGetHit();

    int getLife() const { return life_; }
    void setLife(int v) { life_ = v; }
    int getEffectCount() const { return effectCount_; }
    void setEffectCount(int v) { effectCount_ = v; }
    bool getIsHitAble() const { return isHitAble_; }
    void setIsHitAble(bool v) { isHitAble_ = v; }

private:
    void blinkStep();

    int life_ = 4;
    int effectCount_ = 0;
    bool isHitAble_ = false;
};

class AITank : public Tank {
public:
    AITank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
           const std::vector<Tank*>& tanks);

    // The delay before the next action: AI_ACTION_DELAY[index] spread by r in [0, 1) to +-15 %.
    static float actionDelay(int index, double r);
    // Arms the one pending action timer; when it fires the delegate is asked for an action.
    void startAI(int index);
    // Shoots or moves (a refused move is replaced by a new draw), then arms the next action.
    void performAI(int index, const std::vector<Tank*>& tanks);
    // Cancels the pending action; the squares stay visible.
    void pause();
};

}  // namespace brick
