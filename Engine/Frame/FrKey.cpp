// Keyboard routing. A press goes to one frame, chosen among the focus frame
// and the matching hotkeys; its release goes to the same frame with the
// same command wherever focus has moved since.
#include "Engine/Frame/FrKey.h"

#include <new>

#include "Base/os/OsInput.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrApi.h"

// Takes in key, character and input-method events and finds the frame to receive them, using one
// focus frame, a stack of modal frames, hotkeys and character hooks. FrOnKeyEvent checks a raw
// record's size and hands it to the key, character or input-method path. A press is decided by
// BestHotkey and Better and leaves an FrKeyDelivery, from which the release is sent. Registrations
// and deliveries sit in two lists at once, one global and one in the frame, so FrKeyRelease can
// find what a frame still holds. Message handlers may move focus or destroy frames, so handles are
// tested again after sends.
struct FrKeyDelivery {
    // Fixed at the press, so a change of bindings while the key is held does not alter the command
    // of the release.
    u32 command;
    u32 flags;
    FrFrameRecord* frame;
    ListLink heldLink;
    ListLink frameLink;
};

struct FrKeyHotkey;
// Linked both into its hotkey's list (or the hook list) and into its frame's list; FreeReg must
// take it out of both before the memory goes.
struct FrKeyReg {
    u32 code;  // 0xFFFFFFFF: a character hook
    u32 flags;
    FrFrameRecord* frame;
    FrKeyHotkey* owner;  // null for a character hook
    ListLink codeLink;
    ListLink frameLink;
};

// Exists only while it has registrations: FreeReg deletes it with the last one, so a pointer kept
// across FreeReg has to be looked up again.
struct FrKeyHotkey {
    u32 code;
    TList<FrKeyReg> regs;
};

