// The PvP item window, live, over random templates from the server (counts
// 0-255, slots, items and upgrades in and out of the tables), random unlock
// sets and hero professions, and equipment broadcasts, with page switches,
// agent changes, list choices, colour picks, Create and the message boxes'
// answers. Nothing may crash or assert, and whatever Create sends passes
// the item client's checks.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// The two agents the script knows. inventoryOf maps them to inventories 100 and 200, the keys used
// in the template and equipment tables.
constexpr u32 kOwn = 10, kHero = 20;

FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::map<u32, PvpTemplate> g_templates;
// Keyed by inventory and slot, with the item as the value.
std::map<std::pair<u32, u32>, u32> g_equipped;
std::map<u32, u32> g_flags;
std::vector<bool> g_unlocked;
u32 g_roster = kOwn, g_heroProfession = 2;

// One byte reduced to 0 to n - 1, so results stay at or below 255 even for a larger n. n must not
// be 0.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 9, 11, 339, 340, 389, 390, 0xFFFF, 0xFFFFFFFF, 0x80000000};
    if (!g_r)
        return 0;
    switch (Small(4)) {
    case 0: return Small(8);
    case 1: return kOdd[Small(std::size(kOdd))];
    default: return g_r->Word();
    }
}

// Reads g_r directly, so it may be called only while an input is running.
void NewTemplate(u32 inventory) {
    PvpTemplate t{};
    // One template in four takes its count from a whole byte, with no regard to how many entries
    // the array holds. The window has to bound the count itself.
    t.count = Small(4) ? Small(8) : g_r->Byte();
    // Each entry is filled whatever the count says, so an entry beyond it holds random values
    // rather than zeros. upgradeCount likewise may be any word while the upgrades array has a
    // fixed size.
    for (PvpTemplateEntry& e : t.entries) {
        e.slot = Small(4) ? Small(10) : AnyWord();
        e.item = Small(3) ? Small(340) : AnyWord();
        e.upgradeCount = Small(4) ? Small(4) : AnyWord();
        for (u32& u : e.upgrades)
            u = Small(3) ? Small(390) : AnyWord();
        e.unused = AnyWord();
    }
    g_templates[inventory] = t;
}

void NewUnlocks() {
    // Half the sets have 390 entries; the others are shorter and may be empty. An id past the end
    // counts as locked in the unlocked callback below.
    g_unlocked.assign(Small(2) ? 390 : Small(400), false);
    for (u32 i = 0; i < g_unlocked.size(); ++i)
        g_unlocked[i] = Small(4) != 0;
}

// Takes the place of the real roster control: it answers message 64 by writing g_roster through
// the pointer in w, so the fuzzer decides which agent is chosen.
class Roster : public UiCtlBase {
public:
    u32 OnGet(FrParam w) {
        *reinterpret_cast<u32*>(w) = g_roster;
        return 0;
    }
    static constexpr UiCtlMsgEntry<Roster> kMessages[] = {UiCtlAnswer(64, &Roster::OnGet)};
};
u32 RosterProc(const FrMessage* msg, FrParam w, FrParam l) {
    return UiCtlInstanceProc<Roster>(msg, w, l);
}
// Answers the three class messages with 0 and hands the rest to the default handler, so the item
// images need no drawing code.
u32 IconProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return FrMsgDefault(msg, w, l);
}

