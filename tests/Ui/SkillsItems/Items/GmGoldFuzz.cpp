// Gold displays of every style but the forbidden pair, gold edits of every
// maximum source and the two split dialogs, fed the two money broadcasts with random owners and
// totals over the whole 32-bit range (null records too; the item client's
// money kept to what they say, or not), random amounts, class messages,
// digits typed into the boxes, spin arrows, buttons, coin presses and drag
// ends, the split item's changes and removals with any record, and content
// passes. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"

namespace {

// Start creates the one inventory with this id. A broadcast or removal record that starts with any
// other id speaks for an owner the test did not create.
constexpr u32 kInventory = 7;
FrHandle g_parent = 0;
ItCliInventory* g_inv = nullptr;

// Attach and detach are answered here with 0, and every other message goes to the default
// procedure. Both the root record and the parent frame use this.
u32 PlainParent(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// Runs once per process. The root record, parent frame and inventory made here are shared by every
// later input, so each input must overwrite or destroy what it touches.
void Start() {
    frtest::InstallRecorder();
    AgWorldRegisterSlot();
    ItCliRegisterSlot();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    // The layer is handed over by address and used after Start returns, which is why the object is
    // static.
    FileSetLayer(&files);
    // Static as well, because the name table is filled with pointers into this string's buffer.
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    g_inv = ItCliInventoryCreate(kInventory, 0);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, PlainParent, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, PlainParent, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Teardown at process exit: the frame tree goes first, then the handles whose release was
    // deferred, and the message system last. The root may already be gone, hence the test.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Mixes four ranges: multiples of 37 up to 255 * 37 = 9435, which straddle the 1000 where platinum
// starts; anything below 2000000, past the storage's 1000000; the top 256 values, where sums would
// wrap; and any word at all.
u32 Amount(FuzzReader& r) {
    switch (r.Byte() % 4) {
    case 0: return r.Byte() * 37;
    case 1: return r.Word() % 2000000;
    case 2: return 0xFFFFFFFFu - r.Byte();
    default: return r.Word();
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(96, '\x01'));
    seeds->push_back(std::string(160, '\x07'));
    std::string s(32, '\x02');
    for (u32 op = 0; op < 12; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x03\x00\xff\x09\x00";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer calls this function many times in one process, so the set-up must not be
    // repeated.
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // The inventory outlives each input. Setting both totals first keeps one input's result from
    // depending on the money the previous one left behind.
    g_inv->gold = Amount(r);
    g_inv->storageGold = Amount(r);
    constexpr u32 kDisplays = 4, kEdits = 3;
    FrHandle displays[kDisplays], edits[kEdits];
    for (u32 i = 0; i < kDisplays; ++i) {
        // The mask keeps style bits 10 to 17. Display 0 always follows the character's gold, so at
        // least one display listens to the gold broadcasts.
        u32 style = (r.Word() & 0x3FC00) | (i == 0 ? u32(GM_GOLD_FOLLOW_CHARACTER) : 0u);
        // Asking for both price modes is a deliberate fatal error (GmGoldTest expects the death),
        // so the pair is reduced to the total price alone.
        if ((style & (GM_GOLD_PRICE | GM_GOLD_PRICE_TOTAL)) == (GM_GOLD_PRICE | GM_GOLD_PRICE_TOTAL))
            style &= ~GM_GOLD_PRICE;
        displays[i] = FrFrameCreate(g_parent, style, 10 + i, GmGoldProc, 0, nullptr);
        // Heights run from 0 to 47, which covers an empty display and both sides of the 32 units
        // at which coins stop growing.
        FrFrameSetRect(displays[i], {20, 40.0f * i}, {300, float(r.Byte() % 48)});
    }
    for (u32 i = 0; i < kEdits; ++i) {
        // Bits 10 to 12 in any combination, so maximum sources also occur together and not at all.
        const u32 style = (r.Byte() & 7) << 10;
        edits[i] = FrFrameCreate(g_parent, style, 20 + i, GmGoldEditProc, 0, nullptr);
        FrFrameSetRect(edits[i], {400, 40.0f * i}, {170, 24});
    }
    constexpr u32 kItem = 40;
    // The item survives from earlier inputs, so it is looked up before it is created. A quantity
    // too small to split can close the item dialog as soon as it opens.
    if (ItemClient::CItem* item = ItCliItemFind(kItem))
        item->quantity = u8(r.Byte());
    else
        ItCliItemCreate(kItem)->quantity = u8(r.Byte());
    const GmItemSplitParam itemParam{kItem, nullptr, nullptr};
    const GmGoldSplitParam goldParam{nullptr, nullptr};
    FrHandle dialogs[2] = {
        FrFrameCreate(g_parent, 0, 30, GmItemSplitProc, FrParam(&itemParam), nullptr),
        FrFrameCreate(g_parent, (r.Byte() & 3) << 10, 31, GmGoldSplitProc, FrParam(&goldParam), nullptr),
    };
    // The cap of 200 steps bounds the time one long input can take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        // Both picks are drawn before the operation, whether it uses them or not, so the operation
        // is always the third value read in a step.
        const FrHandle display = displays[r.Byte() % kDisplays];
        const FrHandle edit = edits[r.Byte() % kEdits];
        switch (r.Byte() % 9) {
        case 0:
        case 1: {
            const bool storage = r.Byte() & 1;
            // The owner is the real inventory about two times in three, otherwise a random word.
            // The braces fix the order in which the two are read.
            const u32 words[2] = {r.Byte() % 3 ? kInventory : r.Word(), Amount(r)};
            // Three times in four the inventory is brought into line before the broadcast.
            // Otherwise listeners hear a total the inventory does not hold.
            if (r.Byte() % 4)
                (storage ? g_inv->storageGold : g_inv->gold) = words[1];
            FrMsgBroadcast(storage ? ITCLI_EVENT_STORAGE_GOLD : ITCLI_EVENT_GOLD, r.Byte() % 8 ? FrParam(words) : 0,
                           0);
            break;
        }
        case 2:
            FrFrameSend(display, GM_GOLD_MSG_SET_AMOUNT, Amount(r), 0);
            break;
        case 3: {
            u32 out = 0;
            const u32 msg = GM_GOLDEDIT_MSG_FOLLOW + r.Byte() % 7;
            // Only these two messages answer through a pointer. They get a null one a quarter of
            // the time, and all the others always get 0 there.
            const bool asks = msg == GM_GOLDEDIT_MSG_GET_VALUE || msg == GM_GOLDEDIT_MSG_GET_MAX;
            FrFrameSend(edit, msg, msg == GM_GOLDEDIT_MSG_FOLLOW ? r.Byte() % 2 : Amount(r),
                        asks && r.Byte() % 4 ? FrParam(&out) : 0);
            break;
        }
        case 4: {
            const FrHandle box = FrFrameGetChild(edit, r.Byte() % 2);
            // Selecting the whole text makes the first character replace it. Without this the
            // characters join what is already in the box.
            if (r.Byte() & 1)
                CtlEditSetSelection(box, CtlEditGetLength(box), 0);
            for (u32 k = r.Byte() % 6; k > 0; --k) {
                // The remainder runs from 0 to 10, so the characters are '0' to '9' and also ':',
                // which is no digit.
                FrKeyEvent e{u32(u'0' + r.Byte() % 11), 0, 0};
                FrMsgSendTop(FrHandleToRecord(box), FR_MSG_CHARACTER, FrParam(&e), 0);
            }
            break;
        }
        case 5: {
            const u32 spin = GM_GOLDEDIT_SPIN_GOLD + r.Byte() % 2;
            FrFrameNotifyParent(FrFrameGetChild(edit, spin),
                                r.Byte() & 1 ? CTL_SCROLL_LINE_BACK : CTL_SCROLL_LINE_FORWARD, 0, 0);
            break;
        }
        case 6: {
            // A press on a coin, and the drag's end with any answer.
            const FrHandle coin = FrFrameGetChild(display, r.Byte() % 2);
            FrMouseMsg m{};
            m.button = r.Byte() % 3;
            m.x = float(r.Byte() % 40);
            m.y = float(r.Byte() % 40);
            FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            FrDragMsg d{};
            d.result = intptr_t(r.Byte() % 12);
            FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
            // Pressing a coin while a drag model exists is a fatal error, so a drag begun by this
            // press is ended before a later step can press again.
            if (FrGetDragSource())
                FrCancelDrag();
            FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_DRAG_END, FrParam(&d), 0);
            break;
        }
        case 7: {
            if (r.Byte() & 1) {
                FrFrameShow(edit, r.Byte() & 1);
                break;
            }
            // A split dialog: a button, the spinner, digits, or its item.
            const FrHandle d = dialogs[r.Byte() % 2];
            // An earlier step may have closed the dialog, through OK, cancel, the removal of its
            // item or a maximum below the minimum.
            if (!FrFrameIsValid(d))
                break;
            const u32 child = r.Byte() % 6, what = r.Byte() % 4;
            if (what == 0) {
                if (ItemClient::CItem* item = ItCliItemFind(kItem))
                    item->quantity = u8(r.Byte());
                // Laid out as a removal record: owner, then item. A change record starts with the
                // item, so that event is given the address of the second word.
                const u32 words[4] = {r.Byte() % 2 ? kInventory : r.Word(), r.Byte() % 2 ? kItem : r.Word(), 0, 0};
                const u32 id = r.Byte() % 2 ? ITCLI_EVENT_ITEM_CHANGED : ITCLI_EVENT_ITEM_REMOVED;
                FrMsgBroadcast(id, r.Byte() % 8 ? FrParam(id == ITCLI_EVENT_ITEM_CHANGED ? words + 1 : words) : 0, 0);
            } else if (what == 1 && FrFrameGetChild(d, child)) {
                // The buttons' own clicks; other children ignore the message.
                if (child >= GM_ITEMSPLIT_OK || (d == dialogs[1] && child >= GM_GOLDSPLIT_MAX))
                    FrFrameSend(FrFrameGetChild(d, child), CTL_BTN_MSG_CLICK, 0, 0);
            } else if (what == 2 && FrFrameGetChild(d, child)) {
                // Codes 6 to 8 are those a gold edit sends for its value, its maximum and a
                // maximum below the minimum. Here any child may seem to send them, with a random
                // word.
                FrFrameNotifyParent(FrFrameGetChild(d, child), 6 + r.Byte() % 3, r.Word(), 0);
            } else if (const FrHandle box = FrFrameGetChild(d, GM_ITEMSPLIT_EDIT); box && d == dialogs[0]) {
                // Reached when the last choice was drawn or the chosen child does not exist, and
                // only for the item dialog.
                FrKeyEvent e{u32(u'0' + r.Byte() % 11), 0, 0};
                FrMsgSendTop(FrHandleToRecord(box), FR_MSG_CHARACTER, FrParam(&e), 0);
            }
            break;
        }
        default:
            // Widths from 0 to 510 and heights from 0 to 59, followed at once by a layout and a
            // content pass so that degenerate sizes are really worked through.
            FrFrameSetRect(display, {20, 0}, {float(r.Byte() * 2), float(r.Byte() % 60)});
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    for (FrHandle f : displays)
        FrFrameDestroy(f);
    for (FrHandle f : edits)
        FrFrameDestroy(f);
    for (FrHandle f : dialogs)
        FrFrameDestroy(f);
    // Clears a drag image that a coin press may have left and runs the pending content work, so
    // the next input does not inherit them.
    FrDragImageDestroy();
    FrContentTick(0);
    return 0;
}
