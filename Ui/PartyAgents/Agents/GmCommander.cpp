// The agent commander: the HUD panel of one hero with its doll, effects,
// skill bar, energy and health, three AI-mode buttons and the target lock.
#include "Ui/PartyAgents/Agents/GmCommander.h"

#include <algorithm>
#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"

namespace {

// The view kind an agent must have before Lockable accepts it or TargetName asks for its name.
constexpr u32 kViewCharacter = 219;
constexpr u32 kInstanceTown = 0, kInstanceCombat = 1;
// Between games there is no mission: nothing to lock.
constexpr u32 kNoMission = 2;

// The character client may have no context, so the entries of kDefaults that read or send through
// it ask here first and otherwise answer 0 or null, or send nothing.
bool Chars() {
    return ChCliGetContext() != nullptr;
}

// The entries are positional, so their order must match the fields of GmCommanderNeighbours. The
// lambdas capture nothing, which lets them convert to plain function pointers.
const GmCommanderNeighbours kDefaults = {
    [](u32 index) { return PrIsPlacementSet(index); },
    [](u32 hero, u32* agent) -> u32 {
        // The out value is written on both paths, so a caller that ignores the result still reads
        // 0 for an unknown hero.
        const HeroData* d = Chars() ? ChCliFindHeroData(hero) : nullptr;
        *agent = d ? d->agent : 0;
        return d ? 1u : 0u;
    },
    [](u32 agent) { return Chars() ? ChCliFindHeroByAgent(agent) : nullptr; },
    [](u32 pet, PetInfo* out) -> u32 {
        if (!Chars())
            return 0;
        // The walk reuses the caller's record for the pets it passes. After a miss the record may
        // hold some other pet, so go by the return value and not by the contents.
        for (u32 cursor = 0; ChCliPetNext(&cursor, out);)
            if (out->pet == pet)
                return 1;
        return 0;
    },
    [](u32 agent) { return Chars() ? ChCliGetAgentBundleItem(agent) : 0u; },
    [](u32 agent) { return Chars() ? ChCliGetAgentName(agent) : nullptr; },
    [](u32 item) { return AvClient().itemName(item, 0xFF); },
    [] { return Chars() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [] { return u32(AvGetTarget()); },
    [](u32 agent) { return AvAgentIsLive(agent); },
    [](u32 agent) { return AvGetViewKind(agent); },
    [](u32 agent) { return AvGetCharAllegiance(agent); },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : kNoMission; },
    [](u32 agent, u32 mode) {
        if (Chars())
            ChCliRequest23(agent, mode);
    },
    [](u32 agent, u32 target) {
        if (Chars())
            ChCliRequest24(agent, target);
    },
    [](u32 agent) {
        if (Chars())
            ChCliRequest25(agent);
    },
    [] {
        if (Chars())
            ChCliDropBundle();
    },
    GmAgentDollStandInProc,  // the agent equipment doll: not built yet
    GmEffectFrameProc,
    GmSkBarProc,
    GmAgentStatusProc,
};
// Never null: GmCommanderSetNeighbours puts the defaults back when it is given null, so N() can
// dereference without a test.
const GmCommanderNeighbours* s_n = &kDefaults;

const GmCommanderNeighbours& N() {
    return *s_n;
}

// ---------------------------------------------------------------- shared art

constexpr u32 kModeSheet = 265563, kLockSheet = 265564, kHoverSheet = 152636;
constexpr float kCell = 32;
constexpr u32 kBaseLayer = 0, kHoverLayer = 5;
// Bits 0 and 5, that is 0x21. Cell and hover art are invalidated together, and the paint code
// tests each bit on its own.
constexpr u32 kPaintLayers = (1u << kBaseLayer) | (1u << kHoverLayer);

// One set of image lists is shared by all buttons of a frame class. The class procs open it on
// registration and close it on unregistration, so the single buttons own no art.
struct Sheets {
    bool live = false;
    HFrameImageList cells = nullptr, hover = nullptr;

    void Open(u32 file, u32 sheetH, u32 count) {
        UiArtClaim(&live, "GmCommander", __LINE__);
        cells = UiArtImageList(file, 32, 32, 128, sheetH, count);
        hover = UiArtImageList(kHoverSheet, 32, 32, 32, 32, 1);
    }
    void Close() {
        UiArtRelease(&live, "GmCommander", __LINE__);
        HandleCloseSafe(cells);
        HandleCloseSafe(hover);
        // The handles are cleared because painting tests them: a paint after the close draws
        // nothing instead of using a closed list.
        cells = hover = nullptr;
    }
};
Sheets s_modeArt, s_lockArt;

// A frame 40 wide puts the cell at x 4 to 36. In a frame narrower than 32 the offset turns
// negative, so a width of 20 gives -6 to 26 and the cell hangs over both sides evenly.
FrRect Centred(const FrPaintRecord& p) {
    const float x = (p.width - kCell) * 0.5f, y = (p.height - kCell) * 0.5f;
    return FrRect{x, y, x + kCell, y + kCell};
}

// Draws just the layers marked dirty. A negative cell skips the base art, and the hover art also
// needs the mouse over the frame at paint time.
void PaintCell(FrHandle frame, const FrPaintRecord* p, const Sheets& art, i32 cell) {
    if (!p)
        return;
    const FrRect r = Centred(*p);
    if ((p->dirty & (1u << kBaseLayer)) && art.cells && cell >= 0)
        FrFrameAddImage(frame, r, art.cells, u32(cell), kBaseLayer, nullptr);
    if ((p->dirty & (1u << kHoverLayer)) && art.hover && FrFrameIsHovered(frame))
        FrFrameAddImage(frame, r, art.hover, 0, kHoverLayer, nullptr);
}

void SetTip(FrHandle frame, const TextWord* tip) {
    // The size is in bytes and counts one word beyond the coded length. A null tip removes the old
    // one, which is how GmTargetLockTip's null answer clears the lock's tip.
    if (tip)
        FrFrameSetTip(frame, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
    else
        FrFrameClearTip(frame);
}

bool LeftButton(FrParam wparam) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
    return m && m->button == 0;
}

// For events whose parameter points at words, the first being an agent. A null pointer reads as 0,
// which callers keep from matching by testing their own agent for non-zero first.
u32 FirstWord(FrParam wparam) {
    return wparam ? *reinterpret_cast<const u32*>(wparam) : 0;
}

// Decides whether an agent can be offered as a lock target. The id and liveness tests come first,
// so the view kind and allegiance of a dead or zero agent are not asked for.
bool Lockable(u32 agent) {
    const GmCommanderNeighbours& n = N();
    if (!agent || !n.live(agent) || n.viewKind(agent) != kViewCharacter)
        return false;
    const u32 a = n.allegiance(agent);
    return a == 2 || a == 3;
}

// Unlike NameOf, this wants a live character view before it asks for a name. A target without one
// is shown with text 704 until its view appears.
const TextWord* TargetName(u32 agent) {
    const GmCommanderNeighbours& n = N();
    const TextWord* name = agent && n.live(agent) && n.viewKind(agent) == kViewCharacter ? n.agentName(agent) : nullptr;
    return name ? name : TextEncodeId(704);
}

const TextWord* NameOf(u32 agent) {
    const TextWord* name = N().agentName(agent);
    return name ? name : TextEncodeId(704);
}

// ---------------------------------------------------------------- AI-mode button

struct ModeButton : CtlObject {
    // Both are set by messages from the panel after creation. Until then the button acts as mode 0
    // of no agent, and clicks do nothing.
    u32 agent = 0, mode = 0;

