/*
 * Keeps the volume, the vibration switch and the chosen inputs in the device store, asking the
 * store on each call and holding no copy. Keys and pad buttons share one JSON form through
 * readInputs and writeInputs, each under its own store key. Reading is tolerant: parts of the
 * wrong shape drop out, and an empty map stands for no choice made.
 */
#include "save/player_settings.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "engine/store/key_value_store.h"
#include "save/store_keys.h"

namespace brick {

namespace {
using store_keys::kKeyBindings, store_keys::kPadBindings, store_keys::kSoundVolume, store_keys::kVibration;

// {"left":["J","A"],...}; whatever is not a list of names is left out.
ButtonInputs readInputs(const char* key) {
    ButtonInputs inputs;
    const std::string text = vx::deviceStore().getString(key, "");
    rapidjson::Document doc;
    // Iterative parsing keeps deeply nested text from exhausting the stack. Empty text counts as a
    // parse error, so a key that was never set gives an empty map.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return inputs;
    for (const auto& member : doc.GetObject()) {
        if (!member.value.IsArray()) continue;
        std::vector<std::string> names;
        for (const auto& name : member.value.GetArray())
            if (name.IsString() && name.GetStringLength() > 0) names.emplace_back(name.GetString(), name.GetStringLength());
        // A list without a usable name, such as [1,2], adds no entry, so the button counts as not
        // chosen rather than as having no keys.
        if (!names.empty()) inputs[std::string(member.name.GetString(), member.name.GetStringLength())] = names;
    }
    return inputs;
}

void writeInputs(const char* key, const ButtonInputs& inputs) {
    // No choices are stored as empty text, not as "{}"; readInputs gives an empty map for either.
    if (inputs.empty()) {
        vx::deviceStore().setString(key, "");
        return;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // The map is sorted by button name, so the same choices give the same text whatever order they
    // were made in.
    for (const auto& [button, names] : inputs) {
        writer.Key(button.c_str(), static_cast<rapidjson::SizeType>(button.size()));
        writer.StartArray();
        for (const std::string& name : names) writer.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        writer.EndArray();
    }
    writer.EndObject();
    vx::deviceStore().setString(key, std::string(buffer.GetString(), buffer.GetSize()));
}
}  // namespace

// Clamped on reading as well as on saving: a stored 0 reads as 1 and a stored 25 as 10.
int getSoundVolume() { return std::clamp(vx::deviceStore().getInt(kSoundVolume, kVolumeSteps), 1, kVolumeSteps); }

void saveSoundVolume(int steps) { vx::deviceStore().setInt(kSoundVolume, std::clamp(steps, 1, kVolumeSteps)); }

bool getVibration() { return vx::deviceStore().getBool(kVibration, true); }

void saveVibration(bool on) { vx::deviceStore().setBool(kVibration, on); }

ButtonInputs getKeyBindings() { return readInputs(kKeyBindings); }
void saveKeyBindings(const ButtonInputs& keys) { writeInputs(kKeyBindings, keys); }
ButtonInputs getPadBindings() { return readInputs(kPadBindings); }
void savePadBindings(const ButtonInputs& padButtons) { writeInputs(kPadBindings, padButtons); }

}  // namespace brick
