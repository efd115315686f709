/*
 * Runs the game selector as a small state machine: init restores the saved choices, builds the
 * frame and starts the intro, and once the intro ends or is cut short the selected game's letter
 * and demo loop on the board. The selected index drives everything shown, so a change of game sets
 * the index first and then calls showSelectedLetter, which swaps both pictures and has the store
 * load that game's values. Buttons arrive through onConsoleButton; S/P hands the index, level and
 * speed to the console host, and the scene it returns replaces this one. Meanwhile two chains of
 * background loads go through the pictures.
 */
#include "home/home_scene.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "board/cuti.h"
#include "engine/action.h"
#include "engine/audio/audio.h"
#include "engine/texture.h"
#include "frame/console_host.h"
#include "frame/console_log.h"
#include "frame/hard_key_layer.h"
#include "save/user_data_controller.h"

namespace brick {

namespace {

// Both limits are inclusive: Up and Down count 0 to 9 and then start again at 0.
constexpr int kLastLevel = 9;
constexpr int kLastSpeed = 9;
constexpr float kLetterFrameDelay = 0.15f;
constexpr float kDemoFrameDelay = 0.5f;

// A game type read from outside (the store, a caller) that names no game selects the first one,
// so that no letter or count is ever looked up past the end of its table.
int validGameType(int type) { return isGameType(type) ? type : 0; }

// A canceled touch counts as a release here, so a button still acts when its touch is interrupted.
// The action button does not use this test.
bool actsOnRelease(vx::TouchPhase phase) {
    return phase == vx::TouchPhase::Ended || phase == vx::TouchPhase::Canceled;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

const std::array<std::string, kGameCount>& HomeScene::letters() {
    static const std::array<std::string, kGameCount> kLetters = [] {
        std::array<std::string, kGameCount> letters;
        // Placed by type rather than by position in the loop, so letters() can be indexed with a
        // game type directly.
        for (const GameInfo& game : kGames) letters[static_cast<size_t>(game.type)] = game.letter;
        return letters;
    }();
    return kLetters;
}

int HomeScene::demoFrameCount(int gameType) { return kGames[validGameType(gameType)].demoFrames; }

const std::array<std::string, kPreloadImageCount>& HomeScene::preloadImages() {
    // Per game: its demo frames, then its ten letter frames.
    static const std::array<std::string, kPreloadImageCount> kImages = [] {
        std::array<std::string, kPreloadImageCount> images;
        // The array's size is summed from the same table, so n ends exactly at its end. With demo
        // counts 5, 6, 5, 5 and 5 and ten letter frames each, that is 76 names: indices 0 to 4 are
        // a_demo_0 to a_demo_4, 5 to 14 are a_map_0 to a_map_9, and the tank's start at 15.
        size_t n = 0;
        for (int game = 0; game < kGameCount; ++game) {
            const std::string& letter = letters()[static_cast<size_t>(game)];
            for (int i = 0; i < demoFrameCount(game); ++i) images[n++] = letter + "_demo_" + cuti::doubleToString(i) + ".png";
            for (int i = 0; i < kLetterFrames; ++i) images[n++] = letter + "_map_" + cuti::doubleToString(i) + ".png";
        }
        return images;
    }();
    return kImages;
}

const char* HomeScene::launchEventName(int gameType) {
    return kGames[validGameType(gameType)].selectEvent;
}

// ---------------------------------------------------------------------------------------------
// Creation

vx::ScenePtr HomeScene::createScene() {
    auto scene = vx::Scene::create();
    auto layer = create();
    layer->setName(kHomeLayerName);
    scene->addChild(layer);
    return scene;
}

vx::ScenePtr HomeScene::createWithActiveGame(int game) {
    auto scene = createScene();
    // create() has already selected the stored game and started the intro. The index must be
    // replaced before finishIntro, which draws the letter of whatever game is selected at that
    // moment.
    if (auto* home = scene->getChildByName<HomeScene>(kHomeLayerName)) {
        home->setLetterIdx(validGameType(game));
        home->finishIntro();
    }
    return scene;
}

std::shared_ptr<HomeScene> HomeScene::create() {
    auto layer = std::make_shared<HomeScene>();
    // Kept out of the constructor because init uses weak_from_this(), which is empty until
    // make_shared has handed the object to its shared_ptr.
    layer->init();
    return layer;
}

HomeScene::HomeScene() = default;

// Leaving the selector by any route, a launch included, makes the game shown last the current
// game.
HomeScene::~HomeScene() { UserDataController::getInstance()->saveCurrentGameType(letterIdx_); }

void HomeScene::init() {
    initBackground();
    auto* store = UserDataController::getInstance();
    // Restored before the frame and the intro are made, since frameStyle and intro both read the
    // sound switch.
    setIsSound(store->getIsSound());
    setLetterIdx(validGameType(store->getCurrentGameType()));
    setLevel(0);
    setSpeed(0);
    buildFrame();
    intro();
    auto keys = HardKeyLayer::create();
    // The key layer gets a plain pointer to this scene and is itself the scene's child.
    keys->setKeyDelegate(this);
    addChild(keys);
    startPreload();
    keepFramesReady();
}

FrameStyle HomeScene::frameStyle() const {
    FrameStyle style;
    style.likeButton = true;
    style.titlePicture = true;
    style.trueTypePanelFont = false;
    style.pauseIconVisible = true;
    style.soundIconOn = getIsSound();
    style.speedPair = true;
    style.speedCaption = "Speed";
    style.speedValue = "0";
    style.speedPairHidden = false;
    style.sceneName = "home";
    return style;
}

// ---------------------------------------------------------------------------------------------
// Intro

void HomeScene::intro() { startNormalIntro(getIsSound()); }

// The natural end of the intro. It reaches the same state as finishIntro but has nothing to stop
// or remove.
void HomeScene::onIntroFinished() {
    setIsIntroFinish(true);
    showSelectedLetter();
}

void HomeScene::finishIntro() {
    // Makes a second call harmless: without it, a late call would stop the scene's running actions
    // and rebuild the pictures.
    if (getIsIntroFinish()) return;
    if (vx::backgroundMusic().isBackgroundMusicPlaying()) vx::backgroundMusic().stopBackgroundMusic();
    // Stopped before the cells are removed and the letter is shown, so that no pending action of
    // the intro runs on over the selector.
    stopAllActions();
    setIntroYIndex(19);
    removeIntroCells();
    setIsIntroFinish(true);
    showSelectedLetter();
}

// ---------------------------------------------------------------------------------------------
// Letters and demos

void HomeScene::showSelectedLetter() {
    addLetterEffect(letters()[static_cast<size_t>(validGameType(getLetterIdx()))]);
    keepFramesReady();
}

void HomeScene::keepFramesReady() {
    // The shown game's frames in the order they come up (letter frames every 0.15 s, demo frames
    // every 0.5 s), the first ones of the games on either side after its first ones.
    const int game = validGameType(getLetterIdx());
    const std::string& letter = letters()[static_cast<size_t>(game)];
    std::vector<std::pair<float, std::string>> shown;
    for (int i = 0; i < kLetterFrames; ++i)
        shown.emplace_back(static_cast<float>(i) * kLetterFrameDelay,
                           letter + "_map_" + cuti::doubleToString(i) + ".png");
    for (int i = 0; i < demoFrameCount(game); ++i)
        shown.emplace_back(static_cast<float>(i) * kDemoFrameDelay,
                           letter + "_demo_" + cuti::doubleToString(i) + ".png");
    // The sort must be stable: letter frame 0 and demo frame 0 both come at time 0, and the letter
    // was added first. For the first game the order begins a_map_0, a_demo_0, a_map_1 (0.15 s),
    // a_map_2 (0.30 s), a_map_3 (0.45 s), a_demo_1 (0.5 s).
    std::stable_sort(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& [when, name] : shown) {
        names.push_back(name);
        // True just once, after the two frames visible at once. The neighbours' names then bring
        // the size to 6, so it never equals 2 again.
        if (names.size() == 2)
            for (int side : {1, kGameCount - 1}) {
                // Adding kGameCount - 1 steps one game back without a negative remainder: from
                // game 0, the sides 1 and 4 give games 1 and 4, the same neighbours that
                // selectGame reaches by wrapping.
                const std::string& next = letters()[static_cast<size_t>((game + side) % kGameCount)];
                names.push_back(next + "_map_0.png");
                names.push_back(next + "_demo_0.png");
            }
    }
    vx::TextureCache::instance().keepReady(names, weak_from_this());
}

namespace {

// Takes every child of that name off the node, stopping its animation first.
void removeElements(vx::Node* parent, const std::string& name) {
    while (vx::Node* element = parent->getChildByName(name)) {
        element->stopAllActions();
        parent->removeChild(element);
    }
}

// A board-sized picture placed exactly over the board layer.
void addBoardPicture(vx::Node* map, const vx::Node* layer, const std::string& file, const std::string& name,
                     vx::ActionPtr animation) {
    auto picture = vx::Sprite::create(file);
    picture->setAnchorPoint(layer->getAnchorPoint());
    picture->setPosition(layer->getPosition());
    map->addChild(picture);
    picture->runAction(std::move(animation));
    picture->setName(name);
}

}  // namespace

void HomeScene::addLetterEffect(const std::string& letter) {
    // The title's blinking is stopped before its layers go, and titleMap_ is released with them,
    // so nothing of the title remains under the letter.
    stopAllActionsByTag(kTitleBlinkTag);
    while (getChildByName("layer_Vexmo")) removeChildByName("layer_Vexmo");
    titleMap_.reset();
    vx::TMXTiledMap* map = getBoardMap();
    vx::TMXLayer* layer = getBoardLayer();
    // Without a board no picture is placed, but addDemoEffect is still called and still has the
    // game's data loaded.
    if (map && layer) {
        removeElements(map, kLetterElementName);
        addBoardPicture(map, layer, letter + "_map_0.png", kLetterElementName, getLetterAction(letter));
    }
    addDemoEffect(letter);
}

void HomeScene::addDemoEffect(const std::string& letter) {
    vx::TMXTiledMap* map = getBoardMap();
    vx::TMXLayer* layer = getBoardLayer();
    if (map && layer) {
        // The previous game's demo goes first, otherwise each change of game would stack another
        // looping picture on the board.
        removeElements(map, kDemoElementName);
        addBoardPicture(map, layer, letter + "_demo_0.png", kDemoElementName, getDemoAction(letter));
    }
    // Done on every change of game, with or without a board, so the panel follows the selection.
    // The scene passes itself as the sink that receives the values.
    UserDataController::getInstance()->loadHomeSceneDataForGame(this);
}

vx::AnimationPtr HomeScene::getLetterAnimation(const std::string& letter) {
    return addAnimation(letter + "_animation", letter + "_map_", kLetterFrames, kLetterFrameDelay, 0);
}

vx::ActionPtr HomeScene::getLetterAction(const std::string& letter) {
    return vx::RepeatForever::create(vx::Animate::create(getLetterAnimation(letter)));
}

vx::AnimationPtr HomeScene::getDemoAnimation(const std::string& letter) {
    // The frame count comes from the selected index and not from the letter, so the index must
    // already be that letter's game. The tank's "b" needs 6 frames where the others have 5, and
    // the result stays cached under the letter's name.
    return addAnimation(letter + "_demo_animation", letter + "_demo_", demoFrameCount(getLetterIdx()),
                        kDemoFrameDelay, 0);
}

vx::ActionPtr HomeScene::getDemoAction(const std::string& letter) {
    return vx::RepeatForever::create(vx::Animate::create(getDemoAnimation(letter)));
}

vx::AnimationPtr HomeScene::addAnimation(const std::string& name, const std::string& prefix, int count, float delay,
                                         int first) {
    auto& cache = vx::AnimationCache::instance();
    // A hit ignores the other arguments, so a name must stand for one fixed prefix, count, delay
    // and first frame. For "a_animation" the first call loads a_map_0.png to a_map_9.png at 0.15 s
    // each, a loop of 1.5 s.
    if (auto cached = cache.getAnimation(name)) return cached;
    std::vector<vx::SpriteFramePtr> frames;
    for (int i = first; i < first + count; ++i)
        frames.push_back(vx::SpriteFrame::createFromFile(prefix + cuti::doubleToString(i) + ".png"));
    auto animation = vx::Animation::create(std::move(frames), delay);
    cache.addAnimation(animation, name);
    return animation;
}

// ---------------------------------------------------------------------------------------------
// Preloading: two chains side by side, the even and the odd indices of the list

void HomeScene::startPreload() {
    // Index 0 starts the even chain and 1 the odd one. Each completion asks for the index two
    // further on, so at most two of these loads are pending at a time.
    preloadImage(0);
    preloadImage(1);
}

void HomeScene::preloadImage(int index) {
    // The scene is the owner: a completion that arrives after it has gone is dropped.
    vx::TextureCache::instance().addImageAsync(
        preloadImages()[static_cast<size_t>(index)],
        [this, index](vx::Texture2D*) { imageLoadedConcurrently(index); }, weak_from_this());
}

void HomeScene::imageLoadedConcurrently(int index) {
    CONSOLE_LOG("finish loading: %d", index);
    // With 76 images, 73 still leads to 75, while 74 and 75 have no successor and end their
    // chains. Either chain may end first, hence a flag for each.
    if (index + 2 < kPreloadImageCount) {
        preloadImage(index + 2);
        return;
    }
    if (index % 2 == 0) evenPreloadDone_ = true;
    else oddPreloadDone_ = true;
    if (evenPreloadDone_ && oddPreloadDone_) CONSOLE_LOG("Finish loading all image");
}

// ---------------------------------------------------------------------------------------------
// Panel

void HomeScene::syncGameData(int level, int score, int hiScore, int speed) {
    // Replaces whatever Up and Down had picked, so the next press counts on from the values given
    // here and a launch uses them. With level 3 given, Up leads to 4.
    setLevel(level);
    setSpeed(speed);
    showPanelValues(level, score, hiScore, speed);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void HomeScene::onConsoleButton(ConsoleButton button, vx::TouchPhase phase) {
    if (button == ConsoleButton::Action) {
        // A touch that ends outside the action button does nothing.
        if (phase == vx::TouchPhase::Ended) onRightBtn();
        return;
    }
    // Keeps each touch to one action, since its other phases come through here too.
    if (!actsOnRelease(phase)) return;
    switch (button) {
    case ConsoleButton::Left: onLeftBtn(); break;
    case ConsoleButton::Right: onRightBtn(); break;
    case ConsoleButton::Up: onUpBtn(); break;
    case ConsoleButton::Down: onDownBtn(); break;
    case ConsoleButton::OnOff: onDoubleKey(); break;
    case ConsoleButton::Music: onMusicBtn(); break;
    case ConsoleButton::Reset: break;
    case ConsoleButton::SP: onStartBtn(); break;
    case ConsoleButton::Like: onLikeBtn(); break;
    case ConsoleButton::Action: break;
    case ConsoleButton::Back: break;  // the back key comes as a key, not a drawn button
    }
}

void HomeScene::clickIfSound() const {
    if (getIsSound()) playClick();
}

void HomeScene::selectGame(int step) {
    // While the intro runs, the first press only ends it: the selection stays where it was and no
    // click is played.
    if (!getIsIntroFinish()) {
        finishIntro();
        return;
    }
    clickIfSound();
    int next = getLetterIdx() + step;
    // The ends join up: left from 0 gives 4 and right from 4 gives 0. This is enough because the
    // step is always one.
    if (next < 0) next = kGameCount - 1;
    if (next >= kGameCount) next = 0;
    setLetterIdx(next);
    showSelectedLetter();
}

void HomeScene::onLeftBtn() { selectGame(-1); }

void HomeScene::onRightBtn() { selectGame(+1); }

// Works during the intro too, as it touches only the level and its label. The level is kept even
// when there is no label, so a launch still gets it.
void HomeScene::onUpBtn() {
    clickIfSound();
    // A saved level may be out of range (a damaged record): it wraps to 0 like the last one.
    int level = getLevel() >= 0 && getLevel() < kLastLevel ? getLevel() + 1 : 0;
    setLevel(level);
    if (vx::Label* label = getLevelLabel()) label->setString(cuti::doubleToString(level));
}

void HomeScene::onDownBtn() {
    clickIfSound();
    vx::Label* label = getSpeedLabel();
    // The label's visibility tells whether the selected game has a speed at all. When the pair is
    // hidden, Down clicks but changes nothing.
    if (!label || !label->isVisible()) return;
    int speed = getSpeed() >= 0 && getSpeed() < kLastSpeed ? getSpeed() + 1 : 0;
    setSpeed(speed);
    label->setString(cuti::doubleToString(speed));
}

void HomeScene::onMusicBtn() {
    // Switched before the click is played, so turning the sound on is heard and turning it off is
    // silent.
    setIsSound(!getIsSound());
    setSoundIcon(getIsSound());
    clickIfSound();
    UserDataController::getInstance()->saveIsSound(getIsSound());
}

void HomeScene::onStartBtn() {
    clickIfSound();
    // Logged on every press, also on one that merely ends the intro; the game's own event is sent
    // only by a real launch.
    consoleHost().logEvent("Select_game_from_home");
    if (!getIsIntroFinish()) {
        finishIntro();
        return;
    }
    launchSelectedGame();
}

void HomeScene::launchSelectedGame() {
    const int game = getLetterIdx();
    consoleHost().logEvent(launchEventName(game));
    // When the host returns no scene, the selector stays as it is and can be used again.
    if (auto scene = consoleHost().gameScene(game, getLevel(), getSpeed())) vx::Director::getInstance()->replaceScene(scene);
}

void HomeScene::onLikeBtn() {
    CONSOLE_LOG("like btn");
    consoleHost().logEvent("Like_Btn");
    consoleHost().openStorePage();
}

void HomeScene::onFirstKeyClick() { consoleHost().askToQuit(); }

void HomeScene::onDoubleKey() { consoleHost().askToQuit(); }

// Saves without the scene having to go away. The destructor writes the game again but not the
// sound switch; the picked level and speed are not stored by either.
void HomeScene::saveProgress() {
    auto* store = UserDataController::getInstance();
    store->saveCurrentGameType(letterIdx_);
    store->saveIsSound(getIsSound());
}

}  // namespace brick