    void OnCreate(FrParam) {
        Tip();
        FrFrameSubscribe(Frame(), HERO_EVENT_AI_MODE);
    }
    // Modes 0, 1 and 2 give texts 44156, 44157 and 44158, so the tip must be set again whenever
    // mode changes.
    void Tip() { SetTip(Frame(), TextEncodeId(44156 + mode)); }
    void OnPaintRequest(FrParam w) {
        PaintCell(Frame(), reinterpret_cast<const FrPaintRecord*>(w), s_modeArt, i32(GmAgentModeCell(agent, mode)));
    }
    void OnMouseDown(FrParam w) {
        // The click only sends the request. The lit cell comes from the hero entry, so the picture
        // changes once HERO_EVENT_AI_MODE arrives and not at the click.
        if (LeftButton(w) && agent && N().heroAgent(agent))
            N().aiMode(agent, mode);
    }
    void OnHover(FrParam) { FrFrameInvalidateLayers(Frame(), kPaintLayers); }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
        case GM_COMMANDER_MSG_AGENT:
            if (u32(w) != agent) {
                agent = u32(w);
                FrFrameInvalidateLayers(Frame(), kPaintLayers);
            }
            break;
        case GM_COMMANDER_MSG_MODE:
            // The sheet has six cells, two per mode, so mode 2 uses the last pair, 4 and 5. A
            // higher mode would index past them.
            if (u32(w) > 2) {
                LogPrintfA(2, "GmAgentModeButton: mode %u ignored", u32(w));
                break;
            }
            if (u32(w) != mode) {
                mode = u32(w);
                Tip();
                FrFrameInvalidateLayers(Frame(), kPaintLayers);
            }
            break;
        case HERO_EVENT_AI_MODE: {
            const auto* e = reinterpret_cast<const HeroAgent*>(w);
            // The event reaches the buttons of all open panels. Those of the named agent all
            // repaint, since one loses its lit cell while another gains it.
            if (e && agent && e->agent == agent)
                FrFrameInvalidateLayers(Frame(), kPaintLayers);
            break;
        }
        default: break;
        }
    }
};

// ---------------------------------------------------------------- target lock

struct TargetLock : CtlObject {
    u32 agent = 0;

    void OnCreate(FrParam) {
        // The agent is still 0 here, so this hides the lock until the panel sends one.
        Refresh();
        for (u32 id : {AV_EVENT_CHAR_CREATED, GM_AGENT_EVENT_SELECTION, CH_CLI_EVENT_BUNDLE_TAKEN,
                       CH_CLI_EVENT_BUNDLE_DROPPED, u32(HERO_EVENT_TARGET)})
            FrFrameSubscribe(Frame(), id);
    }

    // Visibility and tip are both worked out afresh from the hero entry, the bundle and the
    // selection; nothing is cached. The frame is tested again after the show call, before the tip
    // is set.
    void Refresh() {
        const FrHandle f = Frame();
        FrFrameShow(f, GmTargetLockVisible(agent));
        if (FrFrameIsValid(f))
            SetTip(f, GmTargetLockTip(agent));
    }
    void Changed() {
        Refresh();
        if (FrFrameIsValid(Frame()))
            FrFrameInvalidateLayers(Frame(), kPaintLayers);
    }
    void OnPaintRequest(FrParam w) {
        // The hero may have left between the refresh and this paint.
        if (!agent || !N().heroAgent(agent))
            return;
        PaintCell(Frame(), reinterpret_cast<const FrPaintRecord*>(w), s_lockArt, i32(GmTargetLockCell(agent)));
    }
    void OnMouseDown(FrParam w) {
        if (!LeftButton(w))
            return;
        const GmCommanderNeighbours& n = N();
        // A carried bundle takes precedence over the lock: the click then drops it, by one request
        // for the player's own agent and by another for a hero. This matches GmTargetLockCell,
        // which also tests the bundle first.
        if (agent && n.bundleItem(agent)) {
            if (agent == n.ownAgent())
                n.dropOwnBundle();
            else
                n.dropHeroBundle(agent);
        } else if (const HeroAgent* e = agent ? n.heroAgent(agent) : nullptr) {
            const u32 agentId = agent;
            // Works as a toggle. A hero with a stored target gets 0, which releases it; otherwise
            // the player's current selection is sent, which is itself 0 when nothing is selected.
            n.lockTarget(agentId, e->target ? 0 : n.target());
        } else {
            LogPrintfA(2, "GmAgentTargetLock: agent %u has no hero entry; nothing sent", agent);
        }
        if (FrFrameIsValid(Frame()))
            FrFrameInvalidateLayers(Frame(), kPaintLayers);
    }
    void OnHover(FrParam) { FrFrameInvalidateLayers(Frame(), kPaintLayers); }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
        case GM_COMMANDER_MSG_AGENT:
            if (u32(w) != agent) {
                agent = u32(w);
                Changed();
            }
            break;
        case AV_EVENT_CHAR_CREATED: {
            const HeroAgent* e = agent ? N().heroAgent(agent) : nullptr;
            // Here the parameter is the agent id itself, not a pointer. The locked target now has
            // a view, so TargetName can replace the fallback text with its name; picture and
            // visibility do not depend on that.
            if (e && e->target && e->target == u32(w))
                SetTip(Frame(), GmTargetLockTip(agent));
            break;
        }
        // The selection counts even without a lock, because a lockable selection is enough to show
        // the button and is named in its tip.
        case GM_AGENT_EVENT_SELECTION: Changed(); break;
        case CH_CLI_EVENT_BUNDLE_TAKEN:
        case CH_CLI_EVENT_BUNDLE_DROPPED:
            if (agent && FirstWord(w) == agent)
                Changed();
            break;
        case HERO_EVENT_TARGET: {
            const auto* e = reinterpret_cast<const HeroAgent*>(w);
            if (e && agent && e->agent == agent)
                Changed();
            break;
        }
        default: break;
        }
    }
};