namespace {

constexpr u32 HOOK_CODE = 0xFFFFFFFFu;
constexpr u32 BLOCKED = FR_STATE_NOT_DRAWN;

struct Held {
    // Stays true until the physical release, even if no frame took the press or the delivery was
    // already ended by ReleaseDeliveries.
    bool down = false;
    TList<FrKeyDelivery> deliveries;
};

FrFrameRecord* s_focus = nullptr;
TArray<FrFrameRecord*> s_modal;
// Runs parallel to s_modal: entry i is the frame that had focus when modal frame i was attached,
// or null. Both arrays must be pushed and deleted together.
TArray<FrFrameRecord*> s_saved;
Held s_held[FR_KEY_COUNT];
TArray<FrKeyHotkey*> s_hotkeys;
TList<FrKeyReg> s_hooks;
// Maps a physical key to the hotkey code it also triggers. It starts as the identity, where key 9
// gives 9 and FrOnKeyDown skips the second lookup.
u32 s_bindings[FR_KEY_COUNT];
bool s_init = false;
u32 s_windowState = 0;
// Counts registrations and deliveries but not FrKeyHotkey records, which FrKeyRecordCount adds
// from the array.
u32 s_records = 0;

// Runs once, on the first entry point that needs it. The link offsets must be set before anything
// is inserted, because the lists find their link inside a record through them.
void Init() {
    if (s_init)
        return;
    s_init = true;
    for (u32 i = 0; i < FR_KEY_COUNT; ++i) {
        s_bindings[i] = i;
        s_held[i].deliveries.SetLinkOffset(i32(offsetof(FrKeyDelivery, heldLink)));
    }
    s_hooks.SetLinkOffset(i32(offsetof(FrKeyReg, codeLink)));
    s_modal.SetChunk(64);
    s_saved.SetChunk(64);
}

#define Rec(frame) FR_API_REC(frame)

FrHandle H(const FrFrameRecord* rec) {
    return rec ? rec->chain.handle : 0;
}

bool BlockedInTree(const FrFrameRecord* rec) {
    for (; rec; rec = FrRelationParent(&rec->relation))
        if (rec->state & BLOCKED)
            return true;
    return false;
}

// A frame being destroyed takes no focus and no registration: its key part
// may have been released already.
bool Dying(const FrFrameRecord* rec, const char* what) {
    if (!(rec->state & FR_STATE_CLOSING))
        return false;
    LogPrintfA(2, "Frame: %s refused to a frame being destroyed.", what);
    return true;
}

// Tells whether a frame may receive input now. A hidden ancestor at any height rules it out, but a
// disabled one counts only up to the nearest window-style frame, that frame included. With a modal
// frame on the stack, a frame passes only if it has the focus, is the top modal frame, or passes
// the ancestor test against it.
bool Eligible(FrFrameRecord* rec) {
    if (!rec || !FrHandleIsValid(H(rec)) || BlockedInTree(rec))
        return false;
    for (FrFrameRecord* a = rec; a; a = FrRelationParent(&a->relation)) {
        if (a->state & FR_STATE_DISABLED)
            return false;
        if (a->style & FR_STYLE_WINDOW)
            break;
    }
    if (rec == s_focus || !s_modal.Count())
        return true;
    FrFrameRecord* top = s_modal.Last();
    return top == rec || FrRelationIsAncestor(&top->relation, rec);
}

struct Choice {
    FrFrameRecord* frame;
    u32 flags;
};

// Whether the candidate replaces the current choice for the key.
bool Better(const Choice& cur, const Choice& cand, u32 key) {
    // An ineligible candidate never wins and an ineligible current choice always loses to an
    // eligible one. This also covers the empty starting choice, whose null frame is ineligible.
    if (!Eligible(cand.frame))
        return false;
    if (!Eligible(cur.frame))
        return true;
    // The focus choice has flags 0 while every stored hotkey has 0x40, so for keys 32 to 43 a
    // hotkey beats the focus frame. Between two hotkeys the bits are equal and the test has no
    // effect.
    if (key >= 32 && key <= 43 && ((cur.flags ^ cand.flags) & FR_HOTKEY_STORED))
        return cand.flags & FR_HOTKEY_STORED;
    // Since the focus choice has no flags, a priority hotkey also beats the focus frame; a plain
    // one loses to it at the next test.
    if ((cur.flags ^ cand.flags) & FR_HOTKEY_PRIORITY)
        return cand.flags & FR_HOTKEY_PRIORITY;
    if (cur.frame == s_focus)
        return false;
    if (cand.frame == s_focus)
        return true;
    if ((cur.flags ^ cand.flags) & FR_HOTKEY_ANY_MODIFIERS)
        return !(cand.flags & FR_HOTKEY_ANY_MODIFIERS);
    // The deeper frame wins. At equal depth the current choice stays, so the registration made
    // first is kept.
    return FrCacheGetDepth(cand.frame) > FrCacheGetDepth(cur.frame);
}

// The match is exact, not a subset: ALT with SHIFT needs 1 + 4 = 5, and modifiers of 7 fail. Keys
// 0, 1 and 2 add their own bit, so a hotkey without flags on key 1 needs modifiers equal to 2.
bool ModifiersMatch(u32 flags, u32 key, u32 modifiers) {
    if (flags & FR_HOTKEY_ANY_MODIFIERS)
        return true;
    u32 need = 0;
    if ((flags & FR_HOTKEY_ALT) || key == 0)
        need |= 1;
    if ((flags & FR_HOTKEY_CTRL) || key == 1)
        need |= 2;
    if ((flags & FR_HOTKEY_SHIFT) || key == 2)
        need |= 4;
    return need == modifiers;
}

FrKeyHotkey* FindHotkey(u32 code) {
    for (FrKeyHotkey* hk : s_hotkeys)
        if (hk->code == code)
            return hk;
    return nullptr;
}

// The best registration of the code, or a choice without a frame.
Choice BestHotkey(u32 code, u32 key, u32 modifiers) {
    Choice best{nullptr, 0};
    if (FrKeyHotkey* hk = FindHotkey(code))
        for (FrKeyReg* r : hk->regs)
            if (ModifiersMatch(r->flags, key, modifiers) && Better(best, {r->frame, r->flags}, key))
                best = {r->frame, r->flags};
    return best;
}

// Unlinks and frees one registration, and its hotkey record too if that was the last one. A
// character hook has no owner and stops after the first part.
void FreeReg(FrKeyReg* r) {
    ListLinkUnlink(&r->codeLink);
    ListLinkUnlink(&r->frameLink);
    FrKeyHotkey* hk = r->owner;
    r->~FrKeyReg();
    MemFree(r);
    --s_records;
    if (hk && hk->regs.IsEmpty()) {
        for (u32 i = 0; i < s_hotkeys.Count(); ++i)
            if (s_hotkeys[i] == hk) {
                s_hotkeys.Delete(i);
                break;
            }
        hk->~FrKeyHotkey();
        MemFree(hk);
    }
}

FrKeyReg* NewReg(u32 code, u32 flags, FrFrameRecord* rec, FrKeyHotkey* owner) {
    auto* r = new (MEMALLOC(sizeof(FrKeyReg), MEM_FLAG_ZERO)) FrKeyReg{code, flags, rec, owner, {}, {}};
    ++s_records;
    if (owner)
        owner->regs.InsertTail(r);
    else
        s_hooks.InsertTail(r);
    rec->key.regs.InsertTail(r);
    return r;
}

void Send(FrFrameRecord* rec, u32 id, const void* wparam) {
    FrMsgSendTop(rec, id, reinterpret_cast<FrParam>(wparam), 0);
}

void SendFocus(FrFrameRecord* rec, u32 gained) {
    FrMsgSendTop(rec, FR_MSG_FOCUS, gained, 0);
}

// Moves focus in two steps, loss then gain, each with a state change and a message. A hidden or
// closing target is refused before anything changes, so the old focus stays.
void SetFocus(FrFrameRecord* rec) {
    if (rec == s_focus)
        return;
    if (rec && (BlockedInTree(rec) || Dying(rec, "Focus")))
        return;
    FrHandle h = H(rec);
    if (FrFrameRecord* old = s_focus) {
        // Cleared before the old frame is told, so a handler that sets focus itself starts from
        // none. If one did, the test of s_focus below lets its choice stand and drops this
        // request.
        s_focus = nullptr;
        FrHandle oh = H(old);
        FrFrameChangeState(old, 0, FR_STATE_FOCUS, 0);
        if (FrHandleIsValid(oh))
            SendFocus(old, 0);
        if (s_focus)
            return;
        if (rec && !FrHandleIsValid(h))
            return;
    }
    if (!rec)
        return;
    s_focus = rec;
    FrFrameChangeState(rec, FR_STATE_FOCUS, 0, 0);
    if (FrHandleIsValid(h))
        SendFocus(rec, 1);
}

// Releases the frame's deliveries early; stops when the frame dies.
void ReleaseDeliveries(FrFrameRecord* rec) {
    FrHandle h = H(rec);
    while (FrKeyDelivery* d = rec->key.deliveries.Head()) {
        ASSERT_MSG(d->frame == rec, "FrKey: delivery of another frame");
        // The event is copied and the record freed before the send, so a handler that gets back
        // here cannot release the same delivery twice.
        FrKeyEvent m{d->command, 0, 0};
        ListLinkUnlink(&d->heldLink);
        ListLinkUnlink(&d->frameLink);
        d->~FrKeyDelivery();
        MemFree(d);
        --s_records;
        Send(rec, FR_MSG_KEY_UP, &m);
        if (!FrHandleIsValid(h))
            return;
    }
}

// Event 3 comes with hooks set and offers the character to the hooks first; event 13 goes straight
// to the focus frame.
void Character(const FrKeyEvent* e, bool hooks) {
    FrKeyEvent m = *e;
    m.key &= 0xFFFF;
    if (hooks) {
        Choice best{nullptr, 0};
        for (FrKeyReg* r : s_hooks) {
            ASSERT_MSG(r->code == HOOK_CODE, "FrKey: character hook with a code");
            if (Better(best, {r->frame, r->flags}, HOOK_CODE))
                best = {r->frame, r->flags};
        }
        if (best.frame) {
            // A repeat the winning hook does not want is dropped here and does not fall through to
            // the focus frame.
            if (e->repeat && !(best.flags & FR_HOTKEY_REPEAT))
                return;
            Send(best.frame, FR_MSG_CHARACTER, &m);
            return;
        }
    }
    FrFrameRecord* f = s_focus;
    if (!f || !Eligible(f))
        return;
    // After event 3 the focus frame gets the character only while it holds a key delivery, so a
    // key press taken by another frame does not also type into it.
    if (hooks && f->key.deliveries.IsEmpty())
        return;
    Send(f, FR_MSG_CHARACTER, &m);
}

const u32* Words(const void* p) {
    return static_cast<const u32*>(p);
}

// The need is 64 bits wide so that lengths read from the record cannot wrap: 32 + 0xFFFFFFF0 would
// be 16 in 32 bits and would pass.
bool Fits(u32 id, u64 need, u32 size) {
    if (need <= size)
        return true;
    LogPrintfA(2, "FrKey: event %u of %u bytes needs %llu, dropped", id, size,
               static_cast<unsigned long long>(need));
    return false;
}

void Ime(u32 id, const void* p, u32 size) {
    FrFrameRecord* f = s_focus;
    const u8* bytes = static_cast<const u8*>(p);
    const u32* w = Words(p);
    switch (id) {
    case 10:
    case 12: {
        // The order matters: w[7] lies in the 32-byte header and may be read only once that header
        // is known to fit.
        if (!Fits(id, 32, size) || !Fits(id, 32ull + w[7], size))
            return;
        if (!f || !Eligible(f))
            return;
        FrImeTextMsg m{};
        for (u32 i = 0; i < 8; ++i)
            m.header[i] = w[i];
        // Points into the caller's payload, so a receiver must copy what it wants to keep after
        // the message.
        m.data = bytes + 32;
        Send(f, id == 10 ? 16 : 18, &m);
        return;
    }
    case 11:
    case 16:
        if (f && Eligible(f))
            Send(f, id == 11 ? 17 : 20, nullptr);
        return;
    case 14: {
        if (!Fits(id, 12, size))
            return;
        // Stored before the focus test, so FrKeyWindowState follows the event even when no frame
        // receives it.
        s_windowState = w[1];
        u32 m[2] = {w[1], w[2]};
        if (f && Eligible(f))
            Send(f, 19, m);
        return;
    }
    case 15: {
        if (!Fits(id, 8, size))
            return;
        // An empty list is reported with message 20, the same one event 16 sends.
        if (w[1] == 0) {
            if (f && Eligible(f))
                Send(f, 20, nullptr);
            return;
        }
        if (!Fits(id, 16, size) || !Fits(id, 16ull + w[3], size) ||
            !Fits(id, 16ull + u64(w[1]) * 4, size))
            return;
        if (!f || !Eligible(f))
            return;
        FrImeListMsg m{};
        for (u32 i = 0; i < 4; ++i)
            m.header[i] = w[i];
        m.data = bytes + 16;
        Send(f, 21, &m);
        return;
    }
    case 17: {
        if (!Fits(id, 12, size))
            return;
        u32 m[3] = {w[0], w[1], w[2]};
        if (f && Eligible(f))
            Send(f, 22, m);
        return;
    }
    case 18: {
        if (!Fits(id, 36, size))
            return;
        // The text takes w[6] bytes and the second block w[5] entries of 12 bytes. With w[6] = 10
        // and w[5] = 2 the record needs 36 + 10 + 24 = 70 bytes, the text has 5 units and the
        // second block starts at byte 46.
        u64 second = w[5] ? u64(w[5]) * 12 : 0;
        if (!Fits(id, 36ull + w[6] + second, size))
            return;
        if (!f || !Eligible(f))
            return;
        FrImeStringMsg m{};
        for (u32 i = 0; i < 5; ++i)
            m.header[i] = w[i];
        m.text = reinterpret_cast<const char16_t*>(bytes + 36);
        m.length = w[6] / 2;
        m.second = w[5] ? bytes + 36 + w[6] : nullptr;
        m.secondWord = w[5];
        Send(f, 23, &m);
        return;
    }
    default:
        return;
    }
}

}  // namespace

