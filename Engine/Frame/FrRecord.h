#pragma once
// The frame record and the framework's internal operations on records.
// Only the framework and its tests include this; the rest of the program
// uses handles (Fr.h).
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Profile.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"

struct FrFrameRecord;
struct FrSubscription;
struct FrWindowRecord;

constexpr u32 FR_CONTENT_LAYERS = 10;
constexpr u32 FR_CONTENT_ALL = (1u << FR_CONTENT_LAYERS) - 1;

// A model's own scale and shift inside its frame, kept across moves.
struct FrModelPlacement {
    HGrModel model;  // a reference of its own, so the record never names a reused handle
    float offset[3];
    float scale[3];
};

// Ten layers of models, repainted on demand, and the frame's alpha and fade.
struct FrContentPart {
    float fadeDuration = 0, fadeElapsed = 0;
    u32 fadeFlags = 0;
    float fadeStart = 0, fadeEnd = 0;
    u32 dirty = FR_CONTENT_ALL;
    void* shade = nullptr;
    TArray<TArray<HGrModel>> layers;
    TArray<FrModelPlacement> placements;
    float alpha = 1;
    ListLink fadeLink;   // fading, or waiting for destruction after its fade
    ListLink dirtyLink;
    FrFrameRecord* owner = nullptr;
    u32 painting = 0;   // layers of the paint message being handled
    u32 paintTick = 0;  // tick of the last repaint and how often it ran then
    u32 paintCount = 0;
};

struct FrKeyDelivery;
struct FrKeyReg;
// Key-downs this frame received and its hotkey and character registrations.
struct FrKeyPart {
    TList<FrKeyDelivery> deliveries;
    TList<FrKeyReg> regs;
    bool modalPopped = false;  // a modal frame's teardown took it off the stack
};
struct FrCapture;
struct FrMousePart {
    u32 held = 0;     // buttons this frame captured
    u32 mask = 0x11;  // hit tests that may find it
    TList<FrCapture> captures;
};
struct FrLayoutRule;

// The near window of a frame's 3D content at its distance; off: identity.
struct FrPerspective {
    bool on;
    float halfWidth, halfHeight;
    float distance;
};

struct FrRectPart {
    ListLink relayoutLink;
    FrLayoutBlock layout{FR_ANCHOR_FORM, 0.0f, 0.0f, 0.0f, 0.0f};
    FrRect client{};
    FrRect visible{};
    FrRect frame{};
    u16 maxWidth = 0, maxHeight = 0;  // 0: no limit
    u16 minWidth = 0, minHeight = 0;  // 0: the form's
    i16 scrollX = 0, scrollY = 0;
    FrFrameRecord* owner = nullptr;
    FrPerspective perspective{};
};

struct FrFormPart {
    i32 controlIndex = -1;  // index in the parent's form
    i32 formHash = -1;      // form applied to this frame as a parent
};

struct FrMsgChain {
    TArray<FrProcEntry> entries;  // 0 = most basic class, last = top
    u32 childId = 0;
    FrHandle handle = 0;
    TList<FrSubscription> subs;
    u32 detachBelow = 0xFFFFFFFFu;  // entries at or above are detached or detaching
};

struct FrRelation {
    FrRelation* parent = nullptr;  // key A {parent, id}, key B {parent, nameHash}
    u32 id = 0;
    u32 nameHash = 0;
    TList<FrRelation> children;  // creation order
    TList<FrRelation> layers;    // layer order, by sort key
    i32 sortKey = 0;
    ListLink creationLink;
    ListLink layerLink;
    HashNode nodeB;
    FrFrameRecord* record = nullptr;  // null: a walk placeholder
    FrWindowRecord* window = nullptr;
    bool inNameHash = false;
};

struct FrTimerNode;
struct FrTimerPart {
    TList<FrTimerNode> timers;
    ListLink globalLink;
    FrFrameRecord* owner = nullptr;  // null: the tick walk's marker
    u32 count = 0;                   // timers, markers not counted
    u32 visited = 0;                 // serial of the last walk that visited the frame
};