// ---------------------------------------------------------------- the panel

constexpr u32 kTownSkillBar = 0x5900, kSkillBar = 0x5100;
constexpr u32 kEnergyStyle = 0x24100, kHealthStyle = 0x28100;
constexpr u32 kEffectsStyle = 0x1100, kMaintainedStyle = 0x1900;
constexpr u32 kDollStyle = 0x800;
constexpr u32 kDollAgent = 78, kDollView = 82, kDollFraming = 84;
// Child ids are also indexes into GmCommanderLayout::child, so an id changed here must be changed
// in GmCommanderLayoutFor as well.
constexpr u32 kEffectsChild = 4, kMaintainedChild = 9, kEnergyChild = 6, kHealthChild = 7;
constexpr float kIconLimit = 26;

// Carries a float through an integer message parameter by its bit pattern. A plain cast would turn
// 26.5 into 26; the receiver has to reverse the copy, not convert the number.
u32 FloatBits(float f) {
    u32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

struct Commander : CtlObject {
    u32 agent = 0;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // Does nothing when the panel or the child is gone, so sends can follow one another without
    // tests between them. Code that goes on to use the frame itself still has to check it.
    void Send(u32 id, u32 message, FrParam w) {
        if (!FrFrameIsValid(Frame()))
            return;
        if (const FrHandle c = Child(id))
            FrFrameSend(c, message, w, 0);
    }

    // Builds the children first, then configures them, then subscribes, and tells the parent last.
    // The frame is tested between steps, and the work stops once it is no longer valid.
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const GmCommanderNeighbours& n = N();
        struct Spec {
            u32 id, style;
            FrMsgProc proc;
        };
        // The skill bar's style is picked from the instance type at this moment and is not
        // revisited later in the panel's life.
        const Spec specs[] = {
            {0, 0x100, GmAgentModeButtonProc},
            {1, 0x100, GmAgentModeButtonProc},
            {2, 0x100, GmAgentModeButtonProc},
            {3, kDollStyle, n.dollProc},
            {kEffectsChild, kEffectsStyle, n.effectProc},
            {5, n.instanceType() == kInstanceTown ? kTownSkillBar : kSkillBar, n.skillBarProc},
            {kEnergyChild, kEnergyStyle, n.statusProc},
            {kHealthChild, kHealthStyle, n.statusProc},
            {GM_COMMANDER_CHILD_LOCK, 0x100, GmAgentTargetLockProc},
            {kMaintainedChild, kMaintainedStyle, n.effectProc},
        };
        for (const Spec& s : specs) {
            if (!FrFrameIsValid(f))
                return;
            FrFrameCreate(f, s.style, s.id, s.proc, 0, nullptr);
        }
        // The mode buttons have the child ids 0 to 2, so the same number serves as address and as
        // mode. They all start as mode 0 and need this message to differ.
        for (u32 mode = 0; mode < 3; ++mode)
            Send(mode, GM_COMMANDER_MSG_MODE, mode);
        // The doll gets a pointer to this local array, which is valid only until OnCreate returns,
        // so a receiver must not keep it.
        const u32 view[3] = {0, 0, 14};
        Send(3, kDollView, FrParam(view));
        if (!FrFrameIsValid(f))
            return;
        for (u32 id : {u32(AV_EVENT_RANK), u32(AV_EVENT_PROFESSIONS), u32(GM_AGENT_EVENT_NAME),
                       u32(GM_COMMANDER_EVENT_ASK), u32(GM_COMMANDER_EVENT_RETITLE)})
            FrFrameSubscribe(f, id);
        FrFrameNotifyParent(f, 7, 0, 0);
    }

    // The agent is copied to a local because the broadcast passes its address. Listeners may take
    // the panel down, hence the test before the parent is told.
    void OnQueryClose(FrParam) {
        const u32 a = agent;
        FrMsgBroadcast(GM_COMMANDER_EVENT_CLOSED, FrParam(&a), 0);
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }

    // Repeating the current agent is a no-op, so nothing is reset or broadcast twice. The field is
    // set before Title, which reads it, and the broadcast comes last, when the children have
    // already been told.
    void SetAgent(u32 a) {
        if (a == agent)
            return;
        agent = a;
        const FrHandle f = Frame();
        Title();
        // The skill bar takes its agent under a message number of its own, while the other
        // children listed share GM_COMMANDER_MSG_AGENT. The doll, child 3, has a third number and
        // is served below.
        for (u32 id : {kEffectsChild, 5u, kEnergyChild, kHealthChild, kMaintainedChild, u32(GM_COMMANDER_CHILD_LOCK),
                       0u, 1u, 2u})
            Send(id, id == 5 ? u32(GM_SKBAR_MSG_AGENT) : u32(GM_COMMANDER_MSG_AGENT), a);
        Send(3, kDollAgent, a);
        // Sent by hand because this message needs a second parameter of 1, and Send passes 0
        // there.
        if (FrFrameIsValid(f))
            if (const FrHandle doll = Child(3))
                FrFrameSend(doll, kDollFraming, 3, 1);
        if (FrFrameIsValid(f))
            FrMsgBroadcast(GM_COMMANDER_EVENT_AGENT, FrParam(&a), 0);
    }

    void Title() { FrFrameSetTitle(Frame(), GmAgentCommanderTitle(agent)); }

    void OnResized(FrParam w) {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (r)
            Layout(r->clientWidth, r->clientHeight);
    }

    // A child that does not exist measures 0 by 0, so the layout simply gives it no room.
    FrSize Measured(u32 id, FrSize offered) {
        FrSize s{};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&s, c, offered);
        return s;
    }

    // The skill bar's measured height drives the rest. It is offered the width beside the lock: a
    // panel 300 wide offers 300 - 32 - 2 = 266, the same strip that GmCommanderLayoutFor assigns
    // to it.
    void Layout(float width, float height) {
        const FrHandle f = Frame();
        const float skills = Measured(5, {std::max(0.0f, width - kCell - 2), height}).height;
        // The maintained row follows the skill height only up to 26, the effects row without a
        // limit: a bar 40 high gives icons of 26 and 40. Both sizes are sent before the monitors
        // are measured.
        const float icon = std::min(skills, kIconLimit);
        Send(kMaintainedChild, GM_EFFECT_MSG_ICON_SIZE, FloatBits(icon));
        Send(kEffectsChild, GM_EFFECT_MSG_ICON_SIZE, FloatBits(skills));
        if (!FrFrameIsValid(f))
            return;
        // The monitors lie in a row under the panel: as high as one icon.
        const FrSize maintained = Measured(kMaintainedChild, {width, icon});
        const FrSize effects = Measured(kEffectsChild, {width, skills});
        const GmCommanderLayout l = GmCommanderLayoutFor(width, height, skills, effects.height, maintained.height);
        for (u32 id = 0; id < 10; ++id) {
            if (!FrFrameIsValid(f))
                return;
            const FrHandle c = Child(id);
            if (!c)
                continue;
            // The layout gives both monitors the full panel width. Here they shrink to their
            // measured width, keeping the left edge.
            FrRect r = l.child[id];
            if (id == kMaintainedChild)
                r.right = r.left + maintained.width;
            if (id == kEffectsChild)
                r.right = r.left + effects.width;
            // The y axis points up, so a frame's position is its bottom left corner and its height
            // is top minus bottom.
            FrFrameSetRect(c, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        switch (msg->id) {
        case GM_COMMANDER_MSG_AGENT: SetAgent(u32(w)); break;
        case AV_EVENT_RANK:
        case AV_EVENT_PROFESSIONS:
        case GM_AGENT_EVENT_NAME:
        case GM_COMMANDER_EVENT_RETITLE:
            if (agent && FirstWord(w) == agent)
                Title();
            break;
        case GM_COMMANDER_EVENT_ASK:
            // The asker passes a flag by pointer. A panel writes it only for its own agent and
            // otherwise leaves it alone, so one broadcast can be put to many panels without one
            // wiping out another's answer.
            if (auto* open = reinterpret_cast<u32*>(l); open && agent && FirstWord(w) == agent)
                *open = 1;
            break;
        default: break;
        }
    }
};

// ---------------------------------------------------------------- pets

constexpr u32 kPetModeSheet = 283999;
constexpr TextId kPlainText = 8;  // a plain string as it is
// Differs from 0 because 0 is a real answer: no pet, no target, or mode 0.
constexpr u32 kNoAnswer = 0xFFFFFFFFu;
// These numbers are separate from the hero panel's: 5 is the effects monitor here but the skill
// bar there, and 4 is the doll here but the effects there.
constexpr u32 kPetEffects = 5, kPetHealth = 6, kPetMaintained = 7, kPetDoll = 4;
constexpr float kPetIcon = 26;
Sheets s_petArt;

struct PetButton : CtlObject {
    u32 mode = 3;

    // The panel answers codes 6-8 through the pointer; kNoAnswer when none did.
    u32 Ask(u32 code, FrParam first) {
        u32 answer = kNoAnswer;
        // The panel writes to the local through this pointer during the notification. The frame
        // may be gone afterwards, so callers test it before using it again.
        FrFrameNotifyParent(Frame(), code, first, FrParam(&answer));
        return answer;
    }

    void OnCreate(FrParam p) {
        // The parameter points at the value PetPanel passed when creating the button. Anything
        // above 2 becomes 0, since the sheet has just two cells for each of three modes.
        const u32 m = p ? u32(*reinterpret_cast<const FrParam*>(p)) : 0;
        if (m > 2)
            LogPrintfA(2, "GmPetModeButton: mode %u taken as 0", m);
        mode = m > 2 ? 0 : m;
        Tip();
        // Only the button of mode 0 acts on the player's selection, so the other two need no news
        // of it.
        if (mode == 0)
            FrFrameSubscribe(Frame(), GM_AGENT_EVENT_SELECTION);
    }

    // Modes 1 and 2 have fixed texts, 58775 and 58776. Mode 0 names the pet and then, in this
    // order, its locked target, a lockable selection, or neither.
    void Tip() {
        const FrHandle f = Frame();
        if (mode != 0) {
            SetTip(f, TextEncodeId(58774 + mode));
            return;
        }
        const u32 pet = Ask(GM_PET_ASK_PET, 0);
        if (!FrFrameIsValid(f))
            return;
        // The buttons are created before the panel has its pet, so the first call ends here with
        // no tip. OnPaintRequest calls Tip again and fills it in later.
        if (pet == kNoAnswer || !pet) {
            FrFrameClearTip(f);
            return;
        }
        PetInfo info{};
        if (!N().pet(pet, &info))
            return;
        const TextArg name = TextArgCoded(10, TargetName(pet));
        const TextWord* tip = nullptr;
        if (info.target)
            tip = TextEncodeIdArgs(56286, {name, TextArgCoded(11, TargetName(info.target))});
        else if (const u32 t = N().target(); Lockable(t))
            tip = TextEncodeIdArgs(56285, {name, TextArgCoded(11, TargetName(t))});
        else
            tip = TextEncodeIdArgs(56287, {name});
        SetTip(f, tip ? tip : TextEncodeId(58774));
    }

    void Visibility() {
        const u32 pet = Ask(GM_PET_ASK_PET, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        // The lock button is of use if there is a target to release or one to take, so it shows
        // for a locked target or a lockable selection and hides if the pet has no record.
        PetInfo info{};
        const bool shown =
            pet != kNoAnswer && pet && N().pet(pet, &info) && (info.target || Lockable(N().target()));
        FrFrameShow(Frame(), shown);
    }

    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        const FrHandle f = Frame();
        if (!p)
            return;
        if ((p->dirty & (1u << kBaseLayer)) && s_petArt.cells) {
            Ask(GM_PET_ASK_TARGET, 0);
            // The 1 asks for the mode to display, which the panel gives as 0 while a target is
            // held. With stored mode 1 and a target, button 0 draws cell 1 and button 1 draws cell
            // 2, its unlit one.
            const u32 current = FrFrameIsValid(f) ? Ask(GM_PET_ASK_MODE, 1) : kNoAnswer;
            if (!FrFrameIsValid(f))
                return;
            // Drawn over the rectangle from the paint record, not as a centred 32-pixel cell as in
            // PaintCell.
            if (current != kNoAnswer)
                FrFrameAddImage(f, p->frame, s_petArt.cells, 2 * mode + (current == mode ? 1 : 0), kBaseLayer, nullptr);
        }
        if ((p->dirty & (1u << kHoverLayer)) && s_petArt.hover && FrFrameIsHovered(f))
            FrFrameAddImage(f, p->frame, s_petArt.hover, 0, kHoverLayer, nullptr);
        // The tip depends on the pet's target, and the panel reports a target change to the
        // buttons merely by repainting them, so the paint is what keeps the tip current.
        Tip();
    }

    // Modes 1 and 2 send themselves with target 0, which releases a lock. Mode 0 toggles: with
    // stored mode 1 and agent 50 selected, the first click sends target 50 and mode 0. Once the
    // panel stores 50, a second click sends target 0 and mode 1 again.
    void Command() {
        const FrHandle f = Frame();
        const u32 pet = Ask(GM_PET_ASK_PET, 0);
        if (pet == kNoAnswer || !pet || !FrFrameIsValid(f))
            return;
        u32 m = mode, target = 0;
        if (mode == 0) {
            target = N().target();
            const u32 stored = Ask(GM_PET_ASK_TARGET, 0);
            if (!FrFrameIsValid(f))
                return;
            if (!target || target == stored) {
                // The 0 asks for the stored mode even while a target is held, so releasing the
                // lock returns the pet to the mode it had before.
                m = Ask(GM_PET_ASK_MODE, 0);
                target = 0;
                if (!FrFrameIsValid(f))
                    return;
            }
        }
        // Clears the panel's own copy of the target at once; PET_EVENT_TARGET fills it in again.
        // From here on only locals are used, so it does not matter if this notification takes the
        // button down.
        FrFrameNotifyParent(f, GM_PET_SET_TARGET, 0, 0);
        N().lockTarget(pet, target);
        // A mode the server never sent is not asked back.
        if (m <= 2)
            N().aiMode(pet, m);
        else
            LogPrintfA(2, "GmPetModeButton: pet %u has no known AI mode; only the target sent", pet);
    }

    void OnMouseDown(FrParam w) {
        if (LeftButton(w))
            Command();
    }
    void OnHover(FrParam) { FrFrameInvalidateLayers(Frame(), kPaintLayers); }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        switch (msg->id) {
        // Acts like a left click; the parameter is not read, although the hero panel uses the same
        // message to hand over an agent.
        case GM_COMMANDER_MSG_AGENT: Command(); break;
        case GM_AGENT_EVENT_SELECTION:
            Visibility();
            if (FrFrameIsValid(Frame()))
                Tip();
            if (FrFrameIsValid(Frame()))
                FrFrameInvalidateLayers(Frame(), kPaintLayers);
            break;
        default: break;
        }
    }
};

