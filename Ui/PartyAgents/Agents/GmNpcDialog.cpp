// The NPC dialog window, its content and its option buttons.
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"

#include <algorithm>
#include <vector>

#include "Base/os/ExeTimer.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Gadget/GdCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

// These records travel between frames as raw FrParam pointers and are cast back on arrival, so
// their layout is pinned here. With type first and an 8-byte text pointer after it, value lands at
// 16 and extra at 20. A build with 4-byte pointers stops at this line.
static_assert(sizeof(GmNpcOption) == 24 && offsetof(GmNpcOption, value) == 16);
static_assert(offsetof(GmNpcDialogEvent, text) == 8);

constexpr u32 kNoMouse = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kLinkText = 8;
// Both ends are inclusive: Choose opens pages 1 and 51 and refuses 52.
constexpr u32 kFirstPage = 1, kLastPage = 51;
constexpr float kMinButton = 100.0f, kMinWindowWidth = 272.0f, kMaxViewHeight = 350.0f;
constexpr float kMaxOptionWidth = 250.0f, kOptionGap = 4.0f, kIconGap = 4.0f, kSkillSide = 32.0f;
// Offered as height where the content should wrap to a given width and report the height it then
// needs.
constexpr float kTall = 10000.0f;
constexpr u32 kLarge = 1, kSmall = 2;  // icon sheets in the table below

u32 NpcAppearanceNone(u32) {
    return 0;  // the agent view's model handles: waits for the 3D preview
}

// The entries are positional, so their order must follow the fields of GmNpcNeighbours. The two
// character lookups test the client context first and give null or 0 without one, which AddName
// takes as "no name".
const GmNpcNeighbours kNpcDefaults = {
    [](u32 agent) { return AvAgentIsLive(agent) ? 1u : 0u; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    GdCliGetName,
    ChCliRequest63,
    ChCliRequest87,
    UiOpenUrl,
    [](u32 fileId) { GmHudN().playUiSound(fileId); },
    ExeTimeGetMs,
    NpcAppearanceNone,
    [](u32 agent) { return AvGetCharPlayerNumber(agent) ? 1u : 0u; },
    [](u32 agent, u32* cursor, u32* id) {
        return ChCliGetContext() ? CharCliCharacterEnumCompositeData(agent, cursor, id) : 0u;
    },
    nullptr,  // the 3D preview: not built yet
    nullptr,  // the skill tooltip: not built yet
};
// Never null, because GmNpcSetNeighbours turns null into the defaults. Call sites therefore use it
// unchecked, though single entries such as skillTipProc may be null.
const GmNpcNeighbours* g_npcN = &kNpcDefaults;

// ---------------------------------------------------------------- icons

struct NpcIconRow {
    u32 sheet;  // 0: none, kLarge, kSmall
    // Even in each row that has a sheet: the hovered picture is the next cell, reached with cell |
    // 1. An odd number here would show the same picture in both states.
    u32 cell;
};
// By option type 0..28.
constexpr NpcIconRow kNpcIcons[] = {
    {kLarge, 20}, {kLarge, 12}, {kLarge, 14}, {kLarge, 2},  {kLarge, 16}, {kLarge, 8},  {kLarge, 10}, {kLarge, 6},
    {kLarge, 22}, {kLarge, 18}, {kLarge, 24}, {kSmall, 0},  {0, 0},       {kSmall, 10}, {kSmall, 12}, {kSmall, 2},
    {kLarge, 0},  {kLarge, 2},  {kSmall, 4},  {kSmall, 20}, {kSmall, 18}, {kSmall, 6},  {kSmall, 8},  {kLarge, 4},
    {kSmall, 10}, {kSmall, 12}, {kSmall, 14}, {0, 0},       {kSmall, 16},
};

// One pair shared by all option buttons. GmNpcOptionProc fills it when the class registers and
// closes it when the class unregisters.
struct NpcSheets {
    HFrameImageList large = nullptr, small = nullptr;
    bool live = false;
};
NpcSheets g_npcSheets;

HFrameImageList NpcSheet(u32 sheet) {
    return sheet == kLarge ? g_npcSheets.large : sheet == kSmall ? g_npcSheets.small : nullptr;
}

// ---------------------------------------------------------------- helpers

FrSize NpcMeasure(FrHandle child, float width, float height) {
    // Zeroed first, so a measure call that writes nothing yields a size of 0 by 0.
    FrSize out{};
    FrFrameMeasure(&out, child, FrSize{width, height});
    return out;
}

template <class Fn>
void NpcEachChild(FrHandle frame, Fn fn) {
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c;) {
        // Fetched before the callback runs, because the callback may destroy c, as Relink does,
        // and the walk could not go on from a dead frame.
        const FrHandle next = FrFrameGetRelative(frame, 5, c);
        fn(c);
        c = next;
    }
}

