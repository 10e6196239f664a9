#pragma once
// A character's look: its composite (player or monster) and the swap for a
// transformation, the weapon class that follows what the hands hold, the
// drawn, sheathed and special weapon models, and the link objects hung on
// the character model's attach points (auras, markers, emote props, map
// decorations). Composites, the item client and the character client are
// reached through AvCharModelOps.
#include "Base/rtl/Array.h"
#include "Engine/AgentView/AvViews.h"

constexpr u32 AV_ITEM_TYPE_NONE = 46;

enum : u32 {  // link kinds
    AV_LINK_ATTACK = 0,
    AV_LINK_AURA = 1,
    AV_LINK_MAP_DECOR = 2,
    AV_LINK_NPC_MARKER = 3,
    AV_LINK_EMOTE = 5,
    AV_LINK_STATE_200 = 6,
    AV_LINK_WEAPON_7 = 7,
    AV_LINK_WEAPON_OFF = 8,
    AV_LINK_WEAPON_MAIN = 9,
    AV_LINK_WEAPON_10 = 10,
};

enum : u32 {  // AddLink flags
    AV_LINK_UNIQUE = 0x1,     // not when a live link of the kind and key exists
    AV_LINK_NO_PRELOAD = 0x2, // added even while the file is still loading
};

constexpr u32 AV_ATTACH_FALLBACK = 36543;

namespace IAgentView {

struct LinkObject {
    u32 kind = 0;
    u32 key = 0;
    u32 fading = 0;
    HModel models[2] = {};
};

}  // namespace IAgentView

// What the view keeps of its look.
struct AvCharLook {
    HandleRecord* composite = nullptr;
    HandleRecord* transform = nullptr;  // null: not transformed
    u32 transformId = 0;
    u32 mainItem = 0, offItem = 0;
    u32 mainType = AV_ITEM_TYPE_NONE, offType = AV_ITEM_TYPE_NONE;
    u8 soundClass = 0;
    TArray<IAgentView::LinkObject*> links;  // in the order they were added
};

// Composites (Part of the model system), the item client and the
// character client as the look reads them. Handles returned are new.
struct AvCharModelOps {
    // mode 0 or 2, detail 0 or 1; null when none can be made.
    HandleRecord* (*createPlayer)(u32 mode, u32 detail, u32 appearance, const float position[3],
                                  HModel* model, float* scale);
    HandleRecord* (*createMonster)(AgentId agent, u32 character, const float position[3],
                                   HModel* model, float* scale);
    void (*setItem)(HandleRecord* composite, u32 compositeId, u32 dye, u32 flag);
    void (*setSlot)(HandleRecord* composite, u32 slot, u32 item);
    u32 (*slotItem)(HandleRecord* composite, u32 slot);
    u32 (*slotFlags)(HandleRecord* composite, u32 slot);
    void (*setDefault)(HandleRecord* composite);
    HModel (*compositeModel)(HandleRecord* composite);
    u32 (*hasGeometry)(HModel model);
    float (*fileScale)(HModel model);  // 1 when the file gives none
    u32 (*modelFlags)(HModel model);
    // A weighted range of a sequence: from 0 to `end`, fading in over
    // `fadeIn`, fading out from `fadeOutAt`.
    void (*playRange)(HModel model, u32 index, float end, float fadeIn, float fadeOutAt,
                      float weight);

    // The character client: the agent's appearance record (0 without
    // one), an equipment slot's composite id and dye, and the appearance
    // word of a character record.
    u32 (*appearance)(AgentId agent, u32* out);
    u32 (*equipment)(AgentId agent, u32 slot, u32* dye);
    u32 (*recordAppearance)(u32 character);
    // The item client: 1 and the modifier's value and argument when the
    // item has it.
    u32 (*itemModifier)(u32 item, u32 modifier, u32* value, u32* argument);

    u32 (*mapType)();  // of the current map
    u32 (*preference82)();
    // The marker's model file in column 1..3; 0 for a marker the table
    // does not have.
    u32 (*npcMarkerFile)(u32 marker, u32 column);
};
// Null puts the defaults back (no composites, items without modifiers).
void AvCharModelInstall(const AvCharModelOps* ops);
const AvCharModelOps& AvCharModelOpsGet();

// The view's look, made on first use.
AvCharLook* AvCharLookOf(AvCharView* view);

// Builds or rebuilds the base composite; every link goes at once.
void BuildComposite(AvCharView* view);
void Transform(AvCharView* view, u32 character);
void EndTransform(AvCharView* view);
// Slot 0 main hand, 1 off hand, 2..8 the other composite slots.
void Equip(AvCharView* view, u32 slot, u32 item);
void Unequip(AvCharView* view, u32 slot);
void SetWeaponClass(AvCharView* view, u32 mainItem, u32 offItem);
void RefreshWeaponDisplay(AvCharView* view);
void ApplySheathedDisplay(AvCharView* view);
// The weapon class and sound class of a pair of item types.
void AvCharWeaponClassOf(u32 mainType, u32 offType, u32 mainModifier598, u32 mainSoundArg,
                         u32* weaponClass, u32* soundClass);

// The number of models when above 1, else 0.
u32 AddLink(AvCharView* view, u32 kind, u32 key, u32 file, float scale, u32 flags);
void RemoveLink(AvCharView* view, u32 kind, u32 key);
// Every link but those of `kept` (0xFFFFFFFF: none kept).
void RemoveLinksExcept(AvCharView* view, u32 atOnce, u32 kept);
// The fading links of the kind and key go (their kind-21 trigger).
void AvCharRemoveFadedLinks(AvCharView* view, u32 kind, u32 key);
u32 AvCharLinkCount(AvCharView* view, u32 kind);
// The attach point key of a link kind's model (model 0 or 1).
u32 AvCharLinkAttachKey(AvCharView* view, u32 kind, u32 model, HModel child);

void ShowNpcMarker(AvCharView* view, u32 marker);
void HideNpcMarker(AvCharView* view);

// Emote attachments of the profession: 1 when added.
u32 AvCharAddEmoteLink(AvCharView* view);
u32 AvCharAddEmoteProp(AvCharView* view);
u32 AvCharAddEmoteObject(AvCharView* view);

// A separate copy of the look for interface previews; both new handles.
void CopyComposite(AvCharView* view, HModel* model, HandleRecord** composite);
// A new handle of the main-hand item's model (the character model when
// nothing is held); null before the first Animate.
HModel WeaponModel(AvCharView* view);

// Release of the view: links at once, composites closed.
void AvCharReleaseLook(AvCharView* view);
// The character record's profession and flags (0 without a record).
u32 AvCharRecordProfession(AvCharView* view);
u32 AvCharRecordFlagsOf(u32 character);

struct AvCharPlayCall;
// The model steps of the presentation; 1 when the hook was one of them.
u32 AvCharModelPresent(AvCharView* view, AvCharPlayCall* call);