// Holds the state its three mode buttons ask for by notification, and follows the pet events of
// the character client. A held target overrides the displayed mode while the stored mode is kept
// for the release.
struct PetPanel : CtlObject {
    u32 pet = 0, owner = 0, target = 0;
    // Cast to u32, -1 equals kNoAnswer, so until a mode is known the buttons draw no cell and send
    // no mode.
    i32 mode = -1;
    // Set when the pet has no record at creation. Such a panel has no children or subscriptions,
    // announces neither opening nor closing, and destroys itself in OnMessage.
    bool refused = false;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void Send(u32 id, u32 message, FrParam w, FrParam l = 0) {
        if (!FrFrameIsValid(Frame()))
            return;
        if (const FrHandle c = Child(id))
            FrFrameSend(c, message, w, l);
    }
    // The character client keys pets by their owner: its events name either.
    bool Mine(u32 key) const { return key && (key == pet || key == owner); }

    void OnCreate(FrParam p) {
        const FrHandle f = Frame();
        const GmCommanderNeighbours& n = N();
        const u32 wanted = p ? u32(*reinterpret_cast<const FrParam*>(p)) : 0;
        PetInfo info{};
        // The open request and the pet's removal may cross.
        if (!wanted || !n.pet(wanted, &info)) {
            LogPrintfA(2, "GmPetCommander: pet %u has no record; closed", wanted);
            refused = true;
            return;
        }
        // The last number is the mode, which reaches PetButton::OnCreate through its parameter; no
        // mode message follows as in the hero panel.
        for (u32 m = 0; m < 3 && FrFrameIsValid(f); ++m)
            FrFrameCreate(f, 0x100, m, GmPetModeButtonProc, m, nullptr);
        struct Spec {
            u32 id, style;
            FrMsgProc proc;
        };
        const Spec specs[] = {
            {kPetDoll, kDollStyle, n.dollProc},
            {kPetEffects, kEffectsStyle, n.effectProc},
            {kPetHealth, kHealthStyle, n.statusProc},
            {kPetMaintained, kMaintainedStyle, n.effectProc},
        };
        for (const Spec& s : specs)
            if (FrFrameIsValid(f))
                FrFrameCreate(f, s.style, s.id, s.proc, 0, nullptr);
        const u32 view[3] = {0, 0, 14};
        Send(kPetDoll, kDollView, FrParam(view));
        if (!FrFrameIsValid(f))
            return;
        SetAgent(wanted);
        if (!FrFrameIsValid(f))
            return;
        owner = info.owner;
        mode = i32(info.aiMode);
        for (u32 id : {u32(PET_EVENT_RENAMED), u32(PET_EVENT_REMOVED), u32(PET_EVENT_AI_MODE), u32(PET_EVENT_TARGET),
                       u32(GM_PET_EVENT_ASK)})
            FrFrameSubscribe(f, id);
        // Announced last, so that listeners meet a panel whose pet, owner and mode are set and
        // whose subscriptions are in place.
        const u32 a = pet;
        FrMsgBroadcast(GM_PET_EVENT_OPENED, FrParam(&a), 0);
    }

