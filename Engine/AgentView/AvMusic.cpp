/*
 * Decides when combat music plays. Each step adds up time, weighs foes near the camera against
 * allies about once a second where the instance type is not 0, and sets the combat flag from the
 * resulting ratio, the combat counter and the time since the last timer reset. It then brings the
 * sound state in line with the flag. A callback registered with the sound system can end combat
 * sooner.
 */
#include "Engine/AgentView/AvMusic.h"

#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvViews.h"
#include "Sound/SndMain.h"

namespace {

// Both masks contain 0x1F800, the six bits by which PassesFilter drops the dead of allegiances 1
// to 6.
constexpr u32 kMusAllyFilter = 0x1F981;
constexpr u32 kMusFoeFilter = 0x1F808;
constexpr float kMusFoeRange = 2400.0f;
constexpr float kMusNearRange = 1200.0f;
constexpr float kMusStartSince = 30.0f;

// Combat starts only below 30 seconds, so from this initial value it can't start until
// AvMusicResetTimer has been called.
AvMusicState s_music = {0, kMusStartSince, 0.0f, 0.0f, 0};

void MusSetVars(i32 first, i32 second) {
    const AvSoundOps& ops = AvSoundOpsGet();
    ops.varSet(SND_VAR_COMBAT_MUSIC1, first);
    ops.varSet(SND_VAR_COMBAT_MUSIC2, second);
}

}  // namespace

void AvMusicInitialize() {
    s_music = {0, kMusStartSince, 0.0f, 0.0f, 0};
    AvSoundOpsGet().callbackRegister(AvMusicCallback, SND_CALLBACK_AGENT_VIEW, 0);
}

void AvMusicShutdown() {
    AvSoundOpsGet().callbackUnregister(SND_CALLBACK_AGENT_VIEW);
    s_music = {0, kMusStartSince, 0.0f, 0.0f, 0};
}

void AvMusicResetTimer() {
    s_music.sinceChange = 0.0f;
}

const AvMusicState& AvMusicGetState() {
    return s_music;
}

AvMusicWeights AvMusicWeigh() {
    AvMusicWeights w = {0, 0, 0};
    u32 word;
    for (AvAgent* a : AvCharViewList()) {
        AvCharView* v = static_cast<AvCharView*>(a);
        const u32 rank = v->m_copy.rank;
        if ((v->m_viewFlags & AV_CHAR_ALLY) && v->PassesFilter(kMusAllyFilter, &word))
            w.strength += rank;
        if (!v->PassesFilter(kMusFoeFilter, &word))
            continue;
        const float distance = AvDistanceFromEye(v->m_position);
        if (!(distance <= kMusFoeRange))
            continue;
        u32 threat = rank;
        // The marked factor comes before the division by distance: rank 20 with a glow at 2000
        // units gives 80, then 80 / 3 = 26, rounded down.
        if (v->m_viewFlags & AV_CHAR_GLOW) {
            threat *= 4;
            w.markedFoe = 1;
        }
        if (distance > kMusNearRange)
            threat /= 3;
        w.threat += threat;
    }
    // The step divides by the strength, so it is never 0.
    if (w.strength == 0)
        w.strength = 1;
    return w;
}

void AvMusicStep(float seconds) {
    s_music.tally += seconds;
    if (AvMapGetInstanceType() != 0) {
        if (s_music.tally >= 1.0f) {
            s_music.tally = 0.0f;
            const AvMusicWeights w = AvMusicWeigh();
            s_music.markedFoe = w.markedFoe;
            s_music.ratio = float(w.threat) / float(w.strength);
        }
    } else {
        s_music.ratio = 0.0f;
    }
    s_music.sinceChange += seconds;

    const u32 stance = AvInCombat() != 0;
    // The gap between the limits stops flicker: combat starts at a ratio of 0.5 and ends at 0.1 or
    // less after 5 seconds, so at 0.3 it goes on while the stance lasts.
    if (s_music.combat) {
        if ((!stance && s_music.sinceChange >= 30.0f) ||
            (s_music.ratio <= 0.1f && s_music.sinceChange >= 5.0f))
            s_music.combat = 0;
    } else if (stance && s_music.sinceChange < 30.0f && s_music.ratio >= 0.5f) {
        s_music.combat = 1;
    }

    const AvSoundOps& ops = AvSoundOpsGet();
    const i32 state = ops.musicGetState();
    // The state is set only where it disagrees with the flag; values other than 0 and 2 are left
    // alone.
    if (s_music.combat && state == 0) {
        MusSetVars(0, 0);
        ops.musicSetState(2, 0);
    } else if (!s_music.combat && state == 2) {
        MusSetVars(i32(s_music.markedFoe), s_music.ratio >= 1.5f ? 1 : 0);
        ops.musicSetState(0, 0);
    }
    ops.varSet(SND_VAR_COMBAT_MUSIC3, i32(s_music.combat));
}

void AvMusicCallback(uintptr_t) {
    const AvSoundOps& ops = AvSoundOpsGet();
    // Looser than the step: a ratio of 0.2 is low enough here, and no time has to pass.
    if (s_music.combat && ops.musicGetState() == 2 && s_music.ratio <= 0.2f) {
        s_music.combat = 0;
        ops.musicSetState(0, 0);
    }
}
