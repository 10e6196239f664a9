// The storage, salvage and upgrade windows opened with random records over
// fake item tables that change under them, fed the gold broadcasts
// (0x100000E9, 0x100000EA), the item removal (0x100000EE) and icon update
// (0x10000170) with random payloads (and null ones), button clicks, option
// choices, message-box answers, dialog amounts, tab drops and hovers,
// closes and content passes. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

constexpr u32 kItems = 12;  // ids 1..12
struct Item {
    u32 held, quantity, flags, value16, equipSlot, inventory;
};
// Index 0 is never filled, so it stays all zero: RandomItem is only given entries 1 to 12. It()
// hands that empty record out for ids outside the table.
Item g_items[kItems + 1] = {};
u32 g_panes = 0, g_bags = 0, g_pref = 0, g_tracked[2] = {};
FrHandle g_host = 0;

// Ids past the end are folded onto the empty record, so a window asking about id 13 gets zeros and
// the array is not overrun.
const Item& It(u32 id) { return g_items[id <= kItems ? id : 0]; }
bool Held(u32 id) { return id && id <= kItems && g_items[id].held; }

// Window procedure of both the root and the host frame. Attach, detach and child notifications end
// here with 0, and everything else takes the default handling.
u32 Host(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH || m->id == FR_MSG_CHILD_NOTIFY)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// A storage pane that takes what it is given.
u32 Pane(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_MEASURE) {
        // The answer goes out through a pointer inside the record, so both the record and that
        // pointer are tested before the write.
        if (const auto* r = reinterpret_cast<const FrMeasureRecord*>(w); r && r->wanted)
            *r->wanted = FrSize{200, 150};
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

// Titles spread over text ids 900 to 906: item 8 gives 900 + 8 % 7 = 901. Odd items get a
// description and even ones null, so the windows meet both cases.
void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = item & 1 ? TextEncodeId(901) : nullptr;
}

// The entries are matched to the struct's members by position, so a member added or moved there
// must be added or moved here too. The quantity is read from g_items at each call, which lets a
// change between two steps show up in a window that is already open.
const GmItemArtOps kArt = {
    [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) { Texts(item, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item) { return It(item).quantity; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 255u; },
    [](u32 k, TextId* name, u32* flags) {
        *name = 900 + k % 7;
        *flags = 0;
    },
    [](u32, u32, u32) { return FrGr().buildColorTexture(0xFF808080, 0); },
    [](u32, u32 id, u32* file, u32* flags) {
        *file = id ? 5000 : 0;
        *flags = 0;
    },
    [](u32 file) { return file; },
    [](u32) { return 1u; },
};

// Filled by position as well. The item entries read the live table, and only the held test tells a
// missing item from an empty one, since It() answers for both. The tracked values have two places,
// so the entry number is cut to its low bit: entry 45 reads g_tracked[1].
const InvSalvageOps kSalvage = {
    [](u32 item) { return Held(item) ? 1u : 0u; },
    [](u32 item) { return It(item).quantity; },
    [](u32 item) { return It(item).flags; },
    [](u32 item) { return It(item).value16; },
    [](u32 item) { return It(item).equipSlot; },
    [](u32 item) { return It(item).inventory; },
    [] { return 1u; },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item, u32, const TextWord** name, const TextWord** description) { Texts(item, name, description); },
    [](u32 entry) { return g_tracked[entry & 1]; },
    [] {},
    [] {},
    [](u32) {},
    [] {},
    [] {},
};

// The bag number is masked to 0..31 because shifting a 32-bit value by 32 or more is undefined.
// The preference is really stored, so what a window writes is what it reads back later in the same
// input.
const InvAccountOps kAccount = {
    [] { return g_panes; },
    [](u32 bag) { return g_bags >> (bag & 31) & 1; },
    [](u32 item) { return item & 1 ? 41u : item; },
    [](u32, u32) {},
    [](u32) { return g_pref; },
    [](u32, u32 value) { g_pref = value; },
    Pane,
    Pane,
};

