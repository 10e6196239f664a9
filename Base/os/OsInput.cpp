/*
 * Collects window messages in a queue and turns them into input records when the program asks.
 * OsInputPumpOne dispatches platform messages, OsInputWndMessage queues what reaches the window,
 * and OsInputNext translates entries in order until one yields a record. Button, capture and
 * leave-tracking state changes at translation, not at arrival. OsInputEndFrame discards entries
 * left unread too long but keeps the effects that matter. Key codes stand for positions on the US
 * layout, looked up in two sorted tables. The state is static and has no lock, so calls must not
 * overlap.
 */
#include "Base/os/OsInput.h"

#include <algorithm>
#include <mutex>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatKeys.h"

namespace {

// Set on a virtual key whose message has the extended bit. It keeps Enter (0x0D, code 20) apart
// from the one on the numeric pad (code 105).
constexpr u32 kExtended = 0x80000000u;
// Stands for no close entry, no record kind, and an entry that is not in the queue.
constexpr u32 kNone = 0xFFFFFFFFu;
// Put in a record's flags when the key was down before the message.
constexpr u32 kAlreadyDown = 0x4000;

struct KeyPair {
    u32 vk;
    u32 code;
};

struct Queue {
    // Entries below read are used up but stay until the queue empties or the frame ends.
    TArray<OsInputEntry> entries;
    u32 read = 0;
    // Index of the latest queued close message, moved along whenever entries are dropped.
    u32 closeMark = kNone;
    u32 frameMarks[2] = {0, 0};  // lengths at the frame end before last, and last
};

Queue s_queue;
const OsImeLayer* s_ime = nullptr;
// Owned here until the next window message takes it.
void* s_attach = nullptr;
// Blocks handed to the program by number, which is the index plus one; null slots are reused.
TArray<void*> s_blocks;
// One bit for each button held; the mouse is captured when the first goes down and released when
// the last comes up.
u32 s_buttons = 0;
bool s_tracking = false;
// Window of the latest entry, the target of OsInputPagePress.
PlatWnd s_lastWindow = 0;
struct {
    bool on = false;
    i32 savedX = 0, savedY = 0;
    i32 centreX = 0, centreY = 0;
} s_relative;

// The same pairs twice, sorted by virtual key and by code, for binary search in both directions.
KeyPair s_byVk[111];
KeyPair s_byCode[111];
u32 s_usLayout = 0;

void BuildKeyTables() {
    u32 n = 0;
    auto add = [&n](u32 vk, u32 code) { s_byVk[n++] = KeyPair{vk, code}; };
    for (u32 i = 0; i < 26; ++i)
        add('A' + i, 65 + i);
    for (u32 i = 0; i < 10; ++i)
        add('0' + i, 48 + i);
    for (u32 i = 0; i < 10; ++i)
        add(0x60 + i, 95 + i);
    for (u32 i = 0; i < 12; ++i)
        add(0x70 + i, 32 + i);
    // Some codes occur twice: 95 belongs to 0x60 and also to 0x2D, the same pad key without Num
    // Lock. The main key is added first, which the sort by code relies on.
    const KeyPair rest[] = {
        {0x12, 0}, {0x11, 1}, {0x10, 2}, {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7},
        {0xBB, 8}, {0x1B, 9}, {0xDB, 10}, {0x90 | kExtended, 11}, {0xBE, 12}, {0xDD, 13},
        {0xBA, 14}, {0xBF, 15}, {0xC0, 17}, {0x08, 18}, {0x2E | kExtended, 19}, {0x0D, 20},
        {0x20, 21}, {0x09, 22}, {0x23 | kExtended, 23}, {0x24 | kExtended, 24},
        {0x2D | kExtended, 25}, {0x22 | kExtended, 26}, {0x21 | kExtended, 27},
        {0x28 | kExtended, 28}, {0x25 | kExtended, 29}, {0x27 | kExtended, 30},
        {0x26 | kExtended, 31}, {0x6B, 91}, {0x6E, 92}, {0x6F, 93}, {0x6A, 94}, {0x6D, 106},
        // Numeric pad without Num Lock.
        {0x2D, 95}, {0x23, 96}, {0x28, 97}, {0x22, 98}, {0x25, 99}, {0x0C, 100}, {0x27, 101},
        {0x24, 102}, {0x26, 103}, {0x21, 104}, {0x2E, 92},
        {0x0D | kExtended, 105}, {0xBF | kExtended, 93}, {0x15, 112}, {0x19, 113},
        {0x12 | kExtended, 114}, {0x11 | kExtended, 115},
    };
    for (const KeyPair& p : rest)
        add(p.vk, p.code);
    // 58 pairs from the loops and 53 from the list. The searches use 111 as the table length, so a
    // new key must change it everywhere.
    ASSERT(n == 111);
    std::copy(s_byVk, s_byVk + n, s_byCode);
    std::sort(s_byVk, s_byVk + n, [](const KeyPair& a, const KeyPair& b) { return a.vk < b.vk; });
    // A stable sort keeps equal codes in the order they were added, so a search for 95 finds 0x60
    // and not 0x2D.
    std::stable_sort(s_byCode, s_byCode + n,
                     [](const KeyPair& a, const KeyPair& b) { return a.code < b.code; });
}

// The functions that need the tables or the queue call this first, so no separate start-up call is
// needed.
void EnsureTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        BuildKeyTables();
        s_usLayout = PlatKeyboardLoadLayout("00000409");
        s_queue.entries.SetChunk(4096 / sizeof(OsInputEntry));
    });
}