// ---------------------------------------------------------------- focus

void FrFrameSetFocus(FrHandle frame) {
    Init();
    SetFocus(frame ? Rec(frame) : nullptr);
}

FrHandle FrGetFocusFrame() {
    return H(s_focus);
}

void FrKeyFocusAfterFade(FrFrameRecord* rec) {
    Init();
    SetFocus(rec);
}

u32 FrKeyWindowState() {
    return s_windowState;
}

u32 FrKeyRecordCount() {
    return s_records + s_hotkeys.Count();
}

// ---------------------------------------------------------------- hotkeys

u32 FrFrameAddHotkey(FrHandle frame, u32 code, u32 flags) {
    // Returns the flags of the registration now in force, or 0 for a closing frame; a stored
    // registration is never 0 because it has 0x40. An any-modifiers registration already there
    // covers the new one and is returned unchanged, while adding one replaces the frame's narrower
    // ones for the code.
    Init();
    FrFrameRecord* rec = Rec(frame);
    if (Dying(rec, "A hotkey"))
        return 0;
    FrKeyHotkey* hk = FindHotkey(code);
    if (!hk) {
        hk = new (MEMALLOC(sizeof(FrKeyHotkey), MEM_FLAG_ZERO)) FrKeyHotkey{code, {}};
        hk->regs.SetLinkOffset(i32(offsetof(FrKeyReg, codeLink)));
        s_hotkeys.Push(hk);
    }
    for (FrKeyReg* r : rec->key.regs)
        if (r->owner == hk && (r->flags == (flags | FR_HOTKEY_STORED) ||
                               (r->flags & FR_HOTKEY_ANY_MODIFIERS)))
            return r->flags;
    if (flags & FR_HOTKEY_ANY_MODIFIERS)
        for (FrKeyReg* r : rec->key.regs)
            if (r->owner == hk)
                FreeReg(r);
    // Freeing the last registration freed the record too.
    if (!FindHotkey(code)) {
        hk = new (MEMALLOC(sizeof(FrKeyHotkey), MEM_FLAG_ZERO)) FrKeyHotkey{code, {}};
        hk->regs.SetLinkOffset(i32(offsetof(FrKeyReg, codeLink)));
        s_hotkeys.Push(hk);
    }
    return NewReg(code, flags | FR_HOTKEY_STORED, rec, hk)->flags;
}

