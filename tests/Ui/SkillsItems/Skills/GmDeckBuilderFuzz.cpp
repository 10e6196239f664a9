// The deck builder fed the client broadcasts it follows (0x1000004D, 4E, 51,
// 5E, 5F, 60, 61, 0xC0, 0xC1, 0x13D, 0x18D) with random payloads, between
// agent picks, server data that changes under it (known skills and counts,
// bars, unlocked bits past the skill table, professions out of range or
// equal, heroes without records, map types) and layout passes. Nothing may
// crash or assert.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstItem.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace {

// Hands out the fuzz input byte by byte. Past the end Byte returns 0 without moving, so Script or
// a half-read step still finishes on a short input.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    // Mostly skills of the table, sometimes any id.
    u32 Skill() {
        // The first byte picks the range: 0x45 gives 69 % 60 = 9, 0xC0 to 0xEF an id below 4000,
        // and 0xF0 up any 32-bit id.
        const u32 b = Byte();
        return b < 0xC0 ? b % 60 : b < 0xF0 ? Word() % 4000 : Word();
    }
    u32 Profession() { return Byte() & 0x80 ? Word() : Byte() % 12; }
};

constexpr AgentId kAgents = 5;  // 0 none, 1 the player, 2 and 3 heroes, 4 nobody's

// The server data behind kWorld's callbacks. Script rebuilds it for each input and the steps
// change it while the window is open. An agent missing from a map reads as 0, and an empty
// unlocked as a null pointer.
struct World {
    std::vector<HeroAgent> heroes;
    std::map<u32, HeroData> data;
    std::map<AgentId, u32> primary, secondary, mask;
    std::vector<std::pair<u32, u32>> known;
    std::map<AgentId, std::array<u32, 8>> bars;
    std::optional<BitArray> unlocked;
    u32 mapType = 0, mapFlags = 0, instance = 0, skillSet = 0;
    std::map<u32, u32> flags, values;
    u32 words[8] = {};
    AgentId roster = 1;
};
World g_w;

template <typename M, typename K>
u32 At(const M& m, const K& k) {
    const auto it = m.find(k);
    return it == m.end() ? 0u : it->second;
}

