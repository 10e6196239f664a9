// The HUD's queued notices fed random payloads through their frame queues:
// notification texts, blurb lines, hints and unlock notices with random
// ids, kinds, image files, durations and texts (empty, malformed, long),
// between random ticks, stops, measures and resizes; and the view's item,
// unlock, party and template events and its children's notifications with
// random payloads at a frame that hands them on as the view does. Nothing
// may crash or assert, and when the queues go no item stays active.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <deque>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmView.h"
#include "Client/Party/PyCli.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "Ui/Game/GmSelectMission.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

using Reader = FuzzReader;

using Words = std::vector<TextWord>;
std::deque<Words> g_texts;  // alive for the whole input
// Queued frames are given the addresses of these records. A deque does not move its elements when
// it grows at the end, so earlier addresses stay valid while later steps add more.
std::deque<GmHintRecord> g_hints;
std::deque<GmUnlockItem> g_items;
std::deque<GmUnlockWords> g_words;
std::deque<GmUnlockParam> g_params;
// The skill bar for one input, refilled at its start and read through the skillbarSkill neighbour.
u32 g_slots[8];

// One time in five each gives null, an empty text or raw words, and two in five a well-formed
// literal. The words are stored in g_texts, so the pointer holds until the end of the input.
const TextWord* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 5) {
    case 0:
        return nullptr;
    case 1:
        w = {0};
        break;
    case 2: {  // raw words, most of them no coded string at all
        // Up to eleven random words and then a zero. A zero may also turn up earlier and end the
        // text sooner.
        const u32 n = r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        w.push_back(0);
        break;
    }
    default: {  // a literal, now and then a long one
        // An odd byte gives 0 to 7 characters, an even one 200 to 710 in steps of two, which takes
        // the long path well past ordinary labels.
        std::u16string s(r.Byte() % 2 ? r.Byte() % 8 : 200 + r.Byte() * 2, u'x');
        // Copied with its closing zero, so the text does not rely on the encoder's own buffer.
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_texts.push_back(std::move(w));
    return g_texts.back().data();
}

// Starts from the default neighbours and replaces those the notices use. The struct is static
// because the HUD is given its address.
const GmHudNeighbours* Scripted() {
    static GmHudNeighbours n;
    n = *GmHudDefaultNeighbours();
    n.nextBlurbLine = [](u32*, const char16_t**, u32*) { return 0u; };
    n.playUiSound = [](u32 file) { FuzzCheck(file == GM_BLURB_SOUND); };
    n.skillbarSkill = [](u32 slot) {
        FuzzCheck(slot < 8);
        return g_slots[slot];
    };
    n.imageMaterial = [](u32 file) -> HGrMaterial {
        // Odd files have a material and even ones none, so notices run both with and without an
        // image.
        return file & 1 ? FrGr().buildColorMaterial(0xFF0000FFu, 0) : nullptr;
    };
    n.itemMaterial = n.imageMaterial;
    // Text posted to chat must be there and be validly coded. Since the inputs contain malformed
    // texts, this fails if a notice passes one on unchecked.
    n.postChat = [](u32 channel, const TextWord* coded) { FuzzCheck(channel == 10 && coded && TextIsValidCoded(coded)); };
    n.skillTypeText = [](u32) { return TextEncodeId(7); };
    return &n;
}

FakeFileLayer g_files;
FrHandle g_parent;

// An event is picked by a byte modulo the number of entries, so adding or moving an entry changes
// what an existing input does.
constexpr u32 kViewCodes[] = {
    GM_EVENT_UNLOCK_HERO,    GM_EVENT_UNLOCK_ITEM,    GM_EVENT_UNLOCK_MAP,      GM_EVENT_UNLOCK_SKILL,
    GM_EVENT_ITEM_KIND_SEEN, INV_EVENT_DYE,          GM_EVENT_SALVAGE_CLOSE,   GM_EVENT_ITEM_SIGNAL_1,
    GM_EVENT_ITEM_SIGNAL_2,  GM_EVENT_UPGRADE_CLOSE,  GM_EVENT_PARTY_TEXT,      GM_EVENT_SEARCH_CLOSE,
    GM_EVENT_SEARCH_TOGGLE,  GM_EVENT_SEARCH_FROM,    GM_EVENT_TEMPLATE_CLOSE,  GM_EVENT_TEMPLATE_ASK,
    GM_EVENT_TEMPLATE_LOAD,  GM_EVENT_TEMPLATE_MANAGE, GM_EVENT_TEMPLATE_SAVE,  GM_EVENT_TEMPLATE_CODE,
    GM_EVENT_VENDOR,         GM_EVENT_ICON_FORGET_1,  GM_EVENT_BOOK_ITEM,       GM_EVENT_FIRST_PICKUP,
    GM_EVENT_SALVAGE,        INV_EVENT_SALVAGE,       GM_EVENT_SKILL_TOME,      GM_EVENT_ICON_UPDATE_1,
    GM_EVENT_UPGRADE_VALUE,  GM_EVENT_UPGRADE_OPEN,   INV_EVENT_UPGRADE,       INV_EVENT_EQUIP,
    INV_EVENT_STORE,         GM_EVENT_TRADE_REQUEST,  GM_EVENT_PARTY_WAITING,   GM_EVENT_BATTLE_WINDOW,
    GM_EVENT_PARTY_PLAYER,   GM_EVENT_PET_CLOSE,      GM_EVENT_PET_ASK,         GM_EVENT_PET_OPEN,
    GM_EVENT_PET_TOGGLE,     GM_EVENT_PARTY_JOINED,   GM_EVENT_PARTY_HERO_ADDED, GM_EVENT_PARTY_HERO_GONE,
    GM_EVENT_PARTY_REDIRECT, GM_EVENT_PARTY_STATE,    GM_EVENT_OBSERVED_PARTIES, GM_EVENT_TRADE_START,
    GM_EVENT_PARTY_RESULT,
};
// Children whose notification value is the address of a record (the
// inventory's, 34, that of its answer word).
constexpr u32 kRecordValued[] = {34,  59,  88,  105, 106, 109, 113, 114, 115, 116, 117, 118,
                                  119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 133};

// The view's items, pets and parties as a scripted world: ids below 64
// exist, with flags and places from their bits.
u32 g_instanceType = 1;
// Each table is a static copy of the defaults with some entries replaced, because the setters take
// its address. Answers are computed from the id alone, so the same input always meets the same
// world.
void ScriptItems() {
    static GmViewItemNeighbours it;
    it = *GmViewItemDefaultNeighbours();
    it.exists = [](u32 item) { return item && item < 64 ? 1u : 0u; };
    // Items with bit 3 set carry flags scaled by their two lowest bits. Item 8 gives 0, item 9
    // gives 0x820100 and item 11 gives 0x1860300. The check demands that the id was tested for
    // existence first.
    it.flags = [](u32 item) { FuzzCheck(item < 64); return item & 8 ? 0x820100u * (item & 3) : 0u; };
    it.quantity = [](u32 item) { return item % 5; };
    it.bag = [](u32 item) { return item % 17; };
    // Results run from 0 to 69, so some slots name item 0 or items 64 to 69, which do not exist.
    it.itemAt = [](u32 bag, u32 slot) { return (bag + slot) % 70; };
    it.typeByte = [](u32 item) { return item % 22; };
    it.field72 = [](u32 item) { return item == 13 ? 1513u : 0u; };
    it.salvageKind = [](u32 kit) { return kit % 4; };
    it.name = [](u32, u32) -> const TextWord* { return nullptr; };
    it.ownerInventory = [](u32 item) { return item; };
    it.upgradeRequest = [](u32, u32) {};
    it.iconForget = [](u32) {};
    it.iconUpdate = [](u32) {};
    // This and the checks on move and drop hold the view to acting on existing items, however wild
    // the event's id was.
    it.equip = [](u32 item, u32) { FuzzCheck(item && item < 64); };
    it.move = [](u32 item, u32, u32, u32) { FuzzCheck(item && item < 64); };
    it.dropItem = [](u32 item, u32) { FuzzCheck(item && item < 64); };
    // Dropping no gold at all must be stopped before it gets here.
    it.dropGold = [](u32 amount) { FuzzCheck(amount != 0); };
    it.confirmProc = GmViewItemDialogStandInProc;  // its items are the fuzz's, not the item client's
    it.quantityProc = GmViewItemDialogStandInProc;
    it.agentLive = [](u32 agent) { return agent & 1; };
    it.agentPlayer = [](u32 agent) { return agent % 3; };
    it.allegiance = [](u32 agent) { return agent % 7; };
    it.ownAgent = [] { return 1u; };
    it.agentName = [](u32) -> const TextWord* { return nullptr; };
    it.tradeCancel = [] {};
    it.tradeRequest = [](u32) {};
    GmViewItemSetNeighbours(&it);
    static GmViewPartyNeighbours pn;
    pn = *GmViewPartyDefaultNeighbours();
    pn.hasOwnParty = [] { return 1u; };
    pn.partyPlayers = [](u32 party, u32* out, u32 max) {
        // The count is cut to the caller's limit. Party 17 has 17 % 9 = 8 players, but with room
        // for four it writes and reports four.
        const u32 n = party % 9 < max ? party % 9 : max;
        for (u32 i = 0; i < n; ++i)
            out[i] = i;
        return n;
    };
    // The limit may be asked for only while the scripted instance type is 1, which the check
    // enforces for the other types.
    pn.observedPartyLimit = [] {
        FuzzCheck(g_instanceType == 1);
        return 5u;
    };
    GmViewPartySetNeighbours(&pn);
    static GmViewNeighbours v;
    v = *GmViewDefaultNeighbours();
    v.mapInfo = [](GmViewMapInfo* out) {
        *out = {};
        // Read at the time of the call, so the view sees the type chosen by the latest event step.
        out->instanceType = g_instanceType;
        out->field[1] = 1;
        out->field[4] = 0x80000;
    };
    GmViewSetNeighbours(&v);
    static GmViewKeyNeighbours k;
    k = *GmViewKeyDefaultNeighbours();
    k.playerFlag11 = [] { return 1u; };
    GmViewKeySetNeighbours(&k);
}

// Offers each message to the view's event handling first and falls back to the default only when
// that declines. Attach and detach stop here, before either.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    u32 result = 0;
    if (GmViewEvents7Message(msg, wparam, lparam, &result))
        return result;
    return FrFrameDefProc(msg, wparam, lparam);
}