// Which mouse button a message is about, and how: 0 none, 1 down, 2 double
// click, 3 up.
u32 ButtonOf(u32 msg, uintptr_t wParam, u32* button) {
    // The buttons are numbered left 0, middle 1, right 2, which is not the order of the messages.
    switch (msg) {
    case 0x201: *button = 0; return 1;
    case 0x202: *button = 0; return 3;
    case 0x203: *button = 0; return 2;
    case 0x204: *button = 2; return 1;
    case 0x205: *button = 2; return 3;
    case 0x206: *button = 2; return 2;
    case 0x207: *button = 1; return 1;
    case 0x208: *button = 1; return 3;
    case 0x209: *button = 1; return 2;
    case 0x20B:
    case 0x20C:
    case 0x20D:
        *button = ((wParam >> 16) & 0xFFFF) == 2 ? 4 : 3;
        // The high word of wParam tells the two side buttons apart: 2 gives button 4, other values
        // button 3.
        return msg == 0x20B ? 1 : msg == 0x20C ? 3 : 2;
    default: return 0;
    }
}

void ButtonReleased(u32 button) {
    const u32 before = s_buttons;
    // Cleared before capture is released, so the capture message this causes finds no buttons and
    // is not reported as a loss. A release with no button held leaves capture alone.
    s_buttons &= ~(1u << button);
    if (before && !s_buttons)
        PlatInputReleaseCapture();
}

u32 Lo16Signed(intptr_t l) {
    // Positions left of or above the client area are negative: 0xFFFF becomes -1, not 65535.
    return u32(i32(i16(u16(l & 0xFFFF))));
}

u32 Hi16Signed(intptr_t l) {
    return u32(i32(i16(u16((uintptr_t(l) >> 16) & 0xFFFF))));
}

// The fixed kinds of the input-method messages, for the pass-through layer.
u32 ImeDefaultKind(const OsInputEntry* e) {
    switch (e->message) {
    case 0x51: return OS_INPUT_IME_STATE;
    case 0x281: return e->wParam ? OS_INPUT_IME_STATE : kNone;
    case 0x282:
        switch (e->wParam) {
        case 3: return OS_INPUT_CANDIDATE_CHANGE;
        case 4: return OS_INPUT_CANDIDATE_CLOSE;
        case 5: return OS_INPUT_CANDIDATE_OPEN;
        case 6:
        case 8: return OS_INPUT_IME_STATE;
        case 14: return OS_INPUT_IME_PRIVATE;
        default: return kNone;
        }
    case 0x10D:
    case 0x10E:
    case 0x10F: return OS_INPUT_COMPOSITION;
    case 0x8002: return OS_INPUT_IME_PRIVATE;
    case 0x8005: return OS_INPUT_COMPOSITION;
    case 0x8006: return OS_INPUT_CANDIDATE_OPEN;
    case 0x8007: return OS_INPUT_CANDIDATE_CHANGE;
    case 0x8008: return OS_INPUT_CANDIDATE_CLOSE;
    case 0x8009: return OS_INPUT_IME_PRIVATE;
    case 0x800A: return OS_INPUT_IME_OTHER;
    default: return kNone;
    }
}

