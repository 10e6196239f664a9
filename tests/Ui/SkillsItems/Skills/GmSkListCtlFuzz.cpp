// Two live skill lists fed random adds, removes and selections of table
// skills, agent and list-kind changes, grouping and layout preference
// broadcasts, profession broadcasts and open-state broadcasts with random
// words, between layouts and content passes. After every step each list's
// groups hold exactly the skills added to it and not yet removed, each once
// per copy, and its selection is one of them or none.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace {

using sklist::L;

constexpr u32 kSkills[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr u32 kPlayer = 100, kHero = 300;
constexpr u32 kAgents[] = {0, kPlayer, kHero};

// Both lists read these; indexing the map makes a preference that was not set yet read as 0.
std::map<u32, u32> g_prefs;
FakeFileLayer g_files;
FrHandle g_parent = 0;

const GmSkListCtlNeighbours kListNeighbours = {
    [](u32 index) { return g_prefs[index]; },
    [](u32 index, u32 value) {
        // Stored before the broadcast, so a list that asks for the preference while it handles
        // PR_EVENT_VALUE already gets the new value.
        g_prefs[index] = value;
        const u32 words[2] = {index, value};
        FrMsgBroadcast(PR_EVENT_VALUE, FrParam(words), 0);
        return 1u;
    },
    [](u32) { return 0u; },
    [] { return 1u; },
    [](u32, const u32*) {},
};

void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skhelp::Install();
    skhelp::W().realSkills = true;
    skhelp::W().player = kPlayer;
    skhelp::W().heroes = {kHero};
    skkit::Install();
    sklist::Install();
    static GmSkListNeighbours n;
    // The table is static, so the pointer handed over below stays valid after Start returns. Its
    // broadcast is replaced to pass open-state changes on to the live frames.
    n = sklist::kNeighbours;
    n.broadcast = [](u32 id, const u32* w) { FrMsgBroadcast(id, FrParam(w), 0); };
    GmSkListSetNeighbours(&n);
    GmSkListCtlSetNeighbours(&kListNeighbours);
    g_parent = gmfuzz::MakeParent();
}

// Collects the skills in the view's groups, one element per copy and without flags, stepping from
// each group to the one after its id.
std::multiset<u32> Held(FrHandle list) {
    std::multiset<u32> out;
    const FrHandle view = FrFrameGetChild(list, GM_SKLISTCTL_VIEW);
    FrHandle g = 0;
    CtlFrameListGetRelative(view, CTL_FRAMELIST_FIRST, 0, &g, nullptr);
    while (g) {
        TArray<GmSkListItem> items;
        FrFrameSend(g, GM_SKGROUP_MSG_ITEMS, FrParam(&items), 0);
        for (const GmSkListItem& i : items)
            out.insert(i.skill);
        const u32 id = FrFrameGetId(g);
        // Zeroed before the lookup, so finding no further group ends the loop even if the call
        // leaves g alone.
        g = 0;
        CtlFrameListGetRelative(view, CTL_FRAMELIST_AFTER, id, &g, nullptr);
    }
    return out;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(64, '\x00'));
    std::string s;
    for (u32 op = 0; op < 24; ++op)
        s += std::string(1, char(op % 12)) + "\x01\x0B\x02\x03";
    seeds->push_back(s);
    seeds->push_back(std::string(200, '\x51'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // This state outlives an input and steps change parts of it. Setting it again here keeps a
    // result from depending on the inputs run before.
    L().player = kPlayer;
    L().heroes = {{kHero, 2}};
    L().primary = r.Byte() % 11;
    L().secondary = r.Byte() % 11;
    g_prefs[GM_SKLISTCTL_PREF_GROUPING] = r.Byte() % GM_SKLIST_GROUPINGS;
    g_prefs[GM_SKLISTCTL_PREF_LAYOUT] = r.Byte() % 3;
    FrHandle lists[2];
    std::multiset<u32> model[2];
    for (u32 i = 0; i < 2; ++i) {
        lists[i] = FrFrameCreate(g_parent, r.Byte() & 1 ? GM_SKLISTCTL_NO_CARD : 0, 10 + i, GmCtlSkListProc, 0, nullptr);
        // The first list ends at x 500 and the second starts at 600. Heights run from 100 to 865
        // (100 + 255 * 3), so a card finds room in some runs and not in others.
        FrFrameSetRect(lists[i], {float(i * 600), 0}, {500, float(100 + r.Byte() * 3)});
    }
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const u32 op = r.Byte() % 12;
        const u32 which = r.Byte() & 1;
        const FrHandle list = lists[which];
        switch (op) {
        case 0:
        case 1: {
            const GmSkListItem item{kSkills[r.Byte() % std::size(kSkills)], r.Byte() % 8};
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
            model[which].insert(item.skill);
            break;
        }
        case 2:
            // An empty model would give a modulo by zero, and a list treats removing a skill it
            // does not hold as fatal.
            if (!model[which].empty()) {
                auto it = std::next(model[which].begin(), r.Byte() % model[which].size());
                FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, *it, 0);
                // Erasing by iterator drops one copy, as the message does; erasing by value would
                // drop every copy of the skill.
                model[which].erase(it);
            }
            break;
        // The skill need not be in the list. The model does not follow the selection, so the check
        // after the step asks just that it is a held skill or none.
        case 3: FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, kSkills[r.Byte() % std::size(kSkills)], 0); break;
        case 4: kListNeighbours.setPrefValue(GM_SKLISTCTL_PREF_GROUPING, r.Byte() % GM_SKLIST_GROUPINGS); break;
        case 5: kListNeighbours.setPrefValue(GM_SKLISTCTL_PREF_LAYOUT, r.Byte() % 3); break;
        case 6: {
            L().primary = r.Byte() % 11;
            const u32 words[2] = {kAgents[r.Byte() % 3], 0};
            FrMsgBroadcast(CH_CLI_EVENT_PROFESSIONS, FrParam(words), 0);
            break;
        }
        case 7: {
            // The words are agent, kind, grouping, key and open flag. They often match no group of
            // either list, and in no case may they change what the lists hold.
            const u32 words[5] = {kAgents[r.Byte() % 3], r.Byte() % 6, r.Byte() % 9, r.Byte() % 64, r.Byte() & 1};
            FrMsgBroadcast(GM_SKLIST_EVENT_OPEN, FrParam(words), 0);
            break;
        }
        case 8: FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, kAgents[r.Byte() % 3], 0); break;
        case 9: FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, r.Byte() % 6, 0); break;
        case 10: FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0), model[which].clear(); break;
        default:
            // Width and height can both be 0, so layout and content passes also run on a list with
            // no room at all.
            FrFrameSetRect(list, {float(which * 600), 0}, {float(r.Byte() * 3), float(r.Byte() * 4)});
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
        // Both lists are checked although most messages go to one: a step sent to one list must
        // leave the other's skills alone.
        for (u32 i = 0; i < 2; ++i) {
            FuzzCheck(Held(lists[i]) == model[i]);
            GmSkListItem selected{};
            FrFrameSend(lists[i], GM_SKLISTCTL_MSG_SELECTED, FrParam(&selected), 0);
            FuzzCheck(selected.skill == 0 || model[i].count(selected.skill) > 0);
        }
    }
    for (const FrHandle list : lists)
        FrFrameDestroy(list);
    // Runs after both lists are destroyed; the frame system stays up between inputs, so handles
    // left waiting would pile up.
    FrHandleReleaseDeferred();
    return 0;
}
