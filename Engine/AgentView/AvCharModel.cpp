// Composites, equipment, weapon display and link objects of the character
// views.
#include "Engine/AgentView/AvCharModel.h"

#include <algorithm>
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Text/ConstTables.h"

using IAgentView::LinkObject;

namespace {

// Serves as a link kind that no link has, so that RemoveLinksExcept spares none, and as "leave the
// weapon class alone" in RefreshWeaponDisplay.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kRecordIdleVariations = 0x200;
// Bits 16 to 30 of the state flags: RefreshWeaponDisplay reads the stance from the low eight of
// them and a second state from the upper seven.
constexpr u32 kStanceBits = 0x7fff0000u;
constexpr u32 kSheathed = 0x8000;
constexpr float kScaleLow = 0.05f;
constexpr float kScaleHigh = 20.0f;
constexpr u32 kDecorFile = 14930;
constexpr u32 kAttackLinkFile = 8502;
constexpr u32 kState200File = 195371;
constexpr u32 kEmotePropKey = 0x43394f1d;
constexpr u32 kCopySequence = 0x8985fc38;
constexpr u32 kHandSecond = 1595533979;
constexpr u32 kHandFirst = 154318968;

// With these in place composites cannot be made, so BuildComposite logs and keeps the old look.
// The entries are positional and must follow the member order of AvCharModelOps.
const AvCharModelOps kModelDefaults = {
    [](u32, u32, u32, const float*, HModel* model, float* scale) -> HandleRecord* {
        *model = nullptr;
        *scale = 1.0f;
        return nullptr;
    },
    [](AgentId, u32, const float*, HModel* model, float* scale) -> HandleRecord* {
        *model = nullptr;
        *scale = 1.0f;
        return nullptr;
    },
    [](HandleRecord*, u32, u32, u32) {},
    [](HandleRecord*, u32, u32) {},
    [](HandleRecord*, u32) -> u32 { return 0; },
    [](HandleRecord*, u32) -> u32 { return 0; },
    [](HandleRecord*) {},
    [](HandleRecord*) -> HModel { return nullptr; },
    [](HModel) -> u32 { return 1; },
    [](HModel) { return 1.0f; },
    [](HModel) -> u32 { return 0; },
    [](HModel, u32, float, float, float, float) {},
    [](AgentId, u32* out) -> u32 {
        *out = 0;
        return 0;
    },
    [](AgentId, u32, u32* dye) -> u32 {
        *dye = 0;
        return 0;
    },
    [](u32) -> u32 { return 0; },
    [](u32, u32, u32*, u32*) -> u32 { return 0; },
    []() -> u32 {
        const u32 map = AvWorld().missionMapId();
        return map < CONST_MISSION_COUNT ? ConstMissionGet(map)->mapType : 0;
    },
    []() -> u32 { return 0; },
    [](u32 marker, u32 column) -> u32 {
        if (marker >= CONST_NPC_BANG_COUNT || column < 1 || column > 3)
            return 0;
        return ConstNpcBangGet(marker)->files[column - 1];
    },
};
const AvCharModelOps* s_modelOps = &kModelDefaults;

const AvCharModelOps& Ops() {
    return *s_modelOps;
}

// Kinds 4, 5 and 7 carry two models, which AvCharLinkAttachKey places at kHandFirst and
// kHandSecond.
u32 LinkModels(u32 kind) {
    return kind == 4 || kind == 5 || kind == 7 ? 2 : 1;
}

// The weapon sound map: weapon type to hit kind.
u32 WeaponSoundKind(u32 type) {
    switch (type) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}

// No item, an unreported item and an out-of-range type all become AV_ITEM_TYPE_NONE, so callers
// can switch on the result without further checks.
u32 ItemType(u32 item) {
    if (item == 0)
        return AV_ITEM_TYPE_NONE;
    AvItemRecord r = {};
    if (!AvClient().itemRecord(item, &r) || r.type >= AV_ITEM_TYPE_NONE)
        return AV_ITEM_TYPE_NONE;
    return r.type;
}

// A transformation covers the base composite, which stays alive underneath so that EndTransform
// can return to it.
HandleRecord* Current(const AvCharLook* look) {
    return look->transform ? look->transform : look->composite;
}

AvCharAnim* CurrentSet(const AvCharView* v) {
    return v->m_transformSet ? v->m_transformSet : v->m_baseSet;
}

u32 StateFlags(const AvCharView* v) {
    return v->m_copy.stateFlags;
}

// Reaches the visible composite only; during a transformation the base composite keeps what it
// held.
void SetHand(AvCharView* v, u32 slot, u32 item) {
    AvCharLook* look = AvCharLookOf(v);
    if (HandleRecord* c = Current(look))
        Ops().setSlot(c, slot, item);
}

// A composite scale from model data: kept strictly inside the range.
float SaneScale(AvCharView* v, float scale) {
    // Both bounds are exclusive, so an out-of-range value is moved to the nearest float inside: 25
    // becomes just under 20, and 0 just over 0.05.
    if (scale > kScaleLow && scale < kScaleHigh)
        return scale;
    LogPrintfA(2, "AvChar: composite scale %g of agent %u clamped", double(scale), v->m_agent);
    if (!(scale > kScaleLow))  // NaN too
        return std::nextafter(kScaleLow, kScaleHigh);
    return std::nextafter(kScaleHigh, kScaleLow);
}

// A new weapon class restarts the animation only while type 2 or 3 is playing; other types are
// left to run on. The caller must have stored the new class already.
void ReplayRestingIn(AvCharView* v, u32 oldClass) {
    if (v->m_weaponClass != oldClass && (v->m_animType == 2 || v->m_animType == 3))
        AvCharPlayType(v, AvCharRestingAnimation(v), AV_ANIM_UNLIMITED);
}

u32 IsPlayerMap() {
    const u32 type = Ops().mapType();
    return type == 3 || type == 19;
}

void AddMapDecoration(AvCharView* v) {
    if (v->m_player && IsPlayerMap())
        AddLink(v, AV_LINK_MAP_DECOR, 0, kDecorFile, 0.0f, AV_LINK_NO_PRELOAD);
}

// The attach key is worked out again rather than stored, and it depends on the view's current
// animation set. Links must therefore be freed while the model and set they were attached with are
// still in place. The caller takes the link out of the list.
void FreeLink(AvCharView* v, LinkObject* link) {
    for (u32 i = 0; i < 2; ++i) {
        HModel m = link->models[i];
        if (!m)
            continue;
        if (v->m_model)
            AvModelExt().detach(v->m_model, AvCharLinkAttachKey(v, link->kind, i, m), m);
        HandleClose(m);
    }
    delete link;
}

// Ends the matching links; `all` takes fading ones too (at once only).
void EndLinks(AvCharView* v, u32 atOnce, bool (*match)(const LinkObject*, u32, u32), u32 a,
              u32 b) {
    AvCharLook* look = AvCharLookOf(v);
    TArray<LinkObject*> kept;
    TArray<LinkObject*> gone;
    for (LinkObject* link : look->links) {
        // A link that is already fading is kept, so its end is not requested a second time and no
        // second trigger is made.
        if (!match(link, a, b) || (link->fading && !atOnce)) {
            kept.Push(link);
            continue;
        }
        // With two models the longer ending counts, so neither is cut short.
        float need = 0.0f;
        for (HModel m : link->models)
            if (m)
                need = std::max(need, AvModelExt().requestEnd(m, 1));
        // A link with no ending to play, or with an unusable time, goes now, since no trigger
        // could sensibly be set for it.
        if (atOnce || !(need > 0.0f) || !std::isfinite(need)) {
            gone.Push(link);
            continue;
        }
        // The link stays in the list while it fades; the trigger carries its kind and key, by
        // which AvCharRemoveFadedLinks finds it again.
        link->fading = 1;
        v->CreateTrigger(AV_CTRIG_FADED_LINKS, need, link->kind, link->key);
        kept.Push(link);
    }
    // The list is rebuilt before anything is freed, so it never holds a deleted link.
    look->links.Truncate(0);
    for (LinkObject* link : kept)
        look->links.Push(link);
    for (LinkObject* link : gone)
        FreeLink(v, link);
}

bool MatchKindKey(const LinkObject* l, u32 kind, u32 key) {
    return l->kind == kind && l->key == key;
}
bool MatchKind(const LinkObject* l, u32 kind, u32) {
    return l->kind == kind;
}
bool MatchAllBut(const LinkObject* l, u32 kept, u32) {
    return l->kind != kept;
}
bool MatchWeapon(const LinkObject* l, u32, u32) {
    return l->kind >= 7 && l->kind <= 10;
}
// Spares the marker with the given key, so showing the same marker again does not restart it.
bool MatchKind3Other(const LinkObject* l, u32 key, u32) {
    return l->kind == AV_LINK_NPC_MARKER && l->key != key;
}

struct DisplayModel {
    u32 file;
    u32 kind;
};

}  // namespace

