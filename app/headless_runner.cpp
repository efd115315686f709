#include "app/headless_runner.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "app/app_delegate.h"
#include "app/console_overlays.h"
#include "app/launch.h"
#include "app/recording.h"
#include "app/runner_script.h"
#include "app/services.h"
#include "app/session.h"
#include "board/game_map.h"
#include "engine/application.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/headless/headless_backend.h"
#include "engine/headless/readout.h"
#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "frame/console_log.h"
#include "frame/console_view.h"
#include "save/play_state.h"

namespace runner {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeCells(Writer& w, const brick::MapData* map, int cols, int rows, vx::Scene* scene) {
    if (!map || !map->getMapLayer()) { w.Null(); return; }
    vx::Size tile = map->getMapLayer()->getMapTileSize();
    std::vector<vx::Vec2> points;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            vx::Vec2 p = map->getPositionFromGrid(x, y);
            points.push_back({p.x + tile.width * 0.5f, p.y + tile.height * 0.5f});
        }
    vx::PointSampler sampler(points);
    sampler.sample(*scene);
    w.StartArray();
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < cols; ++x) row += vx::isLitColor(sampler.colors()[y * cols + x]) ? '#' : '.';
        w.String(row.c_str());
    }
    w.EndArray();
}

void writeEvents(Writer& w) {
    w.StartArray();
    for (auto& e : vx::EventLog::instance().take()) {
        w.StartObject();
        w.Key("frame");
        w.Int64(e.frame);
        w.Key("type");
        w.String(e.type.c_str());
        w.Key("value");
        w.String(e.value.c_str());
        w.EndObject();
    }
    w.EndArray();
}

}  // namespace

std::string dumpState() { return dumpState(vx::Director::getInstance()->getTotalFrames()); }

std::string dumpState(int64_t frame) {
    auto* d = vx::Director::getInstance();
    vx::Scene* scene = d->getRunningScene();
    brick::ConsoleView* view = brick::findConsoleView(scene);
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("frame");
    w.Int64(frame);
    w.Key("time");
    w.Double(std::round(d->getTime() * 1e6) / 1e6);
    w.Key("scene");
    w.String(view ? view->consoleSceneName().c_str() : "");
    w.Key("board");
    if (view && scene) writeCells(w, view->boardMapData(), brick::kBoardCols, brick::kBoardRows, scene);
    else w.Null();
    w.Key("preview");
    if (view && scene && view->previewMapData() && view->previewMapData()->getMapLayer()) {
        // The whole preview area (5 x 4 cells: a flat bar needs five columns).
        vx::Size cells = view->previewMapData()->getMapLayer()->getLayerSize();
        writeCells(w, view->previewMapData(), std::min(static_cast<int>(cells.width), brick::kBoardCols),
                   std::min(static_cast<int>(cells.height), brick::kBoardRows), scene);
    }
    else w.Null();
    w.Key("labels");
    w.StartObject();
    for (const char* key : {"score", "hiscore", "level", "speed", "goal"}) {
        w.Key(key);
        vx::Label* label = view ? view->panelValueLabel(key) : nullptr;
        if (label && label->isVisibleInTree()) w.String(label->getString().c_str());
        else w.Null();
    }
    w.EndObject();
    w.Key("icons");
    w.StartObject();
    w.Key("sound");
    if (view) w.String(view->soundIconShowsOn() ? "on" : "off");
    else w.Null();
    w.Key("pause");
    vx::Node* pause = view ? view->pauseIconNode() : nullptr;
    w.Bool(pause && pause->isVisibleInTree());
    w.EndObject();
    w.Key("page");
    if (const auto page = app::shownPage()) {
        w.StartObject();
        w.Key("name");
        w.String(page->name.c_str());
        w.Key("lines");
        w.StartArray();
        for (const std::string& line : page->lines) w.String(line.c_str());
        w.EndArray();
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("events");
    writeEvents(w);
    w.EndObject();
    return buf.GetString();
}

namespace {

// The window's lifecycle, as the window backend tells it to the application.
void deliverLifecycle(Lifecycle event) {
    auto& app = *appDelegateHolder();
    switch (event) {
    case Lifecycle::Close: vx::Director::getInstance()->quit(); break;
    case Lifecycle::Background: app.applicationDidEnterBackground(); break;
    case Lifecycle::Foreground: app.applicationWillEnterForeground(); break;
    }
}

}  // namespace

void launchApplication(const Options& options) {
    app::launchApplication({static_cast<float>(options.width > 0 ? options.width : 1080),
                            static_cast<float>(options.height > 0 ? options.height : 1920)},
                           options);
}

int runHeadless(const Options& asked, std::ostream& out, std::ostream& err) {
    int status = 0;
    auto session = app::Session::open(asked, app::Session::Kind::Headless, err, &status);
    if (!session) return status;
    const Options& options = session->options();
    session->installHeadlessServices(err);
    int logSink = vx::addLogSink([](const std::string& tag, const std::string& line) {
        vx::EventLog::instance().record("log", tag == brick::kConsoleLogTag ? line : tag + ": " + line);
    });
    auto* director = vx::Director::getInstance();
    // The console's pages, as the window has them (the quit question is the host's here).
    app::ConsoleOverlays overlays;
    // The replays page lists what the data folder keeps (the runner plays none of them).
    overlays.pageServices().replaysFolder = options.dataDir;
    launchApplication(options);
    app::Session::ScriptSink script;
    script.lifecycle = deliverLifecycle;
    script.command = [&](const vx::Command& c) {
        // In the background the game stands still, and the window takes no input.
        if (director->isAnimating() && !overlays.take(c)) session->send(c);
    };

    int64_t limit = options.frames ? *options.frames : session->lastEventFrame() + 60;
    int64_t lastDump = -1;
    // The backend's frames go on in the background, where the game's frames and clock stand
    // still: scripts, limits and dumps count the backend's.
    vx::HeadlessBackend backend(vx::Director::getInstance()->getVisibleSize());
    auto dump = [&] {
        out << dumpState(backend.frame()) << "\n";
        lastDump = backend.frame();
    };
    backend.setHold([&] { return overlays.holdsTheGame(); });
    backend.setFrameHook([&](int64_t f) {
        session->feed(f, script);
        overlays.tick(f);
        if (director->isEnded()) return;
        if (options.dumpAt.count(f) || (options.dumpEvery > 0 && f % options.dumpEvery == 0)) dump();
    });
    backend.runFrames(limit);
    const int64_t f = backend.frame();
    // Reaching the last frame is no way out: nothing is saved for it.
    if (lastDump != f || director->isEnded()) dump();
    out.flush();
    // A clean end: what waits goes to disk (or is kept for the next start), the log is folded
    // into the file. Its lines, if any, go to standard error, not into the last dump.
    vx::removeLogSink(logSink);
    vx::closeDeviceStore();
    return 0;
}

}  // namespace runner
