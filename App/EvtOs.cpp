// The interactive run's OS pump: window messages become input records (the
// OS layer), and input records become events of the context's input queue.
#include <cmath>
#include <cstring>
#include <limits>

#include "App/EvtInternal.h"
#include "Base/os/OsInput.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatInput.h"

namespace {

// Translator state; the interactive context's thread only.
struct Translator {
    // One bit per key: key 37 is bit 5 of keys[1]. The index isn't checked in KeyDown or SetKey,
    // so EvtOsTranslate compares it with EVT_KEY_COUNT first.
    u32 keys[4];
    u32 modifiers;
    u32 buttons;
    u32 relativeButtons;  // buttons held in relative mouse mode
    float x, y;
    u32 width, height;
    u32 imeState[2];
} s_tr;

// The pointer lock of EvtPointerLock: where the OS pointer was.
struct PointerLock {
    bool locked;
    i32 x, y;
} s_lock;

bool KeyDown(u32 key) {
    return (s_tr.keys[key / 32] >> (key % 32)) & 1u;
}

void SetKey(u32 key, bool down) {
    if (down)
        s_tr.keys[key / 32] |= 1u << (key % 32);
    else
        s_tr.keys[key / 32] &= ~(1u << (key % 32));
    // Keys 0 to 2 double as modifiers and are mirrored as bits 0 to 2, so an event can carry them
    // in one word.
    if (key <= 2) {
        if (down)
            s_tr.modifiers |= 1u << key;
        else
            s_tr.modifiers &= ~(1u << key);
    }
}

// Gives 0 while no window size has arrived, instead of dividing by zero.
float Axis(i32 v, u32 size) {
    return size ? float(v) / float(size) : 0.0f;
}

// Turns window pixels into fractions with y pointing up. In an 800 by 600 window, pixel (200, 150)
// becomes x 0.25 and y 0.75.
void Normalise(const OsInputRecord& r, float* x, float* y) {
    *x = Axis(i32(r.x), s_tr.width);
    *y = s_tr.height ? 1.0f - Axis(i32(r.y), s_tr.height) : 0.0f;
}

void Post(EvtContext* c, u32 id, u32 size, const void* payload) {
    EvtQueuePost(&c->input, id, size, payload);
}

void PostWords(EvtContext* c, u32 id, u32 a, u32 b, u32 d) {
    u32 w[3] = {a, b, d};
    Post(c, id, 12, w);
}

// Packs button, word4, x, y, held buttons and modifiers into 24 bytes. The held mask is read here,
// so callers update s_tr.buttons first: a mouse-down includes its own button and a mouse-up no
// longer does.
void PostPointer(EvtContext* c, u32 id, u32 button, u32 word4, float x, float y) {
    u32 w[6] = {button, word4, 0, 0, s_tr.buttons, s_tr.modifiers};
    std::memcpy(&w[2], &x, 4);
    std::memcpy(&w[3], &y, 4);
    Post(c, id, 24, w);
}

// The input-method layer's record kept for the input record goes inline:
// its header (grown to headerSize) and the data after it, so recordings
// carry it. Without a block the header is empty.
void PostBlock(EvtContext* c, u32 id, u32 headerSize, u32 blockHeader, u32 sizeWord,
               u32 secondWord, u32 data) {
    void* block = OsInputTakeBlock(data);
    const u32 have = block ? u32(MemSize(block)) : 0;
    if (!block || have < blockHeader) {
        MemFree(block);
        u8 header[36] = {};
        Post(c, id, headerSize, header);
        return;
    }
    const u32* w = static_cast<const u32*>(block);
    // sizeWord is the index of the header word with the data length; secondWord adds another, and
    // 8 means there is none. The sum is 64-bit so that two large lengths can't wrap past the
    // check. With a 32-byte header and a 40-byte block, a length of 8 is copied, while 9 would
    // read beyond the block.
    u64 body = u64(w[sizeWord]) + (secondWord < 8 ? u64(w[secondWord]) : 0);
    if (blockHeader + body > have)
        body = 0;  // not what the layer builds: header alone
    TArray<u8> payload;
    payload.SetCount(u32(headerSize + body));
    // Clears the part of the header that the block doesn't fill: kind 12 grows 32 bytes to 36, and
    // the last four stay zero.
    std::memset(payload.Ptr(), 0, headerSize);
    std::memcpy(payload.Ptr(), block, blockHeader);
    if (body)
        std::memcpy(payload.Ptr() + headerSize, static_cast<const u8*>(block) + blockHeader,
                    size_t(body));
    Post(c, id, payload.Count(), payload.Ptr());
    payload.Free();
    MemFree(block);
}

void KeyUp(EvtContext* c, u32 key, u32 word4) {
    // Clearing first makes a modifier's own release report the mask without it.
    SetKey(key, false);
    PostWords(c, EvtIdKeyUp, key, word4, s_tr.modifiers);
}

}  // namespace