// Only the pointer is kept, so the table must outlive its use.
void AvCharModelInstall(const AvCharModelOps* ops) {
    s_modelOps = ops ? ops : &kModelDefaults;
}

const AvCharModelOps& AvCharModelOpsGet() {
    return *s_modelOps;
}

// Creates the look on demand. Code that must not bring one into being, such as AvCharReleaseLook
// and AvCharLinkCount, reads m_look directly.
AvCharLook* AvCharLookOf(AvCharView* v) {
    if (!v->m_look)
        v->m_look = new AvCharLook();
    return v->m_look;
}

u32 AvCharRecordFlagsOf(u32 character) {
    AvCharRecordInfo info = {};
    AvCharOpsGet().characterRecord(character, &info);
    return info.flags;
}

u32 AvCharRecordProfession(AvCharView* v) {
    AvCharRecordInfo info = {};
    AvCharOpsGet().characterRecord(v->m_character, &info);
    return info.profession;
}

// Composites.

void BuildComposite(AvCharView* v) {
    AvCharLook* look = AvCharLookOf(v);
    // Detail 0 is asked for the own character, in instance type 1 or when preference82 is set;
    // otherwise detail 1.
    const u32 detail = ((v->m_viewFlags & AV_CHAR_OWN) || AvMapGetInstanceType() == 1 ||
                        Ops().preference82())
                           ? 0
                           : 1;
    HModel model = nullptr;
    float scale = 1.0f;
    HandleRecord* c = nullptr;
    u32 appearance = 0;
    // An agent with a reported appearance is built from it and dressed slot by slot. A player
    // without one falls back to the appearance in its character record, and the rest are built as
    // monsters.
    if (Ops().appearance(v->m_agent, &appearance)) {
        c = Ops().createPlayer(0, detail, appearance, v->m_position, &model, &scale);
        if (c) {
            for (u32 slot = 0; slot < 5; ++slot) {
                u32 dye = 0;
                const u32 id = Ops().equipment(v->m_agent, slot, &dye);
                if (!id)
                    continue;
                // The id in slot 2 is first tried as a model file of its own. If that yields
                // geometry it is attached directly and the slot is done; otherwise the id is
                // treated like those of the other slots.
                if (slot == 2 && model) {
                    char16_t name[FILE_NAME_CHARS];
                    HModel part = AvFileIdToName(id, name) ? AvModel().create(name, v->m_position, 0)
                                                           : nullptr;
                    const u32 drawn = part && Ops().hasGeometry(part);
                    if (drawn)
                        AvModelExt().attach(model, AvModelExt().linkLocation(part), part, 0);
                    HandleCloseSafe(part);
                    if (drawn)
                        continue;
                }
                // The low 16 bits are the item and the upper bits its third argument, with 43 when
                // they are empty: 0x50012 gives item 0x12 with 5, and 0x12 alone gives item 0x12
                // with 43.
                Ops().setItem(c, id & 0xffff, dye, id > 0xffff ? id >> 16 : 43);
            }
        }
    } else if (v->m_player) {
        c = Ops().createPlayer(0, detail, Ops().recordAppearance(v->m_character), v->m_position,
                               &model, &scale);
    } else {
        c = Ops().createMonster(v->m_agent, v->m_character, v->m_position, &model, &scale);
    }
    // This check comes before the old look is touched, so a failure changes nothing.
    if (!c || !model) {
        // The old look stays rather than leaving the character invisible.
        LogPrintfA(2, "AvChar: no composite for agent %u (character %u)", v->m_agent,
                   v->m_character);
        HandleCloseSafe(c);
        HandleCloseSafe(model);
        return;
    }
    // Links come off first because detaching them needs the old model and animation set, which are
    // replaced below.
    RemoveLinksExcept(v, 1, kNone);
    AvCharAnimRelease(v->m_baseSet);
    v->m_baseSet = nullptr;
    HandleCloseSafe(look->composite);
    look->composite = c;
    // During a transformation the new base is only stored: the visible model stays, and
    // EndTransform fetches the base model from the composite later.
    if (!look->transform) {
        v->SetModel(model);
        AvCharSetBaseSet(v, AvCharAnimGet(model, AvCharRecordFlagsOf(v->m_character) &
                                                     kRecordIdleVariations));
    } else {
        AvCharSetBaseSet(v, AvCharAnimGet(model, AvCharRecordFlagsOf(v->m_character) &
                                                     kRecordIdleVariations));
    }
    HandleClose(model);
    if (!look->transform)
        AddMapDecoration(v);
    if (v->m_viewFlags & AV_CHAR_OWN)
        Ops().setDefault(c);
    scale = SaneScale(v, scale);
    if (!look->transform)
        v->SetScale(scale, 1);
}

