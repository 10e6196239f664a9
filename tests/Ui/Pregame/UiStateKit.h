#pragma once
// A state-neighbours table that answers from what the test sets and records
// every call as one line; message boxes and the re-authentication dialog
// are plain frames that keep their creation values and labels.
#include <map>
#include <string>
#include <vector>

#include "Ui/Pregame/UiState.h"

namespace statetest {

using Words = std::vector<TextWord>;
Words W(const TextWord* coded);
std::string Hex(const TextWord* coded);

struct Box {
    FrHandle frame;
    u32 parentId, id, style;
    Words text;
    std::map<u32, Words> labels;  // class message -> coded label
};

struct State {
    u32 minutes = 1000, ms = 5000;
    u32 connected = 1, flag3 = 0, screenMode = 3, locale = 0;
    i32 home = 0, territory = 0;
    std::string loginAddress;  // "a.b.c.d:port", empty for none
    std::vector<std::string> log;
    std::vector<Box> boxes;
    std::vector<u32> pages;
    EvtHandler handler = nullptr;  // the event-30 handler registered
    TextFileLoader loader = nullptr;
    void L(const std::string& line) { log.push_back(line); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    Box* FindBox(u32 id);
};
State& S();
// A fresh state with the table installed; Uninstall restores the defaults.
void Install();
void Uninstall();
const UiStateNeighbours* RecorderTable();

// The address of "a.b.c.d:port".
ExeSockAddr Address(const std::string& text);

}  // namespace statetest
