/*
 * Shows items lying in the world and times their appearance and removal to the agents that drop or
 * take them. A new view builds its model from the item record and goes straight to Show, unless
 * AvItemHold has listed its id; then it stays hidden until AvItemReleaseHeldBy calls Show. When a
 * character picks an item up, AvItemPickedUp only marks and queues the view, and
 * AvItemPickupTrigger later removes it. The static tables link these calls by agent id, and the
 * shown and held flags decide whether the manager can draw or find a view.
 */
#include <algorithm>
#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvViews.h"

using IAgentView::CTrigger;

namespace {

constexpr u32 kItemComposite = 0x4;
constexpr u32 kItemLabelBlocked = 0x8;
constexpr u32 kItemNoMarker = 0x2000;
constexpr u32 kFilterOwned = 0x1000000;
constexpr u32 kAgentKindCharacter = 1;
constexpr u32 kOwnerText = 2502;
constexpr u32 kSoundFlags = 0x41;

// Both sides are agent ids that are looked up again on use, so a pair may outlive either view.
struct HeldPair {
    AgentId item;
    AgentId holder;
};

// The AvItemView constructor uses up an entry and then skips Show. AV_FLAG_ITEM_HELD is a separate
// matter: it marks a view that waits for its pick-up trigger.
TArray<AgentId> s_held;         // items held before their view exists
TArray<HeldPair> s_gadgetHeld;  // released at the gadget's open trigger
TArray<HeldPair> s_charHeld;    // released at the character's trigger
TArray<HeldPair> s_picked;      // {item, picker} until the pick-up trigger

// Only the first `count` types are valid. The rest are 0, which is itself a listed type, so a
// search beyond `count` would give type 0 the sounds of a later row.
struct SoundRow {
    u32 types[4];
    u32 count;
    u32 drop, pickup;
};
constexpr SoundRow kSounds[] = {
    {{0, 19}, 2, 91602, 91603},         {{2, 15, 16, 24}, 4, 91612, 91613},
    {{4, 13, 27, 32}, 4, 91617, 91618}, {{5, 26}, 2, 91626, 91627},
    {{7}, 1, 91604, 91605},             {{10}, 1, 91619, 91620},
    {{20}, 1, 91606, 91611},
};

AvItemView* Item(AgentId agent) {
    return static_cast<AvItemView*>(AvGetItemView(agent));
}

HModel CreateFile(u32 fileId, const float position[3]) {
    char16_t name[FILE_NAME_CHARS];
    return AvFileIdToName(fileId, name) ? AvModel().create(name, position, 0) : nullptr;
}

void PlayFileSound(u32 fileId, const float position[3]) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    AvWorld().playSound3d(name, kSoundFlags, position, 1.0f);
}

// An unknown item yields 0xFFFFFFFF, which matches no sound row and neither of the types drawn in
// a cinematic.
u32 ItemType(u32 item) {
    AvItemRecord r = {};
    return AvClient().itemRecord(item, &r) ? r.type : 0xFFFFFFFFu;
}

bool OwnerActive(AgentId owner) {
    return owner && AvScene().agentIsActive(owner);
}

// The index moves on only when nothing was deleted, so the entry that takes over a freed slot is
// checked too.
void RemoveFrom(TArray<HeldPair>* table, AgentId item) {
    for (u32 i = 0; i < table->Count();)
        if ((*table)[i].item == item)
            table->Delete(i);
        else
            ++i;
}

}  // namespace

// A type without a row keeps the two defaults set first. Type 24 is found in the second row and
// gives 91612 for the drop and 91613 for the pick-up.
void AvItemSounds(u32 type, u32* drop, u32* pickup) {
    *drop = 91607;
    *pickup = 91614;
    for (const SoundRow& row : kSounds)
        for (u32 i = 0; i < row.count; ++i)
            if (row.types[i] == type) {
                *drop = row.drop;
                *pickup = row.pickup;
            }
}

