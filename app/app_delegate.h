// The application object of the game: the view and its scale, the frame rate, the asset lookup,
// the first scene; background and foreground stop and restart drawing (a game in play pauses
// on the way to the background). Quitting and going to the background save the running scene
// first.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/director.h"

class AppDelegate : public vx::Application {
public:
    AppDelegate();
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillQuit() override;

    // Installs the ordered asset directories.
    void addMyPath();

    static const std::vector<std::string>& assetDirectories();
    // The first scene; replaceable so that the program can start somewhere else (a game).
    static vx::ScenePtr createFirstScene();
    // The running scene stores what the player must not lose (its game's record, the sound
    // switch), as leaving it with ON/OFF would, and stays as it is.
    static void saveRunningScene();
};

// The process-wide application object (one; setting it again destroys the one before).
std::unique_ptr<AppDelegate>& appDelegateHolder();