u32 ImeTranslate(OsInputEntry* e, OsInputRecord* out, bool program) {
    if (s_ime) {
        // Messages 0x8005 to 0x800A use translateProgram, others translate. If that member is
        // null, the fixed kinds below apply.
        auto fn = program ? s_ime->translateProgram : s_ime->translate;
        if (fn) {
            const u32 made = fn(e, out);
            // A candidate or reading record carries the entry's block.
            if (made && e->extra && !out->data &&
                (out->kind == OS_INPUT_CANDIDATE_CHANGE || out->kind == OS_INPUT_CANDIDATE_OPEN ||
                 out->kind == OS_INPUT_IME_PRIVATE || out->kind == OS_INPUT_COMPOSITION)) {
                // The block moves to the kept list and the record carries its number. Clearing
                // extra stops OsInputNext from freeing it.
                out->data = OsInputKeepBlock(e->extra);
                e->extra = nullptr;
            }
            return made;
        }
    }
    const u32 kind = ImeDefaultKind(e);
    if (kind == kNone)
        return 0;
    out->kind = kind;
    return 1;
}

void ImeFocus(bool gained) {
    if (s_ime && s_ime->onFocus)
        s_ime->onFocus(gained);
}

u32 TranslateMouseMove(const OsInputEntry* e, OsInputRecord* out) {
    // A leave notice is given once for each request, so the request is repeated on the first move
    // after a leave.
    if (!s_tracking) {
        PlatMouseTrackLeave(e->window);
        s_tracking = true;
    }
    i32 x = i32(Lo16Signed(e->lParam)), y = i32(Hi16Signed(e->lParam));
    if (s_relative.on) {
        // The centre is in screen coordinates, so the position must be too; if that fails, the
        // move is dropped.
        if (!PlatWindowClientToScreen(e->window, &x, &y))
            return 0;
        x -= s_relative.centreX;
        y -= s_relative.centreY;
        // With the centre at 960, 540, a cursor at 965, 538 reports 5, -2. Putting it back makes
        // the next move count from the centre again.
        PlatCursorSetPos(s_relative.centreX, s_relative.centreY);
    }
    out->kind = OS_INPUT_MOUSE_MOVE;
    out->x = u32(x);
    out->y = u32(y);
    return 1;
}

