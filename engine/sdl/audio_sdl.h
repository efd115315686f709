// Sound on SDL's audio device, mixed here: effects, background music and the profile player,
// installed as the process-wide players of engine/audio/audio.h. Sounds are decoded whole when
// first played (engine/sdl/sound_decode.h); the music when it starts.
#pragma once

namespace vx {

// Opens the sound device and installs the players. Without a device the game runs silent: the
// fact is logged once, the silent players stay installed and false is returned.
bool installSdlAudio();

// Holds every effect and the music where they are (the program is in the background), or lets
// them go on. Nothing happens without a device.
void pauseSdlAudio(bool paused);

// The share of its full volume (0 to 1) that everything plays at, the music too; kept for a device
// opened later. 1 until set.
void setSdlSoundVolume(float share);

// Something can be heard now: an effect or the music plays, not held by pauseSdlAudio, at a
// volume above nothing. False without a device.
bool sdlAudioAudible();

// The effects and the profile player's sounds playing now (the music not counted); 0 without a
// device.
int sdlSoundsPlaying();

// Silences the process-wide players; the device closes once no call is using it any more.
void shutdownSdlAudio();

}  // namespace vx