const PvpNeighbours* Scripted() {
    // Static, because the pointer goes to PvpSetNeighbours and has to outlive this call. Members
    // not replaced below keep their default function.
    static PvpNeighbours n;
    n = *PvpDefaultNeighbours();
    // Drawn anew at each call, 0 once in sixteen, so the answer can change while the window is
    // open.
    n.pvpCharacter = [] { return Small(16) ? 1u : 0u; };
    n.ownAgent = [] { return kOwn; };
    // Agents other than these two get inventory 0, for which no template is ever stored.
    n.inventoryOf = [](u32 a) { return a == kOwn ? 100u : a == kHero ? 200u : 0u; };
    n.requestTemplate = [](u32) {};
    n.hasTemplate = [](u32 inv) { return u32(g_templates.count(inv)); };
    // The count is tested first because operator[] would insert an empty template, and hasTemplate
    // would then report it as present.
    n.getTemplate = [](u32 inv, PvpTemplate* out) { *out = g_templates.count(inv) ? g_templates[inv] : PvpTemplate{}; };
    n.equipped = [](u32 inv, u32 slot) { return g_equipped.count({inv, slot}) ? g_equipped[{inv, slot}] : 0u; };
    n.itemFlags = [](u32 item) { return g_flags.count(item) ? g_flags[item] : 0u; };
    n.itemType = [](u32 item) { return item % 48; };
    // This is the property under test: templates, list choices and broadcasts may carry any
    // number, but what reaches create must be in range. A template slot of 12, for example, has to
    // be stopped by the window, as only 0 to 9 pass.
    n.create = [](u32, u32 item, u32 count, const u32* ups, u32, u32 slot, u32) {
        // The item client's own checks.
        if (item > 339 || count > 3 || slot > 9)
            std::abort();
        // count is known to be at most 3 here, so the loop does not run on through ups on a wild
        // count.
        for (u32 i = 0; i < count; ++i)
            if (ups[i] > 389)
                std::abort();
    };
    n.unlocksLoaded = [] { return 1u; };
    n.unlocked = [](u32 u) { return u < g_unlocked.size() && g_unlocked[u] ? 1u : 0u; };
    n.ownProfession = [](u32) { return 1u + Small(10); };
    // Fixed for the input, unlike the own profession, which is drawn from 1 to 10 at each call. An
    // agent other than the hero gives 0xFFFFFFFF.
    n.heroProfession = [](u32 a) { return a == kHero ? g_heroProfession : 0xFFFFFFFFu; };
    n.attributeLevel = [](u32, u32) { return Small(16); };
    // The second text is null half the time, so the window has to cope with an item that has only
    // one.
    n.itemTexts = [](u32, const TextWord** a, const TextWord** b) {
        *a = TextEncodeId(1);
        *b = Small(2) ? TextEncodeId(2) : nullptr;
    };
    // Copies the function just set, so these two lines must stay below the assignment of
    // itemTexts.
    n.upgradeTexts = n.itemTexts;
    n.slotItemTexts = n.itemTexts;
    n.upgradeSlotText = [](u32, u32) { return TextId(Small(2) ? 100267 : 5); };
    n.playSound = [](u32) {};
    n.rosterProc = RosterProc;
    n.itemImageProc = IconProc;
    return &n;
}

FrHandle Open() {
    // The window gets its data through the neighbours, so PvpSetNeighbours has to run before the
    // first one is created.
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 55, PvpItemCreateProc, 0, nullptr);
    if (w && FrFrameIsValid(w))
        FrFrameSetRect(w, {0, 0}, {float(200 + g_r->Byte() * 3), float(100 + g_r->Byte() * 3)});
    return w;
}

