/*
 * Runs two parts of the game display as four frame procedures: a monitor with a row of skill
 * entries for each agent, and a weapon bar with a slot for each enabled set. The monitor creates a
 * row at an agent's first skill event; from then on the row hears the events itself and retires
 * its entries by timers. In the bar a press on a slot notifies the bar, Select sends the request
 * and shows the change at once, and `current` moves only when a matching answer arrives. Objects
 * hang on msg->instance from attach to detach, and client state and requests go through the table
 * behind N().
 */
#include "Ui/SkillsItems/Skills/GmSkHud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmSkPieces.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Ui/SkillsItems/Skills/GmSkProgress.h"

namespace {

bool HasInventory() {
    return ItCliGetContext() && ItCliHasInventory();
}

// The entries are positional and must follow the field order of GmSkHudNeighbours. With no client
// context or inventory the getters answer 0, and the weapon-set entry clears both outputs before
// it looks, so callers may read them in any case.
const GmSkHudNeighbours kDefaults = {
    [] { return ChCliGetContext() ? AgentId(ChCliGetPlayerAgentId()) : AgentId(0); },
    AvGetSelectedAgent,
    AvGetTarget,
    [] { return false; },  // the game view installs its modifier key
    [](u32) {},            // and its help guide
    [](AgentId agent, u32 skill) { ChCliRequest40(agent, skill); },
    PrGetFlag,
    [] { return HasInventory() ? ItCliGetActiveWeaponSet() : 0u; },
    [](u32 set, u32* a, u32* b) {
        *a = *b = 0;
        if (HasInventory() && set < GM_WBAR_SETS)
            ItCliGetWeaponSet(set, a, b);
    },
    [](u32 item) -> u32 {
        // The item must be equippable and have bit 0 or bit 1 in its slot mask.
        return item && ItCliGetContext() && ItCliIsItemEquippable(item) && (ItCliGetItemSlotMask(item) & 3u);
    },
    [](AgentId agent) { return ChCliGetContext() ? ChCliGetAgentBundleItem(agent) : 0u; },
    [](u32 set) { ChCliRequest54(set); },
    [] { ChCliDropBundle(); },
    [](AgentId agent, u32 a, u32 b) { ChCliRequest41(agent, a, b); },
    [](u32 table[117]) {
        FrKeyGetBindings(FR_KEY_COUNT, table);
        return FR_KEY_COUNT;
    },
    [](u32 item) -> HGrTexture { return item ? GmItemArt().iconPicture(0, item, 0) : nullptr; },
};
const GmSkHudNeighbours* g_n = &kDefaults;

const GmSkHudNeighbours& N() {
    return *g_n;
}

template <typename T>
T* Obj(const FrMessage* msg) {
    // Null before attach has stored an object and after detach has cleared it, which is why the
    // handlers test the result.
    return msg->instance ? static_cast<T*>(*msg->instance) : nullptr;
}

// The creation parameter given with the attach message.
u32 CreationParam(FrParam w) {
    // At attach wparam points at the creation parameter; it is not the parameter itself.
    return w ? u32(*reinterpret_cast<const FrParam*>(w)) : 0u;
}

const u32* Words(FrParam w) {
    return reinterpret_cast<const u32*>(w);
}

// Agent ids come from the server: rows take agent id + 0x1000000, so an id
// beyond the range would collide with the entry ranges.
bool AgentInRange(u32 agent, const char* what) {
    // Agent 0 is refused as well, since it stands for no agent.
    if (agent && agent <= GM_SKMON_AGENT_MAX)
        return true;
    LogPrintfA(2, "GmSkMonitor: %s for agent %u ignored", what, agent);
    return false;
}

// ---- Skill monitor ---------------------------------------------------------

struct Monitor {
    FrHandle frame;
    // The agent whose row is visible, 0 for none. It may name an agent that has no row yet.
    AgentId shown;
    // Layer for the next row brought forward; it counts up, so a row raised later lies above
    // earlier ones.
    u32 nextSortKey;
};

void MonitorSelect(Monitor* m, u32 selection) {
    if (selection > GM_SKMON_AGENT_MAX) {
        LogPrintfA(2, "GmSkMonitor: selection of agent %u ignored", selection);
        return;
    }
    // The event also comes for changes of the automatic target alone: the
    // shown row stays without a flicker.
    if (selection == m->shown)
        return;
    // The old row is only faded out, not destroyed. It goes on handling its events and can be
    // faded in again with its entries.
    if (m->shown)
        if (const FrHandle old = FrFrameGetChild(m->frame, m->shown + GM_SKMON_ROW_FIRST))
            FrFrameFade(old, 0, 1.0f, 0.0f, GM_SKMON_SELECT_FADE);
    if (selection)
        if (const FrHandle row = FrFrameGetChild(m->frame, selection + GM_SKMON_ROW_FIRST)) {
            FrFrameFade(row, 0, 0.0f, 1.0f, GM_SKMON_SELECT_FADE);
            FrFrameSetLayer(row, i32(m->nextSortKey++));
        }
    // Recorded even if the agent has no row: MonitorSkill compares against it to decide whether a
    // new row starts visible.
    m->shown = selection;
}

// The words are agent, skill and seconds. This runs for the event that first makes a row
// necessary; the row takes the later ones from its own subscription.
void MonitorSkill(Monitor* m, u32 id, FrParam wparam, FrParam lparam) {
    const u32* w = Words(wparam);
    if (!w || !AgentInRange(w[0], "skill event"))
        return;
    if (FrFrameGetChild(m->frame, w[0] + GM_SKMON_ROW_FIRST))
        return;  // subscribed: it has the broadcast itself
    // Checked before the row is made, so a bad event leaves no empty row behind.
    if (!w[1] || w[1] >= CONST_SKILL_COUNT) {
        LogPrintfA(2, "GmSkMonitor: skill %u of agent %u ignored", w[1], w[0]);
        return;
    }
    const FrHandle row =
        FrFrameCreate(m->frame, GM_SKMON_ROW_STYLE, w[0] + GM_SKMON_ROW_FIRST, GmSkMonitorAgentProc, w[0], nullptr);
    if (!FrFrameIsValid(row))
        return;
    // Rows of other agents exist at alpha 0 and gather entries, ready for MonitorSelect to fade
    // in.
    if (w[0] != m->shown)
        FrFrameSetAlpha(row, 0.0f);
    else
        FrFrameSetLayer(row, i32(m->nextSortKey++));
    // The row subscribed while this event was already being delivered, so the event that created
    // it is passed on by hand.
    FrFrameSend(row, id, wparam, lparam);
}

// Server floats: NaN, negative or endless seconds give no time.
float Seconds(const u32* w) {
    float s;
    // The third word holds the bits of a float; copying them avoids reading a u32 through a float
    // pointer. A result of 0 makes AddEntry show a full entry without a running time.
    std::memcpy(&s, w + 2, sizeof s);
    return std::isfinite(s) && s > 0 ? s : 0.0f;
}

// Children of a row fall into two id ranges, uses and activations. Layout, clicks and timers tell
// them apart by these tests alone.
bool IsUse(u32 id) {
    return id >= GM_SK_USE_FIRST && id <= GM_SK_USE_LAST;
}
bool IsActivation(u32 id) {
    return id >= GM_SK_WARMUP_FIRST && id <= GM_SK_WARMUP_LAST;
}

// Creates the entry, gives it its skill, starts or fills it, and arranges its removal. The skill
// is sent before the start message so that the entry knows what it shows.
void AddEntry(GmSkMonitorAgent* r, u32 id, u32 skill, float seconds) {
    const FrHandle e = FrFrameCreate(r->frame, GM_SKMON_ENTRY_STYLE, id, GmCtlSkProgressProc, 0, nullptr);
    if (!FrFrameIsValid(e))
        return;
    FrFrameSend(e, GM_SKPROG_MSG_SKILL, skill, 0);
    if (seconds == 0)
        FrFrameSend(e, GM_SKPROG_MSG_STOP_FULL, 0, 0);
    else
        FrFrameSend(e, GM_SKPROG_MSG_START, FrParam(&seconds), 0);
    // The messages run the entry's own code, so the handle is tested again before further use.
    if (!FrFrameIsValid(e))
        return;
    FrFrameFade(e, FR_FADE_RESTART, 0.0f, 1.0f, GM_SKMON_SELECT_FADE);
    // The timer belongs to the row and carries the entry's child id, by which the row finds the
    // entry again. A 2 second activation starts to fade 2 seconds plus the linger time after this.
    FrFrameSetTimer(r->frame, id, seconds + GM_SKMON_ENTRY_LINGER);
    FrFrameSetLayer(e, i32(GmSkMonitorAgentTakeSortKey(r)));
    FrFrameQueueLayout(r->frame);
}

void RowEvent(GmSkMonitorAgent* r, u32 id, const u32* w) {
    // The broadcast reaches the rows of all agents, so each row must drop the events of others.
    if (!w || w[0] != r->agent)
        return;
    const u32 skill = w[1];
    switch (id) {
    case GM_SKMON_EVENT_STARTED:
        if (!skill || skill >= CONST_SKILL_COUNT) {
            LogPrintfA(2, "GmSkMonitor: skill %u of agent %u ignored", skill, r->agent);
            return;
        }
        // An activation still present under warmupId is ended before AddEntry creates another
        // child with that id.
        if (FrFrameGetChild(r->frame, r->warmupId))
            GmSkMonitorAgentEndWarmup(r, 0);
        AddEntry(r, r->warmupId, skill, Seconds(w));
        break;
    case GM_SKMON_EVENT_USED:
        if (!skill || skill >= CONST_SKILL_COUNT) {
            LogPrintfA(2, "GmSkMonitor: skill %u of agent %u ignored", skill, r->agent);
            return;
        }
        // Each use takes an id of its own, so uses in quick succession can stand side by side; 0
        // seconds shows the entry full.
        AddEntry(r, GmSkMonitorAgentTakeUseId(r), skill, 0.0f);
        break;
    case GM_SKMON_EVENT_STOPPED:
    case GM_SKMON_EVENT_FINISHED:
        if (skill)
            GmSkMonitorAgentEndWarmup(r, id == GM_SKMON_EVENT_STOPPED ? GM_SKPROG_MSG_STOP : GM_SKPROG_MSG_FINISH);
        break;
    default:
        return;
    }
    // Reached only for handled events whose skill was not rejected, and only the row of the
    // current target reports.
    if (r->agent == N().target())
        N().noteSkill(skill);
}

// Activations fill the row. Uses keep the full size but are shifted by half the shorter side: in a
// 200 x 40 row by (20, -20). Other children stay where they are.
void RowLayout(GmSkMonitorAgent* r, float width, float height) {
    const float m = std::min(width, height);
    for (FrHandle c = FrFrameGetRelative(r->frame, 0, 0); c; c = FrFrameGetRelative(r->frame, 2, c)) {
        const u32 id = FrFrameGetId(c);
        if (IsActivation(id))
            FrFrameSetRect(c, {0, 0}, {width, height});
        else if (IsUse(id))
            FrFrameSetRect(c, {m / 2, -m / 2}, {width, height});
    }
}

// ---- Weapon bar ------------------------------------------------------------

struct Bar {
    FrHandle frame;
    // The last confirmed set; a request in progress does not change it.
    u32 current;
    // The set asked for and not yet answered, or -1. While it is 0 or more, Select refuses further
    // choices.
    i32 pending;
    // Owned by the bar and closed at detach. Slots borrow it through SharedTexture and must not
    // close it.
    HGrTexture texture;
};

// State of one slot. `items` and `key` are kept apart from the model, because the model does not
// exist until the first paint and is then built from them.
struct Slot {
    FrHandle frame;
    u32 set;
    u32 active;
    // `scale` is the shorter side over the design cell width. `grow` is the animated share of the
    // cell in use, from 0.75 at rest to 1 when active.
    float scale, grow;
    GmWeaponBarItem* item;
    u32 items[2];
    // An index into the key table: -1 before the first search, FR_KEY_COUNT when no key is bound.
    i32 key;
    // True while subscribed to the tick, so that a second switch during the animation does not
    // subscribe again.
    bool ticking;
};

HGrTexture OpenArt(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrGr().textureOpenFile(name, 0);
}

void TellSlots(FrHandle bar, u32 set) {
    // Same layout as the switched event, with the set in word 1. Slots do not subscribe to that
    // event, so what the bar sends here is what drives their animation.
    const u32 words[2] = {0, set};
    for (u32 i = 0; i < GM_WBAR_SETS; ++i)
        if (const FrHandle s = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + i))
            FrFrameSend(s, GM_WBAR_EVENT_SWITCHED, FrParam(words), 0);
}

