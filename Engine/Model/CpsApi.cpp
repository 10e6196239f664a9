/*
 * Resolves composite handles and passes each call on to the object or table that does the work.
 * Calls on slots and models go straight to the CompositeBase behind the handle, while player calls
 * pass through Player(), which picks the default for a null handle and refuses other kinds, and
 * then through the table in s_player. The create functions end in Finish(), which fills the
 * optional outputs and wraps the composite in a handle. The installed table and the default
 * composite are the state shared by all calls, so install the table before the first player call.
 */
#include "Engine/Model/CpsApi.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsMonster.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlApi.h"

namespace {

constexpr u32 kKey = HandleKey("comp");

void Unavailable(const char* call) {
    LogPrintfA(2, "%s: no player composite", call);
}

// The entries are matched to CompositePlayerOps by position, so a field added or moved there must
// be added or moved here too. Pointer and bool results report failure, but the item model entry
// still returns a model with an empty name, as its callers expect a handle.
const CompositePlayerOps kStandIns = {
    [](u32, u32, u32, const float*, float*) -> CompositeBase* {
        Unavailable("CompositeCreatePlayer()");
        return nullptr;
    },
    [](CompositeBase*, u32, u32, u32, u32) { Unavailable("CompositeSetItem()"); },
    [](CompositeBase*) { Unavailable("CompositeClearItems()"); },
    [](CompositeBase*, u32, float*) {
        Unavailable("CompositeSetAppearance()");
        return false;
    },
    [](CompositeBase*, u32, u32, u32, u32) { Unavailable("CompositeSetPartVisibility()"); },
    [](CompositeBase*, CompositeEquipment* out) {
        *out = {};
        return false;
    },
    [](CompositeBase*, u32) { Unavailable("CompositeSetTeamEmblem()"); },
    [](CompositeBase*, u32, const void*) { Unavailable("CompositeSetEmblem()"); },
    [](CompositeBase*) { Unavailable("CompositeRemoveEmblem()"); },
    [](u32 id, CompositeBase*) { return CompositeItemGeometry(id, 0); },
    [](CompositeBase*, u32, const float position[3]) {
        Unavailable("CompositeCreateItemModel()");
        return ModelCreateSimple(u"", position);
    },
};
const CompositePlayerOps* s_player = &kStandIns;

// Holds a reference of its own, taken and released in CompositeSetDefault(), the one place that
// may assign it.
CompositeBase* s_default = nullptr;

// Both kinds share one key, so a lookup accepts either; the name passed here does not tell them
// apart, which is why player calls test IsPlayer().
HandleRecord* HandleFor(CompositeBase* c) {
    return HandleCreate(c, c->IsPlayer() ? "HCompositePlayer" : "HComposite", kKey, nullptr,
                        nullptr);
}

// The handle's composite, a null handle the default.
CompositeBase* OrDefault(HandleRecord* handle) {
    return handle ? CompositeFromHandle(handle) : s_default;
}

// The player composite a player call works on; null (and nothing done) for
// none or another kind.
CompositeBase* Player(HandleRecord* handle, const char* call) {
    CompositeBase* c = OrDefault(handle);
    if (c && c->IsPlayer())
        return c;
    LogPrintfA(2, "%s: not a player composite", call);
    return nullptr;
}

// Needs a composite that is not null. The model handed out is a duplicate handle that the caller
// closes; the composite keeps and closes its own.
HandleRecord* Finish(CompositeBase* c, HModel* model, float* scale, float value) {
    if (model)
        *model = HandleDup(c->model);
    if (scale)
        *scale = value;
    return HandleFor(c);
}

}  // namespace

// Keeps the pointer and copies nothing, so the table must outlive its installation.
void CompositeSetPlayerOps(const CompositePlayerOps* ops) {
    s_player = ops ? ops : &kStandIns;
}

const CompositePlayerOps* CompositeGetPlayerOps() {
    return s_player;
}

u32 CompositeInitialize() {
    return CompositeDataLoad(CPS_DATA_FILE_ID);
}

// Releasing the default may destroy the last live composite, whose destructor then flushes the
// caches once more.
void CompositeShutdown() {
    CompositeCacheFlush();
    CompositeSetDefault(nullptr);
}

CompositeBase* CompositeFromHandle(HandleRecord* handle) {
    if (!handle)
        return nullptr;
    // The cast is valid because HandleFor() stores a plain CompositeBase pointer, never one of a
    // derived type.
    auto* c = static_cast<CompositeBase*>(HandleLookup(handle, kKey));
    ASSERT(c != nullptr);
    return c;
}

HCompositePlayer CompositeCreatePlayer(u32 createFlags, u32 detail, u32 appearance,
                                       const float position[3], HModel* model, float* scale) {
    ASSERT(position != nullptr && detail <= 1);
    // Preset so that a create function that leaves the scale alone yields 1.
    float s = 1.0f;
    CompositeBase* c = s_player->create(createFlags, detail, appearance, position, &s);
    // Both outputs are written on failure too, so a caller may read them without testing the
    // result first.
    if (!c) {
        if (model)
            *model = nullptr;
        if (scale)
            *scale = 1.0f;
        return nullptr;
    }
    ASSERT(c->IsPlayer() && c->model != nullptr);
    return Finish(c, model, scale, s);
}

HComposite CompositeCreateMonster(u32 agent, u32 characterId, const float position[3],
                                  HModel* model, float* scale) {
    float s = 1.0f;
    CompositeBase* c = CompositeMonsterCreate(agent, characterId, position, &s);
    return Finish(c, model, scale, s);
}

