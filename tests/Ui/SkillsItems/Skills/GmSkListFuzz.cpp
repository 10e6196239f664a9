// The skill lists' remembered group state driven by random toggles, flag
// settings, attribute changes, refreshes, resets and hero arrivals, for the
// player, heroes in and beyond the table, and agents without a slot. After
// every step the open flags, the attribute bits and the 0x100001B1
// broadcasts must agree with a plain model of the rules; after the whole
// input, with the Python model (tests/Ui/SkillsItems/grouping_oracle.py) fed
// the same steps.
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Client/Party/PyCli.h"
#include "tests/FuzzReader.h"
#include "tests/TestOracle.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace {

using sklist::L;

constexpr u32 kAgents[] = {0, 100, 501, 502, 503, 777};  // none, player, heroes 0, 37, 40, a stranger
constexpr u32 kPlayer = 100;

// The steps as the oracle reads them, and what ours answered.
struct Trace {
    std::ostringstream script;
    std::vector<std::string> seen;
    // Number of broadcasts already written to seen, so each one is written once although
    // Broadcasts runs after every step.
    size_t said = 0;

    // Writes one line per step with the words separated by spaces: Step("set", 100, 1, 0, 5, 1)
    // gives "set 100 1 0 5 1".
    template <class... T>
    void Step(const char* op, T... words) {
        script << op;
        ((script << ' ' << words), ...);
        script << '\n';
    }
    void Broadcasts() {
        for (; said < L().broadcasts.size(); ++said) {
            const sklist::Event& e = L().broadcasts[said];
            std::ostringstream line;
            line << "b " << e.agent << ' ' << e.kind << ' ' << e.grouping << ' ' << e.key << ' ' << e.open;
            seen.push_back(line.str());
        }
    }
};

// Plain version of the rules. stored has an entry just for groups that were toggled or set away
// from their default; a missing entry means the default. bits holds, per agent, the attributes
// whose rank was not 0 when last looked at, and events must equal the kit's broadcasts, order
// included.
struct Model {
    std::map<std::tuple<u32, u32, u32, u32>, u32> stored;  // {agent, kind, grouping, key}
    std::map<u32, std::set<u32>> bits;
    std::vector<sklist::Event> events;

    static bool HasSlot(u32 agent) { return agent == kPlayer || agent == 501 || agent == 502; }
    // Groups start open except for kind 1 with grouping 0 and keys 0 to 50: key 50 starts closed,
    // key 51 open.
    static u32 Default(u32 kind, u32 grouping, u32 key) { return kind == 1 && grouping == 0 && key <= 50 ? 0 : 1; }
    u32 IsOpen(u32 agent, u32 kind, u32 grouping, u32 key) const {
        if (agent == 0 || kind == 5 || !HasSlot(agent))
            return 1;
        const auto it = stored.find({agent, kind, grouping, key});
        return it == stored.end() ? Default(kind, grouping, key) : it->second;
    }
    // Setting a group to the state it already has makes no event, and a group without an entry
    // gets none if the state is its default. For key 5 of kind 1 and grouping 0, setting 1 stores
    // the default 0, changes it to 1 and records one event; a second 1 is silent.
    void Set(u32 agent, u32 kind, u32 grouping, u32 key, u32 open) {
        if (!HasSlot(agent))
            return;
        const auto k = std::make_tuple(agent, kind, grouping, key);
        auto it = stored.find(k);
        if (it == stored.end()) {
            if (open == Default(kind, grouping, key))
                return;
            it = stored.emplace(k, Default(kind, grouping, key)).first;
        }
        if (it->second != open) {
            it->second = open;
            events.push_back({agent, kind, grouping, key, open});
        }
    }
    // Unlike Set, this makes an event on every call for an agent with a slot, and the entry stays
    // even when a second toggle brings back the default.
    void Toggle(u32 agent, u32 kind, u32 grouping, u32 key) {
        if (!HasSlot(agent))
            return;
        u32& open = stored.emplace(std::make_tuple(agent, kind, grouping, key), Default(kind, grouping, key)).first->second;
        open ^= 1;
        events.push_back({agent, kind, grouping, key, open});
    }
    // Acts when a rank crosses zero: going from 0 to 1 opens the attribute's group, from 1 to 2
    // does nothing, and back to 0 closes it. A group toggled by hand thus keeps its state until
    // the next crossing.
    void Rule(u32 agent, u32 a) {
        if (!HasSlot(agent))
            return;
        const auto it = L().attributes.find({agent, a});
        const bool nonZero = it != L().attributes.end() && it->second.rank != 0;
        if (nonZero == (bits[agent].count(a) != 0))
            return;
        if (nonZero)
            bits[agent].insert(a);
        else
            bits[agent].erase(a);
        Set(agent, 1, 0, a, nonZero ? 1 : 0);
    }
    void Refresh(u32 agent) {
        // Runs from 50 down to 0. The direction matters because the events are compared in order.
        for (u32 a = 51; a-- > 0;)
            Rule(agent, a);
    }
};

// A hero's slot is its index plus 1: 501 has index 0 and slot 1, 502 has 37 and slot 38. Call it
// just for the player, 501 and 502, since any other agent also gives 38.
u32 Slot(u32 agent) {
    return agent == kPlayer ? 0 : agent == 501 ? 1 : 38;
}

