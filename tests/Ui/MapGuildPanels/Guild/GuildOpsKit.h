/*
 * Stands in for the guild client: a table of small functions answers the guild window from one
 * process-wide State and writes down what the window asks for. A test fills State through S(), a
 * Scope resets it and installs the table, and the window's reads and requests then land in the
 * same object. Numbered requests pass through Request, which logs a line and may broadcast a
 * refusal before it returns. The Give, Change, Drop and Add helpers alter State first and
 * broadcast afterwards, so a handler that reads back through the table finds the new content.
 */
#pragma once
// A recording guild client, mission client and result sinks for the guild
// window's tests: the state the window reads is set by the test; every
// request, chat line, sound and error box is written as a line; a request
// the test marks refused answers at once, as the guild client's own checks do.
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Guild/GuCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

namespace guildkit {

// Holds a copy of the words, so a recorded text can still be compared after the caller's buffer
// has gone.
struct Text {
    std::vector<TextWord> words;
    bool operator==(const Text&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the words in
// hex instead of raw bytes.
inline void PrintTo(const Text& t, std::ostream* os) {
    for (const TextWord w : t.words)
        *os << std::hex << w << ' ';
}
// Null becomes an empty Text, so a null chat line or error still leaves an entry in its list and
// the counts stay right.
inline Text Coded(const TextWord* coded) {
    return coded ? Text{{coded, coded + TextCodedLen(coded)}} : Text{};
}

// The defaults describe a player of rank 5 in guild 3 with no members, invitations or alliance, so
// a test sets only the fields it is about.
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
    // One line for each request or chat line, in order: Indexed("186", 4, 7) gives "186 4 #7",
    // Request("191", "", 7) gives "191 #7", and chat on channel 2 gives "chat 2".
    std::vector<std::string> calls;
    std::vector<Text> chat, errors;
    std::vector<u32> sounds;
    // Invitations by index, the own rank, the message of the day and history.
    u32 rank = 5;
    // Keyed by the record's slot. The key order is also the order in which the table enumerates
    // the invitations.
    std::map<u32, GuCliInvite> invites;
    std::u16string motd = u"Raid at eight", author = u"Ayla", ownName = u"Bren";
    // A deque keeps references to its elements valid while more are added at the end, which
    // matters because the table and AddEvent hand out addresses of elements.
    std::deque<GuCliEvent> events;
    std::vector<std::u16string> motdSent;
    // The clock stands still unless a test moves it. Member and Invite default their arrival to
    // the same 1000000, so a default record starts with an age of 0.
    u32 gold = 5000, nowMs = 1000000;
    // Members by id, the own cape and the alliance.
    std::map<u32, GuCliMember> members;
    // Emptying this makes the table answer null for the cape.
    std::vector<u32> cape = {1, 2, 3, 4, 5, 6, 7};
    u32 allianceLeader = 0, allianceOthers = 0;
    // Other guilds by index, and the alliance entries in the guild client's order.
    struct Guild {
        std::u16string name, tag;
        u32 status = 40, faction = 1, points = 0;
    };
    // Holds other guilds only: lookups for index 0 or ownIndex are answered from the fields above
    // and do not reach this map.
    std::map<u32, Guild> guilds;
    std::deque<GuCliAllianceEntry> alliance;
    u32 allianceLeaderIndex = 0;
};
// An inline function has one static shared by all source files that include the kit, and the
// table's lambdas, which capture nothing, reach the state through it.
inline State& S() {
    static State s;
    return s;
}

// Keeps the low byte of each character, which is enough for ASCII names in the log. Null gives an
// empty string.
inline std::string Narrow(const char16_t* t) {
    std::string out;
    for (; t && *t; ++t)
        out += char(*t);
    return out;
}

// Logs first, then refuses. With refuse["186"] = 17, a request 186 with id 7 broadcasts the pair
// {7, 17} before the caller gets control back, so the caller must be ready for its answer inside
// the call.
inline void Request(const char* what, const std::string& arg, u32 id) {
    S().calls.push_back(std::string(what) + (arg.empty() ? "" : " " + arg) + " #" + std::to_string(id));
    // The key is the bare message name without its argument, so "185/0" and "185/1" are refused
    // separately.
    const auto it = S().refuse.find(what);
    if (it != S().refuse.end()) {
        // A local array: receivers can use the pair only while the broadcast runs.
        const u32 words[2] = {id, it->second};
        FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
    }
}
inline void Named(const char* what, const char16_t* name, u32 id) { Request(what, Narrow(name), id); }
inline void Indexed(const char* what, u32 index, u32 id) { Request(what, std::to_string(index), id); }

// Entries are matched to GuildOps members by position. Neighbours with the same signature can
// change places without a compile error, so a new member must be added here at exactly the same
// place.
inline const GuildOps kOps = {
    [] { return S().ready; },
    [] { return S().ownIndex; },
    []() -> const u8* { return S().ownId; },
    [](u32 n) -> const char16_t* {
        // Both 0 and the own index mean the player's guild, whose name is null while ownKnown is
        // 0. Another guild is looked up in the map and gives null when it is not there.
        if (n == 0 || n == S().ownIndex)
            return S().ownKnown ? S().name.c_str() : nullptr;
        const auto it = S().guilds.find(n);
        return it == S().guilds.end() ? nullptr : it->second.name.c_str();
    },
    [](u32 n) -> const char16_t* {
        if (n == 0 || n == S().ownIndex)
            return S().ownKnown ? S().tag.c_str() : nullptr;
        const auto it = S().guilds.find(n);
        return it == S().guilds.end() ? nullptr : it->second.tag.c_str();
    },
    [](u32 n) {
        if (n == 0 || n == S().ownIndex)
            return S().status;
        const auto it = S().guilds.find(n);
        return it == S().guilds.end() ? 0u : it->second.status;
    },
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
    // The error box inside a frame: a plain child in its place.
    [](FrHandle parent, u32 id, const TextWord* coded) {
        // Besides recording the text, this makes a real child with the requested id, so code that
        // finds or destroys the box by id has a frame to work on.
        S().errors.push_back(Coded(coded));
        return FrFrameCreate(parent, 0, id, FrFrameDefProc, 0, nullptr);
    },
    [] { return S().rank; },
    [](u32 index) -> const GuCliInvite* {
        const auto it = S().invites.find(index);
        return it == S().invites.end() ? nullptr : &it->second;
    },
    [](u32* position) -> const GuCliInvite* {
        // The position is a key to continue from, not an iterator, so erasing entries between
        // calls does no harm. With keys 1 and 4, position 0 yields 1 and becomes 2, then yields 4
        // and becomes 5, then gives null.
        const auto it = S().invites.lower_bound(*position);
        if (it == S().invites.end())
            return nullptr;
        *position = it->first + 1;
        return &it->second;
    },
    [] { return S().motd.c_str(); },
    [] { return S().motd.empty() ? S().motd.c_str() : S().author.c_str(); },
    [](const char16_t* text, u32 id) {
        S().calls.push_back("194 #" + std::to_string(id));
        S().motdSent.push_back(text ? text : u"");
    },
    [](u32 i) -> const GuCliEvent* { return i < S().events.size() ? &S().events[i] : nullptr; },
    []() -> const char16_t* { return S().ownName.empty() ? nullptr : S().ownName.c_str(); },
    [] { return S().gold; },
    [](u32 amount) { return TextEncodeIdArgs(4, {TextArgNum(TEXT_ARG_NUM_FIRST, amount)}); },
    [] { return S().nowMs; },
    [](u32 id) -> const GuCliMember* {
        const auto it = S().members.find(id);
        return it == S().members.end() ? nullptr : &it->second;
    },
    [](u32* position) -> const GuCliMember* {
        const auto it = S().members.lower_bound(*position);
        if (it == S().members.end())
            return nullptr;
        *position = it->first + 1;
        return &it->second;
    },
    [] {
        // Counts ranks from 3 upward: ranks 5, 4, 4, 3 and 1 give 4.
        u32 n = 0;
        for (const auto& [id, m] : S().members)
            n += m.rank >= 3 ? 1 : 0;
        return n;
    },
    [](u32) -> const u32* { return S().cape.empty() ? nullptr : S().cape.data(); },
    [] { return S().allianceLeader; },
    [] { return S().allianceOthers; },
    [](const GuCliAllianceEntry* previous) -> const GuCliAllianceEntry* {
        // Null starts the walk, and later calls identify the previous entry by its address, so
        // callers must pass back the pointer they received, not a copy. The last entry or an
        // unknown pointer ends it with null.
        auto& a = S().alliance;
        if (a.empty())
            return nullptr;
        if (!previous)
            return &a.front();
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (&a[i] == previous)
                return &a[i + 1];
        return nullptr;
    },
    [](u32 n) -> u32 {
        for (const GuCliAllianceEntry& e : S().alliance)
            if (e.guildIndex == n)
                return e.kind;
        return 0;
    },
    [](u32 n) -> const u8* {
        for (const GuCliAllianceEntry& e : S().alliance)
            if (e.guildIndex == n)
                return e.id;
        return nullptr;
    },
    [] { return S().allianceLeaderIndex; },
    [](u32 n, u32* faction, u32* points) {
        if (n == 0 || n == S().ownIndex) {
            *faction = S().faction, *points = S().points;
            return;
        }
        // A guild missing from the map reports faction 4 and 0 points.
        const auto it = S().guilds.find(n);
        *faction = it == S().guilds.end() ? 4 : it->second.faction;
        *points = it == S().guilds.end() ? 0 : it->second.points;
    },
};

// An alliance entry as the guild client keeps it.
inline GuCliAllianceEntry Ally(u32 guild, u32 kind, u32 joined = (600u << 16) | 40000) {
    GuCliAllianceEntry e;
    e.guildIndex = guild;
    e.value = joined;
    e.kind = kind;
    // The bytes count up from the guild index, so guild 6 gets 6 to 21 and neighbouring guilds
    // still have different ids.
    for (u32 i = 0; i < 16; ++i)
        e.id[i] = u8(guild + i);
    return e;
}

// A member record as the guild client keeps it; the display name defaults
// to the name, as there.
inline GuCliMember Member(u32 id, u32 rank, const char16_t* name, u32 online = 0, u32 minutes = 0,
                          const char16_t* display = nullptr, u32 arrival = 1000000) {
    // Zeroed first, and the copy loops stop one short of the array, so an overlong name is cut and
    // still ends in a zero.
    GuCliMember m{};
    for (u32 i = 0; name[i] && i + 1 < GUCLI_NAME_CHARS; ++i)
        m.name[i] = name[i];
    const char16_t* d = display ? display : name;
    for (u32 i = 0; d[i] && i + 1 < GUCLI_NAME_CHARS; ++i)
        m.secondName[i] = d[i];
    m.rank = rank;
    m.valueX = online;
    m.valueV = minutes;
    m.time = arrival;
    m.valueW = (600u << 16) | 40000;
    m.slot = id;
    return m;
}
// The guild client holds it and says so; a member it already holds goes first, as there.
inline void DropMember(u32 id);
inline void GiveMember(const GuCliMember& m) {
    // Listeners therefore hear a removal before the addition when the id is already held.
    if (S().members.count(m.slot))
        DropMember(m.slot);
    // Stored before the broadcast, because the event carries the address of the name inside the
    // stored record.
    S().members[m.slot] = m;
    FrMsgBroadcast(GUCLI_EVENT_MEMBER_ADDED, FrParam(S().members[m.slot].name), 0);
}
inline void ChangeMember(const GuCliMember& m) {
    // The old arrival and online value are copied before the record is overwritten, since the
    // update event has to carry them beside the new record's name.
    const GuCliMember before = S().members[m.slot];
    S().members[m.slot] = m;
    const GuCliMemberUpdateEvent e{S().members[m.slot].name, before.time, before.valueX};
    FrMsgBroadcast(GUCLI_EVENT_MEMBER_UPDATED, FrParam(&e), 0);
}
inline void DropMember(u32 id) {
    S().members.erase(id);
    // The record is already erased, so the event can carry only the id. It is sent even when no
    // such member was held.
    const u32 w[1] = {id};
    FrMsgBroadcast(GUCLI_EVENT_MEMBER_REMOVED, FrParam(w), 0);
}

// An invitation record as the guild client keeps it.
inline GuCliInvite Invite(u32 index, u32 kind, const char16_t* guild, const char16_t* tag = u"TAG",
                          const char16_t* inviter = u"Cato", u32 elapsed = 0, u32 arrival = 1000000,
                          u32 date = (600u << 16) | 45000) {
    GuCliInvite r{};
    for (u32 i = 0; guild[i] && i + 1 < GUCLI_GUILD_NAME_CHARS; ++i)
        r.guildName[i] = guild[i];
    for (u32 i = 0; tag[i] && i + 1 < GUCLI_TAG_CHARS; ++i)
        r.tag[i] = tag[i];
    for (u32 i = 0; inviter[i] && i + 1 < GUCLI_GUILD_NAME_CHARS; ++i)
        r.name[i] = inviter[i];
    r.valueF = elapsed;
    r.time = arrival;
    r.valueE = date;
    r.slot = index;
    r.kind = kind;
    for (u32 i = 0; i < 16; ++i)
        r.guildId[i] = u8(index * 16 + i);
    return r;
}
// The guild client holds it and says so.
inline void GiveInvite(const GuCliInvite& r) {
    // Overwrites whatever held this index without a removal event, unlike GiveMember. This is how
    // an index can pass straight from one kind of invitation to another.
    S().invites[r.slot] = r;
    FrMsgBroadcast(GUCLI_EVENT_INVITE_ADDED, FrParam(&S().invites[r.slot]), 0);
}
// Without the broadcast the record vanishes silently, and a list already showing it gets no word
// of it.
inline void DropInvite(u32 index, bool broadcast = true) {
    S().invites.erase(index);
    if (broadcast) {
        const u32 w[1] = {index};
        FrMsgBroadcast(GUCLI_EVENT_INVITE_REMOVED, FrParam(w), 0);
    }
}
inline void AddEvent(u32 packed, const TextWord* coded, bool broadcast = true) {
    GuCliEvent& e = S().events.emplace_back();
    e.value = packed;
    // A zero word ends the copy, and text that does not fit is cut with room left for the
    // terminator.
    for (u32 i = 0; coded[i] && i + 1 < GUCLI_TEXT_CHARS; ++i)
        e.text[i] = char16_t(coded[i]);
    e.position = u32(S().events.size() - 1);
    if (broadcast)
        FrMsgBroadcast(GUCLI_EVENT_EVENT, FrParam(&e), 0);
}

// Installs the fakes over a fresh state for as long as it lives.
struct Scope {
    // The state is reset before the table goes in, so nothing from an earlier test shows through.
    // Copying is forbidden because the copy's destructor would take the table out while the first
    // Scope still needs it.
    Scope() {
        S() = State{};
        GuildSetOps(&kOps);
    }
    ~Scope() { GuildSetOps(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace guildkit