// Puts a monster composite over the base one, which is kept. Calling it again while transformed
// replaces the earlier transformation; on failure the current look stays.
void Transform(AvCharView* v, u32 character) {
    AvCharLook* look = AvCharLookOf(v);
    HModel model = nullptr;
    float scale = 1.0f;
    HandleRecord* c = Ops().createMonster(v->m_agent, character, v->m_position, &model, &scale);
    if (!c || !model) {
        LogPrintfA(2, "AvChar: no transform composite %u for agent %u", character, v->m_agent);
        HandleCloseSafe(c);
        HandleCloseSafe(model);
        return;
    }
    look->transformId = character;
    // As in BuildComposite, links are detached while the old model and set still exist.
    RemoveLinksExcept(v, 1, kNone);
    AvCharAnimRelease(v->m_transformSet);
    v->m_transformSet = nullptr;
    HandleCloseSafe(look->transform);
    // The flash sits on the model that is about to be replaced, so the effect and its flag are
    // cleared before SetModel; afterwards m_model would be the wrong one.
    if (v->m_viewFlags & AV_CHAR_HIT_FLASH) {
        if (v->m_model)
            AvScene().modelRemoveEffect(v->m_model, 8);
        v->m_viewFlags &= ~AV_CHAR_HIT_FLASH;
    }
    look->transform = c;
    v->SetModel(model);
    v->m_transformSet =
        AvCharAnimGet(model, AvCharRecordFlagsOf(character) & kRecordIdleVariations);
    HandleClose(model);
    v->SetScale(SaneScale(v, scale), 1);
    Ops().setSlot(c, 0, look->mainItem);
    Ops().setSlot(c, 1, look->offItem);
    u32 key, index;
    // Animation type 15 plays if the new set has it for the current weapon class; otherwise the
    // view goes straight to idle.
    if (AvCharAnimLookup(v->m_transformSet, v->m_weaponClass, 15, &key, &index))
        AvCharPlayAnimation(v, 15, key, i32(index), AV_ANIM_UNLIMITED);
    else
        AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
    RefreshWeaponDisplay(v);
}