const GmViewEvents7Neighbours* ViewScripted() {
    static GmViewEvents7Neighbours n;
    n = *GmViewEvents7DefaultNeighbours();
    n.setPrefFlag = [](u32 index, u32) { FuzzCheck(index >= 61 && index <= 79); };
    n.lastMapField4 = [] { return 0u; };
    n.target = [] { return 0u; };
    n.quit = [] {};
    n.observePrompt = [](FrHandle) {};
    n.itemRequest = [](u32 r) { FuzzCheck(r >= 123 && r <= 125); };
    n.postChat = [](u32, const TextWord* coded) { FuzzCheck(coded && TextIsValidCoded(coded)); };
    // Even entries have no name, which exercises the path for a search entry that cannot be named.
    n.searchEntryName = [](u32 index) -> const char16_t* { return index & 1 ? u"Name" : nullptr; };
    n.setPrefFlag = [](u32 index, u32) { FuzzCheck((index >= 61 && index <= 79) || index == 36 || index == 48); };
    n.playerAgent = [](u32 player) { return player & 1; };
    n.addRecentPlayer = [](u32, u32 kind) { FuzzCheck(kind == 3 || kind == 4); };
    n.playSound = [](u32) {};
    n.partyFlag = [](u32 bit) { return (bit * 7) & 1; };
    n.ownPlayer = [] { return 2u; };
    // The owner is written even when the answer is no. Pet 42 writes owner 2 and returns 0, so a
    // caller has to go by the result.
    n.petOwner = [](u32 pet, u32* owner) {
        *owner = pet % 40;
        return pet & 1;
    };
    // Covers -1 to 7: agent 9 gives -1, for no commander slot, and agent 8 gives 7.
    n.heroCommanderSlot = [](u32 agent) { return i32(agent % 9) - 1; };
    n.ownAgent = [] { return 1u; };
    n.errorDialog = [](FrHandle view, u32 child, const TextWord* text, u32) {
        FuzzCheck(text && TextIsValidCoded(text));
        return FrFrameCreate(view, 0, child, FrFrameDefProc, 0, nullptr);
    };
    return &n;
}

