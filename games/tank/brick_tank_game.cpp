/*
 * Runs the tank battle scene, which owns the player's tank, the computer tanks and one bullet list
 * for each side. A start places the player and then the computer tanks; from there the pieces
 * drive the play through delegate calls: a shot hands its bullet over, a timer asks for a computer
 * tank's next action, and a bullet reports the cells and the edge it reaches. Hits change score or
 * lives, and enough kills lead to the level-up, which empties the board before the intro and the
 * next start. Tanks and bullets can be deleted inside these calls, so pointers to them must not be
 * used afterwards.
 */
#include "games/tank/brick_tank_game.h"

#include <algorithm>
#include <cstdlib>

#include "engine/action.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

// Needs r in [0, 1): 0.6 gives 2.4 and so direction 2, while 1.0 would give 4, past the last
// direction.
DIRECTION randomDirection(double r) { return static_cast<DIRECTION>(static_cast<int>(4 * r)); }

// The pointers own nothing and go stale as soon as the scene drops the piece.
template <class T>
std::vector<T*> viewOf(const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<T*> out;
    out.reserve(owned.size());
    for (const auto& p : owned) out.push_back(p.get());
    return out;
}

// Takes the squares off the scene (their timers go with them).
void removeSquares(Tank& tank) {
    // Hiding alone would leave the squares attached to the scene, so they are detached as well.
    tank.removeFromScene();
    for (const auto& square : tank.getGridList()) square->removeFromParent();
}

}  // namespace

BrickTankGame::BrickTankGame() = default;
BrickTankGame::~BrickTankGame() = default;

// ---------------------------------------------------------------------------------------------
// Set-up

void BrickTankGame::styleFrame(FrameStyle& style) const {
    style.titlePicture = false;
    style.speedPair = false;
}

void BrickTankGame::loadSound() {
    for (const char* file : {"explosion.mp3", "move.mp3", "shoot.mp3", "small_button.mp3", "small_explosion.mp3",
                             "start_game.mp3"})
        services::sounds().preloadEffect(file);
}

void BrickTankGame::initGame() {
    isShootAble_ = true;
    setIsMoving(false);
    startUp_ = false;
}

void BrickTankGame::onSceneCreated(bool) { startGame(true); }

// ---------------------------------------------------------------------------------------------
// Start, level up, reset, game over

void BrickTankGame::startGame(bool withSound) {
    // A pause during the level-up intro holds over the restart.
    const bool keepPaused = getState() == GAME_PAUSED;
    // This also cancels a running shoot cooldown, whose callback would have freed the button;
    // hence isShootAble_ is set again below.
    stopAllActions();
    unscheduleAllCallbacks();
    // No bullet survives into a new level, not even one fired during the level-up wipe.
    discardBullets();
    loadSaveData();
    isShootAble_ = true;
    setIsMoving(false);
    levelScore_ = 0;
    drawLives();
    if (withSound) playSound("start_game.mp3");
    removeAllChildrenWithTag(INTRO_CELL_TAG);
    setIntroYIndex(19);
    setState(GAME_PLAYING);
    // The order matters: the player is placed while it is still unlisted, then listed, so that the
    // computer tanks drawn next keep off its cells. Old computer tanks are not cleared here;
    // onLevelUp has done that, and a fresh scene has none.
    placePlayer();
    playerListed_ = player_ != nullptr;
    if (player_) player_->resetHitState();
    for (int i = 0; i < AI_TANK_COUNT[levelIndex()]; ++i) addAITank();
    // Set when enough levels were completed; the advertisement waits for this start instead of
    // interrupting the level-up.
    if (startUp_) {
        startUp_ = false;
        showAdvertisement();
    }
    // Comes last, because the state was set to playing above and the new tanks have armed their
    // timers.
    if (keepPaused) pauseGame();
}

