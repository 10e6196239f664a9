/*
 * Runs the guild pages against one shared state, g_world, which the fake calls read afresh each
 * time, so a test can change it while a page is open. Requests a page sends are kept in it as
 * short strings, and posted texts as words, for the test to compare. Install resets that state, so
 * values are set after it and before the page needs them. InstallServicePages does the same and
 * adds the tables other service pages call, and Holds searches a posted text for a plain string.
 */
#pragma once
// Fakes of the clients behind the guild registrar's pages: the own guild
// and its name, the gold, and a record of what the pages sent and posted.
#include <string>
#include <vector>

#include "Text/TextCoded.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"

namespace vnguild {

struct World {
    u32 guild = 0;
    // Handed to the pages as a bare c_str pointer, which goes stale when the string is changed or
    // Install resets the world.
    std::u16string guildName = u"Order of the Lamp";
    u32 gold = 0;
    std::vector<std::string> sent;  // "58 price name tag", "56 service price"
    // Grows in step with channels: posted[i] went to channels[i]. The words are stored without the
    // closing 0.
    std::vector<std::vector<TextWord>> posted;
    std::vector<u32> channels;
    bool hasCape = false;
    // Seen by the pages only while hasCape is set and they ask for the own, nonzero guild.
    u32 cape[7] = {};
    u32 rank = 0;
    u32 agent = 40;
    u32 counters[16] = {};
    u32 allegiance = 4;
    u32 allianceFaction = 0, alliancePoints = 0;
    std::u16string allianceName = u"Order of the Lamp";
    bool hasOwnName = true;
    TextId ownNameText = 11;  // the control kit's "ab"
};
inline World g_world;

// Keeps the low byte of each character, so it suits plain ASCII names only: 0x0141 would turn into
// A. Null gives an empty string.
inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// Filled by position, in the order of VnGuildOps. Name and cape are answered for the own guild
// alone; guild 0 or a stranger's number gets null.
inline const VnGuildOps kFakeOps = {
    [] { return g_world.guild; },
    [](u32 n) -> const char16_t* { return n && n == g_world.guild ? g_world.guildName.c_str() : nullptr; },
    [] { return g_world.gold; },
    [](u32 price, const char16_t* name, const char16_t* tag) {
        // Price 100, name Lamp and tag LMP are kept as "58 100 Lamp LMP". An empty tag leaves a
        // trailing space.
        g_world.sent.push_back("58 " + std::to_string(price) + " " + Narrow(name) + " " + Narrow(tag));
    },
    [](u32 service, u32 price) {
        g_world.sent.push_back("56 " + std::to_string(service) + " " + std::to_string(price));
    },
    [](u32 channel, const TextWord* coded) {
        g_world.channels.push_back(channel);
        g_world.posted.emplace_back(coded, coded + TextCodedLen(coded));
    },
    [](u32 n) -> const u32* { return n && n == g_world.guild && g_world.hasCape ? g_world.cape : nullptr; },
    [] { return g_world.rank; },
    [](u32 price, const u32* design) {
        // The price and all seven design words follow the 60, so a test can compare the whole
        // request as one string.
        std::string s = "60 " + std::to_string(price);
        for (u32 i = 0; i < 7; ++i)
            s += " " + std::to_string(design[i]);
        g_world.sent.push_back(s);
    },
    [] { return g_world.agent; },
    [](u32 counter) { return counter < 16 ? g_world.counters[counter] : 0u; },
    [] { return g_world.allegiance; },
    [](u32* faction, u32* points) {
        *faction = g_world.allianceFaction;
        *points = g_world.alliancePoints;
    },
    []() -> const char16_t* { return g_world.allianceName.c_str(); },
    []() -> const TextWord* {
        return g_world.hasOwnName ? TextEncodeId(g_world.ownNameText) : nullptr;
    },
    [](u32 value, u32 faction, u32 amount) {
        g_world.sent.push_back("57 " + std::to_string(value) + " " + std::to_string(faction) + " " +
                               std::to_string(amount));
    },
};

inline void Install() {
    // Wipes the state and the records of the last test; anything set in g_world before this call
    // is lost.
    g_world = World{};
    VnGuildSetOps(&kFakeOps);
}
inline void Remove() { VnGuildSetOps(nullptr); }

// For windows that open any service page: the guild fakes, a name check
// that keeps non-empty names, a doll without clients and an account without
// characters. Installed once; nothing to remove.
inline void InstallServicePages() {
    // Resets g_world too. The tables below are static because they are installed by pointer, and
    // Remove clears only the guild one.
    Install();
    static const UiNameCreatorOps names = {
        [] { return i32(0); },
        [](u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
            // Copies at most size - 1 characters and then terminates, so size must be at least 1.
            // An empty name gives result 1, any other 0.
            u32 n = 0;
            while (name[n] && n + 1 < size) {
                out[n] = name[n];
                ++n;
            }
            out[n] = 0;
            *result = n ? 0 : 1;
            *left = 0;
        },
    };
    UiNameCreatorInstall(&names);
    // Answers 0 or null for agents, items, heroes and pets, and fills the out values as well, so
    // that callers don't read them unset.
    static const GmAgentDollOps doll = [] {
        GmAgentDollOps o = GmAgentDollDefaults();
        o.ownAgent = [] { return 0u; };
        o.itemRecord = [](u32) { return 0u; };
        o.equippedItem = [](u32, u32, u32* usable) {
            *usable = 0;
            return 0u;
        };
        o.agentAppearance = [](u32) { return 0u; };
        o.agentCompositeItem = [](u32, u32) { return 0u; };
        o.agentCompositeDye = [](u32, u32) { return 0u; };
        o.ownAppearance = [] { return 0u; };
        o.heroOf = [](u32, u32* hero) -> u32 {
            *hero = 0;
            return 0;
        };
        o.heroComposite = [](u32) -> HandleRecord* { return nullptr; };
        o.petComposite = [](u32, u32* isPet) -> HandleRecord* {
            *isPet = 0;
            return nullptr;
        };
        o.agentComposite = [](u32) -> HandleRecord* { return nullptr; };
        o.ownGuildCape = []() -> const u32* { return nullptr; };
        o.characterFlags = [] { return 0u; };
        o.instanceType = [] { return 0u; };
        o.mapFlags = [] { return 0u; };
        o.goldWithdrawLimit = [] { return 0u; };
        o.itemEquippable = [](u32) { return 0u; };
        o.itemSlotMask = [](u32) { return 0u; };
        o.agentName = [](u32) { return TextEncodeId(1); };
        o.previewProc = [](const FrMessage* m, FrParam w, FrParam l) { return FrFrameDefProc(m, w, l); };
        return o;
    }();
    GmAgentDollInstall(&doll);
    // The count is 0 and the entry call returns false without touching its outputs, so the list
    // stays empty.
    static const VnAcctOps acct = {
        []() -> const char16_t* { return nullptr; },
        []() -> const char16_t* { return u"Own"; },
        [] { return 0u; },
        [](u32, u32*, char16_t*) { return false; },
        [](const char16_t*) {},
        [](u32, const TextWord*) {},
    };
    VnAcctSetOps(&acct);
}

// Whether the coded text holds the plain string as one of its arguments.
inline bool Holds(const TextWord* coded, const std::u16string& s) {
    // The cast relies on TextWord being as wide as char16_t. The search is by substring: Lamp is
    // also found in Lamplighters, and an empty string is always found.
    const std::u16string all(reinterpret_cast<const char16_t*>(coded), TextCodedLen(coded));
    return all.find(s) != std::u16string::npos;
}
inline bool Holds(const std::vector<TextWord>& coded, const std::u16string& s) {
    std::vector<TextWord> z = coded;
    // Recorded texts lack the closing 0 that TextCodedLen needs to find the end, so it is added to
    // a copy and the record stays as it was.
    z.push_back(0);
    return Holds(z.data(), s);
}

}  // namespace vnguild
