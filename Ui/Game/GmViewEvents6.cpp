// The events about agents, overhead items, the camera, cinematics, screen
// effects, heroes, chat notices, hints, preferences and the windows they
// open. Every payload comes from another subsystem and often from the
// server: ids, kinds and indexes are checked before they reach a table.
#include "Ui/Game/GmViewEvents6.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "App/PrApi.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Chat/CommCli.h"
#include "Client/Gadget/GdCli.h"
#include "Client/Chat/FriendApi.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Guild/GuCli.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Map/PostProcManager.h"
#include "Text/ConstChar.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/AtFloat.h"
#include "Ui/Game/AtNumber.h"
#include "Ui/Game/AtMonolog.h"
#include "Ui/Game/AtName.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmStage.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"

namespace {

// The payloads read here, word for word as their senders lay them out.
static_assert(sizeof(GmEffectRecord) == 12);
// Handlers cast the message parameter straight to these structs, so a member that moves would
// still compile and read the wrong word. The asserts turn that into a build error.
static_assert(offsetof(GmSpeechEvent, secondWindow) == 24);
static_assert(offsetof(GmChatAgentEvent, agent) == 24 && offsetof(GmChatAgentEvent, suppress) == 28);
static_assert(offsetof(GmHintEvent, milliseconds) == 20);
// The agent view's label event is read as the name plate's record, its
// overhead text as the float's.
static_assert(sizeof(AvLabelEvent) == sizeof(AtNameRecord));
// GM_EVENT_PLATE casts its parameter to AtNameRecord and hands the same pointer on to the plate's
// procedure with no conversion between, so members have to agree in place as well as in total
// size.
static_assert(offsetof(AvLabelEvent, text) == offsetof(AtNameRecord, name));
static_assert(offsetof(AvLabelEvent, style) == offsetof(AtNameRecord, layer));
static_assert(offsetof(AvLabelEvent, secondText) == offsetof(AtNameRecord, desc));
static_assert(offsetof(AvLabelEvent, secondExtra) == offsetof(AtNameRecord, descFont));
static_assert(sizeof(AvOverheadText) == sizeof(AtFloatRecord));
static_assert(offsetof(AvOverheadText, text) == offsetof(AtFloatRecord, text));
static_assert(offsetof(AvOverheadText, extra) == offsetof(AtFloatRecord, motion));
// The friend table's record and the guild member: text at byte 8 and name at
// 48; text at 0, name at 40 and the online word at 264.
static_assert(offsetof(FriendRecord, name) == 8 && offsetof(FriendRecord, displayName) == 48);
static_assert(offsetof(GuCliMember, secondName) == 40 && offsetof(GuCliMember, valueX) == 264);

u32 StandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmViewItemStandInProc(msg, wparam, lparam);
}

// The table is filled by position, so entries must follow the member order of
// GmViewEvents6Neighbours; two neighbours with the same signature could be swapped without a
// compile error. The lambdas capture nothing, which is what lets them become plain function
// pointers. Several look for the character context first and answer 0 or null without one, so
// events that arrive outside a game find no player, agent or hero.
const GmViewEvents6Neighbours s_defaults = {
    [](u32 agent) { return AvGetCharPlayerNumber(agent); },
    [](u32 player) { return ChCliGetContext() ? u32(ChCliGetPlayerAgent(player)) : 0u; },
    [] {
        // Without a context or an own agent the answer is player number 0, and the agent view is
        // not asked. Selection compares against this number, and it tests the other player for 0
        // first so that two zeros don't count as a match.
        const u32 own = ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u;
        return own ? AvGetCharPlayerNumber(own) : 0u;
    },
    [](u32 agent) { return AvAgentIsLive(agent) ? 1u : 0u; },
    [](u32, u32*) { return 0u; },  // the party windows' player records: not built yet
    [](u32 agent) { return AvGetCharAllegiance(agent); },
    [](u32 agent, float out[3]) { AvGetAgentPosition(agent, out); },
    [] { return u32(AvGetFocusAgent()); },
    [] { return u32(AvGetTarget()); },
    [](u32) { GmViewDevExamine(); },
    [](u32 agent) { GmCamAgentRemoved(agent); },
    [](u32 agent) { GmCamSetFocusAgent(agent); },
    [](u32 marker) { GmCamSetFocusMarker(marker); },
    [](float eye[3], float lookAt[3], float* fov) { GmCamGetView(eye, lookAt, fov); },
    GmCamShake,
    GmCamShakeSmooth,
    GmCamSetRequest,
    [](u32 skill, u32 parameter, u32 instance) { GmCamEffectAdded(GmCamEffect{skill, parameter, instance}); },
    GmCamEffectRemoved,
    [](u32 on) { GmCamSetInvertY(on != 0); },
    [](u32 agent) { GmWalkBegin(agent); },
    GmWalkAutorunOff,
    GmWalkStepNow,
    [](u32 on) { GmWalkSetDoubleTap(on != 0); },
    [] {},  // the agent view's cinematic frame: not built yet
    [] {},
    [](u32, u32) {},  // the agent view's settings: not built yet
    GmViewApplySecondFilter,
    [](FrHandle view, const GmNoticeLabel* label) {
        if (!label)
            return;
        // The notice is a local that only borrows the label's texts, so its address is good no
        // longer than the call below.
        const GmLabelNotice notice{reinterpret_cast<const TextWord*>(label->text),
                                   reinterpret_cast<const TextWord*>(label->subtitle), label->flag, label->seconds,
                                   label->colour};
        GmLabelShow(view, 0, &notice);
    },
    GmLabelRemoveAll,
    [] { return PostProcIsReady(); },
    PostProcFadeIn,
    PostProcFadeOut,
    PostProcSetMotionBlur,
    PostProcSetTint,
    PostProcSetDistortion,
    CommCliPostText,
    [](u32 fileId) { GmHudN().playUiSound(fileId); },
    [](u32) { return 0u; },  // the account feature table of the controls: not built yet
    [](u32) { return TextId(0); },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [](u32 hero) -> const char16_t* {
        // Null stands for no custom name, on which HeroName falls back to the agent's name.
        const HeroData* d = ChCliGetContext() ? ChCliFindHeroData(hero) : nullptr;
        return d ? d->name : nullptr;
    },
    [](u32 agent, u32* second) {
        *second = ChCliGetAttribSecondPoints(agent);
        return ChCliGetAttribPoints(agent);
    },
    [](u32 action) { return ConstKeyName(action); },
    [](u32) { return 0u; },  // the skill bars of heroes: not built yet
    [](u32) { return 1u; },  // the item tables' required code: not built yet
    [](u32) -> const char16_t* { return nullptr; },  // the quest log's names: not built yet
    [] { return GuCliGetCharacterName(); },
    [](u32 index) { return ChCliGetContext() ? ChCliGetProgressValue(index) : 0u; },
    [](u32 hero, u32* slot) {
        // The slot is written only on a match. With no context or no entry for the hero the result
        // is 0 and the caller's variable keeps its value, so callers must test the result before
        // they use the slot.
        const GmContext* c = GmContextGet();
        if (!c)
            return 0u;
        for (const GmHeroCommanderEntry& e : c->heroEntries)
            if (e.heroId == hero) {
                *slot = e.slot;
                return 1u;
            }
        return 0u;
    },
    [](u32 hero) {
        // Both a hero without data and a hero whose agent is 0 give 0; Commander logs the two as
        // one case.
        const HeroData* d = ChCliGetContext() ? ChCliFindHeroData(hero) : nullptr;
        return d ? d->agent : 0u;
    },
    GmSkListCtxAttributeChanged,
    // Friend and guild notices may outlive the person list by a message.
    [](u32 kind, const char16_t* text, const char16_t* name) {
        if (GmPersonExists())
            GmPersonSetFirstText(kind, text, name);
    },
    [](u32 kind, const char16_t* text, const char16_t* name) {
        if (GmPersonExists())
            GmPersonSetSecondText(kind, text, name);
    },
    [] { return GmViewKeyNeighboursInUse()->developerFlag(); },
    [](FrHandle) {},  // the start-menu icons' hotkeys: not built yet
    GmViewReregisterHotkeys,
    AtMonologProc,
    AtNameProc,
    AtPartyProc,
    AtFloatProc,
    AtModelNumberProc,
    AtModelTextProc,
    GmOverlayProc,
    GmQuestCompleteProc,
    StandInProc,  // the credits window: not built yet
    ScoreSummaryProc,
    GmAgentDialogueProc,
};
// Not null at any time: GmViewEvents6SetNeighbours puts the defaults in place of a null table,
// which is why N() dereferences it without a test.
const GmViewEvents6Neighbours* s_n = &s_defaults;