// Without a base model there is nothing to show, so the transformation is kept rather than leaving
// the view empty.
void EndTransform(AvCharView* v) {
    AvCharLook* look = AvCharLookOf(v);
    HModel base = look->composite ? Ops().compositeModel(look->composite) : nullptr;
    if (!base) {
        // Nothing to go back to; the transformed look stays.
        LogPrintfA(2, "AvChar: transformation of agent %u ends without a base composite",
                   v->m_agent);
        return;
    }
    RemoveLinksExcept(v, 1, kNone);
    AvCharAnimRelease(v->m_transformSet);
    v->m_transformSet = nullptr;
    HandleCloseSafe(look->transform);
    // Has to be null before the refresh below, because SetHand would otherwise go on addressing
    // the closed transform composite.
    look->transform = nullptr;
    v->SetModel(base);
    HandleClose(base);
    // The decoration was removed with the other links and needs the new model to attach to, so it
    // is added again after SetModel.
    AddMapDecoration(v);
    look->transformId = 0;
    AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
    RefreshWeaponDisplay(v);
}

// Builds a second figure with the look the view has now. Both results belong to the caller, and
// either may be null.
void CopyComposite(AvCharView* v, HModel* model, HandleRecord** composite) {
    AvCharLook* look = AvCharLookOf(v);
    float scale = 1.0f;
    *model = nullptr;
    if (look->transform) {
        *composite = Ops().createMonster(v->m_agent, look->transformId, v->m_position, model, &scale);
    } else if (v->m_player) {
        *composite = Ops().createPlayer(0, 1, Ops().recordAppearance(v->m_character), v->m_position,
                                        model, &scale);
        // A composite made from the record alone lacks the worn equipment, so the nine slots are
        // copied from the live one.
        if (*composite && look->composite)
            for (u32 slot = 0; slot < 9; ++slot)
                Ops().setSlot(*composite, slot, Ops().slotItem(look->composite, slot));
    } else {
        *composite = Ops().createMonster(v->m_agent, v->m_character, v->m_position, model, &scale);
    }
    if (*model)
        AvModel().playSequence(*model, kCopySequence, 0);
}

// Returns the main-hand item's model, or the character's own model if there is none. The fallback
// is duplicated, so the caller closes the result either way. Null when the view is not animated or
// has no model.
HModel WeaponModel(AvCharView* v) {
    AvCharLook* look = AvCharLookOf(v);
    if (!(v->m_flags & AV_FLAG_ANIMATED) || !v->m_model)
        return nullptr;
    if (look->mainItem && Current(look))
        if (HModel m = AvModelExt().createItemModel(look->mainItem, v->m_position))
            return m;
    return HandleDup(v->m_model);
}

// Weapons.

void AvCharWeaponClassOf(u32 mainType, u32 offType, u32 modifier598, u32 soundArg, u32* weaponClass,
                         u32* soundClass) {
    // Unlisted types leave both classes at 0. For types 22 and 26 the sound class comes from
    // soundArg instead of the item type: an argument of 7 gives 10.
    u32 c = 0, s = 0;
    switch (mainType) {
    case 2: c = 2; s = 2; break;
    case 5: c = 4; s = 1; break;
    case 6: c = modifier598 ? 3 : 6; break;
    case 15: c = 3; s = 3; break;
    case 22: c = 7; s = WeaponSoundKind(soundArg); break;
    case 26: c = 8; s = WeaponSoundKind(soundArg); break;
    case 27: c = 2; s = 7; break;
    case 28: case 42: c = 5; break;
    case 32: c = 9; s = 4; break;
    case 35: c = 10; s = 5; break;
    case 36: c = 11; s = 6; break;
    default: break;
    }
    // An off-hand item of type 24 overrides the class but not the sound: main type 27 with it
    // gives class 1 and still sound 7. Main types 22 and 36 keep their own class.
    if (offType == 24 && mainType != 22 && mainType != 36)
        c = 1;
    *weaponClass = c;
    *soundClass = s;
}

