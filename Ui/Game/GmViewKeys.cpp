// The game view's input actions.
#include "Ui/Game/GmViewKeys.h"

#include <iterator>

#include "Base/rtl/Log.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmModifier.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"

namespace {

// Hotkeys are registered with FR_HOTKEY_ANY_MODIFIERS, so a key arrives whatever else is held.
// Action has to test these bits itself to tell a plain press from a shifted one.
constexpr u32 kModifierCtrl = 2;   // modifier word bit 1
constexpr u32 kModifierShift = 4;  // modifier word bit 2
// The three target groups pass through GmViewNameFilter in the default table before they reach the
// AvSelect calls.
constexpr u32 kFilterFoes = 0x8000;
constexpr u32 kFilterAllies = 0x4000;
constexpr u32 kFilterItems = 0x2000;
constexpr u32 kOverlayFullyOpen = 2;
constexpr u32 kMapNoInventoryKeys = 5;

// Only the address matters: GmCamSetReverseView gets a non-null pointer to switch the reverse view
// on and null to switch it off.
const int s_reverseOwner = 0;

// The initialisers are matched to the fields of GmViewKeyNeighbours by position alone. Keep the
// order in step with the struct: two entries with the same signature, such as the key-up handlers,
// could be swapped without a compile error.
const GmViewKeyNeighbours s_defaults = {
    [] { return MsCliGetContext() ? MsCliGetFlag3() : 0u; },  // no mission context: no developer keys
    GmViewDevRegisterKeys,
    GmViewDevKeyDown,
    GmViewDevKeyUp,
    GmViewToggleWorldMap,
    GmViewToggleParty,
    [](u32 forced) { GmViewInteract(AvGetTarget(), forced, 0); },
    [] { GmViewApplyNameFilter(); },
    GmSkUseSkillbarSlot,
    [] { return GmCamGetRequest(CAM_REQ_FREE) != 0 ? 1u : 0u; },
    [](FrHandle view) { GmCamRegisterFreeKeys(view); },
    [](u32 code) {
        // Starts false, so a key the camera leaves unmarked counts as unhandled and
        // GmViewHotkeyDown goes on to its next stage.
        bool handled = false;
        GmCamFreeKeyDown(code, &handled);
        return handled ? 1u : 0u;
    },
    [](u32 code) {
        bool handled = false;
        // The result is dropped on purpose: a key release is offered to every handler, and none of
        // them consumes it.
        GmCamFreeKeyUp(code, &handled);
    },
    [](u32 on) { GmCamSetReverseView(on ? &s_reverseOwner : nullptr); },
    [](u32 on) { GmCamSetLookOnly(on != 0); },
    [](i32 notches) { GmCamWheel(notches); },
    [](FrHandle view) { GmWalkRegisterKeys(view); },
    [](u32 code) {
        u32 handled = 0;
        GmWalkKeyDown(code, &handled);
        return handled;
    },
    [](u32 code) {
        u32 handled = 0;
        GmWalkKeyUp(code, &handled);
    },
    [] { GmWalkStepNow(); },
    [] { return ChCliGetPlayerAgentId(); },
    [] { return AvGetTarget(); },
    [] { return AvGetFocusAgent(); },
    [](AgentId agent) { return agent && AvAgentIsLive(agent) ? 1u : 0u; },
    [](AgentId agent) { AvSelectAgent(agent); },
    [](u32 group) { AvSelectNearest(GmViewNameFilter(group, 1)); },
    [](u32 group) { AvSelectNext(GmViewNameFilter(group, 1)); },
    [](u32 group) { AvSelectPrevious(GmViewNameFilter(group, 1)); },
    [] { return PyCliGetPartyPlayerCount(0) + PyCliGetHeroCount(0) + PyCliGetHenchmanCount(0) + PyCliGetMinionCount(0); },
    [](u32 position, u32* kind, u32* key) {
        // The outputs are written only on success, so callers must check the return value before
        // using kind and key.
        const PyCliMemberRef* ref = PyCliGetMemberRef(0, position);
        if (!ref)
            return 0u;
        *kind = ref->kind;
        *key = ref->key;
        return 1u;
    },
    [](u32 player) { return ChCliGetPlayerAgent(player); },
    [](u32* player) {
        const PyCliPlayerEntry* e = PyCliGetRecentPlayer(0);
        if (!e)
            return 0u;
        *player = e->player;
        return 1u;
    },
    [] { return ChCliGetControlledPlayerFlag11(); },
    [](AgentId agent) -> const char16_t* {
        // Null, non-character and non-live agents are turned away before the player number is
        // read. A number of 0 also gives null, so a non-null result always stands for a live
        // player character.
        if (!agent || !AvIsCharacter(agent) || !AvAgentIsLive(agent))
            return nullptr;
        const u32 player = AvGetCharPlayerNumber(agent);
        return player ? ChCliGetPlayerNameString(player) : nullptr;
    },
    [] { return CtChatEditGetRecentName(); },
    [](u32 heroId) -> AgentId {
        u32 cursor = 0;
        while (const HeroAgent* h = ChCliHeroAgentNext(&cursor))
            if (h->hero == heroId)
                return h->agent;
        return 0;
    },
    [](AgentId agent) -> u32 {
        const HeroAgent* h = ChCliFindHeroByAgent(agent);
        return h ? h->hero : 0;
    },
    [](AgentId hero, u32 slot) {
        // A failed lookup yields skill 0, which HeroSkill takes as an empty slot.
        u32 skill = 0, copy = 0;
        return ChCliGetSkillbarSkill(hero, slot, &skill, &copy) ? skill : 0u;
    },
    [](AgentId, u32) { return 1u; },  // the character client's hero-skill target test: not built yet
    [](AgentId hero, u32 slot, AgentId target) { ChCliSkillBarRequestHeroUse(hero, slot, target); },
    [](AgentId hero, u32 skill) { ChCliRequest40(hero, skill); },
    [](u32* cursor, PetInfo* out) { return ChCliPetNext(cursor, out); },
    [](AgentId own) { ChCliRequest77(own); },
    [] { ChCliReportPosition(); },
    [] { ChCliDropBundle(); },
};
// Never null, because GmViewKeySetNeighbours turns null into the default table. K() reads it on
// each call, so a replacement takes effect at once.
const GmViewKeyNeighbours* s_n = &s_defaults;

const GmViewKeyNeighbours& K() {
    return *s_n;
}

// clang-format off
constexpr u32 kPlayerKeys[] = {
    175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205, 134, 143, 138, 139, 194, 253, 142, 202, 203, 184,
    164, 165, 166, 167, 168, 169, 170, 171,
    229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244,
    245, 246, 247, 248, 249, 250, 251, 252,
};
// These are registered even while observing. 194 has to be among them, since in that state it
// brings up the observe prompt.
constexpr u32 kAlwaysKeys[] = {
    128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182, 209, 210, 211, 212, 213, 144, 208, 218,
    136, 190, 161, 137, 148, 150, 151, 152, 153, 154, 155, 156, 157, 198, 199, 200, 201, 147, 188, 195, 149,
    227, 158, 196, 197, 159, 160, 214, 215, 216, 217, 219, 220, 221, 222, 258, 259, 260, 261,
    223, 224, 225, 226, 254, 255, 256, 257,
};
// clang-format on

GmViewMapInfo MapInfo() {
    // Zeroed first, so a field the callback does not fill reads as 0.
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map;
}

u32 Observing() {
    return GmViewGetState()->observing;
}

AgentId OwnAgent() {
    return K().ownAgent();
}

void Broadcast2(u32 code, u32 a, u32 b) {
    // The words live on this stack frame, so receivers must read them during the broadcast and not
    // keep the pointer.
    const u32 words[2] = {a, b};
    FrMsgBroadcast(code, FrParam(words), 0);
}

void SendChild(FrHandle view, u32 id, u32 msg, FrParam wparam, FrParam lparam = 0) {
    if (!view)
        return;
    // If the child does not exist the message is silently dropped, which is why the actions can
    // address the chat, compass or weapon bar without checking first.
    if (const FrHandle child = FrFrameGetChild(view, id))
        FrFrameSend(child, msg, wparam, lparam);
}

AgentId MemberAgent(u32 kind, u32 key) {
    // For a player, key is a player number that must be looked up. For other kinds it already is
    // the agent id.
    return kind == PYCLI_REF_PLAYER ? K().playerAgent(key) : AgentId(key);
}

void SelectMember(u32 kind, u32 key) {
    // Players are broadcast by player number, so selecting one does not need an agent lookup here.
    if (kind == PYCLI_REF_PLAYER)
        Broadcast2(GM_VIEW_SELECT_PLAYER, GM_VIEW_SELECT_ONLY, key);
    else
        Broadcast2(GM_VIEW_SELECT_AGENT, GM_VIEW_SELECT_ONLY, key);
}

void SelectPartyEntry(u32 n) {
    u32 kind = 0, key = 0;
    // Positions past the end of the party and kinds above PYCLI_REF_AGENT are ignored, leaving the
    // selection unchanged.
    if (!K().partyMember(n, &kind, &key) || kind > PYCLI_REF_AGENT)
        return;
    SelectMember(kind, key);
}

// Walks the party as a ring from the currently watched member and selects the next one that
// qualifies. Positions come from partyMember and run from 0 to count - 1.
void CycleParty(bool forward) {
    const u32 count = K().partyCount();
    if (!count)
        return;
    // While the own agent is live, the walk starts from the target and skips members that are not
    // live. Otherwise it starts from the focus agent and accepts any member.
    const bool ownLive = K().agentLive(OwnAgent()) != 0;
    const AgentId from = ownLive ? K().target() : K().focusAgent();
    // count means "not in the party". With 4 members and start 4, forward gives 5 >= 4 and so 0,
    // while backward gives 3, so an outside target leads to the first or last entry.
    u32 start = count;  // the end
    for (u32 p = 0; from && p < count; ++p) {
        u32 kind = 0, key = 0;
        if (K().partyMember(p, &kind, &key) && MemberAgent(kind, key) == from) {
            start = p;
            break;
        }
    }
    u32 p = start;
    // The step limit is what ends the loop when start is count, because p then never equals start
    // again.
    for (u32 steps = 0; steps <= count; ++steps) {
        if (forward)
            p = p + 1 >= count ? 0 : p + 1;
        else
            p = p == 0 || p > count ? count - 1 : p - 1;
        // Back at the starting member: nobody else qualified, so the selection stays as it is.
        if (p == start)
            return;
        u32 kind = 0, key = 0;
        if (!K().partyMember(p, &kind, &key))
            continue;
        if (!ownLive || K().agentLive(MemberAgent(kind, key))) {
            SelectMember(kind, key);
            return;
        }
    }
}

const GmHeroCommanderEntry* EntryOfHero(u32 heroId) {
    const GmContext* ctx = GmContextGet();
    // Hero id 0 is refused here, so callers may pass an id straight from a lookup that can yield
    // 0. The result points into the context's own entries; use it at once and do not store it.
    if (!ctx || !heroId)
        return nullptr;
    for (const GmHeroCommanderEntry& e : ctx->heroEntries)
        if (e.heroId == heroId)
            return &e;
    return nullptr;
}

void ToggleCommander(u32 slot) {
    const GmContext* ctx = GmContextGet();
    if (!ctx || slot >= GM_COMMANDER_SLOTS)
        return;
    const u32 heroId = ctx->commanderSlots[slot];
    const GmHeroCommanderEntry* e = EntryOfHero(heroId);
    // Both records must agree: the slot table names the hero, and that hero's entry must name the
    // same slot. Otherwise nothing is toggled.
    if (!e || e->slot != slot)
        return;
    const u32 word = heroId;
    FrMsgBroadcast(GM_VIEW_COMMANDER_TOGGLE, FrParam(&word), 0);
}

// index: -1 the own pet, else the commander slot of the owning hero.
void PetCommander(i32 index) {
    const AgentId own = OwnAgent();
    u32 cursor = 0;
    PetInfo pet{};
    while (K().petNext(&cursor, &pet)) {
        bool match = false;
        if (index < 0) {
            // The test on own keeps a pet with owner 0 from matching when there is no own agent.
            match = own && pet.owner == own;
        } else if (pet.owner && pet.owner != own) {
            // The owner agent is turned into a hero id, then into that hero's entry, whose slot is
            // compared with index. Pets of other players' agents find no hero id and are passed
            // over.
            const GmHeroCommanderEntry* e = EntryOfHero(K().heroIdOfAgent(pet.owner));
            match = e && e->slot == u32(index);
        }
        if (match) {
            FrMsgBroadcast(GM_VIEW_PET_COMMANDER, FrParam(&pet), 0);
            return;
        }
    }
}

// hero is a party position, not a hero id, and slot is a skillbar slot from 0 to 7.
void HeroSkill(u32 hero, u32 slot) {
    const GmContext* ctx = GmContextGet();
    if (!ctx)
        return;
    const GmHeroCommanderEntry* found = nullptr;
    // Going by commander slot first means the lowest slot wins if two entries share a party
    // position, and entries without a valid slot are never found. The break leaves only the inner
    // loop; the !found test ends the outer one.
    for (u32 s = 0; s < GM_COMMANDER_SLOTS && !found; ++s)
        for (const GmHeroCommanderEntry& e : ctx->heroEntries)
            if (e.slot == s && e.partyPosition == i32(hero)) {
                found = &e;
                break;
            }
    if (!found || found->heroId == GM_VIEW_HERO_NO_SKILL_KEYS)
        return;
    const AgentId agent = K().heroAgent(found->heroId);
    if (!agent)
        return;
    const u32 skill = K().heroSkill(agent, slot);
    if (!skill)
        return;
    // Tested before the instance type, so a skill can be announced in any instance, while using it
    // needs type 1.
    if (GmViewGetState()->flags & GM_VIEW_ANNOUNCE_HELD) {
        K().heroAnnounceSkill(agent, skill);
        return;
    }
    if (MapInfo().instanceType != 1)
        return;
    K().heroUseSkill(agent, slot, K().heroSkillNeedsTarget(agent, slot) ? K().target() : 0);
}

void TemplateWindow(u32 index) {
    const u32 own = OwnAgent();
    u32 open = 0;
    const u32 d = index;
    // Receivers answer by writing to open during the broadcast. If nobody answers it stays 0 and
    // the window is treated as closed.
    FrMsgBroadcast(GM_VIEW_TEMPLATE_IS_OPEN, FrParam(&d), FrParam(&open));
    if (open) {
        FrMsgBroadcast(GM_VIEW_TEMPLATE_CLOSE, FrParam(&d), 0);
        return;
    }
    // The first word of a load or save message separates the pairs: 1 for indexes 2 and 5, 0 for 3
    // and 6. Any other index can be closed above but opens nothing.
    switch (index) {
    case 2: Broadcast2(GM_VIEW_TEMPLATE_LOAD, 1, own); break;
    case 3: Broadcast2(GM_VIEW_TEMPLATE_LOAD, 0, own); break;
    case 4: {
        const u32 word = 2;
        FrMsgBroadcast(GM_VIEW_TEMPLATE_MANAGE, FrParam(&word), 0);
        break;
    }
    case 5: Broadcast2(GM_VIEW_TEMPLATE_SAVE, 1, own); break;
    case 6: Broadcast2(GM_VIEW_TEMPLATE_SAVE, 0, own); break;
    default: break;
    }
}

void ObservePrompt(FrHandle view) {
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_OBSERVE_PROMPT)) {
        FrFrameActivate(old);  // one prompt at a time
        return;
    }
    const FrHandle box = FrFrameCreate(view, 0x95000, GM_VIEW_OBSERVE_PROMPT, UiDlgMsgProc,
                                       reinterpret_cast<FrParam>(TextEncodeId(830)), nullptr);
    if (!box || !FrFrameIsValid(box))
        return;
    FrFramePushProc(box, UiCtlDlgProc, 0);
    // The handle is tested again before each send, so a box destroyed during the previous call is
    // not messaged.
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, reinterpret_cast<FrParam>(TextEncodeId(25)), 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, reinterpret_cast<FrParam>(TextEncodeId(26)), 0);
}