const GmViewEvents6Neighbours& N() {
    return *s_n;
}

// Dereferences the state without a test, so the view's state has to exist before an event is
// handled and until the handler returns.
GmViewState& S() {
    return *GmViewGetState();
}

// Asks for the map anew on each call, so a handler sees the current one. The struct starts zeroed,
// so anything the neighbour leaves unwritten reads as 0.
GmViewMapInfo Map() {
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map;
}

// A bare cast with no test. GmViewEvents6Message has already turned away a zero parameter for the
// codes that ByValue doesn't list; handlers of listed codes have to test for themselves.
template <class T>
const T* P(FrParam wparam) {
    return reinterpret_cast<const T*>(wparam);
}

// Float arguments travel as raw bits in u32 payload words. Copying the bytes avoids both a numeric
// conversion and an aliasing violation: the word 0x3F800000 reads as 1.0f, not as 1065353216.
float F(u32 word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Texts of other subsystems are shown only when they read.
bool Readable(const void* text) {
    return text && TextIsValidCoded(static_cast<const TextWord*>(text));
}

// ---------------------------------------------------------------- children

void DestroyChild(FrHandle view, u32 id) {
    if (const FrHandle c = FrFrameGetChild(view, id))
        FrFrameDestroy(c);
}

// All the conditions must hold together. The mask refuses a map when either bit is set: field[4]
// of 0x40010 fails through 0x10, while 0x40000 alone passes this part.
bool MapAllowsMarkers(const GmViewMapInfo& map) {
    return map.field[1] != 1 && map.instanceType == 0 && map.field[3] != 19 && map.field[3] != 13 &&
           !(map.field[4] & (0x80000 | 0x10));
}

// Needs both the instance type and the bit; the bit on a map of another type bars nothing.
bool BubblesBarred(const GmViewMapInfo& map) {
    return map.instanceType == 1 && (map.field[4] & 0x40000);
}

// An agent-bound item replaces the one of the same id.
FrHandle Item(FrHandle view, u32 base, u32 value, u32 style, FrMsgProc proc, FrParam param) {
    // An id of 0 means the value has no usable child id, and nothing is made. The child that holds
    // the id is destroyed before the new one is created. The parameter is often the address of a
    // caller's local, as in Bubble and GmViewPartyMarker, so the item's procedure must take what
    // it needs from the record while it is being created.
    const u32 id = GmViewAgentChildId(base, value);
    if (!id)
        return 0;
    DestroyChild(view, id);
    const FrHandle item = FrFrameCreate(view, style, id, proc, param, nullptr);
    // Plates keep the layer they are created with; the other agent items go to layer -7. The
    // handle is tested before the layer is set and again for the result, so a failed creation
    // comes back as 0.
    if (FrFrameIsValid(item) && base != GM_VIEW_PLATE_BASE)
        FrFrameSetLayer(item, -7);
    return FrFrameIsValid(item) ? item : 0;
}

void DestroyItem(FrHandle view, u32 base, u32 value) {
    if (const u32 id = GmViewAgentChildId(base, value))
        DestroyChild(view, id);
}

// Drops a bubble with no agent or with text that doesn't validate. The child id is derived from
// the agent, so new speech replaces the agent's previous bubble instead of stacking on it.
// GM_EVENT_BUBBLE passes 0 for both ms and shorten, chat passes 3000 ms.
void Bubble(FrHandle view, u32 agent, const TextWord* text, u32 ms, u32 shorten) {
    if (!agent || !Readable(text))
        return;
    const AtMonologRecord r{agent, text, ms, shorten};
    Item(view, GM_VIEW_BUBBLE_BASE, agent, 0, N().bubbleProc, FrParam(&r));
}

void ChatBubble(FrHandle view, u32 kind, const TextWord* text, u32 agent, u32 shorten, bool withKind3) {
    // Kinds 1 and 11 qualify from either chat event, kind 3 only from GM_EVENT_CHAT_PLAYER, which
    // sets withKind3. The map is looked up only once the kind has passed. Kind 11 must stay
    // accepted, since NpcSpeech sends it when its queue is hidden.
    if (!(kind == 1 || kind == 11 || (withKind3 && kind == 3)) || BubblesBarred(Map()))
        return;
    Bubble(view, agent, text, 3000, shorten);
}

// Returns the queue's answer, or 0 when the queue's frame doesn't exist. The item description
// lives on this stack frame, so the queue must have used or copied it by the time the send
// returns.
FrHandle SendQueue(FrHandle view, u32 queueId, u32 style, u32 id, FrMsgProc factory, FrParam payload) {
    const FrHandle queue = FrFrameGetChild(view, queueId);
    if (!queue)
        return 0;
    const UiPlacementChild item{style, id, factory, payload};
    return FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&item), 0);
}

void NpcSpeech(FrHandle view, const GmSpeechEvent* e) {
    const u32 window = e->secondWindow ? GM_VIEW_NPC_QUEUE_1 : GM_VIEW_NPC_QUEUE_2;
    // Speech goes to one of two queues, and when the layout hides the chosen one it becomes a chat
    // bubble instead. The test is only about permission: an allowed queue whose frame is absent
    // makes SendQueue return 0, and no bubble follows.
    if (GmViewIsChildAllowed(window, GM_HIDE_LAYOUT)) {
        SendQueue(view, window, e->secondWindow ? 0 : 1024, e->agent, N().dialogueItemProc, FrParam(e));
        return;
    }
    // Goes out as an event and not as a direct call, so that other subscribers hear it too; this
    // view then receives it in its own GM_EVENT_CHAT_AGENT case. The last member, suppress, has to
    // be 0 or that case would drop the bubble.
    const GmChatAgentEvent bubble{11, reinterpret_cast<const TextWord*>(e->text), e->name, e->agent, 0};
    FrMsgBroadcast(GM_EVENT_CHAT_AGENT, FrParam(&bubble), 0);
}

// Word 0 is the selected agent, 0 for none; a non-zero word 1 makes it the hovered agent as well.
// With no agent the trade button is still updated, which is how it gets hidden on deselection.
void Selection(FrHandle view, const u32* p) {
    const u32 agent = p[0];
    if (FrFrameGetChild(view, GM_VIEW_TRADE_BUTTON)) {
        const u32 player = agent ? N().playerOfAgent(agent) : 0u;
        // The button is offered only for an agent that belongs to a player, where that player is
        // not the own one and the allegiance is not 3. An agent without a player number gives 0
        // and fails at the first test.
        bool shown = player && player != N().ownPlayer() && N().allegiance(agent) != 3;
        if (shown) {
            const FrHandle trade = FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + GM_WINDOW_TRADE);
            // An open trade window has the last word: it is asked with message 65, and any answer
            // but 0 hides the button. With no such window the button stays shown.
            shown = !trade || FrFrameSend(trade, 65, 0, 0) == 0;
        }
        GmViewSetChildShown(view, GM_VIEW_TRADE_BUTTON, shown, GM_HIDE_UNAVAILABLE);
    }
    if (p[1]) {
        S().flags &= ~GM_VIEW_POINTER_MOVED;
        GmViewNeighboursInUse()->setHovered(agent);
    }
    // Runs on each selection while examine mode is on. The default neighbour ignores the agent
    // passed here, because GmViewDevExamine takes no argument. GM_EVENT_HOTKEYS clears the mode
    // once the developer flag is gone.
    if ((S().flags & GM_VIEW_EXAMINE) && agent)
        N().examine(agent);
}

// ---------------------------------------------------------------- camera

void ShakeFrom(float amplitude, float seconds, float distance) {
    // The strength falls in a straight line with distance and reaches zero at amplitude /
    // GM_VIEW_SHAKE_FALLOFF; from there on no shake is started. A NaN from the payload fails the
    // comparison too and is dropped.
    const float left = amplitude - GM_VIEW_SHAKE_FALLOFF * distance;
    if (left > 0.0f)
        N().camShake(left, seconds);
}