// Sets up the process once; the recorder, installed tables and host frame then serve all later
// inputs. Only the windows and the fake data are made anew for each one.
void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    // The layer is static because it is handed over by address and must outlive this function.
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    // All forty names point at the same string, which is static so that its characters stay in
    // place after the return.
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    InvSalvageInstall(&kSalvage);
    InvAccountInstall(&kAccount);
    GmItemArtInstall(&kArt);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, Host, 0, nullptr);
    g_host = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, Host, 0, nullptr);
    FrFrameSetRect(g_host, {0, 0}, {1280, 1024});
    // Registered after the two statics above are built, so by the language's rules it runs before
    // they are destroyed. The frame tree goes first, then the handles whose release was put off,
    // and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Gives 0 to 13, so besides the twelve real ids it yields 0 and 13, which no fake item has.
u32 AnyItem(FuzzReader& r) { return r.Byte() % (kItems + 2); }
// The children whose notifications carry plain values.
constexpr u32 kAnswering[3] = {0, 4, 5};
// Indexed by the window's place in the windows array: the lower of the two button ids, to which a
// click step adds 0 or 1.
constexpr u32 kButtons[3] = {2, 1, 0};

// Changing the order or number of these reads changes what a saved input means. About one item in
// six is not held, quantities run 0 to 3, and value16 is 1513 whenever its byte is a multiple of
// four, a value random words would seldom hit.
void RandomItem(FuzzReader& r, Item* it) {
    it->held = r.Byte() % 6 != 0;
    it->quantity = r.Byte() % 4;
    it->flags = r.Word();
    it->value16 = r.Byte() % 4 ? r.Word() : 1513;
    it->equipSlot = r.Byte() % 11;
    it->inventory = r.Byte() % 3;
}

void Click(FrHandle parent, u32 id) {
    // An earlier step may have closed the parent, so the handle is tested before its child is
    // looked up. A missing button sends nothing.
    if (const FrHandle c = parent && FrFrameIsValid(parent) ? FrFrameGetChild(parent, id) : 0)
        FrFrameSend(c, CTL_BTN_MSG_CLICK, 0, 0);
}

// Plays a drop in two messages, the progress question and then the drop itself. Both use the same
// record, whose payload and result point at locals of this function.
void Drop(FuzzReader& r, FrHandle target) {
    if (!target || !FrFrameIsValid(target))
        return;
    u32 item = AnyItem(r);
    i32 answer = 0;
    FrDragMsg d{};
    d.parameter = r.Byte() % 8;
    d.payload = r.Byte() % 8 ? &item : nullptr;
    d.result = reinterpret_cast<intptr_t>(&answer);
    d.modifiers = r.Byte();
    FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    // The drop follows when the target accepted, and about one time in four when it did not. The
    // target is tested again because its own handler may have destroyed it during the first
    // message.
    if ((answer || r.Byte() % 4 == 0) && FrFrameIsValid(target))
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&d), 0);
}

}  // namespace

