// The imitated console that every scene shows: body, screen frame, board and preview, title
// picture, direction pad, action button, the four small buttons with captions, the information
// panel and the two state icons; the layout values computed from the visible size; the intro
// line animation. Built once here; each scene states only its differences (FrameStyle) and
// reacts to the buttons (onConsoleButton).
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "frame/game_delegate.h"
#include "board/map_data.h"
#include "engine/button.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/sprite.h"
#include "engine/tmx_map.h"
#include "frame/console_view.h"

namespace brick {

// Tag of every intro cell (differs from every other tag a scene uses).
inline constexpr int INTRO_CELL_TAG = 777001;
// Tag of the title picture's blink on the scene, and of the S/P caption.
inline constexpr int kTitleBlinkTag = 99099;
inline constexpr int kSpCaptionTag = 5678;
// Tag of the pending intro step (a delay and a call) on the scene.
inline constexpr int kIntroStepTag = 777002;
// The like button is drawn above everything else on the scene.
inline constexpr int kLikeButtonZ = 1000000;

// What a scene's frame differs in.
struct FrameStyle {
    bool likeButton = false;        // the home scene's like button
    bool titlePicture = true;       // the blinking title picture on the board (not in the tank game)
    bool trueTypePanelFont = false; // game scenes: TrueType "fonts/arial.ttf"; home: system font
    bool pauseIconVisible = true;   // game scenes create it hidden
    bool soundIconOn = true;        // the picture the sound icon starts with
    bool speedPair = true;          // the fourth caption and value exist
    std::string speedCaption = "Speed";  // "Next", "Goal", "Speed"
    std::string speedValue = "0";        // the fourth value's first text ("0%" in construction)
    bool speedPairHidden = false;        // created hidden
    std::string sceneName;               // "home", "construction", ... (for the runner)
};

class ConsoleScene : public vx::LayerGradient, public GameDelegate, public ConsoleView {
public:
    ConsoleScene();
    ~ConsoleScene() override;

    // Background gradient (before the frame is built).
    void initBackground();
    // The building steps, in this order.
    virtual void addBg();
    virtual void addPlayBtn();
    virtual void addControlBtn();
    virtual void addInfo();
    virtual void addStateImage();
    // All five in order.
    void buildFrame();

    virtual FrameStyle frameStyle() const = 0;
    // Every button's touch phases arrive here.
    virtual void onConsoleButton(ConsoleButton button, vx::TouchPhase phase) = 0;

    // The sound icon shows "sound_on.png" or "sound_off.png" (it takes another sprite's picture).
    void setSoundIcon(bool on);
    void setPauseIconVisible(bool visible);
    // Plays "small_button.mp3" once.
    void playClick() const;

    // Intro line animation (row index, cells named "intro_grid_" + row, tag INTRO_CELL_TAG, z 99).
    // The normal intro (home scene): 0.15 s between lit rows, 0.125 s before and between dark rows.
    void drawIntroLine();
    void clearIntroLine();
    // The quick intro (game scenes): 0.015 s for every wait; flag handed on to the end step.
    void quickIntro(bool flag);
    void quickDrawIntroLine(bool flag);
    void quickClearIntroLine(bool flag);
    // End steps of the two intros.
    virtual void onIntroFinished() {}
    virtual void onQuickIntroFinished(bool /*flag*/) {}
    // Removes every intro cell of rows 0..19 (by name).
    void removeIntroCells();

    int getIntroYIndex() const { return introYIndex_; }
    void setIntroYIndex(int v) { introYIndex_ = v; }

    // Layout values.
    float getRightOfFrameX() const { return rightOfFrameX_; }
    void setRightOfFrameX(float v) { rightOfFrameX_ = v; }
    float getNearFrameBottomY() const { return nearFrameBottomY_; }
    void setNearFrameBottomY(float v) { nearFrameBottomY_ = v; }
    float getActionButtonRight() const { return actionButtonRight_; }
    void setActionButtonRight(float v) { actionButtonRight_ = v; }
    float getPadLeft() const { return padLeft_; }
    void setPadLeft(float v) { padLeft_ = v; }
    float getPanelCentreX() const { return panelCentreX_; }
    void setPanelCentreX(float v) { panelCentreX_ = v; }
    float getScoreCaptionTop() const { return scoreCaptionTop_; }
    void setScoreCaptionTop(float v) { scoreCaptionTop_ = v; }
    float getSoundIconBottom() const { return soundIconBottom_; }
    void setSoundIconBottom(float v) { soundIconBottom_ = v; }
    float getLevelCaptionTop() const { return levelCaptionTop_; }
    void setLevelCaptionTop(float v) { levelCaptionTop_ = v; }
    float getPadTop() const { return padTop_; }
    void setPadTop(float v) { padTop_ = v; }
    float getQuarterFrameHeight() const { return quarterFrameHeight_; }
    void setQuarterFrameHeight(float v) { quarterFrameHeight_ = v; }
    float getBoardOriginX() const { return boardOriginX_; }
    void setBoardOriginX(float v) { boardOriginX_ = v; }
    float getBoardOriginY() const { return boardOriginY_; }
    void setBoardOriginY(float v) { boardOriginY_ = v; }

