// The animation monitor, its rows and the colour overlay.
#include "Ui/Game/GmAnim.h"

#include <algorithm>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Game/GmViewDev.h"

namespace {

constexpr u32 kAllMouse = 0xFFFFFFFFu;
constexpr TextId kLiteralText = 8;
constexpr const char16_t* kCaptions[4] = {u"Agent", u"Name", u"Sequence", u"Animation"};
constexpr u32 kTopWindow = 0x20;
constexpr u32 kCellStyle = FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;
constexpr u32 kOverlayStage = 7, kOverlayStageFlags = 18, kOverlayMaterialFlags = 992;

// Wraps a plain string as the only argument of an encoded text, the form that titles and captions
// are set with.
const TextWord* Literal(const char16_t* text) {
    return TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

const GmAnimRecord* RecordOf(FrParam p) {
    return reinterpret_cast<const GmAnimRecord*>(p);
}

// The colour travels by address and the flags by value. This suits CtlTextProc frames only; the
// name cell is another control with its own messages.
void StyleText(FrHandle text, u32 colour) {
    FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, GM_ANIM_TEXT_FORMAT, 0);
}

// ---------------------------------------------------------------- row

class AnimRow : public UiCtlBase {
public:
    // Creates the cells under ids 0 to 3, by which the other methods find them, and then fills
    // them from the record given at creation. The row is tested again on each pass and after the
    // loop, as it may be gone once a child has been created.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        for (u32 k = 0; k < 4 && FrFrameIsValid(frame); ++k) {
            // A cell's decoded text lays the row out again.
            const FrHandle cell = FrFrameCreate(frame, kCellStyle, k, k == 1 ? CtlTextMlProc : CtlTextProc, 0, nullptr);
            if (!FrFrameIsValid(cell))
                continue;
            if (k == 1) {
                FrFrameSend(cell, CTLTEXTML_MSG_TEXT_COLOUR, GM_ANIM_CELL_COLOUR, 0);
                FrFrameSend(cell, CTLTEXTML_MSG_FORMAT_FLAGS, GM_ANIM_TEXT_FORMAT, 0);
            } else {
                StyleText(cell, GM_ANIM_CELL_COLOUR);
            }
            FrFrameSetMouseMask(cell, 0, kAllMouse);
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetMouseMask(frame, 0, kAllMouse);
        // wparam points at the creation parameter, which is itself the record's address; a null at
        // either level leaves the cells empty.
        if (wparam)
            if (const FrParam param = *reinterpret_cast<const FrParam*>(wparam))
                Set(RecordOf(param));
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = s->clientWidth;
        for (u32 k = 0; k < 4; ++k)
            if (const FrHandle cell = FrFrameGetChild(Frame(), k))
                FrFrameSetRect(cell, FrPoint{GmAnimColumnX[k] * w, 0}, FrSize{GmAnimCellWidth(k, w), s->clientHeight});
    }

    // Measures each cell at the width OnResized will give it, so wrapped names are counted at
    // their true height, and asks for the tallest.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const float w = m->offeredWidth;
        for (u32 k = 0; k < 4; ++k) {
            const FrHandle cell = FrFrameGetChild(Frame(), k);
            if (!cell)
                continue;
            FrSize size{};
            FrFrameMeasure(&size, cell, FrSize{std::max(GmAnimCellWidth(k, w), 0.0f), m->offeredHeight});
            // Carried over from earlier measures, so a row grows for a longer text but does not
            // shrink again for a shorter one.
            m_tallest = std::max(m_tallest, size.height);
        }
        *m->wanted = FrSize{-1, m_tallest};
    }

    u32 OnRecord(FrParam wparam) {
        if (wparam)
            Set(RecordOf(wparam));
        return 0;
    }

    // The row's handler returns a value and is entered as an answer; the monitor's handlers for
    // its events return nothing and are entered as observers.
    static constexpr UiCtlMsgEntry<AnimRow> kMessages[] = {
        UiCtlAnswer(GM_DEV_EVENT_ANIM, &AnimRow::OnRecord),
    };

