/*
 * Stands in for the item client behind the slot, bag and window procedures and keeps what they ask
 * of it as plain strings. The table entries read and write shared fakes reached through F(), B()
 * and W(); requests, sounds and captured broadcasts go into one list, so their order across tables
 * can be checked. The fixtures build on one another from Slot through Bags and BagBar to Window,
 * and a fake is emptied and its table installed in the SetUp of the fixture that brings it in. A
 * test fills the fakes, makes a control, drives it and then takes the strings, which empties the
 * list.
 */
#pragma once
// The inventory windows' test fixture: a fake item client behind the slot,
// bag and window tables that records requests and sounds in order, and
// fixtures for slots, element slots, bags, the bag bar and the window on
// the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvBars.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/TestOracle.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace invkit {

using namespace itemskit;

// What the fake item client knows of an item.
struct InvProps {
    // The defaults describe an ordinary item of type 20, and a test changes just the fields it is
    // about. Of these, fits is read from the upgrade's record, not from the item it is to be put
    // on.
    u32 type = 20, flags = 0, value16 = 0, equippable = 0, slotMask = 0, equipSlot = 9;
    u32 bagInUse = 16, bagClass = 0, upgradeTarget = 46, kitKind = 8, dyeable = 0, fits = 0;
    u32 inventory = kInventory;
    u32 quantity = 1;
};

struct SlotFake {
    std::map<u32, InvProps> items;
    std::vector<std::string> sent;  // requests and sounds in order
    u32 sex = 0;
};
// A static inside an inline function is one object for the whole program, shared by the test files
// that include this header. It outlives a test, so Slot::SetUp has to replace it.
inline SlotFake& F() {
    static SlotFake f;
    return f;
}
// Looks up without inserting. Using the map's index operator here would create the item, and the
// existence entry would then report it as present. An unknown item gives the defaults, so its type
// reads 20 and not 0.
inline const InvProps& P(u32 item) {
    static const InvProps none{};
    const auto it = F().items.find(item);
    return it == F().items.end() ? none : it->second;
}
// The format may use up to three unsigned numbers; surplus arguments are ignored by snprintf,
// which lets one helper serve requests with one, two or three values.
inline void Note(const char* fmt, u32 a, u32 b = 0, u32 c = 0) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b, c);
    F().sent.push_back(line);
}

// The entries follow the order of InvSlotOps, and many share one signature, so a wrong order would
// compile. Each including file gets its own copy of this table, but they all reach the same fake.
const InvSlotOps kFakeOps = {
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).type; },
    [](u32 item) { return P(item).flags; },
    [](u32 item) { return P(item).value16; },
    [](u32 item) { return P(item).equippable; },
    [](u32 item) { return P(item).slotMask; },
    [](u32 item) { return P(item).equipSlot; },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = P(item).bagInUse;
        *classValue = P(item).bagClass;
    },
    [](u32, u32 upgrade) { return P(upgrade).fits; },
    [](u32 item) { return P(item).upgradeTarget; },
    [](u32 item) { return P(item).kitKind; },
    [](u32 type) -> u32 { return type == 20 ? 9 : 2; },
    [](u32 item) { return P(item).dyeable; },
    [](u32 item) { return P(item).inventory; },
    [] { return F().sex; },
    [](u32 target, u32 count, const u32* items) -> u32 {
        // Just the first item of the list is noted next to the count. It is read without a check,
        // so a request must name at least one item.
        Note("109 %u %u %u", target, count, items[0]);
        return 1;
    },
    [](u32 kit, u32 target) -> u32 {
        Note("111 %u %u", kit, target);
        return 1;
    },
    [](u32 kit, u32 inventory, u32 item) -> u32 {
        Note("122 %u %u %u", kit, inventory, item);
        return 1;
    },
    [](u32 file) { Note("sound %u", file); },
    [](u32 item) { return P(item).quantity; },
};

constexpr u32 kSword = 100, kOther = 101, kBag = 102;
constexpr float kL = 100, kB = 100;  // the slot's corner; it is 52 x 64

inline std::string FileName(u32 id) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    return OsWideToUtf8(name);
}

