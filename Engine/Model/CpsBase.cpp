/*
 * Keeps what each slot of a composite holds and turns it into item models linked to the
 * composite's model. Changing a slot only stores the item record, notes which attach positions it
 * touches and queues the composite; CompositeUpdateAll() later runs LinkItemModels(), which drops
 * the old models and loads, scales, links and dyes the new ones. Costume slots override the files
 * and colours of other slots, so setting one sets its dependants again. One list holds the live
 * composites and another the queued ones, both as plain pointers that the destructor removes. Item
 * facts come from a client table that can be replaced.
 */
#include "Engine/Model/CpsBase.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsInt.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlQuery.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

// Indexed by attach position. A model must be unlinked with the same key it was linked with, so
// LinkItemModels() and ClearAttach() both read this table.
const u32 g_compositeAttachKeys[CPS_ATTACH_POSITIONS] = {0x0932B878, 0x5F19EA9B, 0x00009A20,
                                                         0x002AE38F};

namespace {

// Body costume columns of slots 2, 3, 5 and 6; slot 7 re-sets them in this
// order.
constexpr u32 kCostumeSlots[4] = {5, 3, 6, 2};
// ~0u marks a slot the body costume does not cover. Taken in the order of kCostumeSlots, slots 5,
// 3, 6 and 2 give columns 0, 1, 2 and 3.
u32 CostumeColumn(u32 slot) {
    switch (slot) {
    case 2: return 3;
    case 3: return 1;
    case 5: return 0;
    case 6: return 2;
    default: return ~0u;
    }
}

// Heights from 48 to 96 keep scale 1. Outside that range height / 72 is clamped: 36 gives 0.5 and
// ends at 0.8, 120 gives 1.67 and ends at 1.2.
constexpr float kItemScaleMin = 0.8f;
constexpr float kItemScaleMax = 1.2f;
constexpr float kPlainHeightMin = 48.0f;
constexpr float kPlainHeightMax = 96.0f;
constexpr float kReferenceHeight = 72.0f;

// The profession counts from 0 here, one less than GetProfession() returns. Row 0 means not found,
// and the result 0 means no override.
u32 CostumeBodyTable(u32 file, u32 profession, u32 column) {
    const u32 row = ConstCostumeFindRow(file, profession);
    return row ? ConstCostumeGridGet(row, profession, column) : 0;
}

u32 CostumeHeadTable(u32 file, u32 profession) {
    const u32 row = ConstCostumeFind(file, profession);
    return row ? ConstCostumeGrid2Get(row, profession) : 0;
}

// With these installed no item id is known, so SetSlotItem() treats each one as an empty slot; the
// two costume lookups already read the constant tables.
const CompositeClientOps kStandIns = {
    [](u32, CompositeSlotInfo*) { return false; },
    [](u32, u32*, u32*) { return 0u; },
    [](u32, u32*, u32*) { return false; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    CostumeBodyTable,
    CostumeHeadTable,
};
const CompositeClientOps* s_client = &kStandIns;

// Built on first use, so a composite constructed during static initialisation still finds the list
// ready.
TArray<CompositeBase*>& All() {
    static TArray<CompositeBase*> list;
    return list;
}

TArray<CompositeBase*>& Dirty() {
    static TArray<CompositeBase*> list;
    return list;
}

// Removes the first match only, which is enough because a composite enters each list once. A
// composite that is not in the list is no error; the destructor relies on that.
void Leave(TArray<CompositeBase*>& list, CompositeBase* c) {
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i] == c) {
            list.Delete(i);
            return;
        }
}

// An item's record, or zeros (logged) for an id the item client does not
// know: item ids come from servers.
bool ReadItem(u32 item, CompositeSlotInfo* out) {
    *out = {};
    // The record is cleared again on failure, since the client may have filled part of it.
    if (s_client->getItem(item, out))
        return true;
    *out = {};
    LogPrintfA(2, "Composite: unknown item id %u", item);
    return false;
}