// Returns 0 for a dead window, a missing page control or a page number without a page. The control
// answers by writing through the address of out, which stays 0 if it writes nothing.
FrHandle PageOf(FrHandle w, u32 p) {
    const FrHandle pages = w && FrFrameIsValid(w) ? FrFrameGetChild(w, PVP_PAGES_CHILD) : 0;
    FrHandle out = 0;
    if (pages)
        FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, p, FrParam(&out));
    return out && FrFrameIsValid(out) ? out : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        PvpSetNeighbours(Scripted());
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    // Must be set before the calls below: NewUnlocks, NewTemplate and Open all draw from the
    // input.
    g_r = &r;
    g_templates.clear();
    g_equipped.clear();
    g_flags.clear();
    NewUnlocks();
    g_roster = Small(3) ? kOwn : kHero;
    g_heroProfession = Small(3) ? Small(12) : AnyWord();
    // One input in four opens the window before its own template is there. The hero's inventory
    // has none at this point; step 0 can bring either one later.
    if (Small(4))
        NewTemplate(100);
    FrHandle w = Open();
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const bool live = w && FrFrameIsValid(w);
        switch (r.Byte() % 12) {
        case 0:
            // The template may belong to the inventory that is not on show, so the event also
            // arrives when nothing visible has changed.
            NewTemplate(Small(2) ? 100 : 200);
            FrMsgBroadcast(PVP_EVENT_TEMPLATE, 0, 0);
            break;
        case 1:
            NewUnlocks();
            FrMsgBroadcast(Small(2) ? PVP_EVENT_UNLOCKS : PVP_EVENT_UNLOCKED, 0, 0);
            break;
        case 2: {  // equipment in or out
            const u32 item = Small(2) ? 1 + Small(500) : AnyWord();
            // Inventory, item, slot and a flag, in the order in which the event carries them. The
            // slot may be out of range.
            const u32 words[4] = {Small(2) ? 100u : 200u, item, Small(2) ? Small(10) : AnyWord(), Small(2)};
            // A third of the events equip an item; the rest are split evenly between removed and
            // unequipped.
            const u32 event = Small(3) == 0 ? PVP_EVENT_EQUIPPED : Small(2) ? PVP_EVENT_REMOVED : PVP_EVENT_UNEQUIPPED;
            if (event == PVP_EVENT_EQUIPPED) {
                // The tables change before the broadcast, so a window that asks for the equipped
                // item while handling the event gets the new state.
                g_equipped[{words[0], words[2]}] = item;
                g_flags[item] = Small(2) ? AnyWord() : PVP_FLAG_PVP | PVP_FLAG_KEPT;
            } else {
                // The erase goes by inventory and slot alone, so the event may name another item
                // than the one that was there, or a slot that was empty.
                g_equipped.erase({words[0], words[2]});
            }
            // One event in eight comes without its words, which tries the handler with a null
            // parameter.
            FrMsgBroadcast(event, Small(8) ? FrParam(words) : 0, 0);
            break;
        }
        case 3:  // another page
            if (live)
                if (const FrHandle pages = FrFrameGetChild(w, PVP_PAGES_CHILD)) {
                    const u32 p = Small(8);
                    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, p, 0);
                    // Selecting a page may run handlers that destroy the control, so it is checked
                    // again before the notification goes out in its name.
                    if (FrFrameIsValid(pages))
                        FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, p, 0);
                }
            break;
        case 4:  // another agent
            if (live)
                if (const FrHandle roster = FrFrameGetChild(w, PVP_ROSTER)) {
                    // Set before the notification, since the window may ask the roster back
                    // through message 64 and must get the same agent. An agent is own in two draws
                    // of three, otherwise the hero or any word.
                    g_roster = Small(3) ? kOwn : Small(2) ? kHero : AnyWord();
                    FrFrameNotifyParent(roster, 6, g_roster, 0);
                }
            break;
        case 5:  // a list choice
            // Needs no test of live, because PageOf checks the window itself.
            if (const FrHandle page = PageOf(w, Small(8))) {
                static const u32 kListIds[] = {PVP_PAGE_ITEMS, PVP_PAGE_UPGRADE_1, PVP_PAGE_UPGRADE_2, PVP_PAGE_UPGRADE_3};
                if (const FrHandle list = FrFrameGetChild(page, kListIds[Small(4)])) {
                    // The id need not be in the list. The notification follows even if the list
                    // refused the selection, so the window has to check the id on its own.
                    const u32 id = Small(2) ? Small(390) : AnyWord();
                    FrFrameSend(list, PVP_LIST_MSG_SELECT, id, 0);
                    if (FrFrameIsValid(list))
                        FrFrameNotifyParent(list, PVP_LIST_NOTE_SELECTED, id, 0);
                }
            }
            break;
        case 6:
            if (const FrHandle page = PageOf(w, Small(8)))
                if (const FrHandle picker = FrFrameGetChild(page, PVP_PAGE_PICKER))
                    FrFrameSend(picker, GM_COLOR_PICK_MSG_CLICK, Small(8), 0);
            break;
        case 7:
            if (live)
                if (const FrHandle create = FrFrameGetChild(w, PVP_CREATE))
                    FrFrameSend(create, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 8:  // a message box answered
            // The boxes exist only after the window has asked something, so this step often finds
            // no child and does nothing.
            if (live)
                if (const FrHandle box = FrFrameGetChild(w, Small(2) ? PVP_BOX_KEPT : PVP_BOX_REPLACE))
                    FrFrameNotifyParent(box, Small(2) ? 10 : 11, 0, 0);
            break;
        case 9:
            if (live)
                if (const FrHandle toggle = FrFrameGetChild(w, PVP_TOGGLE))
                    FrFrameSend(toggle, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 10:
            // Half the time a live window is destroyed, and the check below opens a new one in the
            // same step. A window that closed by itself is replaced here too.
            if (live && Small(2))
                FrFrameDestroy(w);
            if (!w || !FrFrameIsValid(w))
                w = Open();
            break;
        case 11:
            // Timers advance by at most 2.55 a step, so a longer delay takes several of these
            // steps to run out.
            FrTimerTickAll(float(r.Byte()) / 100.0f);
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    if (w && FrFrameIsValid(w))
        FrFrameDestroy(w);
    FrContentTick(0);
    // r ends with this call, so the pointer is dropped; from then on Small and AnyWord answer 0.
    g_r = nullptr;
    return 0;
}

// Gives the fuzzer four long starting inputs, enough bytes for many steps before the reader runs
// dry.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A fixed seed and raw generator output, without a distribution, give the same bytes with
    // every standard library. The generator runs on through the loop, so the four strings differ.
    std::mt19937 g(304);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1400, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
