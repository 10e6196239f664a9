/*
 * Stands in for the surroundings of the interface controller with a table of plain functions that
 * either write a line to a log or answer from values a test has set. Both log and answers live in
 * one heap object reached through G(), so GameReset has to run before the table or ChildProc is
 * used. Child frames made with ChildProc log to the same place, which lets a test compare the
 * order of table calls and child messages. Subscriptions and most broadcasts are logged and then
 * handed to the real frame system, so live frames still react to them.
 */
#include "tests/Ui/Pregame/UiGameKit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/os/OsStr.h"
#include "Base/rtl/Str.h"

namespace gametest {
namespace {

// Null until GameReset first runs, which has to happen before anything calls G().
Game* g_game = nullptr;

std::string N(u64 v) {
    return std::to_string(v);
}
// Keeps the sign, so a region of -3 appears as "-3" in the travel lines.
std::string I(i32 v) {
    return std::to_string(v);
}
// Upper case with no prefix and no leading zeros: 0x1000016E is logged as "1000016E", and expected
// lines must spell ids the same way.
std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}
// A null text is logged as "(null)" and never reaches the conversion.
std::string U8(const char16_t* text) {
    return text ? OsWideToUtf8(text) : std::string("(null)");
}

// Looks a key up without inserting it, unlike operator[], so a question about an absent key leaves
// the test's map as it was. Map types fall back to 1, flags and options to 0.
template <class Map>
u32 Get(const Map& map, u32 key, u32 otherwise = 0) {
    auto it = map.find(key);
    return it == map.end() ? otherwise : it->second;
}

// Every child: a line when made, destroyed, and for each class message; the
// pre-game scene answers the screen mode.
u32 ChildProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Without a frame there is no id to put in a line, so the message goes straight to the default
    // procedure.
    if (!msg->frame)
        return FrFrameDefProc(msg, wparam, lparam);
    const u32 id = FrFrameGetId(msg->frame);
    switch (msg->id) {
    case FR_MSG_ATTACH:
        G().L("child " + N(id) + " made style " + Hex(FrFrameTestStyle(msg->frame, 0xFFFFFFFFu)));
        return 0;
    case FR_MSG_DETACH:
        G().L("child " + N(id) + " gone");
        return 0;
    case UI_PREGAME_SCREEN_MODE:
        // The caller passes the address of a u32 in lparam and reads the mode from it. Any other
        // child leaves the switch and treats this like an ordinary message.
        if (id == UI_GAME_PREGAME) {
            *reinterpret_cast<u32*>(lparam) = G().pregameMode;
            return 0;
        }
        break;
    default:
        break;
    }
    // Class messages end here with 0 and never reach the default procedure. The line holds child,
    // message and wparam but not lparam: "child 5 message 77 1" is message 77 with wparam 1.
    if (msg->id >= FR_MSG_CLASS_FIRST) {
        G().L("child " + N(id) + " message " + N(msg->id) + " " + N(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

}  // namespace

// Keeps the log's order and compares beginnings only, so "child 5 message 7" would also find
// messages 73 and 77.
std::vector<std::string> Game::Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// The reference is good until the next GameReset, which deletes the object behind it.
Game& G() {
    return *g_game;
}

// Deleting the initial null pointer does nothing, so the first call needs no special case. The new
// object starts from the member defaults, which drops the answers and lines of the test before.
void GameReset() {
    delete g_game;
    g_game = new Game;
}

const UiGameNeighbours* GameRecorder() {
    // The entries are matched to the members of UiGameNeighbours by position alone. Several share
    // a signature, so two swapped entries would still compile and answer for each other. The
    // lambdas capture nothing and go through G() on each call, which is why one static table
    // serves each new Game.
    static const UiGameNeighbours table = {
        [] { G().L("mission start"); },
        [] { G().L("mission stop"); },
        [] { G().L("mission step"); },
        [] { return G().connected; },
        [] { return G().observing; },
        [] { return G().state; },
        [] { return G().canReconnect; },
        [] {
            G().L("reconnect");
            return G().reconnectOk;
        },
        [] { G().L("decline reconnect"); },
        [] { G().L("retry"); },
        [] { G().L("cancel"); },
        [](u32 argument) { G().L("begin create " + N(argument)); },
        [](u32 mode, const UiTravelRequest* r) { G().L("login travel key " + N(mode) + " " + Hex(r->key[0])); },
        [](u32 competitive, u32 map, i32 region, u32 district, i32 language) {
            // The order is competitive, map, region, district, language: "login travel map 0 100 1
            // 2 4" asks for map 100, region 1, district 2, language 4.
            G().L("login travel map " + N(competitive) + " " + N(map) + " " + I(region) + " " + N(district) + " " +
                  I(language));
        },
        [](char16_t* out) { StrCopyW(out, G().missionAccount.c_str(), 64); },
        [](const char16_t* name) {
            // Stored as well as logged, so that the entry reading the account name gives back what
            // was last set.
            G().missionAccount = name;
            G().L("account name " + U8(name));
        },
        [](const char16_t* name) {
            G().missionCharacter = name;
            G().L("character name " + U8(name));
        },
        [](char16_t* out) { StrCopyW(out, G().missionCharacter.c_str(), 20); },
        [] { return G().map; },
        [] { return G().lastMap; },
        [] { return Get(G().mapTypes, G().map, 1); },
        [] { return G().mapValue; },
        [] { G().L("invalidate access"); },
        [](const u32* key, u32 flag) { G().L("game travel key " + Hex(key[0]) + " " + N(flag)); },
        [](u32 map, i32 region, u32 district, i32 language, u32 flag) {
            // The same order as the login line but without the competitive word, and with the flag
            // last.
            G().L("game travel map " + N(map) + " " + I(region) + " " + N(district) + " " + I(language) + " " +
                  N(flag));
        },
        [](u32 flag) { G().L("game travel default " + N(flag)); },
        [] { G().L("friend start"); },
        [] { G().L("friend stop"); },
        [](u32 status) { G().L("friend status " + N(status)); },
        [](const char16_t* name) { G().L("crash account " + U8(name)); },
        [] { G().L("guild reset"); },
        [](UiGuildStatus* out) {
            *out = G().guild;
            // The status is copied out even when there is no guild, so the return value alone
            // tells whether it counts.
            return G().hasGuild;
        },
        [] { G().L("logout"); },
        [] { G().L("account preferences"); },
        [](char16_t* out) {
            StrCopyW(out, G().reconnect.c_str(), 20);
            // An empty name stands for no character to reconnect.
            return G().reconnect.empty() ? 0u : 1u;
        },
        [](const char16_t* character, const u8* bytes, u32 size) {
            // Copied, because the tests decode the blob after this call has returned.
            G().summary.assign(bytes, bytes + size);
            G().L("summary " + U8(character) + " " + N(size));
        },
        [](UiSummaryEquipment* out) {
            *out = G().equipment;
            return G().hasEquipment;
        },
        [](u32 item) { return G().unknownItems.count(item) ? 0u : 1u; },
        [] { return G().playerFlag; },
        [](const char16_t*, const u8*, u32, u32* map, u32* key) {
            *map = G().parsedMap;
            std::memcpy(key, G().parsedKey, sizeof G().parsedKey);
            return G().parsed;
        },
        [](u32) -> FrMsgProc { return ChildProc; },
        [](u32 running) { G().L("indicator " + N(running)); },
        [] { G().L("skill art"); },
        [](u32 skill) { G().L("skill preload " + N(skill)); },
        [](u32 n) { G().L("skill trim " + N(n)); },
        [] { G().L("skill clear"); },
        [] { return G().mapLoaded; },
        [](const char16_t* file) {
            G().L("map load " + U8(file));
            // The result doubles as the loaded state: a failed load leaves no map loaded, even if
            // one was before.
            G().mapLoaded = G().loadResult;
            return G().loadResult;
        },
        [] {
            G().L("map unload");
            G().mapLoaded = 0;
        },
        [](u32 map) { G().L("map id " + N(map)); },
        [](float out[4]) {
            // Fixed corners; the first and last of them come back in the line "agent bounds -100
            // 400".
            const float rect[4] = {-100, -200, 300, 400};
            std::memcpy(out, rect, sizeof rect);
        },
        [](const float* r) { G().L("agent bounds " + I(i32(r[0])) + " " + I(i32(r[3]))); },
        [] { G().L("agent view start"); },
        [] { G().L("agent view stop"); },
        [](const float* start, const float* direction) {
            // The first direction component is rounded, since a value such as -0.9999999 would be
            // cut to 0 by the cast alone.
            G().L("camera " + I(i32(start[0])) + " " + I(i32(std::lround(direction[0]))) + " " +
                  I(i32(direction[2])));
        },
        [] { G().L("present"); },
        [] { G().L("composites released"); },
        [] { G().L("graphics flushed"); },
        [](u32 ms) { G().L("music fade " + N(ms)); },
        [](u32 map, u32 state) { G().L("music " + N(map) + " " + N(state)); },
        [] { G().L("download flush"); },
        [](u32 mode) { G().L("download mode " + Hex(mode)); },
        [] { G().L("download drop background"); },
        [](FrHandle root, u32 style, const TextWord* title, const TextWord* hotkey) {
            G().L("options " + Hex(style));
            G().optionsTitle = title ? title[0] : 0;
            G().optionsHotkey = hotkey ? hotkey[0] : 0;
            // A real frame under the root, so it can be found, toggled and closed by id like the
            // frame it replaces.
            return FrFrameCreate(root, style, UI_ROOT_OPTIONS, ChildProc, 0, u"Options");
        },
        [](FrHandle frame, u32 id) {
            G().L("subscribe " + Hex(id));
            FrFrameSubscribe(frame, id);
        },
        [](FrHandle frame, u32 id) {
            G().L("unsubscribe " + Hex(id));
            FrFrameUnsubscribe(frame, id);
        },
        [](u32 id, FrParam wparam, FrParam lparam) {
            // The two queries are answered in place through the pointer in wparam, and are neither
            // logged nor broadcast.
            if (id == UI_MSG_MAP_END_QUERY || id == UI_MSG_MAP_END_QUERY2) {
                *reinterpret_cast<u32*>(wparam) = id == UI_MSG_MAP_END_QUERY ? G().endAnswer : G().endAnswer2;
                return;
            }
            std::string line = "broadcast " + Hex(id);
            // Just these two messages get the first two words of their payload in the line, as in
            // "broadcast 10000050 1 0". With a null payload the id stands alone.
            if ((id == UI_MSG_FRIEND_STATE || id == UI_MSG_LEAVE) && wparam) {
                const u32* p = reinterpret_cast<const u32*>(wparam);
                line += " " + N(p[0]) + " " + N(p[1]);
            }
            // Logged before it is sent, so this line precedes whatever the receiving frames log.
            G().L(line);
            FrMsgBroadcast(id, wparam, lparam);
        },
        [](u32 i) { return Get(G().flags, i); },
        [](u32 i, u32 v) {
            // Writes go to values while the entry above reads from flags, so a written value does
            // not change what a later read returns.
            G().values[i] = v;
            G().L("value " + N(i) + " " + I(i32(v)));
            return v;
        },
        [](u32 i) { return Get(G().options, i); },
        [] { return G().territory; },
        [](i32 t) { G().L("territory " + I(t)); },
        [](u32 map) { return Get(G().mapTypes, map, 1); },
        [](u32 page) { G().L("page " + N(page)); },
        [] { return G().account.c_str(); },
        [] { return G().password.c_str(); },
        [] { return G().character.c_str(); },
        [] { return G().districtLanguage; },
        [] { return G().region; },
        [] { return G().home; },
        [](u32 level, const char* text) { G().L("log " + N(level) + " " + text); },
    };
    return &table;
}

}  // namespace gametest