// The base fixture for a single slot. Its handler turns notifications into strings in seen, while
// requests to the item client go to F().sent.
class Slot : public ItemArtTest {
protected:
    // The base runs first, and the fake is emptied before the items are put in.
    void SetUp() override {
        ItemArtTest::SetUp();
        F() = SlotFake{};
        InvSlotInstall(&kFakeOps);
        // Five ids get a record in the art kit, but just the first three are added to F() below.
        // 103 and 104 can thus be drawn while the existence entry answers 0 for them.
        for (u32 id : {kSword, kOther, kBag, 103u, 104u})
            Fake().items[id] = {id == kOther ? 5u : 1u, 0, 5000, 0, 901, false};
        Fake().held = {5000};
        F().items[kSword] = InvProps{};
        F().items[kOther] = InvProps{};
        F().items[kBag] = InvProps{};
        F().items[kBag].type = 3;
        // The handler captures this fixture, so TearDown removes it before the base is torn down;
        // a late notification can't reach Noted then.
        onNotify = [this](const FrNotifyRecord* n) { Noted(n); };
        Rec().hardwareCursor = true;
    }
    void TearDown() override {
        onNotify = nullptr;
        ItemArtTest::TearDown();
        InvSlotInstall(nullptr);
    }
    // Writes a notification as its code and payload. What the payload is depends on the code, and
    // some are read as pointers, so a sender that uses the same numbers for plain values must be
    // told apart. Bags and the bag bar are mapped to 0 for this, but the text still begins with
    // the code that was really raised.
    void Noted(const FrNotifyRecord* n) {
        std::string s = std::to_string(n->code);
        // An element slot's click is its code 6.
        u32 code = Name(n->sender) == "element" && n->code == INV_ELEMENT_CLICK ? u32(INV_SLOT_CLICK) : n->code;
        // Bags and the bag bar raise plain values.
        if (Name(n->sender) == "bar" || Name(n->sender) == "bag")
            code = 0;
        switch (code) {
        case INV_SLOT_CLICK:
        case INV_SLOT_DOUBLE_CLICK: {
            // A click carries a pointer to its point, so a click at 12, 30 ends in "@12,30".
            const auto* p = reinterpret_cast<const FrPoint*>(n->first);
            char at[48];
            std::snprintf(at, sizeof at, "@%g,%g", p->x, p->y);
            s += at;
            break;
        }
        case INV_SLOT_STORE_DROP: {
            const auto* st = reinterpret_cast<const InvSlotStore*>(n->first);
            s += "=" + std::to_string(st->item) + (st->split ? "+split" : "");
            break;
        }
        // The payload isn't printed as a number here, since expected texts could not be written
        // from it.
        case INV_SLOT_PAGE_DROPPED: s += "=page"; break;
        default: s += "=" + std::to_string(n->first); break;
        }
        seen.push_back(s);
    }
    // State and accept mask are sent before the item, so the slot already has its settings when
    // the item arrives. The paint at the end provides the drawn quad that BackCell reads.
    FrHandle MakeSlot(u32 item, u32 state = INV_SLOT_STORE | INV_SLOT_QUANTITY, u32 accept = 0) {
        const FrHandle s = Control(m_parent, InvSlotProc, 0, 0, "slot", {kL, kB, kL + 52, kB + 64});
        FrFrameSend(s, INV_SLOT_MSG_STATE, state, 0);
        FrFrameSend(s, INV_SLOT_MSG_ACCEPT, accept, 0);
        FrFrameSend(s, INV_SLOT_MSG_ITEM, item, 0);
        Paint();
        return s;
    }
    // The icon's background cell, from its drawn quad: -1 when not drawn.
    static int BackCell(FrHandle slot) {
        // No drawn model for this part means no background, which gives -1.
        HandleRecord* m = GmCtlItemImageDrawn(slot, 0);
        if (!m)
            return -1;
        const frtest::RecModel* r = frtest::ModelOf(m);
        const std::vector<float>& v = r->geosets.at(0)->vertices;
        // A vertex is five floats, the last two its texture position. The third vertex is the one
        // read, so its values are at 13 and 14.
        float u = v[2 * 5 + 3], w = v[2 * 5 + 4];
        // The cell may be chosen by moving the texture instead of the vertices. The translation
        // has to be added, or such a slot would seem to show another cell.
        if (const auto t = r->textureTransforms.find(0); t != r->textureTransforms.end())
            u += t->second.m[3][0], w += t->second.m[3][1];
        // Cells are 52 by 64 in a texture of 128, with positions half a texel in. A u of 52.5 /
        // 128 gives column 1 and a w of 64.5 / 128 gives row 1, which makes cell 3.
        const int col = int(std::lround((u * 128 - 0.5f) / 52)), row = int(std::lround((w * 128 - 0.5f) / 64));
        return row * 2 + col;
    }
    // Layout is brought up to date first, so the press is tested against current rectangles. The
    // event takes fractions of a 1600 by 1200 screen: x 800 becomes 0.5.
    void DoubleDown(float x, float y) {
        FrRectRelayoutPass();
        FrMouseEvent e{0, 1, x / 1600.0f, y / 1200.0f, 1, 0};
        FrOnMouseDown(&e);
    }
    // Several cursor lines may have been recorded; the last one is returned, or an empty string if
    // there was none.
    std::string Cursor() {
        FrCursorRender();
        std::string all;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                all = l;
        return all;
    }
    std::vector<std::string> TakeSeen() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    // Broadcasts caught by the listeners in Listened and Bags end up in the same list as requests
    // and sounds, so one call returns them in the order they happened.
    std::vector<std::string> TakeSent() {
        std::vector<std::string> out;
        out.swap(F().sent);
        return out;
    }
    // Sends a drop query and, when asked, the drop, straight to the slot.
    i32 Query(FrHandle slot, u32 kind, u32 item, u32 modifiers = 0, bool drop = false) {
        // Starts at -1, so a query that nobody answers gives -1 and can be told from an answer of
        // 0.
        i32 answer = -1;
        FrDragMsg d{};
        d.parameter = kind;
        d.payload = &item;
        // The slot writes its answer through this address. Both it and the payload point to locals
        // of this call, so the messages must be finished with them before it returns.
        d.result = reinterpret_cast<intptr_t>(&answer);
        d.modifiers = modifiers;
        FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        // The drop uses the same record as the query, with the same item, kind and modifiers, as a
        // real drag would after its last progress message.
        if (drop)
            FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
        return answer;
    }
    std::vector<std::string> seen;
};