// ---------------------------------------------------------------- option button

struct NpcOption : CtlObject {
    // One past the last row of kNpcIcons, so a button whose record never arrived has no icon.
    u32 type = 29;
    u32 value = 0;
    u32 extra = 0;
    u32 state = 0;  // 1 hovered, 2 pressed

    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        // wparam is the address of the slot that holds the create parameter, hence the double
        // dereference. A null record leaves a button without icon, text or hover handling.
        const auto* o = reinterpret_cast<const GmNpcOption*>(*reinterpret_cast<const FrParam*>(wparam));
        if (!o)
            return;
        // Kept as fields because the record may be a local of the caller, as in Relink. The hover
        // icon and the choice reported later are built from these copies.
        type = o->type;
        value = o->value;
        extra = o->extra;
        // A skill option takes a skill image in place of a sheet icon. Types without a table row,
        // or with an empty one such as 12 and 27, fall through both branches and show text alone.
        if (type == GM_NPC_TYPE_SKILL) {
            AddSkill();
        } else if (const GmNpcIcon icon = GmNpcOptionIcon(type); icon.sheet) {
            const CtlImageRef ref{NpcSheet(icon.sheet == GM_NPC_LARGE_ICONS ? kLarge : kSmall), i32(icon.cell)};
            FrFrameCreate(frame, 0, GM_NPC_OPTION_ICON, CtlImageListProc, FrParam(&ref), nullptr);
        }
        // Creating a child can end with this frame gone, so validity is tested again after each
        // creation before the frame is touched.
        if (!FrFrameIsValid(frame))
            return;
        const std::vector<TextWord> text = GmNpcCopyCoded(o->text);
        // Only a text that was present but failed validation is logged; an option with a null text
        // is created quietly without one.
        if (o->text && text.empty())
            LogPrintfA(2, "GmNpcOption: malformed text of option %u left out", value);
        const FrHandle t = FrFrameCreate(frame, 0x300, GM_NPC_OPTION_TEXT, CtlTextMlProc,
                                         FrParam(text.empty() ? nullptr : text.data()), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(t)) {
            // The same font number as the unhovered case in OnHoverChanged. Changing only one of
            // them would make the text look different after the first hover.
            FrFrameSetFont(t, 3);
            FrFrameSetMouseMask(t, 0, kNoMouse);
        }
        FrFrameSubscribe(frame, FR_MSG_HOVER_CHANGED);
    }

    // The skill id comes from the server; one beyond the skill table shows
    // neither icon nor tooltip.
    void AddSkill() {
        // Id 0 is refused along with the high ones, so 1 to CONST_SKILL_COUNT - 1 pass. The button
        // itself stays and still gets its text.
        if (extra == 0 || extra >= CONST_SKILL_COUNT) {
            LogPrintfA(2, "GmNpcOption: skill %u beyond the skill table, no icon", extra);
            return;
        }
        const FrHandle icon = FrFrameCreate(Frame(), 0x300, GM_NPC_OPTION_SKILL, GmCtlSkImageProc, 0, nullptr);
        if (!FrFrameIsValid(icon))
            return;
        FrFrameSetMouseMask(icon, 0, kNoMouse);
        FrFrameSend(icon, GM_SKIMG_MSG_SKILL, extra, 0);
        // The icon is tested again because the message just sent ran its code. With the default
        // neighbours skillTipProc is null and no tip is set.
        if (FrFrameIsValid(icon) && g_npcN->skillTipProc) {
            const u32 block[5] = {extra, 0, 1, 0, 0};
            FrFrameSetTip(icon, 0, g_npcN->skillTipProc, block, sizeof block);
            FrFrameSetTipPlacement(icon, 10, 3, FrPoint{0, 0});
        }
    }

    // Tells the layout code which icon there is and how to size it. A skill image reports a fixed
    // 32 by 32; for a sheet icon *fixed is 0 by 0, meaning that the frame's own size counts.
    // Returns null if the button has no icon.
    FrHandle Icon(FrSize* fixed) const {
        if (const FrHandle skill = FrFrameGetChild(Frame(), GM_NPC_OPTION_SKILL)) {
            *fixed = FrSize{kSkillSide, kSkillSide};
            return skill;
        }
        *fixed = FrSize{0, 0};
        return FrFrameGetChild(Frame(), GM_NPC_OPTION_ICON);
    }

    void OnPaintRequest(FrParam wparam) {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & (1u << UI_LAYER_ART)))
            return;
        // Only the hover bit selects the art, and the hovered picture has 64-unit sides instead of
        // 32. The pressed bit shows through OnMargins instead.
        const bool hovered = state & 1;
        const u32 size = hovered ? 64 : 32;
        UiArtNineGrid(Frame(), p->frame, hovered ? GM_NPC_ART_HOVERED : GM_NPC_ART, size, size, UI_LAYER_ART);
    }

    // Pressing shifts the content by one unit in both directions without resizing it: the margins
    // add up to 8 on each axis either way, 5 + 3 against 4 + 4.
    void OnMargins(FrParam lparam) {
        *reinterpret_cast<FrRect*>(lparam) = (state & 2) ? FrRect{5, 3, 3, 5} : FrRect{4, 4, 4, 4};
    }

    // The pressed bit changes the margins, so a layout pass is needed besides the repaint. Hover
    // leaves the margins alone, and OnHoverChanged invalidates only the art.
    void Restyle() {
        const FrHandle frame = Frame();
        FrFrameQueueLayout(frame);
        FrFrameInvalidateLayers(frame, 1u << UI_LAYER_ART);
    }

    void OnMouseDown(FrParam wparam) {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button != 0)
            return;
        state |= 2;
        Restyle();
    }

    // A click needs both halves: a press that began on this button and a release over it.
    // Releasing elsewhere clears the pressed look and reports nothing.
    void OnMouseUp(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0 || !(state & 2))
            return;
        state &= ~2u;
        Restyle();
        if (!m->over)
            return;
        const GmNpcOption record{type, nullptr, value, extra};
        // Comes last because the choice may close the whole window, and this button with it. The
        // record is a local with no text, valid only during the call.
        FrFrameNotifyParent(Frame(), GM_NPC_CHOSEN, FrParam(&record), 0);
    }

    void OnHoverChanged(FrParam wparam) {
        const FrHandle frame = Frame();
        auto* h = reinterpret_cast<const FrHoverChange*>(wparam);
        // A hovered child of the button counts as the button, so moving from its icon to its text
        // does not end the hover.
        const bool hovered = h->hover && FrFrameIsAncestor(frame, h->hover);
        if (hovered == bool(state & 1))
            return;
        state = hovered ? state | 1 : state & ~1u;
        // Type 0 has cell 20, so hovering selects 20 | 1 = 21 and leaving selects 20 again.
        if (const FrHandle icon = FrFrameGetChild(frame, GM_NPC_OPTION_ICON))
            FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_INDEX, GmNpcOptionIcon(type).cell | (hovered ? 1 : 0), 0);
        if (const FrHandle skill = FrFrameGetChild(frame, GM_NPC_OPTION_SKILL))
            FrFrameSend(skill, GM_SKIMG_MSG_HOVER, hovered, 0);
        if (const FrHandle text = FrFrameGetChild(frame, GM_NPC_OPTION_TEXT); FrFrameIsValid(text))
            FrFrameSetFont(text, hovered ? 5 : 3);
        if (FrFrameIsValid(frame))
            FrFrameInvalidateLayers(frame, 1u << UI_LAYER_ART);
    }

    // The icon is placed first, then the rectangle loses the icon and kIconGap, and the text gets
    // what remains. Without an icon the text has the whole client area.
    void OnResized(FrParam wparam) {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        FrSize fixed{};
        if (const FrHandle icon = Icon(&fixed)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, fixed.width, fixed.height, 0, 0, 0, 0};
            MarginsPlace(icon, 0x86, &rect, fixed.width > 0 ? &spec : nullptr);
            MarginsInsetRect(MARGINS_LEFT, &rect, kIconGap);
        }
        if (const FrHandle text = FrFrameGetChild(Frame(), GM_NPC_OPTION_TEXT))
            MarginsPlace(text, 0x22, &rect, nullptr);
    }

    // Sums icon, gap and text in width and takes the taller of the two in height. With 250 offered
    // and a skill image, the icon part is 32 + 4 = 36 and the text is offered 214; a text of 180
    // by 20 gives 216 by 32. Without an icon the height is still at least 16.
    void OnMeasure(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize fixed{};
        FrSize icon{0, 16};
        float iconWidth = 0;
        if (const FrHandle i = Icon(&fixed)) {
            icon = fixed.width > 0 ? fixed : NpcMeasure(i, m->offeredWidth, m->offeredHeight);
            iconWidth = icon.width + kIconGap;
        }
        FrSize text{};
        if (const FrHandle t = FrFrameGetChild(Frame(), GM_NPC_OPTION_TEXT))
            text = NpcMeasure(t, std::max(0.0f, m->offeredWidth - iconWidth), m->offeredHeight);
        *m->wanted = FrSize{iconWidth + text.width, std::max(icon.height, text.height)};
    }
};