struct FrFrameRecord {
    u32 depthKey = 0;            // 1: set when the frame enters the render list
    FrContentPart content;       // 2
    void* cursor = nullptr;      // 3
    FrFormPart form;             // 4
    FrKeyPart key;               // 5
    TArray<FrLayoutRule*> rules;  // 6
    FrMousePart mouse;           // 7
    FrMsgChain chain;            // 8
    void* nonclient = nullptr;   // 9
    FrRectPart rect;             // 10
    FrRelation relation;         // 11
    u32 state = FR_STATE_INITIAL;  // 12
    u32 style = 0;               // 13
    u32 textStyle = 0;           // 14
    FrTimerPart timer;           // 15
    void* tip = nullptr;         // 16
    u32 userData = 0;            // 17
};

// Handle table: a record, null (free) or the dying marker per handle.
extern TArray<FrFrameRecord*> g_frHandleRecords;
#define FR_HANDLE_DYING (reinterpret_cast<FrFrameRecord*>(~uintptr_t(0)))
inline u32 FrHandleIsValid(FrHandle handle) {
    if (handle >= g_frHandleRecords.Count())
        return 0;
    FrFrameRecord* rec = g_frHandleRecords.Ptr()[handle];
    return rec && rec != FR_HANDLE_DYING;
}
FrFrameRecord* FrHandleToRecord(FrHandle handle);
void FrHandleReleaseDeferred();
i32 FrLiveFrameCount();

// Records.
// Null when a handler destroyed the frame before creation ended; `handle`
// (may be null) receives the frame's handle either way.
FrFrameRecord* FrFrameRecordCreate(FrFrameRecord* parent, u32 style, u32 id, FrMsgProc proc,
                                   FrParam param, const char16_t* name,
                                   FrHandle* handle = nullptr);
u32 FrFrameRecordClose(FrFrameRecord* rec);
void FrFrameRecordDestroy(FrFrameRecord* rec);
void FrFrameChangeState(FrFrameRecord* rec, u32 set, u32 clear, u32 toggle);
inline u32 FrRecordTestState(const FrFrameRecord* rec, u32 mask) {
    return rec->state & mask;
}
// Called by the chain attach once the class queries have fixed the style.
void FrFrameRecordOnStyle(FrFrameRecord* rec);

// Message chains, classes and broadcasts.
void FrMsgChainInit(FrFrameRecord* rec, u32 childId);
void FrMsgChainAttach(FrFrameRecord* rec, FrMsgProc proc, FrParam param);
// False when the frame died meanwhile.
bool FrMsgChainDetach(FrFrameRecord* rec);
void FrMsgChainFree(FrFrameRecord* rec);
u32 FrMsgSendTop(FrFrameRecord* rec, u32 id, FrParam wparam, FrParam lparam);
u32 FrMsgCallEntry(FrFrameRecord* rec, u32 index, u32 id, FrParam wparam, FrParam lparam);
u32 FrMsgCallClass(FrMsgProc proc, u32 id, FrParam wparam);
u32 FrMsgDefault(const FrMessage* msg, FrParam wparam, FrParam lparam);
void FrMsgNotify(FrFrameRecord* rec, u32 code, FrParam first, FrParam second);
void FrMsgSubscribe(FrFrameRecord* rec, u32 id);
void FrMsgUnsubscribe(FrFrameRecord* rec, u32 id);
void FrMsgBroadcastInternal(u32 id, FrParam wparam, FrParam lparam);
u32 FrMsgChainAppend(FrFrameRecord* rec);
void FrMsgChainReplace(FrFrameRecord* rec, u32 index, FrMsgProc proc, u32 flags);
void FrMsgChainPop(FrFrameRecord* rec, u32 index);
void FrMsgChainSetFlags(FrFrameRecord* rec, FrMsgProc proc, u32 set, u32 clear);
u32 FrMsgChainHasProc(const FrFrameRecord* rec, FrMsgProc proc);
u32 FrClassRegistryCount();
// Frees the handle table, the broadcast lists and the registry once no
// frame is alive; the next frame starts over at handle 1.
void FrMsgShutdown();