// A listener of the slots' broadcasts to the game view.
class Listened : public Slot {
protected:
    void SetUp() override {
        Slot::SetUp();
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // Broadcast ids start at 0x10000000. Lower ids are the frame's own messages and keep
            // their normal handling.
            if (m->id < 0x10000000u)
                return std::nullopt;
            const u32* p = reinterpret_cast<const u32*>(w);
            // The low twelve bits are printed in decimal: 0x1000019F becomes "bc 415" and
            // 0x1000018E "bc 398". The first of them carries four words, the others are read as
            // two, so the payload must be at least that long.
            std::string s = "bc " + std::to_string(m->id & 0xFFF);
            const u32 words = m->id == 0x1000019Fu ? 4 : 2;
            for (u32 i = 0; i < words; ++i)
                s += " " + std::to_string(p[i]);
            F().sent.push_back(s);
            return 0;
        });
        const FrHandle l = Make(m_parent, 2);
        for (u32 id : {0x1000019Fu, 0x1000018Eu, 0x100000FFu})
            FrFrameSubscribe(l, id);
    }
};

// ---------------------------------------------------------------- element slots

class Element : public Slot {
protected:
    // The material is given as the creation parameter, while the item follows as a message, so one
    // element slot can be given other items later.
    FrHandle MakeElement(u32 material, u32 item) {
        const FrHandle e =
            Control(m_parent, InvElementSlotProc, 0, FrParam(material), "element", {200, 200, 272, 224});
        FrFrameSend(e, INV_ELEMENT_MSG_ITEM, item, 0);
        Settle();
        return e;
    }
    // Gives the texture's label if exactly one model is drawn in the element layer. None or
    // several give "-".
    std::string Picture(FrHandle e) {
        const std::vector<frtest::RecModel*> m = Models(e, INV_ELEMENT_LAYER);
        return m.size() == 1 ? m[0]->materials.at(0)->textures.at(0)->label : "-";
    }
};

// ---------------------------------------------------------------- bags

struct BagFake {
    // The position in the vector is the place in the bag, and an id of 0 is an empty place.
    std::map<u32, std::vector<u32>> bags;
    // Just the presence of a key is looked at, so an item put in with value 0 still counts as
    // marked.
    std::map<u32, u32> marks;
    std::set<u32> offered;
    u32 bagItem = 0;
    std::map<u32, u32> bagIds;  // per bag index, else bagItem
};
inline BagFake& B() {
    static BagFake b;
    return b;
}

