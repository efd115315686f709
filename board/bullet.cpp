#include "board/bullet.h"

#include "board/game_map.h"
#include "engine/action.h"

namespace brick {

Bullet::Bullet(int x, int y, int vx, int vy, MapData* map) : MovingCell(x, y, vx, vy), map_(map) {
    sprite_ = vx::Sprite::create("black_square.png");
    sprite_->setAnchorPoint({0, 0});
    if (map_) sprite_->setPosition(map_->getPositionFromGrid(x_, y_));
}

Bullet::~Bullet() {
    if (sprite_) sprite_->stopAllActionsByTag(kBulletStepTag);
}

void Bullet::startMove() {
    if (!sprite_) return;
    sprite_->stopAllActionsByTag(kBulletStepTag);  // never two timers on one bullet
    auto step = vx::Sequence::create(vx::DelayTime::create(bulletMoveDelay_), vx::CallFunc::create([this] { move(); }));
    auto repeat = vx::RepeatForever::create(step);
    repeat->setTag(kBulletStepTag);
    sprite_->runAction(repeat);
}

bool Bullet::move() {
    x_ += vx_;
    y_ += vy_;
    if (!isInsideBoard(x_, y_)) {
        if (BulletDelegate* d = delegate_) d->onBulletReachEdge(this);
        return false;
    }
    if (map_ && sprite_) sprite_->setPosition(map_->getPositionFromGrid(x_, y_));
    const int x = x_, y = y_;
    const BULLET_TYPE type = type_;
    if (BulletDelegate* d = delegate_) d->onBulletReachGrid(x, y, type, this);
    return true;
}

void Bullet::pause() {
    if (!sprite_) return;
    sprite_->stopAllActions();
    sprite_->setVisible(false);
}

}  // namespace brick
