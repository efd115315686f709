// The lifecycle every game scene shares: creation with a level, set-up, start, pause and resume,
// the sound switch, the held-button repeat, reset, the game-over sequence, saving and loading,
// the back key and the return home. A game overrides the steps it does differently (the
// virtual hooks below) and keeps the rest.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/direction.h"
#include "board/game_map.h"
#include "board/grid.h"
#include "engine/director.h"
#include "frame/console_scene.h"
#include "save/saveable_game.h"

namespace brick {

enum GAME_STATE { GAME_READY = 0, GAME_PLAYING = 1, GAME_PAUSED = 2, GAME_OVER = 3 };

// Action tags on the scene node for a held direction button.
inline constexpr int kMoveRepeatTag = 1234;       // the repeating move
inline constexpr int kMoveFirstRepeatTag = 1235;  // the delayed first repeat
inline constexpr float kFirstRepeatDelay = 0.16f;

inline constexpr const char* kGameLayerName = "game_layer";
// A new best is stored at most this many seconds after it is reached (as leaving stores it).
inline constexpr float kBestKeptWithin = 1.0f;

// The lives row of the games that count lives: one cell per life in a row of the preview area.
inline constexpr int kLivesTag = 6535;
inline constexpr int kLivesRow = 3;
inline constexpr int kStartLives = 4;

// Where a game's game over departs from the common sequence: the advertisement, the game-over
// sound, its moving objects stopped, "on game over...", the scene's actions and timers stopped,
// a pause, score 0, the board model cleared, GAME_OVER and a reset.
struct GameOverSteps {
    bool sharesBest = false;           // first writes its best as the shared one
    bool advertAfterStopping = false;  // asks for the advertisement once everything has stopped
    bool logged = true;                // writes "on game over..."
    bool pausesTwice = false;          // pauses again after clearing the board model
    bool restartsAtOnce = false;       // a fresh scene replaces this one right after the stop
};

class GameScene : public ConsoleScene, public SaveableGame {
public:
    GameScene();
    ~GameScene() override;

    // A new engine scene holding a new game node named "game_layer". With a level: the level is
    // set and the record written and read back at once, so the panel shows the record's values.
    // Each game's createSceneWithLevel and level-less factory are one-liners over these.
    template <class Game>
    static vx::ScenePtr createSceneWithLevel(int level) {
        return makeScene(std::make_shared<Game>(), level);
    }
    // The same, with the game's own settings (a speed...) applied after the level, before the save.
    template <class Game, class Settings>
    static vx::ScenePtr createSceneWithLevel(int level, Settings settings) {
        auto game = std::make_shared<Game>();
        Game* raw = game.get();
        return makeScene(std::move(game), level, [raw, settings] { settings(*raw); });
    }
    template <class Game>
    static vx::ScenePtr createScene() {
        return makeScene(std::make_shared<Game>(), std::nullopt);
    }

    // --- what each game states about itself ---
    virtual GameType gameType() const = 0;
    // The level-less factory of the same game (reset and game over use it).
    virtual vx::ScenePtr createFreshScene() const = 0;

    // --- set-up steps (in the order the set-up runs them) ---
    // Preloads soundsToPreload(), then logs "exit loadsound".
    virtual void loadSound();
    virtual std::vector<std::string> soundsToPreload() const;
    // The same preloading on a detached worker thread ("enter loadsound", "exit loadsound").
    void loadSoundOnWorker();
    // The game's own set-up, after the opening every game shares (score and level 0, the best
    // score of its own record, the sound switch as stored, all cells free, GAME_READY).
    virtual void initGame() {}

    // --- lifecycle ---
    // The shared start steps, then onGameStart(). The bool is not used.
    virtual void startGame(bool withSound);
    virtual void pauseGame();
    virtual void resumeGame();
    virtual void onPauseBtn();
    virtual void onMusicBtn();
    // Outside GAME_READY the game's pieces are cleared first (clearForReset); then the log line
    // "enter reset game..." and replaceWithFreshScene().
    void resetGame();
    void onGameOver();
    virtual void saveGame();
    virtual void loadSaveData();
    void syncGameData(int score, int hScore, int level) override;

    // GameDelegate: first and quick second press of the back key.
    void onFirstKeyClick() override;
    void onDoubleKey() override;
    // The record as ON/OFF writes it (score 0), the sound switch and the current game; the
    // scene plays on unchanged.
    void saveProgress() override;
    // Adds the seconds played since the last time to the records.
    void keepTimePlayed();

    // --- buttons ---
    // Small buttons act when a touch ends or is cancelled; direction buttons as padPress says;
    // the action button when a touch begins and again when it ends or is cancelled.
    void onConsoleButton(ConsoleButton button, vx::TouchPhase phase) final;
    virtual void onLeftBtn() {}
    virtual void onRightBtn() {}
    virtual void onUpBtn() {}
    virtual void onDownBtn() {}
    virtual void onShootBtn() {}

    // Held-button repeat: a move now, one after 0.16 s, then one every repeat interval.
    virtual void registerMoveWithDir(DIRECTION dir);
    virtual void scheduleMove(DIRECTION dir);
    // Stops the held-button repeat (actions 1234 and 1235).
    void stopMoveRepeat();

