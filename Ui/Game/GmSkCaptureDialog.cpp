// The skill-capture dialog: what the capture procedure routes to.
#include "Ui/Game/GmSkCaptureDialog.h"

#include <algorithm>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"

namespace skcapturedialog {
namespace {

// Builds the dialog from a capture offer and answers it. Attach creates the children in turn,
// fills the skill list and picks the text; a selection change in the list then re-evaluates the
// take button, and either button sends its request and destroys the frame. The player's data and
// the requests go through a replaceable table of functions. The controller holds no selection, so
// the list is asked for it when needed. Creating or messaging a child can end the dialog, hence
// the validity tests between steps.
const GmSkCaptureNeighbours kDefaults = {
    ChCliGetPlayerAgentId, ChCliSkillAvailableCopies, ChCliGetAgentName, ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession, ChCliRequest94, ChCliRequest93,
};
const GmSkCaptureNeighbours* g_n = &kDefaults;
const GmSkCaptureNeighbours& N() {
    return *g_n;
}

constexpr u32 kTakeText = 863, kDeclineText = 864, kHeadingText = 861;
constexpr u32 kLabelTwo = 868, kLabelOne = 869, kNoName = 3;
constexpr u32 kButtonStyle = 0x88000, kNameStyle = 0x20000;
constexpr u32 kListKindCapture = 0;
constexpr float kMinButton = 120, kNamesIndent = 20;

FrHandle Child(GmSkCapture* c, u32 id) {
    return FrFrameGetChild(c->Frame(), id);
}

// Values outside 1 to 10, such as the 11 for unknown, give the placeholder text instead of
// indexing the profession names.
const TextWord* ProfessionName(u32 p) {
    return p >= 1 && p <= 10 ? TextEncodeId(ConstProfessionName(p)) : TextEncodeId(kNoName);
}

// The take button goes with a selected skill the player does not own.
void Refresh(GmSkCapture* c) {
    const FrHandle list = Child(c, GM_SK_CAPTURE_LIST), take = Child(c, GM_SK_CAPTURE_TAKE);
    if (!take)
        return;
    // Zeroed, so that a missing or silent list reads as skill 0 and disables the button.
    GmSkListItem selected{};
    if (list)
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&selected), 0);
    // Bit 0 of the flags marks an owned skill: Attach adds owned skills with 3, which has the bit
    // set, while a new skill has 0 and enables the button.
    if (FrFrameIsValid(take))
        FrFrameEnable(take, selected.skill && !(selected.flags & 1) ? 1 : 0);
}

void Attach(GmSkCapture* c, FrParam param) {
    const FrHandle f = c->Frame();
    const auto* offer = reinterpret_cast<const GmSkCaptureOffer*>(param);
    ASSERT_MSG(offer, "GmSkCapture: no offer");
    FrFrameCreate(f, kButtonStyle, GM_SK_CAPTURE_TAKE, UiCtlBtnProc, FrParam(TextEncodeId(kTakeText)), nullptr);
    if (FrFrameIsValid(f))
        FrFrameCreate(f, kButtonStyle, GM_SK_CAPTURE_DECLINE, UiCtlBtnProc, FrParam(TextEncodeId(kDeclineText)),
                      nullptr);
    if (!FrFrameIsValid(f))
        return;
    const FrHandle names = FrFrameCreate(f, 0, GM_SK_CAPTURE_NAMES, CtlFrameListProc, 0, nullptr);
    // The agents come from the server: an offer without them shows no names.
    if (offer->agentCount == 0 || !offer->agents)
        LogPrintfA(2, "GmSkCapture: a capture offer without source agents");
    // Item ids start at 1, so the offer's agent at index 0 becomes item 1. An agent without a name
    // still gets a line, with the placeholder text.
    for (u32 k = 0; offer->agents && k < offer->agentCount && names && FrFrameIsValid(names); ++k) {
        const TextWord* name = N().agentName(offer->agents[k]);
        const CtlFrameListItem item{kNameStyle, k + 1, CtlTextMlProc, FrParam(name ? name : TextEncodeId(kNoName))};
        CtlFrameListAddItem(names, &item);
    }
    if (!FrFrameIsValid(f))
        return;
    const FrHandle list = FrFrameCreate(f, 0, GM_SK_CAPTURE_LIST, GmCtlSkListProc, 0, nullptr);
    const AgentId player = N().playerAgent();
    if (list && FrFrameIsValid(list)) {
        FrFrameSend(list, GM_SKLISTCTL_MSG_FILTER, 0, 0);
        FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, player, 0);
        FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, kListKindCapture, 0);
        const u32 p = N().primary(player), s = N().secondary(player);
        // With primary 3 and secondary 5 the label is 868 with both names; with secondary 11 it is
        // 869 with the primary's alone.
        const TextWord* label =
            s >= 1 && s <= 10 ? TextEncodeIdArgs(kLabelTwo, {TextArgCoded(TEXT_ARG_CODED_FIRST, ProfessionName(p)),
                                                             TextArgCoded(TEXT_ARG_CODED_FIRST + 1, ProfessionName(s))})
                              : TextEncodeIdArgs(kLabelOne, {TextArgCoded(TEXT_ARG_CODED_FIRST, ProfessionName(p))});
        if (FrFrameIsValid(list))
            FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL, FrParam(label), 0);
    }
    if (!FrFrameIsValid(f))
        return;
    u32 listed = 0, notOwned = 0;
    bool beyond = false;
    for (u32 k = 0; offer->skills && k < offer->skillCount && list && FrFrameIsValid(list); ++k) {
        const u32 skill = offer->skills[k];
        // Ids outside the table are skipped before the ownership lookup, and they count neither as
        // listed nor as new.
        if (skill == 0 || skill >= CONST_SKILL_COUNT) {
            beyond = true;
            continue;
        }
        const bool owned = N().owned(skill) != 0;
        const GmSkListItem item{skill, owned ? 3u : 0u};
        FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
        ++listed;
        notOwned += owned ? 0 : 1;
    }
    if (beyond)
        LogPrintfA(2, "GmSkCapture: offered skills outside the skill table left out");
    if (!FrFrameIsValid(f))
        return;
    const FrHandle heading =
        FrFrameCreate(f, 0, GM_SK_CAPTURE_HEADING, CtlTextMlProc, FrParam(TextEncodeId(kHeadingText)), nullptr);
    if (heading && FrFrameIsValid(heading))
        FrFrameSetFont(heading, 8);
    // Only skills that made it into the list count. Three offered, of which one is outside the
    // table, one owned and one new, give listed 2 and notOwned 1, hence 865; with both owned it is
    // 866, and with none listed 867.
    const u32 text = listed == 0 ? GM_SK_CAPTURE_NONE : notOwned ? GM_SK_CAPTURE_SOME_NEW : GM_SK_CAPTURE_ALL_OWNED;
    if (FrFrameIsValid(f))
        FrFrameCreate(f, 0, GM_SK_CAPTURE_TEXT, CtlTextMlProc, FrParam(TextEncodeId(text)), nullptr);
    if (FrFrameIsValid(f))
        Refresh(c);
}