// Matched by position to InvBagOps, like the slot table. Item properties come from the same
// records in F(), so a slot and its bag agree about an item.
const InvBagOps kBagOps = {
    [](u32 bagIndex, TArray<u32>* ids) -> u32 {
        ids->SetCount(0);
        // Asking for a bag that was not set up creates it empty, so the answer is no places rather
        // than a failure.
        for (u32 id : B().bags[bagIndex])
            ids->Push(id);
        return ids->Count();
    },
    [](u32 index) {
        // An entry in bagIds overrides bagItem for that index, even if it is 0. Without entries
        // all bag indices share the one bag item.
        const auto it = B().bagIds.find(index);
        return it == B().bagIds.end() ? B().bagItem : it->second;
    },
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).type; },
    [](u32 item) { return P(item).flags; },
    [](u32) { return 0u; },
    [](u32 item) -> u32 { return B().marks.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).quantity; },
    [](u32 item) { return P(item).equippable; },
    [](u32 item, float out[5]) -> u32 {
        // The five values are filled even when the answer is 0, so the caller can't mistake
        // leftovers for them.
        for (int i = 0; i < 5; ++i)
            out[i] = 0.5f;
        return P(item).value16 ? 1 : 0;
    },
    [](u32 item) { return P(item).kitKind; },
    [](u32 item) -> u32 { return B().offered.count(item) ? 1 : 0; },
    [](u32) { return TextEncodeId(900); },
    [] { return 77u; },
    [](u32 item) -> u32 {
        Note("115 %u", item);
        return 1;
    },
    [](u32 item) -> u32 {
        Note("110 %u", item);
        return 1;
    },
    [](u32 book, u32 page, u32 bagIndex, u32 place) -> u32 {
        // Four values are more than Note takes, so this line is formatted here.
        char line[64];
        std::snprintf(line, sizeof line, "106 %u %u %u %u", book, page, bagIndex, place);
        F().sent.push_back(line);
        return 1;
    },
    [](u32 item) -> u32 {
        Note("129 %u", item);
        return 1;
    },
    [](u32 file) { Note("sound %u", file); },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = P(item).bagInUse;
        *classValue = P(item).bagClass;
    },
    [](u32 item) { return P(item).equipSlot; },
    [](u32 item, u32 bagIndex, u32 place) -> u32 {
        Note("128 %u %u %u", item, bagIndex, place);
        return 1;
    },
    [](u32 bagIndex, u32 place) -> u32 {
        Note("119 %u %u", bagIndex, place);
        return 1;
    },
    [](u32 item, u32 bagIndex) -> u32 {
        // Shares the number 110 with the one-value entry above. In the log they differ by the bag
        // index that follows the item.
        Note("110 %u %u", item, bagIndex);
        return 1;
    },
    [](u32 item, u32 bagIndex) { Note("unequip %u %u", item, bagIndex); },
    [](u32 item) -> u32 {
        Note("108 %u", item);
        return 1;
    },
};

class Bags : public Slot {
protected:
    // Slot::SetUp replaces the fake, so items 110 to 129 have to be added after it.
    void SetUp() override {
        Slot::SetUp();
        B() = BagFake{};
        InvBagInstall(&kBagOps);
        for (u32 id = 110; id < 130; ++id) {
            Fake().items[id] = {1, 0, 5000, 0, 901, false};
            F().items[id] = InvProps{};
        }
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id < 0x10000000u || !w)
                return std::nullopt;
            u32* p = reinterpret_cast<u32*>(w);
            // This event is a question: the listener writes the fixture's answer into the first
            // word, and the sender reads it when the call returns. It is logged as "who", so a
            // test can check that the question came before the request.
            if (m->id == INV_EVENT_WHO_EQUIPS) {
                F().sent.push_back("who");
                p[0] = answer;
                return 0;
            }
            // The store event has four words, the equip event two.
            const u32 words = m->id == INV_EVENT_STORE ? 4 : 2;
            std::string s = "bc " + std::to_string(m->id & 0xFFF);
            for (u32 i = 0; i < words; ++i)
                s += " " + std::to_string(p[i]);
            F().sent.push_back(s);
            return 0;
        });
        const FrHandle l = Make(m_parent, 2);
        for (u32 id : {INV_EVENT_WHO_EQUIPS, INV_EVENT_EQUIP, INV_EVENT_STORE})
            FrFrameSubscribe(l, id);
    }
    // The bag table stays installed until the base is torn down, so a bag that still asks
    // something during that time gets an answer.
    void TearDown() override {
        Slot::TearDown();
        InvBagInstall(nullptr);
    }
    // The contents are stored before the bag is made, because it asks for them through the table.
    // It is then measured and given exactly the size it wants, so its places fit without a window
    // around it.
    FrHandle MakeBag(u32 index, std::vector<u32> items) {
        B().bags[index] = std::move(items);
        const FrHandle b = Control(m_parent, InvBagProc, INV_BAG_STYLE_NO_FOOTER, FrParam(index), "bag");
        FrSize wanted{};
        FrFrameMeasure(&wanted, b, FrSize{1000, 1000});
        FrFrameSetRect(b, {300, 300}, wanted);
        Paint();
        return b;
    }
    // Asks the place's image for the item it shows, not the fake for what it holds, so a bag that
    // failed to refresh is noticed. The result stays 0 if nothing is written.
    static u32 ItemAt(FrHandle bag, u32 place) {
        u32 id = 0;
        FrFrameSend(InvBagSlot(bag, place), GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&id));
        return id;
    }
    // The words are taken by value, so they live until the broadcast is over and callers can pass
    // a list in braces.
    static void Say(u32 id, std::vector<u32> words) { FrMsgBroadcast(id, FrParam(words.data()), 0); }
    u32 answer = 0;
};

