// A bare scene with the console frame, for the frame and intro tests: records the button
// phases and the intro end steps it receives.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/headless/readout.h"
#include "frame/console_command.h"
#include "frame/console_scene.h"
#include "tests/support/headless_app.h"

namespace frame_test {

inline brick::FrameStyle homeStyle() {
    brick::FrameStyle s;
    s.likeButton = true;
    s.titlePicture = true;
    s.trueTypePanelFont = false;
    s.pauseIconVisible = true;
    s.soundIconOn = true;
    s.sceneName = "home";
    return s;
}

// A game's frame: no like button, TrueType panel, hidden pause icon, "Goal" as the fourth pair.
inline brick::FrameStyle carStyle() {
    brick::FrameStyle s;
    s.likeButton = false;
    s.titlePicture = true;
    s.trueTypePanelFont = true;
    s.pauseIconVisible = false;
    s.soundIconOn = false;
    s.speedCaption = "Goal";
    s.speedValue = "0";
    s.sceneName = "car";
    return s;
}

// Touches on the console's buttons go to a router as their commands, as the program sends them.
struct RoutedTouches {
    RoutedTouches() {
        vx::Director::getInstance()->setTouchCommandHandler([this](const vx::Command& c) { commands.send(c); });
    }
    ~RoutedTouches() { vx::Director::getInstance()->setTouchCommandHandler(nullptr); }
    RoutedTouches(const RoutedTouches&) = delete;
    RoutedTouches& operator=(const RoutedTouches&) = delete;
    brick::CommandRouter commands;
};

class TestConsoleScene : public brick::ConsoleScene {
public:
    explicit TestConsoleScene(brick::FrameStyle style) : style_(std::move(style)) {}

    brick::FrameStyle frameStyle() const override { return style_; }
    void onConsoleButton(brick::ConsoleButton button, vx::TouchPhase phase) override {
        presses.emplace_back(button, phase);
        ++*deliveries;
    }
    void onFirstKeyClick() override {}
    void onDoubleKey() override {}
    void onIntroFinished() override { introFinishedAt.push_back(vx::Director::getInstance()->getTotalFrames()); }
    void onQuickIntroFinished(bool flag) override {
        quickFinished.emplace_back(vx::Director::getInstance()->getTotalFrames(), flag);
    }

    // Takes the title picture off the scene and lets it go, leaving its blink running.
    void dropTitlePicture() {
        removeChildByName("layer_Vexmo");
        titleMap_.reset();
    }

    using brick::ConsoleScene::showPanelValues;
    using brick::ConsoleScene::startNormalIntro;

    std::vector<std::pair<brick::ConsoleButton, vx::TouchPhase>> presses;
    // Outlives the scene, so a test can see whether a late button call reached it.
    std::shared_ptr<int> deliveries = std::make_shared<int>(0);
    std::vector<int64_t> introFinishedAt;
    std::vector<std::pair<int64_t, bool>> quickFinished;

private:
    brick::FrameStyle style_;
};

struct BuiltScene {
    vx::ScenePtr scene;
    std::shared_ptr<TestConsoleScene> layer;
};

// Builds the layer as the scenes do (background, then the frame) and runs it.
inline BuiltScene buildAndRun(const brick::FrameStyle& style) {
    BuiltScene b;
    b.layer = std::make_shared<TestConsoleScene>(style);
    b.layer->initBackground();
    b.layer->buildFrame();
    b.scene = vx::Scene::create();
    b.scene->addChild(b.layer);
    testing_support::runScene(b.scene);
    return b;
}

// The board as a player sees it, one string per row ('#' lit, '.' dark), sampled at the cell centres.
inline std::vector<std::string> boardRows(const brick::ConsoleScene& layer, const vx::Node& root) {
    const brick::MapData* map = layer.boardMapData();
    std::vector<std::string> rows;
    if (!map || !map->getMapLayer()) return rows;
    vx::Size tile = map->getMapLayer()->getMapTileSize();
    std::vector<vx::Vec2> points;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            vx::Vec2 p = map->getPositionFromGrid(x, y);
            points.push_back({p.x + 0.5f * tile.width, p.y + 0.5f * tile.height});
        }
    vx::PointSampler sampler(points);
    sampler.sample(root);
    for (int y = 0; y < 20; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) row += vx::isLitColor(sampler.colors()[y * 10 + x]) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

inline int countIntroCells(const vx::Node& layer) {
    int n = 0;
    for (auto& c : layer.getChildren())
        if (c->getName().rfind("intro_grid_", 0) == 0) ++n;
    return n;
}

}  // namespace frame_test