    void SetAgent(u32 a) {
        // Stored first, because Title reads it and a button may ask for it during the sends below.
        pet = a;
        for (u32 id : {kPetEffects, kPetHealth, kPetMaintained})
            Send(id, GM_COMMANDER_MSG_AGENT, a);
        Send(kPetDoll, kDollAgent, a);
        Send(kPetDoll, kDollFraming, 3, 1);
        if (!FrFrameIsValid(Frame()))
            return;
        Title();
        if (FrFrameIsValid(Frame()))
            FrFrameInvalidateLayers(Frame(), kPaintLayers);
    }

    void Title() {
        PetInfo info{};
        const TextWord* name = nullptr;
        // The record holds a plain string, so it is wrapped as coded text before it can be an
        // argument of the title. A missing or empty name falls back to text 704.
        if (N().pet(pet, &info) && info.name && info.name[0])
            name = TextEncodeIdArgs(kPlainText, {TextArgStr(TEXT_ARG_STR_FIRST, info.name)});
        u32 number = 0;
        const u32 a = pet;
        // The panel does not know its own number. A listener may write it through the second
        // pointer; without an answer the title shows 0.
        FrMsgBroadcast(GM_PET_EVENT_NUMBER, FrParam(&a), FrParam(&number));
        if (!FrFrameIsValid(Frame()))
            return;
        FrFrameSetTitle(Frame(), TextEncodeIdArgs(GM_PET_TITLE, {TextArgNum(TEXT_ARG_NUM_FIRST, number),
                                                                 TextArgCoded(10, name ? name : TextEncodeId(704))}));
    }

