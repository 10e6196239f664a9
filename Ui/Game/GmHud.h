#pragma once
// The queued notices of the HUD: notification texts (queue "NotifyText"),
// the blurb (queue "Blurb"), hints (queue "Hint") and unlock notices (queue
// "UnlockBlurb"), and the announcement window. Every item speaks to its
// frame queue only through the queue's notifications and its class
// messages 64 (shown now) and 65 (stop).
#include <type_traits>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiFrameQueue.h"

// What the notices read and do outside the HUD. The defaults are the
// character client, the archive textures, the interface sound and the chat;
// the skill type text is a stand-in until the skill windows land.
struct GmHudNeighbours {
    // Stored blurb lines, oldest first: 1 and the line, or 0 at the end.
    u32 (*nextBlurbLine)(u32* cursor, const char16_t** text, u32* flags);
    void (*playUiSound)(u32 fileId);
    u32 (*skillbarSkill)(u32 slot);  // the own skill bar; 0 for an empty slot
    // A material over an archive image (operation 7, stage flags 0x12);
    // null when the file or the material cannot be made.
    HGrMaterial (*imageMaterial)(u32 fileId);
    // The same over the interface texture of an item picture.
    HGrMaterial (*itemMaterial)(u32 fileId);
    void (*postChat)(u32 channel, const TextWord* coded);
    const TextWord* (*skillTypeText)(u32 skill);
};
const GmHudNeighbours* GmHudDefaultNeighbours();
void GmHudSetNeighbours(const GmHudNeighbours* n);  // null: the defaults
const GmHudNeighbours& GmHudN();

constexpr u32 GM_HUD_CHAT_CHANNEL = 10;

// An item with nothing to show leaves its queue with `code` (none for 0)
// and goes away at the next content pass.
void GmHudLeave(FrHandle frame, u32 code);

// ---------------------------------------------------------------- texts

// Creation parameter: the coded text. A missing, empty or malformed text
// (it comes from the server) builds nothing: the item leaves at once.
u32 GmNotifyTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the markup text; without one the window is not opened.
u32 GmAnnouncementProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- blurb

constexpr u32 GM_BLURB_EVENT_LINE = 0x10000145;     // {text, flags}
constexpr u32 GM_BLURB_EVENT_CLEARED = 0x10000146;  // no payload
constexpr u32 GM_BLURB_SOUND = 144773;
enum : u32 {
    GM_BLURB_LINE_HEADING = 0x1,
    GM_BLURB_LINE_NEW_NOTICE = 0x2,
};
struct GmBlurbLine {
    const char16_t* text;  // coded
    u32 flags;
};
u32 GmBlurbProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const GmBlurbLine*. Class message 64: bullet on/off.
u32 GmBlurbLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 GM_BLURB_LINE_MSG_BULLET = 64;

// ---------------------------------------------------------------- hints

constexpr u32 GM_HINT_EVENT_SHOWN = 0x10000198;  // wparam: the hint kind
constexpr u32 GM_HINT_KIND_SLOT_FIRST = 6;       // kinds 6-13: skill-bar slots 0-7
constexpr u32 GM_HINT_KIND_SLOT_LAST = 13;
struct GmHintRecord {
    u32 id;
    const TextWord* text;  // may be null
    u32 imageFile;         // 0: none
    u32 milliseconds;      // 0: from the reading time
    u32 kind;
};
u32 GmHintProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Fades a hint out; with `notify` it leaves its queue.
void GmHintHide(FrHandle hint, u32 notify);
// Whether the hint's queue shows it now.
u32 GmHintIsActive(FrHandle hint);
enum GmHintChild : u32 {
    GM_HINT_TEXT = 0,
    GM_HINT_IMAGE = 1,
    GM_HINT_SKILL = 2,
};

// ---------------------------------------------------------------- unlocks

enum GmUnlockBlurbKind : u32 {
    GM_UNLOCK_HERO = 0,
    GM_UNLOCK_ITEM = 1,
    GM_UNLOCK_MAP = 2,
    GM_UNLOCK_SKILL = 3,
};
// Payloads: hero {hero id, -, appearance list, value list}; map and skill
// {id}; items the account client's record below.
struct GmUnlockWords {
    u32 id;
    u32 second;
    u32 appearance;
    u32 values;
};
struct GmUnlockItem {
    u32 id;
    const TextWord* name;
    const TextWord* description;  // may be empty
    u32 pictureFile;
};
struct GmUnlockParam {
    u32 kind;
    const void* payload;
};
u32 GmUnlockBlurbProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum GmUnlockChild : u32 {
    GM_UNLOCK_PICTURE = 0,
    GM_UNLOCK_DOLL = 1,
    GM_UNLOCK_SKILL_ICON = 2,
    GM_UNLOCK_MAP_PICTURE = 3,
    GM_UNLOCK_TITLE = 4,
    GM_UNLOCK_NAME = 5,
    GM_UNLOCK_DESCRIPTION = 6,
};
constexpr float GM_UNLOCK_MIN_SECONDS = 6.0f;

// A queued notice's answers to its queue: it shows once the queue makes it
// active and its time is known, and a stop ends it without notification 7.
class GmHudQueueItem : public UiCtlBase {
public:
    u32 OnActive(FrParam) {
        if (m_seconds > 0)
            Show();
        return 0;
    }
    u32 OnStop(FrParam wparam) {
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = 0;
        EndQuietly();
        return 0;
    }

protected:
    virtual void Show() = 0;
    virtual void EndQuietly() = 0;
    float m_seconds = 0;  // 0 until the notice knows how long it shows
};

// The instance procedure of a queued notice of type T: the queue's two
// class messages, then T's own.
template <class T>
u32 GmHudQueueItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static_assert(std::is_base_of_v<GmHudQueueItem, T>);
    if ((msg->id == UI_QUEUE_CHILD_ACTIVE || msg->id == UI_QUEUE_CHILD_CLOSE) && msg->frame && msg->instance &&
        *msg->instance) {
        GmHudQueueItem* item = UiCtlInstanceGet<T>(msg);
        return msg->id == UI_QUEUE_CHILD_ACTIVE ? item->OnActive(wparam) : item->OnStop(wparam);
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

// The class procedure of a queued notice of instance type T over a tooltip
// or hint skin: a window (with the close box unless told otherwise) that
// measures itself.
template <class T, FrMsgProc Base, u32 BaseFlags = UI_TIP_CLOSE>
u32 GmHudNoticeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = Base;
        q->baseFlags = BaseFlags;
        if (q->style)
            *q->style |= FR_STYLE_WINDOW;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    default:
        break;
    }
    const u32 r = GmHudQueueItemProc<T>(msg, wparam, lparam);
    if (msg->id == FR_MSG_MEASURE && wparam && msg->instance && *msg->instance && msg->frame &&
        FrFrameIsValid(msg->frame))
        UiCtlInstanceGet<T>(msg)->Measure(reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}