void FrFrameRemoveHotkey(FrHandle frame, u32 code, u32 flags) {
    FrFrameRecord* rec = Rec(frame);
    for (FrKeyReg* r : rec->key.regs)
        if (r->owner && r->code == code &&
            (r->flags & ~FR_HOTKEY_STORED) == (flags & ~FR_HOTKEY_STORED))
            FreeReg(r);
}

void FrFrameClearHotkeys(FrHandle frame) {
    // Empties the frame's whole registration list, which holds its character hook as well.
    FrFrameRecord* rec = Rec(frame);
    while (FrKeyReg* r = rec->key.regs.Head())
        FreeReg(r);
}

void FrFrameAddCharHook(FrHandle frame, u32 flags) {
    Init();
    if (Dying(Rec(frame), "A character hook"))
        return;
    // Keeps one hook per frame: a second call replaces the flags of the first.
    FrFrameRemoveCharHook(frame);
    NewReg(HOOK_CODE, flags, Rec(frame), nullptr);
}

void FrFrameRemoveCharHook(FrHandle frame) {
    FrFrameRecord* rec = Rec(frame);
    for (FrKeyReg* r : rec->key.regs)
        if (!r->owner)
            FreeReg(r);
}

// ---------------------------------------------------------------- bindings

void FrKeySetBindings(u32 count, const u32* table) {
    Init();
    FR_API_CHECK(count == FR_KEY_COUNT);
    for (u32 i = 0; i < FR_KEY_COUNT; ++i)
        s_bindings[i] = table[i];
    FrMsgBroadcastInternal(FR_MSG_KEY_BINDINGS, 0, 0);
}

