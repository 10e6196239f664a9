/*
 * Puts items and dyes into the slots of a player composite, picks an idle sequence to suit what
 * the hands hold, and shares one set of lights between character models. UiCharModelEquipSlot does
 * the dressing and, for the two hand slots, goes on to UiCharModelPlayStance, which turns the item
 * into a group, the group into letters and the letters into sequence keys. The lights are counted:
 * the first acquire creates them, the last release closes them, and applying them is valid only in
 * between.
 */
#include "Ui/Controls/UiCharModel.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"

namespace {

// Equipment values come from summaries and server messages: an id the item
// client does not hold dresses nothing.
u32 Held(u32 item) {
    return item && ItCliGetContext() && ItCliItemExists(item) ? item : 0;
}

u32 Usable(const u32* values, u32 slot) {
    return Held(values[slot]);
}

u32 ItemFlags(u32 item) {
    return ItCliGetItem(item)->itemFlags;
}

// ------------------------------------------------------------ stances

const char* const kPlaces[UI_CHARMODEL_GROUPS] = {
    "usthbcr", "stuhbcr", "wstuhcr", "hbwsucr", "bswuhcr", "tsrcubh",
    "phbuscr", "rswcubh", "crswuhb", "dswtuhc", "yhcwsur", "atrswch",
};

// Types not listed fall into group 0, the same group that an empty hand gets.
u32 GroupOfType(u8 type) {
    switch (type) {
    case 1: case 2: case 12: case 27: return 2;
    case 5: return 4;
    case 6: return 6;
    case 15: return 3;
    case 22: return 7;
    case 24: return 1;
    case 26: return 8;
    case 28: return 5;
    case 32: return 9;
    case 35: return 10;
    case 36: return 11;
    default: return 0;
    }
}

// ------------------------------------------------------------ lights

struct Lights {
    u32 users = 0;
    HGrLightZone zone = nullptr;
    HGrLight light[2] = {};
};
Lights s_lights;

struct LightDef {
    u8 colour[3];
    float intensity;
    float direction[3];
    u8 colour2[3];
};
const LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}},
};

// Packs the bytes with full alpha: {134, 164, 209} becomes 0xFF86A4D1.
u32 Argb(const u8* rgb) {
    return 0xFF000000u | u32(rgb[0]) << 16 | u32(rgb[1]) << 8 | u32(rgb[2]);
}

}  // namespace

u32 UiCharModelStanceGroup(u32 item) {
    if (!Held(item))
        return 0;
    return GroupOfType(ItCliGetItem(item)->itemType);
}

const char* UiCharModelGroupPlaces(u32 group) {
    ASSERT_MSG(group < UI_CHARMODEL_GROUPS, "stance group");
    return kPlaces[group];
}

// Characters outside a to z, including the 0 passed for a place past the end of a group's letters,
// share one key. A letter adds its adjusted index to a common base: 's' is 18, less 1 for lying
// past 'k', so it adds 17.
u32 UiCharModelSequenceKey(char c) {
    const u32 base = 0x30000000u;
    if (c < 'a' || c > 'z')
        return base + 65302307u;
    i32 k = c - 'a';
    if (c >= 'k')
        k -= 1;
    if (c >= 'v')
        k -= 1;
    if (c == 'v')
        k -= 4;
    if (c >= 'z')
        k -= 1;
    if (c == 'z')
        k -= 1;
    return base + 23u * 65302307u + u32(k);
}

// Tries the group's letters in order and plays the first sequence the model has. Places 7 to 11
// lie past the seven letters and ask for the common key; if that is missing too, sequence 0 plays.
void UiCharModelPlayStance(HModel model, u32 item, u32 sequenceFlags) {
    ASSERT_MSG(model, "stance of a null model");
    const char* letters = kPlaces[UiCharModelStanceGroup(item)];
    const size_t count = std::strlen(letters);
    for (u32 place = 0; place < UI_CHARMODEL_PLACES; ++place) {
        u32 found = 0, index = 0;
        ModelFindSequence(model, UiCharModelSequenceKey(place < count ? letters[place] : 0),
                          &found, &index);
        if (found) {
            ModelPlaySequenceIndex(model, index, sequenceFlags);
            return;
        }
    }
    ModelPlaySequenceIndex(model, 0, sequenceFlags);
}

