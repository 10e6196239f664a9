#pragma once
// A recorder of the interface controller's neighbours: every call becomes a
// line, answers come from what the test sets, and the children are
// recording frames (the pre-game scene answers the screen mode it is given).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Ui/Pregame/UiGame.h"

namespace gametest {

struct Game {
    std::vector<std::string> log;
    u32 connected = 0, observing = 0, state = 0, canReconnect = 0, reconnectOk = 1;
    u32 mapLoaded = 0, loadResult = 1, map = UI_MAP_NONE, lastMap = UI_MAP_NONE, mapValue = 0, playerFlag = 0;
    std::map<u32, u32> mapTypes;  // absent: type 1
    std::map<u32, u32> flags, values, options;
    i32 territory = 0, region = 0, home = 0;
    u32 districtLanguage = 0;
    std::u16string account, password, character;
    std::u16string missionAccount, missionCharacter;
    u32 hasEquipment = 0;
    UiSummaryEquipment equipment{};
    std::set<u32> unknownItems;
    u32 hasGuild = 0;
    UiGuildStatus guild{};
    u32 parsed = 0, parsedMap = 0, parsedKey[4] = {};
    std::u16string reconnect;  // empty: none
    u32 pregameMode = UI_SCREEN_CHAR_SELECT;
    u32 endAnswer = 0, endAnswer2 = 0;
    std::vector<u8> summary;
    TextWord optionsTitle = 0, optionsHotkey = 0;  // first words
    void L(const std::string& line) { log.push_back(line); }
    std::vector<std::string> Lines(const std::string& prefix) const;
};
Game& G();
// Made afresh by the root kit for each test.
void GameReset();
const UiGameNeighbours* GameRecorder();

}  // namespace gametest