void PrivateMessageToTarget(FrHandle view) {
    // The name is null unless the target is a live player character, and then nothing is sent to
    // the chat.
    const char16_t* name = K().characterPlayerName(K().target());
    if (name)
        SendChild(view, GM_VIEW_CHAT, FR_MSG_CLASS_FIRST + 5, reinterpret_cast<FrParam>(name));
}

void SetFlag(u32 bit, bool on) {
    GmViewState* s = GmViewGetState();
    s->flags = on ? (s->flags | bit) : (s->flags & ~bit);
}

// Class messages are numbered per receiver, so the same n has unrelated meanings for different
// children: Cls(4) goes to both the chat and the compass.
constexpr u32 Cls(u32 n) {
    return FR_MSG_CLASS_FIRST + n;
}

// Carries out a key that no earlier stage of GmViewHotkeyDown has consumed. Codes without a case
// are ignored, apart from the hero skill range in the default branch. 140 is handled before this
// point.
void Action(FrHandle view, u32 code, u32 modifier) {
    const bool shift = modifier & kModifierShift;
    switch (code) {
    case 128: K().interact(0); return;
    case 129: case 130: case 131: case 132:
        // Codes 129 to 132 become weapon bar indexes 0 to 3.
        SendChild(view, GM_VIEW_WEAPON_BAR, Cls(0), code - 129);
        return;
    case 133: GmViewCloseAllWindows(view); return;
    case 134: SendChild(view, GM_VIEW_WEAPON_BAR, Cls(1), shift ? 0 : 1); return;
    case 136:
        if (modifier & kModifierCtrl) {
            PrivateMessageToTarget(view);
        } else {
            SendChild(view, GM_VIEW_CHAT, Cls(4), 0);
            SendChild(view, GM_VIEW_CHAT, Cls(1), 0);
        }
        return;
    // Held state: the flag stays set until GmViewHotkeyUp clears it. The filter is applied after
    // the flag changes so that it runs with the new state.
    case 137: SetFlag(GM_VIEW_NAME_FILTER_ALL, true); K().applyNameFilter(); return;
    case 138: GmViewToggleWindow(view, GM_WINDOW_ATTRIBUTES); return;
    case 139: GmViewToggleWindow(view, GM_WINDOW_INVENTORY); return;
    case 142: GmViewToggleWindow(view, GM_WINDOW_QUEST); return;
    case 143: GmViewToggleWindow(view, GM_WINDOW_DECK_BUILDER); return;
    case 144: K().camReverseView(1); return;
    case 147: K().selectNearest(kFilterFoes); return;
    case 148: SetFlag(GM_VIEW_NAME_FILTER_HELD, true); K().applyNameFilter(); return;
    // Shift reverses the direction here, and 158 is the mirror image, so shift with either key
    // does what the other does alone.
    case 149: shift ? K().selectPrevious(kFilterFoes) : K().selectNext(kFilterFoes); return;
    case 150: case 151: case 152: case 153: case 154: case 155: case 156: case 157:
        SelectPartyEntry(code - 150);
        return;
    case 158: shift ? K().selectNext(kFilterFoes) : K().selectPrevious(kFilterFoes); return;
    case 159: {
        u32 player = 0;
        if (K().recentPlayer(&player))
            if (const AgentId agent = K().playerAgent(player))
                K().select(agent);
        return;
    }
    case 160: {
        const AgentId own = OwnAgent();
        if (K().agentLive(own))
            K().select(own);
        return;
    }
    case 161:
        if (const FrHandle chat = FrFrameGetChild(view, GM_VIEW_CHAT)) {
            u32 value = 0;
            // The chat writes its state into value during the send, and that decides between
            // Cls(3) and Cls(0). The frame is checked again because the first send may have closed
            // it.
            FrFrameSend(chat, Cls(2), 0, FrParam(&value));
            if (FrFrameIsValid(chat))
                FrFrameSend(chat, value ? Cls(3) : Cls(0), 0, 0);
        }
        return;
    case 164: case 165: case 166: case 167: case 168: case 169: case 170: case 171:
        // Without an own agent the key does nothing. Codes 164 to 171 map to skill slots 0 to 7.
        if (const AgentId own = OwnAgent())
            K().useSkillSlot(own, code - 164);
        return;
    case 175:
        K().stopRequest(OwnAgent());
        K().stopWalking();
        K().walkStepNow();
        // The same compass message as keys 214 to 217, which send 0 to 3; this key sends 4.
        SendChild(view, GM_VIEW_COMPASS, Cls(4), 4);
        return;
    case 176: K().camLookOnly(1); return;
    case 178: case 179: case 180: case 181: {
        // Window frames sit at their window number plus GM_VIEW_WINDOW_FIRST_ID. If the inventory
        // is already open the key is ignored; otherwise it is opened and told which of 0 to 3 was
        // pressed.
        if (FrFrameGetChild(view, GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID) ||
            MapInfo().field[0] == kMapNoInventoryKeys)
            return;
        if (const FrHandle inv = GmViewShowWindow(view, GM_WINDOW_INVENTORY, 1, 0))
            FrFrameSend(inv, Cls(2), code - 178, 0);
        return;
    }
    case 182: GmViewToggleWindow(view, GM_WINDOW_MAP); return;
    case 184: GmViewToggleWindow(view, GM_WINDOW_INV_AGGREGATE); return;
    case 185: GmViewToggleWindow(view, GM_WINDOW_FRIENDS); return;
    case 186: GmViewToggleWindow(view, GM_WINDOW_GUILD); return;
    case 188: K().selectNearest(kFilterAllies); return;
    case 189: GmViewToggleWindow(view, GM_WINDOW_SCORE_CHART); return;
    case 190:
        SendChild(view, GM_VIEW_CHAT, Cls(4), 0);
        SendChild(view, GM_VIEW_CHAT, Cls(5), reinterpret_cast<FrParam>(K().lastPrivatePartner()));
        return;
    case 191:
        // Instance type 0 opens the party search; in any other type the same key toggles the party
        // window.
        if (MapInfo().instanceType == 0)
            GmViewToggleWindow(view, GM_WINDOW_PARTY_SEARCH);
        else
            K().toggleParty(view);
        return;
    case 194:
        if (!Observing())
            GmViewToggleWindow(view, GM_WINDOW_OBSERVE_SELECT);
        else
            ObservePrompt(view);
        return;
    case 195: K().selectNearest(kFilterItems); return;
    case 196: shift ? K().selectPrevious(kFilterItems) : K().selectNext(kFilterItems); return;
    case 197: shift ? K().selectNext(kFilterItems) : K().selectPrevious(kFilterItems); return;
    // Continues the party positions after 150 to 157: 198 is position 8 and 201 is position 11.
    case 198: case 199: case 200: case 201: SelectPartyEntry(8 + code - 198); return;
    case 202: CycleParty(!shift); return;
    case 203: CycleParty(shift); return;
    case 204: K().interact(1); return;
    case 205: K().dropBundle(); return;
    case 206: K().camWheel(1); return;
    case 207: K().camWheel(-1); return;
    case 208: SetFlag(GM_VIEW_ANNOUNCE_HELD, true); return;
    // Indexes 2 and 5, the ones that send 1 as their first word, need the player flag; 3 and 6 do
    // not.
    case 209: if (K().playerFlag11()) TemplateWindow(2); return;
    case 210: TemplateWindow(3); return;
    case 211: TemplateWindow(4); return;
    case 212: if (K().playerFlag11()) TemplateWindow(5); return;
    case 213: TemplateWindow(6); return;
    case 214: case 215: case 216: case 217: SendChild(view, GM_VIEW_COMPASS, Cls(4), code - 214); return;
    case 218:
        if (MapInfo().instanceType == 0 && K().playerFlag11())
            GmViewToggleWindow(view, GM_WINDOW_PVP_ITEM_CREATE);
        return;
    case 219: SendChild(view, GM_VIEW_COMPASS, Cls(5), 0); return;
    // Slots 0 to 2 are here and slots 3 to 6 are at 258 to 261, because the codes are not
    // contiguous. The pet keys are split the same way.
    case 220: case 221: case 222: ToggleCommander(code - 220); return;
    case 223: PetCommander(-1); return;
    case 224: case 225: case 226: PetCommander(i32(code - 224)); return;
    case 227: K().select(0); return;
    case 228: GmViewToggleWindow(view, GM_WINDOW_HELP_GUIDE); return;
    case 253: GmViewToggleWindow(view, GM_WINDOW_PARTY_MINIONS); return;
    case 254: case 255: case 256: case 257: PetCommander(i32(3 + code - 254)); return;
    case 258: case 259: case 260: case 261: ToggleCommander(3 + code - 258); return;
    default:
        // Three heroes with eight slots each: code 242 is offset 13, giving hero 13 / 8 = 1 and
        // slot 13 % 8 = 5.
        if (code >= 229 && code <= 252)
            HeroSkill((code - 229) / 8, (code - 229) % 8);
        return;
    }
}