void FrKeyGetBindings(u32 count, u32* table) {
    Init();
    FR_API_CHECK(count == FR_KEY_COUNT);
    for (u32 i = 0; i < FR_KEY_COUNT; ++i)
        table[i] = s_bindings[i];
}

// Position is a cursor the caller starts at 0 and passes back. If keys 5 and 9 carry the command,
// the calls give 5 with position 6, then 9 with position 10, then return 0 with position 117 and
// leave key untouched.
u32 FrKeyFindKeyForAction(u32 command, u32* position, u32* key) {
    FR_API_CHECK(position != nullptr && key != nullptr);
    Init();
    for (u32 i = *position; i < FR_KEY_COUNT; ++i)
        if (s_bindings[i] == command) {
            *key = i;
            *position = i + 1;
            return 1;
        }
    *position = FR_KEY_COUNT;
    return 0;
}

bool FrKeyIsDown(u32 key) {
    return key < FR_KEY_COUNT && OsKeyCodeIsDown(key) != 0;
}

// ---------------------------------------------------------------- events

void FrOnKeyDown(const FrKeyEvent* e) {
    Init();
    const u32 key = e->key;
    // A key taken here is not marked as held, so its release is ignored unless it was already
    // down.
    if (FrMouseOnEscape(key))
        return;
    ASSERT_MSG(key < FR_KEY_COUNT, "FrKey: key code out of range");
    Held& held = s_held[key];
    if (!e->repeat) {
        if (held.down)
            return;
        held.down = true;
    }
    // The focus frame is the first candidate and gets the raw key. The hotkeys of the key and then
    // of its binding must each beat the choice so far.
    Choice choice{s_focus, 0};
    u32 command = s_focus ? key : FR_KEY_NONE;
    Choice hot = BestHotkey(key, key, e->modifiers);
    if (hot.frame && Better(choice, hot, key)) {
        choice = hot;
        command = key;
    }
    const u32 bound = s_bindings[key];
    if (bound != key) {
        Choice b = BestHotkey(bound, key, e->modifiers);
        if (b.frame && Better(choice, b, key)) {
            choice = b;
            command = bound;
        }
    }
    // Needed for a focus frame that no hotkey replaced: it has not been tested yet and may be
    // disabled or outside the modal frame.
    if (!choice.frame || !Eligible(choice.frame))
        return;
    if (e->repeat && choice.frame != s_focus && !(choice.flags & FR_HOTKEY_REPEAT))
        return;
    if (!e->repeat) {
        // Recorded before the press is sent, so that if the handler disables or destroys the
        // frame, ReleaseDeliveries already finds the key. Repeats add no record.
        auto* d = new (MEMALLOC(sizeof(FrKeyDelivery), MEM_FLAG_ZERO))
            FrKeyDelivery{command, choice.flags, choice.frame, {}, {}};
        ++s_records;
        held.deliveries.InsertTail(d);
        choice.frame->key.deliveries.InsertTail(d);
    }
    FrKeyEvent m{command, e->repeat, e->modifiers};
    Send(choice.frame, FR_MSG_KEY_DOWN, &m);
}