void QueryClose(GmSkCapture*) {
    N().decline();
}

void ChildNotify(GmSkCapture* c, const FrNotifyRecord* n) {
    const FrHandle f = c->Frame();
    // Child ids are only unique among siblings, so a notification from a deeper frame with the
    // same id is dropped here.
    if (FrFrameGetParent(n->sender) != f)
        return;
    switch (n->senderId) {
    case GM_SK_CAPTURE_TAKE: {
        if (n->code != 6)
            return;
        GmSkListItem selected{};
        // The list is asked at the moment of the notification. Refresh disables the button without
        // a selection, so skill 0 here breaks that rule and is fatal.
        if (const FrHandle list = Child(c, GM_SK_CAPTURE_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&selected), 0);
        ASSERT_MSG(selected.skill != 0, "GmSkCapture: take without a selected skill");
        N().take(selected.skill);
        FrFrameDestroy(f);
        return;
    }
    case GM_SK_CAPTURE_DECLINE:
        if (n->code == 6) {
            N().decline();
            FrFrameDestroy(f);
        }
        return;
    case GM_SK_CAPTURE_LIST:
        if (n->code == GM_SKLISTCTL_SELECTION)
            Refresh(c);
        return;
    default: return;
    }
}

void Resized(GmSkCapture* c, const FrSizeRecord* s) {
    if (s->clientWidth == 0 || s->clientHeight == 0)
        return;
    const FrHandle f = c->Frame();
    const float g = FrFrameGetFontHeight(f);
    FrRect r{0, 0, s->clientWidth, s->clientHeight};
    float buttons = 0;
    // Both buttons are taken from the right edge, decline first, so take ends up to its left. The
    // taller one sets the height of the row.
    for (const u32 id : {u32(GM_SK_CAPTURE_DECLINE), u32(GM_SK_CAPTURE_TAKE)})
        if (const FrHandle b = Child(c, id)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kMinButton, 0, 0, 0, 0, 0};
            MarginsPlace(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &r, &spec);
            buttons = std::max(buttons, spec.resultHeight);
        }
    // The buttons used up width only; the full width is restored and their row cut off the bottom.
    r.left = 0;
    r.right = s->clientWidth;
    MarginsInsetRect(MARGINS_BOTTOM, &r, buttons);
    const u32 topLeft = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT;
    if (const FrHandle text = Child(c, GM_SK_CAPTURE_TEXT))
        MarginsPlace(text, topLeft, &r, nullptr);
    MarginsInsetRect(MARGINS_TOP, &r, g);
    if (const FrHandle heading = Child(c, GM_SK_CAPTURE_HEADING))
        MarginsPlace(heading, topLeft, &r, nullptr);
    if (const FrHandle names = Child(c, GM_SK_CAPTURE_NAMES)) {
        // The indent is for the names alone, so they are placed in a copy; the height they used
        // must then be taken off r by hand. Names 60 high with a font height of 16 move the top by
        // 76.
        FrRect indented = r;
        MarginsInsetRect(MARGINS_LEFT, &indented, kNamesIndent);
        MarginsSizeSpec spec{};
        MarginsPlace(names, topLeft, &indented, &spec);
        MarginsInsetRect(MARGINS_TOP, &r, spec.resultHeight + g);
    }
    if (const FrHandle list = Child(c, GM_SK_CAPTURE_LIST))
        MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
}

// Positional: the order must match the fields of GmSkCaptureHandlers.
const GmSkCaptureHandlers kHandlers = {Attach, QueryClose, ChildNotify, Resized, Refresh};

}  // namespace
}  // namespace skcapturedialog


const GmSkCaptureNeighbours* GmSkCaptureDefaultNeighbours() {
    return &skcapturedialog::kDefaults;
}
void GmSkCaptureSetNeighbours(const GmSkCaptureNeighbours* n) {
    skcapturedialog::g_n = n ? n : &skcapturedialog::kDefaults;
}
const GmSkCaptureHandlers* GmSkCaptureDialogHandlers() {
    return &skcapturedialog::kHandlers;
}