// Relations.
void FrRelationInit(FrFrameRecord* rec, FrFrameRecord* parent, u32 id, const char16_t* name);
void FrRelationDestroy(FrFrameRecord* rec);
FrFrameRecord* FrRootRecord();  // fatal without a root
FrFrameRecord* FrRootRecordOrNull();
inline FrFrameRecord* FrRelationParent(const FrRelation* rel) {
    return rel->parent ? rel->parent->record : nullptr;
}
FrFrameRecord* FrRelationFindChild(const FrRelation* parent, u32 id);
FrFrameRecord* FrRelationFindChildByName(const FrRelation* parent, u32 nameHash);
// Last child in creation order, or null.
FrFrameRecord* FrRelationLastChild(const FrRelation* rel);
// Kinds 0 to 7; 2, 4, 5 and 6 walk from the reference child.
FrFrameRecord* FrRelationGet(FrRelation* rel, u32 kind, FrFrameRecord* reference);
// As FrRelationGet, walking from and leaving the placeholder (a relation
// without a record) next to the result, so the walk survives the result's
// destruction. The caller unlinks the placeholder when done.
FrFrameRecord* FrRelationGetSafe(FrRelation* rel, u32 kind, FrRelation* placeholder);
u32 FrRelationIsAncestor(const FrRelation* a, const FrFrameRecord* b);
void FrRelationSetSortKey(FrFrameRecord* rec, i32 key);
void FrRelationMoveSibling(FrFrameRecord* rec, u32 mode, FrFrameRecord* sibling);

// Windows: the activation order, bottom first; the last is the active one.
void FrActivateWindow(FrFrameRecord* window);  // null only deactivates
void FrWindowList(TArray<FrFrameRecord*>* out);
FrFrameRecord* FrWindowTop();
// The drag-image frame, kept above every ordinary window (null: none).
void FrWindowSetDragImage(FrFrameRecord* rec);

// Timers and the screen.
void FrTimerSet(FrFrameRecord* rec, u32 id, float seconds);
void FrTimerKill(FrFrameRecord* rec, u32 id);
u32 FrTimerCount(const FrFrameRecord* rec);
// Recomputes the sizes for the last pixel size with the current font scale.
void FrScreenReapply();
void FrScreenGetSize(float* width, float* height);

// Rectangles and placement.
void FrRectPartInit(FrFrameRecord* rec);
void FrRectPartOnStyle(FrFrameRecord* rec);
void FrRectPartDestroy(FrFrameRecord* rec);
void FrRectQueue(FrFrameRecord* rec, bool force);
void FrRectRelayoutPass();
void FrRectResetLayout(FrFrameRecord* rec);
void FrRectUpdateLayout(FrFrameRecord* rec);
void FrRectSetAnchored(FrFrameRecord* rec, float x, float y, float w, float h, u32 flags);
void FrRectSetTopLeft(FrFrameRecord* rec, float x, float y);
FrSize FrRectMeasure(FrFrameRecord* rec, FrSize offered);
FrRect FrRectMargins(FrFrameRecord* rec);
u32 FrRectHitTest(FrFrameRecord* rec, float x, float y);
FrRect FrRectClip(FrFrameRecord* rec);
// A point q of the frame's content (client coordinates) lands at
// (q + view - centre) * scale in -1..1: the snapped visible rectangle fills
// the viewport and the view moves content to the snapped client corner.
struct FrDrawTransform {
    float scaleX, scaleY;
    float centreX, centreY;
    float viewX, viewY;
};
void FrRectDrawTransform(FrFrameRecord* rec, FrDrawTransform* out);

// Layout rules: the placing pass with the client size, the measuring pass
// for an offered size.
void FrLayoutApplyRules(FrFrameRecord* rec);
FrSize FrLayoutMeasureRules(FrFrameRecord* rec, FrSize offered);
void FrLayoutRulesFree(FrFrameRecord* rec);
// The first pair (offset, size or limit) and the second (upper limit).
void FrLayoutRuleSetPairs(FrHandle frame, u32 index, FrPoint first, FrPoint second);

// Coded strings asked for a frame; cancelled when it dies.
void FrTextCancelRequests(FrHandle frame);

