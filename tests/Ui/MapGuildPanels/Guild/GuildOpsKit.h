#pragma once
// A recording guild client, mission client and result sinks for the guild
// window's tests: the state the window reads is set by the test; every
// request, chat line, sound and error box is written as a line; a request
// the test marks refused answers at once, as the guild client's own checks do.
#include <map>
#include <string>
#include <vector>

#include "Client/Guild/GuCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

namespace guildkit {

struct Text {
    std::vector<TextWord> words;
    bool operator==(const Text&) const = default;
};
inline Text Coded(const TextWord* coded) {
    return coded ? Text{{coded, coded + TextCodedLen(coded)}} : Text{};
}

struct State {
    u32 ready = 1;
    u32 ownIndex = 3;
    u8 ownId[16] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};
    std::u16string name = u"Oak Guard", tag = u"OAK";
    u32 ownKnown = 1;  // 0: the own guild's record has not arrived
    u32 status = 40, flag2 = 0;
    u32 counterA = 11, counterB = 22, standing = 5, region = 2, faction = 1, points = 300;
    u32 mapType = 1, mapWorld = 0, lastMapWorld = 0, observing = 0;
    // Request messages refused at once, by message name, with their code.
    std::map<std::string, u32> refuse;
    std::vector<std::string> calls;
    std::vector<Text> chat, errors;
    std::vector<u32> sounds;
};
inline State& S() {
    static State s;
    return s;
}

inline std::string Narrow(const char16_t* t) {
    std::string out;
    for (; t && *t; ++t)
        out += char(*t);
    return out;
}

inline void Request(const char* what, const std::string& arg, u32 id) {
    S().calls.push_back(std::string(what) + (arg.empty() ? "" : " " + arg) + " #" + std::to_string(id));
    const auto it = S().refuse.find(what);
    if (it != S().refuse.end()) {
        const u32 words[2] = {id, it->second};
        FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
    }
}
inline void Named(const char* what, const char16_t* name, u32 id) { Request(what, Narrow(name), id); }
inline void Indexed(const char* what, u32 index, u32 id) { Request(what, std::to_string(index), id); }

inline const GuildOps kOps = {
    [] { return S().ready; },
    [] { return S().ownIndex; },
    []() -> const u8* { return S().ownId; },
    [](u32 n) -> const char16_t* { return n == 0 && S().ownKnown ? S().name.c_str() : nullptr; },
    [](u32 n) -> const char16_t* { return n == 0 && S().ownKnown ? S().tag.c_str() : nullptr; },
    [](u32 n) { return n == 0 ? S().status : 0u; },
    [](u32 n) { return n == 0 ? S().flag2 : 0u; },
    [](u32) { return S().counterA; },
    [](u32) { return S().counterB; },
    [](u32) { return S().standing; },
    [](u32) { return S().region; },
    [](u32* faction, u32* points) {
        *faction = S().faction;
        *points = S().points;
    },
    [](const char16_t* n, u32 id) { Named("183", n, id); },
    [](const char16_t* n, u32 id) { Named("184", n, id); },
    [](const char16_t* n, u32 id) { Named("185/0", n, id); },
    [](const char16_t* n, u32 id) { Named("185/1", n, id); },
    [](const char16_t* n, u32 id) { Named("185/2", n, id); },
    [](u32 i, u32 id) { Indexed("186", i, id); },
    [](u32 i, u32 id) { Indexed("187", i, id); },
    [](const char16_t* n, u32 id) { Named("188", n, id); },
    [](u32 i, u32 id) { Indexed("189", i, id); },
    [](const char16_t* n, u32 id) { Named("190", n, id); },
    [](u32 id) { Request("191", "", id); },
    [](u32 id) { Request("192", "", id); },
    [](const char16_t* n, u32 id) { Named("193", n, id); },
    [](const char16_t* n, u32 id) { Named("195/0", n, id); },
    [](const char16_t* n, u32 id) { Named("195/2", n, id); },
    [] { return S().mapType; },
    [] { return S().mapWorld; },
    [] { return S().lastMapWorld; },
    [] { return S().observing; },
    [](u32 channel, const TextWord* coded) {
        S().calls.push_back("chat " + std::to_string(channel));
        S().chat.push_back(Coded(coded));
    },
    [](u32 file) { S().sounds.push_back(file); },
    [](const TextWord* coded) { S().errors.push_back(Coded(coded)); },
};

// Installs the fakes over a fresh state for as long as it lives.
struct Scope {
    Scope() {
        S() = State{};
        GuildSetOps(&kOps);
    }
    ~Scope() { GuildSetOps(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace guildkit
