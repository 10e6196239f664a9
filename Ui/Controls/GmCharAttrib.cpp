/*
 * Provides two frame procedures, one for a tooltip about an attribute and one for a stat with its
 * label and number. Both create a child control on attach, keep their data in the instance word,
 * redraw when a subscribed message concerns them and free the data on detach. Game values come
 * through the hook table, so GmClientInstall has to run before either frame is attached.
 */
#include "Ui/Controls/GmCharAttrib.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiTip.h"

namespace {

// Only the pointer is kept, so the installed table must outlive its use here.
const GmClientHooks* g_hooks = nullptr;

const GmClientHooks& Hooks() {
    ASSERT_MSG(g_hooks != nullptr, "character client hooks are not installed");
    return *g_hooks;
}

constexpr u32 kChildStyle = 640;
constexpr float kTipWidth = 400;
// One past the highest stat the attach accepts (14), so it matches no real stat.
constexpr u32 kNoStat = 15;

// A literal item: word 3, the characters, word 1.
void AppendLiteral(TArray<TextWord>* buf, const char16_t* text) {
    // Drops the old terminator so that the item joins the string instead of landing behind its
    // end. A new one is pushed last, which leaves the buffer complete after each append: "<br>"
    // adds 1 + 4 + 1 words before it.
    if (buf->Count() && (*buf)[buf->Count() - 1] == 0)
        buf->Truncate(buf->Count() - 1);
    buf->Push(TextWord(CONCAT_LITERAL));
    for (; *text; ++text)
        buf->Push(TextWord(TextWord(*text)));
    buf->Push(TextWord(TERM_INTERMEDIATE));
    buf->Push(TextWord(TEXT_WORD_TERMINATOR));
}

struct AttribTip {
    FrHandle frame, text;
    u32 agent, attribute;
    TArray<TextWord> coded;
};

AttribTip* Tip(const FrMessage* msg, int line) {
    if (!msg->instance || !*msg->instance)
        AssertFatal("attribute tooltip without its controller", "GmTipCharAttrib", line);
    return static_cast<AttribTip*>(*msg->instance);
}

// GmTipCharAttribText returns a static buffer that its next call rewrites, so the tip sends its
// own copy. The copy is emptied first because the append would otherwise extend the previous text.
void Refill(const FrMessage* msg, AttribTip* t) {
    const TextWord* text = GmTipCharAttribText(t->agent, t->attribute, msg->style);
    t->coded.Truncate(0);
    TextBufAppendCoded(&t->coded, text);
    FrFrameSend(t->text, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(t->coded.Ptr()), 0);
}

struct StatData {
    FrHandle frame, stat;
    u32 id = kNoStat;
};

// Only stats 9 and 13 have names; other ids are logged and get text 3, so the frame still comes
// up.
TextId StatName(u32 id) {
    if (id == 9)
        return 768;
    if (id == 13)
        return 772;
    LogPrintfA(2, "GmCharStat has no name for stat %u.", id);
    return 3;
}

// The tooltip of stat 13 shows what is left to the next step and keeps up.
class Stat13Tip : public UiTipTextProvider {
public:
    const TextWord* GetText() override {
        // Counter 13 is the current value and 14 the next step: 1200 and 2000 give the arguments
        // 800 and 2000.
        const i32 now = GmCharGetProgressValue(13), next = GmCharGetProgressValue(14);
        return TextEncodeIdArgs(773, {TextArgNum(TEXT_ARG_NUM_FIRST, u32(next - now)),
                                      TextArgNum(TEXT_ARG_NUM_FIRST + 1, u32(next))});
    }
    u32 OnMessage(const FrMessage* msg, FrParam wparam, FrParam) override {
        // Both counters count, since the text is computed from the two of them.
        return msg->id == GM_MSG_PROGRESS_VALUE && (wparam == 13 || wparam == 14);
    }
    void GetSubscriptions(TArray<u32>* ids) override { ids->Push(GM_MSG_PROGRESS_VALUE); }
};
UiTipTextProvider* NewStat13Tip() {
    return new Stat13Tip();
}

void ShowStat(StatData* d) {
    FrFrameSend(d->stat, UI_STAT_MSG_SET_NUMBER, FrParam(GmCharGetProgressValue(d->id)), 0);
}

}  // namespace

void GmClientInstall(const GmClientHooks* hooks) {
    g_hooks = hooks;
}