float Distance3(u32 a, u32 b) {
    // Zeroed first, so a position the neighbour doesn't write counts as the origin and not as
    // stack garbage. The caller makes sure that both agents are live.
    float pa[3] = {}, pb[3] = {};
    N().agentPosition(a, pa);
    N().agentPosition(b, pb);
    const float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    float d = dx * dx + dy * dy + dz * dz;
    // Takes the root in place: offsets of 3, 4 and 12 sum to 169 in d, which becomes about 13.
    MathFastSqrt(&d);
    return d;
}

// The counterpart of CinematicEnded: the camera request, the bubble subscription, the range of
// children hidden for GM_HIDE_CINEMATIC and the agent view's frame are switched here and switched
// back there. A step added to one normally needs its reverse in the other.
void CinematicBegun(FrHandle view) {
    GmViewState& s = S();
    if (s.flags & GM_VIEW_ENTRY_HOLD) {
        // A cinematic ends the entry hold early; the layout is queued because the hold flag has
        // just changed under it.
        s.flags &= ~GM_VIEW_ENTRY_HOLD;
        FrFrameQueueLayout(view);
    }
    N().camRequest(CAM_REQ_CINEMATIC, 1);
    // Takes away only GM_EVENT_BUBBLE. Bubbles from the two chat events have their own codes and
    // still arrive. CinematicEnded has to subscribe again, or the view would stay deaf to this
    // event afterwards.
    FrFrameUnsubscribe(view, GM_EVENT_BUBBLE);
    N().walkAutorunOff();
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 0);
    N().avFrameBegin();
    N().labelRemoveAll();
}

void OfferIntro(FrHandle view) {
    GmViewState& s = S();
    if (s.flags & GM_VIEW_INTRO_OFFERED)
        return;
    // Set before the map is tested, so a map that doesn't qualify uses up the offer as well, and
    // later cinematics return at the top.
    s.flags |= GM_VIEW_INTRO_OFFERED;
    const GmViewMapInfo map = Map();
    const u32 kind = map.field[3];
    // Wants instance type 1, one of the kinds 3, 12 or 16, and more than one team.
    if (map.instanceType == 1 && (kind == 3 || kind == 12 || kind == 16) && map.teams > 1)
        FrFrameCreate(view, 160, GM_VIEW_MATCH_INTRO, StandInProc, 0, nullptr);  // its class comes later
}

void CinematicEnded(FrHandle view) {
    GmViewState& s = S();
    N().camRequest(CAM_REQ_CINEMATIC, 0);
    FrFrameSubscribe(view, GM_EVENT_BUBBLE);
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 1);
    OfferIntro(view);
    N().avFrameEnd();
    // The map title can be put off for two reasons, a cinematic (GM_VIEW_LABEL_WAITS) and a hold
    // (GM_VIEW_LABEL_HELD). Whichever is cleared last shows it. If the hold is still on here, only
    // the waiting flag goes and ReleaseLabel shows the title later; if the hold went first,
    // ReleaseLabel showed nothing and the title appears here.
    if (s.flags & GM_VIEW_LABEL_WAITS) {
        s.flags &= ~GM_VIEW_LABEL_WAITS;
        if (!(s.flags & GM_VIEW_LABEL_HELD))
            GmViewNeighboursInUse()->showMapTitle();
    }
}

// The camera request is made in either case, but an observer returns before the screen fade, the
// tint and the sound. Autorun is stopped only when orbiting ends.
void Orbit(u32 on) {
    N().camRequest(CAM_REQ_ORBIT, on ? 1 : 0);
    if (!on)
        N().walkAutorunOff();
    if (S().observing)
        return;
    if (on) {
        N().ppFadeIn(4.0f);
        static constexpr u8 kBlack[3] = {0, 0, 0};
        // The tint colour is a static constant, so the pointer handed over stays good after this
        // function returns.
        N().ppTint(kBlack, 0.0f, 0.4f);
        GmViewNeighboursInUse()->playSound(GM_VIEW_ORBIT_ON_SOUND, 65);
    } else {
        N().ppFadeOut(1.0f);
        GmViewNeighboursInUse()->playSound(GM_VIEW_ORBIT_OFF_SOUND, 65);
    }
}

void Completion(FrHandle view, u32 code, FrParam wparam) {
    // A window that is already open hears the event itself; one made now
    // subscribed too late for it.
    if (FrFrameGetChild(view, GM_VIEW_COMPLETION))
        return;
    // Created with no parameter: the new window gets its record through the message sent below,
    // with the event's own code, so it can tell which of the five completion events it was made
    // for.
    const FrHandle c = FrFrameCreate(view, 128, GM_VIEW_COMPLETION, N().completionProc, 0, nullptr);
    if (!FrFrameIsValid(c))
        return;
    FrFrameSetLayer(c, 6);
    FrFrameSend(c, code, wparam, 0);
}

// ---------------------------------------------------------------- notices

void FeatureCount(u32 index) {
    // A placeholder that doesn't reach the lookup, since an index outside the switch returns. Two
    // pairs of indexes share a feature: 2 and 44 both give 3, 3 and 45 both give 4.
    u32 feature = 5;
    switch (index) {
    case 2: case 44: feature = 3; break;
    case 3: case 45: feature = 4; break;
    case 4: feature = 2; break;
    case 5: feature = 0; break;
    case 36: feature = 1; break;
    default: return;
    }
    // A count of 0 is not announced. The default neighbour answers 0 for any feature, so with the
    // defaults no line is posted.
    const u32 count = N().featureCount(feature);
    if (!count)
        return;
    const TextWord* name = TextEncodeId(N().featureText(feature));
    N().postChat(GM_VIEW_GUILD_CHANNEL, TextEncodeIdArgs(1728, {TextArgNum(1, count), TextArgCoded(10, name)}));
}

// A custom name is plain text while the callers need coded text, so it is wrapped as the argument
// of text 20. An empty custom name counts as none. The result can be null when the agent has no
// name either, and HeroLine tests for that.
const TextWord* HeroName(u32 hero, u32 agent) {
    const char16_t* custom = N().heroCustomName(hero);
    if (custom && custom[0])
        return TextEncodeIdArgs(20, {TextArgStr(7, custom)});
    return N().agentName(agent);
}

void HeroLine(u32 hero, u32 agent, const TextWord* what) {
    const TextWord* name = HeroName(hero, agent);
    // Both parts are validated before they are nested in the line; if either fails, the whole line
    // is left out rather than posted with a gap.
    if (!Readable(name) || !Readable(what))
        return;
    N().postChat(GM_VIEW_HERO_CHANNEL, TextEncodeIdArgs(1643, {TextArgCoded(10, name), TextArgCoded(11, what)}));
}

void HeroMode(const GmHeroEvent* e) {
    static constexpr TextId kModes[3] = {56359, 56360, 56361};
    // The kind indexes the three-entry table below, so 0 to 2 pass, with 2 giving 56361, and a
    // larger one is logged and dropped.
    if (e->kind > 2) {
        LogPrintfA(2, "GmView: hero %u in mode %u has no notice", e->hero, e->kind);
        return;
    }
    HeroLine(e->hero, e->agent, TextEncodeId(kModes[e->kind]));
}

// The invitation's names are kept terminated in their arrays; a copy bounds
// them all the same.
template <size_t K>
std::u16string Name(const char16_t (&text)[K]) {
    // Stops at the first zero or at the end of the array, whichever comes first. An array filled
    // to its last element gives all K characters and nothing past it is read.
    size_t n = 0;
    while (n < K && text[n])
        ++n;
    return std::u16string(text, n);
}

void GuildRecord(const GuCliInvite* r) {
    static constexpr TextId kTexts[3] = {32919, 1844, 32920};
    // GM_EVENT_GUILD_RECORD is listed in ByValue, so a zero parameter gets this far and has to be
    // caught here.
    if (!r)
        return;
    if (r->kind > 2) {
        LogPrintfA(2, "GmView: guild invitation of kind %u has no notice", r->kind);
        return;
    }
    const std::u16string guild = Name(r->guildName), name = Name(r->name);
    // Kind 0 takes only the guild's name; kinds 1 and 2 take the guild as argument 7 and the
    // second name as argument 8. The two strings must stay alive until the line is encoded, hence
    // the named copies above.
    const TextWord* line = r->kind == 0 ? TextEncodeIdArgs(kTexts[0], {TextArgStr(7, guild.c_str())})
                                        : TextEncodeIdArgs(kTexts[r->kind], {TextArgStr(7, guild.c_str()),
                                                                             TextArgStr(8, name.c_str())});
    N().postChat(GM_VIEW_GUILD_CHANNEL, line);
}