// Compares ours with the model, and also records each question and answer for the oracle. The
// questions take their bytes from the same input as the steps, so they vary with it.
void Check(const Model& m, FuzzReader& r, Trace& t) {
    FuzzCheck(L().broadcasts == m.events);
    t.Broadcasts();
    for (u32 i = 0; i < 8; ++i) {
        const u32 agent = kAgents[r.Byte() % std::size(kAgents)];
        const u32 kind = r.Byte() % 6, grouping = r.Byte() % 8, key = r.Byte() % 60;
        const u32 open = GmSkListCtxIsOpen(agent, kind, grouping, key);
        FuzzCheck(open == m.IsOpen(agent, kind, grouping, key));
        t.Step("open", agent, kind, grouping, key);
        t.seen.push_back("open " + std::to_string(open));
    }
    for (const u32 agent : {kPlayer, 501u, 502u}) {
        const u32* w = nullptr;
        const u32 n = GmSkListCtxAttribWords(Slot(agent), &w);
        // The last word must not be 0: words without set bits are trimmed from the end, and an
        // agent with no bits has n 0.
        FuzzCheck(n == 0 || w[n - 1] != 0);
        const auto it = m.bits.find(agent);
        std::string line = "bits";
        for (u32 a = 0; a < 51; ++a) {
            // The length is tested first, as words past the end count as 0. Attribute 40 is bit 8
            // of word 1.
            const bool got = a / 32 < n && ((w[a / 32] >> (a % 32)) & 1);
            FuzzCheck(got == (it != m.bits.end() && it->second.count(a)));
        }
        for (u32 i = 0; i < n; ++i)
            line += " " + std::to_string(w[i]);
        t.Step("bits", agent);
        t.seen.push_back(line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sklist::Install();
    L().heroes = {{501, 0}, {502, 37}, {503, 40}};
    Model m;
    Trace t;
    t.Step("context");
    t.Step("player", kPlayer);
    t.Step("number", L().playerNumber);
    for (const auto& [agent, hero] : L().heroes)
        t.Step("hero", agent, hero);
    FuzzReader r{data, size};
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 op = r.Byte() % 8;
        const u32 agent = kAgents[r.Byte() % std::size(kAgents)];
        const u32 kind = r.Byte() % 5, grouping = r.Byte() % 8;
        // Three of four byte remainders give a key from 0 to 55, around the last attribute key 50;
        // the fourth takes a whole word for keys far outside.
        const u32 key = r.Byte() % 4 ? r.Byte() % 56 : r.Word();
        switch (op) {
        case 0:
            GmSkListCtxToggle(agent, kind, grouping, key);
            m.Toggle(agent, kind, grouping, key);
            t.Step("toggle", agent, kind, grouping, key);
            break;
        case 1: {
            const u32 open = r.Byte() & 1;
            GmSkListCtxSetFlag(agent, kind, grouping, key, open);
            m.Set(agent, kind, grouping, key, open);
            t.Step("set", agent, kind, grouping, key, open);
            break;
        }
        case 2:
        case 3: {  // an attribute changes, and the client says so (or not)
            const u32 a = r.Byte() % 51;
            L().attributes[{agent, a}] = ChCliAttribEntry{a, r.Byte() % 3, 0, 0, 0};
            t.Step("attr", agent, a, L().attributes[{agent, a}].rank);
            // With op 3 the rank changes silently, so the stored bits lag behind until a later
            // refresh or change event catches up.
            if (op == 2) {
                GmSkListCtxAttributeChanged(agent, a);
                m.Rule(agent, a);
                t.Step("changed", agent, a);
            }
            break;
        }
        case 4:
            GmSkListCtxRefreshAll();
            // The order must match that of the refresh, because events are compared in sequence.
            // 503 has no slot, so it adds nothing.
            for (const u32 a : {kPlayer, 501u, 502u, 503u})
                m.Refresh(a);
            t.Step("all");
            break;
        case 5: {
            const PyCliHeroEntry e{agent, r.Byte() % 2 ? L().playerNumber : 9u, 0, 0, 0, 0};
            GmSkListCtxPartyMemberAdded(&e);
            // A hero that belongs to another player must not be refreshed.
            if (e.owner == L().playerNumber)
                m.Refresh(agent);
            t.Step("member", agent, e.owner);
            break;
        }
        case 6:
            GmSkListCtxRefreshAgent(agent);
            m.Refresh(agent);
            t.Step("refresh", agent);
            break;
        default:
            GmSkListCtxReset();
            // events stays, because the kit's broadcast log is not cleared either. The attributes
            // stay too, so the next refresh finds the bits missing and sets them again.
            m.stored.clear();
            m.bits.clear();
            t.Step("reset");
            break;
        }
        Check(m, r, t);
    }
    int status = 0;
    // The oracle gets the whole script at once, and its lines must match ours in order: after each
    // step the broadcasts, then the open answers, then the bits.
    const std::vector<std::string> want = TestOracleLines("tests/Ui/SkillsItems/grouping_oracle.py", t.script.str(), &status);
    FuzzCheck(status == 0 && want == t.seen);
    sklist::Remove();
    return 0;
}