u32 Roster(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == 64 && w) {
        *reinterpret_cast<u32*>(w) = g_w.roster;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

// The table is positional. Callbacks that serve data read g_w at each call, so the next query sees
// a step's change at once. The enumerations advance the caller's cursor and return null or 0 at
// the end.
const GmDeckNeighbours kWorld = {
    Roster,
    FrFrameDefProc,
    FrFrameDefProc,
    []() -> u32* { return g_w.words; },
    [](u32 skill) -> const ConstSkillRecord* { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [] { return AgentId(1); },
    [](u32* cursor) -> const HeroAgent* { return *cursor < g_w.heroes.size() ? &g_w.heroes[(*cursor)++] : nullptr; },
    [](u32 hero) -> const HeroData* {
        const auto it = g_w.data.find(hero);
        return it == g_w.data.end() ? nullptr : &it->second;
    },
    [](AgentId a) { return At(g_w.primary, a); },
    [](AgentId a) { return At(g_w.secondary, a); },
    [](AgentId a) { return At(g_w.mask, a); },
    [](u32* cursor, u32* skill, u32* copies) -> u32 {
        if (*cursor >= g_w.known.size())
            return 0;
        *skill = g_w.known[*cursor].first;
        *copies = g_w.known[*cursor].second;
        ++*cursor;
        return 1;
    },
    [](AgentId a, u32 slot, u32* skill, u32* copy) -> u32 {
        *copy = 0;
        // A missing bar and an empty slot look alike to the caller: skill 0 and result 0. The slot
        // must be below 8, the size of a bar.
        const auto it = g_w.bars.find(a);
        *skill = it == g_w.bars.end() ? 0 : it->second[slot];
        return *skill != 0;
    },
    []() -> const BitArray* { return g_w.unlocked ? &*g_w.unlocked : nullptr; },
    [] { return g_w.mapType; },
    [] { return g_w.mapFlags; },
    [] { return g_w.instance; },
    [] { return g_w.skillSet; },
    [](u32 i) { return At(g_w.flags, i); },
    [](u32 i, u32 v) {
        // Stored before the broadcast, so a listener that reads the flag back gets the new value.
        // The words live on the stack and are valid only during the call.
        g_w.flags[i] = v;
        const u32 words[2] = {i, v};
        FrMsgBroadcast(GM_SKBAR_EVENT_PREFERENCE, FrParam(words), 0);
    },
    [](u32 i) { return At(g_w.values, i); },
    [](TArray<u32>* out, u32 seed, u32 count, const u32*) {
        // The real generator: counts come from the preferences file.
        ConstSealedDeckBuild(out, seed, count, CONST_SEALED_ALL, false);
    },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](AgentId, u32 which) { return which * 3; },
    [](u32, const TextWord*) {},
    [](AgentId, u32) {},
    [](u32 id, FrParam w, FrParam l) { FrMsgBroadcast(id, w, l); },
};

const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

FrHandle g_parent = 0;
FakeFileLayer g_files;

// Runs once per process. The kits and kWorld must agree that agent 1 is the player and 2 and 3 the
// heroes, or the bar, the helpers and the builder would describe different parties.
void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skkit::Install();
    skbar::Install();
    sklist::Install();
    skhelp::Install();
    skhelp::W().realSkills = true;
    skhelp::W().player = 1;
    skhelp::W().heroes = {2, 3};
    skbar::W().player = 1;
    skbar::W().heroes = {2, 3};
    GmDeckSetNeighbours(&kWorld);
    GmSkListCtlSetNeighbours(&kList);
    g_parent = gmfuzz::MakeParent();
    // In this order the frames are destroyed while the message system is still running, and
    // handles whose release was deferred go before it shuts down.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Starts from a fresh array and sets up to 11 bits. Bytes from 0xE0 up choose a position anywhere
// below 0x10000, which can lie past the skill table.
void Unlock(Reader& r) {
    g_w.unlocked.emplace();
    for (u32 k = r.Byte() % 12; k-- > 0;) {
        const u32 b = r.Byte();
        g_w.unlocked->SetField(b < 0xE0 ? b % 60 : r.Word() % 0x10000, 1, 1);
    }
}

void Script(Reader& r) {
    // Drops what the previous input left, so that g_w depends on this input's bytes alone.
    g_w = World{};
    g_w.heroes = {HeroAgent{7, 2, 0, 0, {}, 0}, HeroAgent{8, 3, 0, 0, {}, 0}};
    // Hero 7 has a record only when the byte is odd; otherwise its lookup returns null.
    if (r.Byte() & 1)
        g_w.data[7] = HeroData{};
    g_w.data[8] = HeroData{};
    g_w.data[8].flag = r.Byte();
    for (AgentId a = 1; a < kAgents; ++a) {
        g_w.primary[a] = r.Profession();
        g_w.secondary[a] = r.Byte() & 1 ? g_w.primary[a] : r.Profession();
        g_w.mask[a] = r.Word();
        if (r.Byte() & 1) {
            auto& bar = g_w.bars[a];
            for (u32& s : bar)
                s = r.Skill();
        }
    }
    for (u32 k = r.Byte() % 8; k-- > 0;)
        g_w.known.push_back({r.Skill(), r.Byte() & 0x80 ? r.Word() % 100 : r.Byte() % 4});
    // When the low two bits are clear, unlocked stays empty and its callback returns null.
    if (r.Byte() & 3)
        Unlock(r);
    g_w.mapType = r.Byte() % 7;
    g_w.mapFlags = r.Byte() & 1 ? 0x40000 : 0;
    g_w.instance = r.Byte() % 3;
    g_w.skillSet = r.Byte() & 1;
    // An exhausted input gives seed 0 and count 20; an odd byte puts any 32-bit value in their
    // place.
    g_w.values[GM_SKLISTCTL_PREF_SEED] = r.Byte() & 1 ? r.Word() : 0;
    g_w.values[GM_SKLISTCTL_PREF_COUNT] = r.Byte() & 1 ? r.Word() : 20;
    g_w.flags[GM_DECK_PREF_DESCRIPTIONS] = r.Byte() & 1;
    g_w.flags[GM_DECK_PREF_ATTRIBUTES] = r.Byte() & 1;
    g_w.roster = r.Byte() % kAgents;
}

}  // namespace

