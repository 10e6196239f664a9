#pragma once
// The frame record and the framework's internal operations on records.
// Only the framework and its tests include this; the rest of the program
// uses handles (Fr.h).
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Frame/Fr.h"

struct FrFrameRecord;
struct FrSubscription;
struct FrWindowRecord;

// Parts that later layers of the framework fill in; they hold nothing yet.
struct FrContentPart {};
struct FrKeyPart {};
struct FrMousePart {};
struct FrRectPart {};
struct FrLayoutRule {
    u32 target, flags, reference;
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
    HashNode nodeA;
    HashNode nodeB;
    FrFrameRecord* record = nullptr;  // null: a walk placeholder
    FrWindowRecord* window = nullptr;
    bool inNameHash = false;
};

struct FrTimerNode;
struct FrTimerPart {
    TList<FrTimerNode> timers;
    ListLink globalLink;
    FrTimerNode* marker = nullptr;  // the tick walk's place in this list
};

struct FrFrameRecord {
    void* renderList = nullptr;  // 1
    FrContentPart content;       // 2
    void* cursor = nullptr;      // 3
    FrFormPart form;             // 4
    FrKeyPart key;               // 5
    TArray<FrLayoutRule> rules;  // 6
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

// Handle table.
u32 FrHandleIsValid(FrHandle handle);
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

// Hooks of the parts that later layers fill in.
void FrPartsOnStyle(FrFrameRecord* rec);
void FrPartsOnState(FrFrameRecord* rec, u32 state, u32 changed);
void FrPartsRelease(FrFrameRecord* rec);
void FrWindowOnStyle(FrFrameRecord* rec);
void FrWindowOnAttached(FrFrameRecord* rec);
void FrWindowUnregister(FrFrameRecord* rec);
void FrTimerPartDestroy(FrFrameRecord* rec);