// The player's tank is built once and then re-placed, so a level-up keeps the object and its
// squares. Facing up from (1, 17) it covers columns 0 to 2 and rows 17 to 19.
void BrickTankGame::placePlayer() {
    if (player_) {
        player_->resetWithDirAndPos(UP, kPlayerStartX, kPlayerStartY, getTankList(), false);
        return;
    }
    player_ = std::make_unique<PlayerTank>(kPlayerStartX, kPlayerStartY, UP, getBoardLayer(), getBoardOriginX(), getBoardOriginY(),
                                           getTankList());
    if (!player_->getIsAvailable()) return;
    player_->addToLayer(this);
    player_->setMapData(getBoardMapData());
    player_->setDelegate(this);
}

// Random places until one fits; with at most six computer tanks and the player a place exists.
void BrickTankGame::addAITank() {
    for (;;) {
        const double r1 = services::randUnit();
        const double r2 = services::randUnit();
        const double r3 = services::randUnit();
        // Draws of 0.37 and 0.5 give column 3 and row 10. The tank tests the place while it is
        // being built.
        auto tank = std::make_unique<AITank>(static_cast<int>(10 * r1), static_cast<int>(20 * r2), randomDirection(r3),
                                             getBoardLayer(), getBoardOriginX(), getBoardOriginY(), getTankList());
        // The rejected tank is freed here; its squares were never put on the scene.
        if (!tank->getIsAvailable()) continue;
        tank->setDelegate(this);
        tank->addToLayer(this);
        tank->setMapData(getBoardMapData());
        tank->startAI(levelIndex());
        aiTanks_.push_back(std::move(tank));
        return;
    }
}

// Works only on a tank marked unavailable: for an available one the loop is skipped and the tank
// is merely shown and started where it stands.
void BrickTankGame::resetTank(AITank* tank) {
    if (!tank) return;
    while (!tank->getIsAvailable()) {
        const double r1 = services::randUnit();
        const double r2 = services::randUnit();
        const double r3 = services::randUnit();
        const int x = static_cast<int>(10 * r1), y = static_cast<int>(20 * r2);
        const DIRECTION dir = randomDirection(r3);
        tank->setXTop(x);
        tank->setYTop(y);
        // A refused draw leaves this new facing with the old cells; they agree again once a later
        // draw is accepted, and the loop does not end before that.
        tank->setDir(dir);
        if (tank->resetWithDirAndPos(dir, x, y, getTankList(), false)) tank->setIsAvailable(true);
    }
    tank->setVisible(true);
    tank->startAI(levelIndex());
}

void BrickTankGame::onLevelUp(bool withSound) {
    // Level 8 goes to 9, and 9 wraps round to 0.
    setLevel(getLevel() > 8 ? 0 : getLevel() + 1);
    showLevel();
    services::saves().saveCurrentLevel(getLevel());
    levelScore_ = 0;
    saveGame();
    discardAITanks();
    discardBullets();
    quickIntro(withSound);
}

// Unlike a level-up, which keeps the remaining lives, this also refills them.
void BrickTankGame::clearGame() {
    discardAITanks();
    discardBullets();
    lives_ = kStartLives;
}

void BrickTankGame::clearForReset() {
    clearGame();
    stopAllActions();
    unscheduleAllCallbacks();
}

// No sound and no log line; the fresh scene at this level starts at once.
GameOverSteps BrickTankGame::gameOverSteps() const { return {.logged = false, .restartsAtOnce = true}; }

// Unlisting the player leaves getTankList() empty, so the next start can put the player back
// without meeting any obstacle. The tanks are freed when the local list ends, after their squares
// have left the scene.
void BrickTankGame::discardAITanks() {
    playerListed_ = false;
    auto tanks = std::move(aiTanks_);
    aiTanks_.clear();
    for (auto& tank : tanks) removeSquares(*tank);
}

void BrickTankGame::discardBullets() {
    for (BulletList* list : {&playerBullets_, &aiBullets_}) {
        BulletList bullets = std::move(*list);
        list->clear();
        for (auto& bullet : bullets)
            if (auto sprite = bullet->getSprite()) sprite->removeFromParent();
    }
}

// ---------------------------------------------------------------------------------------------
// Pause and resume: the computer tanks and the bullets stop; the player keeps its timers.

void BrickTankGame::stopGameTimer() {
    for (auto& tank : aiTanks_) tank->pause();
    for (BulletList* list : {&playerBullets_, &aiBullets_})
        for (auto& bullet : *list) bullet->pause();
}

