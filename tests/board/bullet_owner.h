// A test's owner of bullets: it holds them, records every report, can act inside a report, and
// deletes a bullet that reaches the edge.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "board/bullet.h"

namespace testing_support {

struct BulletOwner : brick::BulletDelegate {
    std::vector<std::unique_ptr<brick::Bullet>> bullets;
    std::vector<std::pair<int, int>> grids;
    std::vector<std::pair<int, int>> edges;
    std::function<void(brick::Bullet*)> answerGrid;

    void onBulletReachEdge(brick::Bullet* bullet) override {
        edges.emplace_back(bullet->getX(), bullet->getY());
        remove(bullet);
    }
    void onBulletReachGrid(int x, int y, brick::BULLET_TYPE, brick::Bullet* bullet) override {
        grids.emplace_back(x, y);
        if (answerGrid) answerGrid(bullet);
    }
    void remove(brick::Bullet* bullet) {
        auto it = std::find_if(bullets.begin(), bullets.end(), [&](auto& b) { return b.get() == bullet; });
        if (it == bullets.end()) return;
        std::unique_ptr<brick::Bullet> spent = std::move(*it);
        bullets.erase(it);
        spent->getSprite()->removeFromParent();
    }
};

}  // namespace testing_support
