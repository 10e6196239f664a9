/*
 * Builds the deck window: a roster, a row with template menu, heading and profession list, an
 * attribute panel, and a skills pane showing either the bar with its skill list or the
 * descriptions. A roster choice enters through Deck::Show, which sends the agent down; Attrib,
 * Pane and Desc each keep a copy and refresh from it. The GmDeck functions after the classes
 * decide which skills and professions are listed. Game state, preferences and other families'
 * windows come through the replaceable table N(). A create or send can run code that closes the
 * window, so handles are tested again before further use.
 */
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Chat/CommCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"

namespace {

// ---------------------------------------------------------------- neighbours

// The windows of other families are the program's; until it installs them
// these take the messages and draw nothing.
u32 EmptyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}

// The result is still null if the account call leaves the pointer untouched; GmDeckListSkills
// takes null to mean that the unlocked skills have not arrived.
const BitArray* OwnUnlocked() {
    const BitArray* set = nullptr;
    AcctCliGetSkillSet(&set);
    return set;
}

// The entries are matched to the members of GmDeckNeighbours by position alone, so an entry added
// or moved here must move in the struct as well. The skill entry checks the range first, which
// makes an id past the table a null record instead of a read outside it.
const GmDeckNeighbours kDefaults = {
    EmptyProc,
    EmptyProc,
    EmptyProc,
    []() -> u32* { return nullptr; },
    [](u32 skill) -> const ConstSkillRecord* { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    ChCliGetPlayerAgentId,
    ChCliHeroAgentNext,
    ChCliFindHeroData,
    ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession,
    ChCliGetProfessionValue3,
    ChCliSkillAvailableNext,
    ChCliGetSkillbarSkill,
    OwnUnlocked,
    MsCliGetMapType,
    MsCliGetMapFlags,
    MsCliGetInstanceType,
    [] { return ConstMapUsesSkillSet(MsCliGetMapId()); },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    PrGetValue,
    [](TArray<u32>* out, u32 seed, u32 count, const u32*) {
        // The chapter flags are the unnamed last parameter and are ignored here: the default pool
        // is built with CONST_SEALED_ALL whatever the caller passes.
        ConstSealedDeckBuild(out, seed, count, CONST_SEALED_ALL, false);
    },
    ChCliGetAgentName,
    [](AgentId agent, u32 which) { return which ? ChCliGetAttribSecondPoints(agent) : ChCliGetAttribPoints(agent); },
    CommCliPostText,
    ChCliSetSecondaryProfession,
    [](u32 id, FrParam w, FrParam l) { FrMsgBroadcast(id, w, l); },
};
// Never null: GmDeckSetNeighbours puts kDefaults back when it is given null, so N() can
// dereference without a test.
const GmDeckNeighbours* g_n = &kDefaults;
const GmDeckNeighbours& N() {
    return *g_n;
}

// ---------------------------------------------------------------- constants

constexpr u32 kEvProfessionsA = 0x1000004D, kEvProfessionsB = 0x1000004E;
constexpr u32 kEvSkillLearned = 0x10000051, kEvBarChanged = 0x1000005E, kEvKnownReset = 0x1000005F;
constexpr u32 kEvSkillLost = 0x10000060, kEvHeroSkillAdded = 0x100000C0, kEvHeroSkillsReset = 0x100000C1;
constexpr u32 kEvAttribA = 0x1000002E, kEvAttribB = 0x1000002F, kEvAttribLevels = 0x10000030;
constexpr u32 kEvDescriptions = 0x10000065;
constexpr u32 kMapType5 = 5, kMapTypeVariants = 4, kMapFlagVariants = 0x40000;
constexpr u32 kNoProfessionText = 3, kProfessionPair = 44162, kHeroUnlocked = 10, kHeroLocked = 11;
// 2047 has bits 0 to 10 set, one for each index up to kMaxProfession, so a hero passes the mask
// test in GmDeckProfessionItems for every profession.
constexpr u32 kMaxProfession = 10, kHeroMask = 2047;
constexpr u32 kTitleType5 = 78942, kTitle = 35886, kTitleWithName = 51772;
constexpr u32 kAttribHeader = 57737, kLabel = 44160, kSealedNotice = 82871, kSealedChannel = 10;
constexpr u32 kEmptyNote = 43670, kCompetitiveNote = 43669, kCompetitiveNote5 = 78941, kHeading = 44161;
constexpr u32 kDescBody = 58889, kDescEmpty = 58888, kDescEmpty5 = 78940, kLiteral = 8;
constexpr u32 kSealedDefaultCount = 20;
constexpr u32 kListNotifyDestroyed = 3;
constexpr u32 kDropTakenWhole = 5;
constexpr u32 kMouseDrop = 8;

// Zero counts as "no skill" and is refused. The range is tested before the lookup because an
// installed table's skill function need not check it.
bool InTable(u32 skill) {
    return skill != 0 && skill < CONST_SKILL_COUNT && N().skill(skill) != nullptr;
}

// Walks the heroes by cursor until one matches; agent 0 returns null without starting the walk.
const HeroAgent* HeroOf(AgentId agent) {
    u32 cursor = 0;
    for (const HeroAgent* h; agent && (h = N().heroNext(&cursor)) != nullptr;)
        if (h->agent == agent)
            return h;
    return nullptr;
}

// The agent's word of the selection memory: 0 the player, 1..7 the heroes
// in their order.
u32 WordIndex(AgentId agent) {
    if (!agent)
        return GM_DECK_NO_WORD;
    if (agent == N().playerAgent())
        return 0;
    u32 cursor = 0, position = 0;
    // The third hero is met at position 2 and gets word 3. The walk stops after seven heroes, so a
    // later one gets GM_DECK_NO_WORD and its selection is not remembered.
    for (const HeroAgent* h; (h = N().heroNext(&cursor)) != nullptr && position < 7; ++position)
        if (h->agent == agent)
            return position + 1;
    return GM_DECK_NO_WORD;
}

// Profession 0 and anything above 10 give the placeholder text, which keeps the name lookup inside
// its range.
const TextWord* ProfessionName(u32 profession) {
    if (profession == 0 || profession > kMaxProfession)
        return TextEncodeId(kNoProfessionText);
    return TextEncodeId(ConstProfessionName(profession));
}

// Wraps raw characters as encoded text, so that markup tags can be joined with TextConcat to texts
// that are encoded ids.
const TextWord* Literal(const char16_t* s) {
    return TextEncodeIdArgs(kLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, s)});
}

// ---------------------------------------------------------------- attribute panel

enum : u32 { kAttribList = 0, kAttribHeaderChild = 1 };

