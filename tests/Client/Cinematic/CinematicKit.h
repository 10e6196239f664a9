/*
 * Lets a cinematic be built and played without the engine, turning its outgoing calls into text
 * that a test compares. A test creates ScriptCalls first, then fills s_agents, adds commands with
 * AddCommand, plays the cinematic and reads the lines with Take(). Questions the cinematic asks,
 * such as an agent's position or the current camera, are answered from static tables. These are
 * static because the installed functions carry no object, so one ScriptCalls at a time may be
 * alive. Its constructor resets the tables, so values set before it are lost.
 */
#pragma once
// Shared by the cinematic tests: captured log lines, and the cinematic
// object's neighbours as recorders that write every call as a line, with
// agents (live, position, height) and the game view's camera from tables.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiScript.h"
#include "Text/TextContext.h"
#include "tests/Client/CliTestKit.h"

namespace cinekit {

using clitest::Lines;

using clitest::TakeLines;

// Text beyond 511 characters is cut off. Arguments go through varargs unchecked, so their types
// must match the format.
inline std::string Fmt(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Null gives an empty string, and a unit of 128 or above becomes one '?', which keeps the log
// plain ASCII.
inline std::string Utf8(const u16* s) {
    std::string out;
    for (; s && *s; ++s)
        out += *s < 128 ? char(*s) : '?';
    return out;
}

// Log lines up to level 2, as "level text".
struct LogCapture : clitest::LogCapture {
    LogCapture() : clitest::LogCapture(kLevelled) {}
};

// An interactive context with the text slot (dialogue lines are coded
// texts) while it lives.
struct TextWorld : clitest::ContextWorld {
    TextWorld() : ContextWorld({{TextRegisterSlot, PROP_SLOT_TEXT}}) {}
};

// A command appended to a cinematic's script, scene by scene (the scene
// table as the parser fills it when commands come in scene runs).
inline void AddCommand(CiCinematic* to, u32 code, u32 key, u32 scene, float time, u32 a = 0, u32 b = 0, u32 d = 0,
                       u32 e = 0) {
    to->commands.Push({code, key, scene, time, {a, b, d, e}});
    // Fills the gap up to the wanted scene with empty entries: scene 2 on an empty table adds 0, 1
    // and 2.
    while (to->scenes.Count() <= scene)
        to->scenes.Push({0, 0});
    // Taken after the loop, since growing the array may move its elements.
    CiScene& s = to->scenes[scene];
    // The command is already in the array, so its index is the count less one. The start is set
    // once per scene, so a scene's commands must be added one after another for first and count to
    // describe them.
    if (s.count == 0)
        s.first = to->commands.Count() - 1;
    ++s.count;
}

// An entry with live false still has a position and height, so an agent that is known but not live
// can be tested apart from an unknown one.
struct Agent {
    bool live;
    float position[3];
    float height;
};

// The cinematic object's neighbours, each call a line (floats with %g).
struct ScriptCalls {
    static inline Lines* s_lines;
    static inline std::map<u32, Agent> s_agents;
    static inline float s_eye[3], s_focus[3];
    // Set to false, it leaves the capture request unanswered, as if no view were there to report
    // its camera.
    static inline bool s_answer;
    static inline u32 s_sounds;
    Lines lines;
    CiScriptNeighbours table = *CiScriptDefaultNeighbours();

    static void Add(const std::string& s) {
        if (s_lines)
            s_lines->push_back(s);
    }
    static const Agent* Find(u32 agent) {
        const auto it = s_agents.find(agent);
        return it == s_agents.end() ? nullptr : &it->second;
    }
    // The code decides which record p is read as, so each case must cast to the type sent with
    // that code. For an unlisted code p is not touched and just the number is logged.
    static void Broadcast(u32 code, const void* p) {
        switch (code) {
        // A question rather than an effect: the record holds pointers through which the camera is
        // handed back, and no line is logged. Without an answer the targets stay as the caller
        // left them.
        case CI_EVENT_CAPTURE: {
            if (!s_answer)
                return;
            const auto* r = static_cast<const CiCaptureRecord*>(p);
            for (u32 i = 0; i < 3; ++i) {
                r->eye[i] = s_eye[i];
                r->focus[i] = s_focus[i];
            }
            *r->fov = 0.1f;
            return;
        }
        case CI_EVENT_FADE_IN:
            return Add(Fmt("fadeIn %g", double(static_cast<const CiFadeEvent*>(p)->seconds)));
        case CI_EVENT_FADE_OUT: {
            const auto* r = static_cast<const CiScreenEvent*>(p);
            return Add(Fmt("fadeOut %g 0x%08X %u", double(r->seconds), r->colour, r->mode));
        }
        case CI_EVENT_SHAKE: {
            const auto* r = static_cast<const CiPairEvent*>(p);
            return Add(Fmt("shake %g %g", double(r->amount), double(r->seconds)));
        }
        case CI_EVENT_LETTERBOX: {
            const auto* r = static_cast<const CiTripleEvent*>(p);
            return Add(Fmt("letterbox %g %g %g", double(r->value), double(r->fraction), double(r->seconds)));
        }
        case CI_EVENT_LINE: {
            const auto* r = static_cast<const CiLineEvent*>(p);
            // Logs the first element of the coded text as a number, not the text itself.
            return Add(Fmt("line %u ", r->ms) + std::to_string(r->text[0]) + " words");
        }
        case CI_EVENT_TITLE: {
            const auto* r = static_cast<const CiTitleEvent*>(p);
            return Add("title " + Utf8(r->a) + " " + Utf8(r->b) + " " + std::to_string(r->value));
        }
        default:
            return Add(Fmt("broadcast 0x%08x", code));
        }
    }

    ScriptCalls() {
        s_lines = &lines;
        // Statics outlive the previous instance, so its agents, answer flag and sound count are
        // cleared here.
        s_agents.clear();
        s_answer = true;
        s_sounds = 0;
        const float focus[3] = {100, 200, 300};
        for (u32 i = 0; i < 3; ++i)
            s_focus[i] = s_eye[i] = focus[i];
        // The eye ends at (1100, 200, 300) and the focus at (100, 200, 300), so the view runs
        // along x from 1000 away.
        s_eye[0] += 1000;
        table.terrainAltitude = [](float x, float) { return 100.0f + x; };
        // This entry and the three after it do nothing and log nothing; they are replaced so that
        // the default functions do not run.
        table.soundCallbackRegister = [](void (*)(uintptr_t), u32, uintptr_t) {};
        table.soundCallbackUnregister = [](u32) {};
        table.soundVarSet = [](u32, i32) {};
        table.soundStop = [](HandleRecord*, u32) {};
        table.soundFadeCategory = [](u32 c, u32 ms, float v) { Add(Fmt("category %u %u %g", c, ms, double(v))); };
        // Gives each category its own volume, so a mix-up shows: category 0 has 0.25 and category
        // 2 has 0.5.
        table.soundGetVolume = [](u32 c) { return 0.25f + 0.125f * float(c); };
        table.soundSetVolume = [](u32 c, float v) { Add(Fmt("volume %u %g", c, double(v))); };
        table.viewReleaseSound = [](u32 agent) { Add(Fmt("release %u", agent)); };
        table.viewResetParameter = [](u32 agent, u32, float) { Add(Fmt("reset %u", agent)); };
        table.postProcFadeOut = [](float s) { Add(Fmt("ppFadeOut %g", double(s))); };
        table.broadcast = Broadcast;
        table.soundPlay = [](u32 file, u32 flags, const float* at) {
            if (at)
                Add(Fmt("play %u 0x%x at %g %g %g", file, flags, double(at[0]), double(at[1]), double(at[2])));
            else
                Add(Fmt("play %u 0x%x", file, flags));
            // Invented handles, 0x1001 for the first sound and 0x1002 for the next: not null and
            // distinct, but pointing at nothing. The functions here that receive a handle
            // therefore leave it unread.
            return reinterpret_cast<HandleRecord*>(uintptr_t(0x1000 + ++s_sounds));
        };
        table.soundSetSoundVolume = [](HandleRecord*, float v) { Add(Fmt("soundVolume %g", double(v))); };
        table.agentIsLive = [](u32 agent) { return Find(agent) && Find(agent)->live; };
        // An unknown agent is placed at the origin, has height 0 and is not live, so a test may
        // name agents it never set up.
        table.agentPosition = [](u32 agent, float out[3]) {
            for (u32 i = 0; i < 3; ++i)
                out[i] = Find(agent) ? Find(agent)->position[i] : 0;
        };
        table.agentHeight = [](u32 agent) { return Find(agent) ? Find(agent)->height : 0.0f; };
        table.charAnimate = [](u32 agent, u32 anim, u32 loop, u32 offset) {
            Add(Fmt("animate %u %u loop %u offset %u", agent, anim, loop, offset));
        };
        table.charStopLoop = [](u32 agent) { Add(Fmt("stopLoop %u", agent)); };
        table.charFadeOpacity = [](u32 agent, float o, u32 ms) { Add(Fmt("opacity %u %g %u", agent, double(o), ms)); };
        table.charShowHeldItems = [](u32 agent, u32 show) { Add(Fmt("held %u %u", agent, show)); };
        table.charAttachSound = [](u32 agent, HandleRecord*) { Add(Fmt("attach %u", agent)); };
        table.sequenceStart = [](u32 agent, u32 seq, u32 flag) { Add(Fmt("seqStart %u %u %u", agent, seq, flag)); };
        table.sequenceStop = [](u32 agent, u32 seq) { Add(Fmt("seqStop %u %u", agent, seq)); };
        table.sequenceSetValue = [](u32 agent, u32 seq, float v) {
            Add(Fmt("seqValue %u %u %g", agent, seq, double(v)));
        };
        table.postProcFadeIn = [](float s) { Add(Fmt("ppFadeIn %g", double(s))); };
        table.postProcSetBloom = [](float a) { Add(Fmt("bloom %g", double(a))); };
        table.postProcSetMotionBlur = [](float a, float b) { Add(Fmt("blur %g %g", double(a), double(b))); };
        table.postProcSetTint = [](const u8 bgr[3], float a, float s) {
            Add(Fmt("tint %u %u %u %g %g", bgr[0], bgr[1], bgr[2], double(a), double(s)));
        };
        table.envFade = [](u32 a, u32 b, float s) { Add(Fmt("envFade %u %u %g", a, b, double(s))); };
        table.terrainAnimation = [](u32 on) { Add(Fmt("terrain %u", on)); };
        table.mapId = [] { return 44u; };
        // Installed last, when the entries and the tables they read are filled in.
        CiScriptSetNeighbours(&table);
    }
    ~ScriptCalls() {
        // The table is a member, so it is withdrawn before this object's storage goes.
        CiScriptSetNeighbours(nullptr);
        s_lines = nullptr;
    }
    Lines Take() { return TakeLines(&lines); }
};

}  // namespace cinekit
