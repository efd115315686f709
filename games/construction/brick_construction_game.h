// The construction game: pieces fall down the board one at a time; the player shifts, drops
// and turns them; a piece that comes to rest joins the stack; complete rows blink, vanish and
// score; the game ends when a settled cell stands in the top row.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "board/grid.h"
#include "games/construction/brick.h"
#include "games/shell/game_scene.h"

namespace brick {

// Seconds between two fall steps, by level 0..9.
inline constexpr std::array<float, 10> FALL_INTERVALS{0.5f, 0.45f, 0.4f, 0.35f, 0.3f,
                                                      0.25f, 0.2f, 0.15f, 0.1f, 0.05f};

inline constexpr int kFallStepTag = 65535;       // action tag of the pending fall step
inline constexpr int kPreviewCellTag = 11258556;  // node tag of the preview cells
inline constexpr float kRowBlinkStep = 0.15f;    // a cleared row is off, on, off: 2 x 0.15 s

// Points for clearing n rows at once: 10, 24, 42, 64.
inline constexpr int rowPoints(int n) { return 2 * n * (n + 4); }

class BrickConstructionGame : public GameScene, public CellPlacer {
public:
    static vx::ScenePtr createSceneWithLevel(int level) {
        return GameScene::createSceneWithLevel<BrickConstructionGame>(level);
    }
    static vx::ScenePtr createScene() { return GameScene::createScene<BrickConstructionGame>(); }

    BrickConstructionGame();
    ~BrickConstructionGame() override;

    GameType gameType() const override { return kConstructionGame; }
    vx::ScenePtr createFreshScene() const override { return createScene(); }

    void initGame() override;
    // The panel; the first next piece is chosen here.
    void addInfo() override;

    // Rules.
    void generateBrick();
    void addFutureBrick();
    void startBrickFall();
    void moveBrick(Brick* piece, DIRECTION dir, bool restartFall);
    void updateBrickPos(Brick* piece, bool restartFall);
    // The landing test of a fall step; lands the piece (attachBrick) when it answers true.
    bool checkCollide();
    void attachBrick();
    bool checkLineFinish();
    void onRowFinish(const std::vector<int>& rows);
    void collapse(std::vector<int> rows);
    bool checkGameOver();

    // Buttons.
    void onLeftBtn() override;
    void onRightBtn() override;
    void onDownBtn() override;
    void onUpBtn() override;
    void onShootBtn() override;
    void onLevelBtn();

    void updateGridPos(Grid* grid) override { GameScene::updateGridPos(grid); }

    // The falling piece (nullptr before the first one), and the settled cells.
    Brick* getCurrentBrick() const { return currentBrick_.get(); }
    void setCurrentBrick(std::unique_ptr<Brick> piece) { currentBrick_ = std::move(piece); }
    Grid* getSettledGrid(int x, int y) const { return gridMatrix_[x][y].get(); }
    // Puts a settled cell on the board (a prepared board, e.g. a demo or a test).
    void addSettledGrid(int x, int y);

    int getNextType() const { return nextType_; }
    void setNextType(int t) { nextType_ = t; }
    int getNextState() const { return nextState_; }
    void setNextState(int s) { nextState_ = s; }
    bool getNeedCheckOver() const { return needCheckOver_; }
    void setNeedCheckOver(bool v) { needCheckOver_ = v; }
    // The automatic level-up is never switched on in this game.
    bool getIsAutoLevel() const { return isAutoLevel_; }
    void setIsAutoLevel(bool v) { isAutoLevel_ = v; }
    double getCurrentTarget() const { return currentTarget_; }
    void setCurrentTarget(double v) { currentTarget_ = v; }
    double getLevelScore() const { return levelScore_; }
    void setLevelScore(double v) { levelScore_ = v; }
    double getExtraScore() const { return extraScore_; }
    void setExtraScore(double v) { extraScore_ = v; }

protected:
    void styleFrame(FrameStyle& style) const override;
    bool startsDuringSetUp() const override { return true; }
    void onGameStart() override;
    void stopGameTimer() override;
    void restartGameTimer() override;
    void moveHeld(DIRECTION dir) override;
    float moveRepeatInterval(DIRECTION dir) const override;
    void stopMovingObjects() override;

private:
    using GridColumn = std::vector<std::unique_ptr<Grid>>;

    void fallStep();
    void chooseNextBrick();
    void pressDirection(DIRECTION dir);
    // One blink sequence of a cleared cell; the last one ends the clear.
    void blinkOutCell(int x, int y, bool endsClear, const std::vector<int>& rows);
    void setCellVisible(int x, int y, bool visible);
    void removeSettledGrid(int x, int y);

    std::vector<GridColumn> gridMatrix_;
    std::unique_ptr<Brick> currentBrick_;
    int nextType_ = 1;
    int nextState_ = 0;
    bool needCheckOver_ = false;
    bool isAutoLevel_ = false;
    double currentTarget_ = 0;
    double levelScore_ = 0;
    double extraScore_ = 0;
};

}  // namespace brick