// Returns 1 with out filled, or 0 when the message yields no record. It may change button,
// tracking and focus state or destroy the window, so an entry should pass through once. index is
// the entry's place in the queue, or kNone.
u32 Translate(OsInputEntry* e, OsInputRecord* out, u32 index) {
    *out = OsInputRecord{};
    const u32 msg = e->message;
    u32 button;
    if (const u32 how = ButtonOf(msg, e->wParam, &button)) {
        out->x = Lo16Signed(e->lParam);
        out->y = Hi16Signed(e->lParam);
        out->value = button;
        if (how == 3) {
            ButtonReleased(button);
            out->kind = OS_INPUT_BUTTON_UP;
            return 1;
        }
        // Captured from the first button on, so that a drag leaving the window still delivers its
        // moves and the release.
        if (!s_buttons)
            PlatInputSetCapture(e->window);
        s_buttons |= 1u << button;
        out->kind = OS_INPUT_BUTTON_DOWN;
        // A double click is a press with flag 1; no separate record announces it.
        out->flags = how == 2 ? 1 : 0;
        return 1;
    }
    // Bit 30 of lParam is the key's state before the message, so it is set on auto-repeat and on
    // key-up.
    const bool repeat = (uintptr_t(e->lParam) >> 30) & 1;
    switch (msg) {
    case 0x102:  // character
    case 0x8003: {
        const u32 ch = u32(e->wParam) & 0xFFFF;
        // Control characters such as Backspace (8) and Enter (13) reach the program as key records
        // instead.
        if (ch < 32 || ch == 127)
            return 0;
        out->kind = msg == 0x102 ? OS_INPUT_CHAR : OS_INPUT_IME_CHAR;
        out->value = ch;
        out->flags = repeat ? kAlreadyDown : 0;
        return 1;
    }
    case 0x219:  // device change
        // 0x8000 is a device's arrival and 0x8004 its removal; other changes are ignored.
        if (e->wParam != 0x8000 && e->wParam != 0x8004)
            return 0;
        out->kind = OS_INPUT_DEVICE;
        out->value = e->wParam == 0x8000 ? 1 : 0;
        return 1;
    case 0x8000: out->kind = OS_INPUT_PROGRAM_0; return 1;
    case 0x8001: out->kind = OS_INPUT_PROGRAM_1; return 1;
    case 0x100:
    case 0x104:
    case 0x101:
    case 0x105: {
        if ((e->wParam & 0xFFFF) == 0xE5)
            return 0;  // the input method's own keys
        const u32 code = OsKeyFromMessage(e->wParam, e->lParam);
        // Just the presses are dropped; the matching key-up still yields a record.
        if (msg == 0x104 && (code == OS_KEY_ENTER || code == OS_KEY_F4))
            return 0;  // Alt+Enter and Alt+F4 stay with the system
        out->kind = (msg == 0x100 || msg == 0x104) ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP;
        out->value = code;
        out->flags = repeat ? kAlreadyDown : 0;
        return 1;
    }
    case 0x08: ImeFocus(false); out->kind = OS_INPUT_KILL_FOCUS; return 1;
    case 0x07: ImeFocus(true); out->kind = OS_INPUT_SET_FOCUS; return 1;
    case 0x2A3: s_tracking = false; out->kind = OS_INPUT_MOUSE_LEAVE; return 1;
    case 0x200: return TranslateMouseMove(e, out);
    case 0x215:  // capture changed
        // Without held buttons this is the echo of our own release. Otherwise the button-up
        // messages may go elsewhere, so all buttons count as released.
        if (!s_buttons)
            return 0;
        s_buttons = 0;
        out->kind = OS_INPUT_CAPTURE_LOST;
        return 1;
    case 0x20A: {
        i32 x = i32(Lo16Signed(e->lParam)), y = i32(Hi16Signed(e->lParam));
        // Wheel messages give screen coordinates, unlike the other mouse messages.
        PlatWindowScreenToClient(e->window, &x, &y);
        out->kind = OS_INPUT_WHEEL;
        out->x = u32(x);
        out->y = u32(y);
        // The turn is signed: a wParam of 0xFF880000 gives -120.
        out->value = Hi16Signed(intptr_t(e->wParam));
        return 1;
    }
    case 0x03:
        out->kind = OS_INPUT_MOVE;
        out->x = Lo16Signed(e->lParam);
        out->y = Hi16Signed(e->lParam);
        return 1;
    case 0x1C: out->kind = OS_INPUT_ACTIVATE_APP; out->value = u32(e->wParam); return 1;
    // Activation by mouse and by other means both become 1.
    case 0x06: out->kind = OS_INPUT_ACTIVATE; out->value = (e->wParam & 0xFFFF) ? 1 : 0; return 1;
    case 0x05:
        out->kind = OS_INPUT_SIZE;
        // Sizes are unsigned, so they are not sign-extended as positions are.
        out->x = u32(e->lParam) & 0xFFFF;
        out->y = (u32(e->lParam) >> 16) & 0xFFFF;
        return 1;
    case PLAT_WM_TIMER: out->kind = OS_INPUT_TIMER; return 1;
    case PLAT_WM_CLOSE:
        if (s_queue.closeMark == index)
            s_queue.closeMark = kNone;  // destroyed here, not again at the frame end
        // The window goes when its close message is read. Its last messages may be queued during
        // this call.
        PlatWindowDestroy(e->window);
        return 0;
    case 0x8004:
        // The block holds a finished record, which is copied; the block itself stays with the
        // entry.
        if (!e->extra)
            return 0;
        *out = *static_cast<const OsInputRecord*>(e->extra);
        return 1;
    default:
        break;
    }
    if (msg >= 0x8005 && msg <= 0x800A)
        return ImeTranslate(e, out, true);
    return ImeTranslate(e, out, false);
}

void Enqueue(const OsInputEntry& entry) {
    EnsureTables();
    // Taken before the push, so the count is the new entry's index.
    if (entry.message == PLAT_WM_CLOSE)
        s_queue.closeMark = s_queue.entries.Count();
    s_queue.entries.Push(entry);
    s_lastWindow = entry.window;
}

