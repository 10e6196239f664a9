// Random sequences of agent-view calls with random agent ids: creating,
// replacing and removing views of every kind, queueing character
// operations, frames, renders, picks, selection, markers, suspends and
// cinematics, ending with a shutdown that must leave nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/AvViews.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Text/TextContext.h"

namespace {

constexpr u32 kAgents = 48;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    u32 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    float Float() { return float(i32(Word() % 40001) - 20000) * 0.5f; }
    // Mostly small ids that collide; now and then 0 or one out of range.
    AgentId Agent() {
        const u32 b = Byte();
        if (b == 255)
            return 0x40000 + (Byte() << 8);
        return b % kAgents;
    }
};

AgentPos s_pos[kAgents];
u32 s_suspends = 0;
u32 s_cinematic = 0;

AgentPos PosOf(AgentId a) {
    return a < kAgents ? s_pos[a] : AgentPos{0, 0, 0, nullptr};
}

const AvWorldOps kWorld = {
    [](const AvGroundPos* p, float, float* altitude, float* normal) -> u32 {
        *altitude = -float(p->plane);
        normal[0] = normal[1] = 0;
        normal[2] = -1;
        return 1;
    },
    [](const AvGroundPos*, float) { return 0.0f; },
    [](const float*, const float*, TArray<AvPoint3>*) -> u32 { return 0; },
    [] { return 0.0f; },
    [](const AvGroundPos*) -> u32 { return 4; },
    [](AgentId a, AgentPos* out) { *out = PosOf(a); },
    [](AgentId a, float* out) {
        out[0] = a & 1 ? 1.0f : 0.6f;
        out[1] = a & 1 ? 0.0f : 0.8f;
    },
    [](AgentId, float* out) { out[0] = out[1] = 0; },
    []() -> u32 { return 1; },
    []() -> u32 { return 10; },
    [](const char16_t*, u32, const float*, float) {},
    [](u32, uintptr_t, uintptr_t) {},
    [](HandleRecord*, const AgentPos*, const float*) {},
    [](HModel, u32, float) {},
};

float s_ray[6];

const AvSceneOps kScene = {
    [](float* rect) -> u32 {
        rect[0] = rect[1] = -9000;
        rect[2] = rect[3] = 9000;
        return 1;
    },
    [](const float*, const float*, float*) {},
    [](u32 set, u32, u32 column, u32 row) -> u32 { return (column + row + set) % 3 != 0; },
    [](const float*, u32 depth, float* out) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = s_ray[depth * 3 + i];
    },
    [](u32) {},
    [](u32, u32) {},
    [] {},
    [](u32, const HGrModel*) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](u32, HandleRecord* const*, float, const u32*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, const float*) {},
    [](HandleRecord*, u32) {},
    [](u32, const AgentPos&, float, AvGhostEndFn, void*) -> HandleRecord* { return nullptr; },
    [](AgentId) -> u32 { return 1; },
    [](u32) {},
    [](u32) {},
    [](u32, u32) {},
    [] {},
    []() -> u32 { return 0; },
    []() -> u32 { return 1; },
};

const AvCharClientOps kCharClient = {
    [](AgentId a) -> u32 { return 1 + a % 6; },
    [](u32) -> AgentId { return 1; },
    [](u32 index, AvMarker* out) -> u32 {
        *out = {index, 10.0f, 20.0f, 0, 1};
        return index < 4;
    },
    [](AgentId a) -> u32 { return a % 5 == 0 ? 0x10000 : 0; },
    [](AgentId a, u32 hand) -> u32 { return (a + hand) % 3; },
};

// Gadget kinds and items below 8 exist; teams 1 and 2.
const AvClientOps kClient = {
    [](u32 kind, AvGadgetKind* out) -> u32 {
        *out = {kind, kind & 6, 50 + kind * 10};
        return kind < 8;
    },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32 item) -> u32 { return item < 8; },
    [](u32 item, AvItemRecord* out) -> u32 {
        *out = {item, (item & 1) ? 0x2008u : 0u, item * 3};
        return item < 8;
    },
    [](u32, u32) -> const TextWord* { return nullptr; },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32, ColorAdjust*) -> u32 { return 0; },
    [](AgentId a) -> u32 { return a % 3; },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32 key, AvTeam* out) -> u32 {
        *out = {key, nullptr};
        return key == 1 || key == 2;
    },
    [](u32 effect) -> u32 { return effect % 3 ? 100 + effect : 0; },
};