// A code may belong to several start menu slots, and one available slot is enough. A code with no
// slot at all is always allowed.
bool StartMenuAllows(u32 code) {
    u32 count = 0;
    bool any = false;
    // count carries the search position from one call to the next, so it must not be reset inside
    // the loop.
    for (u32 slot = GmStartMenuFindSlot(code, &count); slot != GM_START_MENU_NO_SLOT;
         slot = GmStartMenuFindSlot(code, &count)) {
        any = true;
        if (GmStartMenuSlotAvailable(slot))
            return true;
    }
    return !any;
}

bool OverlayFullyOpen(FrHandle view) {
    if (!view)
        return false;
    const FrHandle overlay = FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
    return overlay && FrFrameGetUserData(overlay) == kOverlayFullyOpen;
}

}  // namespace

const GmViewKeyNeighbours* GmViewKeyDefaultNeighbours() {
    return &s_defaults;
}

void GmViewKeySetNeighbours(const GmViewKeyNeighbours* n) {
    // The pointer is kept, not the table's contents, so the caller's table must outlive its use.
    // Null restores the defaults.
    s_n = n ? n : &s_defaults;
}

const GmViewKeyNeighbours* GmViewKeyNeighboursInUse() {
    return s_n;
}

// The set registered depends on the observing, developer and free camera states at the time of the
// call. When one of them changes, GmViewReregisterHotkeys is needed to bring the keys up to date.
void GmViewRegisterHotkeys(FrHandle view) {
    if (!Observing()) {
        for (u32 code : kPlayerKeys)
            FrFrameAddHotkey(view, code, FR_HOTKEY_ANY_MODIFIERS);
        K().walkRegisterKeys(view);
    }
    for (u32 code : kAlwaysKeys)
        FrFrameAddHotkey(view, code, FR_HOTKEY_ANY_MODIFIERS);
    if (K().developerFlag())
        K().devRegisterKeys(view);
    if (K().freeCamera())
        K().camRegisterFreeKeys(view);
}