void EvtOsTranslate(EvtContext* c, const OsInputRecord& r) {
    const float inf = std::numeric_limits<float>::infinity();
    switch (r.kind) {
    case 0:
        PostWords(c, 3, r.value & 0xFFFF, r.flags, s_tr.modifiers);
        break;
    case 7:
        PostWords(c, EvtIdChar, r.value & 0xFFFF, r.flags, s_tr.modifiers);
        break;
    case 2: Post(c, 8, 0, nullptr); break;
    case 3: Post(c, 9, 0, nullptr); break;
    case 6: Post(c, 11, 0, nullptr); break;
    case 10: Post(c, 16, 0, nullptr); break;
    case 15: Post(c, EvtIdFocusLost, 0, nullptr); break;
    case 17: Post(c, EvtIdMouseLeave, 0, nullptr); break;
    case 25: Post(c, EvtIdFocusGained, 0, nullptr); break;
    case 4: PostBlock(c, 10, 32, 32, 7, 8, r.data); break;
    case 5: PostBlock(c, 12, 32, 32, 7, 8, r.data); break;
    case 9: PostBlock(c, 15, 16, 16, 3, 8, r.data); break;
    case 12: PostBlock(c, 18, 36, 32, 6, 7, r.data); break;
    case 8:
        s_tr.imeState[0] = r.value;
        s_tr.imeState[1] = r.flags;
        PostWords(c, 14, r.x, r.value, r.flags);
        break;
    case 11:
        PostWords(c, 17, r.x, r.value, r.flags);
        break;
    case 13:
        if (r.value >= EVT_KEY_COUNT)
            break;
        SetKey(r.value, true);
        PostWords(c, EvtIdKeyDown, r.value, r.flags, s_tr.modifiers);
        break;
    case 14:
        if (r.value >= EVT_KEY_COUNT)
            break;
        // A release without a known press is dropped, for example when case 24 has already
        // released the key.
        if (!KeyDown(r.value)) {
            if (r.value != OS_KEY_PRINT_SCREEN)
                break;
            // Print Screen reports only its release.
            SetKey(r.value, true);
            PostWords(c, EvtIdKeyDown, r.value, 0, s_tr.modifiers);
        }
        KeyUp(c, r.value, r.flags);
        break;
    case 16: {
        if (r.value >= EVT_BUTTON_COUNT || ((s_tr.buttons >> r.value) & 1u))
            break;
        float x, y;
        Normalise(r, &x, &y);
        // In relative mode the pointer has no meaningful position, so x is sent as infinity.
        if (s_tr.relativeButtons)
            x = inf;
        s_tr.x = x;
        s_tr.y = y;
        s_tr.buttons |= 1u << r.value;
        PostPointer(c, EvtIdMouseDown, r.value, r.flags, x, y);
        break;
    }
    case 19: {
        if (r.value >= EVT_BUTTON_COUNT || !((s_tr.buttons >> r.value) & 1u))
            break;
        // A captured button ends its capture before its mouse-up, and the up carries the stored
        // position because the record's is not read. The OS lock goes only with the last captured
        // button: with buttons 0 and 1 captured, releasing 0 leaves mask 2 and the mouse locked.
        if ((s_tr.relativeButtons >> r.value) & 1u) {
            s_tr.relativeButtons &= ~(1u << r.value);
            u32 ended = 1;
            Post(c, EvtIdMouseCapture, 4, &ended);
            if (!s_tr.relativeButtons)
                OsMouseUnlock();
        } else {
            Normalise(r, &s_tr.x, &s_tr.y);
        }
        s_tr.buttons &= ~(1u << r.value);
        PostPointer(c, EvtIdMouseUp, r.value, 0, s_tr.x, s_tr.y);
        break;
    }
    case 18: {
        // Motion in relative mode arrives as offsets, so the stored position stays as it is; y is
        // negated to keep up positive, as in Normalise.
        if (s_tr.relativeButtons) {
            PostPointer(c, EvtIdMouseMoveRelative, 5, 0, Axis(i32(r.x), s_tr.width),
                        s_tr.height ? -Axis(i32(r.y), s_tr.height) : 0.0f);
            break;
        }
        float x, y;
        Normalise(r, &x, &y);
        if (x == s_tr.x && y == s_tr.y)
            break;
        s_tr.x = x;
        s_tr.y = y;
        PostPointer(c, EvtIdMouseMove, 5, 0, x, y);
        break;
    }
    case 20:
        s_tr.relativeButtons = 0;
        // Releases each held button at the last known position, clearing its bit first so that the
        // events show a shrinking mask.
        for (u32 b = 0; b < EVT_BUTTON_COUNT; ++b) {
            if (!((s_tr.buttons >> b) & 1u))
                continue;
            s_tr.buttons &= ~(1u << b);
            PostPointer(c, EvtIdMouseUp, b, 0, s_tr.x, s_tr.y);
        }
        s_tr.buttons = 0;
        break;
    case 21:
        if (s_tr.relativeButtons)
            break;
        Normalise(r, &s_tr.x, &s_tr.y);
        PostPointer(c, EvtIdMouseWheel, r.value, 0, s_tr.x, s_tr.y);
        break;
    case 22: {
        i32 p[2] = {i32(r.x), i32(r.y)};
        Post(c, EvtIdWindowMoved, 8, p);
        break;
    }
    case 26: {
        s_tr.width = r.x;
        s_tr.height = r.y;
        u32 p[2] = {r.x, r.y};
        Post(c, EvtIdWindowSize, 8, p);
        break;
    }
    case 23: {
        u32 active = r.value != 0;
        Post(c, EvtIdAppActive, 4, &active);
        break;
    }
    case 24:
        if (r.value != 0)
            break;
        // Ascending order releases the modifiers, keys 0 to 2, first, so the key-ups of other keys
        // carry a zero modifier word.
        for (u32 key = 0; key < EVT_KEY_COUNT; ++key)
            if (KeyDown(key))
                KeyUp(c, key, 0);
        std::memset(s_tr.keys, 0, sizeof(s_tr.keys));
        s_tr.modifiers = 0;
        break;
    default:
        break;  // 1, 27 and unknown kinds
    }
}