// The geometry file an item record shows.
u32 ItemModelFile(const CompositeSlotInfo& info) {
    // For a composite item the file field holds a composite id that must be resolved to geometry;
    // otherwise it already is the file id. A result of 0 means there is nothing to show.
    if (info.flags & CPS_ITEM_FLAG_COMPOSITE)
        return CompositeItemGeometry(info.file, 0);
    return info.file;
}

// A dyed armour texture: the colour goes through the definition's mask
// when there is one, else over the whole texture.
void DyeItemModel(HModel item, const CompositeSlotInfo& info, u32 file) {
    HGrTexture texture = nullptr;
    ModelGetTexture(item, CPS_BLIT_ARMOR, &texture, nullptr);
    // The mask is the slot's second texture, which the query does not give.
    HGrTexture second = ModelFromHandle(item)->fileDef->secondTextures[CPS_BLIT_ARMOR];
    // Duplicated so that this function owns the mask as it owns the texture, and closes both on
    // each way out.
    HGrTexture mask = second ? HandleDup(second) : nullptr;
    if (!texture) {
        LogPrintfA(2,
                   "Linked item specifies a custom color but uses a model file %xthat does not "
                   "define an armor texture.",
                   file);
        HandleCloseSafe(mask);
        return;
    }
    ColorAdjust a;
    ConstItemColorGet(info.colour, info.flags, info.dye, &a);
    if (mask) {
        // The adjustment is made on a copy. The copy then takes its alpha from the mask, and
        // blending it back writes colour only, so the item keeps its own alpha and the mask
        // decides where the dye shows.
        HGrTexture dyed = GrTextureDuplicate(texture);
        GrTextureAdjustColor(dyed, a.brightness, a.contrast, a.hue, a.saturation, a.lightness);
        GrTextureBlt(dyed, 0, 0, mask, IMG_BLT_ALPHA_ONLY);
        GrTextureBlt(texture, 0, 0, dyed, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
        HandleClose(dyed);
        HandleClose(mask);
    } else {
        GrTextureAdjustColor(texture, a.brightness, a.contrast, a.hue, a.saturation,
                             a.lightness);
    }
    HandleClose(texture);
}

}  // namespace

bool CompositeFilePresent(u32 file) {
    // Either of the two streams is enough. Id 0, an id above FILE_MAX_ID or a missing default
    // archive ends the test before any lookup.
    return file && u64(file) <= FILE_MAX_ID && ArchiveHasDefault() &&
           (ArchiveCheckFile(nullptr, file, MDL_STREAM_BLOATED_MODEL) ||
            ArchiveCheckFile(nullptr, file, 0));
}

void CompositeSetClientOps(const CompositeClientOps* ops) {
    // Slots that are already filled keep the records read through the earlier table until they are
    // set or refreshed.
    s_client = ops ? ops : &kStandIns;
}

const CompositeClientOps* CompositeGetClientOps() {
    return s_client;
}

// 0 to 3 are attach positions, 4 stands for positions 0 and 1 together and -1 for none. Callers
// must sort out -1 and 4 before using the result as an index or a shift.
i32 CompositeAttachOfType(u32 type) {
    switch (type) {
    case 5: case 12: case 15: case 35: return 0;
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42: return 1;
    case 16: return 2;
    case 24: return 3;
    case CPS_ITEM_TYPE_BOTH_HANDS: return 4;
    default: return -1;
    }
}

CompositeBase::CompositeBase() {
    // Slot 0 is a real slot, so a zeroed entry would claim it; hence the explicit none value.
    std::fill(attachSlot, attachSlot + CPS_ATTACH_POSITIONS, u8(CPS_ATTACH_NONE));
    All().Push(this);
}

CompositeBase::~CompositeBase() {
    // The items go first, because unlinking them needs the composite's own model still open.
    for (u32 p = 0; p < CPS_ATTACH_POSITIONS; ++p)
        ClearAttach(p);
    HandleCloseSafe(model);
    model = nullptr;
    Leave(All(), this);
    Leave(Dirty(), this);
    // The last composite to go empties the caches, so nothing cached outlives the composites.
    if (!All().Count())
        CompositeCacheFlush();
}