// Takes both hands at once, since the class depends on the pair; callers pass the stored item for
// the hand that does not change.
void SetWeaponClass(AvCharView* v, u32 mainItem, u32 offItem) {
    AvCharLook* look = AvCharLookOf(v);
    look->mainItem = mainItem;
    look->offItem = offItem;
    look->mainType = ItemType(mainItem);
    look->offType = ItemType(offItem);
    // The preset 14 is not in the WeaponSoundKind map, so a weapon without modifier 587 gets that
    // map's default, 3. Modifier 598 counts by its value, 587 by its argument.
    u32 value = 0, argument = 0, m598 = 0, arg587 = 14;
    if (mainItem && Ops().itemModifier(mainItem, 598, &value, &argument))
        m598 = value;
    if (mainItem && Ops().itemModifier(mainItem, 587, &value, &argument))
        arg587 = argument;
    u32 c, s;
    AvCharWeaponClassOf(look->mainType, look->offType, m598, arg587, &c, &s);
    const u32 old = v->m_weaponClass;
    v->m_weaponClass = u8(c);
    look->soundClass = u8(s);
    ReplayRestingIn(v, old);
}

// Slots 0 and 1 are the main and off hand and also decide the weapon class; slots 2 to 8 only
// change the base composite.
void Equip(AvCharView* v, u32 slot, u32 item) {
    if (slot > 8) {
        LogPrintfA(2, "(AgentId=%d) equipped item #%d into slot %u", v->m_agent, item, slot);
        return;
    }
    // An emptied hand changes the weapon class too, which Unequip takes care of.
    if (slot <= 1 && item == 0) {
        Unequip(v, slot);
        return;
    }
    // The character client empties a slot with item 0, which no item is.
    if (item == 0) {
        if (AvCharLook* look = v->m_look; look && look->composite)
            Ops().setSlot(look->composite, slot, 0);
        return;
    }
    // An item the client has no record of leaves the slot as it was.
    if (!AvClient().itemExists(item)) {
        LogPrintfA(2, "(AgentId=%d) equipped unreported item #%d", v->m_agent, item);
        return;
    }
    AvCharLook* look = AvCharLookOf(v);
    if (slot <= 1) {
        SetWeaponClass(v, slot == 0 ? item : look->mainItem, slot == 1 ? item : look->offItem);
        if (StateFlags(v) & kStanceBits) {
            RefreshWeaponDisplay(v);
            return;
        }
        if (slot == 0 && (StateFlags(v) & kSheathed)) {
            ApplySheathedDisplay(v);
            return;
        }
    }
    // Hand items go to both composites, so the right weapon is there when a transformation ends.
    // Other slots do not concern the transformed look.
    if (look->composite)
        Ops().setSlot(look->composite, slot, item);
    if (look->transform && slot <= 1)
        Ops().setSlot(look->transform, slot, item);
}

void Unequip(AvCharView* v, u32 slot) {
    if (slot > 1)
        return;
    AvCharLook* look = AvCharLookOf(v);
    const u32 held = slot == 0 ? look->mainItem : look->offItem;
    // An already empty hand skips the class update, and with it a needless restart of the resting
    // animation.
    if (held)
        SetWeaponClass(v, slot == 0 ? 0 : look->mainItem, slot == 1 ? 0 : look->offItem);
    if (StateFlags(v) & kStanceBits) {
        RefreshWeaponDisplay(v);
        // RefreshWeaponDisplay returns early in several cases without touching the hands, so an
        // empty hand is cleared here explicitly.
        if (!look->mainItem)
            SetHand(v, 0, 0);
        if (!look->offItem)
            SetHand(v, 1, 0);
        return;
    }
    if (slot == 0 && (StateFlags(v) & kSheathed)) {
        ApplySheathedDisplay(v);
        return;
    }
    SetHand(v, slot, 0);
}