void FrOnKeyUp(const FrKeyEvent* e) {
    Init();
    if (e->key >= FR_KEY_COUNT || !s_held[e->key].down)
        return;
    Held& held = s_held[e->key];
    held.down = false;
    while (FrKeyDelivery* d = held.deliveries.Head()) {
        // The frame pointer is still good because FrKeyRelease drains a frame's deliveries before
        // the frame goes.
        FrFrameRecord* rec = d->frame;
        FrKeyEvent m{d->command, e->repeat, e->modifiers};
        ListLinkUnlink(&d->heldLink);
        ListLinkUnlink(&d->frameLink);
        d->~FrKeyDelivery();
        MemFree(d);
        --s_records;
        Send(rec, FR_MSG_KEY_UP, &m);
    }
}

void FrOnKeyEvent(u32 id, const void* payload, u32 size) {
    Init();
    if (id == 3 || id == 13 || id == 20 || id == 21) {
        if (!Fits(id, sizeof(FrKeyEvent), size))
            return;
        FrKeyEvent e;
        MemCopy(&e, payload, sizeof e);
        if (id == 3 || id == 13) {
            Character(&e, id == 3);
            return;
        }
        if (e.key >= FR_KEY_COUNT) {
            LogPrintfA(2, "FrKey: key code %u out of range, dropped", e.key);
            return;
        }
        if (id == 20)
            FrOnKeyDown(&e);
        else
            FrOnKeyUp(&e);
        return;
    }
    if (id >= 10 && id <= 18) {
        // A null payload of size 0 may go on: events 11 and 16 read nothing, and the others fail
        // their size test.
        if (size && !payload)
            return;
        Ime(id, payload, size);
    }
}