private:
    // The agent number is written at each record, but a null name, sequence or animation leaves
    // the text already in that cell.
    void Set(const GmAnimRecord* r) {
        const FrHandle frame = Frame();
        if (const FrHandle cell = FrFrameGetChild(frame, 0))
            CtlTextSetText(cell, TextEncodeIdArgs(GM_ANIM_AGENT_TEXT, {TextArgNum(TEXT_ARG_NUM_FIRST, r->agent)}));
        if (const FrHandle cell = FrFrameGetChild(frame, 1); cell && r->name)
            FrFrameSend(cell, CTLTEXTML_MSG_SET_TEXT, FrParam(r->name), 0);
        if (const FrHandle cell = FrFrameGetChild(frame, 2); cell && r->sequence)
            CtlTextSetText(cell, r->sequence);
        if (const FrHandle cell = FrFrameGetChild(frame, 3); cell && r->animation)
            CtlTextSetText(cell, r->animation);
    }

    float m_tallest = 0;
};

// ---------------------------------------------------------------- monitor

class AnimMonitor : public UiCtlBase {
public:
    // Builds captions, divider and the scrolled list before subscribing, so that the first record
    // finds a list to go into. The frame is tested again after the children are made, since it may
    // not have survived that.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetTitle(frame, Literal(u"Animation Monitor"));
        for (u32 k = 0; k < 4 && FrFrameIsValid(frame); ++k) {
            const FrHandle caption = FrFrameCreate(frame, 0x20300, GM_ANIM_CAPTION_FIRST + k, CtlTextProc, 0, nullptr);
            if (!FrFrameIsValid(caption))
                continue;
            StyleText(caption, GM_ANIM_CAPTION_COLOUR);
            CtlTextSetText(caption, Literal(kCaptions[k]));
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x300, GM_ANIM_DIVIDER, UiCtlDividerProc, 0, nullptr);
        // The view creates the list as its own content, which is why GmAnimMonitorList goes
        // through the view to reach it.
        const CtlViewContent content{FR_STYLE_FILL_PARENT, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8300, GM_ANIM_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFramePushProc(frame, UiCtlDlgProc, GM_ANIM_SKIN);
        if (FrFrameIsValid(view))
            FrFrameSetMouseMask(view, 0, kAllMouse);
        FrFrameSubscribe(frame, GM_DEV_EVENT_ANIM);
        FrFrameSubscribe(frame, GM_DEV_EVENT_ANIM_END);
        // Starts disabled, as there are no rows yet; OnRecord enables the frame with a new row and
        // OnRowEnd disables it when the list runs empty.
        FrFrameEnable(frame, 0);
    }

    void OnQueryClose(FrParam lparam) override {
        FrFrameEnable(Frame(), 0);
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = 1;
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float w = s->clientWidth, h = s->clientHeight;
        const FrHandle first = FrFrameGetChild(frame, GM_ANIM_CAPTION_FIRST);
        // Without a first caption the line height is 0, and the view then gets the full height.
        const float line = first ? FrFrameGetFontHeight(first) : 0.0f;
        for (u32 k = 0; k < 4; ++k) {
            const FrHandle caption = FrFrameGetChild(frame, GM_ANIM_CAPTION_FIRST + k);
            if (!caption)
                continue;
            // A caption runs on to the right edge instead of stopping at its column's width: at a
            // width of 400, caption 1 starts at 40 and is 360 wide.
            const float x = GmAnimColumnX[k] * w;
            FrFrameSetRect(caption, FrPoint{x, h - line}, FrSize{std::max(w - x, 0.0f), line});
        }
        // What is left after one caption line is taken off goes to the divider and the view.
        FrRect r{0, 0, w, h};
        MarginsInsetRect(MARGINS_TOP, &r, line);
        if (const FrHandle divider = FrFrameGetChild(frame, GM_ANIM_DIVIDER))
            MarginsPlace(divider, 304, &r, nullptr);
        if (const FrHandle view = FrFrameGetChild(frame, GM_ANIM_VIEW))
            MarginsPlace(view, 96, &r, nullptr);
    }

    void OnRecord(FrParam wparam) {
        if (!wparam)
            return;
        const GmAnimRecord* r = RecordOf(wparam);
        const FrHandle list = GmAnimMonitorList(Frame());
        if (!list)
            return;
        // The agent number doubles as the list item's id, which keeps it to one row for each
        // agent.
        FrHandle row = CtlFrameListGetItem(list, r->agent);
        if (!row) {
            // The record is also the new row's creation parameter, so a fresh row is filled on
            // attach and once more by the send below, with the same texts.
            const CtlFrameListItem item{0x300, r->agent, GmAnimRowProc, wparam};
            row = CtlFrameListAddItem(list, &item);
            if (!FrFrameIsValid(Frame()))
                return;
            // Reached only for a new row: a further record for an agent already listed does not
            // enable a monitor that OnQueryClose has disabled.
            FrFrameEnable(Frame(), 1);
        }
        if (row && FrFrameIsValid(row))
            FrFrameSend(row, GM_DEV_EVENT_ANIM, wparam, 0);
    }