Input* s_input = nullptr;
u32 s_deferred = 0;

// The animation steps of the character views schedule triggers of random
// kinds at random times, as animations would, and answer random skill
// times.
constexpr u32 kAnimationKinds[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21};

const AvCharOps kCharOps = {
    [](u32 player) -> u32 { return player & 1; },
    [](AgentId a) -> u32 { return a & 2; },
    [](AgentId a) -> u32 { return a & 4; },
    [](AgentId a) -> u32 { return a % 3 == 0; },
    [](u32 character, AvCharRecordInfo* out) -> u32 {
        *out = {character * 0x1010u, character % 7 ? character : 255u, character % 11, character & 1};
        return character % 5 != 0;
    },
    [](AvCharView* view, AvCharPlayCall* call) {
        if (!s_input)
            return;
        Input& in = *s_input;
        const u32 n = in.Byte() % 3;
        for (u32 i = 0; i < n; ++i) {
            const u32 kind = kAnimationKinds[in.Byte() % std::size(kAnimationKinds)];
            view->CreateTrigger(kind, float(in.Byte() % 16) * 0.25f, in.Byte() % kAgents, in.Byte());
        }
        if (call->hook == AvCharHook::Skill || call->hook == AvCharHook::AttackSkill) {
            call->times[0] = float(in.Byte()) * 0.02f;
            call->times[1] = float(in.Byte()) * 0.02f;
        }
        // What the playback itself does with the step.
        AvCharPresent(view, call);
    },
};

void Fail(const char* what) {
    std::fprintf(stderr, "AvCallFuzz: %s\n", what);
    std::abort();
}

