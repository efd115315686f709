#include "save/user_data_controller.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/store/key_value_store.h"
#include "save/play_records.h"
#include "save/store_keys.h"

namespace brick {
namespace {

const RecordLayout* layoutFor(int type) {
    const GameInfo* game = findGame(type);
    return game ? &game->record : nullptr;
}

// Scores are stored as whole numbers. A value that is not finite would make the writer emit a
// member without a value (a broken record), so it is stored as 0; -0 is stored as 0.
double storedScore(double score) {
    if (!std::isfinite(score)) return 0.0;
    return std::trunc(score) + 0.0;
}

// Level and speed are written unsigned; a negative one has no unsigned form.
unsigned storedCount(int n) { return n < 0 ? 0u : static_cast<unsigned>(n); }

// Iterative parsing: a deeply nested text must not exhaust the stack.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

bool parseRecord(const std::string& text, rapidjson::Document& doc) {
    doc.Parse<kParseFlags>(text.data(), text.size());
    return !doc.HasParseError() && doc.IsObject();
}

const rapidjson::Value* findMember(const rapidjson::Document& doc, const char* name) {
    auto it = doc.FindMember(name);
    return it == doc.MemberEnd() ? nullptr : &it->value;
}

// A score or hi-score: any number whose whole part fits an int; anything else reads as 0.
int readScore(const rapidjson::Document& doc, const char* name) {
    const rapidjson::Value* v = findMember(doc, name);
    if (!v || !v->IsNumber()) return 0;
    const double whole = std::trunc(v->GetDouble());
    if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() ||
        whole > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(whole);
}

// A speed: an unsigned integer that fits an int; anything else reads as 0.
int readCount(const rapidjson::Document& doc, const char* name) {
    const rapidjson::Value* v = findMember(doc, name);
    if (!v || !v->IsUint()) return 0;
    const unsigned n = v->GetUint();
    return n > static_cast<unsigned>(std::numeric_limits<int>::max()) ? 0 : static_cast<int>(n);
}

// A level: a whole number, and one outside 0..9 (a record written by hand or by another program)
// reads as the nearest of 0 and 9; anything else, a fraction or a number past 64 bits included,
// reads as 0.
int readLevel(const rapidjson::Document& doc, const char* name) {
    const rapidjson::Value* v = findMember(doc, name);
    if (!v) return 0;
    if (v->IsInt64()) return static_cast<int>(std::clamp<int64_t>(v->GetInt64(), 0, 9));
    if (v->IsUint64()) return 9;
    return 0;
}

struct RecordValues {
    int score = 0;
    int hScore = 0;
    int level = 0;
    int speed = 0;
};

// Whatever cannot be read stays 0, including everything when the text is not a JSON object.
RecordValues readRecord(const RecordLayout& layout, const std::string& text) {
    RecordValues values;
    rapidjson::Document doc;
    if (!parseRecord(text, doc)) return values;
    values.score = readScore(doc, layout.score);
    values.hScore = readScore(doc, layout.hScore);
    values.level = readLevel(doc, layout.level);
    if (layout.speed) values.speed = readCount(doc, layout.speed);
    return values;
}

// The best of the stored record, when it holds one that can be read.
std::optional<double> storedBest(const RecordLayout& layout) {
    rapidjson::Document doc;
    if (!parseRecord(vx::deviceStore().getString(layout.key, ""), doc)) return std::nullopt;
    const rapidjson::Value* v = findMember(doc, layout.hScore);
    if (!v || !v->IsNumber()) return std::nullopt;
    return readScore(doc, layout.hScore);
}

std::string writeRecord(const RecordLayout& layout, double score, int level, double hScore, int speed) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(layout.score);
    writer.Double(storedScore(score));
    writer.Key(layout.level);
    writer.Uint(storedCount(level));
    writer.Key(layout.hScore);
    writer.Double(storedScore(hScore));
    if (layout.speed) {
        writer.Key(layout.speed);
        writer.Uint(storedCount(speed));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

UserDataController* UserDataController::getInstance() {
    static UserDataController instance;
    return &instance;
}

int UserDataController::getCurrentGameType() const {
    return vx::deviceStore().getInt(store_keys::kCurrentGame, 0);
}

void UserDataController::saveCurrentGameType(int type) { vx::deviceStore().setInt(store_keys::kCurrentGame, type); }

bool UserDataController::getIsSound() const { return vx::deviceStore().getBool(store_keys::kIsSound, true); }

void UserDataController::saveIsSound(bool on) { vx::deviceStore().setBool(store_keys::kIsSound, on); }

double UserDataController::getSharedHighScore() const { return vx::deviceStore().getDouble(store_keys::kSharedHighScore, 0); }

void UserDataController::saveSharedHighScore(double score) {
    if (score > getSharedHighScore()) vx::deviceStore().setDouble(store_keys::kSharedHighScore, score);
}

void UserDataController::saveCurrentLevel(int level) { vx::deviceStore().setInt(store_keys::kCurrentLevel, level); }

void UserDataController::saveGame(GameType type, const SaveableGame* game) {
    const RecordLayout* layout = layoutFor(type);
    if (!layout) return;
    // A best score is never lowered: the record keeps the larger of the game's and its own.
    double best = storedScore(game->getHScore());
    const auto stored = storedBest(*layout);
    // One above the stored best is new: the records page keeps it with its level and date.
    if (best > 0 && (!stored || best > *stored))
        noteNewBest(type, static_cast<int>(std::min<double>(best, std::numeric_limits<int>::max())), game->getLevel());
    if (stored) best = std::max(best, *stored);
    vx::deviceStore().setString(layout->key,
                                writeRecord(*layout, game->getScore(), game->getLevel(), best, game->getSpeed()));
    saveCurrentGameType(type);
    saveIsSound(game->getIsSound());
}

int UserDataController::getBestScore(GameType type) const {
    const RecordLayout* layout = layoutFor(type);
    if (!layout) return 0;
    const auto best = storedBest(*layout);
    return best ? static_cast<int>(*best) : 0;
}

void UserDataController::noteGameStarted(GameType type) { brick::noteGameStarted(type); }

void UserDataController::addTimePlayed(GameType type, double seconds) { brick::addTimePlayed(type, seconds); }

void UserDataController::loadGame(GameType type, SaveableGame* game) {
    const RecordLayout* layout = layoutFor(type);
    if (!layout) return;
    const std::string text = vx::deviceStore().getString(layout->key, "");
    if (text.empty()) return;
    const RecordValues v = readRecord(*layout, text);
    if (layout->speed) game->syncGameDataWithSpeed(v.score, v.hScore, v.level, v.speed);
    else game->syncGameData(v.score, v.hScore, v.level);
}

void UserDataController::loadHomeSceneDataForGame(HomeDataSink* home) {
    const RecordLayout* layout = layoutFor(home->getLetterIdx());
    RecordValues v;
    if (layout) {
        const std::string text = vx::deviceStore().getString(layout->key, "");
        if (!text.empty()) v = readRecord(*layout, text);
    }
    const int speed = (layout && layout->speed) ? v.speed : -1;
    home->syncGameData(v.level, v.score, v.hScore, speed);
}

std::string UserDataController::recordKey(GameType type) {
    const RecordLayout* layout = layoutFor(type);
    return layout ? layout->key : std::string();
}

std::string UserDataController::makeRecord(GameType type, double score, int level, double hScore, int speed) {
    const RecordLayout* layout = layoutFor(type);
    return layout ? writeRecord(*layout, score, level, hScore, speed) : std::string();
}

bool UserDataController::isValidRecord(GameType type, const std::string& text) {
    const RecordLayout* layout = layoutFor(type);
    if (!layout) return false;
    rapidjson::Document doc;
    if (!parseRecord(text, doc)) return false;
    for (const char* name : {layout->score, layout->level, layout->hScore, layout->speed}) {
        if (!name) continue;
        const rapidjson::Value* v = findMember(doc, name);
        if (!v || !v->IsNumber()) return false;
    }
    return true;
}

}  // namespace brick
