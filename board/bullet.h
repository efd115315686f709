// A bullet: one lit cell that steps across the board on a repeating timer and tells its owner
// where it got to. The tank battle's and the shooter's. The bullet applies no rules; its
// owner decides what a cell or the edge means and deletes the bullet when it is spent.
#pragma once
#include "board/map_data.h"
#include "board/moving_cell.h"

namespace brick {

enum BULLET_TYPE { PLAYER_BULLET = 0, AI_BULLET = 1 };

class Bullet;

// Implemented by the bullet's owner. Either call may delete the bullet that makes it.
class BulletDelegate {
public:
    virtual ~BulletDelegate() = default;
    virtual void onBulletReachEdge(Bullet* bullet) = 0;
    virtual void onBulletReachGrid(int x, int y, BULLET_TYPE type, Bullet* bullet) = 0;
};

// Tag of the stepping timer on the bullet's square.
inline constexpr int kBulletStepTag = 353566;
inline constexpr float kBulletMoveDelay = 0.12f;

class Bullet : public MovingCell {
public:
    // A bullet at (x, y) stepping (vx, vy) per move, placed through map (not owned).
    Bullet(int x, int y, int vx, int vy, MapData* map);
    // Cancels the stepping timer (it calls into this bullet); leaves the square on the scene.
    virtual ~Bullet();
    Bullet(const Bullet&) = delete;
    Bullet& operator=(const Bullet&) = delete;

    // Steps every getBulletMoveDelay() seconds (the value now), the first step one delay from now.
    void startMove();
    // One step. Off the board: onBulletReachEdge and false (the square stays). On the board: the
    // square follows, onBulletReachGrid and true. Nothing of the bullet is used after either call.
    bool move();
    // Stops the stepping and hides the square.
    void pause();

    float getBulletMoveDelay() const { return bulletMoveDelay_; }
    void setBulletMoveDelay(float d) { bulletMoveDelay_ = d; }
    MapData* getMap() const { return map_; }
    void setMap(MapData* m) { map_ = m; }
    BulletDelegate* getDelegate() const { return delegate_; }
    void setDelegate(BulletDelegate* d) { delegate_ = d; }
    BULLET_TYPE getType() const { return type_; }
    void setType(BULLET_TYPE t) { type_ = t; }

private:
    float bulletMoveDelay_ = kBulletMoveDelay;
    MapData* map_;
    BulletDelegate* delegate_ = nullptr;
    BULLET_TYPE type_ = PLAYER_BULLET;
};

}  // namespace brick