void Step(Input& in) {
    const u32 op = in.Byte() % 48;
    const AgentId a = in.Agent();
    switch (op) {
    case 0:
    case 1:
        AvCreateCharView(a, in.Byte());
        break;
    case 2:
        AvRemoveCharView(a);
        break;
    case 3:
        AvCreateItemView(a, in.Byte());
        break;
    case 4:
        AvRemoveItemView(a);
        break;
    case 5:
        if (a && a < kAgents && !AvGetView(a))
            AvCreateGadgetView(a, in.Byte());
        break;
    case 6:
        if (AvGetGadgetView(a))
            AvRemoveGadgetView(a);
        break;
    case 7:
        if (a < kAgents)
            s_pos[a] = {in.Float(), in.Float(), in.Byte() % 3, nullptr};
        break;
    case 8:
        AvFrame(float(in.Byte() % 8) * 0.05f);
        break;
    case 9: {
        TArray<HGrModel> list;
        u32 first, count;
        AvRender(&list, &first, 0.1f, &count);
        for (HGrModel m : list)
            HandleClose(m);
        break;
    }
    case 10: {
        for (float& v : s_ray)
            v = in.Float();
        const float point[2] = {320, 240};
        AvPick(in.Word(), point);
        break;
    }
    case 11:
        AvSelectNext(in.Byte() | 0x100);
        break;
    case 12:
        AvSelectPrevious(in.Byte() | 0x100);
        break;
    case 13:
        AvSelectNearest(in.Byte());
        break;
    case 14:
        if (!a || AvGetView(a))
            AvSetHoveredAgent(a);
        break;
    case 15:
        if (!a || AvGetView(a))
            AvSelectAgent(a);
        break;
    case 16:
        if (in.Byte() & 1) {
            AvSuspend();
            ++s_suspends;
        } else if (s_suspends) {
            AvResume();
            --s_suspends;
        }
        break;
    case 17:
        AvSetFocusAgent(a);
        break;
    case 18:
        AvSetEnemyMode(in.Byte() & 1);
        break;
    case 19:
        AvSetNearbyMode(in.Byte() & 1);
        break;
    case 20: {
        const AgentPos at = {in.Float(), in.Float(), 0, nullptr};
        AvPlaceFlag(in.Byte() % 4, at);
        break;
    }
    case 21:
        AvRemoveFlag(in.Byte() % 8);
        break;
    case 22:
        AvSetLabelFilter(in.Byte());
        AvSetProximityFilter(in.Byte());
        break;
    case 23: {
        const float x = in.Float(), y = in.Float();
        const float rect[4] = {x, y, x + float(in.Byte()) * 40, y + float(in.Byte()) * 40};
        TArray<AgentId> ids;
        AvQueryArea(rect, in.Word(), &ids);
        break;
    }
    case 24:
        if (!s_cinematic) {
            AvCinematicBegin();
            s_cinematic = 1;
        } else {
            AvCinematicEnd();
            s_cinematic = 0;
        }
        break;
    case 25:
        AvCharQueueHit(a, in.Agent(), -float(in.Byte()) / 100.0f, in.Byte(), in.Byte());
        break;
    case 26:
        AvCharChangeBar(a, in.Agent(), in.Byte() % 3, in.Float() / 10000.0f, 0, in.Byte());
        break;
    case 27:
        AvCharSetStateFlags(a, in.Word());
        AvCharSetStateFlagsHit(a, in.Word());
        break;
    case 28:
        AvCharSetBarMaximum(a, in.Byte() % 3, in.Word() % 2000);
        AvCharSetBarRate(a, in.Byte() % 3, in.Float() / 10000.0f);
        break;
    case 29:
        AvCharQueueAttack(a, in.Agent(), in.Byte());
        AvCharQueueMelee(a);
        AvCharQueueAura(a, in.Byte(), in.Byte() & 1);
        break;
    case 30:
        AvCharSetTeam(a, in.Byte());
        AvCharSetRankQueued(a, in.Byte());
        AvCharSetProfessions(a, in.Byte(), in.Byte());
        break;
    case 31:
        AvResetCharData(a);
        break;
    case 32:
        if (AvAgent* v = AvGetItemView(a))
            v->m_flags ^= AV_FLAG_ITEM_HELD;
        break;
    case 33:
        AvSetFocusMarker(in.Byte() % 6);
        break;
    case 34:
        switch (in.Byte() % 4) {
        case 0:
            AvGadgetOpen(a, in.Byte());
            break;
        case 1:
            AvGadgetClose(a, in.Byte());
            break;
        case 2:
            AvGadgetLaunch(a);
            break;
        default:
            AvGadgetSetInteractive(a, in.Byte() & 1);
        }
        break;
    case 35: {
        const float target[3] = {in.Float(), in.Float(), in.Float()};
        AvGadgetQueueProjectile(a, target, float(in.Byte()) * 0.05f, in.Word(), in.Word());
        AvGadgetQueueImpact(a, in.Word(), in.Word());
        break;
    }
    case 36:
        if (AvGetGadgetView(a)) {
            AvGadgetSetTeamColor(a, in.Byte() % 8);
            AvGadgetSetTeam(a, 1 + in.Byte() % 2);
        }
        break;
    case 37:
        switch (in.Byte() % 5) {
        case 0:
            AvItemHold(a, in.Agent());
            break;
        case 1:
            AvItemSetOwner(a, in.Agent());
            break;
        case 2:
            AvItemPickedUp(a, in.Agent());
            break;
        case 3:
            AvItemPickupTrigger(a);
            break;
        default:
            AvItemRebuild(a);
        }
        break;
    case 38: {
        const float at[3] = {in.Float(), in.Float(), in.Float()};
        if (AvGhost* g = AvGhostCreateFromFile(u"abc", in.Word(), float(in.Byte() % 4) * 0.1f, at,
                                               AV_GHOST_NO_WAIT | (in.Byte() & AV_GHOST_WATER))) {
            AvGhostBindAgent(g, a);
            if (in.Byte() & 1)
                AvGhostEnd(g, 0.2f);
        }
        break;
    }
    case 39:
        AvCharQueueStrike(a);
        AvCharQueueAttackEnd(a);
        AvCharQueueSequence(a, in.Word(), in.Byte(), in.Byte());
        AvCharQueueReaction(a, in.Byte(), in.Byte());
        break;
    case 40: {
        const float point[3] = {in.Float(), in.Float(), float(in.Byte() % 3)};
        AvCharQueueSequenceEffect(a, in.Word(), in.Byte());
        AvCharQueueSequenceEffect2(a, in.Word(), in.Byte());
        AvCharQueueEquip(a, in.Byte() % 3, in.Byte());
        AvCharQueueProjectile(a, in.Agent(), in.Word(), in.Byte(), point);
        AvCharQueueImpact(a, in.Agent(), in.Byte());
        break;
    }
    case 41:
        AvCharQueueAnimation33(a, in.Byte());
        AvCharQueueCompositeRefresh(a);
        AvCharQueueSkillMoment(a);
        AvCharQueueSkillStrike(a);
        AvCharQueueSkillEnd(a);
        break;
    case 42:
        if (in.Byte() & 1)
            AvCharMarkNextAttackSpecial(a);
        AvCharQueueAttackSkill(a, in.Agent(), in.Word() & 0xFFFF);
        AvCharQueueHitMoment(a);
        AvCharQueueCastEnd(a);
        AvCharQueueActivationTime(a, in.Float() / 1000.0f);
        AvCharQueueSkill(a, in.Agent(), in.Word() & 0xFFFF);
        AvCharQueueWeaponRefresh(a, in.Byte() % 3);
        break;
    case 43:
        AvCharQueueNotice(a);
        AvCharSetIndicator(a, in.Byte() % 3);
        AvCharQueueNumber(a, in.Word());
        AvCharQueueColorNumber(a, in.Byte() % 6, in.Word());
        AvCharQueueResult(a, in.Agent(), in.Byte() % 6);
        AvCharSetAllegiance(a, in.Byte() % 8);
        AvCharQueueOneShot(a, in.Agent(), in.Word());
        AvCharQueueOverheadNumber(a, in.Word(), in.Word());
        AvCharKnockDown(a, in.Float() / 1000.0f);
        break;
    case 44:
        AvCharSetBarCap(a, in.Byte() % 3, in.Float() / 10000.0f, in.Float() / 10000.0f);
        AvCharSetBarValue(a, in.Byte() % 3, in.Float() / 10000.0f);
        AvCharChangeBar0(a, in.Float() / 10000.0f);
        AvCharQueueHit(a, in.Agent(), in.Float() / 10000.0f, in.Byte(), in.Byte());
        break;
    case 45: {
        AvCharDefer([] { ++s_deferred; });
        const AvGroundPos at = {in.Float(), in.Float(), in.Byte() % 3, nullptr};
        AvQueueGroundEffect(in.Word(), at, in.Word(), in.Byte());
        break;
    }
    case 46:
        AvCharFadeTo(a, float(in.Byte()) / 200.0f, in.Byte() * 10);
        AvCharShowCape(a, in.Byte() & 1);
        if (in.Byte() & 1)
            AvCharUpdateAlly(a);
        else
            AvCharUpdateAllAllies();
        if (a && a < kAgents)
            AvCharAttachCarried(in.Agent(), a);
        AvCharSetGuild(a, in.Byte());
        AvCharSetPose(a, in.Byte());
        AvCharSetRank(a, in.Byte());
        AvCharSetAttackTiming(a, float(in.Byte() % 3) * 0.5f, float(in.Byte() % 3));
        AvCharReequip(a, in.Byte() & 1);
        break;
    case 47:
        // Long steps reach the congestion rules.
        AvFrame(float(in.Byte() % 4) * 2.5f + 0.05f);
        break;
    }
}

