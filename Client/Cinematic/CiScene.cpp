// Scenes and timed events of the running cinematic: a played scene's
// commands become camera keys and events; every frame the clock advances,
// the camera tracks step and each due event runs.
#include <bit>
#include <cstring>
#include <iterator>

#include "Base/rtl/Log.h"
#include "Client/Cinematic/CiScript.h"
#include "Text/TextCoded.h"

namespace {

// Codes 12 and 86 pick an entry by index. Code 12 uses all five bytes, while code 86 takes just
// the three colour bytes.
struct ScreenColour {
    u8 r, g, b, a, mode;
};
// Scripts address this table by position, so the order of the rows is part of the script format.
// An index of 10 or more is refused by the users of the table, which then keep their own black.
constexpr ScreenColour kColours[10] = {
    {0, 0, 0, 255, 7},      {0, 24, 3, 140, 7},    {0, 0, 0, 85, 7},      {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},      {255, 85, 0, 20, 4},   {240, 0, 80, 90, 4},   {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};

constexpr u32 kDialogueText = 754;
constexpr u32 kLiteralText = 8;  // one literal argument as a coded text
// Stands for "no token" in the calls to CiPlaySound, so that token 0 stays usable as a real one.
constexpr u32 kNone = 0xFFFFFFFF;

// Coded text written by event 41 and read by the sound callback in CiScript.cpp. It lives outside
// the cinematic, so CiCinematicDestroy has to clear it, or the next cinematic could broadcast the
// old line.
TArray<u16> s_lastLine;

const CiScriptNeighbours& N() {
    return CiScriptNeighboursInUse();
}

float Seconds(u32 ms) {
    return float(ms) * 0.001f;
}
float Percent(u32 p) {
    return float(p) * 0.01f;
}
// Float operands travel as bit patterns in u32 words. A numeric conversion here would turn the
// word 0x3F800000 into about 1.07e9 instead of 1.0.
float F(u32 word) {
    return std::bit_cast<float>(word);
}

// Codes that go on the event track. Camera codes 23 to 26 and 29 to 33 are absent because
// CiCinematicPlayScene puts them on their own tracks; a code in neither group is skipped there.
bool IsEventCode(u32 code) {
    return code == 1 || (code >= 10 && code <= 22) || code == 27 || code == 28 || code == 34 || code == 37 ||
           code == 40 || code == 41 || code == 44 || (code >= 50 && code <= 58) || code == 76 ||
           (code >= 82 && code <= 86) || code == 89 || code == 90;
}

// The subset of event codes that a repeat copies; sounds (14 to 19), for example, are not played
// again by it. Code 90 is tested separately in Repeat because its copy needs a lower count.
bool IsRepeated(u32 code) {
    return code == 1 || code == 10 || code == 11 || code == 12 || code == 34 || code == 40 || code == 41 ||
           code == 50 || code == 51 || (code >= 54 && code <= 58) || code == 76 || code == 89;
}

// The agent of a registered character token, or 0.
u32 AgentOf(const CiCinematic* c, u32 token) {
    // A token registered with agent 0 gives the same result as an unknown token, so callers need
    // one test for both.
    const auto it = c->characters.find(token);
    return it == c->characters.end() ? 0 : it->second.agent;
}

const CiCharacterToken* Character(const CiCinematic* c, u32 token) {
    const auto it = c->characters.find(token);
    return it == c->characters.end() ? nullptr : &it->second;
}

// The pool string at a position; an empty one past the pool.
const u16* PoolString(const CiCinematic* c, u32 at) {
    static const u16 kEmpty[1] = {0};
    return at < c->strings.Count() ? c->strings.Ptr() + at : kEmpty;
}

const char16_t* Wide(const u16* s) {
    return reinterpret_cast<const char16_t*>(s);
}

// Coded text 754 with the speaker's name (10) and the line (11).
void Dialogue(TArray<TextWord>* out, const CiCinematic* c, const CiCharacterToken& who, u32 line) {
    const TextWord* name = TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, Wide(PoolString(c, who.name)))});
    const TextWord* said = TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, Wide(PoolString(c, line)))});
    TextBufEncodeIdArgs(out, kDialogueText, {TextArgCoded(10, name), TextArgCoded(11, said)});
}

void Broadcast(u32 code, const void* payload) {
    N().broadcast(code, payload);
}