void CompositeBase::ClearAttach(u32 position) {
    ASSERT(position < CPS_ATTACH_POSITIONS);
    HModel old = attachModel[position];
    if (!old)
        return;
    // Only the model goes; attachSlot and the dirty bits stay, so LinkItemModels() can clear a
    // position and then fill it again from the same slot. The unlink comes before the close
    // because it still needs the handle.
    attachModel[position] = nullptr;
    if (model)
        ModelUnlink(model, g_compositeAttachKeys[position], old);
    HandleClose(old);
}

void CompositeBase::MarkDirty() {
    // Taking it out first keeps one entry per composite. With two, the destructor's single removal
    // would leave a dangling pointer in the list.
    Leave(Dirty(), this);
    Dirty().Push(this);
}

u32 CompositeBase::GetItemClassFlags(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    if (!slotItem[slot])
        return 0;
    const i32 at = CompositeAttachOfType(slotInfo[slot].itemType);
    if (at < 0)
        return 0;
    const HModel m = attachModel[at == 4 ? 0 : at];
    return m ? ModelGetHeaderFlags(m) : 0;
}

// Claims the attach position for the slot, replacing whichever slot had it. It reads the type from
// slotInfo, so the new record must be stored first. Type 16 gives position 2 and dirty bit 4; an
// item for both hands claims positions 0 and 1 with bits 3.
void CompositeBase::RefreshSlot(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    const i32 at = CompositeAttachOfType(slotInfo[slot].itemType);
    if (at < 0)
        return;
    if (at == 4) {
        attachSlot[0] = attachSlot[1] = u8(slot);
        dirtyAttach |= 3;
    } else {
        attachSlot[at] = u8(slot);
        dirtyAttach |= 1u << at;
    }
    MarkDirty();
}

void CompositeBase::ReapplySlot(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    u32 bits = 0;
    // Goes by the positions the slot holds now, not by its item type, so a recolour never takes
    // back a position that another slot has claimed since.
    for (u32 p = 0; p < CPS_ATTACH_POSITIONS; ++p)
        if (attachSlot[p] == slot)
            bits |= 1u << p;
    if (!bits)
        return;
    dirtyAttach |= bits;
    MarkDirty();
}

// Reads the type of the item being removed, so it must run before slotInfo is overwritten. The
// model stays linked until LinkItemModels() handles the dirty bit.
void CompositeBase::RemoveItem(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    const i32 at = CompositeAttachOfType(slotInfo[slot].itemType);
    if (at < 0)
        return;
    const u32 bits = at == 4 ? 3u : 1u << at;
    for (u32 p = 0; p < CPS_ATTACH_POSITIONS; ++p)
        if (bits & (1u << p))
            attachSlot[p] = CPS_ATTACH_NONE;
    dirtyAttach |= bits;
    MarkDirty();
}

bool CompositeBase::IsGeometryReady(HModel) {
    return true;
}

u32 CompositeBase::GetProfession() {
    return CPS_NO_PROFESSION;
}