// ---------------------------------------------------------------- content

struct NpcDialog : CtlObject {
    // First living option that came by event rather than from a link. Links are placed relative to
    // it; if it is destroyed, the next such option takes over the role.
    FrHandle firstStatic = 0;
    // Bit 0 is set by the first Send and never cleared, which limits a dialog to one answer.
    u32 sent = 0;
    // From w0 of the opening event, and it selects the request in Send: 1 uses send63, 0 uses
    // send87. Any other value, including this initial 2, sends nothing.
    u32 kind = 2;
    // Meaningful only while waiting is true.
    u32 remembered = 0;
    bool waiting = false;  // a web page choice waits for its answer

    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        const auto* r = reinterpret_cast<const GmNpcDialogEvent*>(*reinterpret_cast<const FrParam*>(wparam));
        // NpcInteract::OnCreate makes the same tests before it creates the view, so a window
        // opened without text never gets here.
        ASSERT_MSG(r && r->text && r->text[0], "NPC dialog without text");
        kind = r->w0;
        const std::vector<TextWord> text = GmNpcCopyCoded(r->text);
        if (text.empty())
            LogPrintfA(2, "GmNpcDialog: malformed dialog text left out");
        const FrHandle t = FrFrameCreate(frame, 0x1300, GM_NPC_TEXT, CtlTextMlProc,
                                         FrParam(text.empty() ? nullptr : text.data()), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(t))
            FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, 0xFFF0F0F0u, 0);
        FrFrameSubscribe(frame, GM_NPC_EVENT_OPTION);
        FrFrameSubscribe(frame, GM_NPC_EVENT_PAGE_DECLINED);
        FrFrameSubscribe(frame, GM_NPC_EVENT_PAGE_OPENED);
    }

    // Entry point for options from both sources. A plain button does not belong in the scrolled
    // content, so it is handed up to the window, whose AddPlain creates it; other types become
    // option buttons here.
    void Add(const GmNpcOption& o, bool fromLink) {
        const FrHandle frame = Frame();
        if (o.type == GM_NPC_TYPE_BUTTON) {
            // GmNpcLinkType yields only 11, 15, 21 or 26 for links, and this checks that none of
            // them is the plain button type.
            ASSERT_MSG(!fromLink, "a plain button from a link");
            FrFrameNotifyParent(frame, GM_NPC_PLAIN_BUTTON, FrParam(&o), 0);
            return;
        }
        const FrHandle b = FrFrameCreate(frame, 0x300, fromLink ? GM_NPC_LINK : GM_NPC_BUTTON, GmNpcOptionProc,
                                         FrParam(&o), nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(b))
            return;
        FrFrameSetUserData(b, o.value);
        if (fromLink) {
            if (FrFrameIsValid(firstStatic))
                FrFrameMoveSibling(b, 1, firstStatic);
        } else {
            FrFrameMoveSibling(b, 1, 0);
            if (!FrFrameIsValid(firstStatic))
                firstStatic = b;
        }
        FrFrameQueueLayout(frame);
    }

    // Replaces the whole set of link buttons: the old ones are destroyed, then one is added per
    // link. Options that came by event stay, and a null list only removes.
    void Relink(const CtlTextMlLinks* links) {
        const FrHandle frame = Frame();
        NpcEachChild(frame, [](FrHandle c) {
            if (FrFrameGetId(c) == GM_NPC_LINK)
                FrFrameDestroy(c);
        });
        if (!links)
            return;
        // The frame is tested on every pass because Add creates and moves children, after which
        // this frame may be gone.
        for (u32 k = 0; k < links->count && FrFrameIsValid(frame); ++k) {
            const CtlTextMlLink& l = links->links[k];
            // The encoded text is needed only until Add returns, since the new button makes its
            // own copy while it is created. A link without text is encoded with an empty string.
            const TextWord* coded = TextEncodeIdArgs(kLinkText, {TextArgStr(7, l.text ? l.text : u"")});
            const GmNpcOption o{GmNpcLinkType(u32(l.id)), reinterpret_cast<const char16_t*>(coded), u32(l.id), 0};
            Add(o, true);
        }
    }

    // Ends in one of three ways: the close value asks the window to close and sends nothing, a
    // valid web page is opened and the answer postponed, and anything else is sent at once. An
    // extra of 0 means there is no page to open.
    void Choose(const GmNpcOption& o) {
        if (o.value == GM_NPC_VALUE_CLOSE) {
            FrFrameNotifyParent(Frame(), GM_NPC_CHOSEN, 0, 0);
            return;
        }
        if (o.type == GM_NPC_TYPE_PAGE && o.extra) {
            // The page number comes from the server: one the page table
            // lacks would end the process there; the value goes at once.
            if (o.extra < kFirstPage || o.extra > kLastPage) {
                LogPrintfA(2, "GmNpcDialog: web page %u unknown, choice sent without it", o.extra);
            } else {
                // Both fields are set before the page call, so an opened or declined event raised
                // inside it already finds them. A second page choice made while waiting replaces
                // the remembered value.
                remembered = o.value;
                waiting = true;
                g_npcN->openPage(o.extra);
                return;
            }
        }
        Send(o.value);
    }

    // All answers pass through here, and the first one wins. If the player picks a page option and
    // then another option, the second is sent directly and the later page event is dropped by the
    // sent bit.
    void Send(u32 value) {
        if (sent & 1)
            return;
        sent |= 1;
        if (kind == 1)
            g_npcN->send63(value);
        else if (kind == 0)
            g_npcN->send87(value);
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code != GM_NPC_CHOSEN)
            return;
        // The same code carries different payloads, so the sender id decides the cast: the text
        // control passes its link list, which may be null, while option buttons pass a
        // GmNpcOption.
        if (n->senderId == GM_NPC_TEXT) {
            Relink(reinterpret_cast<const CtlTextMlLinks*>(n->first));
        } else if ((n->senderId == GM_NPC_BUTTON || n->senderId == GM_NPC_LINK) && n->first) {
            const GmNpcOption o = *reinterpret_cast<const GmNpcOption*>(n->first);
            Choose(o);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case GM_NPC_MSG_SEND:
            // Comes from the window's plain buttons. It goes straight to Send, so the close and
            // web page handling in Choose does not apply to them.
            Send(u32(wparam));
            return;
        case GM_NPC_EVENT_OPTION:
            if (wparam)
                Add(*reinterpret_cast<const GmNpcOption*>(wparam), false);
            return;
        case GM_NPC_EVENT_PAGE_DECLINED:
        case GM_NPC_EVENT_PAGE_OPENED:
            // Opened and declined count alike, as the remembered value is sent either way. Without
            // a pending page choice the event is ignored, and clearing the flag makes a repeated
            // event harmless.
            if (waiting) {
                waiting = false;
                Send(remembered);
            }
            return;
        default:
            return;
        }
    }

    // Options ids 1 and 2 in child order.
    template <class Fn>
    void EachOption(Fn fn) const {
        NpcEachChild(Frame(), [&](FrHandle c) {
            const u32 id = FrFrameGetId(c);
            if (id == GM_NPC_BUTTON || id == GM_NPC_LINK)
                fn(c);
        });
    }

    // Places children from the top edge downwards, with y measured from the bottom: the text, a
    // gap of one font height, then the options with kOptionGap between them. Heights and gaps must
    // stay in step with OnMeasure.
    void OnResized(FrParam wparam) {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = r->clientWidth, h = r->clientHeight;
        const float font = FrFrameGetFontHeight(Frame());
        float y = h;
        if (const FrHandle t = FrFrameGetChild(Frame(), GM_NPC_TEXT)) {
            const float th = NpcMeasure(t, w, kTall).height;
            FrFrameSetRect(t, FrPoint{0, h - th}, FrSize{w, th});
            y = h - th;
        }
        y -= font;
        // Options are centred and at most 250 wide: a client width of 300 gives c = 250 and x =
        // 25, a width of 200 gives c = 200 and x = 0.
        const float c = std::min(w, kMaxOptionWidth), x = (w - c) / 2;
        bool first = true;
        EachOption([&](FrHandle b) {
            if (!first)
                y -= kOptionGap;
            first = false;
            const float bh = NpcMeasure(b, c, kTall).height;
            y -= bh;
            FrFrameSetRect(b, FrPoint{x, y}, FrSize{c, bh});
        });
    }

    // Wants the full offered width and whatever height the content needs, ignoring the offered
    // height. Text of 80, font height 16 and two options of 24 give 80 + 16 + 48 + 4 = 148. At
    // that height OnResized puts the text at 68 and the options at 28 and 0, filling it exactly.
    void OnMeasure(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const float w = m->offeredWidth;
        float height = FrFrameGetFontHeight(Frame());
        if (const FrHandle t = FrFrameGetChild(Frame(), GM_NPC_TEXT))
            height += NpcMeasure(t, w, kTall).height;
        const float c = std::min(w, kMaxOptionWidth);
        u32 count = 0;
        EachOption([&](FrHandle b) {
            height += NpcMeasure(b, c, kTall).height;
            ++count;
        });
        // count is unsigned, so without this test an empty list would compute 0 - 1 and ask for a
        // gigantic height.
        if (count > 1)
            height += kOptionGap * float(count - 1);
        *m->wanted = FrSize{w, height};
    }
};

