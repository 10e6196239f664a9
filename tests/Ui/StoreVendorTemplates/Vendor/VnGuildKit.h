#pragma once
// Fakes of the clients behind the guild registrar's pages: the own guild
// and its name, the gold, and a record of what the pages sent and posted.
#include <string>
#include <vector>

#include "Text/TextCoded.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"

namespace vnguild {

struct World {
    u32 guild = 0;
    std::u16string guildName = u"Order of the Lamp";
    u32 gold = 0;
    std::vector<std::string> sent;  // "58 price name tag", "56 service price"
    std::vector<std::vector<TextWord>> posted;
    std::vector<u32> channels;
    bool hasCape = false;
    u32 cape[7] = {};
    u32 rank = 0;
    u32 agent = 40;
};
inline World g_world;

inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

inline const VnGuildOps kFakeOps = {
    [] { return g_world.guild; },
    [](u32 n) -> const char16_t* { return n && n == g_world.guild ? g_world.guildName.c_str() : nullptr; },
    [] { return g_world.gold; },
    [](u32 price, const char16_t* name, const char16_t* tag) {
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
        std::string s = "60 " + std::to_string(price);
        for (u32 i = 0; i < 7; ++i)
            s += " " + std::to_string(design[i]);
        g_world.sent.push_back(s);
    },
    [] { return g_world.agent; },
};

inline void Install() {
    g_world = World{};
    VnGuildSetOps(&kFakeOps);
}
inline void Remove() { VnGuildSetOps(nullptr); }

// Whether the coded text holds the plain string as one of its arguments.
inline bool Holds(const TextWord* coded, const std::u16string& s) {
    const std::u16string all(reinterpret_cast<const char16_t*>(coded), TextCodedLen(coded));
    return all.find(s) != std::u16string::npos;
}
inline bool Holds(const std::vector<TextWord>& coded, const std::u16string& s) {
    std::vector<TextWord> z = coded;
    z.push_back(0);
    return Holds(z.data(), s);
}

}  // namespace vnguild