// The first two seeds repeat one byte, so each step they reach is the same. With 1 the operation
// is 1 % 14 = 1, an item removal; with 5 it is an answer from child 5 of window 5 % 3 = 2, the
// upgrade window.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(300, '\x01'));
    seeds->push_back(std::string(400, '\x05'));
    std::string s(120, '\x02');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x03\x00\x04\x09\x31\x05";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    for (u32 i = 1; i <= kItems; ++i)
        RandomItem(r, &g_items[i]);
    g_panes = r.Byte() % 12;
    // The shift leaves bits 0 to 2 clear, so bags 0 to 2 never exist.
    g_bags = r.Word() << 3;
    g_pref = r.Byte() % 12;
    // Three times in four a small value, otherwise one whose low 16 bits are zero.
    g_tracked[0] = r.Byte() % 4 ? r.Byte() : r.Word() << 16;
    g_tracked[1] = r.Byte() % 4 ? r.Byte() : r.Word() << 16;
    // Braced lists evaluate from left to right, so the reads keep a fixed order here, which
    // function arguments would not promise.
    const InvAccountParam account{r.Word(), r.Byte() & 1u, r.Byte() & 1u};
    const InvSalvageRecord salvage{AnyItem(r), {AnyItem(r), AnyItem(r), AnyItem(r)}, AnyItem(r), r.Byte() % 9, r.Byte()};
    const InvUpgradeRecord upgrade{AnyItem(r), r.Byte(), AnyItem(r), AnyItem(r)};
    FrHandle windows[3] = {FrFrameCreate(g_host, 0, 2, InvAccountProc, FrParam(&account), nullptr),
                           FrFrameCreate(g_host, 0, 3, InvSalvageProc, FrParam(&salvage), nullptr),
                           FrFrameCreate(g_host, 0, 4, InvUpgradeProc, FrParam(&upgrade), nullptr)};
    for (u32 i = 0; i < 3; ++i)
        if (windows[i] && FrFrameIsValid(windows[i]))
            FrFrameSetRect(windows[i], {50.0f + 300 * i, 50}, {280, 600});
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // Seven bytes open each step, whether its operation uses them or not: the window, four for
        // the words, the null choice and the operation.
        const u32 which = r.Byte() % 3;
        const FrHandle w = windows[which];
        // Worked out anew for each step, since the array keeps the handle of a window that has
        // been closed.
        const bool live = w && FrFrameIsValid(w);
        u32 words[4] = {r.Byte() % 3, AnyItem(r), r.Byte(), r.Byte()};
        const FrParam payload = r.Byte() % 10 ? FrParam(words) : 0;
        switch (r.Byte() % 14) {
        case 0: {
            // For gold the second word is an amount instead of an item id, mostly a full word and
            // sometimes a small one.
            words[1] = r.Byte() % 3 ? r.Word() : r.Byte();
            FrMsgBroadcast(r.Byte() & 1 ? u32(ITCLI_EVENT_GOLD) : u32(ITCLI_EVENT_STORAGE_GOLD), payload, 0);
            break;
        }
        case 1: FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, payload, 0); break;
        case 2: FrMsgBroadcast(INV_SALVAGE_EVENT_ICON, payload, 0); break;
        case 3:
            // The buttons: storage 2 and 3, salvage 1 and 2, upgrade 0 and 1.
            if (live)
                Click(w, kButtons[which] + (r.Byte() & 1));
            break;
        case 4:
            if (live)
                if (const FrHandle list = FrFrameGetChild(w, INV_SALVAGE_OPTIONS)) {
                    const u32 id = r.Byte() % 5;
                    FrHandle option = 0;
                    // The list writes the option's handle through the pointer; it stays 0 when
                    // there is none, and then nothing is selected.
                    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, id, FrParam(&option));
                    if (option)
                        FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, id, 0);
                }
            break;
        case 5:
            // The confirmation box's and the gold dialogs' answers.
            if (live)
                if (const FrHandle box = FrFrameGetChild(w, kAnswering[r.Byte() % 3]))
                    FrFrameNotifyParent(box, 6 + r.Byte() % 6, r.Byte() % 3 ? r.Byte() : r.Word() << 12, 0);
            break;
        case 6:
            if (live)
                FrFrameClose(w);
            break;
        case 7:
            if (live)
                Drop(r, w);
            break;
        case 8:
            // A drop or a hover on a storage tab.
            if (live)
                if (const FrHandle pages = FrFrameGetChild(w, INV_ACCOUNT_PAGES)) {
                    // A tab's id is the complement of its page number, so page 0 is 0xFFFFFFFF and
                    // page 10 is 0xFFFFFFF5.
                    const FrHandle tab = FrFrameGetChild(pages, ~(r.Byte() % 11));
                    if (r.Byte() & 1)
                        Drop(r, tab);
                    else if (tab)
                        FrMsgSendTop(FrHandleToRecord(tab), FR_MSG_DRAG_OVER, r.Byte() & 1, 0);
                }
            break;
        case 9:
            FrTimerTickAll(0.25f * (r.Byte() % 4));
            break;
        case 10:
            // The record changes without any broadcast, so open windows still show what they read
            // before.
            RandomItem(r, &g_items[1 + r.Byte() % kItems]);
            break;
        case 11: {
            // The storage coins' drag ended, accepted or not.
            const FrHandle gold = live ? FrFrameGetChild(w, INV_ACCOUNT_GOLD) : 0;
            if (gold) {
                FrDragMsg d{};
                d.parameter = 4;
                // Here the result is a plain number from 0 to 2, not the address of an answer as
                // in Drop.
                d.result = r.Byte() % 3;
                FrFrameNotifyParent(gold, GM_GOLD_DRAG_ENDED, r.Byte() % 8 ? FrParam(&d) : 0, 0);
            }
            break;
        }
        case 12:
            g_panes = r.Byte() % 12;
            break;
        default:
            // Reached only by operation 13, as 0 to 12 have their own cases. Layout runs before
            // content.
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // A drag still under way is ended while its window may still exist, so that it does not carry
    // over into the next input.
    if (FrGetDragSource())
        FrCancelDrag();
    for (const FrHandle w : windows)
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
    FrContentTick(0);
    return 0;
}