// ---------------------------------------------------------------- window

struct NpcInteract : CtlObject {
    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        const auto* r = reinterpret_cast<const GmNpcDialogEvent*>(*reinterpret_cast<const FrParam*>(wparam));
        // Returning here leaves an empty window and keeps the assertion in NpcDialog::OnCreate
        // from firing.
        if (!r || !r->text || !r->text[0]) {
            LogPrintfA(2, "GmNpcInteract: opened without a dialog");
            return;
        }
        // For an agent that is no longer live the window opens without a name line, but the dialog
        // still appears.
        if (g_npcN->agentLive(r->agent))
            AddName(r->w0, r->agent);
        if (!FrFrameIsValid(frame))
            return;
        const CtlViewContent content{0, GmNpcDialogProc, FrParam(r)};
        FrFrameCreate(frame, 0x8300, GM_NPC_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
    }

    // The kind decides both the source and the format of the name. Kind 0 gives plain text, set
    // after the control exists; kind 1 gives coded text, validated and then passed as the create
    // parameter. Other kinds, or a missing name, create no control, and the layout then leaves no
    // room for it.
    void AddName(u32 kind, u32 agent) {
        const FrHandle frame = Frame();
        FrHandle name = 0;
        if (kind == 0) {
            const char16_t* plain = g_npcN->gadgetName(agent);
            if (!plain)
                return;
            name = FrFrameCreate(frame, 0, GM_NPC_NAME, CtlTextProc, 0, nullptr);
            if (FrFrameIsValid(name))
                CtlTextSetPlainText(name, plain);
        } else if (kind == 1) {
            const TextWord* coded = g_npcN->characterName(agent);
            if (!coded || !TextIsValidCoded(coded))
                return;
            name = FrFrameCreate(frame, 0, GM_NPC_NAME, CtlTextProc, FrParam(coded), nullptr);
        }
        if (FrFrameIsValid(name))
            FrFrameSetFont(name, 8);
    }