void QuestAdded(u32 id) {
    const char16_t* name = N().questName(id);
    if (!name || !name[0])
        return;
    const TextWord* text = TextEncodeIdArgs(1735, {TextArgStr(7, name)});
    // The view is subscribed to this event itself: the text comes back through Handle, which
    // validates it and puts it in the notify queue. Nothing is sent for a quest without a name,
    // which is what the default neighbour reports.
    FrMsgBroadcast(GM_EVENT_NOTIFY_TEXT, FrParam(text), 0);
}

// ---------------------------------------------------------------- hints

void Hint(FrHandle view, const GmHintEvent* e) {
    if (!GmViewIsChildAllowed(GM_VIEW_HINT_QUEUE, GM_HIDE_LAYOUT))
        return;
    const FrHandle queue = FrFrameGetChild(view, GM_VIEW_HINT_QUEUE);
    if (!queue)
        return;
    // Starts at 0 so that a queue which writes no answer counts as not showing the hint. A hint
    // whose id is already in the queue is dropped, so a repeated event neither restarts nor
    // doubles it.
    FrHandle shown = 0;
    FrFrameSend(queue, UI_QUEUE_MSG_GET, e->id, FrParam(&shown));
    if (shown)
        return;
    SendQueue(view, GM_VIEW_HINT_QUEUE, 0, e->id, GmHintProc, FrParam(e));
}

// ---------------------------------------------------------------- windows

bool IsOpen(FrHandle view, u32 kind) {
    // A window's child id is its kind added to GM_VIEW_WINDOW_FIRST_ID; Commander relies on the
    // same sum with its slot as the kind.
    return FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + kind) != 0;
}

void Reopen(FrHandle view, u32 kind, FrParam param) {
    // Closes first so that the open below builds the window afresh with the new parameter. The
    // view is tested in between, because it must have survived the close to be the parent of the
    // new window.
    GmViewShowWindow(view, kind, 0, 0);
    if (FrFrameIsValid(view))
        GmViewShowWindow(view, kind, 1, param);
}

// Closes the two NPC windows without touching dialogAgent. NpcDialog and GM_EVENT_SKILL_PLACE call
// it before they open their own window, and GM_EVENT_STOPPED calls it once the target is no longer
// the dialog's agent.
void CloseNpcWindows(FrHandle view) {
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 0, 0);
    GmViewShowWindow(view, GM_WINDOW_NPC_SERVICE, 0, 0);
}

// Two separate channels: param goes into the opening, payload follows as a message once the window
// exists. If the window could not be opened, the message is dropped.
void OpenAndSend(FrHandle view, u32 kind, u32 message, FrParam param, FrParam payload) {
    const FrHandle w = GmViewShowWindow(view, kind, 1, param);
    if (FrFrameIsValid(w))
        FrFrameSend(w, message, payload, 0);
}

void Credits(FrHandle view, u32 value) {
    // Credits that are already up stay as they are, and the new value is ignored. The value
    // reaches a new window by message 64, not through its creation.
    if (FrFrameGetChild(view, GM_VIEW_CREDITS))
        return;
    const FrHandle c = FrFrameCreate(view, 128, GM_VIEW_CREDITS, N().creditsProc, 0, nullptr);
    if (!FrFrameIsValid(c))
        return;
    FrFrameSetLayer(c, -4);
    FrFrameSend(c, 64, value, 0);
}

void CreditsDialog(FrHandle view) {
    // Uses the same procedure as Credits but its own child id, so this test concerns the dialog
    // alone and both can be up together. Its value is fixed at 5 where Credits passes on the
    // event's.
    if (FrFrameGetChild(view, GM_VIEW_CREDITS_DIALOG))
        return;
    const FrHandle c = FrFrameCreate(view, 0x420, GM_VIEW_CREDITS_DIALOG, N().creditsProc, 0, nullptr);
    if (!FrFrameIsValid(c))
        return;
    FrFramePushProc(c, UiCtlDlgProc, 89);
    FrFrameSetMinSize(c, 300, 300);
    FrFrameSetRect(c, {362, 234}, {300, 300});
    FrFrameSend(c, 64, 5, 0);
}

void ScoreSummary(FrHandle view, FrParam record) {
    // The record arrives in one of two ways: as message 64 to a summary that is already open, or
    // as the creation parameter of a new one. The score procedure has to accept both.
    if (const FrHandle c = FrFrameGetChild(view, GM_VIEW_SCORE_SUMMARY)) {
        FrFrameSend(c, 64, record, 0);
        return;
    }
    const FrHandle c = FrFrameCreate(view, 256, GM_VIEW_SCORE_SUMMARY, N().scoreProc, record, nullptr);
    if (FrFrameIsValid(c))
        FrFrameSetLayer(c, 3);
}

void ReleaseLabel() {
    GmViewState& s = S();
    // Does nothing unless the label is held, so the two release events may both arrive without
    // showing the title twice. While a cinematic still keeps the title waiting, only the hold is
    // cleared, and CinematicEnded shows it.
    if (!(s.flags & GM_VIEW_LABEL_HELD))
        return;
    s.flags &= ~GM_VIEW_LABEL_HELD;
    if (!(s.flags & GM_VIEW_LABEL_WAITS))
        GmViewNeighboursInUse()->showMapTitle();
}

// The hero lists change with server messages between the sender's check
// and the event: a hero that lost its entry, data or agent is logged.
void Commander(FrHandle view, u32 code, u32 hero) {
    u32 slot = 0;
    // The slot doubles as the window kind below, so it is bounded before it becomes a child id; a
    // slot past the commander windows would address some other window. A toggle for a hero without
    // an entry is ignored silently, while open and close are logged.
    if (!N().commanderSlot(hero, &slot) || slot >= GM_COMMANDER_SLOTS) {
        if (code != GM_EVENT_COMMANDER_TOGGLE)
            LogPrintfA(2, "GmView: hero %u has no commander entry", hero);
        return;
    }
    const FrHandle window = FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + slot);
    // A toggle counts as a close when the window exists and otherwise falls through to the opening
    // below. Closing a window that isn't open is not an error.
    if (code == GM_EVENT_COMMANDER_CLOSE || (code == GM_EVENT_COMMANDER_TOGGLE && window)) {
        if (window)
            FrFrameClose(window);
        return;
    }
    // Needed only for opening, so a window can still be closed after its hero has lost its agent.
    // The agent goes to the window in message 64.
    const u32 agent = N().heroAgent(hero);
    if (!agent) {
        LogPrintfA(2, "GmView: hero %u has no data or no agent", hero);
        return;
    }
    OpenAndSend(view, slot, 64, 0, agent);
}

void Progress(FrHandle view, u32 index) {
    const GmViewMapInfo map = Map();
    // Maps with this bit, and map 212, don't react to progress at all.
    if ((map.field[4] & 0x40000) || map.mapId == 212)
        return;
    // Only index 9 at exactly the value 2 opens the deck builder; other changes of progress pass
    // without effect here.
    if (index == 9 && N().progressValue(index) == 2)
        GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, 1, 0);
}

// The gadget client's dialogs arrive in the same record.
static_assert(sizeof(GdChoiceEvent) == sizeof(GmNpcDialogEvent) &&
              offsetof(GdChoiceEvent, id) == offsetof(GmNpcDialogEvent, agent) &&
              offsetof(GdChoiceEvent, text) == offsetof(GmNpcDialogEvent, text));

void NpcDialog(FrHandle view, const GmNpcDialogEvent* e) {
    // An empty text is the order to close. It takes down only the interaction window; the service
    // window and dialogAgent are left alone.
    if (!e->text || !e->text[0]) {
        GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 0, 0);
        return;
    }
    CloseNpcWindows(view);
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 1, FrParam(e));
    // Remembered for GM_EVENT_STOPPED, which closes the NPC windows when the target is no longer
    // this agent.
    S().dialogAgent = e->agent;
}