// The attribute panel: a collapsible header with the point totals above the attribute list.
// Whether it is open lives in the preference GM_DECK_PREF_ATTRIBUTES and not in a field, so
// header, list and preference event all follow one value.
struct Attrib : CtlObject {
    AgentId agent = 0;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        // Kept in a local because the object may go with its frame; the validity tests below must
        // not need to read a member to get the handle.
        const FrHandle f = Frame();
        const FrHandle list = FrFrameCreate(f, 0x700, kAttribList, N().attributeListProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (list && FrFrameIsValid(list))
            FrFrameShow(list, N().prefFlag(GM_DECK_PREF_ATTRIBUTES) ? 1 : 0);
        const FrHandle header = FrFrameCreate(f, 0x300, kAttribHeaderChild, UiCtlGroupHeaderProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (header && FrFrameIsValid(header))
            FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, N().prefFlag(GM_DECK_PREF_ATTRIBUTES) ? 1 : 0, 0);
        if (FrFrameIsValid(f))
            RefreshHeader();
        // Subscribing comes last, when both children exist and the header has its first text.
        for (const u32 id : {u32(kEvAttribA), kEvAttribB, u32(GM_SKBAR_EVENT_PREFERENCE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    void RefreshHeader() {
        const FrHandle header = Child(kAttribHeaderChild);
        if (!header)
            return;
        // attribPoints is asked twice, with 0 and then 1, for the two numbers of the header; the
        // default table answers 1 with ChCliGetAttribSecondPoints. Without an agent there is
        // nothing to ask about and the placeholder text is shown.
        const TextWord* text = agent ? TextEncodeIdArgs(kAttribHeader, {TextArgNum(1, N().attribPoints(agent, 0)),
                                                                         TextArgNum(2, N().attribPoints(agent, 1))})
                                     : TextEncodeId(kNoProfessionText);
        FrFrameSend(header, UI_GROUP_MSG_SET_TITLE, FrParam(text), 0);
    }

    // A click on the header only writes the preference. The list is shown or hidden in the
    // GM_SKBAR_EVENT_PREFERENCE branch of OnMessage, so a change made elsewhere takes the same
    // path.
    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        if (n && n->senderId == kAttribHeaderChild && n->code == UI_GROUP_TOGGLED)
            N().setPrefFlag(GM_DECK_PREF_ATTRIBUTES, n->first ? 1 : 0);
    }

    // One walk serves both passes: with measured set it adds up the wanted size, with null it
    // places the children. Keeping them together guarantees that the measured height matches the
    // placed one.
    void Layout(float w, float h, FrSize* measured) {
        FrRect r{0, 0, w, h};
        const u32 flags[2] = {MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT,
                              MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT};
        const u32 ids[2] = {kAttribHeaderChild, kAttribList};
        for (u32 k = 0; k < 2; ++k) {
            const FrHandle c = Child(ids[k]);
            // A hidden list takes no room, so the closed panel is only as high as its header.
            if (!c || (k == 1 && !FrFrameIsShown(c)))
                continue;
            if (measured)
                MarginsMeasure(c, flags[k], &r, measured, nullptr);
            else
                MarginsPlace(c, flags[k], &r, nullptr);
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        Layout(s->clientWidth, s->clientHeight, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        FrSize size{0, 0};
        Layout(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        // The parameter is a pointer for the events but the agent id itself for GM_DECK_MSG_AGENT,
        // so words may be dereferenced only in the event cases.
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case GM_DECK_MSG_AGENT:
            if (u32(w) == agent)
                return;
            // Set before RefreshHeader, which reads the field.
            agent = u32(w);
            RefreshHeader();
            if (const FrHandle list = Child(kAttribList))
                FrFrameSend(list, GM_DECK_MSG_AGENT, w, 0);
            return;
        case kEvAttribA:
        case kEvAttribB:
            if (words && agent && words[0] == agent)
                RefreshHeader();
            return;
        case GM_SKBAR_EVENT_PREFERENCE:
            // The record holds the preference index in word 0 and its new value in word 1.
            if (words && words[0] == GM_DECK_PREF_ATTRIBUTES) {
                if (const FrHandle list = Child(kAttribList))
                    FrFrameShow(list, words[1] ? 1 : 0);
                // Showing or hiding the list changes the panel's height, so a new layout has to be
                // queued.
                if (FrFrameIsValid(Frame()))
                    FrFrameQueueLayout(Frame());
            }
            return;
        default: return;
        }
    }
};

// ---------------------------------------------------------------- view toggle

HFrameImageList g_toggleSheet = nullptr;

// ---------------------------------------------------------------- descriptions

constexpr u32 kRows = GM_SKBAR_SLOTS, kTextFirst = GM_SKBAR_SLOTS;

// One row per bar slot, an icon with its description. Icons have the child ids 0 to kRows - 1 and
// texts start at kTextFirst, so the text of row n is child kTextFirst + n.
struct Desc : CtlObject {
    AgentId agent = 0;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        for (u32 n = 0; n < kRows && FrFrameIsValid(f); ++n)
            FrFrameCreate(f, 0x300, n, GmCtlSkImageProc, 0, nullptr);
        for (u32 n = 0; n < kRows && FrFrameIsValid(f); ++n)
            FrFrameCreate(f, 0x300, kTextFirst + n, CtlTextMlProc, 0, nullptr);
        if (FrFrameIsValid(f))
            Refresh();
        for (const u32 id : {u32(kEvAttribLevels), kEvBarChanged, kEvDescriptions, u32(GM_SKBAR_EVENT_PREFERENCE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // Reads the bar afresh and rewrites each row; nothing about the skills is stored between
    // calls. The loop counts down, with the decrement inside the test so that the unsigned index
    // ends after row 0.
    void Refresh() {
        const FrHandle f = Frame();
        for (u32 n = kRows; n-- > 0 && FrFrameIsValid(f);) {
            // Both remain 0 when there is no agent, which sends the empty form to icon and text.
            u32 skill = 0, copy = 0;
            if (agent)
                N().barSkill(agent, n, &skill, &copy);
            // An id that is not in the table is treated as an empty slot, so the row still stands
            // but names no skill.
            if (!InTable(skill))
                skill = 0;
            if (const FrHandle icon = Child(n)) {
                FrFrameSend(icon, GM_SKIMG_MSG_AGENT, agent, 0);
                if (FrFrameIsValid(icon))
                    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
            }
            // The icon messages may have closed the window; the text child must not be looked up
            // on a dead frame.
            if (!FrFrameIsValid(f))
                return;
            if (const FrHandle text = Child(kTextFirst + n))
                FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(GmDeckDescriptionMarkup(skill, agent)), 0);
        }
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        // Notification 7 with value 1 from a description text sets the preference. Set means that
        // the descriptions are hidden: Pane::UpdateStates then shows the bar and list instead.
        if (n && n->senderId >= kTextFirst && n->senderId < kTextFirst + kRows && n->code == 7 && n->first == 1)
            N().setPrefFlag(GM_DECK_PREF_DESCRIPTIONS, 1);
    }

    // Rows of an icon r x r and its text beside it, r = 3 f + 4.
    void Layout(float w, float h, FrSize* measured) {
        const float f = FrFrameGetFontHeight(Frame());
        // With a font height of 12 an icon is 40 by 40, the gap between rows is 12 and the gap
        // between icon and text is 3. If the first text needs 55, the second row starts 55 + 12 =
        // 67 below the first.
        const float r = 3 * f + 4;
        FrRect rect{0, 0, w, h};
        for (u32 n = 0; n < kRows; ++n) {
            if (n > 0) {
                if (measured)
                    MarginsInsetRectSum(MARGINS_TOP, &rect, f, measured);
                else
                    MarginsInsetRect(MARGINS_TOP, &rect, f);
            }
            // The icon takes its width from this copy. rect itself loses only the row's height, so
            // the next row starts at the left edge again.
            FrRect row = rect;
            MarginsSizeSpec icon{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, r, r, 0, 0, 0, 0};
            if (const FrHandle c = Child(n))
                MarginsLayout(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &row, &icon, !measured);
            // Taken from the row's copy and not added to measured, because the width reported
            // below is the whole offered width.
            MarginsInsetRect(MARGINS_LEFT, &row, f / 4);
            // The text is at least a row high: its words may arrive after this layout.
            float height = r;
            if (const FrHandle c = Child(kTextFirst + n)) {
                FrSize wanted{0, 0};
                // The text is measured at the width left beside the icon, since its line breaks
                // and so its height depend on that width. The row copy must have lost the icon and
                // the gap by now.
                FrFrameMeasure(&wanted, c, {row.right - row.left, 0});
                height = std::max(r, wanted.height);
                MarginsSizeSpec text{MARGINS_HEIGHT_FIXED, 0, height, 0, 0, 0, 0};
                MarginsLayout(c, MARGINS_TOP | MARGINS_FILL_WIDTH, &row, &text, !measured);
            }
            if (measured) {
                MarginsInsetRectSum(MARGINS_TOP, &rect, height, measured);
                // The rows claim the full offered width, however short their texts are.
                measured->width = std::max(measured->width, w);
            } else {
                MarginsInsetRect(MARGINS_TOP, &rect, height);
            }
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        Layout(s->clientWidth, s->clientHeight, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        FrSize size{0, 0};
        // Rows grow with the text; the offer's height does not bound them.
        Layout(m->offeredWidth, 1e6f, &size);
        *m->wanted = size;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case GM_DECK_MSG_AGENT:
            if (u32(w) != agent) {
                agent = u32(w);
                Refresh();
            }
            return;
        case kEvAttribLevels:
        case kEvBarChanged:
            // Levels and bars of other agents are announced too; only those of the shown agent
            // change these rows.
            if (words && agent && words[0] == agent)
                Refresh();
            return;
        case kEvDescriptions: Refresh(); return;
        case GM_SKBAR_EVENT_PREFERENCE:
            // This preference changes the wording of the descriptions and not which part of the
            // pane is visible, so the texts are rebuilt without a new layout request from here.
            if (words && words[0] == GM_SK_PREF_CONCISE)
                Refresh();
            return;
        default: return;
        }
    }
};

// ---------------------------------------------------------------- skills pane

struct Pane : CtlObject {
    AgentId agent = 0;
    // The sealed pool's settings. A nonzero seed makes GmDeckListSkills build the player's list
    // from the pool; with 0 the known skills are listed and the other values are not used.
    u32 seed = 0, count = 0, chapters[5] = {}, fullPool = 0;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const FrHandle toggle = FrFrameCreate(f, 0x100, GM_DECK_PANE_TOGGLE, GmDeckBuilderToggleProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (toggle && FrFrameIsValid(toggle)) {
            // The raised layer matters because OnResized lets the toggle overlap the list.
            FrFrameSetLayer(toggle, 1);
            // The button is checked while the descriptions are showing, which is when the
            // preference is 0, hence the inversion.
            FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, N().prefFlag(GM_DECK_PREF_DESCRIPTIONS) ? 0 : 1, 0);
        }
        // A local whose address goes into the create call, so it must stay in scope until that
        // call returns.
        const CtlViewContent content{0, GmDeckBuilderDescProc, 0};
        if (FrFrameIsValid(f))
            FrFrameCreate(f, CTL_VIEW_VSCROLL_RIGHT, GM_DECK_PANE_DESC, UiCtlViewProc, FrParam(&content), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, GM_SKBAR_STYLE_ROW | GM_SKBAR_STYLE_TIPS | 0x100, GM_DECK_PANE_BAR, GmSkBarProc, 0, nullptr);
        if (FrFrameIsValid(f)) {
            const FrHandle list =
                FrFrameCreate(f, GM_SKLISTCTL_NO_CARD | 0x100, GM_DECK_PANE_LIST, GmCtlSkListProc, 0, nullptr);
            if (list && FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, GM_SKLIST_KIND_DECK, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        // On other maps the seed stays 0, whatever the stored preferences say, and the ordinary
        // list is used.
        if (N().mapUsesSkillSet()) {
            seed = N().prefValue(GM_SKLISTCTL_PREF_SEED);
            count = N().prefValue(GM_SKLISTCTL_PREF_COUNT);
            for (u32 k = 0; k < 5; ++k)
                chapters[k] = N().prefFlag(GM_SKLISTCTL_PREF_POOL_FLAG + k);
        }
        if (seed)
            N().postText(kSealedChannel, TextEncodeId(kSealedNotice));
        // No agent has been set yet, so this first fill leaves the list empty and lets
        // UpdateStates put up the empty note.
        Fill();
        if (FrFrameIsValid(f) && N().instanceType() != 0)
            CreateCompetitiveNote();
        // Fill has already updated the states, but the competitive note was created after that and
        // needs its own shown state.
        if (FrFrameIsValid(f))
            UpdateStates();
        for (const u32 id : {u32(kEvProfessionsB), kEvSkillLearned, kEvBarChanged, kEvKnownReset, kEvSkillLost,
                             kEvHeroSkillAdded, kEvHeroSkillsReset, u32(GM_SKBAR_EVENT_PREFERENCE), GM_DECK_EVENT_SEALED,
                             GM_SKLISTCTL_EVENT_SKILL_SET})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // Creates a text note with the tip procedure pushed on top, on a raised layer. Returns 0 when
    // the window or the note has gone at any step, so a nonzero result can be used directly.
    FrHandle MakeNote(u32 id, FrMsgProc proc, u32 text) {
        const FrHandle f = Frame();
        const FrHandle note = FrFrameCreate(f, 0x9100, id, proc, FrParam(TextEncodeId(text)), nullptr);
        if (!FrFrameIsValid(f) || !note || !FrFrameIsValid(note))
            return 0;
        FrFramePushProc(note, UiCtlTipProc, 0);
        if (FrFrameIsValid(note))
            FrFrameSetLayer(note, 1);
        return FrFrameIsValid(note) ? note : 0;
    }

    void CreateCompetitiveNote() {
        const u32 text = N().mapType() == kMapType5 ? kCompetitiveNote5 : kCompetitiveNote;
        // The note is told the child id of the bar it watches; OnResized gives it the bar's
        // rectangle.
        if (const FrHandle note = MakeNote(GM_DECK_PANE_COMPETITIVE, UiCtlTextShyProc, text))
            FrFrameSend(note, UI_SHY_MSG_WATCH, GM_DECK_PANE_BAR, 0);
    }

    // Notes and which part the pane shows: the descriptions or the bar and list.
    void UpdateStates() {
        const FrHandle f = Frame();
        if (const FrHandle list = Child(GM_DECK_PANE_LIST)) {
            // The list answers through this pointer. If it does not answer, 0 stands and the list
            // counts as not empty.
            u32 empty = 0;
            FrFrameSend(list, GM_SKLISTCTL_MSG_IS_EMPTY, FrParam(&empty), 0);
            if (!FrFrameIsValid(f))
                return;
            const FrHandle note = Child(GM_DECK_PANE_EMPTY);
            // Creates the note only when it is missing and destroys it only when it is there, so
            // repeated calls change nothing.
            if (empty && !note)
                MakeNote(GM_DECK_PANE_EMPTY, CtlTextProc, kEmptyNote);
            else if (!empty && note)
                FrFrameDestroy(note);
        }
        if (!FrFrameIsValid(f))
            return;
        // A set preference selects the bar and list, a clear one the descriptions.
        const u32 f12 = N().prefFlag(GM_DECK_PREF_DESCRIPTIONS) ? 1 : 0;
        // Read after the note was created or destroyed above. The empty note takes the list's
        // place, so both are not shown together.
        const bool hasEmptyNote = Child(GM_DECK_PANE_EMPTY) != 0;
        const struct {
            u32 id, shown;
        } states[] = {
            {GM_DECK_PANE_DESC, !f12},
            {GM_DECK_PANE_EMPTY, f12},
            {GM_DECK_PANE_COMPETITIVE, f12},
            {GM_DECK_PANE_BAR, f12},
            {GM_DECK_PANE_LIST, f12 && !hasEmptyNote},
            {GM_DECK_PANE_TOGGLE, 1},
        };
        // The window and the child are looked up again for each row, because showing one child can
        // run handlers that remove another or close the window.
        for (const auto& s : states)
            if (const FrHandle c = FrFrameIsValid(f) ? Child(s.id) : 0)
                FrFrameShow(c, s.shown ? 1 : 0);
    }

    // Stores the selected skill in the selection memory under the current agent. It must run while
    // agent still names the agent whose skills are listed, or the choice lands in another agent's
    // word.
    void Remember() {
        const FrHandle list = Child(GM_DECK_PANE_LIST);
        const u32 index = WordIndex(agent);
        u32* words = N().selectionWords();
        if (!list || !words || index == GM_DECK_NO_WORD)
            return;
        // Zeroed first, so a list without a selection stores skill 0, which Fill later rejects
        // through InTable.
        GmSkListItem item{};
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        words[index] = item.skill;
    }

    // Rebuilds the list from the rules, then brings back the remembered selection. The order
    // matters: UpdateStates asks the list whether it is empty, and a skill can be selected only
    // after it was added.
    void Fill() {
        const FrHandle f = Frame(), list = Child(GM_DECK_PANE_LIST);
        if (!list)
            return;
        FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0);
        TArray<u32> skills;
        if (agent)
            GmDeckListSkills(agent, seed, count, chapters, fullPool, &skills);
        // Each add can run handlers, so window and list are tested before every item and a long
        // fill stops as soon as one is gone.
        for (u32 k = 0; k < skills.Count() && FrFrameIsValid(f) && FrFrameIsValid(list); ++k) {
            const GmSkListItem item{skills[k], 0};
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        UpdateStates();
        const u32 index = WordIndex(agent);
        const u32* words = N().selectionWords();
        // The remembered word may be 0 or an id that is no longer in the table; neither is sent.
        if (FrFrameIsValid(f) && words && index != GM_DECK_NO_WORD && InTable(words[index]))
            if (const FrHandle l = Child(GM_DECK_PANE_LIST))
                FrFrameSend(l, GM_SKLISTCTL_MSG_SELECT, words[index], 0);
    }

    // Switches the pane to another agent. The old selection is saved first, then the children
    // learn the agent, and the list is filled last, when it already has the agent and its label.
    void SetAgent(AgentId a) {
        if (a == agent)
            return;
        const FrHandle f = Frame();
        Remember();
        agent = a;
        if (const FrHandle desc = Child(GM_DECK_PANE_DESC))
            FrFrameSend(desc, GM_DECK_MSG_AGENT, a, 0);
        if (const FrHandle bar = FrFrameIsValid(f) ? Child(GM_DECK_PANE_BAR) : 0)
            FrFrameSend(bar, GM_SKBAR_MSG_AGENT, a, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle list = Child(GM_DECK_PANE_LIST)) {
            FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, a, 0);
            // The name can be null while it is not known; the placeholder then takes its place
            // inside the label.
            const TextWord* name = a ? N().agentName(a) : nullptr;
            if (!name)
                name = TextEncodeId(kNoProfessionText);
            if (FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL,
                            FrParam(TextEncodeIdArgs(kLabel, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)})), 0);
        }
        if (FrFrameIsValid(f))
            Fill();
    }

    void AddOne(u32 skill) {
        // The same mapping as in GmDeckListSkills, so a skill learned later appears under the id
        // it would have after a full rebuild.
        const u32 v = GmDeckVariantOf(skill);
        if (!InTable(v)) {
            LogPrintfA(2, "GmDeckBuilder: skill %u is not in the skill table", v);
            return;
        }
        const GmSkListItem item{v, 0};
        if (const FrHandle list = Child(GM_DECK_PANE_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
        if (FrFrameIsValid(Frame()))
            UpdateStates();
    }

    // The server names the skill; the list may hold its variant or nothing.
    void RemoveOne(u32 skill) {
        const FrHandle list = Child(GM_DECK_PANE_LIST);
        if (!list)
            return;
        // The variant is tried first because that is what Fill and AddOne put in the list. Where
        // no variant applies both ids are equal and the second try simply asks again.
        for (const u32 s : {GmDeckVariantOf(skill), skill}) {
            if (!InTable(s))
                continue;
            u32 copies = 0;
            FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, s, FrParam(&copies));
            if (!FrFrameIsValid(list))
                return;
            // One remove is sent for one lost skill, then the method returns, so the plain id is
            // not removed in addition to its variant.
            if (copies) {
                FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, s, 0);
                if (FrFrameIsValid(Frame()))
                    UpdateStates();
                return;
            }
        }
        // Reached when neither id was in the list. Nothing is changed, only logged.
        LogPrintfA(2, "GmDeckBuilder: skill %u left the known skills without being listed", skill);
    }

    bool ShowsPlayer() const { return agent && agent == N().playerAgent(); }
    bool ShowsHero() const { return agent && HeroOf(agent) != nullptr; }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        // Child ids are unique only among siblings, so a notification from a deeper window with
        // the same id must not be mistaken for one of the pane's own.
        if (!n || FrFrameGetParent(n->sender) != Frame())
            return;
        if (n->senderId == GM_DECK_PANE_TOGGLE && n->code == CTL_BTN_CLICKED) {
            // Only the preference is flipped here; toggle and views follow in the
            // GM_SKBAR_EVENT_PREFERENCE branch of OnMessage.
            N().setPrefFlag(GM_DECK_PREF_DESCRIPTIONS, N().prefFlag(GM_DECK_PREF_DESCRIPTIONS) ? 0 : 1);
        } else if (n->senderId == GM_DECK_PANE_LIST) {
            // The last chance to save the selection when the window closes without a change of
            // agent. Remember looks the list up again and gives up if it is not found.
            if (n->code == kListNotifyDestroyed)
                Remember();
            else if (n->code == GM_SKLISTCTL_DRAG_SIZE) {
                // The address in n->second is handed on as it came, so the bar answers the list's
                // question about the drag size with the size of its own slots.
                if (const FrHandle bar = Child(GM_DECK_PANE_BAR))
                    FrFrameSend(bar, GM_SKBAR_MSG_SLOT_SIZE, 0, n->second);
            } else if (n->code == GM_SKLISTCTL_DRAG_ALLOWED && n->second && N().instanceType() == 0) {
                *reinterpret_cast<u32*>(n->second) = 1;
            }
        }
    }

    // The bar is placed first and takes its height from r; the list or the empty note gets what
    // remains. When the descriptions are showing the bar is hidden, so r is still the whole client
    // area for them.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const FrHandle toggle = Child(GM_DECK_PANE_TOGGLE);
        FrSize toggleSize{0, 0};
        if (toggle)
            FrFrameMeasure(&toggleSize, toggle, {r.right, r.top});
        const FrHandle bar = Child(GM_DECK_PANE_BAR);
        if (bar && FrFrameIsShown(bar)) {
            // The lower half of the pane, with y growing upwards: in a pane 400 high the bar is
            // fitted between 0 and 200.
            FrRect lower{r.left, r.bottom, r.right, r.bottom + (r.top - r.bottom) / 2};
            MarginsSizeSpec spec{};
            MarginsPlace(bar, MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT, &lower, &spec);
            // Bounded by the top so that a pane lower than its bar leaves an empty rectangle and
            // not an inverted one.
            r.bottom = std::min(r.top, r.bottom + spec.resultHeight);
            const FrPoint pos{spec.x, spec.y};
            const FrSize size{spec.resultWidth, spec.resultHeight};
            if (const FrHandle note = Child(GM_DECK_PANE_COMPETITIVE))
                FrFrameSetRect(note, pos, size);
            // Centred on top of the bar: in a pane 400 wide the 64 wide toggle starts at x = 168.
            // Its height is not taken from r, so it lies over the lower edge of the list.
            if (toggle)
                FrFrameSetRect(toggle, {(s->clientWidth - toggleSize.width) / 2, spec.y + spec.resultHeight},
                               toggleSize);
        }
        const FrHandle list = Child(GM_DECK_PANE_LIST);
        if (list && FrFrameIsShown(list)) {
            MarginsInsetRect(MARGINS_BOTTOM, &r, 2);
            MarginsSizeSpec spec{};
            MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, &spec);
            if (const FrHandle note = Child(GM_DECK_PANE_EMPTY))
                FrFrameSetRect(note, {spec.x, spec.y}, {spec.resultWidth, spec.resultHeight});
        } else if (const FrHandle note = Child(GM_DECK_PANE_EMPTY)) {
            // The usual place of the empty note, since UpdateStates hides the list whenever the
            // note exists. It gets the rectangle that the list would have had.
            FrRect rest = r;
            MarginsInsetRect(MARGINS_BOTTOM, &rest, 2);
            MarginsPlace(note, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rest, nullptr);
        }
        const FrHandle desc = Child(GM_DECK_PANE_DESC);
        if (desc && FrFrameIsShown(desc)) {
            r.top += 2;
            // With the descriptions showing, the toggle moves from the bar to the top of the pane,
            // and here its height is taken from r so that the text starts below it.
            if (toggle) {
                MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, toggleSize.width, toggleSize.height,
                                     0, 0, 0, 0};
                MarginsPlace(toggle, MARGINS_TOP | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT, &r, &spec);
            }
            MarginsInsetRect(MARGINS_TOP, &r, 4);
            MarginsPlace(desc, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case GM_DECK_MSG_AGENT: SetAgent(u32(w)); return;
        case kEvProfessionsB:
            // A hero's list is filtered by its professions, so a change of them means a full
            // rebuild.
            if (words && words[0] == agent && ShowsHero())
                Fill();
            return;
        case kEvSkillLearned:
            if (words && ShowsPlayer())
                AddOne(words[0]);
            return;
        case kEvBarChanged:
            // On this map type the list is made from the bar itself, so it has to follow each
            // change of the shown agent's bar.
            if (words && agent && words[0] == agent && N().mapType() == kMapType5)
                Fill();
            return;
        case kEvKnownReset:
            if (ShowsPlayer())
                Fill();
            return;
        case kEvSkillLost:
            if (words && ShowsPlayer())
                RemoveOne(words[0]);
            return;
        case kEvHeroSkillAdded:
            if (words && ShowsHero())
                AddOne(words[0]);
            return;
        case kEvHeroSkillsReset:
            if (ShowsHero())
                Fill();
            return;
        case GM_SKBAR_EVENT_PREFERENCE:
            if (words && words[0] == GM_DECK_PREF_DESCRIPTIONS) {
                // Same inversion as in OnCreate: value 1 unchecks the button.
                if (const FrHandle toggle = Child(GM_DECK_PANE_TOGGLE))
                    FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, words[1] ? 0 : 1, 0);
                if (!FrFrameIsValid(Frame()))
                    return;
                UpdateStates();
                if (FrFrameIsValid(Frame()))
                    FrFrameQueueLayout(Frame());
            }
            return;
        case GM_DECK_EVENT_SEALED:
            // This event carries the seed itself in w and not a pointer. Count and chapter flags
            // take fixed values, while fullPool keeps what it had.
            seed = u32(w);
            count = kSealedDefaultCount;
            std::fill(chapters, chapters + 5, 1u);
            Fill();
            return;
        case GM_SKLISTCTL_EVENT_SKILL_SET:
            if (!words)
                return;
            // The record is eight words: seed, count, five chapter flags in words 2 to 6, and
            // fullPool in word 7.
            seed = words[0];
            count = words[1];
            std::copy(words + 2, words + 7, chapters);
            fullPool = words[7];
            Fill();
            return;
        default: return;
        }
    }
};

// ---------------------------------------------------------------- window

struct Deck : CtlObject {
    // The agent shown, 0 for none. Show is the path by which it changes while the window lives;
    // OnDestroy clears it.
    AgentId agent = 0;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Creates the children, then lets the roster decide which agent is shown first. The parameter,
    // when given, points to a word with the wanted agent.
    void OnCreate(FrParam p) {
        const FrHandle f = Frame();
        const AgentId first = p ? AgentId(*reinterpret_cast<const FrParam*>(p)) : 0;
        const FrHandle attrib = FrFrameCreate(f, 0x100, GM_DECK_ATTRIB, GmDeckBuilderAttribProc, 0, nullptr);
        if (attrib && FrFrameIsValid(attrib))
            FrFramePushProc(attrib, UiCtlBackgroundProc, 0);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x100, GM_DECK_PROFESSIONS, UiCtlDropListProc, 0, nullptr);
        if (FrFrameIsValid(f)) {
            const FrHandle menu = FrFrameCreate(f, 0x100, GM_DECK_TEMPLATES, N().templateMenuProc, 0, nullptr);
            if (menu && FrFrameIsValid(menu))
                FrFrameSend(menu, 65, 0, 0);
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x300, GM_DECK_DIVIDER, UiCtlDividerProc, 0, nullptr);
        if (FrFrameIsValid(f)) {
            const FrHandle text =
                FrFrameCreate(f, 0x100, GM_DECK_TEXT, CtlTextProc, FrParam(TextEncodeId(kHeading)), nullptr);
            if (text && FrFrameIsValid(text)) {
                const u32 colour = 0xFFFFEAB8;  // bytes 184, 234, 255, 255
                FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
                if (FrFrameIsValid(text))
                    FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
                if (FrFrameIsValid(text))
                    FrFrameSetFont(text, 8);
            }
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x100, GM_DECK_ROSTER, N().rosterProc, 0, nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x100, GM_DECK_SKILLS, GmDeckBuilderSkillsProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // On this map type only the skills pane stays visible. The other children are created and
        // then hidden, so lookups elsewhere still find them and OnResized gives them no room.
        if (N().mapType() == kMapType5)
            for (const u32 id : {GM_DECK_ATTRIB, GM_DECK_PROFESSIONS, GM_DECK_TEMPLATES, GM_DECK_DIVIDER, GM_DECK_TEXT,
                                 GM_DECK_ROSTER})
                if (const FrHandle c = FrFrameIsValid(f) ? Child(id) : 0)
                    FrFrameShow(c, 0);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMouseMask(f, kMouseDrop, 0);
        // The wanted agent is offered to the roster and its answer is read back, so the window
        // shows what the roster really holds. Without an answer this stays 0, and Show(0) returns
        // at once while no agent is set.
        AgentId shown = 0;
        if (const FrHandle roster = Child(GM_DECK_ROSTER)) {
            if (first)
                FrFrameSend(roster, 65, first, 0);
            if (FrFrameIsValid(roster))
                FrFrameSend(roster, 64, FrParam(&shown), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        Show(shown);
        if (const FrHandle a = FrFrameIsValid(f) ? Child(GM_DECK_ATTRIB) : 0)
            if (FrFrameIsShown(a))
                N().setPrefFlag(GM_DECK_PREF_ATTRIB_HINT, 0);
        for (const u32 id : {u32(kEvProfessionsA), kEvProfessionsB, u32(GM_SKBAR_EVENT_WHO_EDITS)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    void OnDestroy() {
        // Cleared before the broadcast, so a receiver that asks with GM_SKBAR_EVENT_WHO_EDITS in
        // reply is already told 0.
        agent = 0;
        N().broadcast(GM_SKBAR_EVENT_DECK_AGENT, 0, 0);
    }

    // Refills the drop list from GmDeckProfessionItems. It is called for a new agent and again
    // when the shown agent's professions change.
    void FillProfessions() {
        const FrHandle list = Child(GM_DECK_PROFESSIONS);
        if (!list)
            return;
        FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
        TArray<GmDeckProfessionItem> items;
        u32 selected = 0xFFFFFFFFu;
        GmDeckProfessionItems(agent, &items, &selected);
        for (u32 k = 0; k < items.Count() && FrFrameIsValid(list); ++k) {
            // The profession goes in as item data, because the position in the list does not equal
            // the profession; OnChildNotify reads it back.
            const CtlDropListItem item{items[k].text, items[k].profession};
            FrFrameSend(list, CTL_DROP_MSG_ADD, FrParam(&item), 0);
        }
        if (selected != 0xFFFFFFFFu && FrFrameIsValid(list))
            FrFrameSend(list, CTL_DROP_MSG_SELECT, selected, 0);
        // The choice is open only where instanceType() is 0 and there is something to choose
        // between.
        if (FrFrameIsValid(list))
            FrFrameEnable(list, N().instanceType() == 0 && items.Count() > 1 ? 1 : 0);
    }

    void Show(AgentId a) {
        // Stops repeated work, and also ends the round trip when the roster reports an agent that
        // is already shown.
        if (a == agent)
            return;
        const FrHandle f = Frame();
        agent = a;
        // The roster is not told, since it is the source of the change. The field is set before
        // these sends, so a child that asks who is being edited gets the new agent.
        for (const u32 id : {GM_DECK_ATTRIB, GM_DECK_SKILLS, GM_DECK_TEMPLATES})
            if (const FrHandle c = FrFrameIsValid(f) ? Child(id) : 0)
                FrFrameSend(c, GM_DECK_MSG_AGENT, a, 0);
        if (!FrFrameIsValid(f))
            return;
        FillProfessions();
        if (!FrFrameIsValid(f))
            return;
        const TextWord* title = TextEncodeId(N().mapType() == kMapType5 ? kTitleType5 : kTitle);
        const FrHandle roster = Child(GM_DECK_ROSTER);
        // The name joins the title only while the roster is visible; otherwise the plain title
        // stands.
        if (a && roster && FrFrameIsShown(roster)) {
            const TextWord* name = N().agentName(a);
            if (!name)
                name = TextEncodeId(kNoProfessionText);
            title = TextEncodeIdArgs(kTitleWithName, {TextArgCoded(TEXT_ARG_CODED_FIRST, title),
                                                      TextArgCoded(TEXT_ARG_CODED_FIRST + 1, name)});
        }
        FrFrameSetTitle(f, title);
        // Sent last, when the window's own children already show the new agent.
        N().broadcast(GM_SKBAR_EVENT_DECK_AGENT, a, 0);
    }

    void OnDropProgress(FrParam p) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(p);
        if (!d || d->parameter != GM_SKBAR_DRAG_KIND || !d->payload || !d->result)
            return;
        const auto* payload = static_cast<const GmSkDragPayload*>(d->payload);
        // A drag that began in a bar slot is answered as taken by the window. One that began in
        // the list leaves the result untouched.
        if (payload->slot != GM_SKBAR_FROM_LIST && N().instanceType() == 0)
            *reinterpret_cast<i32*>(d->result) = i32(kDropTakenWhole);
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        if (!n || FrFrameGetParent(n->sender) != Frame())
            return;
        if (n->senderId == GM_DECK_PROFESSIONS && n->code == CTL_DROP_SELECTED) {
            // The index is signed so that a negative value, meaning no item, can be told apart and
            // dropped before the item data is read.
            const i32 index = i32(n->first);
            if (index < 0 || u32(index) >= CtlDropListGetCount(n->sender))
                return;
            // If the list holds professions 0, 3 and 5, index 1 stands for profession 3.
            const u32 profession = CtlDropListGetItemData(n->sender, index);
            if (agent && profession <= kMaxProfession)
                N().chooseSecondary(agent, profession);
        } else if (n->senderId == GM_DECK_ROSTER && n->code == 6) {
            Show(AgentId(n->first));
        }
    }

    // Stacks the parts from the top down, each taking its height from r, and gives the skills pane
    // the rest. A band whose parts are all hidden is skipped, so it leaves no gap.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const FrHandle roster = Child(GM_DECK_ROSTER), divider = Child(GM_DECK_DIVIDER);
        if ((roster && FrFrameIsShown(roster)) || (divider && FrFrameIsShown(divider))) {
            if (roster)
                MarginsPlace(roster, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, 3);
            if (divider)
                MarginsPlace(divider, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        }
        const FrHandle list = Child(GM_DECK_PROFESSIONS), text = Child(GM_DECK_TEXT), menu = Child(GM_DECK_TEMPLATES);
        if ((list && FrFrameIsShown(list)) || (text && FrFrameIsShown(text)) || (menu && FrFrameIsShown(menu))) {
            // Zero sizes stand for missing children, which then add no width or height to the row.
            FrSize sl{0, 0}, st{0, 0}, sm{0, 0};
            const FrSize offer{r.right - r.left, r.top - r.bottom};
            if (list)
                FrFrameMeasure(&sl, list, offer);
            if (text)
                FrFrameMeasure(&st, text, offer);
            if (menu)
                FrFrameMeasure(&sm, menu, offer);
            // The tallest of the three sets the height of the row, and each is centred vertically
            // in it.
            const float h = std::max({sl.height, st.height, sm.height});
            // With a menu 80 wide and a heading 60 wide the positions are 1, 91 and 156; in a
            // window 400 wide the profession list then gets the remaining 244.
            const float x1 = r.left + 1, x2 = x1 + sm.width + 10, x3 = x2 + st.width + 5;
            const float centre = r.top - h / 2;
            if (menu)
                FrFrameSetRect(menu, {x1, centre - sm.height / 2}, sm);
            if (text)
                FrFrameSetRect(text, {x2, centre - st.height / 2}, st);
            // The tiny lower bound keeps the width positive when the window is narrower than menu
            // and heading together.
            if (list)
                FrFrameSetRect(list, {x3, centre - sl.height / 2}, {std::max(r.right - x3, 0.000001f), sl.height});
            MarginsInsetRect(MARGINS_TOP, &r, h);
        }
        const FrHandle attrib = Child(GM_DECK_ATTRIB);
        if (attrib && FrFrameIsShown(attrib)) {
            MarginsPlace(attrib, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, 6);
        }
        if (const FrHandle skills = Child(GM_DECK_SKILLS))
            MarginsPlace(skills, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case kEvProfessionsA:
        case kEvProfessionsB:
            if (words && agent && words[0] == agent)
                FillProfessions();
            return;
        case GM_SKBAR_EVENT_WHO_EDITS:
            // A query and not a notice: the sender passes the address for the answer in l and may
            // leave it null.
            if (auto* out = reinterpret_cast<AgentId*>(l))
                *out = agent;
            return;
        default: return;
        }
    }
};

}  // namespace

// ---------------------------------------------------------------- rules

const GmDeckNeighbours* GmDeckDefaultNeighbours() {
    return &kDefaults;
}
// The pointer is kept and the table is not copied, so the caller's table must outlive its use
// here. Null returns to the defaults.
void GmDeckSetNeighbours(const GmDeckNeighbours* n) {
    g_n = n ? n : &kDefaults;
}
const GmDeckNeighbours* GmDeckNeighboursInUse() {
    return g_n;
}

// Maps a skill to its linked variant where the map flag or map type 4 calls for it, otherwise
// returns it unchanged. The result can still lack a record, so the callers here test it with
// InTable.
u32 GmDeckVariantOf(u32 skill) {
    if (!(N().mapFlags() & kMapFlagVariants) && N().mapType() != kMapTypeVariants)
        return skill;
    const ConstSkillRecord* r = N().skill(skill);
    // A skill that carries SKILL_FLAG_LINKED is returned as it is, so applying the mapping to such
    // a variant does not lead back to its partner.
    if (!r || r->linkedSkill >= CONST_SKILL_COUNT || (r->flags & SKILL_FLAG_LINKED))
        return skill;
    return r->linkedSkill;
}

// Fills the items of the profession list for an agent and reports the position of the current
// secondary, or 0xFFFFFFFF when there is no agent.
void GmDeckProfessionItems(AgentId agent, TArray<GmDeckProfessionItem>* out, u32* selected) {
    out->Truncate(0);
    *selected = 0xFFFFFFFFu;
    if (!agent)
        return;
    const HeroAgent* hero = HeroOf(agent);
    u32 p = N().primary(agent), s = N().secondary(agent);
    // Values above 10 become 0, "none", before they are used as names or compared with the loop
    // index.
    if (p > kMaxProfession)
        p = 0;
    if (s > kMaxProfession)
        s = 0;
    // With s reset to 0 the item for the primary alone is selected. Left as it was, the primary
    // would be offered as its own secondary.
    if (p == s && p != 0) {
        LogPrintfA(2, "GmDeckBuilder: agent %u has profession %u as both primary and secondary", agent, p);
        s = 0;
    }
    const u32 mask = hero ? kHeroMask : N().professionMask(agent);
    const HeroData* data = hero ? N().heroData(hero->hero) : nullptr;
    // The items are still built; they only lack the locked or unlocked suffix.
    if (hero && !data)
        LogPrintfA(2, "GmDeckBuilder: hero %u has no data record yet", hero->hero);
    for (u32 i = 0; i <= kMaxProfession; ++i) {
        // The current secondary is listed even if the mask lacks it. With primary 1 and mask bits
        // 1 to 4, secondary 3 gives items 2, 3, 4 and position 1; secondary 0 gives 0, 2, 3, 4 and
        // position 0.
        if (i != s && (i == 0 || i == p || !(mask >> i & 1)))
            continue;
        const TextWord* text =
            i == 0 ? ProfessionName(p)
                   : TextEncodeIdArgs(kProfessionPair, {TextArgCoded(TEXT_ARG_CODED_FIRST, ProfessionName(p)),
                                                        TextArgCoded(TEXT_ARG_CODED_FIRST + 1, ProfessionName(i))});
        if (data)
            text = TextAppendId(text, data->flag == 0 ? kHeroLocked : kHeroUnlocked);
        // Taken before the push, so the count is the index that this item is about to get.
        if (i == s)
            *selected = out->Count();
        out->Push({i, text});
    }
}

// Returns the markup for one description row: name and description, or the empty text when there
// is no usable skill or agent.
const TextWord* GmDeckDescriptionMarkup(u32 skill, AgentId agent) {
    const TextWord* body;
    if (skill && agent && InTable(skill)) {
        const ConstSkillRecord* r = N().skill(skill);
        const TextWord* name = TextConcat(TextConcat(Literal(u"<c=@Label>"), TextEncodeId(r->name)), Literal(u"</c>"));
        // The numbers in the text depend on the agent's attribute level, which is why Desc
        // refreshes on kEvAttribLevels.
        const TextWord* description = GmSkDescriptionAtLevel(skill, GmSkGetAttributeLevel(skill, agent));
        body = TextEncodeIdArgs(kDescBody, {TextArgCoded(TEXT_ARG_CODED_FIRST, name),
                                            TextArgCoded(TEXT_ARG_CODED_FIRST + 1, description)});
    } else {
        body = TextEncodeId(N().mapType() == kMapType5 ? kDescEmpty5 : kDescEmpty);
    }
    // Grey wraps the whole text, and the name carries its own label colour tag inside, so only the
    // name stands out.
    return TextConcat(TextConcat(Literal(u"<c=#B0B0B0>"), body), Literal(u"</c>"));
}

// Chooses the source of the list by case: on map type 5 the bar, for the player the sealed pool or
// the known skills, for a hero the account's unlocked skills. Any other agent gives an empty list
// and a log line.
void GmDeckListSkills(AgentId agent, u32 seed, u32 count, const u32 chapters[5], u32 fullPool, TArray<u32>* out) {
    out->Truncate(0);
    if (!agent)
        return;
    auto push = [&](u32 skill) {
        const u32 v = GmDeckVariantOf(skill);
        if (InTable(v))
            out->Push(v);
        else
            LogPrintfA(2, "GmDeckBuilder: skill %u is not in the skill table", v);
    };
    if (N().mapType() == kMapType5) {
        // Runs from the last slot to the first and pushes the bar's ids directly, without the
        // variant mapping.
        for (u32 slot = GM_SKBAR_SLOTS; slot-- > 0;) {
            u32 skill = 0, copy = 0;
            N().barSkill(agent, slot, &skill, &copy);
            if (InTable(skill))
                out->Push(skill);
        }
        return;
    }
    const HeroAgent* hero = HeroOf(agent);
    if (agent == N().playerAgent()) {
        if (seed) {
            TArray<u32> pool;
            N().sealedPool(&pool, seed, count, chapters);
            const u32 p = N().primary(agent), s = N().secondary(agent);
            // The pool goes unfiltered only if it is small enough; above GM_DECK_FULL_POOL_LIMIT
            // the profession filter applies even with fullPool set.
            const bool keepAll = fullPool && pool.Count() <= GM_DECK_FULL_POOL_LIMIT;
            for (u32 k = 0; k < pool.Count(); ++k) {
                if (!pool[k])
                    continue;
                const u32 v = GmDeckVariantOf(pool[k]);
                const ConstSkillRecord* r = InTable(v) ? N().skill(v) : nullptr;
                if (!r) {
                    LogPrintfA(2, "GmDeckBuilder: sealed skill %u is not in the skill table", v);
                    continue;
                }
                // With primary 1 and secondary 3, skills of profession 0 or 1 stay, and those of 3
                // stay unless they are elite. An elite of 3 or a skill of 5 is foreign.
                const bool foreign = r->profession != 0 && r->profession != p &&
                                     (r->profession != s || (r->flags & SKILL_FLAG_ELITE));
                if (foreign && !keepAll)
                    continue;
                out->Push(v);
            }
        } else {
            u32 cursor = 0, skill = 0, copies = 0;
            while (N().knownNext(&cursor, &skill, &copies)) {
                // Bounds the entries that one record can add, since the loop below pushes the
                // skill once per copy.
                if (copies > GM_DECK_MAX_COPIES) {
                    LogPrintfA(2, "GmDeckBuilder: %u copies of skill %u listed as %u", copies, skill,
                               GM_DECK_MAX_COPIES);
                    copies = GM_DECK_MAX_COPIES;
                }
                for (u32 c = 0; c < copies; ++c)
                    push(skill);
            }
        }
        return;
    }
    if (hero) {
        const BitArray* unlocked = N().unlocked();
        // Without the set nothing can be listed, so the hero's list stays empty until a later
        // Fill.
        if (!unlocked) {
            LogPrintfA(2, "GmDeckBuilder: the account's unlocked skills have not arrived");
            return;
        }
        const u32 p = N().primary(agent), s = N().secondary(agent);
        bool beyond = false;
        // The bit number is the skill id. The set is sized in whole 32-bit words and can be longer
        // than the skill table, hence the range test below.
        for (u32 bit = 0; bit < unlocked->WordCount() * 32; ++bit) {
            if (!unlocked->Test(bit))
                continue;
            if (bit >= CONST_SKILL_COUNT) {
                // Only noted here and logged once after the loop, so a long set does not write a
                // line per bit.
                beyond = true;
                continue;
            }
            const u32 v = GmDeckVariantOf(bit);
            const ConstSkillRecord* r = InTable(v) ? N().skill(v) : nullptr;
            if (!r)
                continue;
            // Unlike the sealed filter, this one lets elites of the secondary profession through,
            // but it leaves out skills with a title track and those flagged as limited.
            if ((r->profession == 0 || r->profession == p || r->profession == s) &&
                r->titleTrack == GM_SK_NO_TITLE_TRACK && !(r->flags & SKILL_FLAG_LIMITED))
                out->Push(v);
        }
        if (beyond)
            LogPrintfA(2, "GmDeckBuilder: unlocked skills beyond the skill table left out");
        return;
    }
    LogPrintfA(2, "GmDeckBuilder: agent %u is neither the player's nor a hero", agent);
}

// ---------------------------------------------------------------- procedures

u32 GmDeckBuilderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Deck>(msg, wparam, lparam);
}
u32 GmDeckBuilderAttribProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Attrib>(msg, wparam, lparam);
}
u32 GmDeckBuilderDescProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Desc>(msg, wparam, lparam);
}
u32 GmDeckBuilderSkillsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Pane>(msg, wparam, lparam);
}

// The button that switches between descriptions and bar. Behaviour comes from the standard button
// procedure, and only size and picture are its own. The picture sheet is shared by the windows of
// the class, from its registration to its removal.
u32 GmDeckBuilderToggleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Names the base class, which gets the messages passed on at the end of this procedure.
        q->base = UiCtlBtnProc;
        q->baseParam = 0;
        *q->style |= CTL_BTN_CHECK | CTL_BTN_CLICK_ON_PRESS;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER: {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_DECK_TOGGLE_SHEET, name);
        g_toggleSheet = FrImageListCreateFromFile(17, 7, 10, 64, 16, 64, 64, name, 4);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(g_toggleSheet);
        // The null lets a later paint request return early and a new registration start clean.
        g_toggleSheet = nullptr;
        return 0;
    case FR_MSG_PAINT:
    case FR_MSG_MARGINS:
        // Answered here and not passed on, so the base button adds no painting or margins of its
        // own around the picture.
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!g_toggleSheet || !(p->dirty & 1))
            return 0;
        // Images 0 and 1 are unchecked, plain and hovered; 2 and 3 are the same pair checked.
        const u32 image = (CtlBtnIsChecked(msg->frame) ? 2 : 0) + (FrFrameIsHovered(msg->frame) ? 1 : 0);
        // The picture reaches 5 units below the frame: at the measured height of 12 it is drawn 17
        // high.
        FrFrameAddImage(msg->frame, FrRect{0, -5, p->width, p->height}, g_toggleSheet, image, 0, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        // A fixed size, whatever is offered; Pane::OnResized uses it to centre the toggle.
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{64, 12};
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
