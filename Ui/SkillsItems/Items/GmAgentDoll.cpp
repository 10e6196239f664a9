/*
 * Shows one agent by turning frame messages and game broadcasts into messages for a preview child
 * frame. GmAgentDollProc creates a Doll on attach; the agent message then runs ShowAgent, which
 * empties the slots and sends model, cape, flags and equipment in turn. Later broadcasts rerun
 * just the part they concern. Game state is read through the hook table behind Ops(), apart from
 * the placeholder look used when no agent is set. The highlight overlay is a separate child that
 * keeps its flags in its own frame user data.
 */
#include "Ui/SkillsItems/Items/GmAgentDoll.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

namespace {

constexpr u32 kDragGold = 4, kDragItem = 5;
// Answers of DropAnswer. The class answer also gates the equip request on a drop; the window
// answer for gold leads to no broadcast here.
constexpr i32 kAcceptWindow = 5, kAcceptClass = 6;
constexpr u32 kArmourSlots = 0x1FC;  // slots 2 to 8
constexpr u32 kEquipRequest = 0x1000019B;
constexpr float kFrameGrow = 4;
constexpr u32 kFrameBlend = 7, kFrameStage = 26, kFrameTexture = 128;
constexpr float kFrameCell = 32;

bool Chars() { return ChCliGetContext() != nullptr; }
bool Items() { return ItCliGetContext() != nullptr; }

// The entries are matched to GmAgentDollOps by position. Several neighbours share a signature, so
// two swapped lambdas would still compile.
const GmAgentDollOps kDefaults = {
    [] { return Chars() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](u32 agent) { return Chars() && Items() && agent ? GmGetAgentItemRecord(agent) : 0u; },
    [](u32 inventory, u32 slot, u32* usable) -> u32 {
        *usable = 0;
        // The usable word is cleared ahead of this guard, so a missing context, no inventory or a
        // slot past the end yields 0 for both results.
        return Items() && inventory && slot < GM_DOLL_SLOTS ? ItCliGetEquippedItem(inventory, slot, usable) : 0u;
    },
    // Another player's own word is the one of its player record; heroes
    // and NPCs carry none.
    [](u32 agent) -> u32 {
        // A non-zero word takes the branch ahead of heroes in RefreshModel and also limits Dress
        // to two slots, so the own agent and heroes must answer 0 here.
        if (!Chars() || !agent || agent == u32(ChCliGetPlayerAgentId()) || ChCliFindHeroByAgent(agent))
            return 0;
        const ChCliCharRecord* r = ChCliGetAgentCharRecord(AgentId(agent));
        // A record with a file id answers 0 too, which sends the agent on to the composite
        // branches of RefreshModel.
        return r && !r->fileId ? r->appearance : 0u;
    },
    // The character client keeps no composite items of other players yet.
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [] {
        CompositeEquipment e{};
        return CompositeGetEquipment(nullptr, &e) ? e.appearance : 0u;
    },
    [](u32 agent, u32* hero) -> u32 {
        const HeroAgent* h = Chars() ? ChCliFindHeroByAgent(agent) : nullptr;
        *hero = h ? h->hero : 0;
        return h ? 1 : 0;
    },
    [](u32 hero) -> HandleRecord* {
        const HeroData* d = Chars() ? ChCliFindHeroData(hero) : nullptr;
        if (!d)
            return nullptr;
        const float origin[3] = {0, 0, 0};
        return CompositeCreateFromAppearance(d->appearance[0], d->appearance[1], origin, nullptr, nullptr);
    },
    // The pet table keeps no appearance lists yet: a pet shows the agent
    // view's composite.
    [](u32, u32* isPet) -> HandleRecord* {
        *isPet = 0;
        return nullptr;
    },
    [](u32 agent) -> HandleRecord* {
        HandleRecord* composite = nullptr;
        HModel model = nullptr;
        AvGetAgentComposite(AgentId(agent), &composite, &model);
        // The model comes along with the composite but is not needed, so its handle is closed
        // here; the composite's handle passes to the caller.
        HandleCloseSafe(model);
        return composite;
    },
    []() -> const u32* {
        if (!GuCliGetContext())
            return nullptr;
        // Index 0 stands for no guild and gives no cape.
        const u32 own = GuCliGetOwnGuildIndex();
        return own ? GuCliGetGuildCape(own) : nullptr;
    },
    [] { return Chars() ? ChCliGetCharacterFlags() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapFlags() : 0u; },
    [] { return GmGoldWithdrawLimit(); },
    [](u32 item) { return InvSlotInUse().itemExists(item) ? InvSlotInUse().itemEquippable(item) : 0u; },
    [](u32 item) { return InvSlotInUse().itemExists(item) ? InvSlotInUse().itemSlotMask(item) : 0u; },
    [](u32 agent) -> const TextWord* { return Chars() ? ChCliGetAgentName(AgentId(agent)) : nullptr; },
    GmDollProc,
};
const GmAgentDollOps* s_ops = &kDefaults;
const GmAgentDollOps& Ops() { return *s_ops; }

// A private query that lets GmAgentDollAgent read the Doll through the frame's own procedure.
constexpr u32 kMsgAgentQuery = FR_MSG_CLASS_FIRST + 60;  // lparam: u32*

// State of one doll frame, allocated in Attach, reached through the frame's instance pointer and
// deleted on detach.
struct Doll {
    FrHandle frame = 0;
    u32 agent = 0;
    bool hasCape = false;
    // Meaningful only while hasCape is set; dropping the override leaves the old words in place.
    u32 cape[GM_AGENT_DOLL_CAPE_WORDS] = {};
};

Doll* DollOf(const FrMessage* msg) {
    auto* d = static_cast<Doll*>(*msg->instance);
    ASSERT_MSG(d, "agent doll: no object");
    return d;
}

// Reads one word of a broadcast payload, 0 for a null payload. The length is not known here, so
// the index must lie within what that broadcast carries.
u32 Word(FrParam p, u32 index) {
    u32 v = 0;
    if (p)
        std::memcpy(&v, reinterpret_cast<const u32*>(p) + index, sizeof v);
    return v;
}

FrHandle Preview(const Doll* d) { return FrFrameGetChild(d->frame, GM_AGENT_DOLL_PREVIEW); }

// Does nothing when the preview child does not exist. Callers pass addresses of stack arrays, so
// the receiver must not keep such a pointer after the send.
void ToPreview(const Doll* d, u32 id, FrParam w, FrParam l = 0) {
    if (const FrHandle p = Preview(d))
        FrFrameSend(p, id, w, l);
}

// Agent 0 is never the own agent, even while the own agent id is itself still 0.
bool IsOwn(u32 agent) { return agent && agent == Ops().ownAgent(); }

// Sends the address of the handle, then closes the caller's reference whether or not a preview
// took the message. Callers must not use the composite afterwards.
void GiveComposite(const Doll* d, HandleRecord* composite, u32 message) {
    ToPreview(d, message, FrParam(&composite));
    HandleCloseSafe(composite);
}

// The first source that answers wins: own word, another player's word, hero, pet, then the agent
// view. The order matters because the agent view is the general fallback and would hide the
// special cases if asked earlier.
void RefreshModel(const Doll* d) {
    const u32 a = d->agent;
    if (IsOwn(a)) {
        // The null owner model goes ahead of the word because the branches below use the same
        // message to hand over a composite, and the doll may just have shown such an agent.
        ToPreview(d, GM_DOLL_OWNER_MODEL, 0);
        ToPreview(d, GM_DOLL_APPEARANCE, Ops().ownAppearance());
        return;
    }
    if (const u32 word = Ops().agentAppearance(a)) {
        ToPreview(d, GM_DOLL_OWNER_MODEL, 0);
        ToPreview(d, GM_DOLL_APPEARANCE, word);
        for (u32 i = 0; i < GM_AGENT_DOLL_COMPOSITE_ITEMS; ++i) {
            const u32 item = Ops().agentCompositeItem(a, i);
            // The packed item splits into two halves: 0x00030123 becomes {0x123, 3, dye}. An entry
            // whose low half is 0 is not sent.
            const u32 record[3] = {item & 0xFFFF, item >> 16, Ops().agentCompositeDye(a, i)};
            if (record[0])
                ToPreview(d, GM_DOLL_COMPOSITE_ITEM, FrParam(record));
        }
        return;
    }
    u32 hero = 0;
    if (Ops().heroOf(a, &hero)) {
        // A hero whose data record has not arrived keeps the look it has.
        HandleRecord* c = Ops().heroComposite(hero);
        if (!c) {
            // Nothing has been sent at this point, and a later created or look broadcast for the
            // agent tries again.
            LogPrintfA(2, "GmAgentDoll: no look for hero %u of agent %u", hero, a);
            return;
        }
        GiveComposite(d, c, hero == GM_AGENT_DOLL_FIXED_HERO ? GM_DOLL_OWNER_MODEL_FIXED : GM_DOLL_OWNER_MODEL);
        return;
    }
    u32 isPet = 0;
    // The test is on isPet, not on the composite: a pet without a composite ends here instead of
    // falling through to the agent view.
    if (HandleRecord* c = Ops().petComposite(a, &isPet); isPet) {
        if (c)
            GiveComposite(d, c, GM_DOLL_OWNER_MODEL);
        return;
    }
    if (HandleRecord* c = Ops().agentComposite(a))
        GiveComposite(d, c, GM_DOLL_OWNER_MODEL);
}

void RefreshCape(const Doll* d) {
    // The override wins for whichever agent is shown; without it only the own agent gets its
    // guild's cape. The null for everyone else is sent as well, so that a cape from the previous
    // agent does not stay.
    const u32* record = d->hasCape ? d->cape : IsOwn(d->agent) ? Ops().ownGuildCape() : nullptr;
    ToPreview(d, GM_DOLL_OVERRIDE_RECORD, FrParam(record));
}

void RefreshFlags(const Doll* d) {
    const bool own = IsOwn(d->agent);
    // For other agents the inputs are zeroed, which leaves the cape override as the one thing that
    // can set a flag.
    const u32 flags = GmAgentDollFlags(own ? Ops().characterFlags() : 0, own ? Ops().instanceType() : 0,
                                       own ? Ops().mapFlags() : 0, own, d->hasCape);
    ToPreview(d, GM_DOLL_FLAGS, FrParam(0xFFFFFFFFu), FrParam(flags));
}

void Dress(const Doll* d) {
    const u32 inventory = Ops().itemRecord(d->agent);
    if (!inventory)
        return;
    // Other players' looks come from their own word but for the weapons.
    const u32 slots = Ops().agentAppearance(d->agent) ? 2 : GM_DOLL_SLOTS;
    // Empty and unusable slots are skipped, not cleared, so this relies on ShowAgent having
    // emptied them first.
    for (u32 slot = 0; slot < slots; ++slot) {
        u32 usable = 0;
        const u32 item = Ops().equippedItem(inventory, slot, &usable);
        if (item && usable) {
            const u32 record[3] = {item, slot, 0};
            ToPreview(d, GM_DOLL_SLOT, FrParam(record));
        }
    }
}

// Asking for the agent already shown returns at once and refreshes nothing; updates for the same
// agent come from the broadcasts.
void ShowAgent(Doll* d, u32 agent) {
    if (agent == d->agent)
        return;
    // Stored before the preview is looked up, since the refresh helpers read it from the Doll, and
    // queries and drops use it even without a preview.
    d->agent = agent;
    const FrHandle preview = Preview(d);
    if (!preview)
        return;
    if (!agent) {
        FrFrameShow(preview, 0);
        FrFrameClearTip(preview);
        return;
    }
    FrFrameShow(preview, 1);
    // Every slot is emptied, or items of the previous agent would remain where the new one has
    // none.
    for (u32 slot = 0; slot < GM_DOLL_SLOTS; ++slot) {
        const u32 record[3] = {0, slot, 0};
        ToPreview(d, GM_DOLL_SLOT, FrParam(record));
    }
    RefreshModel(d);
    RefreshCape(d);
    RefreshFlags(d);
    Dress(d);
    if (FrFrameTestStyle(d->frame, GM_AGENT_DOLL_NAME_TIP)) {
        if (const TextWord* name = Ops().agentName(agent)) {
            // The size is in bytes and includes the terminator: a name of 5 words passes (5 + 1) *
            // sizeof(TextWord).
            FrFrameSetTip(preview, 0, UiTipProc, name, (TextCodedLen(name) + 1) * sizeof(TextWord));
            FrFrameSetTipPlacement(preview, 4, 2, FrPoint{0, 0});
        } else {
            FrFrameClearTip(preview);
        }
    }
}

// Judges both the hovering drag and the final drop, so the two follow one rule; 0 refuses.
i32 DropAnswer(const Doll* d, u32 kind, const void* payload) {
    const u32 a = d->agent;
    if (!a)
        return 0;
    // Gold goes only to the own agent and only with a withdraw limit above 0. Its payload is not
    // read.
    if (kind == kDragGold)
        return IsOwn(a) && Ops().goldWithdrawLimit() ? kAcceptWindow : 0;
    if (kind != kDragItem || !payload)
        return 0;
    u32 item = 0;
    std::memcpy(&item, payload, sizeof item);
    if (!Ops().itemRecord(a) || !Ops().itemEquippable(item))
        return 0;
    u32 hero = 0;
    // Heroes take no armour: a mask of 0x8 (slot 3) meets 0x1FC and is refused, while 0x1 (slot 0)
    // passes.
    if ((Ops().itemSlotMask(item) & kArmourSlots) && Ops().heroOf(a, &hero))
        return 0;
    return kAcceptClass;
}

// ---------------------------------------------------------------- overlay

u32 OverlayProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const u32 flags = FrFrameGetUserData(msg->frame);
        if (!p)
            return 0;
        // Grows the frame by 4 on each side, with top above bottom: 0 to 100 across becomes -4 to
        // 104.
        const FrRect r{p->frame.left - kFrameGrow, p->frame.bottom - kFrameGrow, p->frame.right + kFrameGrow,
                       p->frame.top + kFrameGrow};
        const FrInsets cells{kFrameCell, kFrameCell, kFrameCell, kFrameCell};
        // Each highlight needs its own flag and its own dirty bit. The bit matches the second last
        // argument of the call: 1 << 0 is 1 here, 1 << 5 is 0x20 below.
        if ((flags & 2) && (p->dirty & 1))
            FrFrameAddNineGrid(msg->frame, r, cells, UiArtFile(GM_AGENT_DOLL_FRAME_ART_1).text, kFrameTexture,
                               kFrameTexture, kFrameBlend, kFrameStage, 0, nullptr);
        if ((flags & 1) && (p->dirty & 0x20))
            FrFrameAddNineGrid(msg->frame, r, cells, UiArtFile(GM_AGENT_DOLL_FRAME_ART_0).text, kFrameTexture,
                               kFrameTexture, 14, kFrameStage, 5, nullptr);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The overlay is created the first time a flag is switched on; switching one off before that needs
// no frame.
void SetOverlayFlag(Doll* d, u32 bit, bool on) {
    FrHandle overlay = FrFrameGetChild(d->frame, GM_AGENT_DOLL_OVERLAY);
    if (!overlay) {
        if (!on)
            return;
        overlay = FrFrameCreate(d->frame, FR_STYLE_FILL_PARENT, GM_AGENT_DOLL_OVERLAY, OverlayProc, 0, nullptr);
        if (!overlay || !FrFrameIsValid(overlay))
            return;
        FrFrameSetLayer(overlay, 2);
        FrFrameSetMouseMask(overlay, 0, 0xFFFFFFFF);
    }
    const u32 old = FrFrameGetUserData(overlay);
    // With old flags 1, switching bit 1 on gives 3 and switching it off leaves 1. An unchanged
    // value returns before the repaint.
    const u32 flags = on ? old | (1u << bit) : old & ~(1u << bit);
    if (flags == old)
        return;
    FrFrameSetUserData(overlay, flags);
    FrFrameInvalidateContent(overlay);
}

void Attach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "agent doll: attached twice");
    auto* d = new Doll;
    // The instance is in place before any child is created, so messages arriving during creation
    // find a Doll.
    d->frame = msg->frame;
    *msg->instance = d;
    const FrHandle f = msg->frame;
    FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
    for (u32 id : {GM_AGENT_DOLL_EVENT_CREATED, GM_AGENT_DOLL_EVENT_LOOK, GM_AGENT_DOLL_EVENT_FLAGS,
                   GM_AGENT_DOLL_EVENT_GUILD_A, GM_AGENT_DOLL_EVENT_GUILD_B, GM_AGENT_DOLL_EVENT_GUILD_CAPE,
                   GM_AGENT_DOLL_EVENT_EQUIPPED, GM_AGENT_DOLL_EVENT_REMOVED})
        FrFrameSubscribe(f, id);
    if (FrFrameTestStyle(f, GM_AGENT_DOLL_BACKGROUND)) {
        const FrHandle panel = FrFrameCreate(f, FR_STYLE_FILL_PARENT, GM_AGENT_DOLL_PANEL, UiCtlBackgroundProc, 0,
                                             nullptr);
        // Creating a child can run code that destroys this frame, and the Doll with it. From here
        // on the code works with the handle and checks it again after the next creation.
        if (!FrFrameIsValid(f))
            return;
        if (panel && FrFrameIsValid(panel)) {
            FrFrameSetLayer(panel, 1);
            FrFrameSetMouseMask(panel, 0, 0xFFFFFFFF);
        }
    }
    const u32 style = GM_AGENT_DOLL_PREVIEW_STYLE |
                      (FrFrameTestStyle(f, GM_AGENT_DOLL_BACKDROP) ? GM_AGENT_DOLL_PREVIEW_BACKDROP : 0);
    // The preview procedure is read from the hooks here, so installing another table later does
    // not change an existing preview.
    const FrHandle preview =
        FrFrameCreate(f, style, GM_AGENT_DOLL_PREVIEW, Ops().previewProc, 0, nullptr);
    if (FrFrameIsValid(f) && preview && FrFrameIsValid(preview)) {
        FrFrameSetLayer(preview, 0);
        // No agent yet: nothing to show.
        FrFrameShow(preview, 0);
    }
}

}  // namespace

