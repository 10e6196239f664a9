/*
 * Fills a developer window with one long list of text samples and shows no way to edit them. When
 * the frame attaches, the window procedure lets the rest of the chain run first and then builds a
 * view whose content is a frame list. For each text style the list gets a sample line and a
 * written report, and after the styles come the named colours, shown through markup. The report
 * writer touches no frames and works from the values handed to it, apart from its name tables, so
 * it can be called without the window.
 */
#include "Ui/Dialogs/DlgDevText.h"

#include <cstdio>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

constexpr u32 kViewStyle = 0x8380;
constexpr u32 kDlgFlags = UI_DLG_CLOSE | UI_DLG_TITLE;
constexpr u32 kLiteralText = 8;

// There are twelve names for the fifteen styles listed, so styles 12 to 14 are reported with "?"
// as their name.
const char* const kStyleNames[12] = {
    "BODY",   "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",  "CONTROL_DISABLED", "CONTROL_HIGHLIGHT",
    "TITLEBAR", "HEADER_1",    "HEADER_2",        "BANNER_SUB", "BANNER",         "CINECAPTION",
};
const char* const kFontNames[8] = {
    "BODY", "BODY_EMPHASIS", "TITLEBAR", "HEADER_1", "HEADER_2", "CINECAPTION", "BANNER_SUB", "BANNER",
};
struct Effect {
    u32 bit;
    const char* name;
};
// The table runs from the lowest bit up, and the report names the effects in this order.
const Effect kEffects[9] = {
    {0x1, "Bold"},   {0x2, "Hotkey"},         {0x4, "Inverse"},     {0x8, "Outline"},   {0x10, "Shadow"},
    {0x20, "Shadow Inverse"}, {0x40, "Shadow Soft"}, {0x80, "Strikeout"}, {0x100, "Underline"},
};
const char* const kColours[DLG_DEVTEXT_COLOURS] = {
    "@CinName",   "@ItemCommon", "@ItemEnhance", "@ItemUncommon", "@ItemRare",
    "@ItemUnique", "@ItemDull",  "@ItemBasic",   "@ItemBonus",    "@ItemAssign",
    "@ItemCustom", "@ItemRestrict", "@Label",    "@Quest",        "@Warning",
};
// Report lines: red 254, green 240, blue 199, opaque.
constexpr u32 kReportColour = 0xFFFEF0C7u;

// Widens byte by byte and adds no terminator, so calls can be chained. The cast through unsigned
// char keeps bytes above 127 from being sign-extended into the 0xFF80 range.
void Append(TArray<char16_t>* out, const char* text) {
    for (; *text; ++text)
        out->Push(char16_t(static_cast<unsigned char>(*text)));
}

template <class... A>
void AppendF(TArray<char16_t>* out, const char* format, A... args) {
    // One call adds at most 255 characters; snprintf cuts off what is longer and still terminates
    // the buffer.
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    Append(out, buf);
}