HComposite CompositeCreateFromAppearance(u32 modelFile, u32 partFile, const float position[3],
                                         HModel* model, float* scale) {
    CompositeBase* c = CompositeMonsterFromFiles(modelFile, partFile, position);
    return Finish(c, model, scale, 1.0f);
}

void CompositeSetDefault(HandleRecord* handle) {
    // The new reference is taken before the old one is released: setting the current default again
    // would otherwise let its count reach zero in between. The pointer is swapped first as well,
    // so code run by the release already sees the new default.
    CompositeBase* c = CompositeFromHandle(handle);
    if (c)
        c->AddRef();
    CompositeBase* old = s_default;
    s_default = c;
    if (old)
        old->Release();
}

CompositeBase* CompositeGetDefault() {
    return s_default;
}

HModel CompositeGetModel(HandleRecord* handle) {
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr);
    return HandleDup(c->model);
}

u32 CompositeGetSlotItem(HandleRecord* handle, u32 slot) {
    // Unlike in the player calls, a null handle does not stand for the default here; it fails the
    // assertion.
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr && slot < CPS_SLOTS);
    return c->slotItem[slot];
}

void CompositeSetSlotItem(HandleRecord* handle, u32 slot, u32 item, u32 colour) {
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr && slot < CPS_SLOTS);
    // Only the low 16 bits of the colour pass: 0x10000 becomes 0, which SetSlotItem() takes as no
    // override.
    c->SetSlotItem(slot, item, u16(colour));
}

HModel CompositeGetSlotModel(HandleRecord* handle, u32 slot) {
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr && slot < CPS_SLOTS);
    // An item without an attach position shows no model of its own.
    const i32 at = CompositeAttachOfType(c->slotInfo[slot].itemType);
    if (!c->slotItem[slot] || at < 0)
        return nullptr;
    // 4 is the code for an item held in both hands, not an index; such an item is linked at
    // positions 0 and 1, and the model at 0 answers for it. The entry stays null until the item
    // has been linked.
    const HModel m = c->attachModel[at == 4 ? 0 : at];
    return m ? HandleDup(m) : nullptr;
}

u32 CompositeGetSlotClassFlags(HandleRecord* handle, u32 slot) {
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr && slot < CPS_SLOTS);
    return c->GetItemClassFlags(slot);
}

void CompositeSetNpcParts(HandleRecord* handle, u32 agent) {
    CompositeBase* c = CompositeFromHandle(handle);
    ASSERT(c != nullptr);
    CompositeMonsterSetNpcParts(c, agent);
}

void CompositeSetItem(HandleRecord* handle, u32 compositeId, u32 colour, u32 dye) {
    ASSERT(compositeId != 0);
    // The dye flag follows from the value: dye 5 passes CPS_ITEM_DYE and 5, dye 0 passes 0 for
    // both.
    if (CompositeBase* c = Player(handle, "CompositeSetItem()"))
        s_player->setItem(c, compositeId, colour, dye ? CPS_ITEM_DYE : 0, dye);
}

void CompositeClearItems(HandleRecord* handle) {
    if (CompositeBase* c = Player(handle, "CompositeClearItems()"))
        s_player->clearItems(c);
}

bool CompositeSetAppearance(HandleRecord* handle, u32 appearance, float* scale) {
    ASSERT(handle != nullptr || s_default != nullptr);
    CompositeBase* c = Player(handle, "CompositeSetAppearance()");
    // For another kind of composite the table is not called, so the scale is left unwritten.
    return c && s_player->setAppearance(c, appearance, scale);
}

void CompositeSetPartVisibility(HandleRecord* handle, u32 setBase, u32 clearBase, u32 setItem,
                                u32 clearItem) {
    if (CompositeBase* c = Player(handle, "CompositeSetPartVisibility()"))
        s_player->setPartVisibility(c, setBase, clearBase, setItem, clearItem);
}

bool CompositeGetEquipment(HandleRecord* handle, CompositeEquipment* out) {
    ASSERT(out != nullptr);
    *out = {};
    // Uses OrDefault() rather than Player(), so asking about a composite that is no player logs
    // nothing.
    CompositeBase* c = OrDefault(handle);
    return c && c->IsPlayer() && s_player->getEquipment(c, out);
}

void CompositeSetTeamEmblem(HandleRecord* handle, u32 teamColour) {
    if (CompositeBase* c = Player(handle, "CompositeSetTeamEmblem()"))
        s_player->setTeamEmblem(c, teamColour);
}

void CompositeSetEmblem(HandleRecord* handle, const void* record, u32 teamColour) {
    if (CompositeBase* c = Player(handle, "CompositeSetEmblem()"))
        s_player->setEmblem(c, teamColour, record);
}

void CompositeRemoveEmblem(HandleRecord* handle) {
    if (CompositeBase* c = Player(handle, "CompositeRemoveEmblem()"))
        s_player->removeEmblem(c);
}

u32 CompositeGetGeometry(u32 compositeId) {
    return s_player->getCompositeGeometry(compositeId, s_default);
}

HModel CompositeCreateItemModel(u32 itemId, const float position[3]) {
    ASSERT(position != nullptr);
    CompositeSlotInfo info = {};
    if (!CompositeGetClientOps()->getItem(itemId, &info)) {
        LogPrintfA(2, "CompositeCreateItemModel(): unknown item id %u", itemId);
        return ModelCreateSimple(u"", position);
    }
    if (!(info.flags & CPS_ITEM_FLAG_COMPOSITE)) {
        LogPrintfA(2, "CompositeCreateItemModel(): item %u is no composite item", itemId);
        return ModelCreateSimple(u"", position);
    }
    return s_player->createItemModel(s_default, itemId, position);
}
