// The page's program: its entry, a store that goes to the page's persistent storage after every
// write, and the functions the page (and its test) call.
#include <emscripten.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/headless_runner.h"
#include "app/replay_deck.h"
#include "app/replays.h"
#include "app/runner_options.h"
#include "app/window_main.h"
#include "board/game_map.h"
#include "board/map_data.h"
#include "engine/button.h"
#include "engine/director.h"
#include "engine/store/key_value_store.h"
#include "engine/tile_layer.h"
#include "frame/console_view.h"
#include "save/display_settings.h"

namespace {

// The page's storage keeps a copy of the virtual file system's /data; this asks the page to
// bring it up to date (the page queues the requests, one copy at a time).
EM_JS(void, requestStoreSync, (), {
    if (Module.vexmoSyncStore) Module.vexmoSyncStore();
});

// Forwards to the database store and asks for a copy to the page's storage after each write,
// so that a reload (or a closed tab) finds what was saved.
class SyncedStore : public vx::KeyValueStore {
public:
    explicit SyncedStore(std::unique_ptr<vx::KeyValueStore> store) : store_(std::move(store)) {}
    bool getBool(const std::string& key, bool def) override { return store_->getBool(key, def); }
    void setBool(const std::string& key, bool v) override { store_->setBool(key, v); requestStoreSync(); }
    int getInt(const std::string& key, int def) override { return store_->getInt(key, def); }
    void setInt(const std::string& key, int v) override { store_->setInt(key, v); requestStoreSync(); }
    double getDouble(const std::string& key, double def) override { return store_->getDouble(key, def); }
    void setDouble(const std::string& key, double v) override { store_->setDouble(key, v); requestStoreSync(); }
    std::string getString(const std::string& key, const std::string& def) override {
        return store_->getString(key, def);
    }
    void setString(const std::string& key, const std::string& v) override {
        store_->setString(key, v);
        requestStoreSync();
    }
    bool flush(std::chrono::milliseconds limit) override { return store_->flush(limit); }
    bool savingFails() const override { return store_->savingFails(); }

private:
    std::unique_ptr<vx::KeyValueStore> store_;
};

// The page saves a file of the virtual file system as a download named "vexmo-NAME".
EM_JS(void, downloadFileJs, (const char* path), {
    if (Module.vexmoDownload) Module.vexmoDownload(UTF8ToString(path));
});

// The page asks the player for a recording file (its file picker), then plays it.
EM_JS(void, askForRecordingJs, (), {
    if (Module.vexmoOpenRecording) Module.vexmoOpenRecording();
});

int64_t holdFrame = -1;

// Runs at the end of every frame step until the held frame: the loop then stops stepping.
void watchForHold() {
    auto* d = vx::Director::getInstance();
    if (holdFrame < 0) return;
    if (d->getTotalFrames() >= holdFrame) d->stopAnimation();
    else d->getScheduler().performInMainThread(watchForHold);
}

// The phone's feel (pre.js): where the browser has neither a vibration nor a wake lock, these
// do nothing.
EM_JS(int, pageCanVibrate, (), { return Module.vexmoCanVibrate && Module.vexmoCanVibrate() ? 1 : 0; });
EM_JS(void, vibratePage, (int milliseconds), {
    if (Module.vexmoVibrate) Module.vexmoVibrate(milliseconds);
});
EM_JS(void, keepScreenAwake, (int on), {
    if (Module.vexmoKeepAwake) Module.vexmoKeepAwake(!!on);
});

// Calls f(name, button) for each console button drawn in the running scene.
template <class F>
void forEachDrawnButton(F f) {
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    if (!view) return;
    for (const brick::ButtonName& name : brick::buttonNames())
        if (vx::Button* b = view->consoleButton(name.button)) f(name.name, *b);
}

// The device store in --data-dir (the page mounts its persistent storage at "/data"), handed
// to the page's storage after each write.
void installBrowserStore(const runner::Options& options) {
    vx::setDeviceStore(vx::makeMemoryStore());  // an earlier store owns its data directory
    vx::setDeviceStore(std::make_unique<SyncedStore>(vx::openDeviceStore(options.dataDir)));
}

}  // namespace

// The page starts the program with its options (pre.js): the console in the page's canvas.
int main(int argc, char** argv) {
    auto options = runner::parseCommandLine(argc, argv, std::cerr);
    if (!options) return 2;
    WindowPlatform page;
    page.installStore = installBrowserStore;
    page.keepFiles = [] { requestStoreSync(); };
    page.saveFile = [](const std::string& file) { downloadFileJs(file.c_str()); };
    page.openFile = [] { askForRecordingJs(); };
    if (pageCanVibrate()) page.vibrate = [](int milliseconds) { vibratePage(milliseconds); };
    page.gameInPlay = [](bool inPlay) { keepScreenAwake(inPlay ? 1 : 0); };
    return runWindow(*options, {}, page);
}