// For a hand slot both entries 0 and 1 of the values are read, and of the dyes if given, whichever
// hand changed, because a two-handed main item decides what the off hand may show.
void UiCharModelEquipSlot(HCompositePlayer composite, HModel model, const u32* values,
                          const u32* dyes, u32 slot, u32 flags) {
    ASSERT_MSG(model, "dressing a null model");
    auto dye = [dyes](u32 s) { return dyes ? dyes[s] : 0u; };
    // These flags empty their slot whatever item the values name.
    if ((slot == 4 && (flags & UI_CHARMODEL_EMPTY_4)) ||
        (slot == 7 && (flags & UI_CHARMODEL_EMPTY_7)) ||
        (slot == 8 && (flags & UI_CHARMODEL_EMPTY_8))) {
        CompositePlayerSetSlot(composite, slot, 0, 0);
        return;
    }
    if (slot != UI_CHARMODEL_SLOT_MAIN && slot != UI_CHARMODEL_SLOT_OFF) {
        const u32 item = Usable(values, slot);
        CompositePlayerSetSlot(composite, slot, item, item ? dye(slot) : 0);
        return;
    }
    const u32 sequenceFlags = (flags & UI_CHARMODEL_NO_BLEND) ? 18 : 16;
    const u32 main = Usable(values, UI_CHARMODEL_SLOT_MAIN);
    if (main && (ItemFlags(main) & ITCLI_IF_TWO_HANDED)) {
        // A two-handed item leaves no room for the other hand, so the off slot is cleared even if
        // its value names a held item.
        CompositePlayerSetSlot(composite, UI_CHARMODEL_SLOT_OFF, 0, 0);
        CompositePlayerSetSlot(composite, UI_CHARMODEL_SLOT_MAIN, main, dye(0));
        UiCharModelPlayStance(model, main, sequenceFlags);
        return;
    }
    const u32 off = Usable(values, UI_CHARMODEL_SLOT_OFF);
    CompositePlayerSetSlot(composite, UI_CHARMODEL_SLOT_MAIN, main, main ? dye(0) : 0);
    CompositePlayerSetSlot(composite, UI_CHARMODEL_SLOT_OFF, off, off ? dye(1) : 0);
    UiCharModelPlayStance(model, slot == UI_CHARMODEL_SLOT_MAIN ? main : off, sequenceFlags);
    // The main item's stance is played last so that it wins; the off item's stance stays only when
    // the main hand is empty.
    if (slot == UI_CHARMODEL_SLOT_OFF && main)
        UiCharModelPlayStance(model, main, sequenceFlags);
}

// The global mode is read only by the first user, so a later change of mode has no effect until
// everyone has released the lights. In that mode the intensities are halved, 0.347 becoming
// 0.1735.
void UiCharModelLightsAcquire() {
    Lights& l = s_lights;
    if (l.users++)
        return;
    const float weight = ModelGetGlobalMode() ? 0.5f : 1.0f;
    l.zone = GrLightZoneCreate(0);
    for (u32 i = 0; i < 2; ++i) {
        const LightDef& d = kLights[i];
        l.light[i] =
            GrLightCreateInZone(l.zone, GR_LIGHT_DIRECTIONAL, Argb(d.colour), d.intensity * weight);
        GrLightSetColor2(l.light[i], Argb(d.colour2), weight);
        GrLightSetDirection(l.light[i], d.direction, 0);
    }
}

// The lights are closed before the zone they were created in. Clearing the handles makes the
// accessors return null and lets UiCharModelLightsApply catch use after the last release.
void UiCharModelLightsRelease() {
    Lights& l = s_lights;
    ASSERT_MSG(l.users, "character lights released without a user");
    if (--l.users)
        return;
    for (HGrLight& h : l.light) {
        HandleClose(h);
        h = nullptr;
    }
    HandleClose(l.zone);
    l.zone = nullptr;
}

void UiCharModelLightsApply(const HGrModel* models, u32 count) {
    ASSERT_MSG(s_lights.zone, "character lights applied without a zone");
    GrModelsSetLightZone(count, models, s_lights.zone);
}

HGrLightZone UiCharModelLightsZone() {
    return s_lights.zone;
}

HGrLight UiCharModelLight(u32 index) {
    ASSERT_MSG(index < 2, "character light index");
    return s_lights.light[index];
}