    void AddPlain(const GmNpcOption& o) {
        const std::vector<TextWord> text = GmNpcCopyCoded(o.text);
        const FrHandle b = FrFrameCreate(Frame(), 0x8300, GM_NPC_BUTTON, UiCtlBtnProc,
                                         FrParam(text.empty() ? nullptr : text.data()), nullptr);
        if (!FrFrameIsValid(b))
            return;
        // The only place where the button keeps its value; OnChildNotify reads it back on a click
        // and sends it to the view.
        FrFrameSetUserData(b, o.value);
        FrFrameMoveSibling(b, 0, 0);
        FrFrameQueueLayout(Frame());
    }

    // Connects the content and the button row. A clicked plain button passes its value down to the
    // dialog, which holds the send state; a choice reported by the view closes the window whatever
    // its payload; a plain button option from the view is added to the row.
    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == GM_NPC_BUTTON && n->code == CTL_BTN_CLICKED) {
            if (const FrHandle view = FrFrameGetChild(frame, GM_NPC_VIEW))
                FrFrameSend(view, GM_NPC_MSG_SEND, FrFrameGetUserData(n->sender), 0);
        } else if (n->senderId == GM_NPC_VIEW && n->code == GM_NPC_CHOSEN) {
            FrFrameClose(frame);
        } else if (n->senderId == GM_NPC_VIEW && n->code == GM_NPC_PLAIN_BUTTON && n->first) {
            AddPlain(*reinterpret_cast<const GmNpcOption*>(n->first));
        }
    }

    template <class Fn>
    void EachButton(Fn fn) const {
        NpcEachChild(Frame(), [&](FrHandle c) {
            if (FrFrameGetId(c) == GM_NPC_BUTTON)
                fn(c);
        });
    }

    // Stacks three bands, with y measured from the bottom: buttons at 0, the name at the top and
    // the view between them. At 300 by 400, with a name height of 20 and a font height of 16, the
    // view ends at 364; above a 30-high button row it gets 334.
    void OnResized(FrParam wparam) {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = r->clientWidth, h = r->clientHeight;
        float a = h;
        if (const FrHandle name = FrFrameGetChild(Frame(), GM_NPC_NAME)) {
            const FrSize s = NpcMeasure(name, w, h);
            FrFrameSetRect(name, FrPoint{0, h - s.height}, FrSize{w, s.height});
            a = h - s.height - FrFrameGetFontHeight(Frame());
        }
        float x = w, row = 0;
        // Fills the row from the right edge. At width 300, buttons wanting 80 and 120 become 100
        // and 120 wide and start at x = 200 and x = 80.
        EachButton([&](FrHandle b) {
            const FrSize s = NpcMeasure(b, w, h);
            const float bw = std::max(kMinButton, s.width);
            x -= bw;
            FrFrameSetRect(b, FrPoint{x, 0}, FrSize{bw, s.height});
            row = std::max(row, s.height);
        });
        // The height is clamped to 0 for a window too low to hold both the name and the button
        // row.
        if (const FrHandle view = FrFrameGetChild(Frame(), GM_NPC_VIEW))
            FrFrameSetRect(view, FrPoint{0, row}, FrSize{w, std::max(0.0f, a - row)});
    }

    void OnMeasure(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        float buttons = 0, row = 0;
        EachButton([&](FrHandle b) {
            const FrSize s = NpcMeasure(b, m->offeredWidth, m->offeredHeight);
            buttons += std::max(kMinButton, s.width);
            row = std::max(row, s.height);
        });
        // Settled before the name and the view are measured, since their heights depend on it.
        // Buttons of 100 and 120 stay under the minimum and give 272; three of 100 give 300.
        const float width = std::max(kMinWindowWidth, buttons);
        float name = 0;
        if (const FrHandle n = FrFrameGetChild(Frame(), GM_NPC_NAME))
            name = NpcMeasure(n, width, m->offeredHeight).height;
        const float used = row + name + FrFrameGetFontHeight(Frame());
        float view = 0;
        // The view is measured last because it is offered only what the other bands leave, up to
        // 350. With 66 used, an offered height of 600 gives it 350 and an offered height of 300
        // gives it 234.
        if (const FrHandle v = FrFrameGetChild(Frame(), GM_NPC_VIEW))
            view = NpcMeasure(v, width, std::min(kMaxViewHeight, std::max(0.0f, m->offeredHeight - used))).height;
        *m->wanted = FrSize{width, used + view};
    }
};

}  // namespace