AvItemView::AvItemView(AgentId agent, u32 item) : AvModelView(agent, AV_KIND_ITEM), m_item(item) {
    BuildModel();
    for (u32 i = 0; i < s_held.Count(); ++i) {
        if (s_held[i] == agent) {
            s_held.Delete(i);
            return;  // hidden until its holder lets it go
        }
    }
    Show(0);
}

AvItemView::~AvItemView() {
    // AvItemPickupTrigger clears this flag before it removes the view, so the search is needed
    // only when a view goes away while its pick-up is still waiting.
    if (m_flags & AV_FLAG_ITEM_HELD)
        RemoveFrom(&s_picked, m_agent);
    HandleCloseSafe(m_appear);
    HandleCloseSafe(m_marker);
    m_appear = m_marker = nullptr;
}

// An unknown record or a failed creation leaves the view without a model, so the other methods
// test m_model before using it.
void AvItemView::BuildModel() {
    AvItemRecord record = {};
    if (!AvClient().itemRecord(m_item, &record)) {
        LogPrintfA(2, "AvItem: item %u of agent %u unknown", m_item, m_agent);
        return;
    }
    HModel model = nullptr;
    if (record.flags & kItemComposite) {
        model = AvModelExt().createItemModel(m_item, m_position);
    } else {
        model = CreateFile(record.modelFile, m_position);
        ColorAdjust adjust;
        if (model && AvClient().itemColour(m_item, &adjust)) {
            if (HandleRecord* texture = AvModelExt().getTexture(model, 1)) {
                AvModelExt().textureAdjust(texture, adjust);
                HandleClose(texture);
            }
        }
    }
    if (!model)
        return;
    SetModel(model);
    // m_model is used after this local handle is closed, so SetModel has to keep a reference of
    // its own.
    HandleClose(model);
    AvModel().playSequence(m_model, AV_SEQ_ITEM_IDLE, 3);
    const float forward[3] = {m_direction[0], m_direction[1], 0.0f};
    AvModelExt().setPosition(m_model, m_position, forward);
}

// With `appear` set and a model present this takes two steps: the effect starts and a trigger is
// set for the length of its sequence 0, then OnEvent calls Show(0) for the marker, drop sound and
// label. If the effect cannot be made or has no sequence, the second step follows at once.
void AvItemView::Show(u32 appear) {
    SetFlag(AV_FLAG_ITEM_SHOWN, 1);
    if (appear && m_model) {
        m_appear = CreateFile(AV_ITEM_APPEAR_FILE, m_position);
        if (m_appear && AvModelExt().sequenceCount(m_appear)) {
            AvModelExt().attach(m_appear, AV_ATTACH_APPEAR, m_model, 0);
            AvTriggerCreate(AV_TRIGGER_ITEM_APPEAR, m_agent, {AvSeqLength(m_appear, 0), 0, 0});
            return;
        }
        HandleCloseSafe(m_appear);
        m_appear = nullptr;
    }
    AvItemRecord record = {};
    const u32 known = AvClient().itemRecord(m_item, &record);
    // The test of m_marker keeps a repeated Show from creating a second marker over the first
    // handle.
    if (!m_marker && known && !(record.flags & kItemNoMarker))
        m_marker = CreateFile(AV_ITEM_MARKER_FILE, m_position);
    u32 drop, pickup;
    AvItemSounds(known ? record.type : 0xFFFFFFFFu, &drop, &pickup);
    PlayFileSound(drop, m_position);
    ReevaluateLabelBlock();
}

// The result depends on the owner and on the focus agent, so it must be worked out again when
// either changes; AvItemSetOwner and the manager's focus functions do that.
void AvItemView::ReevaluateLabelBlock() {
    AvItemRecord record = {};
    const bool flagged = AvClient().itemExists(m_item) && AvClient().itemRecord(m_item, &record) &&
                         (record.flags & kItemLabelBlocked);
    const bool foreign = m_owner && m_owner != AvManagerFocusAgent();
    SetFlag(AV_FLAG_LABEL_BLOCKED, flagged || foreign);
}