// ---------------------------------------------------------------- frames

void FrKeyPartInit(FrFrameRecord* rec) {
    Init();
    rec->key.deliveries.SetLinkOffset(i32(offsetof(FrKeyDelivery, frameLink)));
    rec->key.regs.SetLinkOffset(i32(offsetof(FrKeyReg, frameLink)));
}

void FrKeyOnAttached(FrFrameRecord* rec) {
    if (!(rec->style & FR_STYLE_MODAL))
        return;
    s_modal.Push(rec);
    // The focus must be saved before the next line clears it.
    s_saved.Push(s_focus);
    SetFocus(nullptr);
}

void FrKeyOnStateChange(FrFrameRecord* rec, u32 state, u32 changed) {
    if ((changed & BLOCKED) && s_focus && BlockedInTree(s_focus))
        SetFocus(nullptr);
    // Acts only when the disabled bit has just been set. Focus is not taken away, but Eligible
    // keeps input from the frame while it is disabled.
    if (changed & state & FR_STATE_DISABLED)
        ReleaseDeliveries(rec);
}

// Detaches a frame from all keyboard state, in an order that allows for handlers: focus changes
// first, then registrations, which send nothing, then the releases. After each focus change the
// handle is tested, as the frame may be gone.
void FrKeyRelease(FrFrameRecord* rec) {
    FrHandle h = H(rec);
    // A nested teardown (a handler destroyed the frame again while its focus
    // went back) finds the frame already off the stack.
    if ((rec->style & FR_STYLE_MODAL) && !rec->key.modalPopped) {
        rec->key.modalPopped = true;
        u32 i = s_modal.Count();
        while (i && s_modal[i - 1] != rec)
            --i;
        ASSERT_MSG(i != 0, "FrKey: modal frame not on the stack");
        FrFrameRecord* saved = s_saved[i - 1];
        s_modal.Delete(i - 1);
        s_saved.Delete(i - 1);
        for (FrFrameRecord*& s : s_saved)
            if (s == rec)
                s = nullptr;
        SetFocus(saved);
        if (!FrHandleIsValid(h))
            return;
    }
    for (FrFrameRecord*& s : s_saved)
        if (s == rec)
            s = nullptr;
    // Also reached by a modal frame that had the focus itself when SetFocus refused the saved
    // frame, for instance because it is now hidden.
    if (s_focus == rec) {
        SetFocus(nullptr);
        if (!FrHandleIsValid(h))
            return;
    }
    while (FrKeyReg* r = rec->key.regs.Head())
        FreeReg(r);
    ReleaseDeliveries(rec);
}

void FrKeyPartDestroy(FrFrameRecord* rec) {
    ASSERT_MSG(s_focus != rec, "FrKey: destroying the focus frame");
    ASSERT_MSG(rec->key.regs.IsEmpty() && rec->key.deliveries.IsEmpty(),
               "FrKey: frame destroyed with key records");
}
