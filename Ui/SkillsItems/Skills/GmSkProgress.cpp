#include "Ui/SkillsItems/Skills/GmSkProgress.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

constexpr u32 kChildStyle = 0x100;
constexpr float kWide = 1.2f;
constexpr u32 kGlowBlend = 7, kGlowStage = 0x12, kGlowTimer = 0;

struct Glow {
    u32 child, layer, file;
    float fadeIn, peak, fadeOut;
};
constexpr Glow kGlows[3] = {
    {GM_SKPROG_GLOW_STOP, 4, 155927, 0.2f, 0.8f, 1.1f},
    {GM_SKPROG_GLOW_FINISH, 3, 155929, 0.2f, 1.0f, 0.7f},
    {GM_SKPROG_GLOW_FINISH_LATE, 2, 155931, 1.3f, 0.7f, 2.5f},
};

struct Progress {
    FrHandle frame;
    u32 skill;
    u32 textSide;  // 1: the control sits in the lower half of the screen
};

Progress* ProgressOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Progress*>(*msg->instance) : nullptr;
}

FrHandle Bar(const Progress* p) {
    return FrFrameGetChild(p->frame, GM_SKPROG_BAR);
}
void ToBar(const Progress* p, u32 id, FrParam wparam = 0) {
    if (const FrHandle bar = Bar(p))
        FrFrameSend(bar, id, wparam, 0);
}


void MakeGlow(Progress* p, const Glow& g) {
    const FrHandle icon = FrFrameGetChild(p->frame, GM_SKPROG_ICON);
    if (!icon)
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(g.file, name);
    const GmCtlSkGlowRecord record{name, 16, 16, {8, 4, 8, 4}, g.fadeIn, g.peak, g.fadeOut};
    if (const FrHandle old = FrFrameGetChild(p->frame, g.child))
        FrFrameDestroy(old);
    const FrHandle glow =
        FrFrameCreate(p->frame, kChildStyle, g.child, GmCtlSkGlowProc, reinterpret_cast<FrParam>(&record), nullptr);
    if (!FrFrameIsValid(glow))
        return;
    FrFrameSetLayer(glow, i32(g.layer));
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(icon, &pos, &size, nullptr, nullptr);
    FrFrameSetRect(glow, pos, size);
}

void Create(const FrMessage* msg) {
    const FrHandle f = msg->frame;
    auto* p = new Progress{f, 0, 0};
    *msg->instance = p;
    if (!FrFrameTestStyle(f, GM_SKPROG_STYLE_NO_ICON)) {
        const FrHandle icon = FrFrameCreate(f, kChildStyle, GM_SKPROG_ICON, GmCtlSkImageProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (FrFrameIsValid(icon))
            FrFrameSetLayer(icon, 1);
    }
    const FrHandle bar = FrFrameCreate(f, kChildStyle, GM_SKPROG_BAR, UiCtlProgressPulseProc, 0, nullptr);
    if (!FrFrameIsValid(f) || !FrFrameIsValid(bar))
        return;
    FrFrameSetLayer(bar, 0);
    FrFrameSetMouseMask(bar, 0, 0xFFFFFFFFu);
    FrFrameSend(bar, UI_PROGRESS_MSG_76, 3, 0);
}

void TextSide(Progress* p) {
    const FrRect self = FrHandleToRecord(p->frame)->rect.client, all = FrRootRecord()->rect.client;
    const float centre = (self.bottom + self.top) / 2;
    const u32 side = centre - all.bottom < (all.top - all.bottom) / 2 ? 1 : 0;
    if (side != p->textSide) {
        p->textSide = side;
        FrFrameQueueLayout(p->frame);
    }
}

void Layout(Progress* p, const FrSizeRecord* s) {
    const float w = s->clientWidth, h = s->clientHeight;
    const FrHandle icon = FrFrameGetChild(p->frame, GM_SKPROG_ICON);
    float e = 0;
    if (icon) {
        e = std::min(w, h);
        FrFrameSetRect(icon, FrPoint{0, h - e}, FrSize{e, e});
        for (u32 g = GM_SKPROG_GLOW_STOP; g <= GM_SKPROG_GLOW_FINISH_LATE; ++g)
            if (const FrHandle glow = FrFrameGetChild(p->frame, g))
                FrFrameSetRect(glow, FrPoint{0, h - e}, FrSize{e, e});
    }
    const FrHandle bar = Bar(p);
    if (!bar)
        return;
    FrSize m{0, 0};
    FrFrameMeasure(&m, bar, FrSize{w, h});
    FrPoint at{};
    FrSize size{};
    if (h > 0 && w / h >= kWide) {
        size = {w - e, std::min(m.height, h)};
        at = {e, h / 2 - size.height / 2};
    } else {
        size = {e, m.height};
        at = {0, p->textSide ? h : h - e - m.height};
    }
    FrFrameSetRect(bar, at, size);
    if (icon) {
        const FrPoint offset{at.x, at.y - (h - e) + (p->textSide ? size.height : 0)};
        if (p->textSide)
            FrFrameSetTipPlacement(icon, 3, 3, offset);
        else
            FrFrameSetTipPlacement(icon, 3, 10, offset);
    }
}

void SetSkill(Progress* p, u32 skill) {
    if (skill == p->skill)
        return;
    p->skill = skill;
    if (const FrHandle icon = FrFrameGetChild(p->frame, GM_SKPROG_ICON)) {
        FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
        const GmTipSkillBlock block{skill, 0, GM_TIP_SKILL_RANGES, 0, 0};
        if (skill)
            FrFrameSetTip(icon, 0, GmTipSkillProc, &block, sizeof block);
        else
            FrFrameClearTip(icon);
    }
    const ConstSkillRecord* r = skill ? GmSkHelpersNeighboursInUse()->skill(skill) : nullptr;
    ToBar(p, CTL_PROGRESS_MSG_SET_TEXT, reinterpret_cast<FrParam>(r ? TextEncodeId(r->name) : nullptr));
}

void Stop(Progress* p) {
    MakeGlow(p, kGlows[0]);
    ToBar(p, UI_PROGRESS_MSG_76, 2);
    ToBar(p, UI_PROGRESS_MSG_75);
}

void OnNotify(Progress* p, const FrNotifyRecord* n) {
    if (!n)
        return;
    if (n->code == 5)
        FrFrameNotifyParent(p->frame, 7, n->first, n->second);
    else if (n->code == 6 && n->senderId == GM_SKPROG_BAR)
        FrFrameNotifyParent(p->frame, 6, n->first, n->second);
}

// ---------------------------------------------------------------- glow

struct GlowFrame {
    GmCtlSkGlowRecord record;
    char16_t image[FILE_NAME_CHARS];
};

GlowFrame* GlowOf(const FrMessage* msg) {
    return msg->instance ? static_cast<GlowFrame*>(*msg->instance) : nullptr;
}

}  // namespace