void RefreshWeaponDisplay(AvCharView* v) {
    AvCharLook* look = AvCharLookOf(v);
    EndLinks(v, 0, MatchWeapon, 0, 0);
    const u32 flags = StateFlags(v);
    // For example, flags 0x01050000 give stance 5 and state 1.
    const u32 stance = (flags >> 16) & 0xff;
    const u32 state = (flags >> 24) & 0x7f;
    // With both hands empty there is nothing to replace, except in stance 5, which shows a model
    // even for bare hands.
    if (!look->mainItem && !look->offItem && stance != 5)
        return;
    // Back to the real items. SetWeaponClass is called with unchanged items because it works out
    // the class again, which a stance may have overwritten.
    if (look->mainType == 6 || !(flags & kStanceBits)) {
        SetHand(v, 0, look->mainItem);
        SetHand(v, 1, look->offItem);
        SetWeaponClass(v, look->mainItem, look->offItem);
        return;
    }
    const bool swordLike = look->mainType == 2 || look->mainType == 27;
    // Stance 3 applies to main types 2 and 27 only; with other weapons the hands and class stay as
    // they are.
    if (stance == 3 && !swordLike)
        return;
    DisplayModel main = {0, 0}, off = {0, 0};
    u32 wanted = kNone;
    switch (stance) {
    case 1: main = {369360, AV_LINK_WEAPON_MAIN}; wanted = 11; break;
    case 2:
        main = {369359, AV_LINK_WEAPON_MAIN};
        off = {369356, AV_LINK_WEAPON_10};
        wanted = 1;
        break;
    case 3: main = {14392, AV_LINK_WEAPON_MAIN}; wanted = 1; break;
    case 5: main = {14392, AV_LINK_WEAPON_MAIN}; wanted = 2; break;
    default: break;
    }
    // The state is applied after the stance and wins over it. Stance 2 with state 1 keeps main
    // file 369359 and class 1, but the off hand becomes 175885 instead of 369356.
    if (state == 1) {
        off = {175885, AV_LINK_WEAPON_OFF};
    } else if (state == 2 && look->mainType == 2) {
        off = {230701, AV_LINK_WEAPON_OFF};
        wanted = 9;
    }
    // Where a link stands in for a weapon the composite's hand is emptied, so the two are not
    // drawn together.
    if (main.file) {
        SetHand(v, 0, 0);
        AddLink(v, main.kind, 0, main.file, 0.0f, AV_LINK_NO_PRELOAD);
    } else {
        SetHand(v, 0, look->mainItem);
    }
    if (off.file) {
        SetHand(v, 1, 0);
        AddLink(v, off.kind, 0, off.file, 0.0f, AV_LINK_NO_PRELOAD);
    } else {
        SetHand(v, 1, look->offItem);
    }
    // Only the animation class is overridden; the sound class stays that of the item actually
    // held.
    if (wanted != kNone) {
        const u32 old = v->m_weaponClass;
        v->m_weaponClass = u8(wanted);
        ReplayRestingIn(v, old);
    }
}

// Handles both directions: with the sheathed bit set the main hand is swapped for a link model,
// and with it clear the item returns. Stance bits take precedence, since RefreshWeaponDisplay owns
// the display then.
void ApplySheathedDisplay(AvCharView* v) {
    if (StateFlags(v) & kStanceBits)
        return;
    AvCharLook* look = AvCharLookOf(v);
    EndLinks(v, 0, MatchWeapon, 0, 0);
    if (!look->mainItem)
        return;
    DisplayModel sheathed = {0, 0};
    switch (look->mainType) {
    case 2: sheathed = {153621, AV_LINK_WEAPON_MAIN}; break;
    case 5: sheathed = {153624, AV_LINK_WEAPON_OFF}; break;
    case 15: sheathed = {153627, AV_LINK_WEAPON_OFF}; break;
    case 22: sheathed = {153630, AV_LINK_WEAPON_MAIN}; break;
    case 26: sheathed = {153633, AV_LINK_WEAPON_MAIN}; break;
    case 27: sheathed = {153636, AV_LINK_WEAPON_MAIN}; break;
    case 32: sheathed = {164529, AV_LINK_WEAPON_7}; break;
    case 35: sheathed = {265607, AV_LINK_WEAPON_OFF}; break;
    case 36: sheathed = {265608, AV_LINK_WEAPON_MAIN}; break;
    default: break;
    }
    // Type 6 and types without a sheathed model stay in the hand even when the bit is set.
    if (look->mainType == 6 || !(StateFlags(v) & kSheathed) || !sheathed.file) {
        SetHand(v, 0, look->mainItem);
        return;
    }
    AddLink(v, sheathed.kind, 0, sheathed.file, 0.0f, AV_LINK_NO_PRELOAD);
    SetHand(v, 0, 0);
}

// Link objects.

u32 AvCharLinkAttachKey(AvCharView* v, u32 kind, u32 model, HModel child) {
    // The result depends on the view's current animation set, so attaching and detaching agree
    // only if that set has not changed in between.
    u32 key;
    switch (kind) {
    case 0: case 9: key = 0x5f19ea9b; break;
    case 2: key = 39456; break;
    case 3: key = AV_ATTACH_FALLBACK; break;
    // The model index picks the hand: 0 goes to kHandFirst, 1 to kHandSecond.
    case 4: case 5: case 7: key = model == 1 ? kHandSecond : kHandFirst; break;
    case 8: key = 0x932b878; break;
    case 10: key = 2810767; break;
    default: key = child ? AvModelExt().linkLocation(child) : 0; break;
    }
    AvCharAnim* set = CurrentSet(v);
    // A point that the current set lacks falls back to the common one, so the link is still
    // attached.
    if (key == 0 || !set || !AvCharAnimHasAttachPoint(set, key))
        key = AV_ATTACH_FALLBACK;
    return key;
}