u32 EvtPumpOs(EvtContext* c) {
    u32 quit = 0;
    // Works in two stages: OS messages are pumped until none is left or quit is set, then the
    // gathered records are translated, also on quit, so input that came before it is still posted.
    while (!quit && OsInputPumpOne(&quit)) {
    }
    OsInputRecord r;
    while (OsInputNext(&r))
        EvtOsTranslate(c, r);
    return quit;
}

void EvtBeginMouseCapture(u32 button) {
    EvtContext* c = EvtGetContext();
    if (c->flags & EVT_CTX_REPLAYING)
        return;
    if (!EvtIsButtonDown(button))
        AssertFatal("capture without a held button", "EvtOs", __LINE__);
    // s_tr changes when a record is translated, ahead of its event being dispatched, so the button
    // may already be up here. A capture begun then would wait for a release that has already
    // passed.
    if (!((s_tr.buttons >> button) & 1u) || !OsMouseLock())
        return;
    s_tr.relativeButtons |= 1u << button;
    u32 began = 0;
    Post(c, EvtIdMouseCapture, 4, &began);
}

void EvtOsEndCapture() {
    EvtContext* c = EvtGetContext();
    OsMouseUnlock();
    // Ends the capture of all buttons at once. They still count as held, and their later releases
    // take the plain path in case 19 with a fresh position.
    s_tr.relativeButtons = 0;
    u32 ended = 1;
    Post(c, EvtIdMouseCapture, 4, &ended);
}

u32 EvtIsKeyToggled(u32 key) {
    if (key != OS_KEY_CAPS_LOCK)
        AssertFatal("key == KEY_CAPSLOCK", "EvtOs", __LINE__);
    return OsKeyIsToggled(key);
}

void EvtOsSetImeIndicator(u32 first, u32 second) {
    s_tr.imeState[0] = first;
    s_tr.imeState[1] = second;
}

u32 EvtOsGetImeIndicator() {
    return s_tr.imeState[0];
}

u32 EvtOsGetImeIndicatorMode() {
    return s_tr.imeState[1];
}

u32 EvtPointerLock(u32 mode) {
    EvtContext* c = EvtGetContext();
    if (mode != EVT_POINTER_FREE && mode != EVT_POINTER_LOCKED)
        return 0;
    const bool lock = mode == EVT_POINTER_LOCKED;
    // Asking for the current state succeeds without touching the cursor or posting an event.
    if (lock == s_lock.locked)
        return 1;
    if (lock) {
        PlatCursorGetPos(&s_lock.x, &s_lock.y);
        PlatCursorShow(false);
    } else {
        PlatCursorSetPos(s_lock.x, s_lock.y);
        PlatCursorShow(true);
    }
    s_lock.locked = lock;
    u32 shown = lock ? 0 : 1;
    Post(c, EvtIdMouseCapture, 4, &shown);
    return 1;
}

void EvtOsTestReset() {
    std::memset(&s_tr, 0, sizeof(s_tr));
    s_lock = PointerLock{};
}