GmCharAttribute GmCharGetAttribute(u32 agent, u32 attribute) {
    ASSERT_MSG(attribute <= 50, "attribute out of range");
    return Hooks().getAttribute(agent, attribute);
}
u32 GmCharGetAttribPoints(u32 agent) {
    return Hooks().getAttribPoints(agent);
}
i32 GmCharGetProgressValue(u32 counter) {
    ASSERT_MSG(counter <= 14, "progress counter out of range");
    return Hooks().getProgressValue(counter);
}
u32 GmMissionInstanceType() {
    return Hooks().getInstanceType();
}
u32 GmMissionStateFlag0() {
    return Hooks().getStateFlag0();
}

// Builds the text in a static buffer, so the result holds only until the next call. The style bits
// pick the paragraphs, which appear in the order rank, lower, raise; with none of the three set,
// the text is the name and description.
const TextWord* GmTipCharAttribText(u32 agent, u32 attribute, u32 style) {
    const GmCharAttribute a = GmCharGetAttribute(agent, attribute);
    const TextWord* name = TextEncodeId(ConstAttributeName(attribute));
    static TArray<TextWord> buf;
    buf.Truncate(0);
    constexpr u32 N = TEXT_ARG_NUM_FIRST, C = TEXT_ARG_CODED_FIRST;
    if (!(style & (GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_LOWER | GM_TIP_ATTRIB_RAISE))) {
        TextBufAppendCoded(&buf, name);
        AppendLiteral(&buf, u"<br>");
        TextBufAppendId(&buf, ConstAttributeDescription(attribute));
        return buf.Ptr();
    }
    if (style & GM_TIP_ATTRIB_RANK) {
        // The field is unsigned but may carry a negative number, which is shown as 0. The choice
        // between texts 707 and 708 still compares the unclamped value with the rank.
        const u32 value = i32(a.value) < 0 ? 0 : a.value;
        TextBufAppendIdArgs(&buf, a.value == a.rank ? 707 : 708,
                            {TextArgNum(N, a.rank), TextArgNum(N + 1, value), TextArgCoded(C, name)});
    }
    if (style & GM_TIP_ATTRIB_LOWER) {
        // The break goes only between paragraphs; when this one comes first, the buffer is still
        // empty.
        if (buf.Count())
            AppendLiteral(&buf, u"<brx>");
        TextBufAppendIdArgs(&buf, 709,
                            {TextArgNum(N, a.lowering), TextArgNum(N + 1, a.rank),
                             TextArgNum(N + 2, a.rank - 1), TextArgCoded(C, name)});
        // Text 710 is added only while the instance type is nonzero and state flag 0 is clear.
        if (GmMissionInstanceType() && !GmMissionStateFlag0())
            TextBufAppendId(&buf, 710);
    }
    if (style & GM_TIP_ATTRIB_RAISE) {
        if (buf.Count())
            AppendLiteral(&buf, u"<brx>");
        TextBufAppendIdArgs(&buf, 711,
                            {TextArgNum(N, a.cost), TextArgNum(N + 1, a.rank),
                             TextArgNum(N + 2, a.rank + 1), TextArgCoded(C, name)});
        const u32 points = GmCharGetAttribPoints(agent);
        // The test also keeps the unsigned difference from wrapping: cost 9 with 5 points reports
        // 4 missing.
        if (points < a.cost)
            TextBufAppendIdArgs(&buf, 712,
                                {TextArgCoded(C, name), TextArgNum(N, a.cost - points)});
    }
    return buf.Ptr();
}