void District(FrHandle view, u32 value) {
    const FrHandle d = FrFrameGetChild(view, GM_VIEW_DISTRICT);
    if (!d)
        return;
    const GmViewMapInfo map = Map();
    // Three members come from the current map and only the last from the event. The record is a
    // local passed in the second parameter, so the district control must read it during the send.
    const DistrictLocation at{i32(map.mapId), map.regionServer, map.regionDistrict, i32(value)};
    FrFrameSend(d, GM_HUD_MSG_LOCATION, 0, FrParam(&at));
}

// ---------------------------------------------------------------- others

void Friend(const FriendChangedEvent* e) {
    const FriendRecord* r = e->record;
    // Only records of kind 1 give notices.
    if (!r || r->kind != 1)
        return;
    const std::u16string text = Name(r->name), name = Name(r->displayName);
    // A notice needs a crossing between zero and non-zero. Event status 0 with record status 1
    // gives text kind 1, event status 1 with record status 0 gives kind 0, and 1 against 2 gives
    // none. An event status of 4 is left out, so 4 against 0 stays silent too.
    if (e->status == 0 && r->status)
        N().personFirstText(1, text.c_str(), name.c_str());
    else if (e->status != 0 && e->status != 4 && !r->status)
        N().personFirstText(0, text.c_str(), name.c_str());
}

// The event's name is the member record's first field: the record itself.
void GuildMember(const GuCliMemberUpdateEvent* e) {
    const auto* r = reinterpret_cast<const GuCliMember*>(e->name);
    if (!r)
        return;
    const std::u16string text = Name(r->name), name = Name(r->secondName);
    const char16_t* own = N().guildOwnName();
    // Skips the notice about the own character. The comparison is by content against the bounded
    // copy, not by pointer; with no own name known, nothing is filtered.
    if (own && name == own)
        return;
    // The value before the change comes from the event and the present one from the record, so
    // only a change between zero and non-zero gives a notice: 0 to 5 reports kind 1, 5 to 0
    // reports kind 0, 5 to 7 nothing.
    const u32 flag = e->valueXBefore;
    if (!flag && r->valueX)
        N().personSecondText(1, text.c_str(), name.c_str());
    else if (flag && !r->valueX)
        N().personSecondText(0, text.c_str(), name.c_str());
}

void PrivateMessage(FrHandle view, const char16_t* name) {
    // A null or empty name, or a view without its chat child, ends here with nothing sent.
    if (!name || !name[0])
        return;
    if (const FrHandle chat = FrFrameGetChild(view, GM_VIEW_CHAT))
        FrFrameSend(chat, 69, FrParam(name), 0);
}

void Preference(const u32* p) {
    const u32 index = p[0], value = p[1];
    GmViewState& s = S();
    switch (index) {
    case 17:
    case 57:
    case 58: N().avSetting(index, value); return;
    // The flag bit is the reverse of the preference: a non-zero value clears it, 0 sets it.
    // Preference 23 below works the same way, so code that reads either flag must take a set bit
    // as switched off.
    case 21: s.flags = value ? (s.flags & ~GM_VIEW_PREF21_OFF) : (s.flags | GM_VIEW_PREF21_OFF); return;
    case 22: N().camInvertY(value); return;
    case 23: s.flags = value ? (s.flags & ~GM_VIEW_GROUND_NO_WALK) : (s.flags | GM_VIEW_GROUND_NO_WALK); return;
    case 59: N().secondFilter(); return;
    case 66: N().walkDoubleTap(value); return;
    default: return;
    }
}

// Finds the child through the layout's parallel arrays, where placements, childIds and alwaysShown
// share the index k. Which layout applies depends on whether the player is observing. The search
// ends at the first match, and an index that isn't in the layout changes nothing.
void Placement(FrHandle view, u32 index) {
    const GmViewHudLayout* layout = GmViewGetHudLayout(S().observing);
    for (u32 k = 0; k < layout->count; ++k) {
        if (layout->placements[k] != index)
            continue;
        const FrHandle child = FrFrameGetChild(view, layout->childIds[k]);
        if (!child)
            return;
        PrPlacement record{};
        PrGetPlacement(index, &record);
        PrFrameLayout converted{};
        PrPlacementToLayout(&record, &converted);
        // Filled by position, with bottom before right. The vertical and horizontal edges
        // alternate, so keep this order when editing.
        const FrLayoutBlock block{converted.flags, converted.left, converted.bottom, converted.right, converted.top};
        FrFrameSetLayout(child, &block);
        // A child marked alwaysShown in the layout stays visible even when the stored placement
        // says hidden. The flag touches only the GM_HIDE_LAYOUT reason, so the child can remain
        // hidden for another one.
        const u32 shown = layout->alwaysShown[k] || (record.flags & PR_PLACEMENT_SHOWN);
        GmViewSetChildShown(view, layout->childIds[k], shown, GM_HIDE_LAYOUT);
        return;
    }
}

// The one list behind both the subscriptions in GmViewEvents6Begin and the test in Mine. A new
// case in Handle has no effect until its code is added here, and if its parameter may be 0 the
// code belongs in ByValue as well.
constexpr u32 kCodes[] = {
    GM_EVENT_AGENT_CREATED, GM_EVENT_AGENT_REMOVED, GM_EVENT_AGENT_STATE, GM_EVENT_NPC_SPEECH,
    GM_EVENT_FLOAT_TEXT, GM_EVENT_FLOAT_TEXT_END, GM_EVENT_FLOAT_NUMBER, GM_EVENT_FLOAT_NUMBER_END,
    GM_EVENT_FLOAT_MODEL, GM_EVENT_FLOAT_MODEL_END, GM_EVENT_BUBBLE, GM_EVENT_BUBBLE_END, GM_EVENT_PLATE,
    GM_EVENT_PLATE_END, GM_EVENT_PLATE_UPDATE, GM_EVENT_OVERLAY, GM_EVENT_SELECTION, GM_EVENT_CONTROLLED,
    GM_EVENT_FOCUS_AGENT, GM_EVENT_PLAYER_GROUP, GM_EVENT_CHAT_AGENT, GM_EVENT_CHAT_PLAYER, GM_EVENT_CAMERA_VIEW,
    GM_EVENT_FOCUS_MARKER, GM_EVENT_SHAKE, GM_EVENT_SHAKE_SMOOTH, GM_EVENT_SHAKE_AGENT, GM_EVENT_SHAKE_POINT,
    GM_EVENT_CINEMATIC_BEGUN, GM_EVENT_CINEMATIC_ENDED, GM_EVENT_ORBIT_ON, GM_EVENT_ORBIT_OFF,
    0x1000014e, 0x1000014f, 0x10000150, 0x10000151, 0x10000152, GM_EVENT_EFFECT_ADDED, GM_EVENT_EFFECT_REMOVED,
    GM_EVENT_SCREEN_EFFECT, GM_EVENT_NOTICE_LABEL, GM_EVENT_FEATURE_COUNT, GM_EVENT_HERO_ACTIVATED,
    GM_EVENT_HERO_MODE, GM_EVENT_GUILD_RECORD, GM_EVENT_QUEST_ADDED, GM_EVENT_NOTIFY_TEXT, GM_EVENT_CHAT_LINE,
    GM_EVENT_HINT, GM_EVENT_HINT_END, GM_EVENT_ANNOUNCEMENT, GM_EVENT_INV_ACCOUNT, GM_EVENT_AUTO_TOURN,
    GM_EVENT_FEATS, GM_EVENT_HAIR_STYLE, GM_EVENT_MERCENARIES, GM_EVENT_BROADCAST_17C, GM_EVENT_STOPPED,
    GM_EVENT_SKILL_CAPTURE, GM_EVENT_PROGRESS, GM_EVENT_VOTE, GM_EVENT_CREDITS, GM_EVENT_CREDITS_DIALOG,
    GM_EVENT_SCORE_SUMMARY, GM_EVENT_AUTO_TOURN_TOGGLE, GM_EVENT_AUTO_TOURN_RECORD, GM_EVENT_DECK_BUILDER,
    GM_EVENT_HAIR_STYLE_2, GM_EVENT_HELP_GUIDE, GM_EVENT_NPC_DIALOG, GM_EVENT_SKILL_PLACE, GM_EVENT_DISTRICT,
    GM_EVENT_LABEL_RELEASE, GM_EVENT_LABEL_RELEASE_2, GM_EVENT_COMMANDER_CLOSE, GM_EVENT_COMMANDER_OPEN,
    GM_EVENT_COMMANDER_TOGGLE, GM_EVENT_ATTRIB_DROPPED, GM_EVENT_ATTRIB_ENTRY, GM_EVENT_FRIEND,
    GM_EVENT_GUILD_MEMBER, GM_EVENT_PRIVATE_MESSAGE, GM_EVENT_HOTKEYS, GM_EVENT_PREFERENCE, GM_EVENT_PLACEMENT,
    GM_EVENT_GADGET_RECORD,
};

