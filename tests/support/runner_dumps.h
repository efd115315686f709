// The headless runner's dumps, one JSON object a line, read back for a test.
#pragma once
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Every line of the runner's output as a document; a line that is not a JSON object fails the test.
inline std::vector<rapidjson::Document> runnerDumps(const std::string& out) {
    std::vector<rapidjson::Document> dumps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        if (d.HasParseError() || !d.IsObject()) {
            ADD_FAILURE() << "not a dump: " << line.substr(0, 200);
            continue;
        }
        dumps.push_back(std::move(d));
    }
    return dumps;
}

// A caption of the dump's labels, "(none)" where the scene has no such label.
inline std::string labelText(const rapidjson::Value& dump, const char* key) {
    const auto& v = dump["labels"][key];
    return v.IsString() ? std::string(v.GetString()) : std::string("(none)");
}

// The dump's events as "type:value", its log lines left out.
inline std::vector<std::string> eventsOf(const rapidjson::Value& dump) {
    std::vector<std::string> events;
    for (auto& e : dump["events"].GetArray()) {
        std::string type = e["type"].GetString();
        if (type != "log") events.push_back(type + ":" + e["value"].GetString());
    }
    return events;
}

}  // namespace testing_support