// Side effects an unread entry would have had that must not be lost.
void DropUnread(OsInputEntry* e) {
    u32 button;
    // An unread press needs nothing, as it has not yet set its bit in s_buttons. An unread release
    // would leave its button held for good.
    if (ButtonOf(e->message, e->wParam, &button) == 3)
        ButtonReleased(button);
    else if (e->message == 0x215 && s_buttons)
        s_buttons = 0;
}

void FreeExtra(OsInputEntry* e) {
    if (e->extra) {
        MemFree(e->extra);
        e->extra = nullptr;
    }
}

}  // namespace

u32 OsInputTranslate(const OsInputEntry* entry, OsInputRecord* out) {
    EnsureTables();
    OsInputEntry e = *entry;
    // With extra hidden, ImeTranslate cannot take over a block the caller owns. Message 0x8004
    // merely copies from it.
    e.extra = nullptr;  // the caller's
    if (entry->message == 0x8004)
        e.extra = entry->extra;
    return Translate(&e, out, kNone);
}

void OsInputSetImeLayer(const OsImeLayer* layer) {
    // The pointer is kept, so the layer must outlive its use here.
    s_ime = layer;
}

void OsInputAttachData(void* block) {
    // A block no message has taken yet is freed, so one message carries at most one.
    MemFree(s_attach);
    s_attach = block;
}

// Takes ownership and returns a number from 1 up, leaving 0 to mean no block. With the second of
// three slots empty, it returns 2.
u32 OsInputKeepBlock(void* block) {
    ASSERT(block);
    for (u32 i = 0; i < s_blocks.Count(); ++i)
        if (!s_blocks[i]) {
            s_blocks[i] = block;
            return i + 1;
        }
    s_blocks.Push(block);
    return s_blocks.Count();
}

// Passes ownership to the caller and empties the slot, so taking the same number again gives null
// until the slot is reused.
void* OsInputTakeBlock(u32 data) {
    if (data == 0 || data > s_blocks.Count())
        return nullptr;
    void* block = s_blocks[data - 1];
    s_blocks[data - 1] = nullptr;
    return block;
}

void OsImeSetText(const char16_t* text, u32 count) {
    if (s_ime && s_ime->setText)
        s_ime->setText(text, count);
}

u32 OsImeSetSelection(u32 cursor, u32 start, u32 end) {
    return (s_ime && s_ime->setSelection) ? s_ime->setSelection(cursor, start, end) : 0;
}

void OsImeSetCaretRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (s_ime && s_ime->setCaretRect)
        s_ime->setCaretRect(left, top, right, bottom);
}

intptr_t OsInputWndMessage(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    // Runs before s_attach is read, so a block attached during preprocessing travels with this
    // message.
    const intptr_t result = (s_ime && s_ime->preprocess) ? s_ime->preprocess(wnd, msg, wParam, lParam) : 0;
    void* extra = s_attach;
    s_attach = nullptr;
    Enqueue(OsInputEntry{wnd, msg, wParam, lParam, extra});
    return result;
}

void OsInputPostMessage(const OsInputEntry* entry) {
    ASSERT(entry);
    // The entry's extra now belongs to the queue, which frees it with MemFree.
    Enqueue(*entry);
}

// Returns 0 when no message was waiting, and then leaves quit unwritten.
u32 OsInputPumpOne(u32* quit) {
    ASSERT(quit);
    PlatMsg m;
    bool consumed = false;
    const bool got = (s_ime && s_ime->getMessage) ? s_ime->getMessage(&m, &consumed)
                                                   : PlatPeekMessage(&m, 0);
    if (!got)
        return 0;
    *quit = m.msg == PLAT_WM_QUIT ? 1 : 0;
    // A quit message, or one the input method used up, still counts as a message but is not
    // dispatched.
    if (*quit || consumed)
        return 1;
    // Floating-point precision needs no guarding here: doubles stay doubles.
    PlatDispatchMessage(&m);
    return 1;
}

