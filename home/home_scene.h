// The console's game selector: the switch-on intro, then the letter and demo of the selected
// game with its saved level and scores; the player picks the game, the starting level and the
// breaker's speed, and S/P launches the game. Games come back here with their own game shown.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "engine/animation.h"
#include "engine/director.h"
#include "frame/console_scene.h"
#include "save/saveable_game.h"

namespace vx {
class Texture2D;
}

namespace brick {

inline constexpr const char* kHomeLayerName = "HOME_LAYER";
inline constexpr const char* kLetterElementName = "LETTER_EFFECT_ELEMENT";
inline constexpr const char* kDemoElementName = "DEMO_EFFECT_ELEMENT";
inline constexpr int kLetterFrames = 10;
// Each game's demo frames and its letter frames.
inline constexpr int kPreloadImageCount = [] {
    int n = 0;
    for (const GameInfo& game : kGames) n += game.demoFrames + kLetterFrames;
    return n;
}();

class HomeScene : public ConsoleScene, public HomeDataSink {
public:
    // A new engine scene whose only child is a new home layer named "HOME_LAYER".
    static vx::ScenePtr createScene();
    // A home scene in the selecting state with this game shown (the return from a game).
    static vx::ScenePtr createWithActiveGame(int game);
    // The layer itself, built and with its intro started.
    static std::shared_ptr<HomeScene> create();

    HomeScene();
    // Saves the selected game as the current game.
    ~HomeScene() override;

    // Back key, first and quick second press: both ask the host to confirm quitting.
    void onFirstKeyClick() override;
    void onDoubleKey() override;
    // The selected game as the current game, and the sound switch.
    void saveProgress() override;

    int getLetterIdx() const override { return letterIdx_; }
    void setLetterIdx(int v) { letterIdx_ = v; }
    bool getIsSound() const { return isSound_; }
    void setIsSound(bool v) { isSound_ = v; }
    bool getIsIntroFinish() const { return isIntroFinish_; }
    void setIsIntroFinish(bool v) { isIntroFinish_ = v; }
    int getLevel() const { return level_; }
    void setLevel(int v) { level_ = v; }
    int getSpeed() const { return speed_; }
    void setSpeed(int v) { speed_ = v; }

    // Stores level and speed, shows the values; a negative speed hides the speed pair.
    void syncGameData(int level, int score, int hiScore, int speed) override;

    // The normal intro (with "begin_music.mp3" when the sound is on).
    void intro();
    // Cuts the intro short and shows the selected game's letter; nothing once it has ended.
    void finishIntro();

    // Letter and demo animations of a game letter ("a" .. "e") on the board.
    void addLetterEffect(const std::string& letter);
    void addDemoEffect(const std::string& letter);
    vx::AnimationPtr getLetterAnimation(const std::string& letter);
    vx::ActionPtr getLetterAction(const std::string& letter);
    vx::AnimationPtr getDemoAnimation(const std::string& letter);
    vx::ActionPtr getDemoAction(const std::string& letter);
    // The cached animation of that name, or one built from prefix + i + ".png" for
    // i = first .. first + count - 1 and cached under the name.
    vx::AnimationPtr addAnimation(const std::string& name, const std::string& prefix, int count, float delay,
                                  int first);

    // Completion of one background image load of the preload list.
    void imageLoadedConcurrently(int index);
    bool isEvenPreloadDone() const { return evenPreloadDone_; }
    bool isOddPreloadDone() const { return oddPreloadDone_; }

    // Each game's letter and demo frame count (from the table of games); the images to preload, in
    // order.
    static const std::array<std::string, kGameCount>& letters();
    static int demoFrameCount(int gameType);
    static const std::array<std::string, kPreloadImageCount>& preloadImages();
    // The analytics event that launching a game sends.
    static const char* launchEventName(int gameType);

    FrameStyle frameStyle() const override;
    void onConsoleButton(ConsoleButton button, vx::TouchPhase phase) override;

protected:
    void onIntroFinished() override;

private:
    void init();
    void startPreload();
    void preloadImage(int index);
    void showSelectedLetter();
    // Asks for the frames the selector shows next to be made ready ahead of need (a window keeps
    // only those of its many frames).
    void keepFramesReady();
    void selectGame(int step);
    void launchSelectedGame();

    void onLeftBtn();
    void onRightBtn();
    void onUpBtn();
    void onDownBtn();
    void onMusicBtn();
    void onStartBtn();
    void onLikeBtn();
    void clickIfSound() const;

    int letterIdx_ = 0;
    int level_ = 0;
    int speed_ = 0;
    bool isSound_ = true;
    bool isIntroFinish_ = false;
    bool evenPreloadDone_ = false;
    bool oddPreloadDone_ = false;
};

}  // namespace brick