bool Mine(u32 code) {
    for (u32 c : kCodes)
        if (c == code)
            return true;
    return false;
}

// The events whose senders hand the value itself, or nothing.
bool ByValue(u32 code) {
    switch (code) {
    case GM_EVENT_AGENT_CREATED:
    case GM_EVENT_AGENT_REMOVED:
    case GM_EVENT_AGENT_STATE:
    case GM_EVENT_PLATE_END:
    case GM_EVENT_FOCUS_AGENT:
    case GM_EVENT_PLAYER_GROUP:
    case GM_EVENT_EFFECT_REMOVED:
    case GM_EVENT_NOTIFY_TEXT:
    case GM_EVENT_DISTRICT:
    case GM_EVENT_CINEMATIC_BEGUN:
    case GM_EVENT_CINEMATIC_ENDED:
    case GM_EVENT_ORBIT_ON:
    case GM_EVENT_ORBIT_OFF:
    case GM_EVENT_HAIR_STYLE:
    case GM_EVENT_MERCENARIES:
    case GM_EVENT_BROADCAST_17C:
    case GM_EVENT_STOPPED:
    case GM_EVENT_CREDITS_DIALOG:
    case GM_EVENT_AUTO_TOURN_TOGGLE:
    case GM_EVENT_HAIR_STYLE_2:
    case GM_EVENT_HELP_GUIDE:
    case GM_EVENT_LABEL_RELEASE:
    case GM_EVENT_LABEL_RELEASE_2:
    case GM_EVENT_HOTKEYS:
    case GM_EVENT_GADGET_RECORD:
    case GM_EVENT_ANNOUNCEMENT:
    case GM_EVENT_GUILD_RECORD:
    case GM_EVENT_PROGRESS:
        return true;
    default:
        return false;
    }
}