void FadeCategory(CiCinematic* c, u32 selector, u32 level, u32 ms) {
    static constexpr u32 kCategories[4] = {0, 1, 3, 4};
    // Selectors are not category numbers: selector 2 means category 3, and category 2 cannot be
    // reached by this event.
    if (selector > 3) {
        LogPrintfA(2, "Cinematic: sound category selector %u ignored", selector);
        return;
    }
    N().soundFadeCategory(kCategories[selector], ms, Percent(level > 100 ? 100 : level));
    // Without this flag CiCinematicRestoreVolumes returns early and leaves the volumes as they
    // are.
    c->flags |= CI_FLAG_VOLUMES_CHANGED;
}

// Inserts by time from `from` on: past every event not later than it.
std::list<CiEvent>::iterator InsertByTime(std::list<CiEvent>* track, std::list<CiEvent>::iterator from,
                                          const CiEvent& e) {
    // Passing equal times keeps events of the same moment in the order they were added: a new 5.0
    // put into 4.0, 5.0, 6.0 lands after the old 5.0.
    while (from != track->end() && !(from->time > e.time))
        ++from;
    return track->insert(from, e);
}

// Room on a track; past the bound the entry is dropped with one line.
bool Room(CiCinematic* c, size_t count) {
    if (count < CI_TRACK_MAX)
        return true;
    // Logged once per cinematic, since a full track would otherwise write a line at every refused
    // entry.
    if (!c->trackFullLogged) {
        c->trackFullLogged = true;
        LogPrintfA(2, "Cinematic: a track passed %u entries; the rest are dropped", CI_TRACK_MAX);
    }
    return false;
}

// Runs event 90 by copying the commands that share its key, placed relative to the time of this
// event. With commands at 0 and 1 s and the repeat at 2 s, a scene started at 10 s reaches the
// repeat at 12 s and gets copies at 12, 13 and, for the repeat itself, 14 s.
void Repeat(CiCinematic* c, const CiEvent& e) {
    const u32 count = e.operand[0];
    if (count == 0 || e.key >= std::size(c->repeatIndex) || c->repeatBudget == 0)
        return;
    // Built at the first repeat from the whole script, not just the current scene, and kept after
    // that. The lists hold command numbers, so the command array must not be reordered later.
    if (!c->repeatIndexBuilt) {
        c->repeatIndexBuilt = true;
        for (u32 i = 0; i < c->commands.Count(); ++i) {
            const CiCommandRecord& r = c->commands[i];
            if ((r.code == 90 || IsRepeated(r.code)) && r.key < std::size(c->repeatIndex))
                c->repeatIndex[r.key].push_back(i);
        }
    }
    // The running event is still at the front here. Each search resumes at the last insertion
    // instead of starting over.
    auto at = c->eventTrack.begin();
    for (u32 i : c->repeatIndex[e.key]) {
        if (!Room(c, c->eventTrack.size()))
            return;
        const CiCommandRecord& r = c->commands[i];
        CiEvent n = {e.time + r.time, r.code, e.key, {r.operand[0], r.operand[1], r.operand[2]}};
        // The copied repeat counts down, which ends the chain: a count of 3 yields copies with 2,
        // 1 and 0, and the one with 0 returns at the top of this function.
        if (r.code == 90)
            n.operand[0] = count - 1;
        at = InsertByTime(&c->eventTrack, at, n);
        // The budget is shared by all repeats of the cinematic. It bounds groups whose copies are
        // due at once, which would otherwise keep the event loop of CiCinematicAdvance turning
        // within one frame.
        if (--c->repeatBudget == 0) {
            LogPrintfA(2, "Cinematic: repeats stopped after %u events", CI_REPEAT_BUDGET);
            return;
        }
    }
}

void Animate(const CiCinematic* c, const CiEvent& e, u32 loop, u32 offset) {
    if (const u32 agent = AgentOf(c, e.operand[0]))
        N().charAnimate(agent, e.operand[1], loop, offset);
}

}  // namespace

const TArray<u16>& CiLastLine() {
    return s_lastLine;
}

void CiLastLineClear() {
    s_lastLine.Free();
}

