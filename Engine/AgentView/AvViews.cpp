/*
 * Keeps one record of character data per agent id in a sparse array over a pool, and does the
 * arithmetic of the bars in it. AvCharGetData creates on demand, AvCharFindData only looks, and
 * AvCharTickData moves both bars by their rates. Bar values are fractions of a maximum, so a
 * changed maximum needs rescaling. The model view's animation step closes the code.
 */
#include "Engine/AgentView/AvViews.h"

#include <algorithm>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"

namespace {

TArray<IAgentView::CCharData*> s_data;
TNodePool s_dataPool;
u32 s_dataCount = 0;

}  // namespace

IAgentView::CCharData* AvCharGetData(AgentId agent) {
    if (agent >= AV_MAX_AGENT_ID) {
        LogPrintfA(2, "AvChar: no character data for agent %u", agent);
        return nullptr;
    }
    if (s_data.Count() <= agent) {
        // New slots are nulled by hand, as the test below and AvCharFindData read null as no
        // record. With 10 slots and agent 70, slots 10 to 70 are cleared.
        const u32 from = s_data.Count();
        s_data.SetChunk(64);
        s_data.SetCount(agent + 1);
        for (u32 i = from; i <= agent; ++i)
            s_data[i] = nullptr;
    }
    if (!s_data[agent]) {
        void* node = PoolAlloc(&s_dataPool, sizeof(IAgentView::CCharData), "CCharData");
        s_data[agent] = new (node) IAgentView::CCharData();
        ++s_dataCount;
    }
    return s_data[agent];
}

IAgentView::CCharData* AvCharFindData(AgentId agent) {
    return agent < s_data.Count() ? s_data[agent] : nullptr;
}

void AvCharResetData(AgentId agent) {
    if (IAgentView::CCharData* d = AvCharGetData(agent))
        *d = IAgentView::CCharData();
}

u32 AvCharDataCount() {
    return s_dataCount;
}

void AvCharDataFreeAll() {
    for (IAgentView::CCharData* d : s_data)
        if (d)
            PoolFree(&s_dataPool, d);
    s_data.Free();
    PoolFreeAll(&s_dataPool);
    s_dataCount = 0;
}

void AvCharTickData(float seconds) {
    for (u32 i = 1; i < s_data.Count(); ++i) {
        if (IAgentView::CCharData* d = s_data[i]) {
            AvCharBarTick(&d->bars[0], seconds);
            AvCharBarTick(&d->bars[1], seconds);
        }
    }
}

float AvCharBarAdd(float base, float delta) {
    float r = base + delta;
    if (r > 1.0f)
        r = 1.0f;
    // A base already below 0 may stay there but not sink further: base -0.2 with delta -0.1 gives
    // -0.2, while base 0.3 with delta -0.5 stops at 0.
    const float low = std::min(base, 0.0f);
    if (r < low)
        r = low;
    return r;
}

float AvCharBarLevel(const IAgentView::CharBar& bar) {
    return std::min(bar.value, bar.cap);
}

float AvCharBarChange(IAgentView::CharBar* bar, float delta) {
    const float base = AvCharBarLevel(*bar);
    bar->value = AvCharBarAdd(base, delta);
    return bar->value - base;
}

void AvCharBarTick(IAgentView::CharBar* bar, float seconds) {
    if (bar->valueRate != 0.0f)
        bar->value = AvCharBarAdd(bar->value, bar->valueRate * seconds);
    if (bar->capRate != 0.0f)
        bar->cap = AvCharBarAdd(bar->cap, bar->capRate * seconds);
}

void AvCharBarSetMaximum(IAgentView::CharBar* bar, u32 maximum) {
    if (maximum == 0) {
        *bar = IAgentView::CharBar();
        return;
    }
    const u32 old = bar->maximum;
    if (old != 0) {
        // Keeps the missing points, not the fraction: half of 100 lacks 50, so it becomes 100/150
        // when the maximum grows to 150 and 30/80 when it shrinks to 80. Rates keep their points
        // per second.
        const float m = float(old), big = float(maximum);
        auto rescale = [&](float* fraction, float* rate) {
            const float p = m * *fraction;
            *fraction = big > m ? (p + std::min(big - m, big - p)) / big : (p + big - m) / big;
            *rate = *rate * m / big;
        };
        rescale(&bar->value, &bar->valueRate);
        rescale(&bar->cap, &bar->capRate);
    }
    bar->maximum = maximum;
}

u32 AvModelView::Animate(u32 culled, float time, TArray<HGrModel>* list) {
    if (culled || !m_model)
        return 0;
    UpdateFade();
    const u32 before = list->Count();
    AvModel().update(m_model, list, time, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return list->Count() != before;
}