void Handle(FrHandle view, u32 code, FrParam wparam) {
    // Just another view of the parameter. For events that pass a plain value, such as an agent
    // number, it is not an address and must not be read through.
    const u32* w = P<u32>(wparam);
    switch (code) {
    // agents and overhead items
    case GM_EVENT_AGENT_CREATED:
        if (const u32 player = N().playerOfAgent(u32(wparam)))
            GmViewPartyMarker(view, player);
        return;
    case GM_EVENT_AGENT_REMOVED: N().camAgentGone(u32(wparam)); return;
    // Nothing to do, yet the code is in the list, so the message still counts as handled.
    case GM_EVENT_AGENT_STATE: return;
    case GM_EVENT_NPC_SPEECH: NpcSpeech(view, P<GmSpeechEvent>(wparam)); return;
    // The first word of each float record supplies the child id, and the whole record goes to the
    // procedure. Text, number and model floats share one id base, so a new float takes the place
    // of a child of any of the three kinds that holds the id.
    case GM_EVENT_FLOAT_TEXT: Item(view, GM_VIEW_FLOAT_BASE, w[0], 0, N().floatTextProc, wparam); return;
    case GM_EVENT_FLOAT_NUMBER: Item(view, GM_VIEW_FLOAT_BASE, w[0], 0, N().floatNumberProc, wparam); return;
    case GM_EVENT_FLOAT_MODEL: Item(view, GM_VIEW_FLOAT_BASE, w[0], 0, N().floatModelProc, wparam); return;
    case GM_EVENT_FLOAT_TEXT_END:
    case GM_EVENT_FLOAT_NUMBER_END:
    case GM_EVENT_FLOAT_MODEL_END: {
        // Several floats may share the id: every one goes.
        const u32 id = GmViewAgentChildId(GM_VIEW_FLOAT_BASE, w[0]);
        // An id of 0 makes the condition false at once. The loop ends only when the lookup finds
        // no more children, so it relies on a destroyed frame no longer being found.
        while (const FrHandle c = id ? FrFrameGetChild(view, id) : 0)
            FrFrameDestroy(c);
        return;
    }
    case GM_EVENT_BUBBLE: {
        const auto* e = P<GmBubbleEvent>(wparam);
        Bubble(view, e->agent, reinterpret_cast<const TextWord*>(e->text), 0, 0);
        return;
    }
    case GM_EVENT_BUBBLE_END: DestroyItem(view, GM_VIEW_BUBBLE_BASE, w[0]); return;
    case GM_EVENT_PLATE: {
        const auto* r = P<AtNameRecord>(wparam);
        if (r->agent && Readable(r->name))
            Item(view, GM_VIEW_PLATE_BASE, r->agent, 256, N().plateProc, wparam);
        return;
    }
    case GM_EVENT_PLATE_END: DestroyItem(view, GM_VIEW_PLATE_BASE, u32(wparam)); return;
    case GM_EVENT_PLATE_UPDATE: {
        const u32 id = GmViewAgentChildId(GM_VIEW_PLATE_BASE, w[0]);
        // Updates only a plate that exists. An update for an agent without a plate is dropped and
        // doesn't create one.
        if (const FrHandle plate = id ? FrFrameGetChild(view, id) : 0)
            FrFrameSend(plate, AT_NAME_UPDATE, wparam, 0);
        return;
    }
    case GM_EVENT_OVERLAY: {
        // The record comes from the server through the agent view.
        if (w[0] == 0) {
            LogPrintfA(2, "GmView: colour overlay without a colour");
            return;
        }
        FrHandle overlay = FrFrameGetChild(view, GM_VIEW_OVERLAY);
        if (!overlay)
            overlay = FrFrameCreate(view, 128, GM_VIEW_OVERLAY, N().overlayProc, wparam, nullptr);
        if (!FrFrameIsValid(overlay))
            return;
        FrFrameSetLayer(overlay, 1);
        FrFrameFade(overlay, 5, 0.5f, 0.0f, 0.25f);
        return;
    }
    case GM_EVENT_SELECTION: Selection(view, w); return;
    // The payload names a player, while walking works on an agent, hence the translation.
    case GM_EVENT_CONTROLLED: N().walkBegin(N().playerAgent(w[0])); return;
    case GM_EVENT_FOCUS_AGENT: N().camFocusAgent(u32(wparam)); return;
    case GM_EVENT_PLAYER_GROUP: GmViewPartyMarker(view, u32(wparam)); return;
    case GM_EVENT_CHAT_AGENT: {
        const auto* e = P<GmChatAgentEvent>(wparam);
        if (!e->suppress)
            ChatBubble(view, e->kind, e->text, e->agent, 0, false);
        return;
    }
    case GM_EVENT_CHAT_PLAYER: {
        const auto* e = P<GmChatPlayerEvent>(wparam);
        // The payload holds a player number. A player without an agent gives 0, and Bubble drops
        // it.
        ChatBubble(view, e->kind, e->text, N().playerAgent(e->player), 0, true);
        return;
    }
    // camera and cinematics
    case GM_EVENT_CAMERA_VIEW: {
        const auto* e = P<GmCameraViewEvent>(wparam);
        // This event is a question: the default neighbour passes the sender's arrays to
        // GmCamGetView, which takes them as writable, so both must be present.
        if (e->eye && e->lookAt)
            N().camView(e->eye, e->lookAt, e->fov);
        return;
    }
    case GM_EVENT_FOCUS_MARKER: N().camFocusMarker(w[0]); return;
    case GM_EVENT_SHAKE: N().camShake(F(w[0]), F(w[1])); return;
    case GM_EVENT_SHAKE_SMOOTH: N().camShakeSmooth(F(w[0]), F(w[1]), F(w[2])); return;
    case GM_EVENT_SHAKE_AGENT: {
        const u32 focus = N().focusAgent();
        // Both agents must be live before their positions are read. The distance is taken in three
        // dimensions, unlike the shake at a point below, whose payload has only two coordinates.
        if (focus && N().agentLive(focus) && w[2] && N().agentLive(w[2]))
            ShakeFrom(F(w[0]), F(w[1]), Distance3(focus, w[2]));
        return;
    }
    case GM_EVENT_SHAKE_POINT: {
        const u32 focus = N().focusAgent();
        if (!focus || !N().agentLive(focus))
            return;
        float at[3] = {};
        N().agentPosition(focus, at);
        // Flat distance from the focus agent to the point in words 2 and 3. With the agent at (30,
        // 40) and the point at (0, 0), the sum is 2500 and d about 50, so ShakeFrom takes 50 times
        // the falloff off the amplitude.
        const float dx = at[0] - F(w[2]), dy = at[1] - F(w[3]);
        float d = dx * dx + dy * dy;
        MathFastSqrt(&d);
        ShakeFrom(F(w[0]), F(w[1]), d);
        return;
    }
    case GM_EVENT_CINEMATIC_BEGUN: CinematicBegun(view); return;
    case GM_EVENT_CINEMATIC_ENDED: CinematicEnded(view); return;
    case GM_EVENT_ORBIT_ON: Orbit(1); return;
    case GM_EVENT_ORBIT_OFF: Orbit(0); return;
    case GM_EVENT_EFFECT_ADDED: {
        const auto* e = P<GmEffectEvent>(wparam);
        const u32 own = GmViewNeighboursInUse()->ownAgent();
        // Only effects on the own agent reach the camera. Testing own for 0 keeps an event with
        // agent 0 from matching while there is no own agent.
        if (e->effect && own && e->agent == own)
            N().camEffectAdded(e->effect->skill, e->effect->parameter, e->effect->instance);
        return;
    }
    case GM_EVENT_EFFECT_REMOVED: N().camEffectRemoved(u32(wparam)); return;
    case 0x1000014e:
    case 0x1000014f:
    case 0x10000150:
    case 0x10000151:
    case 0x10000152: Completion(view, code, wparam); return;
    case GM_EVENT_SCREEN_EFFECT: GmViewScreenEffect(w[0], F(w[1])); return;
    case GM_EVENT_NOTICE_LABEL: N().labelShow(view, P<GmNoticeLabel>(wparam)); return;
    // chat notices
    case GM_EVENT_FEATURE_COUNT: FeatureCount(w[0]); return;
    // The last argument, 0, says this isn't creation, so the notices about empty skills and the
    // required item are left out.
    case GM_EVENT_HERO_ACTIVATED: GmViewHeroNotices(w[0], w[1], 0); return;
    case GM_EVENT_HERO_MODE: HeroMode(P<GmHeroEvent>(wparam)); return;
    case GM_EVENT_GUILD_RECORD: GuildRecord(P<GuCliInvite>(wparam)); return;
    case GM_EVENT_QUEST_ADDED: QuestAdded(w[0]); return;
    case GM_EVENT_NOTIFY_TEXT:
        // The parameter is the text itself, not a record. This code is listed in ByValue, so the
        // validation also serves as the null test.
        if (Readable(w))
            SendQueue(view, GM_VIEW_NOTIFY_QUEUE, 0, 0, GmNotifyTextProc, wparam);
        return;
    case GM_EVENT_CHAT_LINE: {
        const auto* e = P<GmChatLineEvent>(wparam);
        // Only lines on the error channel become the popup; other chat lines are ignored here.
        if (e->channel == GM_VIEW_ERROR_CHANNEL)
            GmViewErrorLine(view, e->text);
        return;
    }
    // hints
    case GM_EVENT_HINT: Hint(view, P<GmHintEvent>(wparam)); return;
    case GM_EVENT_HINT_END:
        if (GmViewIsChildAllowed(GM_VIEW_HINT_QUEUE, GM_HIDE_LAYOUT))
            if (const FrHandle q = FrFrameGetChild(view, GM_VIEW_HINT_QUEUE))
                FrFrameSend(q, UI_QUEUE_MSG_CLOSE, w[0], 0);
        return;
    // windows
    case GM_EVENT_ANNOUNCEMENT: Reopen(view, 7, wparam); return;
    case GM_EVENT_INV_ACCOUNT: Reopen(view, 18, wparam); return;
    case GM_EVENT_AUTO_TOURN: GmViewShowWindow(view, 9, 1, wparam); return;
    case GM_EVENT_FEATS:
        if (!FrFrameGetChild(view, GM_VIEW_FEATS))
            OpenAndSend(view, 12, GM_EVENT_FEATS, 0, wparam);
        return;
    case GM_EVENT_HAIR_STYLE:
    case GM_EVENT_HAIR_STYLE_2: GmViewShowWindow(view, 15, 1, 0); return;
    case GM_EVENT_MERCENARIES: GmViewShowWindow(view, 24, 1, 0); return;
    case GM_EVENT_BROADCAST_17C: {
        const u32 one = 1;
        FrMsgBroadcast(GM_EVENT_BROADCAST_TOGGLE, FrParam(&one), 0);
        return;
    }
    case GM_EVENT_STOPPED:
        // Keeps the NPC windows while the target is still the agent they were opened for. The walk
        // step below is taken in either case.
        if (N().target() != S().dialogAgent)
            CloseNpcWindows(view);
        N().walkStepNow();
        return;
    case GM_EVENT_SKILL_CAPTURE: Reopen(view, 43, wparam); return;
    case GM_EVENT_PROGRESS: Progress(view, u32(wparam)); return;
    case GM_EVENT_VOTE: {
        // The dialog copies the subject's name while it is made, inside the
        // broadcast; the event itself goes to it whole.
        const auto* e = P<NameByteEvent>(wparam);
        if (!e || !e->name) {
            LogPrintfA(2, "GmView: a vote without a subject");
            return;
        }
        GmViewShowWindow(view, GM_WINDOW_VOTE, 1, wparam);
        return;
    }
    case GM_EVENT_CREDITS: Credits(view, w[0]); return;
    case GM_EVENT_CREDITS_DIALOG: CreditsDialog(view); return;
    case GM_EVENT_SCORE_SUMMARY: ScoreSummary(view, wparam); return;
    case GM_EVENT_AUTO_TOURN_TOGGLE: GmViewToggleWindow(view, 9); return;
    case GM_EVENT_AUTO_TOURN_RECORD: OpenAndSend(view, 9, 64, 0, wparam); return;
    case GM_EVENT_DECK_BUILDER:
        // The same event opens and closes the window; its value matters only on opening.
        if (IsOpen(view, GM_WINDOW_DECK_BUILDER))
            GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, 0, 0);
        else
            GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, 1, w[0]);
        return;
    case GM_EVENT_HELP_GUIDE: GmViewShowWindow(view, GM_WINDOW_HELP_GUIDE, 1, 0); return;
    case GM_EVENT_NPC_DIALOG: NpcDialog(view, P<GmNpcDialogEvent>(wparam)); return;
    case GM_EVENT_SKILL_PLACE:
        CloseNpcWindows(view);
        GmViewShowWindow(view, 44, 1, wparam);
        // Word 1 is the agent, so the record must be at least two words long. As with NpcDialog,
        // it is stored for the check in GM_EVENT_STOPPED.
        S().dialogAgent = w[1];
        return;
    case GM_EVENT_DISTRICT: District(view, u32(wparam)); return;
    case GM_EVENT_LABEL_RELEASE:
    case GM_EVENT_LABEL_RELEASE_2: ReleaseLabel(); return;
    case GM_EVENT_COMMANDER_CLOSE:
    case GM_EVENT_COMMANDER_OPEN:
    case GM_EVENT_COMMANDER_TOGGLE: Commander(view, code, w[0]); return;
    // others
    case GM_EVENT_ATTRIB_DROPPED: {
        const auto* e = P<ChCliAttribEvent>(wparam);
        // Here the member second is the number itself. In the entry event below it is the address
        // of an entry whose first word is that number, so the two cases can't be merged.
        N().skillListUpdate(e->agent, u32(e->second));
        return;
    }
    case GM_EVENT_ATTRIB_ENTRY: {
        const auto* e = P<ChCliAttribEvent>(wparam);
        if (const auto* entry = reinterpret_cast<const u32*>(e->second))
            N().skillListUpdate(e->agent, *entry);
        return;
    }
    case GM_EVENT_FRIEND: Friend(P<FriendChangedEvent>(wparam)); return;
    case GM_EVENT_GUILD_MEMBER: GuildMember(P<GuCliMemberUpdateEvent>(wparam)); return;
    case GM_EVENT_PRIVATE_MESSAGE: PrivateMessage(view, *P<const char16_t*>(wparam)); return;
    case GM_EVENT_HOTKEYS:
        N().reregisterHotkeys(view);
        N().startMenuIcons(view);
        // Examine mode must not outlast the developer flag: Selection looks only at the mode's bit
        // and would go on calling the examine command.
        if (!N().developerFlag())
            S().flags &= ~GM_VIEW_EXAMINE;
        return;
    case GM_EVENT_PREFERENCE: Preference(w); return;
    case GM_EVENT_PLACEMENT: Placement(view, w[0]); return;
    case GM_EVENT_GADGET_RECORD: LogPrintfA(3, "GmView: gadget record event 0x100000a1 ignored"); return;
    default: return;
    }
}

}  // namespace