// Wraps plain characters as coded text by passing them as the first string argument of text 8, for
// calls that take coded text instead of a string.
const TextWord* Literal(const char16_t* text) {
    return TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

FrHandle View(FrHandle frame) {
    return FrFrameGetChild(frame, 0);
}

void Build(FrHandle frame) {
    FrFramePushProc(frame, UiCtlDlgProc, kDlgFlags);
    FrFrameSetTitle(frame, Literal(u"DlgDevText"));
    const CtlViewContent content{0, CtlFrameListProc, 0};
    const FrHandle view =
        FrFrameCreate(frame, kViewStyle, 0, UiCtlViewProc, FrParam(&content), nullptr);
    const FrHandle list = CtlViewGetContent(view);
    // Ids run on through both loops: style i takes 2i for its sample and 2i + 1 for its report,
    // ending at 29, and the colours follow with 30 to 44.
    u32 id = 0;
    for (u32 i = 0; i < DLG_DEVTEXT_STYLES; ++i) {
        const CtlFrameListItem sample{0, id++, CtlTextProc,
                                      FrParam(TextEncodeId(DLG_DEVTEXT_SAMPLE_TEXT))};
        // The style index doubles as the font index here, and again when the line height is read
        // for the report.
        FrFrameSetFont(CtlFrameListAddItem(list, &sample), i);

        const ConstTxtStyleRecord* rec = ConstTxtStyleGet(i);
        const DlgDevTextStyle style{rec->font, rec->flags, rec->red, rec->green, rec->blue,
                                    FrFontGetHeight(i)};
        TArray<char16_t> report;
        DlgDevTextStyleReport(i, style, &report);
        const CtlFrameListItem line{0, id++, CtlTextProc, 0};
        const FrHandle text = CtlFrameListAddItem(list, &line);
        CtlTextSetPlainText(text, report.Ptr());
        u32 colour = kReportColour;
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }
    for (const char* name : kColours) {
        // The longest name, "@ItemRestrict", has 13 characters and makes 34 with the markup, so
        // both buffers of 64 have room for it and the terminator.
        char buf[64];
        std::snprintf(buf, sizeof buf, "<c=%s>%s</c>", name, name);
        char16_t wide[64];
        u32 n = 0;
        for (; buf[n]; ++n)
            wide[n] = char16_t(buf[n]);
        wide[n] = 0;
        const CtlFrameListItem line{0, id++, CtlTextMlProc, 0};
        const FrHandle text = CtlFrameListAddItem(list, &line);
        FrFrameSetFont(text, DLG_DEVTEXT_MARKUP_FONT);
        FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(Literal(wide)), 0);
    }
}

}  // namespace

const char* DlgDevTextColourName(u32 index) {
    ASSERT_MSG(index < DLG_DEVTEXT_COLOURS, "named colour index");
    return kColours[index];
}

void DlgDevTextStyleReport(u32 index, const DlgDevTextStyle& style, TArray<char16_t>* out) {
    // Earlier contents are dropped, so a caller may reuse one array for several reports.
    out->Truncate(0);
    out->SetChunk(128);
    AppendF(out, "    * Style: %s (%d)\n    * Font: %s (%d)\n",
            index < 12 ? kStyleNames[index] : "?", int(index),
            style.font < 8 ? kFontNames[style.font] : "?", int(style.font));
    AppendF(out, "    * Effects: %#x", style.effects);
    if (style.effects) {
        Append(out, " (");
        // Splits the effects into bits with a name and the rest. For 0x11 the list reads "(Bold,
        // Shadow)": after Bold, 0x10 is still left and a comma follows, and after Shadow nothing
        // is left. For 0x201 it reads "(Bold, ?)", and for 0x200 just "(?)".
        u32 known = 0;
        for (const Effect& e : kEffects)
            known |= e.bit & style.effects;
        u32 left = known;
        for (const Effect& e : kEffects) {
            if (!(style.effects & e.bit))
                continue;
            left &= ~e.bit;
            Append(out, e.name);
            // The last known name closes the list unless unnamed bits follow.
            Append(out, left || (style.effects & ~known) ? ", " : ")");
        }
        if (style.effects & ~known)
            Append(out, "?)");
    }
    Append(out, "\n");
    AppendF(out, "    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", style.red, style.green, style.blue,
            style.red, style.green, style.blue);
    AppendF(out, "    * Height: %.1f\n\n", double(style.height));
    out->Push(0);
}

u32 DlgDevTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_WINDOW;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The frame may be gone once the chain has handled the attach, so it is checked before
        // children are added.
        if (FrFrameIsValid(msg->frame))
            Build(msg->frame);
        return r;
    }
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The window asks for whatever size its view wants within the offered space. Until the
        // view exists, the chain answers instead.
        const FrHandle view = View(msg->frame);
        if (!view)
            break;
        FrFrameMeasure(r->wanted, view, {r->offeredWidth, r->offeredHeight});
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