bool CompositeBase::LinkItemModels() {
    if (!dirtyAttach)
        return true;
    u32 p = 0;
    // Walks a copy of the mask, as the loop clears bits in the original: a mask of 6 skips
    // position 0 and handles 1 and 2.
    for (u32 bits = dirtyAttach; p < CPS_ATTACH_POSITIONS && bits; ++p, bits >>= 1) {
        if (!(bits & 1))
            continue;
        // Cleared before the work, so a position whose file is missing or whose link fails stays
        // empty and is not tried again until something marks it dirty.
        dirtyAttach &= ~(1u << p);
        ClearAttach(p);
        // A removed item ends here, with its old model already unlinked.
        if (attachSlot[p] == CPS_ATTACH_NONE || !model)
            continue;
        const CompositeSlotInfo& info = slotInfo[attachSlot[p]];
        const u32 file = ItemModelFile(info);
        if (!file)
            continue;
        if (!CompositeFilePresent(file)) {
            LogPrintfA(2, "Composite: item model file %#08x is missing", file);
            continue;
        }
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        const float origin[3] = {};
        HModel item = ModelApiCreate(name, origin, MDL_STATE_NO_IMPOSTOR, nullptr);
        if (!IsGeometryReady(item)) {
            HandleClose(item);
            continue;
        }
        float scale = ModelGetFileScale(model);
        // A file scale other than 1 is used as it stands; only for exactly 1 is the scale judged
        // from the model's height.
        if (scale == 1.0f) {
            float a, top, bottom;
            ModelGetBounds(model, 0, &a, &top, &bottom);
            const float h = ModelGetScale(model) * (top - bottom);
            if (h < kPlainHeightMin || h > kPlainHeightMax)
                scale = std::clamp(h / kReferenceHeight, kItemScaleMin, kItemScaleMax);
        }
        ModelSetScale(item, scale);
        // Until the link succeeds the handle belongs to this loop and must be closed here;
        // afterwards attachModel owns it and ClearAttach() closes it.
        if (!ModelLink(model, g_compositeAttachKeys[p], item, 0)) {
            HandleClose(item);
            continue;
        }
        attachModel[p] = item;
        if (!ConstItemColorIsDefault(info.colour, info.flags))
            DyeItemModel(item, info, file);
    }
    ASSERT(dirtyAttach == 0);
    return true;
}

// Stores the costume file that covers the slot, 0 for none, and returns true if it changed or is
// still in force. A profession outside 1 to 10 leaves the stored value alone. Profession 1 with
// slot 5 asks the body table for profession 0, column 0.
bool CompositeBase::UpdateCostumeOverride(u32 slot, u32 item) {
    const u32 profession = GetProfession();
    if (profession == 0 || profession > 10)
        return false;
    u32 c = 0;
    if (slot == CPS_SLOT_COSTUME_BODY || slot == CPS_SLOT_COSTUME_HEAD) {
        CompositeSlotInfo info = {};
        if (item && s_client->getItem(item, &info))
            c = info.file;
    } else if (CostumeColumn(slot) != ~0u) {
        const u32 body = slotItem[CPS_SLOT_COSTUME_BODY];
        if (body)
            c = s_client->costumeBody(slotInfo[CPS_SLOT_COSTUME_BODY].file, profession - 1,
                                      CostumeColumn(slot));
    } else if (slot == CPS_SLOT_HEAD) {
        if (slotItem[CPS_SLOT_COSTUME_HEAD])
            c = s_client->costumeHead(slotInfo[CPS_SLOT_COSTUME_HEAD].file, profession - 1);
    }
    // An unchanged override still counts as a change: its colour may be new, and the true result
    // makes SetSlotItem() carry that on to the dependent slots.
    if (c == slotCostume[slot])
        return c != 0;
    slotCostume[slot] = c;
    return true;
}