// The seeds of one repeated byte steer different ways: 0x01 keeps to skill 1, while 0xF3 makes
// Reader::Skill return whole words, 0xF3F3F3F3.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(96, '\x01'));
    std::string s(64, '\x02');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x05\x00\x00\x00\x02\x03\x04";
    seeds->push_back(s);
    seeds->push_back(std::string(300, '\xF3'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    // The world has to be ready before the frame is created, since the builder can query it from
    // its first message on.
    Script(r);
    const FrHandle w = FrFrameCreate(g_parent, 0, 10, GmDeckBuilderProc, FrParam(r.Byte() % kAgents), nullptr);
    FrFrameSetRect(w, {10, 10}, {float(r.Byte() * 3), float(r.Byte() * 4)});
    // Ends when the bytes run out, after 120 steps, or once a step has destroyed the window. The
    // step limit bounds the time spent on a long input.
    for (u32 steps = 0; r.More() && steps < 120 && FrFrameIsValid(w); ++steps) {
        const u32 op = r.Byte() % 16;
        const bool null = r.Byte() % 16 == 0;
        const AgentId agent = r.Byte() % kAgents;
        // send captures this payload by reference, so a case can replace a word before sending.
        // When null was drawn, the message carries 0 instead of the pointer.
        std::vector<u32> words = {agent, r.Skill(), r.Word(), r.Word(), r.Word(), r.Word(), r.Word(), r.Word()};
        auto send = [&](u32 id) { FrMsgBroadcast(id, null ? 0 : FrParam(words.data()), 0); };
        switch (op) {
        case 0: send(0x1000004D); break;
        // The new professions are stored before the broadcast, so handlers that ask for them get
        // the new pair.
        case 1:
            g_w.primary[agent] = r.Profession();
            g_w.secondary[agent] = r.Profession();
            send(0x1000004E);
            break;
        case 2:
            words[0] = r.Skill();
            g_w.known.push_back({words[0], 1});
            send(0x10000051);
            break;
        case 3: send(0x1000005E); break;
        case 4:
            if (r.Byte() & 1)
                g_w.known.clear();
            send(0x1000005F);
            break;
        case 5:
            words[0] = r.Skill();
            send(0x10000060);
            break;
        // Here w carries the value itself, not a pointer to words.
        case 6: FrMsgBroadcast(0x10000061, r.Byte() & 1 ? r.Word() : 0, 0); break;
        case 7:
            words[0] = r.Skill();
            send(0x100000C0);
            break;
        case 8:
            Unlock(r);
            send(0x100000C1);
            break;
        case 9:
            // The flag is written directly, so the one broadcast is the send below and not the one
            // kWorld's setter makes.
            words[0] = r.Byte() & 1 ? r.Byte() % 60 : words[0];
            g_w.flags[words[0]] = words[1] & 1;
            send(GM_SKBAR_EVENT_PREFERENCE);
            break;
        case 10:
            words[1] = r.Byte() & 1 ? r.Word() % 64 : words[1];
            send(GM_SKLISTCTL_EVENT_SKILL_SET);
            break;
        case 11:  // a pick in the roster
            // The roster's answer to message 64 must already be the picked agent when the window
            // hears of the pick.
            g_w.roster = agent;
            FrFrameNotifyParent(FrFrameGetChild(w, GM_DECK_ROSTER), 6, agent, 0);
            break;
        case 12:
            // No broadcast goes with this change, so the window meets it only at a later query.
            // Growing heroes again adds value-initialised entries, not the former heroes.
            g_w.mapType = r.Byte() % 7;
            g_w.instance = r.Byte() % 3;
            g_w.heroes.resize(r.Byte() % 3);
            break;
        case 13:  // a pick in the profession list
            FrFrameNotifyParent(FrFrameGetChild(w, GM_DECK_PROFESSIONS), 6, r.Byte() & 1 ? r.Byte() % 12 : r.Word(),
                                0);
            break;
        case 14: {
            AgentId editing = 0;
            FrMsgBroadcast(GM_SKBAR_EVENT_WHO_EDITS, 0, FrParam(&editing));
            FrFrameSetRect(w, {10, 10}, {float(r.Byte() * 3), float(r.Byte() * 4)});
            break;
        }
        default:
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte()) / 8);
            break;
        }
        skbar::TakeSent();
    }
    // A step may already have destroyed the window. Deferred handles are released before the next
    // input, so that none pile up over a run.
    if (FrFrameIsValid(w))
        FrFrameDestroy(w);
    FrHandleReleaseDeferred();
    return 0;
}