u32 GmCtlSkProgressMaximum(float seconds) {
    float t = seconds;
    if (!(t >= 0.0f) || t > GM_SKPROG_LONGEST) {
        t = t > GM_SKPROG_LONGEST ? GM_SKPROG_LONGEST : 0.0f;
        LogPrintfA(2, "GmCtlSkProgress: activation time out of range taken as %u s", u32(t));
    }
    return u32(std::min(std::ceil(double(t) * 1000.0), 4294967295.0));
}

u32 GmCtlSkProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Progress* p = ProgressOf(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            Create(msg);
        return r;
    }
    case FR_MSG_DETACH:
        delete p;
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (p)
            OnNotify(p, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_PLACED:
        if (p)
            TextSide(p);
        break;
    case FR_MSG_RESIZED:
        if (p)
            Layout(p, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case GM_SKPROG_MSG_STOP:
        if (p)
            Stop(p);
        return 0;
    case GM_SKPROG_MSG_STOP_FULL:
        if (p) {
            Stop(p);
            ToBar(p, CTL_PROGRESS_MSG_SET_MAX, 1);
            ToBar(p, CTL_PROGRESS_MSG_SET_POS, 1);
        }
        return 0;
    case GM_SKPROG_MSG_FINISH:
        if (p) {
            static const float kNoSpeed = 0.0f;
            ToBar(p, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<FrParam>(&kNoSpeed));
            MakeGlow(p, kGlows[1]);
            MakeGlow(p, kGlows[2]);
            ToBar(p, UI_PROGRESS_MSG_76, 0);
            ToBar(p, UI_PROGRESS_MSG_74);
        }
        return 0;
    case GM_SKPROG_MSG_GET_SKILL:
        if (p && wparam)
            *reinterpret_cast<u32*>(wparam) = p->skill;
        return 0;
    case GM_SKPROG_MSG_SKILL:
        if (p)
            SetSkill(p, u32(wparam));
        return 0;
    case GM_SKPROG_MSG_START:
        if (p && wparam) {
            static const float kMillisecondsASecond = 1000.0f;
            ToBar(p, CTL_PROGRESS_MSG_SET_MAX, GmCtlSkProgressMaximum(*reinterpret_cast<const float*>(wparam)));
            ToBar(p, CTL_PROGRESS_MSG_SET_POS, 0);
            ToBar(p, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<FrParam>(&kMillisecondsASecond));
            ToBar(p, UI_PROGRESS_MSG_76, 3);
        }
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmCtlSkGlowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const auto* record = reinterpret_cast<const GmCtlSkGlowRecord*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(record && record->image, "GmCtlSkGlow: a glow without an image");
        if (!FrFrameIsValid(msg->frame))
            return r;
        auto* g = new GlowFrame{*record, {}};
        std::copy(record->image, record->image + std::min<size_t>(FILE_NAME_CHARS - 1,
                                                                  std::char_traits<char16_t>::length(record->image)),
                  g->image);
        g->record.image = g->image;
        *msg->instance = g;
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        FrFrameSetAlpha(msg->frame, 0.0f);
        FrFrameFade(msg->frame, 0, 0.0f, record->peak, record->fadeIn);
        if (std::isfinite(record->fadeOut))
            FrFrameSetTimer(msg->frame, kGlowTimer, record->fadeIn);
        return r;
    }
    case FR_MSG_DETACH:
        delete GlowOf(msg);
        *msg->instance = nullptr;
        break;
    case FR_MSG_PAINT_REQUEST:
        if (const GlowFrame* g = GlowOf(msg)) {
            const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
            if (paint && (paint->dirty & 0x20)) {
                const FrInsets insets{g->record.insets[0], g->record.insets[1], g->record.insets[2],
                                      g->record.insets[3]};
                FrFrameAddNineGrid(msg->frame, paint->frame, insets, g->image, g->record.cellWidth,
                                   g->record.cellHeight, kGlowBlend, kGlowStage, 0, nullptr);
            }
        }
        return 0;
    case FR_MSG_TIMER:
        if (const GlowFrame* g = GlowOf(msg)) {
            const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
            if (t && t->id == kGlowTimer) {
                FrFrameKillTimer(msg->frame, kGlowTimer);
                FrFrameFade(msg->frame, 0, FrFrameGetAlpha(msg->frame), 0.0f, g->record.fadeOut);
            }
        }
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
