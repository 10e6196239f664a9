/*
 * Shows a progress bar for the player's own warm-ups and fades it out when one stops or finishes.
 * The frame procedure allocates a Warmup on attach, keeps it in the frame's instance slot and
 * frees it on detach. A start event creates a child bar under the next id of a ring, and a stop or
 * finish event finds the bar through that stored id.
 */
#include <algorithm>
#include <cstring>

#include "Engine/Frame/FrMouse.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkProgress.h"

namespace {

constexpr u32 kBarStyle = 0x480;
constexpr u32 kFadeIn = 4, kFadeOut = 5;

struct Warmup {
    FrHandle frame;
    u32 barId;
    u32 nextSortKey;
};

Warmup* WarmupOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Warmup*>(*msg->instance) : nullptr;
}

bool ForPlayer(const u32* w) {
    const AgentId player = GmSkBarNeighboursInUse()->playerAgent();
    return w && player && w[0] == player;
}

void Started(Warmup* wu, const u32* w) {
    float seconds;
    std::memcpy(&seconds, w + 2, sizeof seconds);
    // Written as a negated comparison so that a NaN duration is refused along with the short ones.
    if (!(seconds >= GM_SKWARM_THRESHOLD))
        return;
    wu->barId = GmSkWarmupNextId(wu->barId);
    const FrHandle bar = FrFrameCreate(wu->frame, kBarStyle, wu->barId, GmCtlSkProgressProc, 0, nullptr);
    if (!FrFrameIsValid(bar))
        return;
    FrFrameSend(bar, GM_SKPROG_MSG_SKILL, w[1], 0);
    FrFrameSend(bar, GM_SKPROG_MSG_START, FrParam(&seconds), 0);
    // The two sends run the bar's own procedure, so the handle is tested again before layering and
    // fading.
    if (!FrFrameIsValid(bar))
        return;
    FrFrameSetLayer(bar, i32(wu->nextSortKey++));
    FrFrameFade(bar, kFadeIn, 0.0f, 1.0f, 1.0f);
}

void Ended(Warmup* wu, u32 message, float seconds) {
    const FrHandle bar = FrFrameGetChild(wu->frame, wu->barId);
    if (!bar)
        return;
    FrFrameSend(bar, message, 0, 0);
    if (FrFrameIsValid(bar))
        FrFrameFade(bar, kFadeOut, 1.0f, 0.0f, seconds);
    // Moving on here keeps a second end event from reaching the bar that is already fading.
    wu->barId = GmSkWarmupNextId(wu->barId);
}

}  // namespace

u32 GmSkWarmupNextId(u32 id) {
    // The last id wraps to the first; LAST - 1 still gives LAST.
    return id + 1 >= GM_SKWARM_LAST_ID + 1 ? GM_SKWARM_FIRST_ID : id + 1;
}

u32 GmSkWarmupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Warmup* wu = WarmupOf(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // Default handling may have taken the frame down, and then no state is allocated.
        if (!FrFrameIsValid(msg->frame))
            return r;
        *msg->instance = new Warmup{msg->frame, GM_SKWARM_FIRST_ID, 0};
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        for (u32 id : {u32(GM_SKWARM_EVENT_STOPPED), u32(GM_SKWARM_EVENT_FINISHED), u32(GM_SKWARM_EVENT_STARTED)})
            FrFrameSubscribe(msg->frame, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete wu;
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam))
            if (n->code == 6 && n->senderId >= GM_SKWARM_FIRST_ID && n->senderId <= GM_SKWARM_LAST_ID &&
                FrFrameIsValid(n->sender))
                FrFrameFade(n->sender, kFadeOut, 1.0f, 0.0f, 1.0f);
        return 0;
    case FR_MSG_MEASURE:
        // Height is 8% of the offered width, capped by the offered height, with a floor of 20: 400
        // by 50 gives 32, 200 by 50 gives 20.
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = {m->offeredWidth,
                          std::max(20.0f, std::min(0.08f * m->offeredWidth, m->offeredHeight))};
        return 0;
    case GM_SKWARM_EVENT_STARTED:
        if (wu && ForPlayer(reinterpret_cast<const u32*>(wparam)))
            Started(wu, reinterpret_cast<const u32*>(wparam));
        return 0;
    case GM_SKWARM_EVENT_STOPPED:
        if (wu && ForPlayer(reinterpret_cast<const u32*>(wparam)))
            Ended(wu, GM_SKPROG_MSG_STOP, 1.0f);
        return 0;
    case GM_SKWARM_EVENT_FINISHED:
        if (wu && ForPlayer(reinterpret_cast<const u32*>(wparam)))
            Ended(wu, GM_SKPROG_MSG_FINISH, 2.0f);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
