#pragma once
// A neighbours table that records every call of start-up and the helpers as
// one line each, with the machine it answers from set by the test.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Text/ConstTables.h"
#include "Ui/Pregame/UiApi.h"

namespace uitest {

struct Mode {
    u32 width, height, bits, refresh;
};

struct Machine {
    std::vector<Mode> modes;
    std::map<u32, u32> values, flags, options;
    std::map<u32, i32> choices;
    // Validation answers by {bank, width, height, bits}; absent: accepted.
    std::map<std::tuple<u32, u32, u32, u32>, u32> validate;
    u32 deviceId = 0, vendorId = 0;
    u32 confirmAnswer = 1;
    bool noDevice = false;
    // Languages accepted, by {code, audio}; empty: every one.
    std::vector<std::pair<u32, u32>> languages;
    i32 homeRegion = 0, currentRegion = 0;
    u32 districtLanguage = 0;
    ConstSkillRecord skill{};
    ConstMissionRecord mission{};
};

struct Recorder {
    Machine m;
    std::vector<std::string> log;
    // The device's settings by bank, and the selected bank.
    std::map<std::pair<u32, u32>, u32> settings;
    u32 bank = 99;
    // What was validated: {bank, width, height, bits}.
    std::vector<std::tuple<u32, u32, u32, u32>> validated;
    std::vector<std::string> broadcastTexts;
    std::vector<std::pair<u32, float>> volumes;
};

Recorder& Rec();
// A fresh recorder with the table installed.
void Install(const Machine& machine = Machine{});
void Uninstall();
// The lines that begin with the prefix.
std::vector<std::string> Lines(const std::string& prefix);

}  // namespace uitest