void GmViewReregisterHotkeys(FrHandle view) {
    // Clearing comes first, since keys that no longer apply would otherwise stay registered.
    FrFrameClearHotkeys(view);
    GmViewRegisterHotkeys(view);
}

// Offers the key to each stage in turn, and the first that consumes or blocks it ends the chain:
// developer keys, free camera, cinematic, start menu, world map, walking, then Action. Moving a
// stage changes which keys work in which state.
void GmViewHotkeyDown(FrHandle view, u32 code, u32 modifier) {
    if (K().developerFlag() && K().devKeyDown(view, code, modifier))
        return;
    const u32 freeCamera = K().freeCamera();
    if (freeCamera && K().camFreeKeyDown(code))
        return;
    if (GmViewNeighboursInUse()->cinematicRuns())
        return;
    if (!StartMenuAllows(code))
        return;
    // Handled before the overlay test so that the key can still close a fully open world map,
    // which swallows every later key.
    if (code == 140) {
        K().toggleWorldMap(view);
        return;
    }
    if (OverlayFullyOpen(view))
        return;
    // With the free camera on, walking is skipped even for keys the camera did not take. A
    // consumed walk key also hides the two NPC windows.
    if (!Observing() && !freeCamera && K().walkKeyDown(code)) {
        GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 0, 0);
        GmViewShowWindow(view, GM_WINDOW_NPC_SERVICE, 0, 0);
        return;
    }
    Action(view, code, modifier);
}