    void OnQueryClose(FrParam) {
        if (refused)
            return;
        const u32 a = pet;
        FrMsgBroadcast(GM_PET_EVENT_CLOSED, FrParam(&a), 0);
    }

    void OnChildNotify(FrParam w) {
        auto* r = reinterpret_cast<FrNotifyRecord*>(w);
        // Answers only the mode buttons, ids 0 to 2. Notifications from the doll, the monitors or
        // the health bar leave the record untouched.
        if (!r || r->senderId > 2)
            return;
        // Only the asking codes carry a pointer here. GM_PET_SET_TARGET puts a plain agent id in
        // the same field, so this must not be dereferenced before the code is known.
        auto* out = reinterpret_cast<u32*>(r->second);
        switch (r->code) {
        case GM_PET_ASK_PET:
            if (out)
                *out = pet;
            break;
        case GM_PET_ASK_MODE:
            // A non-zero first word asks for the mode to show, which a held target turns into 0; a
            // zero first word gets the stored mode.
            if (out)
                *out = target && r->first ? 0u : u32(mode);
            break;
        case GM_PET_ASK_TARGET:
            if (out)
                *out = target;
            break;
        case GM_PET_SET_TARGET: target = u32(r->second); break;
        default: return;
        }
        // Marks the notification as handled. Unknown codes return before this and leave the result
        // as it was.
        r->result = 1;
    }

    void Buttons() {
        for (u32 id = 0; id < 3; ++id)
            if (FrFrameIsValid(Frame()))
                if (const FrHandle b = Child(id))
                    FrFrameInvalidateLayers(b, kPaintLayers);
    }

    void OnResized(FrParam w) {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (r)
            Layout(r->clientWidth, r->clientHeight);
    }