void MakeSlot(FrHandle bar, u32 set) {
    char16_t name[8] = u"Slot";
    // Set 0 is named Slot1. The single character limits this to nine sets.
    name[4] = char16_t(u'1' + set);
    FrFrameCreate(bar, 0, GM_WBAR_SLOT_FIRST + set, GmWeaponSetSlotProc, set, name);
}

// Returns whether the selection was taken.
bool Select(Bar* b, u32 set) {
    if (set >= GM_WBAR_SETS) {
        LogPrintfA(2, "GmWeaponBar: selection of set %u ignored", set);
        return false;
    }
    // One request at a time, and only for a set whose preference is on.
    if (b->pending >= 0 || !N().prefFlag(GM_WBAR_PREF_FIRST + set))
        return false;
    const FrHandle frame = b->frame;
    if (set != b->current) {
        // Set before the request goes out, so that an answer arriving during the call already
        // matches. The slots switch at once; a failure event turns them back.
        b->pending = i32(set);
        TellSlots(frame, set);
        N().switchSet(set);
    } else if (N().bundleItem(N().playerAgent())) {
        N().dropBundle();
    }
    // With the modifier key down the set's items are also equipped, for the current set as well as
    // a new one; an empty set asks for nothing.
    if (N().modifierDown()) {
        u32 a = 0, c = 0;
        N().setItems(set, &a, &c);
        if (a || c)
            N().equipSet(N().playerAgent(), a, c);
    }
    return true;
}

