#include "games/shell/game_scene.h"

#include <algorithm>

#include "board/cuti.h"
#include "engine/action.h"
#include "engine/worker.h"
#include "frame/hard_key_layer.h"
#include "games/shell/game_services.h"

namespace brick {

GameScene::GameScene() = default;
GameScene::~GameScene() = default;

// Set-up runs here and not in the constructor because it calls virtual hooks, which would not
// reach the derived game while the base is being built. With a level, the level and settings must
// be in place before the save, since the load that follows overwrites the fields with what the
// record holds. A game that starts during set-up has already loaded its record by then, so the
// level given here replaces the loaded one.
vx::ScenePtr GameScene::makeScene(std::shared_ptr<GameScene> game, std::optional<int> level,
                                  const std::function<void()>& settings) {
    auto scene = vx::Scene::create();
    game->setUp();
    game->setName(kGameLayerName);
    scene->addChild(game);
    if (level) {
        game->setLevel(*level);
        if (settings) settings();
        game->saveGame();
        game->loadSaveData();
    }
    game->onSceneCreated(level.has_value());
    return scene;
}

void GameScene::setUp() {
    initBackground();
    loadSound();
    setScore(0);
    setHScore(recordedHighScore());
    setLevel(0);
    setIsSound(services::saves().getIsSound());
    lives_ = kStartLives;
    gameMap_ = makeFreeGameMap();
    setState(GAME_READY);
    initGame();
    buildFrame();
    auto keys = HardKeyLayer::create();
    keys->setKeyDelegate(this);
    addChild(keys);
    keepNewBests();
    if (startsDuringSetUp()) startGame(true);
}

// On a node of its own: the game stops and restarts its own node's timers at will.
void GameScene::keepNewBests() {
    auto keeper = vx::Node::create();
    keeper->schedule([this](float) {
        // The time played too is in the records within a second.
        keepTimePlayed();
        if (getHScore() <= bestKept_) return;
        saveProgress();
    }, kBestKeptWithin, "keep_new_bests");
    addChild(keeper);
}

FrameStyle GameScene::frameStyle() const {
    FrameStyle style;
    style.trueTypePanelFont = true;
    style.pauseIconVisible = false;
    style.soundIconOn = true;
    if (const GameInfo* game = findGame(gameType())) style.sceneName = game->name;
    styleFrame(style);
    return style;
}

std::vector<std::string> GameScene::soundsToPreload() const {
    return {"small_button.mp3", "start_game.mp3", "move.mp3", "shoot.mp3", "score_sound.mp3", "loose_sound.mp3"};
}

void GameScene::loadSound() {
    for (const auto& file : soundsToPreload()) services::sounds().preloadEffect(file);
    CONSOLE_LOG("exit loadsound");
}

void GameScene::loadSoundOnWorker() {
    // The worker only hands file names to the process-wide player, which outlives every scene;
    // it never touches the scene, which may be gone before it ends. Nothing waits for it.
    vx::runDetached([files = soundsToPreload()] {
        CONSOLE_LOG("enter loadsound");
        for (const auto& file : files) services::sounds().preloadEffect(file);
        CONSOLE_LOG("exit loadsound");
    });
}

// ---------------------------------------------------------------------------------------------
// Start, pause, resume

void GameScene::startGame(bool) {
    setIntroYIndex(19);
    loadSaveData();
    if (getChildByName("layer_Vexmo")) {
        if (getActionByTag(kTitleBlinkTag)) stopActionByTag(kTitleBlinkTag);
        removeChildByName("layer_Vexmo");
    }
    if (services::music().isBackgroundMusicPlaying()) services::music().stopBackgroundMusic();
    playSound("start_game.mp3");
    setIsMoveAble(true);
    stopAllActions();
    unscheduleAllCallbacks();
    removeAllChildrenWithTag(INTRO_CELL_TAG);
    CONSOLE_LOG("start game..");
    services::saves().noteGameStarted(gameType());
    setState(GAME_PLAYING);
    onGameStart();
}

void GameScene::pauseGame() {
    CONSOLE_LOG("pause game..");
    stopGameTimer();
    setState(GAME_PAUSED);
    setPauseIconVisible(true);
}

void GameScene::resumeGame() {
    if (getState() == GAME_PLAYING) return;
    CONSOLE_LOG("resume game..");
    restartGameTimer();
    setState(GAME_PLAYING);
    setPauseIconVisible(false);
}

void GameScene::onPauseBtn() {
    switch (getState()) {
    case GAME_READY: startGame(true); break;
    case GAME_PLAYING: pauseGame(); break;
    case GAME_PAUSED: resumeGame(); break;
    default: CONSOLE_LOG("invalid game state..."); break;
    }
}

void GameScene::onMusicBtn() {
    setIsSound(!getIsSound());
    setSoundIcon(getIsSound());
    // Stored at once, as the selector's switch is: a program killed later keeps it.
    services::saves().saveIsSound(getIsSound());
}

// ---------------------------------------------------------------------------------------------
// Reset, game over, leaving

void GameScene::resetGame() {
    if (getState() != GAME_READY) clearForReset();
    CONSOLE_LOG("enter reset game...");
    replaceWithFreshScene();
}

void GameScene::replaceWithFreshScene() {
    if (getState() == GAME_READY) return;
    keepBestScore();
    saveForReset();
    services::replaceScene(createFreshScene());
}

void GameScene::saveForReset() {
    setScore(0);
    saveGame();
}

void GameScene::onGameOver() {
    const GameOverSteps steps = gameOverSteps();
    if (!steps.advertAfterStopping) showAdvertisement();
    if (steps.sharesBest) services::saves().saveSharedHighScore(getHScore());
    const std::string sound = gameOverSound();
    if (!sound.empty()) playSound(sound);
    stopMovingObjects();
    if (steps.logged) CONSOLE_LOG("on game over...");
    stopAllActions();
    unscheduleAllCallbacks();
    if (steps.advertAfterStopping) showAdvertisement();
    if (steps.restartsAtOnce) {
        services::replaceScene(createFreshScene());
        return;
    }
    pauseGame();
    setScore(0);
    clearBoardModel();
    // Only the log line shows the second pause: the scene is replaced straight after.
    if (steps.pausesTwice) pauseGame();
    setState(GAME_OVER);
    resetGame();
}

void GameScene::onFirstKeyClick() {
    // The quick second press still belongs to this game, although the selector takes its place
    // now: it saves the game as it was before this press (its score too), then the program
    // ends or asks "Quit?" as the host's back key does.
    const GameValues beforeThePress = GameValues::of(*this);
    const GameType type = gameType();
    const bool saves = savesOnDoubleKey();
    setScore(0);
    saveGame();
    services::sounds().stopAllEffects();
    if (services::music().isBackgroundMusicPlaying()) services::music().stopBackgroundMusic();
    vx::ScenePtr home = services::host().homeScene(type);
    if (HardKeyLayer* keys = HardKeyLayer::findIn(home.get()))
        keys->carryFirstPress([beforeThePress, type, saves] {
            if (saves) services::saves().saveGame(type, &beforeThePress);
            services::host().quitAfterQuickSecondBack();
        });
    services::replaceScene(home);
}

void GameScene::onDoubleKey() {
    if (savesOnDoubleKey()) saveGame();
    services::host().quitAfterQuickSecondBack();
}

// ---------------------------------------------------------------------------------------------
// The saved record

void GameScene::showAdvertisement() const { services::host().showAdvertisement(); }

// The time of play, for the records: the console's clock while the game is in play (it stands
// still while the program is away or a page holds the game).
void GameScene::setState(GAME_STATE s) {
    const double now = services::clockSeconds();
    if (state_ == GAME_PLAYING && now > playingSince_) playedUnsaved_ += now - playingSince_;
    playingSince_ = now;
    state_ = s;
}

void GameScene::keepTimePlayed() {
    setState(state_);  // counts the play up to now
    if (playedUnsaved_ <= 0) return;
    services::saves().addTimePlayed(gameType(), playedUnsaved_);
    playedUnsaved_ = 0;
}

void GameScene::saveGame() {
    keepTimePlayed();
    bestKept_ = std::max(bestKept_, getHScore());
    services::saves().saveGame(gameType(), this);
}

void GameScene::saveProgress() {
    keepTimePlayed();
    bestKept_ = std::max(bestKept_, getHScore());
    GameValues leaving = GameValues::of(*this);
    leaving.score = 0;
    services::saves().saveGame(gameType(), &leaving);
}

void GameScene::loadSaveData() { services::saves().loadGame(gameType(), this); }

double GameScene::recordedHighScore() const {
    // Reads only the best of the record.
    struct BestOfRecord : SaveableGame {
        int best = 0;
        double getScore() const override { return 0; }
        double getHScore() const override { return best; }
        int getLevel() const override { return 0; }
        bool getIsSound() const override { return true; }
        void syncGameData(int, int hScore, int) override { best = hScore; }
    } record;
    services::saves().loadGame(gameType(), &record);
    return record.best;
}

// Example: a game that started from 500 loads a record of 300. The panel keeps 500 while bestKept_
// becomes 300, so the keeper finds 500 above 300 and stores it at its next tick.
void GameScene::syncGameData(int score, int hScore, int level) {
    setScore(score);
    // The panel's best never goes down: the record's, or the one this scene already holds (the
    // record's when it was set up, or one it reached since), whichever is larger.
    setHScore(std::max(static_cast<double>(hScore), getHScore()));
    bestKept_ = std::max(bestKept_, static_cast<double>(hScore));
    setLevel(level);
    showLevel();
    showScore();
    showHScore();
    setSoundIcon(getIsSound());
}

// ---------------------------------------------------------------------------------------------
// Buttons

void GameScene::onConsoleButton(ConsoleButton button, vx::TouchPhase phase) {
    const bool released = phase == vx::TouchPhase::Ended || phase == vx::TouchPhase::Canceled;
    switch (button) {
    case ConsoleButton::OnOff:
    case ConsoleButton::Music:
    case ConsoleButton::Reset:
    case ConsoleButton::SP:
        if (released) onSmallButton(button);
        return;
    case ConsoleButton::Left:
    case ConsoleButton::Right:
    case ConsoleButton::Up:
    case ConsoleButton::Down: onPadButton(button, phase); return;
    case ConsoleButton::Action:
        if (phase == vx::TouchPhase::Began) onActionPressed();
        else if (released) onActionReleased();
        return;
    case ConsoleButton::Like: return;
    case ConsoleButton::Back: return;  // the back key comes as a key, not a drawn button
    }
}

// The click comes first; MUSIC clicks after the switch, so only switching the sound on clicks.
void GameScene::onSmallButton(ConsoleButton button) {
    if (button == ConsoleButton::Music) {
        onMusicBtn();
        playClickIfSound();
        return;
    }
    playClickIfSound();
    switch (button) {
    case ConsoleButton::OnOff: onFirstKeyClick(); return;
    case ConsoleButton::Reset: resetGame(); return;
    // Reached by SP, the one small button not handled above.
    default: onPauseBtn(); return;
    }
}

GameScene::PadPress GameScene::padPress(ConsoleButton button) const {
    return button == ConsoleButton::Up ? PadPress::OnRelease : PadPress::Held;
}

void GameScene::onPadButton(ConsoleButton button, vx::TouchPhase phase) {
    const bool released = phase == vx::TouchPhase::Ended || phase == vx::TouchPhase::Canceled;
    auto press = [this, button] {
        switch (button) {
        case ConsoleButton::Left: onLeftBtn(); return;
        case ConsoleButton::Right: onRightBtn(); return;
        case ConsoleButton::Up: onUpBtn(); return;
        default: onDownBtn(); return;
        }
    };
    switch (padPress(button)) {
    case PadPress::Held:
        if (phase == vx::TouchPhase::Began) {
            press();
        } else if (released) {
            // Stops the scheduled repeats as well as the flag; clearing the flag alone would leave
            // the actions running.
            stopMoveRepeat();
            setIsMoving(false);
        }
        return;
    case PadPress::OnReleaseWithClick:
        if (!released) return;
        playClickIfSound();
        press();
        return;
    case PadPress::OnRelease:
        if (released) press();
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Held-button repeat. The actions run on this node, so they end with it.

void GameScene::registerMoveWithDir(DIRECTION dir) {
    moveHeld(dir);
    setIsMoving(true);
    setMoveDir(dir);
    auto firstRepeat = vx::Sequence::create(vx::DelayTime::create(kFirstRepeatDelay), vx::CallFunc::create([this] {
                                                moveHeld(getMoveDir());
                                                scheduleMove(getMoveDir());
                                            }));
    firstRepeat->setTag(kMoveFirstRepeatTag);
    runAction(firstRepeat);
}

void GameScene::scheduleMove(DIRECTION dir) {
    // The delay comes before the move, so the repeat does not add a second move at the instant of
    // the first one.
    auto step = vx::Sequence::create(vx::DelayTime::create(moveRepeatInterval(dir)),
                                     vx::CallFunc::create([this, dir] { moveHeld(dir); }));
    auto repeat = vx::RepeatForever::create(step);
    repeat->setTag(kMoveRepeatTag);
    runAction(repeat);
}

// Both tags are needed: a release before 0.16 s finds the delayed first repeat still pending, a
// later one finds the endless repeat.
void GameScene::stopMoveRepeat() {
    stopAllActionsByTag(kMoveRepeatTag);
    stopAllActionsByTag(kMoveFirstRepeatTag);
}

// ---------------------------------------------------------------------------------------------
// Board and panel helpers

void GameScene::updateGridPos(Grid* grid) {
    if (!grid || !getBoardMapData()) return;
    if (auto sprite = grid->getSprite()) sprite->setPosition(getBoardMapData()->getPositionFromGrid(grid->getX(), grid->getY()));
}

void GameScene::moveGrid(Grid* grid, DIRECTION dir) {
    // The cell must not be null here; only the picture update below checks for that.
    grid->move(dir, gameMap_);
    updateGridPos(grid);
}

void GameScene::playSound(const std::string& file) const {
    if (getIsSound()) services::sounds().playEffect(file);
}

void GameScene::playClickIfSound() const {
    if (getIsSound()) playClick();
}

// Removes the old row first, so it can be called after each change of lives. Four lives fill
// columns 0 to 3 of the row, and zero lives leave it empty.
void GameScene::drawLives() {
    removeAllChildrenWithTag(kLivesTag);
    const MapData* preview = getPreviewMapData();
    for (int i = 0; i < lives_; ++i) {
        auto cell = vx::Sprite::create("black_square.png");
        cell->setTag(kLivesTag);
        cell->setAnchorPoint({0, 0});
        if (preview) cell->setPosition(preview->getPositionFromGrid(i, kLivesRow));
        addChild(cell, 2);
    }
}

// Without a label this does nothing, so values may be set before the panel exists; the other two
// panel updates follow the same rule.
void GameScene::showScore() {
    if (auto* label = getScoreLabel()) label->setString(cuti::doubleToString(getScore()));
}

void GameScene::showHScore() {
    if (auto* label = getHiScoreLabel()) label->setString(cuti::doubleToString(getHScore()));
}

void GameScene::showLevel() {
    if (auto* label = getLevelLabel()) label->setString(cuti::doubleToString(getLevel()));
}

}  // namespace brick