// Has none of the cinematic, start menu or overlay checks of the key-down path. A key held when
// one of those begins must still clear its state on release, or the flag or camera mode would stay
// on.
void GmViewHotkeyUp(FrHandle view, u32 code) {
    if (K().developerFlag())
        K().devKeyUp(view, code);
    switch (code) {
    case 137: SetFlag(GM_VIEW_NAME_FILTER_ALL, false); K().applyNameFilter(); break;
    case 148: SetFlag(GM_VIEW_NAME_FILTER_HELD, false); K().applyNameFilter(); break;
    case 144: K().camReverseView(0); break;
    case 176: K().camLookOnly(0); break;
    case 208: SetFlag(GM_VIEW_ANNOUNCE_HELD, false); break;
    default: break;
    }
    // Sent whether or not the free camera is on, so a key held while it was switched off is still
    // released.
    K().camFreeKeyUp(code);
    if (!Observing())
        K().walkKeyUp(code);
}

void GmViewKeysBegin(FrHandle view) {
    // The two subscriptions below deliver the events that GmViewInputMessage handles besides the
    // key messages.
    GmViewRegisterHotkeys(view);
    FrFrameSubscribe(view, UI_DLG_PLACED);
    FrFrameSubscribe(view, MSCLI_EVENT_FLAGS);
}

u32 GmViewInputMessage(const FrMessage* msg, FrParam wparam, FrParam) {
    switch (msg->id) {
    case FR_MSG_KEY_DOWN:
        // A key message without an event is ignored. Every path returns 0, handled or not.
        if (wparam) {
            const auto* e = reinterpret_cast<const FrKeyEvent*>(wparam);
            GmViewHotkeyDown(msg->frame, e->key, e->modifiers);
        }
        return 0;
    case FR_MSG_KEY_UP:
        if (wparam)
            GmViewHotkeyUp(msg->frame, reinterpret_cast<const FrKeyEvent*>(wparam)->key);
        return 0;
    case FR_MSG_KEY_BINDINGS:
        GmViewRefreshWindowTitles(msg->frame);
        return 0;
    case UI_DLG_PLACED:
        GmViewSavePlacement(msg->frame, FrHandle(wparam));
        return 0;
    case MSCLI_EVENT_FLAGS:
        // The developer flag comes from the mission context by default, so a flags event can
        // change which keys should be registered.
        GmViewReregisterHotkeys(msg->frame);
        return 0;
    default:
        return 0;
    }
}

void GmViewObservePrompt(FrHandle view) {
    ObservePrompt(view);
}