// Direction 1 goes forward, any other value backward, skipping disabled sets. With four sets,
// forward from 3 gives 0. If no other set is enabled the walk returns to its start, and Select
// then sees a choice of the current set.
void Cycle(Bar* b, u32 direction) {
    const u32 start = b->current < GM_WBAR_SETS ? b->current : N().activeSet() % GM_WBAR_SETS;
    u32 c = start;
    do
        c = direction == 1 ? (c + 1) % GM_WBAR_SETS : (c + GM_WBAR_SETS - 1) % GM_WBAR_SETS;
    while (c != start && !N().prefFlag(GM_WBAR_PREF_FIRST + c));
    Select(b, c);
}

void BarLayout(FrHandle frame, float w, float h) {
    const GmWeaponBarShape shape = GmWeaponBarShapeFor(w, h);
    // Neighbouring cells overlap by a quarter. In a 70 x 70 bar the shape is 2 x 2 with cells of
    // 40 and steps of 30, so slot 3 lies at (30, 0) and row 0 at the larger y.
    const float s = 0.75f * shape.cell;
    for (u32 i = 0; i < GM_WBAR_SETS; ++i)
        if (const FrHandle slot = FrFrameGetChild(frame, GM_WBAR_SLOT_FIRST + i)) {
            const u32 col = i % shape.columns, row = i / shape.columns;
            FrFrameSetRect(slot, {float(col) * s, h - float(row) * s - shape.cell}, {shape.cell, shape.cell});
        }
}