// ---------------------------------------------------------------- bag bar and trash

class BagBar : public Bags {
protected:
    // Makes the bar and gives its children fixed rectangles, the trash included. Place p starts at
    // 5 + 50 * p, so place 2 is at 105 and ends at 144, with 11 free before the next.
    FrHandle MakeBar() {
        const FrHandle bar = Control(m_parent, InvBagsProc, 0, 0, "bar", {300, 300, 600, 360});
        // The form lays the places out in the program; here by hand.
        for (u32 p = 0; p <= INV_BARS_TRASH; ++p)
            FrFrameSetRect(FrFrameGetChild(bar, p), {5.0f + 50 * p, 5}, {39, 48});
        Paint();
        return bar;
    }
    static u32 BarItemAt(FrHandle bar, u32 place) {
        u32 id = 0;
        FrFrameSend(FrFrameGetChild(bar, place), GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&id));
        return id;
    }
};

// ---------------------------------------------------------------- the window

struct WindowFake {
    // Reading a preference that was not set adds it with value 0, so a window starts from zeros
    // unless the test says otherwise.
    std::map<u32, u32> prefs;
    u32 pinned = 0;
    std::vector<std::string> told;
};
inline WindowFake& W() {
    static WindowFake w;
    return w;
}
const InvWindowOps kWindowOps = {
    [](u32 index) { return W().prefs[index]; },
    [](u32 index, u32 value) { W().prefs[index] = value; },
    [] { return 77u; },
    // Only agent 12 has a name here.
    [](u32 agent) -> const TextWord* { return agent == 12 ? TextEncodeId(90001) : nullptr; },
};

// Puts a whole window under a host frame that plays its parent, and records what the window tells
// that parent.
class Window : public BagBar {
protected:
    void SetUp() override {
        BagBar::SetUp();
        W() = WindowFake{};
        InvWindowInstall(&kWindowOps);
        // Bag 0 and the others all report item 120, which is among the records made by
        // Bags::SetUp.
        B().bagItem = 120;
        OnMessage(5, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_CHILD_NOTIFY)
                return std::nullopt;
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
            // Codes below the class range are left to the normal handling of the frame.
            if (n->code < FR_NOTIFY_CLASS_FIRST)
                return std::nullopt;
            // The pin question carries the address for its answer, so it is answered in place and
            // not recorded. Other codes are written as code and first value, such as "7=3".
            if (n->code == INV_WINDOW_ASK_PIN)
                *reinterpret_cast<u32*>(n->first) = W().pinned;
            else
                W().told.push_back(std::to_string(n->code) + "=" + std::to_string(n->first));
            return 0;
        });
    }
    void TearDown() override {
        BagBar::TearDown();
        InvWindowInstall(nullptr);
    }
    // The host must have id 5, the one the handler in SetUp is bound to, or the window's
    // notifications would go unrecorded. It covers the 1600 by 1200 screen so that the window lies
    // within it.
    FrHandle MakeWindow() {
        const FrHandle host = Make(m_parent, 5);
        FrFrameSetRect(host, {0, 0}, {1600, 1200});
        const FrHandle w = FrFrameCreate(host, 0, 0, InvWindowProc, 0, nullptr);
        FrFrameSetRect(w, {100, 100}, {260, 700});
        Paint();
        return w;
    }
    // Raises a notification in the name of the window's bag bar, which tests the window's reaction
    // without laying out the bar or clicking in it.
    static void BarSays(FrHandle w, u32 code, u32 bag) {
        FrFrameNotifyParent(FrFrameGetChild(w, INV_WINDOW_BARS), code, bag, 0);
    }
    // Empties the record as it returns it, so consecutive calls cover separate steps of a test.
    static std::vector<std::string> Told() {
        std::vector<std::string> out;
        out.swap(W().told);
        return out;
    }
};

}  // namespace invkit