void CompositeBase::SetSlotItem(u32 slot, u32 item, u32 colourOverride) {
    ASSERT(slot < CPS_SLOTS);
    CompositeSlotInfo info = {};
    // An item the item client does not know shows nothing of its own.
    if (item && !ReadItem(item, &info))
        item = 0;
    // Must come before slotCostume is read below, since it updates that entry.
    const bool costumeChanged = UpdateCostumeOverride(slot, item);
    const u32 c = slotCostume[slot];
    if (item || c) {
        // The costume's file replaces the item's own. A covered slot also takes colour and dye
        // from its costume slot and ignores the override, so the pieces match; the override counts
        // only for the costume slots themselves.
        if (c) {
            info.file = c;
            info.flags |= CPS_COSTUME_FLAGS;
            if (slot != CPS_SLOT_COSTUME_BODY && slot != CPS_SLOT_COSTUME_HEAD) {
                const CompositeSlotInfo& from =
                    slotInfo[slot == CPS_SLOT_HEAD ? CPS_SLOT_COSTUME_HEAD : CPS_SLOT_COSTUME_BODY];
                info.colour = from.colour;
                info.dye = from.dye;
            } else if (colourOverride) {
                info.colour = u16(colourOverride);
            }
        } else if (colourOverride) {
            info.colour = u16(colourOverride);
            info.flags |= CPS_ITEM_DYE;
        }
        const CompositeSlotInfo& old = slotInfo[slot];
        const bool colourChanged =
            ((info.flags ^ old.flags) & CPS_ITEM_DYE) || info.colour != old.colour;
        // For the same item without a costume, a new colour only marks the positions it already
        // holds, and an equal colour does nothing.
        if (item == slotItem[slot] && !costumeChanged) {
            if (!colourChanged)
                return;
            slotInfo[slot] = info;
            ReapplySlot(slot);
            return;
        }
        // Order matters: the removal reads the old record's type and the refresh below reads the
        // new one's.
        if (slotItem[slot])
            RemoveItem(slot);
        slotItem[slot] = item;
        slotInfo[slot] = info;
        RefreshSlot(slot);
    } else if (slotItem[slot] || costumeChanged) {
        RemoveItem(slot);
        slotInfo[slot] = {};
        slotItem[slot] = 0;
    }
    if (!costumeChanged)
        return;
    // The dependent slots are set again with the items they hold, after this slot's record is
    // stored, because they read their costume file and colour from it. They are not costume slots,
    // so the recursion ends after one level.
    if (slot == CPS_SLOT_COSTUME_HEAD) {
        SetSlotItem(CPS_SLOT_HEAD, slotItem[CPS_SLOT_HEAD], 0);
    } else if (slot == CPS_SLOT_COSTUME_BODY) {
        for (u32 s : kCostumeSlots)
            SetSlotItem(s, slotItem[s], 0);
    }
}

void CompositeUpdateAll() {
    // A copy: the list changes as composites finish.
    TArray<CompositeBase*> pending;
    for (CompositeBase* c : Dirty())
        pending.Push(c);
    // A composite whose LinkItemModels() returns false stays queued for the next call.
    for (CompositeBase* c : pending)
        if (c->LinkItemModels())
            Leave(Dirty(), c);
}

void CompositeRefreshItem(u32 item) {
    // Empty slots hold id 0, so without this test each of them would match.
    if (!item)
        return;
    // The calls below change only the dirty list, so this walk over the live list is not
    // disturbed.
    for (CompositeBase* c : All()) {
        for (u32 slot = 0; slot < CPS_SLOTS; ++slot) {
            if (c->slotItem[slot] != item)
                continue;
            CompositeSlotInfo info;
            ReadItem(item, &info);
            const u32 costume = c->slotCostume[slot];
            if (costume) {
                info.file = costume;
                info.flags |= CPS_COSTUME_FLAGS;
            }
            // A costume slot's colours were copied into the slots it covers, so the new ones must
            // be copied again and those slots marked too.
            if (costume && slot == CPS_SLOT_COSTUME_HEAD) {
                c->slotInfo[CPS_SLOT_HEAD].colour = info.colour;
                c->slotInfo[CPS_SLOT_HEAD].dye = info.dye;
                c->ReapplySlot(CPS_SLOT_HEAD);
            } else if (costume && slot == CPS_SLOT_COSTUME_BODY) {
                for (u32 s : kCostumeSlots) {
                    c->slotInfo[s].colour = info.colour;
                    c->slotInfo[s].dye = info.dye;
                }
                for (u32 s : kCostumeSlots)
                    c->ReapplySlot(s);
            } else if (costume) {
                // The covered slot keeps its costume's colours, as in SetSlotItem(), whatever the
                // item's new record says.
                const CompositeSlotInfo& from =
                    c->slotInfo[slot == CPS_SLOT_HEAD ? CPS_SLOT_COSTUME_HEAD : CPS_SLOT_COSTUME_BODY];
                info.colour = from.colour;
                info.dye = from.dye;
            }
            c->slotInfo[slot] = info;
            c->ReapplySlot(slot);
        }
    }
}

u32 CompositeLiveCount() {
    return All().Count();
}

// Counts composites, not attach positions: one with three dirty positions adds 1.
u32 CompositeDirtyCount() {
    return Dirty().Count();
}