// Forms.
void FrFormLoadProfile(HProfile profile);  // the sections of a parsed form file
FrSize FrFormGetDesignedSize(const FrFrameRecord* rec);
FrSize FrFormGetMinSize(const FrFrameRecord* child);
// Whole units; (0, 0) for a child without a control record.
void FrFormGetPosition(const FrFrameRecord* child, float parentX, float parentY, FrSize parent,
                       FrSize size, float* x, float* y);
FrSize FrFormGetSize(const FrFrameRecord* child, FrSize parent);
bool FrFormHasEntry(const FrFrameRecord* child);
void FrFormShutdown();

// Content layers.
void FrContentPartInit(FrFrameRecord* rec);
void FrContentPartDestroy(FrFrameRecord* rec);
void FrContentOnState(FrFrameRecord* rec, u32 changed);
void FrContentPartOnStyle(FrFrameRecord* rec);  // a modal frame gets its shade
HGrModel FrContentShadeModel(const FrFrameRecord* rec);

// Hooks of the parts that later layers fill in.
void FrPartsOnStyle(FrFrameRecord* rec);
void FrPartsOnState(FrFrameRecord* rec, u32 state, u32 changed);
void FrPartsRelease(FrFrameRecord* rec);
void FrWindowOnStyle(FrFrameRecord* rec);
void FrWindowOnAttached(FrFrameRecord* rec);
void FrWindowUnregister(FrFrameRecord* rec);
void FrTimerPartInit(FrFrameRecord* rec);
void FrTimerPartDestroy(FrFrameRecord* rec);
void FrRenderListInvalidate();  // the render list and then the draw list
void FrDrawListInvalidate();
void FrCacheOnRecordCreated();
void FrCacheOnRecordDestroyed();
void FrCacheOnState(u32 before, u32 after);
// The render list, back to front; rebuilt when invalid.
FrFrameRecord* const* FrCacheGetRenderList(u32* count);
u32 FrCacheGetDepth(FrFrameRecord* rec);
u32 FrCacheRebuildCount();  // render and draw list rebuilds so far
// Renders models placed in screen units (the drawn cursor) over the whole
// screen, outside the draw lists.
void FrCacheRenderOnScreen(u32 count, const HGrModel* models, u32 flags);
// A fade with the focus flag ended; the keyboard part gives the frame focus.
void FrKeyFocusAfterFade(FrFrameRecord* rec);
// The key part: created with the record, a modal frame pushed once its
// procedures are attached, released at destruction and checked empty.
void FrKeyPartInit(FrFrameRecord* rec);
void FrKeyOnAttached(FrFrameRecord* rec);
void FrKeyOnStateChange(FrFrameRecord* rec, u32 state, u32 changed);
void FrKeyRelease(FrFrameRecord* rec);
void FrKeyPartDestroy(FrFrameRecord* rec);
// The mouse part of a record: created with the record, told when its
// procedures are attached (popups), released at destruction and torn down.
void FrMousePartInit(FrFrameRecord* rec);
void FrMouseOnAttached(FrFrameRecord* rec);
void FrMouseRelease(FrFrameRecord* rec);
void FrMousePartDestroy(FrFrameRecord* rec);
void FrMouseOnStateChange(FrFrameRecord* rec, u32 state, u32 changed);
// Tooltips: the frame found under the pointer, and a dying frame's record.
void FrTipSetOwnerFrame(FrFrameRecord* frame);
void FrTipRelease(FrFrameRecord* rec);  // closes its tooltip window
void FrTipDestroy(FrFrameRecord* rec);
// The cursor part learns each pointer position (fractions of the window).
void FrCursorOnMove(float x, float y);
void FrCursorMoved();
HGrModel FrCursorDrawnModel();  // null with a hardware cursor
void FrCursorPartInit(FrFrameRecord* rec);
void FrCursorPartDestroy(FrFrameRecord* rec);
// The hover frame changed (null: none).
void FrCursorShowFor(FrFrameRecord* rec);
// Asked of the mouse part whenever the render list changes.
void FrMousePointerRefresh();