    // --- board helpers ---
    // Puts the cell's picture on its board cell.
    void updateGridPos(Grid* grid);
    // A step on the scene's map, then the picture follows (whatever the step's result).
    void moveGrid(Grid* grid, DIRECTION dir);
    GameMap& getGameMap() { return gameMap_; }
    const GameMap& getGameMap() const { return gameMap_; }

    // --- common accessors ---
    double getScore() const override { return score_; }
    void setScore(double v) { score_ = v; }
    double getHScore() const override { return hScore_; }
    void setHScore(double v) { hScore_ = v; }
    int getLevel() const override { return level_; }
    void setLevel(int v) { level_ = v; }
    bool getIsSound() const override { return isSound_; }
    void setIsSound(bool v) { isSound_ = v; }
    bool getIsMoving() const { return isMoving_; }
    void setIsMoving(bool v) { isMoving_ = v; }
    DIRECTION getMoveDir() const { return moveDir_; }
    void setMoveDir(DIRECTION d) { moveDir_ = d; }
    GAME_STATE getState() const { return state_; }
    void setState(GAME_STATE s);
    bool getIsMoveAble() const { return isMoveAble_; }
    void setIsMoveAble(bool v) { isMoveAble_ = v; }
    int getLives() const { return lives_; }
    void setLives(int v) { lives_ = v; }

    // The lives row: the cells of the lives left, in the preview area.
    void drawLives();

    FrameStyle frameStyle() const final;

protected:
    // --- hooks for the game's own steps ---
    // The frame's differences: fourth caption, title picture... (the scene's name is the game's
    // in the table of games)
    virtual void styleFrame(FrameStyle& style) const = 0;
    // True when the set-up itself starts the game (the construction game).
    virtual bool startsDuringSetUp() const { return false; }
    // Last step of the factories (games started by their factory call startGame here).
    virtual void onSceneCreated(bool /*withLevel*/) {}
    // Step 8 of the start: the game's own start.
    virtual void onGameStart() {}
    // The timer that pause stops and resume starts again.
    virtual void stopGameTimer() {}
    virtual void restartGameTimer() {}
    // One move of a held direction button, and the repeat interval after the first repeat.
    virtual void moveHeld(DIRECTION /*dir*/) {}
    virtual float moveRepeatInterval(DIRECTION /*dir*/) const { return 0.08f; }
    // How a direction button acts: held (on the touch's beginning; its end stops the repeat and
    // the move), or once when the touch ends or is cancelled, with or without the click first.
    // Left, Right and Down are held, Up acts on release.
    enum class PadPress { Held, OnRelease, OnReleaseWithClick };
    virtual PadPress padPress(ConsoleButton button) const;
    // The action button: its press shoots; its release does nothing.
    virtual void onActionPressed() { onShootBtn(); }
    virtual void onActionReleased() {}
    // Game over: its steps, the sound ("" for none), stopping what moves, clearing the board
    // model after the pause.
    virtual GameOverSteps gameOverSteps() const { return {}; }
    virtual std::string gameOverSound() const { return "loose_sound.mp3"; }
    virtual void stopMovingObjects() {}
    virtual void clearBoardModel() { gameMap_ = makeFreeGameMap(); }
    // Nothing while GAME_READY; otherwise the game's best kept where it keeps one beyond its
    // record, the record saved with score 0, and a fresh scene in place of this one.
    void replaceWithFreshScene();
    virtual void clearForReset() {}
    virtual void keepBestScore() {}
    virtual void saveForReset();
    // Whether the quick second back press saves before the program ends or asks "Quit?".
    virtual bool savesOnDoubleKey() const { return true; }

    // The best score of this game's stored record (0 without one). A game's best is its own:
    // the shared "high_score" is written for whatever reads it, never read into a game.
    double recordedHighScore() const;
    // What a game asks of the program around it, through the shell: the full-screen
    // advertisement. (The shell itself goes back to the selector; the host ends the program.)
    void showAdvertisement() const;

    // Plays an effect when the sound flag is on.
    void playSound(const std::string& file) const;
    void playClickIfSound() const;
    // Panel values.
    void showScore();
    void showHScore();
    void showLevel();

    double score_ = 0;
    double hScore_ = 0;
    int level_ = 0;
    bool isSound_ = true;
    bool isMoving_ = false;
    bool isMoveAble_ = true;
    int lives_ = kStartLives;
    DIRECTION moveDir_ = DOWN;
    GAME_STATE state_ = GAME_READY;
    GameMap gameMap_ = makeFreeGameMap();

private:
    static vx::ScenePtr makeScene(std::shared_ptr<GameScene> game, std::optional<int> level,
                                  const std::function<void()>& settings = {});
    // Gradient, sounds, model, frame, back key; the construction game also starts here.
    void setUp();
    // Stores the record, as leaving does, within a second of a new best.
    void keepNewBests();
    double bestKept_ = 0;  // the best the store holds, as far as this scene knows
    double playedUnsaved_ = 0;  // seconds of play not yet added to the records
    double playingSince_ = 0;   // the console's clock when the play last was counted
    void onSmallButton(ConsoleButton button);
    void onPadButton(ConsoleButton button, vx::TouchPhase phase);
};

}  // namespace brick