// Returns the number of models for two-model kinds and 0 for the others, so 0 does not mean that
// nothing was added.
u32 AddLink(AvCharView* v, u32 kind, u32 key, u32 file, float scale, u32 flags) {
    if (StateFlags(v) & AV_CHAR_DEAD)
        return 0;
    char16_t name[FILE_NAME_CHARS];
    if (!AvFileIdToName(file, name))
        return 0;
    // Without AV_LINK_NO_PRELOAD a file that is not loaded yet drops the request; nothing here
    // tries again.
    if (!(flags & AV_LINK_NO_PRELOAD) && !AvModel().preload(name))
        return 0;
    AvCharLook* look = AvCharLookOf(v);
    // A fading link does not count as present, so the same link can be started afresh while the
    // old one runs out.
    if (flags & AV_LINK_UNIQUE)
        for (const LinkObject* l : look->links)
            if (l->kind == kind && l->key == key && !l->fading)
                return 0;
    // A scale stored in the character's own model file replaces the one the caller asked for.
    if (v->m_model) {
        const float own = Ops().fileScale(v->m_model);
        if (own != 1.0f && own > 0.0f && std::isfinite(own))
            scale = own;
    }
    LinkObject* link = new LinkObject();
    link->kind = kind;
    link->key = key;
    // The link is listed even if a model below cannot be made; its slot then stays null, which
    // EndLinks and FreeLink skip.
    look->links.Push(link);
    const float origin[3] = {0, 0, 0};
    const u32 count = LinkModels(kind);
    for (u32 i = 0; i < count; ++i) {
        HModel m = AvModel().create(name, origin, 2);
        if (!m)
            continue;
        // A scale of 0 or 1 leaves the model at its natural size, and values outside the range are
        // ignored.
        if (scale != 0.0f && scale != 1.0f && scale > 0.0f && scale < 10000.0f)
            AvModel().setScale(m, scale);
        AvModelExt().setLayer(m, 2);
        if (v->m_model)
            AvModelExt().attach(v->m_model, AvCharLinkAttachKey(v, kind, i, m), m, 2);
        link->models[i] = m;
    }
    return count > 1 ? count : 0;
}

void RemoveLink(AvCharView* v, u32 kind, u32 key) {
    EndLinks(v, 0, MatchKindKey, kind, key);
}

void RemoveLinksExcept(AvCharView* v, u32 atOnce, u32 kept) {
    EndLinks(v, atOnce, MatchAllBut, kept, 0);
}

// Runs when the AV_CTRIG_FADED_LINKS trigger fires. It frees each fading link of that kind and
// key, so if two of them overlap, the first trigger ends both. A link started again in the
// meantime is not fading and stays.
void AvCharRemoveFadedLinks(AvCharView* v, u32 kind, u32 key) {
    if (!v->m_look)
        return;
    TArray<LinkObject*> kept, gone;
    for (LinkObject* l : v->m_look->links)
        (l->fading && l->kind == kind && l->key == key ? gone : kept).Push(l);
    v->m_look->links.Truncate(0);
    for (LinkObject* l : kept)
        v->m_look->links.Push(l);
    for (LinkObject* l : gone)
        FreeLink(v, l);
}

u32 AvCharLinkCount(AvCharView* v, u32 kind) {
    u32 n = 0;
    if (v->m_look)
        for (const LinkObject* l : v->m_look->links)
            n += l->kind == kind;
    return n;
}