// Keeps the pointer, not a copy: the table must outlive its use. Existing dolls read the new hooks
// from their next call on.
void GmAgentDollInstall(const GmAgentDollOps* ops) { s_ops = ops ? ops : &kDefaults; }
const GmAgentDollOps& GmAgentDollDefaults() { return kDefaults; }
const GmAgentDollOps& GmAgentDollInUse() { return Ops(); }

// The character flags hold a pair of bits for each preview flag n: bit 2n+1 counts in instance
// type 0, bit 2n in type 1. A clear bit sets the flag, and other instance types start from 0.
u32 GmAgentDollFlags(u32 f, u32 instanceType, u32 mapFlags, bool own, bool capeOverride) {
    u32 flags = 0;
    if (own && instanceType == 0) {
        // Tests 0x2, 0x8, 0x20 and 0x80: f = 0x8 clears only flag 1 and gives 0xD.
        for (u32 n = 0; n < 4; ++n)
            if (!(f & (2u << (2 * n))))
                flags |= 1u << n;
    } else if (own && instanceType == 1) {
        // Tests 0x1, 0x4, 0x10 and 0x40: f = 0x5 gives 0xC.
        for (u32 n = 0; n < 4; ++n)
            if (!(f & (1u << (2 * n))))
                flags |= 1u << n;
        // The first map bit forces flags 2 and 3 whatever the preferences say, unless the second
        // bit cancels it.
        if ((mapFlags & 0x40000) && !(mapFlags & 0x40000000))
            flags |= 0xC;
    }
    // Applied last so that it overrides the preferences, also for other agents: 0x3 becomes 0xE.
    if (capeOverride)
        flags = (flags & ~1u) | 0xC;
    return flags;
}