// Appends a scene's commands to the tracks without running them; CiCinematicAdvance does that when
// the clock reaches them. An unknown scene number is ignored.
void CiCinematicPlayScene(CiCinematic* c, u32 n) {
    if (n >= c->scenes.Count())
        return;
    // Scene 1 restarts the clock and takes the camera afresh, so the anchor keys below start from
    // the captured view. Other scenes continue on the running clock.
    if (n == 1) {
        c->time = 0;
        CiCameraCapture(c);
        // 1.3089969 radians is 75 degrees, the same start value as in CiCinematicBegin.
        c->capturedFov = c->fov = 1.3089969f;
        std::memcpy(c->orbit, c->capturedOrbit, sizeof c->orbit);
        c->orbitWord = c->capturedOrbitWord;
        std::memcpy(c->focus, c->capturedFocus, sizeof c->focus);
        c->flags |= CI_FLAG_CAMERA_CAPTURED;
    }
    // Tested once against the sum of the four tracks, so a scene is taken or refused as a whole.
    if (!Room(c, c->orbitTrack.size() + c->fovTrack.size() + c->focusTrack.size() + c->eventTrack.size()))
        return;
    // Anchor keys holding the current camera values at the current time, so the scene's own keys
    // have a starting point. The focus key carries its position directly, with empty operands.
    // Scene 0 adds no anchors.
    if (n != 0) {
        c->orbitTrack.push_back({c->time, 23, 0, c->orbit[0], c->orbit[1], c->orbit[2], c->orbitWord});
        c->fovTrack.push_back({c->time, 25, 0, c->fov, 0});
        c->focusTrack.push_back({c->time, 30, CI_KEY_RESOLVED, {}, {c->focus[0], c->focus[1], c->focus[2]}});
    }
    const CiScene& scene = c->scenes[n];
    for (u32 i = scene.first; i < scene.first + scene.count && i < c->commands.Count(); ++i) {
        const CiCommandRecord& r = c->commands[i];
        // Command times count from the start of the scene: a command at 2.0 s in a scene played at
        // 12.5 s is due at 14.5 s. Entries are appended in script order without sorting, and
        // CiCinematicAdvance looks only at the front, so an entry waits for those listed before
        // it.
        const float t = c->time + r.time;
        const u32* op = r.operand;
        switch (r.code) {
        case 23:
            c->orbitTrack.push_back({t, 23, CiKeyFlags(23, op[3]), F(op[0]), F(op[1]), F(op[2]), op[3]});
            break;
        case 24:
            c->orbitTrack.push_back({t, 24, CiKeyFlags(24, op[3]), 0, 0, 0, op[3]});
            break;
        case 25:
            c->fovTrack.push_back({t, 25, CiKeyFlags(25, op[1]), F(op[0]), op[1]});
            break;
        case 26:
            c->fovTrack.push_back({t, 26, CiKeyFlags(26, op[1]), 0, op[1]});
            break;
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
            c->focusTrack.push_back({t, r.code, CiKeyFlags(r.code, op[1]), {op[0], op[1], op[2]}, {}});
            break;
        default:
            if (IsEventCode(r.code))
                c->eventTrack.push_back({t, r.code, r.key, {op[0], op[1], op[2]}});
        }
    }
}

// The clock moves first, so the tracks and events below all see the new time. A camera track is
// left alone until its first key is due.
void CiCinematicAdvance(CiCinematic* c, float seconds) {
    c->time += seconds;
    if (!c->orbitTrack.empty() && !(c->time < c->orbitTrack.front().time))
        CiCameraStepOrbit(c);
    if (!c->fovTrack.empty() && !(c->time < c->fovTrack.front().time))
        CiCameraStepFov(c);
    if (!c->focusTrack.empty() && !(c->time < c->focusTrack.front().time))
        CiCameraStepFocus(c);
    // Due events run in track order, however many one long frame has passed. Copies inserted by a
    // repeat run in this same call if their time has come too.
    while (!c->eventTrack.empty() && !(c->eventTrack.front().time > c->time)) {
        // A repeat may insert before the running event (a negative command
        // time), so it is unlinked by where it stands.
        const auto running = c->eventTrack.begin();
        // The event is copied before it runs. The iterator stays valid while a repeat inserts,
        // because std::list insertions do not invalidate iterators.
        const CiEvent e = *running;
        CiCinematicRunEvent(c, e);
        c->eventTrack.erase(running);
    }
}