u32 OsInputNext(OsInputRecord* out) {
    if (!out)
        AssertFatal("record", "OsInput", 920);
    EnsureTables();
    while (s_queue.read < s_queue.entries.Count()) {
        const u32 index = s_queue.read++;
        // A copy: translating may queue more (a destroyed window's last word).
        OsInputEntry e = s_queue.entries[index];
        // The copy now owns the block; left here, OsInputTestReset would free it a second time.
        s_queue.entries[index].extra = nullptr;
        const u32 made = Translate(&e, out, index);
        FreeExtra(&e);
        // Tested after translating, which may have queued more. Once all is read, the indices
        // start again from 0.
        if (s_queue.read == s_queue.entries.Count()) {
            s_queue.entries.Truncate(0);
            s_queue.read = 0;
            s_queue.closeMark = kNone;
            s_queue.frameMarks[0] = s_queue.frameMarks[1] = 0;
        }
        // Entries that yield no record are passed over, so 0 means the queue is empty.
        if (made)
            return 1;
    }
    return 0;
}

void OsInputEndFrame(PlatWnd /*wnd*/) {
    EnsureTables();
    Queue& q = s_queue;
    const u32 count = q.entries.Count();
    // Drops what has been read and what was already queued at the frame end before last. An entry
    // queued in frame 1 and not read outlives the ends of frames 1 and 2 and goes at the end of
    // frame 3.
    const u32 drop = std::min(count, std::max(q.read, q.frameMarks[0]));
    PlatWnd closeWindow = 0;
    for (u32 i = q.read; i < drop; ++i) {
        OsInputEntry* e = q.entries.Elem(i);
        DropUnread(e);
        FreeExtra(e);
        // An unread close request still closes its window, but not until the queue is in order
        // again.
        if (i == q.closeMark)
            closeWindow = e->window;
    }
    // Marks are indices, so they shift with the entries: mark 7 with 5 dropped becomes 2.
    if (q.closeMark != kNone)
        q.closeMark = q.closeMark < drop ? kNone : q.closeMark - drop;
    if (drop) {
        q.entries.Move(0, drop, count - drop);
        q.entries.Truncate(count - drop);
    }
    q.read -= std::min(q.read, drop);
    q.frameMarks[0] = q.frameMarks[1] > drop ? q.frameMarks[1] - drop : 0;
    q.frameMarks[1] = q.entries.Count();
    // Left to the end, because destroying a window may add entries to the queue.
    if (closeWindow)
        PlatWindowDestroy(closeWindow);
}

u32 OsKeyFromMessage(uintptr_t wParam, intptr_t lParam) {
    EnsureTables();
    if ((wParam & 0xFFFF) == 0x2C)
        return OS_KEY_PRINT_SCREEN;
    const u32 scan = (u32(lParam) >> 16) & 0xFF;
    // The scan code is read through the US layout, so the code names a position: the key that
    // types A on a French keyboard reports as Q. wParam matters just for Print Screen above.
    u32 vk = PlatKeyboardScanToVk(s_usLayout, scan, false);
    // Separates the arrow keys from the numeric pad: 0x26 is code 103, but 31 with this bit.
    if ((u32(lParam) >> 24) & 1)
        vk |= kExtended;
    const KeyPair* end = s_byVk + 111;
    // lower_bound finds the first key not below vk, so the match must still be checked.
    const KeyPair* it = std::lower_bound(static_cast<const KeyPair*>(s_byVk), end, vk,
                                         [](const KeyPair& p, u32 v) { return p.vk < v; });
    return it != end && it->vk == vk ? it->code : OS_KEY_UNKNOWN;
}

char16_t OsKeyToChar(u32 code) {
    EnsureTables();
    const KeyPair* end = s_byCode + 111;
    const KeyPair* it = std::lower_bound(static_cast<const KeyPair*>(s_byCode), end, code,
                                         [](const KeyPair& p, u32 c) { return p.code < c; });
    if (it == end || it->code != code)
        return 0;
    // Goes back from the code to the US key and its position, then asks what that position types
    // now. The extended mark is our own and must come off first.
    const u32 scan = PlatKeyboardVkToScan(s_usLayout, it->vk & ~kExtended);
    if (!scan)
        return 0;
    const bool extended = (it->vk & kExtended) != 0;
    // A real display's keymap is the current layout.
    const char16_t shown = PlatKeyboardDisplayChar(scan, extended);
    // 0xFFFF means the display gave no answer, so the current layout is asked instead.
    if (shown != 0xFFFF)
        return shown;
    const u32 layout = PlatKeyboardCurrent();
    return PlatKeyboardVkToChar(layout, PlatKeyboardScanToVk(layout, scan, extended));
}

