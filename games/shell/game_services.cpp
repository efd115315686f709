/*
 * Thin forwarding functions that hand a game the engine's director, audio players and random
 * generators, the save controller and the console host, keeping no state of their own.
 */
#include "games/shell/game_services.h"

#include "engine/random.h"

namespace brick::services {

void replaceScene(vx::ScenePtr scene) { vx::Director::getInstance()->replaceScene(std::move(scene)); }

vx::SoundEffects& sounds() { return vx::soundEffects(); }
vx::BackgroundMusic& music() { return vx::backgroundMusic(); }
vx::ProfileAudio& limitedSounds() { return vx::profileAudio(); }

double clockSeconds() { return vx::Director::getInstance()->getTime(); }

UserDataController& saves() { return *UserDataController::getInstance(); }

ConsoleHost& host() { return consoleHost(); }

// Dividing by 2^31 keeps the largest 31-bit draw, 2147483647, just below 1.
double randUnit() { return static_cast<double>(vx::rand31()) / 2147483648.0; }
double random0_1() { return vx::random0_1(); }

}  // namespace brick::services
