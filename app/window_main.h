// The console in a real window (the window backend's main loop).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/runner_options.h"

namespace vx::sdl {
class WindowBackend;
}

// Ways for a test to drive a window run; the program itself uses none of them.
struct WindowRunHooks {
    // Called at the top of every loop iteration with the frames stepped so far.
    std::function<void(vx::sdl::WindowBackend& window, int64_t frame)> beforeFrame;
    // The first frame at or after `frame` at which beforeFrame does anything. Without it, it is
    // taken to act at every frame, and the loop never sleeps through frames.
    std::function<int64_t(int64_t frame)> beforeFrameHorizon;
    // Answers the quit question instead of the message box.
    std::function<bool()> quitAnswer;
};

// What the entry of a platform adds to a window run; the desktop's adds nothing.
struct WindowPlatform {
    // Puts the device store in place instead of the one in --data-dir (the page's store also
    // goes to the page's persistent storage).
    std::function<void(const runner::Options& options)> installStore;
    // The data folder to the persistent storage now (a recording has grown or been closed).
    std::function<void()> keepFiles;
    // A kept recording saved to the player's files (downloaded), and a recording asked for from
    // them (then played through ReplayDeck::current()); unset: the replays page has no such rows.
    std::function<void(const std::string& file)> saveFile;
    std::function<void()> openFile;
    // A short vibration of the device (the page on a phone that can vibrate): each press of a
    // console button gives one, unless the player switched it off on the settings page (the
    // store keeps the choice, save/player_settings.h). Unset: no vibration and no switch.
    std::function<void(int milliseconds)> vibrate;
    // Told when a game starts or stops being played: a game's scene running, not paused, not
    // stood still by a page of the console and not in the background (the page keeps the
    // screen awake meanwhile).
    std::function<void(bool inPlay)> gameInPlay;
};

int runWindow(const runner::Options& options);
int runWindow(const runner::Options& options, const WindowRunHooks& hooks);
int runWindow(const runner::Options& options, const WindowRunHooks& hooks, const WindowPlatform& platform);
