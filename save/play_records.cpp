/*
 * Keeps each game's play count, time played and latest bests in one JSON text in the device store.
 * Every change reads the whole text, alters one game's object and writes everything back, so the
 * other games' members are carried along. The play count also serves as the number of the current
 * game, so noteGameStarted has to come before noteNewBest for a game's bests to be told from those
 * of the game before. Damaged parts read as empty or zero.
 */
#include "save/play_records.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <ctime>

#include "engine/store/key_value_store.h"
#include "save/store_keys.h"

namespace brick {

namespace {

// An empty string means that no date was given and the clock is used.
std::string& givenDate() {
    static std::string date;
    return date;
}

// The whole text as a document: an object with one member per game's name.
rapidjson::Document readAll() {
    rapidjson::Document doc;
    const std::string text = vx::deviceStore().getString(store_keys::kPlayRecords, "");
    // The iterative parser does not recurse, so deeply nested text cannot exhaust the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    // Unreadable text becomes an empty object, which the next write then stores in its place.
    if (doc.HasParseError() || !doc.IsObject()) doc.SetObject();
    return doc;
}

void writeAll(const rapidjson::Document& doc) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    vx::deviceStore().setString(store_keys::kPlayRecords, std::string(buffer.GetString(), buffer.GetSize()));
}

// The game's object, made when missing (or not an object).
rapidjson::Value& gameIn(rapidjson::Document& doc, GameType type) {
    // The type must already be known to be valid, since the row is used unchecked; the callers
    // test findGame first.
    const char* name = findGame(type)->name;
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd()) {
        doc.AddMember(rapidjson::Value(name, doc.GetAllocator()), rapidjson::Value(rapidjson::kObjectType),
                      doc.GetAllocator());
        // Looked up again because AddMember may move the members and leave the old iterator
        // dangling.
        it = doc.FindMember(name);
    }
    if (!it->value.IsObject()) it->value.SetObject();
    return it->value;
}

// A new member's name is referenced and not copied, so it must outlive the document; the callers
// pass literals. The value is moved in.
void setMember(rapidjson::Value& object, const char* name, rapidjson::Value value, rapidjson::Document& doc) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) object.AddMember(rapidjson::StringRef(name), value, doc.GetAllocator());
    else it->value = value;
}

// A missing, negative or non-integer count reads as 0, so counting simply starts again from there.
int64_t countIn(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsInt64() && it->value.GetInt64() >= 0 ? it->value.GetInt64() : 0;
}

}  // namespace

GameRecords getGameRecords(GameType type) {
    GameRecords records;
    if (!findGame(type)) return records;
    rapidjson::Document doc = readAll();
    auto game = doc.FindMember(findGame(type)->name);
    if (game == doc.MemberEnd() || !game->value.IsObject()) return records;
    const rapidjson::Value& g = game->value;
    // Each member is checked by itself, so one damaged value falls back to its default without
    // losing the others.
    if (auto it = g.FindMember("played"); it != g.MemberEnd() && it->value.IsInt64() && it->value.GetInt64() >= 0)
        records.played = it->value.GetInt64();
    if (auto it = g.FindMember("seconds"); it != g.MemberEnd() && it->value.IsNumber() &&
                                           std::isfinite(it->value.GetDouble()) && it->value.GetDouble() >= 0)
        records.seconds = it->value.GetDouble();
    if (auto it = g.FindMember("bests"); it != g.MemberEnd() && it->value.IsArray())
        for (const auto& b : it->value.GetArray()) {
            if (records.bests.size() == kBestsKept) break;
            if (!b.IsObject()) continue;
            auto score = b.FindMember("score"), level = b.FindMember("level"), date = b.FindMember("date");
            // The score is what makes an entry: one without it is skipped, while a missing level
            // or date keeps its default.
            if (score == b.MemberEnd() || !score->value.IsInt()) continue;
            KeptBest kept;
            kept.score = score->value.GetInt();
            if (level != b.MemberEnd() && level->value.IsInt()) kept.level = level->value.GetInt();
            if (date != b.MemberEnd() && date->value.IsString()) kept.date = date->value.GetString();
            records.bests.push_back(kept);
        }
    return records;
}

void noteGameStarted(GameType type) {
    if (!findGame(type)) return;
    rapidjson::Document doc = readAll();
    rapidjson::Value& game = gameIn(doc, type);
    setMember(game, "played", rapidjson::Value(countIn(game, "played") + 1), doc);
    writeAll(doc);
}

void addTimePlayed(GameType type, double seconds) {
    // Written as !(seconds > 0) so that NaN is refused along with zero and negative times.
    if (!findGame(type) || !(seconds > 0) || !std::isfinite(seconds)) return;
    rapidjson::Document doc = readAll();
    rapidjson::Value& game = gameIn(doc, type);
    double total = 0;
    if (auto it = game.FindMember("seconds"); it != game.MemberEnd() && it->value.IsNumber()) total = it->value.GetDouble();
    // A damaged total restarts at zero. A sound one is added to and rounded: 12.3 and 0.54 give
    // 12.84, stored as 12.8.
    if (!std::isfinite(total) || total < 0) total = 0;
    // Tenths of a second are enough, and keep the text short.
    setMember(game, "seconds", rapidjson::Value(std::round((total + seconds) * 10) / 10), doc);
    writeAll(doc);
}

// Does not compare scores: the caller decides that this is a new best. The list is therefore
// ordered by arrival, newest first.
void noteNewBest(GameType type, int score, int level) {
    if (!findGame(type)) return;
    rapidjson::Document doc = readAll();
    rapidjson::Value& game = gameIn(doc, type);
    const int64_t played = countIn(game, "played");
    auto bests = game.FindMember("bests");
    if (bests == game.MemberEnd() || !bests->value.IsArray()) {
        setMember(game, "bests", rapidjson::Value(rapidjson::kArrayType), doc);
        bests = game.FindMember("bests");
    }
    rapidjson::Value& list = bests->value;
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("score", score, doc.GetAllocator());
    entry.AddMember("level", level, doc.GetAllocator());
    entry.AddMember("date", rapidjson::Value(recordsDate().c_str(), doc.GetAllocator()), doc.GetAllocator());
    // The play count marks which game set this best. If the front entry also carries 7 while the
    // count is 7, it is the same game and is overwritten.
    entry.AddMember("game", played, doc.GetAllocator());
    // The same game beating its own best again takes the place of the one it beat.
    const bool sameGame = !list.Empty() && list[0].IsObject() && list[0].HasMember("game") &&
                          list[0]["game"].IsInt64() && list[0]["game"].GetInt64() == played;
    if (sameGame) {
        list[0] = entry;
    } else {
        list.PushBack(rapidjson::Value(), doc.GetAllocator());
        // Assigning a RapidJSON value moves it and leaves null behind, so the shift has to run
        // from the back. [A, B] grows to [A, B, null], becomes [null, A, B], and the new entry
        // then fills the front.
        for (rapidjson::SizeType i = list.Size() - 1; i > 0; --i) list[i] = list[i - 1];
        list[0] = entry;
        while (list.Size() > kBestsKept) list.PopBack();
    }
    writeAll(doc);
}

void setRecordsDate(const std::string& date) { givenDate() = date; }

std::string recordsDate() {
    if (!givenDate().empty()) return givenDate();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills a local structure instead of the shared one that localtime returns. The date takes ten
    // characters and a terminator, which fits the buffer below.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace brick