    FrSize Measured(u32 id, FrSize offered) {
        FrSize s{};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&s, c, offered);
        return s;
    }

    void Layout(float width, float height) {
        const FrHandle f = Frame();
        Send(kPetMaintained, GM_EFFECT_MSG_ICON_SIZE, FloatBits(kPetIcon));
        Send(kPetEffects, GM_EFFECT_MSG_ICON_SIZE, FloatBits(kPetIcon));
        if (!FrFrameIsValid(f))
            return;
        // The doll is a square as wide as the panel is high, starting at x 3. A panel of 200 by 60
        // leaves 200 - 3 - 60 = 137 for the health bar.
        const float beside = std::max(0.0f, width - 3 - height);
        const float health = Measured(kPetHealth, {beside, height}).height;
        const FrSize maintained = Measured(kPetMaintained, {width, kPetIcon});
        const FrSize effects = Measured(kPetEffects, {width, kPetIcon});
        const GmCommanderLayout l = GmPetLayoutFor(width, height, health, effects.height, maintained.height);
        for (u32 id : {0u, 1u, 2u, kPetDoll, kPetEffects, kPetHealth, kPetMaintained}) {
            if (!FrFrameIsValid(f))
                return;
            const FrHandle c = Child(id);
            if (!c)
                continue;
            FrRect r = l.child[id];
            if (id == kPetMaintained)
                r.right = r.left + maintained.width;
            if (id == kPetEffects)
                r.right = r.left + effects.width;
            FrFrameSetRect(c, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        if (refused) {
            // The destruction waits for the created message instead of happening inside OnCreate.
            // Other messages are swallowed, since the fields were never filled.
            if (msg->id == FR_MSG_CREATED)
                FrFrameDestroy(Frame());
            return;
        }
        // Valid only for the events that pass a pointer. PET_EVENT_RENAMED and PET_EVENT_REMOVED
        // carry the id itself in the parameter, so words must not be read for them.
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case PET_EVENT_RENAMED:
            if (Mine(u32(w)))
                Title();
            break;
        case GM_PET_EVENT_ASK:
            if (auto* open = reinterpret_cast<u32*>(l); open && words && words[0] == pet)
                *open = 1;
            break;
        case PET_EVENT_REMOVED:
            if (Mine(u32(w)))
                FrFrameDestroy(Frame());
            break;
        case PET_EVENT_AI_MODE:
            if (words && Mine(words[0])) {
                // A mode that arrives while a target is held is not stored. If mode 1 was set
                // before the lock, it is still there when the lock is released.
                if (!target)
                    mode = i32(words[1]);
                Buttons();
            }
            break;
        case PET_EVENT_TARGET:
            if (words && Mine(words[0])) {
                target = words[1];
                Buttons();
            }
            break;
        default: break;
        }
    }
};

}  // namespace

const GmCommanderNeighbours* GmCommanderDefaultNeighbours() {
    return &kDefaults;
}

// Only the pointer is kept, so the table must outlive its use here. Frames created earlier keep
// the procs they were given, while later lookups and requests use the new table.
void GmCommanderSetNeighbours(const GmCommanderNeighbours* n) {
    s_n = n ? n : &kDefaults;
}

const GmCommanderNeighbours& GmCommanderN() {
    return *s_n;
}

// All rectangles are in panel coordinates with y pointing up. For 300 by 90 with a bar height of
// 40, the lock takes x 0 to 32, the bar 34 to 300, the doll 3 to 50 above them, and the mode
// buttons 183 to 300, each 39 wide. The minimum and maximum calls keep the working rectangle from
// turning inside out in a small panel.
GmCommanderLayout GmCommanderLayoutFor(float width, float height, float b, float effectsHeight,
                                       float maintainedHeight) {
    GmCommanderLayout l{};
    const float w = std::max(0.0f, width), h = std::max(0.0f, height);
    // Step 2: the lock at the bottom left, the skill bar beside it.
    l.child[GM_COMMANDER_CHILD_LOCK] = {0, 0, kCell, kCell};
    const float barLeft = std::min(w, kCell + 2);
    l.child[5] = {barLeft, 0, w, b};
    // The bottom row is as high as the taller of lock and skill bar, so a low bar does not let the
    // doll overlap the lock.
    const float header = std::max(kCell, b);
    // Steps 3 and 4: the doll as a square against the top left.
    FrRect r{std::min(w, 3.0f), std::min(h, header + 3), w, h};
    const float doll = r.top - r.bottom;
    l.child[3] = {r.left, r.top - doll, r.left + doll, r.top};
    r.left = std::min(r.right, r.left + doll);
    // Step 5: the mode buttons from the right, centred.
    r.bottom = std::min(r.top, r.bottom + 2);
    r.top = std::max(r.bottom, r.top - 2);
    const float side = std::max(0.0f, r.top - r.bottom - 4);
    const float mid = (r.bottom + r.top) * 0.5f;
    // Placed from the right edge inwards, so going from 2 down to 0 leaves mode 0 leftmost. Each
    // button moves the right edge in, and what remains goes to health and energy.
    for (u32 id : {2u, 1u, 0u}) {
        l.child[id] = {r.right - side, mid - side * 0.5f, r.right, mid + side * 0.5f};
        r.right = std::max(r.left, r.right - side);
    }
    // Step 6: health over energy in what is left.
    r.left = std::min(r.right, r.left + 4);
    r.right = std::max(r.left, r.right - 2);
    const float half = (r.top - r.bottom) * 0.5f;
    l.child[kHealthChild] = {r.left, r.top - half, r.right, r.top};
    l.child[kEnergyChild] = {r.left, r.bottom, r.right, r.bottom + half};
    // Step 7: the monitors under the panel.
    const float y9 = -9 - maintainedHeight;
    // Negative y lies below the panel. With heights of 26 and 40, the maintained row spans -35 to
    // -9 and the effects row -78 to -38, leaving gaps of 9 and 3.
    l.child[kMaintainedChild] = {0, y9, w, y9 + maintainedHeight};
    const float y4 = y9 - 3 - effectsHeight;
    l.child[kEffectsChild] = {0, y4, w, y4 + effectsHeight};
    return l;
}

const TextWord* GmAgentCommanderTitle(u32 agent) {
    const GmCommanderNeighbours& n = N();
    const TextWord* profession = GmAgentProfessionText(agent, true);
    const TextWord* name = NameOf(agent);
    const HeroAgent* hero = agent ? n.heroAgent(agent) : nullptr;
    const GmHeroCommanderEntry* entry = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
    // Positions count from 0 and the title from 1, so position 0 is shown as 1. A negative
    // position, or no entry, leads to the title without a number.
    if (entry && entry->partyPosition >= 0)
        return TextEncodeIdArgs(GM_COMMANDER_TITLE_HERO, {TextArgNum(TEXT_ARG_NUM_FIRST, u32(entry->partyPosition) + 1),
                                                          TextArgCoded(10, profession), TextArgCoded(11, name)});
    // A refused hero, or one removed before its close arrives.
    if (hero)
        LogPrintfA(2, "GmAgentCommander: hero %u has no number; titled without one", hero->hero);
    return TextEncodeIdArgs(GM_COMMANDER_TITLE_AGENT, {TextArgCoded(10, profession), TextArgCoded(11, name)});
}

