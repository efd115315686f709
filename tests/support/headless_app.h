// A headless application for tests: assets, asset lookup, visible size and scale as the game
// sets them up, a fresh in-memory store, recorded audio and host calls on the virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/events.h"

namespace testing_support {

// Sets everything up for a screen of the given size (content scale 1920 / height).
void setUpHeadless(float width = 1080, float height = 1920);
// Drops every scene, action and timer; clears recorded events; frame 0 again.
void tearDownHeadless();
// Steps n frames.
void stepFrames(int n);
// Recorded events since the last take (all types, or only one type).
std::vector<vx::RecordedEvent> takeEvents();
std::vector<std::string> takeEventValues(const std::string& type);
// Runs a scene as the running scene (replacing the one before).
void runScene(vx::ScenePtr scene);

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { setUpHeadless(); }
    void TearDown() override { tearDownHeadless(); }
};

}  // namespace testing_support