u32 GmTipCharAttribProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The attach parameter arrives through a pointer to its word.
        auto* p = reinterpret_cast<const GmTipCharAttribParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT(p != nullptr);
        if (p->attribute > 50)
            AssertFatal("attribute out of range", "GmTipCharAttrib", 236);
        // The instance word must still be empty, or the data already stored there would be lost.
        if (*msg->instance)
            AssertFatal("second attribute tooltip controller", "GmTipCharAttrib", 69);
        auto* t = new (MemAlloc(sizeof(AttribTip), MEM_FLAG_ZERO, "GmTipCharAttrib", 69)) AttribTip();
        t->frame = msg->frame;
        t->agent = p->agent;
        t->attribute = p->attribute;
        *msg->instance = t;
        t->text = FrFrameCreate(msg->frame, kChildStyle, 0, CtlTextMlProc, 0, nullptr);
        FrFrameSetMouseMask(t->text, 0, 0xFFFFFFFFu);
        // Needs the text child, and the agent and attribute stored above.
        Refill(msg, t);
        FrFrameSubscribe(msg->frame, GM_MSG_AGENT_ATTRIBS);
        FrFrameSubscribe(msg->frame, GM_MSG_AGENT_ATTRIB);
        return 0;
    }
    case FR_MSG_DETACH: {
        AttribTip* t = Tip(msg, 88);
        *msg->instance = nullptr;
        // The object was built by placement new in MemAlloc memory, so the destructor is called by
        // hand to release the coded array before the block is freed.
        t->~AttribTip();
        MemFree(t);
        return 0;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The cap goes into a copy, leaving the sender's record alone. The copy shares the wanted
        // pointer, so the default procedure still writes its answer where the sender looks: an
        // offer of 600 is measured as 400, and a wider answer is cut to 400 as well.
        FrMeasureRecord limited = *m;
        if (limited.offeredWidth > kTipWidth)
            limited.offeredWidth = kTipWidth;
        const u32 r = FrFrameDefProc(msg, reinterpret_cast<FrParam>(&limited), lparam);
        if (m->wanted->width > kTipWidth)
            m->wanted->width = kTipWidth;
        return r;
    }
    case GM_MSG_AGENT_ATTRIBS:
    case GM_MSG_AGENT_ATTRIB: {
        AttribTip* t = Tip(msg, 69);
        auto* words = reinterpret_cast<const u32*>(wparam);
        // The first word names the agent. The second is read only for GM_MSG_AGENT_ATTRIB, which
        // concerns one attribute; GM_MSG_AGENT_ATTRIBS refreshes the tip whatever its attribute.
        if (!words || words[0] != t->agent)
            return 0;
        if (msg->id == GM_MSG_AGENT_ATTRIB && words[1] != t->attribute)
            return 0;
        Refill(msg, t);
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmCharStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // Here the attach word is the stat number itself, not a pointer to a parameter block as in
        // GmTipCharAttribProc.
        const FrParam stat = *reinterpret_cast<const FrParam*>(wparam);
        if (stat > 14)
            AssertFatal("stat out of range", "GmCharStat", 210);
        if (*msg->instance)
            AssertFatal("second stat controller", "GmCharStat", 269);
        auto* d = new (MemAlloc(sizeof(StatData), MEM_FLAG_ZERO, "GmCharStat", 269)) StatData();
        d->frame = msg->frame;
        d->id = u32(stat);
        *msg->instance = d;
        d->stat = FrFrameCreate(msg->frame, kChildStyle, 0, UiCtlStatProc, 0, nullptr);
        // The child covers the frame: were it under the pointer, the frame's
        // tooltip would never open.
        FrFrameSetMouseMask(d->stat, 0, 0xFFFFFFFFu);
        FrFrameSend(d->stat, UI_STAT_MSG_SET_LABEL,
                    reinterpret_cast<FrParam>(TextEncodeId(StatName(d->id))), 0);
        // Stat 13 passes the address of a factory function, whose provider recomputes the text;
        // the other stats pass a fixed coded string, with a byte size that includes its
        // terminator.
        if (d->id == 13) {
            FrFrameSetTip(msg->frame, 0, UiTipProc2, reinterpret_cast<const void*>(&NewStat13Tip), 0);
        } else {
            const TextWord* tip = TextEncodeId(d->id == 9 ? 769 : 3);
            FrFrameSetTip(msg->frame, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
        }
        ShowStat(d);
        FrFrameSubscribe(msg->frame, GM_MSG_PROGRESS_VALUE);
        return 0;
    }
    case FR_MSG_DETACH: {
        if (!*msg->instance)
            AssertFatal("stat frame without its controller", "GmCharStat", 269);
        auto* d = static_cast<StatData*>(*msg->instance);
        *msg->instance = nullptr;
        d->~StatData();
        MemFree(d);
        return 0;
    }
    case GM_MSG_PROGRESS_VALUE: {
        auto* d = static_cast<StatData*>(*msg->instance);
        // The message arrives for each counter, so others are skipped, as is one that finds no
        // data in the instance word.
        if (d && wparam == d->id)
            ShowStat(d);
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