// Footprints and shadows keep their logic over handles that stand for the
// graphics objects.
struct Stand : RefObject {};
HandleRecord* StandIn() {
    return HandleCreate(new Stand, "Stand", 0, nullptr, nullptr);
}

AvFootprintOps FootprintOps() {
    AvFootprintOps ops = AvFootprintOpsGet();
    ops.createMaterial = [](u32, u32) { return StandIn(); };
    ops.createCell = [](HandleRecord*, u32, HandleRecord** geometry) {
        *geometry = StandIn();
        return StandIn();
    };
    ops.upload = [](HandleRecord*, const void*, u32, u32, const u16*, u32, const float*, const float*) {};
    ops.groundNormal = [](const AvGroundPos*, float* n) {
        n[0] = n[1] = 0.0f;
        n[2] = -1.0f;
    };
    return ops;
}

AvShadowOps ShadowOps() {
    AvShadowOps ops = AvShadowOpsGet();
    ops.renderTargets = []() -> u32 { return 1; };
    ops.textureOpen = [](u32, u32) { return StandIn(); };
    ops.targetCreate = [](u32, u32) { return StandIn(); };
    ops.silhouetteCreate = [] { return StandIn(); };
    ops.silhouetteRender = [](HandleRecord*, const AvShadowView&, const TArray<HGrModel>&, HandleRecord*) {};
    ops.overlayRound = [](HandleRecord*, float) { return StandIn(); };
    ops.overlayRect = [](HandleRecord*, const float*) { return StandIn(); };
    ops.overlaySize = [](HandleRecord*, float) {};
    ops.overlayRectSet = [](HandleRecord*, const float*) {};
    ops.overlayPosition = [](HandleRecord*, const AvGroundPos&, const float*) {};
    ops.overlayColour = [](HandleRecord*, const u8*) {};
    ops.overlayTexture = [](HandleRecord*, HandleRecord*) {};
    return ops;
}
// Bars without graphics (every handle null) and sounds that go nowhere.
const AvBarGfxOps kBarGfx = {
    [](u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) -> HandleRecord* { return nullptr; },
    [](u32, const void*, u32, const u16*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, HandleRecord*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) -> HandleRecord* { return nullptr; },
    []() -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, const u16*) {},
    [](HandleRecord*, u32) -> void* { return nullptr; },
    [](HandleRecord*, const float*, const float*) {},
    [](HandleRecord*, u32, u32) {},
    [](u32) {},
    [](u32, const float*, const float*, const float*) {},
    [](u32, float) {},
    [](HandleRecord*, u32) {},
    [](HandleRecord*) {},
};