    void OnRowEnd(FrParam wparam) {
        // Here wparam is the agent number itself and not a pointer to a record, so 0 is not
        // treated as missing.
        const u32 agent = u32(wparam);
        const FrHandle list = GmAnimMonitorList(Frame());
        if (!list || !CtlFrameListGetItem(list, agent))
            return;
        FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, agent, 0);
        // Both handles are tested again because the removal may have taken either frame with it.
        if (FrFrameIsValid(list) && FrFrameIsValid(Frame()))
            FrFrameEnable(Frame(), CtlFrameListIsEmpty(list) ? 0 : 1);
    }

    static constexpr UiCtlMsgEntry<AnimMonitor> kMessages[] = {
        UiCtlObserve(GM_DEV_EVENT_ANIM, &AnimMonitor::OnRecord),
        UiCtlObserve(GM_DEV_EVENT_ANIM_END, &AnimMonitor::OnRowEnd),
    };
};

// ---------------------------------------------------------------- overlay

struct Overlay {
    HGrMaterial material;
};

void OverlayCreate(const FrMessage* msg, FrParam wparam) {
    // As with the rows, wparam points at the creation parameter, which here is the address of a
    // colour. A null at either level counts as colour 0.
    const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
    const u32 colour = param ? *reinterpret_cast<const u32*>(param) : 0u;
    FrFrameSetMouseMask(msg->frame, 0, kAllMouse);
    // The colour comes with the agent view's event: none draws nothing.
    if (colour == 0) {
        LogPrintfA(2, "GmOverlay: no colour, nothing drawn");
        return;
    }
    HGrTexture texture = FrGr().buildColorTexture(colour, 0);
    if (!texture)
        return;
    const u32 stage = kOverlayStage, flags = kOverlayStageFlags;
    const HGrMaterial material =
        FrGr().materialCreate(1, &texture, &stage, &flags, nullptr, nullptr, kOverlayMaterialFlags, 0);
    // The local texture handle is given up whether or not the material was made. A null material
    // ends up in the slot as null, which the paint and detach branches both test for.
    HandleClose(texture);
    *msg->instance = reinterpret_cast<void*>(material);
}

}  // namespace

// Left edges of the columns as fractions of the width, shared by the captions and the row cells so
// that they line up.
const float GmAnimColumnX[4] = {0.0f, 0.1f, 0.45f, 0.625f};

// The first three columns stop 0.015 of the width short of the next one's left edge: column 0 ends
// at 0.085 and column 1 starts at 0.1.
float GmAnimCellWidth(u32 column, float width) {
    switch (column) {
    case 0: return 0.085f * width;
    case 1: return 0.335f * width;
    case 2: return 0.16f * width;
    default: return width - 0.61f * width;
    }
}

// Gives 0 for a null monitor and for one without its view, so callers need a single test.
FrHandle GmAnimMonitorList(FrHandle monitor) {
    const FrHandle view = monitor ? FrFrameGetChild(monitor, GM_ANIM_VIEW) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

u32 GmAnimMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        // Adds the style bit to what the query already holds, then lets the default procedure
        // finish. The query is handled here, ahead of the dispatch to an AnimMonitor.
        if (wparam)
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= kTopWindow;
        return FrFrameDefProc(msg, wparam, lparam);
    }
    return UiCtlInstanceProc<AnimMonitor>(msg, wparam, lparam);
}

u32 GmAnimRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<AnimRow>(msg, wparam, lparam);
}

u32 GmOverlayProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        *msg->instance = nullptr;
        // The slot was cleared just before, because OverlayCreate returns early without writing it
        // when there is no colour or no texture.
        OverlayCreate(msg, wparam);
        return 0;
    case FR_MSG_DETACH:
        if (msg->instance && *msg->instance) {
            HandleClose(reinterpret_cast<HGrMaterial>(*msg->instance));
            *msg->instance = nullptr;
        }
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (wparam && msg->instance && *msg->instance) {
            const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
            // Stretches the material over the whole painted size. The texture is a single colour,
            // so the direction of the texture coordinates makes no visible difference.
            FrFrameAddQuad(msg->frame, FrRect{0, 0, p->width, p->height},
                           reinterpret_cast<HGrMaterial>(*msg->instance), FrUv{1, 1}, FrUv{0, 0}, GM_OVERLAY_LAYER,
                           nullptr);
        }
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