// Word 0 is the preference index and word 1 its value. A slot exists exactly while its preference
// is on, so repeated events with the same value change nothing but queue a layout.
void Preference(Bar* b, const u32* w) {
    if (!w || w[0] < GM_WBAR_PREF_FIRST || w[0] >= GM_WBAR_PREF_FIRST + GM_WBAR_SETS)
        return;
    const u32 set = w[0] - GM_WBAR_PREF_FIRST;
    const FrHandle slot = FrFrameGetChild(b->frame, GM_WBAR_SLOT_FIRST + set);
    if (w[1] && !slot)
        MakeSlot(b->frame, set);
    else if (!w[1] && slot)
        FrFrameDestroy(slot);
    // Making or destroying a child runs other code, so the bar is tested again before it is laid
    // out.
    if (FrFrameIsValid(b->frame))
        FrFrameQueueLayout(b->frame);
}

// ---- Weapon-set slots ------------------------------------------------------

HGrModel ModelOf(const Slot* s) {
    // Null until SlotPaint has built the model. The functions that change the model return early
    // then, and BuildModel applies the stored state later.
    return s->item ? s->item->model : nullptr;
}

void ApplyTransform(Slot* s) {
    const HGrModel model = ModelOf(s);
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    const float w = s->item->width, h = s->item->height, m = std::min(w, h);
    // Half of the unused share goes on each side: an 80 x 80 slot at grow 0.75 is drawn 60 wide
    // from offset 10.
    const float offset[3] = {(1 - s->grow) * w / 2, (1 - s->grow) * h / 2, 0};
    const float k = s->grow * m / GmWeaponBarCellSize.width;
    const float scale[3] = {k, k, k};
    FrFrameSetModelPlacement(s->frame, model, offset, scale);
    // Opacity follows the growth: 0.75 gives 0, 0.875 gives 127 and 1 gives 255. The clamp keeps
    // the cast to u8 in range.
    const float a = std::clamp((s->grow - 0.75f) * 4.0f * 255.0f, 0.0f, 255.0f);
    const u8 colour[4] = {255, 255, 255, u8(a)};
    gr.modelSetColor(model, colour);
}

void ApplyKey(Slot* s) {
    const HGrModel model = ModelOf(s);
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    const u32 cell = GmWeaponBarKeyCell(s->key);
    const float scale[3] = {0.1875f, 0.1875f, 0}, zero[3] = {0, 0, 0};
    // The key art is addressed in rows of five cells: cell 7 is column 2, row 1.
    const float at[3] = {float(cell % 5) + 0.0390625f, float(cell / 5) + 0.0390625f, 0};
    gr.transPush(3);
    gr.transIdentity(3);
    gr.transScaleOffset(3, scale, zero);
    gr.transTranslate(3, at);
    // Number 2 must match keyTransform in BuildModel. The push and pop around it leave the
    // transform stack as it was.
    gr.modelSetTextureTransform(model, 2);
    gr.transPop(3, 1);
}

// Two items give the pair tip and one gives the single tip, whichever place it is in; with none
// the old tip is removed.
void SetTip(Slot* s) {
    if (s->items[0] && s->items[1]) {
        const GmTipItemPairBlock b{s->items[0], s->items[1], GM_TIP_ITEM_FLAGS};
        FrFrameSetTip(s->frame, 0, GmTipItemPairProc, &b, sizeof b);
    } else if (s->items[0] || s->items[1]) {
        const GmTipItemBlock b{s->items[0] ? s->items[0] : s->items[1], GM_TIP_ITEM_FLAGS};
        FrFrameSetTip(s->frame, 0, GmTipItemProc, &b, sizeof b);
    } else {
        FrFrameClearTip(s->frame);
    }
}

void ReadItems(Slot* s) {
    N().setItems(s->set, &s->items[0], &s->items[1]);
}

// Private class messages: the controller behind a frame (wparam: T** out).
constexpr u32 kMsgObject = FR_MSG_CLASS_FIRST + 63;

HGrTexture SharedTexture(const Slot* s) {
    const FrHandle bar = FrFrameGetParent(s->frame);
    Bar* b = nullptr;
    // The parent's procedure is checked first, because the private message id has this meaning
    // only for the classes here, and the reply is written through the pointer.
    if (bar && FrFrameHasProc(bar, GmWeaponBarProc))
        FrFrameSend(bar, kMsgObject, FrParam(&b), 0);
    return b ? b->texture : nullptr;
}

// Layers 0 and 1 are the bar's shared art, followed by up to two icons, items[1] before items[0].
// An item without a picture takes no layer. The caller must close the returned material.
HGrMaterial MakeItemsMaterial(const Slot* s) {
    HGrTexture shared = SharedTexture(s);
    HGrTexture textures[4] = {shared, shared, nullptr, nullptr};
    u32 count = 2;
    const i32 transforms[4] = {0, 1, 3, 3};
    for (u32 item : {s->items[1], s->items[0]})
        if (item)
            if (HGrTexture icon = N().itemIcon(item))
                textures[count++] = icon;
    const u32 ops[4] = {7, 7, 7, 7};
    // Textures, arguments and transforms are shifted by the same amount and must stay in step;
    // `ops` is passed unshifted because its four entries are equal.
    const u32 args[4] = {2432, 2458, 2458, 2458};
    // Without the shared art (a missing file) the slot shows its icons alone.
    const u32 first = shared ? 0 : 2;
    HGrMaterial material = FrGr().materialCreate(count - first, textures + first, ops, args + first, nullptr,
                                                 transforms + first, 992, GM_WBAR_ITEMS_SORT);
    // Only the icons from index 2 on were obtained here; the shared art belongs to the bar.
    for (u32 i = 2; i < count; ++i)
        HandleCloseSafe(textures[i]);
    return material;
}