// Starts a sound at a character, at a scripted position or at no position, and returns null if
// there is nothing to play. The sound is also recorded in the cinematic, so a caller must not
// close it as its own.
HandleRecord* CiPlaySound(CiCinematic* c, u32 kind, u32 fileId, u32 volume, u32 characterToken,
                          u32 positionToken) {
    if (fileId == 0)
        return nullptr;
    float at[3];
    bool placed = false;
    // A character token takes precedence over a position token. If its agent is unknown or not
    // live, the sound still plays, with a null position.
    if (characterToken != kNone) {
        const u32 agent = AgentOf(c, characterToken);
        if (agent && N().agentIsLive(agent)) {
            N().agentPosition(agent, at);
            placed = true;
        }
    } else if (positionToken != kNone) {
        const auto it = c->positions.find(positionToken);
        if (it != c->positions.end()) {
            at[0] = it->second.x;
            at[1] = it->second.y;
            at[2] = it->second.z;
            placed = true;
        }
    }
    u32 flags = kind | 0x2000;
    // Of the kinds passed here (1, 3 and 4), only 4 has both low bits clear, so this flag marks
    // kind 4 sounds tied to a character.
    if (characterToken != kNone && (kind & 3) == 0)
        flags |= 0x10000;
    HandleRecord* sound = N().soundPlay(fileId, flags, placed ? at : nullptr);
    if (!sound)
        return nullptr;
    // 100 and above leave the sound at the volume it started with; 40 sets 0.4.
    if (volume < 100)
        N().soundSetSoundVolume(sound, Percent(volume));
    // CiCinematicDestroy goes through this list to stop the sounds.
    c->sounds.Push(sound);
    return sound;
}