// Runs once per process. The neighbours go in before any queue or view exists, so no frame meets
// the default ones.
void Start() {
    gmfuzz::StartFrames(&g_files, 100);
    skkit::Install();  // the hint's and the unlock notice's skill icons
    // Static, so it lasts for the whole run. It is constructed before MakeParent registers its
    // exit handler, and exit work runs in reverse order, so the frames are gone before this scope
    // ends.
    static gmmapwindowkit::MapWindowScope mapWindow;  // the map window the view opens reads a scripted map
    GmHudSetNeighbours(Scripted());
    GmViewEvents7SetNeighbours(ViewScripted());
    ScriptItems();
    GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
    gmfuzz::StartPrefs();
    UiMissionImageSetRequester([](u32, const u32*, u32) {});
    g_parent = gmfuzz::MakeParent();
}

// The child record lives on the stack and serves just for the call, but param is handed on to the
// new frame and must outlive it.
FrHandle Add(FrHandle queue, FrMsgProc proc, const void* param, u32 id) {
    const UiPlacementChild c{0, id, proc, FrParam(param)};
    return FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&c), 0);
}

// A random valid child of the queues, 0 when there is none.
FrHandle AnyItem(const FrHandle* queues, Reader& r) {
    // Picks a queue and moves on by at most three children. Running past the last one gives 0,
    // which the callers test for.
    const FrHandle q = queues[r.Byte() % 4];
    FrHandle c = FrFrameGetRelative(q, 1, 0);
    for (u32 k = r.Byte() % 4; c && k; --k)
        c = FrFrameGetRelative(q, 5, c);
    return c;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    // Puts each of the twelve operations before the same dozen bytes. The operation bytes need not
    // line up with step starts, since the bar is read first and steps use varying numbers of
    // bytes.
    for (u32 op = 0; op < 12; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(64, '\x03'));
    seeds->push_back(std::string(64, '\x02'));
    // Aims at the view's events. The byte 10 is even, so each of the eight slots takes one byte
    // and is left empty, and then 10 % 12 selects case 10.
    seeds->push_back(std::string(96, '\x0a'));
    // Does the same for case 11, the notifications from the view's children.
    seeds->push_back(std::string(96, '\x0b'));
}