u32 GmAgentDollAgent(FrHandle doll) {
    u32 agent = 0;
    FrFrameSend(doll, kMsgAgentQuery, 0, FrParam(&agent));
    return agent;
}

u32 GmAgentDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        Attach(msg);
        return 0;
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Doll>(msg, "agent doll: no object");
        return 0;
    case FR_MSG_DROP_PROGRESS:
    case FR_MSG_DROP: {
        const auto* drag = reinterpret_cast<const FrDragMsg*>(wparam);
        if (!drag)
            return 0;
        const Doll* d = DollOf(msg);
        const i32 answer = DropAnswer(d, drag->parameter, drag->payload);
        // Hovering only reports the answer. The drop judges again, as the state may have changed
        // since.
        if (msg->id == FR_MSG_DROP_PROGRESS) {
            if (drag->result)
                *reinterpret_cast<i32*>(drag->result) = answer;
        } else if (drag->parameter == kDragItem && answer == kAcceptClass) {
            // The class answer is given only for a non-null item payload, so this read needs no
            // further check.
            u32 item = 0;
            std::memcpy(&item, drag->payload, sizeof item);
            // This only asks for the change; the doll's slot follows when the equipped broadcast
            // arrives.
            const u32 request[2] = {item, d->agent};
            FrMsgBroadcast(kEquipRequest, FrParam(request), 0);
        }
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Passes the preview's two mouse notifications on to the doll's parent under the doll's
        // own codes, with both values unchanged.
        if (n && n->senderId == GM_AGENT_DOLL_PREVIEW && (n->code == 6 || n->code == 7))
            FrFrameNotifyParent(msg->frame, n->code == 6 ? GM_AGENT_DOLL_PRESSED : GM_AGENT_DOLL_HOVER, n->first,
                                n->second);
        return 0;
    }
    case GM_AGENT_DOLL_MSG_AGENT:
        ShowAgent(DollOf(msg), u32(wparam));
        return 0;
    case GM_AGENT_DOLL_MSG_BACKDROP: {
        ASSERT_MSG(FrFrameTestStyle(msg->frame, GM_AGENT_DOLL_BACKDROP), "agent doll: a backdrop without one");
        const Doll* d = DollOf(msg);
        ToPreview(d, GM_DOLL_BACKDROP, wparam, lparam);
        if (!d->agent) {
            ToPreview(d, GM_DOLL_APPEARANCE, ChCliCharDataLookupA(3, 1));
            ToPreview(d, GM_DOLL_HIDDEN_PARTS, FrParam(0xFFFFFFFFu));
        }
        return 0;
    }
    case GM_AGENT_DOLL_MSG_FRAME_0:
    case GM_AGENT_DOLL_MSG_FRAME_1:
        SetOverlayFlag(DollOf(msg), msg->id == GM_AGENT_DOLL_MSG_FRAME_0 ? 0 : 1, wparam != 0);
        return 0;
    case GM_AGENT_DOLL_MSG_VIEW:
        ToPreview(DollOf(msg), GM_DOLL_VIEW, wparam);
        return 0;
    case GM_AGENT_DOLL_MSG_CAPE: {
        Doll* d = DollOf(msg);
        // The words are copied, so the sender's record is not needed after the message. The
        // override affects both the cape record and the flags, hence both refreshes.
        d->hasCape = wparam != 0;
        if (wparam)
            std::memcpy(d->cape, reinterpret_cast<const void*>(wparam), sizeof d->cape);
        RefreshCape(d);
        RefreshFlags(d);
        return 0;
    }
    case GM_AGENT_DOLL_MSG_FOCUS: {
        const Doll* d = DollOf(msg);
        ToPreview(d, GM_DOLL_PRESET, wparam, lparam);
        // The face is hidden only for kind 3 with a non-zero lparam; any other focus sends 0 and
        // shows the parts again.
        const u32 hidden = lparam && u32(wparam) == 3 ? GM_AGENT_DOLL_HIDE_FACE : 0;
        ToPreview(d, GM_DOLL_HIDDEN_PARTS, hidden);
        return 0;
    }
    case kMsgAgentQuery:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = DollOf(msg)->agent;
        return 0;
    case GM_AGENT_DOLL_EVENT_CREATED:
    case GM_AGENT_DOLL_EVENT_LOOK: {
        const Doll* d = DollOf(msg);
        // The look broadcast carries the agent in word 1, the created one in word 0.
        const u32 agent = Word(wparam, msg->id == GM_AGENT_DOLL_EVENT_LOOK ? 1 : 0);
        if (wparam && d->agent && agent == d->agent)
            RefreshModel(d);
        return 0;
    }
    case GM_AGENT_DOLL_EVENT_FLAGS: {
        const Doll* d = DollOf(msg);
        if (IsOwn(d->agent))
            RefreshFlags(d);
        return 0;
    }
    case GM_AGENT_DOLL_EVENT_GUILD_A:
    case GM_AGENT_DOLL_EVENT_GUILD_B:
    case GM_AGENT_DOLL_EVENT_GUILD_CAPE: {
        const Doll* d = DollOf(msg);
        if (d->agent)
            RefreshCape(d);
        return 0;
    }
    case GM_AGENT_DOLL_EVENT_EQUIPPED:
    case GM_AGENT_DOLL_EVENT_REMOVED: {
        const Doll* d = DollOf(msg);
        if (!wparam || !d->agent)
            return 0;
        // The container tells whose equipment changed; a broadcast for any container but the shown
        // agent's is ignored.
        const u32 container = Word(wparam, 0), slot = Word(wparam, 2);
        if (!container || container != Ops().itemRecord(d->agent) || slot >= GM_DOLL_SLOTS)
            return 0;
        // A removal carries three words, so word 3 is read only for the equipped event. {c, 77, 1,
        // 1} sends {77, 1, 0}; a removal from slot 1 sends {0, 1, 0}.
        const bool on = msg->id == GM_AGENT_DOLL_EVENT_EQUIPPED && Word(wparam, 3);
        const u32 record[3] = {on ? Word(wparam, 1) : 0u, slot, 0};
        ToPreview(d, GM_DOLL_SLOT, FrParam(record));
        return 0;
    }
    default:
        ASSERT_MSG(msg->id < GM_DOLL_HOLD || msg->id > GM_DOLL_COMPOSITE_ITEM,
                   "agent doll: a preview message sent to the doll");
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