// The numbers 0, 1 and 3 must match the transforms listed in MakeItemsMaterial. Both icons use 3,
// so it is set only when the set holds an item.
void ItemsTransforms(HGrModel model, bool anyItem) {
    const FrGraphicsOps& gr = FrGr();
    const float zero[3] = {0, 0, 0}, half[3] = {0.5f, 1, 0}, one[3] = {1, 0, 0};
    gr.transPush(3);
    gr.transIdentity(3);
    gr.transScaleOffset(3, half, zero);
    gr.modelSetTextureTransform(model, 0);
    gr.transIdentity(3);
    gr.transTranslate(3, one);
    gr.modelSetTextureTransform(model, 1);
    if (anyItem) {
        gr.transIdentity(3);
        gr.transTranslate(3, GmWeaponBarIconOffset);
        gr.modelSetTextureTransform(model, 3);
    }
    gr.transPop(3, 1);
}

void ItemsMaterial(Slot* s) {
    const HGrModel model = ModelOf(s);
    if (!model)
        return;
    if (HGrMaterial material = MakeItemsMaterial(s)) {
        // Only part 0 is replaced. Part 1, the key label, keeps its material.
        FrGr().modelSetPartMaterial(model, 0, material);
        HandleClose(material);
    }
    ItemsTransforms(model, s->items[0] || s->items[1]);
}

HGrGeoset Quad(float side) {
    // Each corner is x, y, z, u, v, with v running against y. The two triangles share the edge
    // between corners 1 and 2.
    const float v[4][5] = {{0, 0, 0, 0, 1}, {0, side, 0, 0, 0}, {side, 0, 0, 1, 1}, {side, side, 0, 1, 0}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return FrGr().geosetCreate(4, 0x101, &v[0][0], 6, indices, 0);
}

// Builds the two parts, the items over the whole cell and the key label on a quad of 24. s->item
// must already exist, which SlotPaint sees to. On failure the model stays null and the next paint
// tries again.
void BuildModel(Slot* s) {
    const FrGraphicsOps& gr = FrGr();
    ReadItems(s);
    HGrTexture keyTexture = OpenArt(GM_WBAR_KEY_TEXTURE);
    const u32 op = 7, arg = 2432;
    const i32 keyTransform = 2;
    HGrMaterial materials[2] = {
        MakeItemsMaterial(s),
        gr.materialCreate(keyTexture ? 1 : 0, &keyTexture, &op, &arg, nullptr, &keyTransform, 992, GM_WBAR_KEY_SORT)};
    HandleCloseSafe(keyTexture);
    HGrGeoset geosets[2] = {Quad(GmWeaponBarCellSize.width), Quad(24)};
    // Made only if all four parts exist. The local handles are closed below whether or not this
    // succeeds.
    HGrModel model = geosets[0] && geosets[1] && materials[0] && materials[1] ? gr.modelCreate(2, geosets, materials)
                                                                              : nullptr;
    for (HGrGeoset g : geosets)
        HandleCloseSafe(g);
    for (HGrMaterial m : materials)
        HandleCloseSafe(m);
    if (!model)
        return;
    gr.modelSetLayer(model, GM_WBAR_MODEL_LAYER);
    // Must come before the calls below: ApplyTransform and ApplyKey find the model through
    // s->item.
    s->item->model = model;
    ItemsTransforms(model, s->items[0] || s->items[1]);
    // The active set is read afresh and `grow` jumps to its final value, so a new model starts
    // without an animation.
    s->active = N().activeSet() == s->set;
    s->grow = s->active ? 1.0f : 0.75f;
    FrFrameSetLayer(s->frame, i32(s->active));
    ApplyTransform(s);
    ApplyKey(s);
    SetTip(s);
}

void SlotPaint(Slot* s) {
    FrPoint pos;
    FrSize size, parent;
    FrFrameGetGeometry(s->frame, &pos, &size, &parent, nullptr);
    // A side of 0 (a bar laid out without height) has nothing to draw.
    if (!(size.width > 0 && size.height > 0))
        return;
    // Provides s->item for the current size, which BuildModel then fills in.
    GmWeaponBarItem* item = GmWeaponBarSlotItem(&s->item, {size.width, size.height});
    if (!item->model)
        BuildModel(s);
    GmWeaponBarItemDraw(item, s->frame);
}

void FindKey(Slot* s) {
    u32 table[FR_KEY_COUNT] = {};
    // The clamp keeps a count from a replaced table entry from reading past the array.
    const u32 n = std::min(N().keyBindings(table), FR_KEY_COUNT);
    i32 key = i32(FR_KEY_COUNT);
    // The first key bound to the set's action wins.
    for (u32 k = 0; k < n; ++k)
        if (table[k] == GM_WBAR_ACTION_FIRST + s->set) {
            key = i32(k);
            break;
        }
    // `key` starts at -1, which no search returns, so the first search always stores a result.
    // Without a model ApplyKey does nothing and BuildModel calls it later.
    if (key != s->key) {
        s->key = key;
        ApplyKey(s);
    }
}

void Tick(Slot* s, float t) {
    if (!(t >= 0) || !std::isfinite(t))
        t = 0;
    if (s->active && s->grow < 1) {
        s->grow = std::min(1.0f, s->grow + 2 * t);
    } else if (s->active || !(s->grow > 0.75f)) {
        FrFrameUnsubscribe(s->frame, FR_MSG_TICK);
        s->ticking = false;
    } else {
        s->grow = std::max(0.75f, s->grow - 2 * t);
    }
    ApplyTransform(s);
}

bool FitsSet(const FrDragMsg* d) {
    // The kind is tested before the payload is read, since only this kind is taken to point at an
    // item id.
    return d && d->parameter == GM_WBAR_DRAG_ITEM && d->payload &&
           N().fitsWeaponSet(*static_cast<const u32*>(d->payload));
}

bool HitSquare(const Slot* s, const FrHitRecord* h) {
    // The sensitive square shrinks with the drawn one. In an 80 wide cell at 0.75 it spans 10 to
    // 70; the next cell starts at 60, so its square begins at 70 and the two do not overlap
    // although the cells do.
    const float m = std::min(h->width, h->height);
    const float o = (1 - s->grow) * m / 2, side = s->grow * m;
    return h->x > o && h->x < o + side && h->y > o && h->y < o + side;
}

}  // namespace