i32 s_musicState = 0;
const AvSoundOps kSound = {
    [](const char16_t*, u32, const float*, float) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, i32) {},
    [](HandleRecord*) {},
    []() -> u32 { return 2; },
    [](u32, i32) {},
    []() { return s_musicState; },
    [](i32 state, i32) { s_musicState = state; },
    [](AvSoundCallback, u32, uintptr_t) {},
    [](u32) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Damage numbers name their skills in the thread's text context, as on
    // the interactive thread.
    PropContext* previous = PropGetContext();
    TextRegisterSlot();
    RandRegisterSlot();
    PropContext* text = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(text);
    AvWorldInstall(&kWorld);
    AvSceneInstall(&kScene);
    AvCharClientInstall(&kCharClient);
    AvClientInstall(&kClient);
    AvBarGfxInstall(&kBarGfx);
    AvSoundInstall(&kSound);
    s_musicState = 0;
    for (u32 i = 0; i < kAgents; ++i)
        s_pos[i] = {float(i) * 150.0f - 3000.0f, float(i % 7) * 200.0f, 0, nullptr};
    s_suspends = s_cinematic = 0;
    const float eye[3] = {0, 0, -300}, look[3] = {100, 50, -250};
    AvCharOpsInstall(&kCharOps);
    static const AvFootprintOps footprints = FootprintOps();
    static const AvShadowOps shadows = ShadowOps();
    AvFootprintInstall(&footprints);
    AvShadowInstall(&shadows);
    AvInitialize();
    AvSetCamera(eye, look);
    Input in = {data, size};
    s_input = &in;
    while (in.at < in.size)
        Step(in);
    AvShutdown();
    s_input = nullptr;
    AvCharOpsInstall(nullptr);
    if (AvCharCarriedCount() || AvCharEmoteObjectCount() || AvCharTemplate())
        Fail("left character module state behind");
    if (AvViewTableCount() || AvCharDataCount() || AvActionCharCount() || AvEffectCharCount())
        Fail("left views or records behind");
    const AvGhostCounts ghosts = AvGhostGetCounts();
    if (AvTriggerCount() || AvStreakLiveObjects() || AvItemHeldCount() ||
        ghosts.active + ghosts.retired + ghosts.spare + ghosts.registry)
        Fail("left triggers, ghosts, streaks or held items behind");
    for (u32 i = 0; i < 4; ++i)
        if (AvGetFlag(i))
            Fail("left a flag behind");
    AvWorldInstall(nullptr);
    AvSceneInstall(nullptr);
    AvCharClientInstall(nullptr);
    AvClientInstall(nullptr);
    AvFootprintInstall(nullptr);
    AvShadowInstall(nullptr);
    PropSetContext(previous);
    PropContextDestroy(text);
    PropRegisterCreate(PROP_SLOT_TEXT, nullptr);
    PropRegisterDestroy(PROP_SLOT_TEXT, nullptr);
    AvBarGfxInstall(nullptr);
    AvSoundInstall(nullptr);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Every operation once on a few agents, then a longer mixed run.
    std::string all;
    for (u32 op = 0; op < 48; ++op)
        for (u32 a : {1u, 2u, 255u})
            all += std::string{char(op), char(a), char(op * 7), char(3), char(9), char(1), char(0), char(2)};
    seeds->push_back(all);
    std::string mixed;
    for (u32 i = 0; i < 600; ++i)
        mixed += char((i * 37 + 11) % 256);
    seeds->push_back(mixed);
}