// The frame system is started once and kept. Each input then builds its own queues and view, plays
// its steps on them and takes them down again, so no frame of one input is left for the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    // Half the slots are empty, the rest hold a skill id below 4000.
    for (u32& s : g_slots)
        s = r.Byte() & 1 ? r.Word() % 4000 : 0;
    FrHandle queues[4];
    // Fixed roles for the four queues: 0 holds the blurb, 1 the hints, 2 the notification texts
    // and 3 the unlock notices. The creation parameter differs for the hints and the unlock
    // notices.
    for (u32 k = 0; k < 4; ++k)
        queues[k] = FrFrameCreate(g_parent, 0, 93 + k, UiFrameQueueProc, k == 1 ? 2 : k == 3 ? 1 : 0, nullptr);
    Add(queues[0], GmBlurbProc, nullptr, 0);
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 2, ViewProc, 0, nullptr);
    GmViewEvents7Begin(view);
    // The cap of 200 steps bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        // Value 9 has no case of its own and falls to the default, which clears a queue.
        switch (r.Byte() % 12) {
        case 10: {  // a view event: words, or the records that carry texts
            const u32 code = kViewCodes[r.Byte() % std::size(kViewCodes)];
            u32 words[8];
            // About half the words are small, 0 to 7, so ids of existing items and players come up
            // often enough beside arbitrary values.
            for (u32& x : words)
                x = r.Byte() & 1 ? r.Word() : r.Byte() % 8;
            // Braced lists are evaluated from left to right, so the bytes are taken in a fixed
            // order and an input replays the same way on each compiler.
            const GmUnlockItem item{words[0], Text(r), Text(r), words[3]};
            const struct {
                u32 w0;
                const TextWord* text;
            } said{words[0], Text(r)};
            u32 flag = 0;
            // The party client's entry events carry an entry's address.
            const u32 entry[6] = {words[1], words[2] % 4, words[3], 0, 0, 0};
            // One time in eight the event comes without an entry.
            const PyCliEntryEvent entryEvent{words[0], r.Byte() % 8 ? entry : nullptr};
            // The second field is 7 or 8, and each of the two texts may be null.
            const PyCliResultEvent result{words[0], u32(8 - r.Byte() % 2), Text(r), r.Byte() & 1 ? u"Plain" : nullptr};
            // Instance type and observing flag outlive a step, so both are set anew before each
            // broadcast.
            g_instanceType = r.Byte() % 3;
            GmViewGetState()->observing = r.Byte() & 1;
            // Events whose payload holds pointers need a record of the right shape. With the plain
            // words, random numbers would be read as addresses.
            const void* payload = code == GM_EVENT_UNLOCK_ITEM ? static_cast<const void*>(&item)
                                  : code == GM_EVENT_PARTY_TEXT ? static_cast<const void*>(&said)
                                  : code == GM_EVENT_PARTY_RESULT ? static_cast<const void*>(&result)
                                  : code == GM_EVENT_PARTY_PLAYER || code == GM_EVENT_PARTY_HERO_ADDED
                                      ? static_cast<const void*>(&entryEvent)
                                      : static_cast<const void*>(words);
            // One payload in sixteen is null. The last parameter is the address of a word the
            // handler may write its answer to.
            FrMsgBroadcast(code, r.Byte() % 16 ? FrParam(payload) : 0, FrParam(&flag));
            break;
        }
        case 11: {  // a child of the view notifies
            const u32 id = r.Byte() % 140;
            FrHandle c = FrFrameGetChild(view, id);
            if (!c)
                c = FrFrameCreate(view, 0, id, GmViewStandInWindowProc, 0, nullptr);
            // Records: a rectangle's worth of words, item ids in the scripted range.
            static float record[8];
            // Values from 0 to 69 reach past the 63 existing items on both sides.
            for (float& x : record)
                x = float(r.Byte() % 70);
            if (id == 109) {  // the bar's drop: a slot, then the point
                const u32 slot = r.Byte() % 20;
                // The slot goes in as an integer's bits, not as a converted float, since the
                // receiver reads that field as a whole number.
                std::memcpy(&record[0], &slot, sizeof slot);
            }
            const bool byRecord = std::find(std::begin(kRecordValued), std::end(kRecordValued), id) !=
                                  std::end(kRecordValued);
            u32 words[2] = {r.Byte() % 70u, r.Byte() % 300u};
            const u32 code = 6 + r.Byte() % 8;
            // Children 105 and 106 get two integers, the other listed ones the float record, and
            // the rest a plain number below 20.
            FrParam value = byRecord ? (id == 105 || id == 106 ? FrParam(words) : FrParam(record))
                                     : FrParam(r.Byte() % 20);
            // The party window's code 8 hands the mission choice to offer.
            static u32 missions[2];
            static GmSelectMissionVariant variant{};
            static GmSelectMissionChoice choice{};
            static GmSelectMissionParam offer{};
            // The offer and what it points to are static, so the selection window can still read
            // them after this step. The mission count is 0 to 2 and the variant count 0 or 1,
            // which stays within the storage. Half the offers carry no choice.
            if (id == GM_VIEW_PARTY_WINDOW && code == 8) {
                missions[0] = r.Byte() % 900;
                missions[1] = r.Word();
                variant = {r.Byte() % 4, r.Byte() % 8 + 1, 0};
                choice = {missions, r.Byte() % 3, &variant, r.Byte() % 2};
                offer = {r.Byte() & 1 ? &choice : nullptr};
                value = FrParam(&offer);
            }
            // Skips the notification if there is no valid child to send it from.
            if (FrFrameIsValid(c))
                FrFrameNotifyParent(c, code, value, 0);
            break;
        }
        case 0:
            Add(queues[2], GmNotifyTextProc, Text(r), 0);
            break;
        case 1: {
            const TextWord* t = Text(r);
            // Mirrors the line event's payload, the text pointer and then the flags.
            const struct {
                const char16_t* text;
                u32 flags;
            } e{reinterpret_cast<const char16_t*>(t), r.Byte()};
            FrMsgBroadcast(GM_BLURB_EVENT_LINE, FrParam(&e), 0);
            break;
        }
        case 2: {
            const u32 id = r.Byte();
            // Extra value and duration are each 0 about half the time, otherwise the duration
            // stays below 20000. The record is kept in g_hints because the hint frame gets its
            // address.
            g_hints.push_back({id, Text(r), r.Byte() & 1 ? r.Word() : 0, r.Byte() & 1 ? r.Word() % 20000 : 0,
                               r.Byte() % 20});
            Add(queues[1], GmHintProc, r.Byte() % 16 ? &g_hints.back() : nullptr, id);
            break;
        }
        case 3: {
            // The item kind has a payload of its own shape with two texts, the other kinds share
            // one of four words. The kind must match the payload, or words would be taken for text
            // pointers.
            const u32 kind = r.Byte() % 6;
            const void* payload = nullptr;
            if (kind == GM_UNLOCK_ITEM) {
                g_items.push_back({r.Word(), Text(r), Text(r), r.Word()});
                payload = &g_items.back();
            } else {
                // Mixes arbitrary ids with ids below 4000.
                const u32 id = r.Byte() & 1 ? r.Word() : r.Word() % 4000;
                g_words.push_back({id, r.Word(), r.Word(), r.Word()});
                payload = &g_words.back();
            }
            g_params.push_back({kind, r.Byte() % 16 ? payload : nullptr});
            Add(queues[3], GmUnlockBlurbProc, &g_params.back(), r.Byte());
            break;
        }
        case 4:
            FrMsgBroadcast(GM_BLURB_EVENT_CLEARED, 0, 0);
            break;
        case 5: {
            // Moves time on by 0 to 15.75 s in quarter seconds. Timers, content and the tick
            // message are given the same step, so the three agree on how much time has passed.
            const float step = float(r.Byte() % 64) * 0.25f;
            FrTimerTickAll(step);
            FrContentTick(step);
            const FrTickRecord tick{step, step};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
            break;
        }
        case 6:
            // Closes the item through the queue that holds it, by its id, instead of destroying
            // the frame directly.
            if (const FrHandle c = AnyItem(queues, r))
                FrFrameSend(FrFrameGetParent(c), UI_QUEUE_MSG_CLOSE, FrFrameGetId(c), 0);
            break;
        case 7:
            if (const FrHandle c = AnyItem(queues, r)) {
                // The measured size is applied as the item's rectangle and then laid out, so an
                // odd result of measuring also goes through layout. Available width and height run
                // from 0 to 1020 in steps of four.
                FrSize size{};
                FrFrameMeasure(&size, c, FrSize{float(r.Byte() * 4), float(r.Byte() * 4)});
                FrFrameSetRect(c, {float(r.Byte() * 4), float(r.Byte() * 4)}, size);
                FrRectRelayoutPass();
            }
            break;
        case 8:
            // The item may come from any of the four queues, so hiding has to cope with frames
            // that are not hints.
            if (const FrHandle c = AnyItem(queues, r))
                GmHintHide(c, r.Byte() & 1);
            break;
        default:
            // Picks among queues 1 to 3, which leaves the blurb in queue 0 in place for later line
            // events.
            FrFrameSend(queues[1 + r.Byte() % 3], UI_QUEUE_MSG_CLEAR, 0, 0);
            break;
        }
    }
    // Frames go before the records, because they may read their parameters while being destroyed.
    for (FrHandle q : queues)
        FrFrameDestroy(q);
    FrFrameDestroy(view);
    // Two ticks without elapsed time let work that waits for a tick finish before the active items
    // are counted.
    FrContentTick(0);
    FrContentTick(0);
    FuzzCheck(UiFrameQueueActive() == 0);
    // Only now that queues and view are gone may the texts and records they pointed to be freed.
    g_texts.clear();
    g_hints.clear();
    g_items.clear();
    g_words.clear();
    g_params.clear();
    TextBuffersRecycle();
    return 0;
}
