/*
 * Starts the game on the director and guards the player's progress when the application loses the
 * screen or ends. Launch settles the frame, scale and asset paths before the first scene is built.
 * Going to the background saves, then pauses, then stops the animation, while quitting only saves.
 */
#include "app/app_delegate.h"

#include "app/game_registry.h"
#include "engine/file_utils.h"
#include "frame/console_view.h"
#include "frame/game_delegate.h"
#include "games/shell/game_scene.h"

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

std::unique_ptr<AppDelegate>& appDelegateHolder() {
    // Built on the first call and empty until a caller assigns through the returned reference.
    static std::unique_ptr<AppDelegate> holder;
    return holder;
}

const std::vector<std::string>& AppDelegate::assetDirectories() {
    static const std::vector<std::string> dirs{"image",    "image/Brick_Vexmo", "image/3x", "sound",
                                               "level_map", "letter_map",        "fonts"};
    return dirs;
}

void AppDelegate::addMyPath() { vx::FileUtils::instance().setSearchPaths(assetDirectories()); }

vx::ScenePtr AppDelegate::createFirstScene() { return createHomeFirstScene(); }

bool AppDelegate::applicationDidFinishLaunching() {
    auto* director = vx::Director::getInstance();
    // A frame set before launch is kept, and its size decides the scale below.
    if (!vx::getScreenFrame()) vx::setScreenFrame(vx::ScreenFrame::create("Vexmo"));
    vx::Size visible = vx::getScreenFrame()->getVisibleSize();
    director->setVisibleSize(visible);
    // A visible height of 960 gives 2.0, and 1920 gives 1.0.
    director->setContentScaleFactor(1920.0f / visible.height);
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0f / 60);
    // Must precede createFirstScene(), so that files looked up while the scene is built are found.
    addMyPath();
    director->runWithScene(createFirstScene());
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    // A phone may end a program in the background without a word.
    saveRunningScene();
    // A game in play pauses as S/P pauses it and stays paused until the player goes on.
    if (auto* game = dynamic_cast<brick::GameScene*>(
            brick::findConsoleView(vx::Director::getInstance()->getRunningScene())))
        if (game->getState() == brick::GAME_PLAYING) game->pauseGame();
    vx::Director::getInstance()->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground() { vx::Director::getInstance()->startAnimation(); }

void AppDelegate::applicationWillQuit() { saveRunningScene(); }

void AppDelegate::saveRunningScene() {
    vx::Scene* scene = vx::Director::getInstance()->getRunningScene();
    if (!scene) return;
    // Only direct children are checked, so a GameDelegate nested deeper would not be saved.
    for (const auto& child : scene->getChildren())
        if (auto* delegate = dynamic_cast<brick::GameDelegate*>(child.get())) delegate->saveProgress();
}