void ShowNpcMarker(AvCharView* v, u32 marker) {
    const u32 flags = AvCharRecordFlagsOf(v->m_character);
    // The record flags choose the column of the marker table: 0x40 gives 2, 0x80 gives 3 and
    // neither gives 1. With both set, 0x40 wins.
    const u32 column = (flags & 0x40) ? 2 : (flags & 0x80) ? 3 : 1;
    const u32 file = Ops().npcMarkerFile(marker, column);
    if (!file) {
        LogPrintfA(2, "AvChar: NPC marker %u of agent %u unknown", marker, v->m_agent);
        return;
    }
    // A different marker is ended first, while the unique flag below keeps the same one from being
    // added twice.
    EndLinks(v, 0, MatchKind3Other, marker, 0);
    AddLink(v, AV_LINK_NPC_MARKER, marker, file, 0.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
    // The flag is changed before the filters are evaluated again, so that they see the new state;
    // HideNpcMarker keeps the same order.
    v->m_viewFlags |= AV_CHAR_NPC_MARKER;
    AvReevaluateFilters(v);
}

// The flag drops at once, although the marker's model may still be playing its end.
void HideNpcMarker(AvCharView* v) {
    EndLinks(v, 0, MatchKind, AV_LINK_NPC_MARKER, 0);
    v->m_viewFlags &= ~AV_CHAR_NPC_MARKER;
    AvReevaluateFilters(v);
}

// Emotes.

u32 AvCharAddEmoteLink(AvCharView* v) {
    // Returns 1 if the link was requested and 0 while transformed or when an emote link is already
    // up.
    AvCharLook* look = AvCharLookOf(v);
    if (look->transform || (v->m_viewFlags & AV_CHAR_EMOTE_LINK))
        return 0;
    static constexpr u32 kFiles[10] = {144781, 144782, 144780, 144779, 144776,
                                       175338, 175337, 175343, 275022, 275021};
    // Professions 1 to 10 index the table; anything else gets 144780, the entry of profession 3.
    const u32 p = AvCharRecordProfession(v);
    AddLink(v, AV_LINK_EMOTE, 0, p >= 1 && p <= 10 ? kFiles[p - 1] : 144780, 0.0f,
            AV_LINK_NO_PRELOAD);
    v->m_viewFlags |= AV_CHAR_EMOTE_LINK;
    return 1;
}

// Shares AV_CHAR_EMOTE_LINK with AvCharAddEmoteLink, so the two exclude each other. The prop is
// stored as an aura under its own key, which lets RemoveEmote end it without touching real auras.
u32 AvCharAddEmoteProp(AvCharView* v) {
    AvCharLook* look = AvCharLookOf(v);
    const u32 p = AvCharRecordProfession(v);
    if (look->transform || (v->m_viewFlags & AV_CHAR_EMOTE_LINK) || (p != 9 && p != 10))
        return 0;
    AddLink(v, AV_LINK_AURA, kEmotePropKey, p == 9 ? 272500 : 272495, 0.0f, AV_LINK_NO_PRELOAD);
    v->m_viewFlags |= AV_CHAR_EMOTE_LINK;
    return 1;
}

u32 AvCharAddEmoteObject(AvCharView* v) {
    // This object is placed in the world at the view's position instead of being attached, so it
    // is not among the links and does not follow the character. AvCharSetEmoteObject receives its
    // handle.
    const u32 p = AvCharRecordProfession(v);
    if ((v->m_viewFlags & AV_CHAR_EMOTE_OBJECT) || (p != 7 && p != 8))
        return 0;
    const u32 variant = (v->m_viewFlags & AV_CHAR_BODY_VARIANT) != 0;
    const u32 file = p == 7 ? (variant ? 193192 : 193187) : (variant ? 193194 : 193193);
    const AgentPos at = {v->m_position[0], v->m_position[1], v->m_plane, nullptr};
    // Stays until the emote ends.
    HandleRecord* ghost = AvScene().ghostPlace(file, at, INFINITY, nullptr, nullptr);
    // The flag is set only after the object exists, so a failed placement can be tried again.
    if (!ghost)
        return 0;
    AvCharSetEmoteObject(v->m_agent, ghost);
    v->m_viewFlags |= AV_CHAR_EMOTE_OBJECT;
    return 1;
}

void AvCharReleaseLook(AvCharView* v) {
    AvCharLook* look = v->m_look;
    if (!look)
        return;
    // Links are ended at once and before the composites, because freeing them needs the model, and
    // no fading link may outlive the look.
    RemoveLinksExcept(v, 1, kNone);
    HandleCloseSafe(look->transform);
    HandleCloseSafe(look->composite);
    delete look;
    v->m_look = nullptr;
}

// Returns 1 when the hook is finished here and 0 when another part of the presentation still has
// to see it.
u32 AvCharModelPresent(AvCharView* v, AvCharPlayCall* call) {
    const u32* w = call->words;
    switch (call->hook) {
    case AvCharHook::Construct:
        BuildComposite(v);
        SetWeaponClass(v, 0, 0);
        return 0;  // the playback takes its part too
    case AvCharHook::CompositeRefresh:
        // The new composite starts without the current weapon display, so that is rebuilt right
        // after it.
        BuildComposite(v);
        RefreshWeaponDisplay(v);
        return 1;
    case AvCharHook::Equip:
        Equip(v, w[0], w[1]);
        return 1;
    case AvCharHook::WeaponRefresh:
        Unequip(v, w[0]);
        return 1;
    case AvCharHook::RemoveLink0:
        EndLinks(v, 0, MatchKind, AV_LINK_ATTACK, 0);
        return 1;
    case AvCharHook::AttachLink0:
        // The preload rule applies here: if the attack file is not loaded, this attack goes
        // without the link.
        AddLink(v, AV_LINK_ATTACK, 0, kAttackLinkFile, 0.0f, AV_LINK_UNIQUE);
        return 1;
    case AvCharHook::AttachLink6:
        AddLink(v, AV_LINK_STATE_200, 0, kState200File, 0.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
        return 1;
    case AvCharHook::FadedLinks:
        AvCharRemoveFadedLinks(v, w[0], w[1]);
        return 1;
    case AvCharHook::RemoveEmote:
        EndLinks(v, 0, MatchKind, AV_LINK_EMOTE, 0);
        RemoveLink(v, AV_LINK_AURA, kEmotePropKey);
        return 1;
    case AvCharHook::Aura:
        // A nonzero second word adds the aura and zero removes it. Only adding checks the index,
        // since removal merely compares it with the link keys.
        if (w[1]) {
            if (w[0] >= CONST_AURA_COUNT) {
                LogPrintfA(2, "AvChar: aura %u of agent %u unknown", w[0], v->m_agent);
                return 1;
            }
            // The aura grows with the character: a selection radius of 28 gives scale 2, unless
            // the model file brings its own scale.
            AddLink(v, AV_LINK_AURA, w[0], ConstAuraGet(w[0])->file,
                    v->SelectionBound().radius / 14.0f, 0);
        } else {
            RemoveLink(v, AV_LINK_AURA, w[0]);
        }
        return 1;
    case AvCharHook::Release:
        AvCharReleaseLook(v);
        return 1;
    default:
        return 0;
    }
}