void AvItemView::GetHighlight(u32 selected, AvHighlight* out) {
    out->ringStyle = 1;
    out->colour = selected ? 0xFF00FF00u : 0x6000FF00u;
}

// An item whose owner is no longer active counts as the player's own and gets the default colour;
// one owned by another active agent is grey. `second` may be null, and an item that no longer
// exists clears both records.
void AvItemView::GetLabels(AvLabelRecord* first, AvLabelRecord* second) {
    const bool active = OwnerActive(m_owner);
    const bool mine = !active || m_owner == AvManagerFocusAgent();
    if (!AvClient().itemExists(m_item)) {
        *first = {};
        if (second)
            *second = {};
        return;
    }
    const u32 colour = mine ? 0 : 0xFF808080u;
    *first = {AvClient().itemName(m_item, mine ? 0xFF : 0xFE), 1, colour, colour, 0};
    // Dropping an inactive owner here also keeps the next ReevaluateLabelBlock from treating the
    // item as foreign.
    if (!active)
        m_owner = 0;
    if (!second)
        return;
    const TextWord* text = AvClient().itemText(m_item);
    if (active && AvClient().agentKind(m_owner) == kAgentKindCharacter) {
        if (const TextWord* name = AvClient().charName(m_owner)) {
            const TextWord* owner = TextEncodeIdArgs(kOwnerText, {TextArgCoded(10, name)});
            text = text ? TextConcat(text, owner) : owner;
        }
    }
    *second = {text, 0, 0, 0, 0};
}

void AvItemView::Update(float seconds) {
    if (!(m_flags & AV_FLAG_ITEM_HELD))
        AvAgent::Update(seconds);
}

// Items are small, so the bounds are enlarged for the length of this test only: radius 20 and
// height 10 are tested as 30 and 25, while a height of 40 stays 40.
u32 AvItemView::HitTest(const float origin[3], const float direction[3], float* best) {
    const AvBound saved = m_bounds[1];
    m_bounds[1].radius = saved.radius * 1.5f;
    m_bounds[1].height = std::max(saved.height, 25.0f);
    const u32 hit = AvAgent::HitTest(origin, direction, best);
    m_bounds[1] = saved;
    return hit;
}