// Called by the page.
extern "C" {

// Frames stepped so far.
EMSCRIPTEN_KEEPALIVE double vexmo_frame() { return static_cast<double>(vx::Director::getInstance()->getTotalFrames()); }

// What the headless runner prints for the running scene now (JSON: frame, scene, board,
// preview, labels, icons), read from the same pictures with the same point sampler.
EMSCRIPTEN_KEEPALIVE const char* vexmo_state() {
    static std::string state;
    state = runner::dumpState();
    return state.c_str();
}

// Where the board's cells are: {"scene":[w,h],"cells":[[x,y],...]} in scene points (y up), the
// centres the readout samples, top row first; null without a board.
EMSCRIPTEN_KEEPALIVE const char* vexmo_cell_centres() {
    static std::string json;
    auto* d = vx::Director::getInstance();
    auto* view = brick::findConsoleView(d->getRunningScene());
    const brick::MapData* map = view ? view->boardMapData() : nullptr;
    if (!map || !map->getMapLayer()) return "null";
    vx::Size tile = map->getMapLayer()->getMapTileSize();
    vx::Size scene = d->getVisibleSize();
    json = "{\"scene\":[" + std::to_string(scene.width) + "," + std::to_string(scene.height) + "],\"cells\":[";
    for (int y = 0; y < brick::kBoardRows; ++y)
        for (int x = 0; x < brick::kBoardCols; ++x) {
            vx::Vec2 p = map->getPositionFromGrid(x, y);
            if (x || y) json += ",";
            json += "[" + std::to_string(p.x + tile.width * 0.5f) + "," + std::to_string(p.y + tile.height * 0.5f) + "]";
        }
    json += "]}";
    return json.c_str();
}

// Where the console's buttons are: {"left":[x,y],...} in scene points (y up), the centres of
// those that exist.
EMSCRIPTEN_KEEPALIVE const char* vexmo_button_centres() {
    static std::string json;
    json = "{";
    forEachDrawnButton([](const char* name, const vx::Button& b) {
        vx::Rect box = b.getWorldBoundingBox();
        if (json.size() > 1) json += ",";
        json += std::string("\"") + name + "\":[" + std::to_string(box.midX()) + "," + std::to_string(box.midY()) + "]";
    });
    json += "}";
    return json.c_str();
}

// The console buttons a touch holds down now: ["left","action"].
EMSCRIPTEN_KEEPALIVE const char* vexmo_held_buttons() {
    static std::string json;
    json = "[";
    forEachDrawnButton([](const char* name, const vx::Button& b) {
        if (!b.isHighlighted()) return;
        if (json.size() > 1) json += ",";
        json += std::string("\"") + name + "\"";
    });
    json += "]";
    return json.c_str();
}

// Stops stepping once `frame` frames have been stepped (the picture stays); 0 when that frame
// has already passed.
EMSCRIPTEN_KEEPALIVE int vexmo_hold_at(double frame) {
    auto* d = vx::Director::getInstance();
    if (d->getTotalFrames() >= static_cast<int64_t>(frame)) return 0;
    bool watching = holdFrame >= 0;
    holdFrame = static_cast<int64_t>(frame);
    if (!watching) d->getScheduler().performInMainThread(watchForHold);
    return 1;
}

// Whether the LCD's afterglow is switched on (key G), as the store keeps it.
EMSCRIPTEN_KEEPALIVE int vexmo_afterglow() { return brick::getLcdAfterglow() ? 1 : 0; }

// The page goes out of sight or away: the running game is saved now, as the background saves
// it, since the program's loop may never run again (the window's own background follows).
EMSCRIPTEN_KEEPALIVE void vexmo_save_progress() { AppDelegate::saveRunningScene(); }

// Plays the recording in the file (one the player opened or dropped onto the page) in place of
// the player's run; 0 when it is not a recording.
EMSCRIPTEN_KEEPALIVE int vexmo_play_replay(const char* file) {
    auto* deck = app::ReplayDeck::current();
    return deck && deck->play(file) ? 1 : 0;
}

// What the replays show now: {"playing":bool,"bar":"REPLAY 2x","kept":N}, N the recordings kept.
EMSCRIPTEN_KEEPALIVE const char* vexmo_replays() {
    static std::string json;
    auto* deck = app::ReplayDeck::current();
    json = std::string("{\"playing\":") + (deck && deck->playing() ? "true" : "false") + ",\"bar\":\"" +
           (deck ? deck->barText() : "") + "\",\"kept\":" + std::to_string(runner::recentReplays("/data").size()) + "}";
    return json.c_str();
}

// Steps on after a hold.
EMSCRIPTEN_KEEPALIVE void vexmo_resume() {
    holdFrame = -1;
    vx::Director::getInstance()->startAnimation();
}

}  // extern "C"
