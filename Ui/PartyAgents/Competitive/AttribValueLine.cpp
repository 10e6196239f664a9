/*
 * Builds one row that shows a single number of the character record, with a label and a tooltip
 * chosen by its line type. The attach message allocates the Row, stores it in the frame's instance
 * slot and creates the stat control that does the drawing; detach deletes it. After that the row
 * is driven by two notices, both of which carry the record and end in Refresh. Size messages are
 * passed on to the stat control, which is child 0.
 */
#include "Ui/PartyAgents/Competitive/AttribValueLine.h"

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiTip.h"

namespace {

struct LineType {
    u32 label, tip;
    u32 value;  // 1-6, in record order
};
// Indexed by line type. Type 0 has value 5, so Refresh reads values[4]; type 5 has value 1 and
// reads values[0].
constexpr LineType kTypes[ATTRIB_VALUE_LINE_TYPES] = {
    {68595, 68596, 5}, {61663, 63127, 2}, {68598, 68599, 6}, {59949, 63129, 4}, {59950, 63130, 3}, {61664, 63131, 1},
};
constexpr u32 kNoTip = 100267, kTipStyle = 1024, kZeroText = 63456;
constexpr u32 kStatStyle = 0x300, kPlace = 0x60, kMeasure = 0x14;

struct Row {
    FrHandle frame = 0;
    u32 type = ATTRIB_VALUE_LINE_TYPES;
};

Row* Of(const FrMessage* msg) {
    return msg->instance ? static_cast<Row*>(*msg->instance) : nullptr;
}

// Does nothing without a record, a stat child or a valid type, so callers need not test for these.
void Refresh(const Row* r, const ChCliSummary* record) {
    const FrHandle stat = FrFrameGetChild(r->frame, 0);
    if (!record || !stat || r->type >= ATTRIB_VALUE_LINE_TYPES)
        return;
    const u32 value = record->values[kTypes[r->type].value - 1];
    // Only type 3 replaces a zero by a text; the other types show the number 0.
    if (value != 0 || r->type != 3)
        FrFrameSend(stat, UI_STAT_MSG_SET_NUMBER, FrParam(i32(value)), 0);
    else
        FrFrameSend(stat, UI_STAT_MSG_SET_VALUE, FrParam(TextEncodeId(kZeroText)), 0);
}

void Attach(Row* r, const u32* type) {
    const FrHandle frame = r->frame;
    if (type && *type < ATTRIB_VALUE_LINE_TYPES)
        r->type = *type;
    const FrHandle stat = FrFrameCreate(frame, kStatStyle, 0, UiCtlStatProc, 0, nullptr);
    // Creating the child can end the frame, and detach deletes r, so r must not be touched once
    // the frame is gone.
    if (!FrFrameIsValid(frame))
        return;
    if (FrFrameIsValid(stat) && r->type < ATTRIB_VALUE_LINE_TYPES) {
        const LineType& t = kTypes[r->type];
        FrFrameSend(stat, UI_STAT_MSG_SET_LABEL, FrParam(TextEncodeId(t.label)), 0);
        if (t.tip != kNoTip) {
            const TextWord* tip = TextEncodeId(t.tip);
            FrFrameSetTip(stat, kTipStyle, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
            FrFrameSetTipPlacement(stat, 12, 3, {0, 0});
        }
        // The record may have arrived before this row, and the notices subscribed to below only
        // tell of later changes.
        if (ChCliGetContext())
            Refresh(r, ChCliGetContextHead());
    }
    FrFrameSubscribe(frame, NOTICE_EVENT_SUMMARY_CREATED);
    FrFrameSubscribe(frame, NOTICE_EVENT_SUMMARY_VALUES);
}

}  // namespace

u32 AttribValueLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        auto* r = new Row;
        r->frame = msg->frame;
        *msg->instance = r;
        // wparam points to the creation parameter, which in turn points to the line type; either
        // may be null.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        Attach(r, reinterpret_cast<const u32*>(param));
        return 0;
    }
    case FR_MSG_DETACH:
        if (Row* r = Of(msg)) {
            delete r;
            *msg->instance = nullptr;
        }
        return 0;
    default:
        break;
    }
    Row* r = Of(msg);
    if (!r)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case NOTICE_EVENT_SUMMARY_CREATED:
    case NOTICE_EVENT_SUMMARY_VALUES:
        Refresh(r, reinterpret_cast<const ChCliSummary*>(wparam));
        return 0;
    case FR_MSG_RESIZED:
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam))
            if (const FrHandle stat = FrFrameGetChild(msg->frame, 0)) {
                FrRect rect{0, 0, s->clientWidth, s->clientHeight};
                MarginsPlace(stat, kPlace, &rect, nullptr);
            }
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam)) {
            FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
            FrSize size{};
            if (const FrHandle stat = FrFrameGetChild(msg->frame, 0))
                MarginsMeasure(stat, kMeasure, &rect, &size, nullptr);
            *m->wanted = size;
        }
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