void BrickTankGame::restartGameTimer() {
    // The first action after a resume uses the level's pace again: at level 0 about 1.4 s, then
    // about 0.5 s for the later ones.
    for (auto& tank : aiTanks_) tank->startAI(levelIndex());
    for (BulletList* list : {&playerBullets_, &aiBullets_}) {
        for (auto& bullet : *list) {
            bullet->startMove();
            if (auto sprite = bullet->getSprite()) sprite->setVisible(true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

void BrickTankGame::pressDirection(DIRECTION dir) {
    playSound("move.mp3");
    if (getState() == GAME_PLAYING) registerMoveWithDir(dir);
}

void BrickTankGame::onUpBtn() { pressDirection(UP); }
void BrickTankGame::onRightBtn() { pressDirection(RIGHT); }
void BrickTankGame::onLeftBtn() { pressDirection(LEFT); }
void BrickTankGame::onDownBtn() { pressDirection(DOWN); }

// A held button keeps repeating through a pause; the tank only moves while the game runs.
void BrickTankGame::moveHeld(DIRECTION dir) {
    if (getState() != GAME_PLAYING || !player_ || !player_->getIsAvailable()) return;
    // The obstacles are the computer tanks alone; the player's own cells do not count.
    player_->moveWithDirection(dir, aiTankList(), false);
}

void BrickTankGame::onShootBtn() {
    if (!isShootAble_) {
        CONSOLE_LOG("return, not shoot able...");
        return;
    }
    playSound("shoot.mp3");
    if (getState() != GAME_PLAYING || !player_) return;
    // Locked only when a shot is really fired, so a press during a pause costs no cooldown. At
    // 0.125 s the limit is eight shots a second.
    isShootAble_ = false;
    player_->shoot();
    runAction(vx::Sequence::create(vx::DelayTime::create(kShootCooldown),
                                   vx::CallFunc::create([this] { isShootAble_ = true; })));
}

// ---------------------------------------------------------------------------------------------
// What the pieces report

void BrickTankGame::onTankShoot(std::unique_ptr<Bullet> bullet, bool fromPlayer) {
    // The square is added before the bullet is moved into its list, since the local pointer is
    // empty afterwards.
    if (!bullet) return;
    bullet->setDelegate(this);
    addChild(bullet->getSprite(), 100);
    (fromPlayer ? playerBullets_ : aiBullets_).push_back(std::move(bullet));
}

void BrickTankGame::onAIActionRequest(Tank* tank) {
    // The list includes the asking tank itself; the overlap test skips it.
    if (auto* ai = dynamic_cast<AITank*>(tank)) ai->performAI(kLaterActionIndex, getTankList());
}

// Relies on the bullet's type agreeing with the list it was put in; Tank::shoot() derives both
// from the same value.
BrickTankGame::BulletList& BrickTankGame::listOf(const Bullet* bullet) {
    return bullet->getType() == AI_BULLET ? aiBullets_ : playerBullets_;
}

// Serves as the common way to remove a bullet, for hits and head-on meetings too. The pointer must
// still be live, because its type is read before the search.
void BrickTankGame::onBulletReachEdge(Bullet* bullet) {
    if (!bullet) return;
    BulletList& list = listOf(bullet);
    auto it = std::find_if(list.begin(), list.end(), [bullet](const auto& b) { return b.get() == bullet; });
    if (it == list.end()) return;
    // Taking the bullet out of the list first keeps it alive until its square is detached; it is
    // deleted on return.
    std::unique_ptr<Bullet> spent = std::move(*it);
    list.erase(it);
    if (auto sprite = spent->getSprite()) sprite->removeFromParent();
}

// Tanks are tested before bullets, and a counted hit ends the call. That return is essential: the
// hit deletes the bullet, and a level-up empties the very list being looped over.
void BrickTankGame::onBulletReachGrid(int x, int y, BULLET_TYPE type, Bullet* bullet) {
    if (type == PLAYER_BULLET) {
        for (auto& tank : aiTanks_) {
            if (tank->getIsAvailable() && tank->checkHit(x, y)) {
                onAITankDestroyed(tank.get(), bullet);
                return;
            }
        }
        removeHeadOn(bullet, aiBullets_);
    } else if (type == AI_BULLET) {
        // A protected player lets the bullet fly on through it.
        if (player_ && player_->getIsAvailable() && player_->checkHit(x, y) && player_->onGetHit()) {
            onPlayerHit(bullet);
            return;
        }
        removeHeadOn(bullet, playerBullets_);
    }
}

// The tank object is reused, not replaced. It must be marked unavailable before resetTank, which
// would otherwise leave it in place.
void BrickTankGame::onAITankDestroyed(AITank* tank, Bullet* bullet) {
    tank->removeFromScene();
    tank->setIsAvailable(false);
    resetTank(tank);
    onBulletReachEdge(bullet);
    playSound("small_explosion.mp3");
    setScore(getScore() + 1);
    ++levelScore_;
    // The shared best rises with any game's score; this game's own best is its record's.
    services::saves().saveSharedHighScore(getScore());
    if (getScore() > getHScore()) {
        setHScore(getScore());
        showHScore();
    }
    showScore();
    if (levelScore_ < kKillsPerLevel) return;
    // Counts completed levels: the third brings the counter to 3, which resets it and books an
    // advertisement for the next start.
    if (++levelPass_ >= kLevelsPerAdvert) {
        levelPass_ = 0;
        startUp_ = true;
    }
    // Played here, so false is passed on to keep the start from playing it a second time.
    playSound("start_game.mp3");
    onLevelUp(false);
}

// The scene's own count decides the game, not the tank's life_. From 4 lives, the fourth counted
// hit reaches 0 and ends it.
void BrickTankGame::onPlayerHit(Bullet* bullet) {
    playSound("explosion.mp3");
    onBulletReachEdge(bullet);
    if (lives_ > 0) --lives_;
    if (lives_ <= 0) {
        CONSOLE_LOG("game over...");
        onGameOver();  // this scene is being replaced: nothing more to draw
        return;
    }
    drawLives();
}

// Bullets moving towards each other can swap cells without ever sharing one, so a distance of one
// cell counts as meeting. In one row, x 4 moving +1 and x 5 moving -1 give a product of -1 and a
// distance of 1: both go.
bool BrickTankGame::removeHeadOn(Bullet* bullet, const BulletList& others) {
    if (!bullet) return false;
    const int x = bullet->getX(), y = bullet->getY(), vx = bullet->getVX(), vy = bullet->getVY();
    for (const auto& other : others) {
        Bullet* b = other.get();
        // Opposite directions on one line, at most one cell apart.
        const bool sameRow = y == b->getY() && vy == 0 && b->getVY() == 0 && vx * b->getVX() < 0 &&
                             std::abs(x - b->getX()) <= 1;
        const bool sameColumn = x == b->getX() && vx == 0 && b->getVX() == 0 && vy * b->getVY() < 0 &&
                                std::abs(y - b->getY()) <= 1;
        if (sameRow || sameColumn) {
            // These calls delete both bullets and erase from the list behind others, so the loop
            // must end at once.
            onBulletReachEdge(bullet);
            onBulletReachEdge(b);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Lives and lists

int BrickTankGame::levelIndex() const { return std::clamp(getLevel(), 0, 9); }

std::vector<AITank*> BrickTankGame::getAITanks() const { return viewOf(aiTanks_); }

std::vector<Tank*> BrickTankGame::aiTankList() const {
    std::vector<Tank*> out;
    out.reserve(aiTanks_.size());
    for (const auto& tank : aiTanks_) out.push_back(tank.get());
    return out;
}

// Leaves the player out until a start has placed it, so this is the list of obstacles as well as
// of tanks.
std::vector<Tank*> BrickTankGame::getTankList() const {
    std::vector<Tank*> out;
    if (playerListed_ && player_) out.push_back(player_.get());
    for (const auto& tank : aiTanks_) out.push_back(tank.get());
    return out;
}

std::vector<Bullet*> BrickTankGame::getPlayerBullets() const { return viewOf(playerBullets_); }
std::vector<Bullet*> BrickTankGame::getAIBullets() const { return viewOf(aiBullets_); }

}  // namespace brick
