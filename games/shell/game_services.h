// What a game is given: the services below are all a game (its scene and its pieces) reaches
// beyond the nodes, actions, pictures and maps of the engine it builds its scene from, the board's
// cells and the console's frame. Each is the program's one instance, shared by every scene.
//
// A game does not reach the texture cache, the files, the device store, the host bridge or the
// plugin helper: the engine's sprites and maps load their own pictures, the saves keep the store,
// and the host's calls go through the console host.
#pragma once
#include "engine/audio/audio.h"
#include "engine/director.h"
#include "frame/console_host.h"
#include "frame/console_log.h"
#include "save/user_data_controller.h"

namespace brick::services {

// The scenes: the next one in place of this one. (The program's end is the host's: see
// ConsoleHost::quitAfterQuickSecondBack.)
void replaceScene(vx::ScenePtr scene);

// The sounds: effects, the background music, and the player whose profiles limit how many of a
// sound play at once.
vx::SoundEffects& sounds();
vx::BackgroundMusic& music();
vx::ProfileAudio& limitedSounds();

// The saved games: each game's record, the sound switch, the shared best score.
UserDataController& saves();

// The console's clock: seconds of the frames stepped (it stands still while the program is in
// the background or a page holds the game).
double clockSeconds();

// The program around the console: the selector, the advertisement, the analytics events.
ConsoleHost& host();

// The log: CONSOLE_LOG(...) writes a line under the console's tag (frame/console_log.h).

// The two random sources, both seeded by the program at start-up, each uniform in [0, 1): the C
// library's rand() scaled (the desktop's, on every platform: vx::rand31), and the engine's own
// generator.
double randUnit();
double random0_1();

}  // namespace brick::services