const GmSkHudNeighbours* GmSkHudDefaultNeighbours() {
    return &kDefaults;
}

void GmSkHudSetNeighbours(const GmSkHudNeighbours* n) {
    // The table is not copied, so a substitute must stay alive while in use; null brings back the
    // defaults.
    g_n = n ? n : &kDefaults;
}

const GmSkHudNeighbours* GmSkHudNeighboursInUse() {
    return g_n;
}

// Chooses 1, 2 or 4 columns, whose ideal ratios of width to height are taken as 0.25, 1 and 4. A
// 200 x 100 area has ratio 2 and distances 1.75, 1 and 2, so it gets 2 x 2. On a tie the smaller
// number of columns stays.
GmWeaponBarShape GmWeaponBarShapeFor(float w, float h) {
    // Avoids the division by zero below; the cell of 0 then gives slots without size.
    if (h == 0)
        return {4, 1, 0};
    const float ratio = w / h;
    u32 columns = 1;
    float best = std::fabs(ratio - 0.25f);
    for (u32 d : {2u, 4u})
        if (const float e = std::fabs(ratio - float(d * d) / 4); e < best) {
            best = e;
            columns = d;
        }
    const u32 rows = 4 / columns;
    // With an overlap of a quarter, n cells take n - (n - 1) / 4 cell lengths, so four take 3.25.
    // The tighter direction decides.
    const float cell = std::min(w / (float(columns) - float(columns - 1) * 0.25f),
                                h / (float(rows) - float(rows - 1) * 0.25f));
    return {columns, rows, cell};
}

FrSize GmWeaponBarDesiredSize(const GmWeaponBarShape& s) {
    // The reverse of the cell formula in GmWeaponBarShapeFor: 4 x 1 with cells of 40 gives 130 x
    // 40.
    return {float(s.columns) * s.cell - float(s.columns - 1) * s.cell * 0.25f,
            float(s.rows) * s.cell - float(s.rows - 1) * s.cell * 0.25f};
}

// Maps a key index to a cell of the key art: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95
// give 9, and 32 to 43 give 10 to 21. Anything else, including -1, gives 24.
u32 GmWeaponBarKeyCell(i32 k) {
    if (k >= 49 && k <= 57)
        return u32(k - 49);
    if (k >= 96 && k <= 104)
        return u32(k - 96);
    if (k >= 32 && k <= 43)
        return u32(k - 22);
    if (k == 48 || k == 95)
        return 9;
    return 24;
}