// Validates before measuring or copying, and returns an owned copy with a terminating 0. Null or
// malformed input gives an empty vector, while a valid text always has at least the terminator, so
// callers can take empty() as failure.
std::vector<TextWord> GmNpcCopyCoded(const char16_t* text) {
    const auto* coded = reinterpret_cast<const TextWord*>(text);
    if (!coded || !TextIsValidCoded(coded))
        return {};
    std::vector<TextWord> out(coded, coded + TextCodedLen(coded));
    out.push_back(0);
    return out;
}

// Callers must test sheet rather than cell to see whether there is an icon, because cell 0 is a
// real picture: type 11 uses it on the small sheet. The range test comes first, so a type of 29 or
// more never indexes the table.
GmNpcIcon GmNpcOptionIcon(u32 type) {
    if (type >= std::size(kNpcIcons) || kNpcIcons[type].sheet == 0)
        return {0, 0};
    const NpcIconRow& r = kNpcIcons[type];
    return {r.sheet == kLarge ? GM_NPC_LARGE_ICONS : GM_NPC_SMALL_ICONS, r.cell};
}

// Maps a link's id to the option type that supplies its icon. Id 128 becomes type 15, which is
// cell 2 of the small sheet; an unlisted id becomes type 11, cell 0 of the same sheet.
u32 GmNpcLinkType(u32 linkValue) {
    switch (linkValue) {
    case 127: return 26;
    case 128: return 15;
    case 130: return 21;
    default: return 11;
    }
}