u32 AvItemView::Animate(u32 culled, float time, TArray<HGrModel>* list) {
    if (culled)
        return 0;
    // In a cinematic only item types 6 and 21 are drawn.
    if (AvTestViewState(AV_STATE_CINEMATIC)) {
        const u32 type = ItemType(m_item);
        if (type != 6 && type != 21)
            return 0;
    }
    UpdateFade();
    if (!(m_flags & AV_FLAG_ITEM_SHOWN) || m_opacity == 0)
        return 0;
    // While the effect plays, the item's model is attached to it, so the effect is updated in
    // place of the model.
    if (m_appear)
        AvModel().update(m_appear, list, time, 0);
    else if (m_model)
        AvModel().update(m_model, list, time, 0);
    if (m_marker)
        AvModel().update(m_marker, list, time, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return 1;
}

// A view waiting for its pick-up passes no filter, which takes it out of picking, listing and area
// queries while it is still drawn. The weight in `out` is always 0, so AvManagerPick adds nothing
// to an item's distance.
u32 AvItemView::PassesFilter(u32 mask, u32* out) {
    *out = 0;
    if (!(mask & m_kind) || (m_flags & AV_FLAG_ITEM_HELD))
        return 0;
    if ((mask & kFilterOwned) && OwnerActive(m_owner) && m_owner != AvManagerFocusAgent())
        return 0;
    return 1;
}

void AvItemView::OnEvent(CTrigger* trigger) {
    if (trigger->kind != AV_TRIGGER_ITEM_APPEAR || !m_appear)
        return;
    // The item's model has to come off the effect before the effect is closed, because Animate
    // goes on to draw it alone.
    if (m_model)
        AvModelExt().detach(m_appear, AV_ATTACH_APPEAR, m_model);
    HandleClose(m_appear);
    m_appear = nullptr;
    Show(0);
}

// The holder's view must already exist, since its kind selects the release table; without one the
// item is not held at all.
void AvItemHold(AgentId item, AgentId owner) {
    AvAgent* holder = AvGetView(owner);
    if (!holder)
        return;
    s_held.Push(item);
    if (holder->m_kind == AV_KIND_CHAR)
        s_charHeld.Push({item, owner});
    else if (holder->m_kind == AV_KIND_GADGET)
        s_gadgetHeld.Push({item, owner});
}

void AvItemReleaseHeldBy(AgentId owner) {
    for (TArray<HeldPair>* table : {&s_gadgetHeld, &s_charHeld}) {
        for (u32 i = 0; i < table->Count();) {
            if ((*table)[i].holder != owner) {
                ++i;
                continue;
            }
            const AgentId item = (*table)[i].item;
            // The pair goes even if the item has no view, and `i` stays put to check the entry now
            // in this slot.
            table->Delete(i);
            if (AvItemView* v = Item(item))
                v->Show(1);
        }
    }
}

void AvItemSetOwner(AgentId item, AgentId owner) {
    AvItemView* v = Item(item);
    if (!v || v->m_owner == owner)
        return;
    v->m_owner = owner;
    AvSelectRefresh(item);
    // A hidden item needs no update here, because Show works out the label block when it finishes.
    if (v->m_flags & AV_FLAG_ITEM_SHOWN)
        v->ReevaluateLabelBlock();
}

void AvItemRebuild(AgentId item) {
    AvItemView* v = Item(item);
    if (!v)
        return;
    if (v->m_model)
        v->ReleaseModel();
    v->BuildModel();
}

// Without a character view there is no trigger to wait for, so the item is removed at once. The
// held flag keeps a second report from queuing the same item twice.
void AvItemPickedUp(AgentId item, AgentId picker) {
    AvItemView* v = Item(item);
    if (!v)
        return;
    if (AvGetCharView(picker)) {
        if (!(v->m_flags & AV_FLAG_ITEM_HELD)) {
            s_picked.Push({item, picker});
            v->SetFlag(AV_FLAG_ITEM_HELD, 1);
        }
    } else if (!(v->m_flags & AV_FLAG_ITEM_HELD)) {
        AvRemoveView(v);
    }
}

void AvItemPickupTrigger(AgentId picker) {
    for (u32 i = 0; i < s_picked.Count();) {
        if (s_picked[i].holder != picker) {
            ++i;
            continue;
        }
        const AgentId item = s_picked[i].item;
        s_picked.Delete(i);
        AvItemView* v = Item(item);
        if (!v)
            continue;
        // Only the focus agent's pick-ups are heard and broadcast. Both read the view, so they
        // come before its removal.
        if (picker == AvManagerFocusAgent()) {
            u32 drop, pickup;
            AvItemSounds(ItemType(v->m_item), &drop, &pickup);
            PlayFileSound(pickup, v->m_position);
            const AvItemPickedEvent e = {v->m_item, picker};
            AvWorld().broadcast(AV_EVENT_ITEM_PICKED, reinterpret_cast<uintptr_t>(&e), 0);
        }
        // With the flag cleared, the destructor does not search s_picked while this loop is
        // walking it.
        v->m_flags &= ~AV_FLAG_ITEM_HELD;
        AvRemoveView(v);
    }
}

void AvItemShutdown() {
    s_held.Free();
    s_gadgetHeld.Free();
    s_charHeld.Free();
    s_picked.Free();
}

// Counts the items still waiting for a view to be created, not the views waiting for a pick-up.
u32 AvItemHeldCount() {
    return s_held.Count();
}