u32 OsKeyIsDown(u32 code) {
    if (code != OS_KEY_SHIFT)
        AssertFatal("code == KEY_SHIFT", "OsInput", 986);
    return PlatKeyIsDown(0x10) ? 1 : 0;
}

u32 OsKeyCodeIsDown(u32 code) {
    EnsureTables();
    const KeyPair* end = s_byCode + 111;
    const KeyPair* it = std::lower_bound(static_cast<const KeyPair*>(s_byCode), end, code,
                                         [](const KeyPair& p, u32 c) { return p.code < c; });
    if (it == end || it->code != code)
        return 0;
    // The code names a key of the reference layout; the held state is kept
    // by the current layout's key of the same position.
    const u32 usVk = it->vk & ~kExtended;
    // Stays in use when the position has no scan code or no key in the current layout.
    u32 vk = usVk;
    if (const u32 scan = PlatKeyboardVkToScan(s_usLayout, usVk))
        if (const u32 current = PlatKeyboardScanToVk(PlatKeyboardCurrent(), scan, (it->vk & kExtended) != 0))
            vk = current;
    return PlatKeyIsDown(vk) ? 1 : 0;
}

u32 OsKeyIsToggled(u32 code) {
    if (code != OS_KEY_CAPS_LOCK)
        AssertFatal("code == KEY_CAPSLOCK", "OsInput", 1009);
    return PlatKeyIsToggled(0x14) ? 1 : 0;
}

// Calling it again while locked changes nothing, so the first saved position is kept. Returns 0,
// with the cursor untouched, when the clip rectangle cannot be read.
u32 OsMouseLock() {
    if (s_relative.on)
        return 1;
    i32 x, y;
    PlatCursorGetPos(&x, &y);
    PlatRect clip;
    if (!PlatCursorGetClip(&clip))
        return 0;
    s_relative.savedX = x;
    s_relative.savedY = y;
    // A clip rectangle from 0, 0 to 1920, 1080 gives 960, 540.
    s_relative.centreX = (clip.left + clip.right) / 2;
    s_relative.centreY = (clip.top + clip.bottom) / 2;
    PlatCursorSetPos(s_relative.centreX, s_relative.centreY);
    PlatCursorShow(false);
    s_relative.on = true;
    return 1;
}

void OsMouseUnlock() {
    if (!s_relative.on)
        return;
    PlatCursorSetPos(s_relative.savedX, s_relative.savedY);
    PlatCursorShow(true);
    s_relative.on = false;
}

void OsInputPagePress(bool down) {
    const u32 vk = down ? 0x22 : 0x21;
    const u32 scan = down ? 0x51 : 0x49;
    // Laid out as in a real message: repeat count 1, scan code from bit 16 and the extended bit
    // 24. Page Down gives 0x01510001. The scan code must be right, because OsKeyFromMessage takes
    // the key from it.
    const intptr_t lParam = intptr_t((scan << 16) | (1u << 24) | 1);
    Enqueue(OsInputEntry{s_lastWindow, 0x100, vk, lParam, nullptr});
    // Bits 30 and 31 mark the release of a key that was down.
    Enqueue(OsInputEntry{s_lastWindow, 0x101, vk, intptr_t(u32(lParam) | 0xC0000000u), nullptr});
}

void OsInputTestReset() {
    EnsureTables();
    // Goes over read entries too, which works because OsInputNext cleared their extra.
    for (OsInputEntry& e : s_queue.entries)
        FreeExtra(&e);
    s_queue.entries.Truncate(0);
    s_queue.read = 0;
    s_queue.closeMark = kNone;
    s_queue.frameMarks[0] = s_queue.frameMarks[1] = 0;
    for (void*& b : s_blocks)
        MemFree(b);
    s_blocks.Free();
    MemFree(s_attach);
    s_attach = nullptr;
    s_buttons = 0;
    s_tracking = false;
    PlatInputReleaseCapture();
    // Shows the cursor again if a test left it locked. The input-method layer and the last window
    // are kept.
    OsMouseUnlock();
}