const GmNpcNeighbours* GmNpcDefaultNeighbours() {
    return &kNpcDefaults;
}
void GmNpcSetNeighbours(const GmNpcNeighbours* n) {
    // Only the pointer is kept, so the table passed in must outlive its use. Passing null restores
    // the defaults.
    g_npcN = n ? n : &kNpcDefaults;
}
const GmNpcNeighbours& GmNpcN() {
    return *g_npcN;
}

u32 GmNpcInteractProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<NpcInteract>(msg, wparam, lparam);
}

u32 GmNpcDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<NpcDialog>(msg, wparam, lparam);
}

// The two class messages manage the shared icon sheets and never reach an instance; all others go
// to the NpcOption behind the frame.
u32 GmNpcOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&g_npcSheets.live, "GmNpcOption", __LINE__);
        // The last argument has to cover the highest cell in kNpcIcons plus its hover twin: 24 | 1
        // = 25 fits 26 here, and 20 | 1 = 21 fits 22 on the small sheet.
        g_npcSheets.large = UiArtImageList(GM_NPC_LARGE_ICONS, 32, 32, 256, 128, 26);
        g_npcSheets.small = UiArtImageList(GM_NPC_SMALL_ICONS, 16, 16, 128, 64, 22);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&g_npcSheets.live, "GmNpcOption", __LINE__);
        HandleClose(g_npcSheets.large);
        HandleClose(g_npcSheets.small);
        // Cleared after closing, so NpcSheet returns null rather than a closed handle until the
        // class registers again.
        g_npcSheets.large = g_npcSheets.small = nullptr;
        return 0;
    default:
        return CtlInstanceProc<NpcOption>(msg, wparam, lparam);
    }
}