// GmViewScreenEffect picks a row by the event's kind, so the order of the rows carries meaning and
// a new preset belongs at the end. At partial strength a, c and f are scaled down towards 0 and b
// towards 1, while d, e and the tint colour are used as they stand.
const GmScreenPreset GmScreenPresets[GM_SCREEN_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, {0, 92, 255}},
    {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, {67, 149, 0}},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, {120, 120, 252}},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, {28, 240, 248}},
    {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, {18, 95, 237}},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {67, 149, 0}},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {120, 120, 252}},
};

const GmViewEvents6Neighbours* GmViewEvents6DefaultNeighbours() {
    return &s_defaults;
}

// Stores the pointer and copies nothing, so a table passed in must live as long as it is in use.
// Null brings back the defaults.
void GmViewEvents6SetNeighbours(const GmViewEvents6Neighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmViewEvents6Neighbours* GmViewEvents6NeighboursInUse() {
    return s_n;
}

u32 GmViewItemStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        // On attach wparam points to the creation parameter, which in turn points to the record; a
        // null at either level gives 0. Only the record's first word is kept, as the frame's user
        // data, because callers often build the record on their stack. A plain number must not be
        // passed as the creation parameter, since it would be read as an address.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        FrFrameSetUserData(msg->frame, param ? *reinterpret_cast<const u32*>(param) : 0u);
        return 0;
    }
    if (msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Subscribes the view to each listed code. Afterwards only GM_EVENT_BUBBLE changes, taken away and
// restored around cinematics.
void GmViewEvents6Begin(FrHandle view) {
    for (u32 code : kCodes)
        FrFrameSubscribe(view, code);
}

// Returns 1 when the code belongs to this group, even if its payload was missing or the handler
// found nothing to do, and 0 to let the caller try elsewhere. The result is set to 0 in both cases
// and its pointer must not be null.
u32 GmViewEvents6Message(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result) {
    (void)lparam;
    *result = 0;
    if (!Mine(msg->id))
        return 0;
    // A record event without its record is the sender's fault: nothing.
    if (!wparam && !ByValue(msg->id)) {
        LogPrintfA(2, "GmView: event 0x%08x without its payload", msg->id);
        return 1;
    }
    Handle(msg->frame, msg->id, wparam);
    return 1;
}

void GmViewPartyMarker(FrHandle view, u32 player) {
    if (!MapAllowsMarkers(Map()))
        return;
    const u32 agent = N().playerAgent(player);
    if (!agent)
        return;
    // The old marker goes before the player is looked at, so calling this again both refreshes a
    // marker and removes one that is no longer due. The return on the map's rules comes earlier
    // and leaves existing markers alone.
    DestroyItem(view, GM_VIEW_MARKER_BASE, agent);
    u32 record[2] = {};
    // The record's first word must repeat the player asked for, or the record isn't this player's.
    // The own player gets no marker. The default neighbour finds no record, so with the defaults
    // nothing is created here.
    if (!N().agentLive(agent) || !N().playerRecord(player, record) || record[0] != player ||
        player == N().ownPlayer())
        return;
    // A second word of 1 selects the white marker, any other value the other one.
    const AtPartyRecord r{player, record[1], record[1] == 1 ? GM_VIEW_MARKER_WHITE : GM_VIEW_MARKER_OTHER};
    Item(view, GM_VIEW_MARKER_BASE, agent, 256, N().markerProc, FrParam(&r));
}

void GmViewScreenEffect(u32 kind, float intensity) {
    // The kind comes from the server and indexes the preset table.
    if (kind >= GM_SCREEN_PRESETS) {
        LogPrintfA(2, "GmView: screen effect kind %u has no preset", kind);
        return;
    }
    if (!N().ppReady())
        return;
    // Exactly 0 is the order to fade out. The kind was checked before this, so a fade-out with an
    // unknown kind is logged and has no effect.
    if (intensity == 0.0f) {
        N().ppFadeOut(1.0f);
        return;
    }
    const GmScreenPreset& p = GmScreenPresets[kind];
    // Kind 0 follows the intensity in a straight line, the others its square, which weakens low
    // values. At intensity 0.5, kind 1 uses 0.25: a becomes 0.2, b becomes 1.005 and c becomes
    // 0.01. Kind 0 uses 0.5 itself: a becomes 0.3, b 1.005 and f 0.375.
    const float i = kind ? intensity * intensity : intensity;
    N().ppPair(p.a * i, (p.b - 1.0f) * i + 1.0f);
    N().ppTint(p.tint, p.f * i, 1.0f);
    N().ppTriple(p.c * i, p.d, p.e);
    // Comes last, so the fade starts with the new settings already in place.
    N().ppFadeIn(1.0f);
}

void GmViewErrorLine(FrHandle view, const TextWord* coded) {
    if (!Readable(coded))
        return;
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_ERROR_LINE)) {
        FrFrameDestroy(old);
        // Timer 0 belongs to the view, not to the line, so destroying the line doesn't stop it.
        // Left running, the old line's timer would go off early for the new one.
        FrFrameKillTimer(view, 0);
    }
    // The text is checked before the old line is taken down, so an unreadable text leaves the
    // previous error in place. If the creation fails, neither timer nor sound is started.
    const FrHandle line = FrFrameCreate(view, 0x9020, GM_VIEW_ERROR_LINE, UiCtlTextProc, FrParam(coded), u"TxtError");
    if (!FrFrameIsValid(line))
        return;
    FrFrameSetLayer(line, 1);
    FrFrameSetFont(line, 8);
    const u32 colour = 0xFFFC423Bu;  // bytes 59, 66, 252, 255
    FrFrameSend(line, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    FrFrameSend(line, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
    FrFrameSetTimer(view, 0, 1.5f);
    N().uiSound(GM_VIEW_ERROR_SOUND);
    FrFrameApplyForm(view, u"GmView-Popup");
}

void GmViewHeroNotices(u32 hero, u32 agent, u32 atCreation) {
    u32 second = 0;
    const u32 points = N().attribPoints(agent, &second);
    // Wants at least 10 points, and more points than half of the second value, in integer
    // division. With 12 points, a second value of 23 halves to 11 and gives the notice; 25 halves
    // to 12 and gives none.
    if (points > 9 && second / 2 < points)
        HeroLine(hero, agent,
                 TextEncodeIdArgs(56362, {TextArgNum(1, points), TextArgCoded(10, N().actionKeyName(143))}));
    const GmViewMapInfo map = Map();
    // Only on activation, only for hero 16 and only on maps with this bit; it goes to the guild
    // channel and not to the hero's.
    if (!atCreation && hero == 16 && (map.field[4] & 0x40000))
        N().postChat(GM_VIEW_GUILD_CHANNEL, TextEncodeIdArgs(82876, {TextArgCoded(10, TextEncodeId(82779))}));
    // The two notices below are for heroes at creation in instances of type 1. The points notice
    // above is given in both cases.
    if (!atCreation || map.instanceType != 1)
        return;
    // The default neighbours answer that the skills aren't empty and that the required item is
    // there, so neither of the last two lines appears until real ones are set.
    if (N().heroSkillsEmpty(agent))
        HeroLine(hero, agent, TextEncodeIdArgs(56560, {TextArgCoded(10, N().actionKeyName(143))}));
    if (!N().heroHasRequiredItem(agent))
        HeroLine(hero, agent, TextEncodeIdArgs(56561, {TextArgCoded(10, N().actionKeyName(139))}));
}