// Runs one event. Operands 0, 1 and 2 come from script fields 14, 12 and 15, so their meaning
// follows the layouts in CiScript.cpp. Broadcast payloads are locals here, so a receiver must copy
// what it wants to keep after the call. Events that name an unknown character do nothing.
void CiCinematicRunEvent(CiCinematic* c, const CiEvent& e) {
    const u32* op = e.operand;
    const CiScriptNeighbours& n = N();
    switch (e.code) {
    // Has no action of its own but still takes a place on the track, and repeats copy it.
    case 1:
        break;
    case 10: {
        const CiFadeEvent r = {Seconds(op[0])};
        Broadcast(CI_EVENT_FADE_IN, &r);
        break;
    }
    case 11: {
        const CiScreenEvent r = {Seconds(op[0]), 0xFF000000u, 7};
        Broadcast(CI_EVENT_FADE_OUT, &r);
        break;
    }
    case 12: {
        CiScreenEvent r = {Seconds(op[0]), 0xFF000000u, 7};
        // The colour is packed as alpha, red, green, blue from the top byte: entry 1, {0, 24, 3,
        // 140}, becomes 0x8C001803. An index past the table keeps opaque black and mode 7.
        if (op[1] < std::size(kColours)) {
            const ScreenColour& k = kColours[op[1]];
            r.colour = u32(k.a) << 24 | u32(k.r) << 16 | u32(k.g) << 8 | k.b;
            r.mode = k.mode;
        }
        Broadcast(CI_EVENT_FADE_OUT, &r);
        break;
    }
    case 13:
        FadeCategory(c, op[0], op[1], op[2]);
        break;
    case 14:
        CiPlaySound(c, 1, op[0], op[1], kNone, kNone);
        break;
    case 15:
        CiPlaySound(c, 1, op[1], op[2], op[0], kNone);
        break;
    case 16:
        CiPlaySound(c, 3, op[0], op[1], kNone, kNone);
        break;
    case 17:
        CiPlaySound(c, 1, op[1], op[2], kNone, op[0]);
        break;
    case 18:
        CiPlaySound(c, 4, op[0], op[1], kNone, kNone);
        break;
    case 19:
        // The agent is recorded so that CiCinematicDestroy can release the attached sound from it
        // before stopping the sound.
        if (HandleRecord* sound = CiPlaySound(c, 4, op[1], op[2], op[0], kNone)) {
            if (const u32 agent = AgentOf(c, op[0])) {
                n.charAttachSound(agent, sound);
                c->soundAgents.Push(agent);
            }
        }
        break;
    case 20:
        n.envFade(op[0], op[1], Seconds(op[2]));
        break;
    case 21: {
        const CiPairEvent r = {float(op[0]) * 0.32f, Seconds(op[1])};
        Broadcast(CI_EVENT_SHAKE, &r);
        break;
    }
    case 22: {
        const CiTripleEvent r = {float(op[0]), Percent(op[1]), Seconds(op[2])};
        Broadcast(CI_EVENT_LETTERBOX, &r);
        break;
    }
    case 27:
        if (const u32 agent = AgentOf(c, op[0])) {
            // Stored as the difference from a height of 80: an agent of height 100 gives an offset
            // of 20. It holds until event 28 clears it or another event 27 replaces it.
            if (n.agentIsLive(agent))
                c->heightOffset = n.agentHeight(agent) - 80.0f;
            else
                LogPrintfA(2, "Character token %d invalid agent", i32(op[0]));
        }
        break;
    case 28:
        c->heightOffset = 0;
        break;
    case 34: {
        // The script gives this duration in seconds and the line event takes milliseconds: 5
        // becomes 5000.
        const CiLineEvent r = {PoolString(c, op[0]), op[1] * 1000};
        Broadcast(CI_EVENT_LINE, &r);
        break;
    }
    case 37:
        if (const u32 agent = AgentOf(c, op[0]))
            n.charFadeOpacity(agent, Percent(op[1]), op[2]);
        break;
    case 40:
    case 41:
        if (const CiCharacterToken* who = Character(c, op[0])) {
            // The buffer is freed when this block ends, so the pointer in the payload is good only
            // during the broadcast.
            TArray<TextWord> text;
            Dialogue(&text, c, *who, op[1]);
            const CiLineEvent r = {text.Ptr(), 10000};
            Broadcast(CI_EVENT_LINE, &r);
            // Code 41 has a second line, kept for the sound callback instead of being shown now.
            // Any line kept earlier is emptied out first.
            if (e.code == 41) {
                s_lastLine.Truncate(0);
                Dialogue(&s_lastLine, c, *who, op[2]);
            }
        }
        break;
    case 44:
        // The operand is inverted: 0 shows the held items and any other value hides them.
        if (const u32 agent = AgentOf(c, op[0]))
            n.charShowHeldItems(agent, op[1] == 0 ? 1 : 0);
        break;
    case 50:
        Animate(c, e, 0, 0);
        break;
    case 51:
        Animate(c, e, 1, 0);
        break;
    case 52:
        if (op[2] == 0)
            LogPrintfA(2, "CharacterAnimateOffset will choose a random animation if offset is 0!");
        Animate(c, e, 0, op[2]);
        break;
    case 53:
        if (op[2] == 0)
            LogPrintfA(2, "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        Animate(c, e, 1, op[2]);
        break;
    case 54:
        if (const u32 agent = AgentOf(c, op[0]))
            n.charStopLoop(agent);
        break;
    case 55:
    case 58:
        if (const u32 agent = AgentOf(c, op[0]))
            n.sequenceStart(agent, op[1], e.code == 58 ? 1 : 0);
        break;
    case 56:
        if (const u32 agent = AgentOf(c, op[0]))
            n.sequenceStop(agent, op[1]);
        break;
    case 57:
        if (const u32 agent = AgentOf(c, op[0]))
            n.sequenceSetValue(agent, op[1], Percent(op[2]));
        break;
    case 76: {
        const CiTitleEvent r = {PoolString(c, op[0]), PoolString(c, op[1]), op[2]};
        Broadcast(CI_EVENT_TITLE, &r);
        break;
    }
    case 82:
        n.postProcFadeIn(Seconds(op[0]));
        break;
    case 83:
        n.postProcSetBloom(Percent(op[0]));
        break;
    case 84:
        n.postProcSetMotionBlur(Percent(op[0]), Percent(op[1]));
        break;
    case 85:
        n.postProcFadeOut(Seconds(op[0]));
        break;
    case 86: {
        u8 bgr[3] = {0, 0, 0};
        // Blue comes first here, unlike in kColours. An index past the table leaves the tint
        // black.
        if (op[2] < std::size(kColours)) {
            const ScreenColour& k = kColours[op[2]];
            bgr[0] = k.b;
            bgr[1] = k.g;
            bgr[2] = k.r;
        }
        n.postProcSetTint(bgr, Percent(op[0]), Percent(op[1]));
        break;
    }
    case 89:
        n.terrainAnimation(op[0] != 0 ? 1 : 0);
        break;
    case 90:
        Repeat(c, e);
        break;
    default:
        break;
    }
}