// Cells come in pairs, unlit then lit: mode 1 gives 2, or 3 when it is the hero's current mode. An
// agent without a hero entry gets the unlit cell.
u32 GmAgentModeCell(u32 agent, u32 mode) {
    const HeroAgent* e = agent ? N().heroAgent(agent) : nullptr;
    return 2 * mode + (e && e->aiMode == mode ? 1 : 0);
}

// Shown only in the combat instance for an agent with a hero entry, and then only if a click has
// something to do: drop a bundle, release a target, or lock the current selection.
bool GmTargetLockVisible(u32 agent) {
    const GmCommanderNeighbours& n = N();
    if (n.instanceType() != kInstanceCombat || !agent)
        return false;
    const HeroAgent* e = n.heroAgent(agent);
    if (!e)
        return false;
    return n.bundleItem(agent) || e->target || Lockable(n.target());
}

// Cell 0 is an open lock, 1 a held target, 2 the state in which the button is hidden, and 3 a
// carried bundle, which hides a held target.
u32 GmTargetLockCell(u32 agent) {
    const GmCommanderNeighbours& n = N();
    if (!GmTargetLockVisible(agent))
        return 2;
    if (n.bundleItem(agent))
        return 3;
    const HeroAgent* e = n.heroAgent(agent);
    return e && e->target ? 1 : 0;
}

// The order of the tests decides the text: a bundle first, then the town instance, a held target,
// a lockable selection, and last the plain text. Null, for an agent without a hero entry, makes
// SetTip clear the tip.
const TextWord* GmTargetLockTip(u32 agent) {
    const GmCommanderNeighbours& n = N();
    const HeroAgent* e = agent ? n.heroAgent(agent) : nullptr;
    if (!e)
        return nullptr;
    const TextArg name = TextArgCoded(10, NameOf(agent));
    if (const u32 item = n.bundleItem(agent)) {
        const TextWord* itemName = n.itemName(item);
        return TextEncodeIdArgs(57912, {name, TextArgCoded(11, itemName ? itemName : TextEncodeId(704))});
    }
    if (n.instanceType() == kInstanceTown)
        return TextEncodeIdArgs(56288, {name});
    if (e->target)
        return TextEncodeIdArgs(56286, {name, TextArgCoded(11, TargetName(e->target))});
    const u32 target = n.target();
    if (Lockable(target))
        return TextEncodeIdArgs(56285, {name, TextArgCoded(11, TargetName(target))});
    return TextEncodeIdArgs(56287, {name});
}

u32 GmAgentCommanderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Commander>(msg, wparam, lparam);
}

u32 GmAgentModeButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    // Class messages are handled here and not passed on, as they concern the shared art and no
    // single button. Cells of 32 on a sheet of 128 by 64 make four columns and two rows, of which
    // six cells are used.
    case FR_MSG_CLASS_REGISTER: s_modeArt.Open(kModeSheet, 64, 6); return 0;
    case FR_MSG_CLASS_UNREGISTER: s_modeArt.Close(); return 0;
    default: return CtlInstanceProc<ModeButton>(msg, wparam, lparam);
    }
}

u32 GmAgentTargetLockProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: s_lockArt.Open(kLockSheet, 32, 4); return 0;
    case FR_MSG_CLASS_UNREGISTER: s_lockArt.Close(); return 0;
    default: return CtlInstanceProc<TargetLock>(msg, wparam, lparam);
    }
}

// For 200 by 60 with a health height of 16, the doll takes x 3 to 63, the buttons are 36 wide from
// x 63 to 171, and the health bar lies from y 4 to 20 beside the doll. Indexes that no pet child
// uses stay zero.
GmCommanderLayout GmPetLayoutFor(float width, float height, float healthHeight, float effectsHeight,
                                 float maintainedHeight) {
    GmCommanderLayout l{};
    const float w = std::max(0.0f, width), h = std::max(0.0f, height);
    // Steps 1 and 2: the doll as a square against the top left.
    FrRect r{std::min(w, 3.0f), 0, w, h};
    l.child[kPetDoll] = {r.left, 0, r.left + h, h};
    r.left = std::min(r.right, r.left + h);
    const float besideLeft = r.left, besideRight = r.right;
    // Step 3: the buttons along the top, left to right.
    r.bottom = std::min(r.top, r.bottom + 2);
    r.top = std::max(r.bottom, r.top - 2);
    // Of the 20 held back, 2 become the gap under the buttons and 18 remain for the health bar
    // above the bottom margin.
    const float side = std::max(0.0f, r.top - r.bottom - 20);
    for (u32 id : {0u, 1u, 2u}) {
        l.child[id] = {r.left, r.top - side, r.left + side, r.top};
        r.left = std::min(r.right, r.left + side);
    }
    // Step 4: the health bar under the buttons.
    r.left = besideLeft;
    r.right = besideRight;
    r.top = std::max(r.bottom, r.top - side - 2);
    l.child[kPetHealth] = {r.left, r.top - healthHeight, r.right, r.top};
    // Step 5: the monitors under the panel.
    const float y7 = -9 - maintainedHeight;
    l.child[kPetMaintained] = {0, y7, w, y7 + maintainedHeight};
    const float y5 = y7 - 3 - effectsHeight;
    l.child[kPetEffects] = {0, y5, w, y5 + effectsHeight};
    return l;
}

u32 GmPetModeButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: s_petArt.Open(kPetModeSheet, 64, 6); return 0;
    case FR_MSG_CLASS_UNREGISTER: s_petArt.Close(); return 0;
    default: return CtlInstanceProc<PetButton>(msg, wparam, lparam);
    }
}

u32 GmPetCommanderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The game view finds a pet's panel by the answer to 64.
    if (msg->id == GM_COMMANDER_MSG_AGENT && msg->instance && *msg->instance) {
        const u32 pet = static_cast<const PetPanel*>(*msg->instance)->pet;
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = pet;
        return pet;
    }
    return CtlInstanceProc<PetPanel>(msg, wparam, lparam);
}
