#pragma once
// What every composite shares: one model, nine item slots and four attach
// positions at which item models are linked to the model, and membership in
// the list of all composites and the list of those with work pending. The
// character, item and mission clients are reached through an installable
// table, so that their ids (which come from servers) are checked here.
// Interactive thread only.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlModel.h"

constexpr u32 CPS_SLOTS = 9;
constexpr u32 CPS_ATTACH_POSITIONS = 4;
constexpr u32 CPS_ATTACH_NONE = 9;
constexpr u32 CPS_SLOT_COSTUME_BODY = 7;
constexpr u32 CPS_SLOT_COSTUME_HEAD = 8;
constexpr u32 CPS_SLOT_HEAD = 4;
constexpr u32 CPS_NO_PROFESSION = 11;
constexpr u32 CPS_ITEM_TYPE_BOTH_HANDS = 32;
constexpr u32 CPS_ITEM_DYE = 0x20000000;
constexpr u32 CPS_COSTUME_FLAGS = 0x20000006;

// The attach point keys of positions 0-3.
extern const u32 g_compositeAttachKeys[CPS_ATTACH_POSITIONS];

// The appearance part of an item record, as the item client keeps it.
struct CompositeSlotInfo {
    u32 file;  // model file, or a composite id with flag 4
    u8 itemType;
    u8 dye;
    u16 colour;
    u32 word;
    u32 flags;  // 4: composite item; 0x20000000: the colour is a dye
};
static_assert(sizeof(CompositeSlotInfo) == 16);

// The neighbours composites read. Every call is safe with any id: unknown
// ids answer false or 0.
struct CompositeClientOps {
    // The item's record; false for an id the item client does not know.
    bool (*getItem)(u32 itemId, CompositeSlotInfo* out);
    // The next composite id of the agent's character; 0 at the end.
    u32 (*enumCompositeData)(u32 agent, u32* cursor, u32* compositeId);
    // Model file and skin texture file (0: none); false for an unknown id.
    bool (*getCharacter)(u32 characterId, u32* modelFile, u32* skinFile);
    // Flags of the agent's character record (0 for an unknown agent).
    u32 (*getAgentFlags)(u32 agent);
    // Hue, saturation and value shifts (signed bytes 0-2), scale percent.
    u32 (*getAgentTint)(u32 agent);
    // 0: a map with districts, 1: a competitive map.
    u32 (*getInstanceType)();
    // The costume cells: the body table's cell in column 0-3 of the row
    // keyed by `file`, the headgear table's; 0 when there is no row.
    u32 (*costumeBody)(u32 file, u32 professionIndex, u32 column);
    u32 (*costumeHead)(u32 file, u32 professionIndex);
};
// Null restores the stand-ins: no item, character or agent is known and
// the costume cells are the game tables'.
void CompositeSetClientOps(const CompositeClientOps* ops);
const CompositeClientOps* CompositeGetClientOps();

enum : u32 {
    CPS_CHAR_FROM_COMPOSITES = 0x4,
    CPS_CHAR_SILENT_OUTSIDE_PVP = 0x8000,
};

class CompositeBase : public RefObject {
public:
    CompositeBase();
    ~CompositeBase() override;

    virtual u32 GetItemClassFlags(u32 slot);
    virtual void RefreshSlot(u32 slot);
    virtual void ReapplySlot(u32 slot);
    virtual void RemoveItem(u32 slot);
    virtual bool LinkItemModels();
    virtual bool IsGeometryReady(HModel model);
    virtual u32 GetProfession();
    // Whether the calls of the player composite apply.
    virtual bool IsPlayer() const { return false; }

    void SetSlotItem(u32 slot, u32 item, u32 colourOverride);
    // Puts the composite at the end of the list of pending work.
    void MarkDirty();
    // Closes the model of the attach position, if any, unlinking it first.
    void ClearAttach(u32 position);

    HModel model = nullptr;
    u32 dirtyAttach = 0;
    HModel attachModel[CPS_ATTACH_POSITIONS] = {};
    u8 attachSlot[CPS_ATTACH_POSITIONS];
    CompositeSlotInfo slotInfo[CPS_SLOTS] = {};
    u32 slotItem[CPS_SLOTS] = {};
    u32 slotCostume[CPS_SLOTS] = {};

private:
    bool UpdateCostumeOverride(u32 slot, u32 item);
};

// The attach position of an item type: 0-3, 4 for both 0 and 1, -1 none.
i32 CompositeAttachOfType(u32 itemType);

// Calls LinkItemModels of every composite with pending work; those that
// finish leave the list.
void CompositeUpdateAll();
// Re-reads the item into every slot that holds it.
void CompositeRefreshItem(u32 item);
u32 CompositeLiveCount();
u32 CompositeDirtyCount();