u32 GmSkMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Monitor* m = Obj<Monitor>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // The default handling may leave the frame gone; then no object is made.
        if (!FrFrameIsValid(msg->frame))
            return r;
        AgentId shown = N().selected();
        if (shown > GM_SKMON_AGENT_MAX)
            shown = 0;
        *msg->instance = new Monitor{msg->frame, shown, 0};
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        // Stopped and finished events are not needed here: they never create a row, and existing
        // rows subscribe to them directly.
        for (u32 id : {u32(GM_SKMON_EVENT_VIEW_REMOVED), u32(GM_SKMON_EVENT_TARGET), u32(GM_SKMON_EVENT_USED),
                       u32(GM_SKMON_EVENT_STARTED)})
            FrFrameSubscribe(msg->frame, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete m;
        *msg->instance = nullptr;
        break;
    case GM_SKMON_EVENT_VIEW_REMOVED:
        // Here wparam is the agent id itself, not a pointer to words as in the skill events.
        if (m && AgentInRange(u32(wparam), "view removal"))
            if (const FrHandle row = FrFrameGetChild(m->frame, u32(wparam) + GM_SKMON_ROW_FIRST))
                FrFrameDestroy(row);
        return 0;
    case GM_SKMON_EVENT_TARGET:
        // The fifth word of the event carries the selected agent.
        if (m && wparam)
            MonitorSelect(m, Words(wparam)[4]);
        return 0;
    case GM_SKMON_EVENT_USED:
    case GM_SKMON_EVENT_STARTED:
        if (m)
            MonitorSkill(m, msg->id, wparam, lparam);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmSkMonitorAgentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    GmSkMonitorAgent* r = Obj<GmSkMonitorAgent>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r0 = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return r0;
        const u32 agent = CreationParam(wparam);
        // MonitorSkill has already refused such agents, so a failure here means the row was
        // created by some other route.
        ASSERT_MSG(agent && agent <= GM_SKMON_AGENT_MAX, "GmSkMonitor: row agent out of range");
        auto* row = GmSkMonitorAgentInit(new GmSkMonitorAgent, msg->frame);
        row->agent = agent;
        *msg->instance = row;
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        for (u32 id : {u32(GM_SKMON_EVENT_STOPPED), u32(GM_SKMON_EVENT_USED), u32(GM_SKMON_EVENT_FINISHED),
                       u32(GM_SKMON_EVENT_STARTED)})
            FrFrameSubscribe(msg->frame, id);
        return r0;
    }
    case FR_MSG_DETACH:
        delete r;
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Only code 7 from the row's own use or activation entries counts.
        if (!r || !n || n->code != 7 || !(IsUse(n->senderId) || IsActivation(n->senderId)))
            return 0;
        const auto* mouse = reinterpret_cast<const FrMouseMsg*>(n->first);
        // Button 0 with the modifier key held announces the entry's skill; a plain click does
        // nothing here.
        if (!mouse || mouse->button != 0 || !N().modifierDown())
            return 0;
        // Stays 0 if the entry has no skill to report, and then nothing is announced.
        u32 skill = 0;
        FrFrameSend(n->sender, GM_SKPROG_MSG_GET_SKILL, FrParam(&skill), 0);
        if (skill)
            N().announceSkill(r->agent, skill);
        return 0;
    }
    case FR_MSG_RESIZED:
        if (r && wparam) {
            const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
            RowLayout(r, s->clientWidth, s->clientHeight);
        }
        break;
    case FR_MSG_TIMER:
        if (r && wparam) {
            const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
            // The timer id is the child id given in AddEntry. The entry may be gone by now;
            // otherwise it fades out and is destroyed by the fade.
            if (const FrHandle e = FrFrameGetChild(r->frame, id); e && (IsUse(id) || IsActivation(id)))
                FrFrameFade(e, FR_FADE_DESTROY, 1.0f, 0.0f, GM_SKMON_ENTRY_FADE);
        }
        return 0;
    case GM_SKMON_EVENT_STARTED:
    case GM_SKMON_EVENT_USED:
    case GM_SKMON_EVENT_STOPPED:
    case GM_SKMON_EVENT_FINISHED:
        if (r)
            RowEvent(r, msg->id, Words(wparam));
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmWeaponBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Bar* b = Obj<Bar>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return r;
        const FrHandle f = msg->frame;
        *msg->instance = new Bar{f, N().activeSet() % GM_WBAR_SETS, -1, OpenArt(GM_WBAR_TEXTURE)};
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
        // Creating a slot can end with the bar destroyed, so the frame is tested on every round.
        for (u32 i = 0; i < GM_WBAR_SETS && FrFrameIsValid(f); ++i)
            if (N().prefFlag(GM_WBAR_PREF_FIRST + i))
                MakeSlot(f, i);
        for (u32 id : {u32(GM_WBAR_EVENT_PREFERENCE), u32(GM_WBAR_EVENT_SWITCHED), u32(GM_WBAR_EVENT_SWITCH_FAILED)})
            FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        if (b)
            HandleCloseSafe(b->texture);
        delete b;
        *msg->instance = nullptr;
        break;
    // Hands out the controller itself, so wparam must be a Bar**. SharedTexture and
    // GmWeaponBarStateOf check the procedure before they ask.
    case kMsgObject:
        if (wparam)
            *reinterpret_cast<Bar**>(wparam) = b;
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        // Code 6 is a slot asking to be selected, with its set as the first argument.
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
            b && n && n->code == 6 && n->senderId >= GM_WBAR_SLOT_FIRST &&
            n->senderId < GM_WBAR_SLOT_FIRST + GM_WBAR_SETS)
            Select(b, u32(n->first));
        return 0;
    case FR_MSG_RESIZED:
        if (b && wparam) {
            const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
            BarLayout(b->frame, s->clientWidth, s->clientHeight);
        }
        break;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = GmWeaponBarDesiredSize(GmWeaponBarShapeFor(m->offeredWidth, m->offeredHeight));
        return 0;
    case GM_WBAR_MSG_SELECT:
        if (b)
            Select(b, u32(wparam));
        return 0;
    case GM_WBAR_MSG_CYCLE:
        if (b)
            Cycle(b, u32(wparam));
        return 0;
    case GM_WBAR_EVENT_SWITCHED:
        if (b && wparam) {
            const u32 set = Words(wparam)[1];
            // `current` moves only if the answer names the set asked for: with 2 pending, an
            // answer for 2 makes it current, while one for 1 merely ends the wait.
            const bool done = b->pending >= 0 && set == u32(b->pending);
            b->pending = -1;
            if (done) {
                b->current = set;
                TellSlots(b->frame, set);
            }
        }
        return 0;
    case GM_WBAR_EVENT_SWITCH_FAILED:
        if (b) {
            b->pending = -1;
            // Select had already shown the new set, while `current` never moved, so sending it
            // again turns the slots back.
            TellSlots(b->frame, b->current);
        }
        return 0;
    case GM_WBAR_EVENT_PREFERENCE:
        if (b)
            Preference(b, Words(wparam));
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmWeaponSetSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Slot* s = Obj<Slot>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return r;
        const FrHandle f = msg->frame;
        // The modulo keeps the set inside the bar's range whatever parameter was given.
        s = new Slot{f, CreationParam(wparam) % GM_WBAR_SETS, 0, 1.0f, 0.75f, nullptr, {0, 0}, -1, false};
        *msg->instance = s;
        FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
        FrFrameSetTipPlacement(f, 10, 3, {0, 0});
        // Read here as well as in BuildModel, so that the tip works before the first paint.
        ReadItems(s);
        SetTip(s);
        // The active set is known before the first content pass builds the model.
        s->active = N().activeSet() == s->set;
        s->grow = s->active ? 1.0f : 0.75f;
        FrFrameSetLayer(f, i32(s->active));
        for (u32 id : {u32(GM_WBAR_EVENT_ICON_CHANGED), u32(GM_WBAR_EVENT_SET_CHANGED), u32(FR_MSG_KEY_BINDINGS)})
            FrFrameSubscribe(f, id);
        FindKey(s);
        return r;
    }
    case FR_MSG_DETACH:
        if (s)
            GmWeaponBarItemRelease(s->item);
        delete s;
        *msg->instance = nullptr;
        break;
    case kMsgObject:
        if (wparam)
            *reinterpret_cast<Slot**>(wparam) = s;
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (s)
            SlotPaint(s);
        break;
    case FR_MSG_HIT_TEST_CLIENT:
        // The cell is square-tested by hand because neighbouring cells overlap; without a place
        // for the result the default handling decides.
        if (const auto* h = reinterpret_cast<const FrHitRecord*>(wparam); s && h && h->result) {
            *h->result = HitSquare(s, h) ? 1u : 0u;
            return 0;
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        // The slot does not switch itself; the bar decides and answers through TellSlots.
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam); s && m && m->button == 0)
            FrFrameNotifyParent(s->frame, 6, s->set, 0);
        return 0;
    case FR_MSG_DROP:
        if (const auto* d = reinterpret_cast<const FrDragMsg*>(wparam); s && FitsSet(d)) {
            const u32 item = *static_cast<const u32*>(d->payload);
            const FrHandle f = s->frame;
            // The bar handles this notification before it returns, and if it accepts, TellSlots
            // has made this slot active by then. That is why s->active is read again below: a
            // refused switch equips nothing.
            if (!s->active)
                FrFrameNotifyParent(f, 6, s->set, 0);
            // The notification may destroy the slot, so the copied handle is tested before `s` is
            // touched again.
            if (FrFrameIsValid(f) && s->active) {
                const u32 words[2] = {item, N().playerAgent()};
                FrMsgBroadcast(GM_WBAR_EVENT_EQUIP, FrParam(words), 0);
            }
        }
        return 0;
    case FR_MSG_DROP_PROGRESS:
        // The result is written only for an item that fits; otherwise it is left as it came.
        if (const auto* d = reinterpret_cast<const FrDragMsg*>(wparam); s && d && d->result && FitsSet(d))
            *reinterpret_cast<i32*>(d->result) = i32(GM_WBAR_ACCEPT);
        return 0;
    case FR_MSG_RESIZED:
        if (s && wparam) {
            const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
            s->scale = std::min(r->clientWidth, r->clientHeight) / GmWeaponBarCellSize.width;
        }
        break;
    case FR_MSG_TICK:
        if (s)
            Tick(s, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
        return 0;
    case FR_MSG_KEY_BINDINGS:
        if (s)
            FindKey(s);
        break;
    case GM_WBAR_EVENT_SWITCHED:
        if (s && wparam) {
            s->active = Words(wparam)[1] == s->set;
            // The active slot gets layer 1 over 0, so its larger square covers the overlap with
            // its neighbours.
            FrFrameSetLayer(s->frame, i32(s->active));
            if (!s->ticking) {
                FrFrameSubscribe(s->frame, FR_MSG_TICK);
                s->ticking = true;
            }
        }
        return 0;
    case GM_WBAR_EVENT_SET_CHANGED:
        if (s && wparam && Words(wparam)[1] == s->set) {
            ReadItems(s);
            // Does nothing before the first paint; BuildModel then uses the items just read.
            ItemsMaterial(s);
            SetTip(s);
        }
        return 0;
    case GM_WBAR_EVENT_ICON_CHANGED: {
        // Here wparam is the item id itself. Only a slot that holds the item and has a model needs
        // a new material.
        const u32 item = u32(wparam);
        if (s && item && (item == s->items[0] || item == s->items[1]) && ModelOf(s))
            ItemsMaterial(s);
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Copies the slot's state for an outside reader. The procedure is checked first so that the
// private message reaches only a slot, and on false *out is left unchanged.
bool GmWeaponSlotStateOf(FrHandle slot, GmWeaponSlotState* out) {
    if (!FrFrameIsValid(slot) || !FrFrameHasProc(slot, GmWeaponSetSlotProc))
        return false;
    Slot* s = nullptr;
    FrFrameSend(slot, kMsgObject, FrParam(&s), 0);
    if (!s)
        return false;
    *out = {s->set, s->active, s->grow, s->scale, s->key, {s->items[0], s->items[1]}, ModelOf(s) != nullptr,
            s->ticking};
    return true;
}

// The same for the bar: both outputs are written only on true, and `pending` is -1 when no request
// is waiting.
bool GmWeaponBarStateOf(FrHandle bar, u32* current, i32* pending) {
    if (!FrFrameIsValid(bar) || !FrFrameHasProc(bar, GmWeaponBarProc))
        return false;
    Bar* b = nullptr;
    FrFrameSend(bar, kMsgObject, FrParam(&b), 0);
    if (!b)
        return false;
    *current = b->current;
    *pending = b->pending;
    return true;
}