    // Frame elements.
    vx::TMXTiledMap* getBoardMap() const { return boardMap_.get(); }
    vx::TMXLayer* getBoardLayer() const { return boardLayer_; }
    vx::TMXTiledMap* getPreviewMap() const { return previewMap_.get(); }
    vx::TMXLayer* getPreviewLayer() const { return previewLayer_; }
    MapData* getBoardMapData() const { return boardMapData_.get(); }
    MapData* getPreviewMapData() const { return previewMapData_.get(); }
    vx::Sprite* getSoundIcon() const { return soundIcon_.get(); }
    vx::Sprite* getPauseIcon() const { return pauseIcon_.get(); }
    vx::Button* getButton(ConsoleButton b) const;
    vx::Label* getScoreLabel() const { return scoreValue_.get(); }
    vx::Label* getHiScoreLabel() const { return hiScoreValue_.get(); }
    vx::Label* getLevelLabel() const { return levelValue_.get(); }
    vx::Label* getSpeedLabel() const { return speedValue_.get(); }
    vx::Label* getSpeedCaption() const { return speedCaption_.get(); }
    float getPanelFontSize() const { return fontSize_; }
    vx::Sprite* getBody() const { return body_.get(); }
    vx::Sprite* getScreenFrame() const { return screenFrame_.get(); }
    vx::Rect screenFrameBox() const override { return screenFrame_ ? screenFrame_->getWorldBoundingBox() : vx::Rect{}; }
    vx::Sprite* getDivider() const { return divider_.get(); }
    vx::Sprite* getPanelBackground() const { return panelBg_.get(); }
    vx::TMXTiledMap* getTitleMap() const { return titleMap_.get(); }
    vx::Label* getTitleLabel() const { return title_.get(); }
    // Captions of ON/OFF, MUSIC, RESET, S/P (index 0..3); the panel's captions.
    vx::Label* getSmallButtonCaption(int index) const;
    vx::Label* getScoreCaption() const { return scoreCaption_.get(); }
    vx::Label* getHiScoreCaption() const { return hiScoreCaption_.get(); }
    vx::Label* getLevelCaption() const { return levelCaption_.get(); }

    // ConsoleView (the headless runner's view of the scene).
    std::string consoleSceneName() const override { return frameStyle().sceneName; }
    const MapData* boardMapData() const override { return boardMapData_.get(); }
    const MapData* previewMapData() const override { return previewMapData_.get(); }
    vx::Label* panelValueLabel(const std::string& key) const override;
    bool soundIconShowsOn() const override { return soundIconOn_; }
    vx::Node* pauseIconNode() const override { return pauseIcon_.get(); }
    vx::Button* consoleButton(ConsoleButton button) const override { return getButton(button); }
    bool takeButtonCommand(ConsoleButton button, vx::CommandPhase phase) override;

protected:
    // Sound on: "begin_music.mp3" once; then the first light step from row 19.
    void startNormalIntro(bool sound);
    // Level, score and high-score texts; a negative speed hides the speed pair, else shows it.
    void showPanelValues(int level, int score, int hiScore, int speed);

    int introYIndex_ = 19;
    float rightOfFrameX_ = 0, nearFrameBottomY_ = 0, quarterFrameHeight_ = 0;
    float actionButtonRight_ = 0, padLeft_ = 0, padTop_ = 0;
    float panelCentreX_ = 0, scoreCaptionTop_ = 0, levelCaptionTop_ = 0, soundIconBottom_ = 0;
    float boardOriginX_ = 0, boardOriginY_ = 0;
    float fontSize_ = 0;
    bool soundIconOn_ = true;

    std::shared_ptr<vx::TMXTiledMap> boardMap_, previewMap_, titleMap_;
    vx::TMXLayer* boardLayer_ = nullptr;
    vx::TMXLayer* previewLayer_ = nullptr;
    std::unique_ptr<MapData> boardMapData_, previewMapData_;
    vx::SpritePtr body_, screenFrame_, divider_, panelBg_, soundIcon_, pauseIcon_;
    vx::ButtonPtr left_, right_, up_, down_, action_, onOff_, music_, reset_, sp_, like_;
    vx::LabelPtr title_, scoreCaption_, hiScoreCaption_, levelCaption_, scoreValue_, hiScoreValue_, levelValue_,
        speedCaption_, speedValue_;
    std::array<vx::LabelPtr, 4> smallCaptions_;

private:
    void wire(const vx::ButtonPtr& button, ConsoleButton id);
    void lightRow(int row);
    // Runs one wait-then-step of an intro, replacing any step still pending.
    void runIntroStep(float delay, std::function<void()> step);
    vx::LabelPtr makePanelLabel(const std::string& text, bool trueType) const;
};

}  // namespace brick
