/*
 * Turns the bytes of a script into command records, scenes, named positions and a string pool, and
 * manages the life of the cinematic that holds them. A table built at compile time gives the field
 * layout of each command code; the parser reads fields by it and stores them in the operand slots
 * that the scene code later reads. Creation parses and hooks up the sound callback, beginning
 * saves the volumes and the camera, stopping returns to that camera, and destruction releases
 * sounds and characters. Calls to the rest of the program go through one replaceable table of
 * functions.
 */
#include "Client/Cinematic/CiScript.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// Encodings.
constexpr u8 B = 0, W = 1, D = 2, S = 3;

// Nine entries are exactly enough for the longest layout, code 23: the code byte, seven fields and
// the end mark. A command with eight fields needs a larger array.
struct Layout {
    CiField f[9] = {};
};

// {field, encoding} lists after the code byte; the ordinals and the end
// mark are added when the table is made.
struct Spec {
    // 0xFF means that the code does not exist.
    u8 n;
    u8 fields[8][2];
};

// The common head of a command: key byte, scene byte and time in milliseconds. Codes 8 and 9 lack
// it because they define positions and belong to no scene.
#define KST {CI_FIELD_KEY, B}, {1, B}, {2, D}
constexpr Spec kNone = {0xFF, {}};
constexpr Spec k1 = {4, {KST, {14, D}}};
constexpr Spec k8 = {4, {{14, B}, {20, D}, {21, D}, {22, D}}};
constexpr Spec k9 = {3, {{14, B}, {20, D}, {21, D}}};
constexpr Spec k10 = {4, {KST, {14, W}}};
constexpr Spec k12 = {5, {KST, {14, W}, {12, B}}};
constexpr Spec k13 = {6, {KST, {14, B}, {12, B}, {15, W}}};
constexpr Spec k14 = {5, {KST, {14, D}, {12, B}}};
constexpr Spec k15 = {6, {KST, {14, D}, {12, D}, {15, B}}};
constexpr Spec k20 = {6, {KST, {14, W}, {12, W}, {15, W}}};
constexpr Spec k21 = {5, {KST, {14, B}, {12, D}}};
constexpr Spec k22 = {6, {KST, {14, B}, {12, B}, {15, D}}};
constexpr Spec k23 = {7, {KST, {7, W}, {8, W}, {9, B}, {10, B}}};
constexpr Spec k24 = {4, {KST, {10, B}}};
constexpr Spec k25 = {5, {KST, {11, B}, {12, B}}};
constexpr Spec k26 = {4, {KST, {12, B}}};
constexpr Spec k27 = {4, {KST, {14, D}}};
constexpr Spec k28 = {3, {KST}};
constexpr Spec k29 = {5, {KST, {14, B}, {12, B}}};
constexpr Spec k31 = {6, {KST, {14, B}, {12, B}, {15, B}}};
constexpr Spec k33 = {4, {KST, {14, B}}};
constexpr Spec k34 = {5, {KST, {14, S}, {12, B}}};
constexpr Spec k37 = {6, {KST, {14, D}, {12, B}, {15, W}}};
constexpr Spec k40 = {5, {KST, {14, D}, {12, S}}};
constexpr Spec k41 = {6, {KST, {14, D}, {12, S}, {15, S}}};
constexpr Spec k50 = {5, {KST, {14, D}, {12, D}}};
constexpr Spec k52 = {6, {KST, {14, D}, {12, D}, {15, D}}};
constexpr Spec k76 = {6, {KST, {14, S}, {12, S}, {15, W}}};
#undef KST

// Codes with the same field list share a Spec, even where their actions differ. A new code needs a
// case here to be parsed, and a place in CiScene.cpp to have an effect.
constexpr Spec SpecOf(u32 code) {
    switch (code) {
    case 1: return k1;
    case 8: return k8;
    case 9: return k9;
    case 10: case 11: case 82: case 85: return k10;
    case 12: return k12;
    case 13: return k13;
    case 14: case 16: case 18: case 44: return k14;
    case 15: case 17: case 19: case 57: return k15;
    case 20: return k20;
    case 21: return k21;
    case 22: return k22;
    case 23: return k23;
    case 24: return k24;
    case 25: return k25;
    case 26: case 32: return k26;
    case 27: case 54: return k27;
    case 28: return k28;
    case 29: case 30: case 84: return k29;
    case 31: case 86: return k31;
    case 33: case 83: case 89: case 90: return k33;
    case 34: return k34;
    case 37: return k37;
    case 40: return k40;
    case 41: return k41;
    case 50: case 51: case 55: case 56: case 58: return k50;
    case 52: case 53: return k52;
    case 76: return k76;
    default: return kNone;
    }
}

struct Table {
    Layout layouts[CI_COMMAND_CODES] = {};
    bool present[CI_COMMAND_CODES] = {};
    constexpr Table() : layouts(), present() {
        for (u32 code = 0; code < CI_COMMAND_CODES; ++code) {
            const Spec s = SpecOf(code);
            if (s.n == 0xFF)
                continue;
            present[code] = true;
            Layout& l = layouts[code];
            // The code byte is itself the first field, so ParseCommand only peeks at it and then
            // reads it through the layout.
            l.f[0] = {0, 0, B};
            for (u8 i = 0; i < s.n; ++i)
                l.f[i + 1] = {u8(i + 1), s.fields[i][0], s.fields[i][1]};
            l.f[s.n + 1] = {u8(s.n + 1), CI_FIELD_END, 0};
        }
    }
};
constexpr Table kTable;

// ---------------------------------------------------------------------------
// Neighbours

void NoCallback(void (*)(uintptr_t), u32, uintptr_t) {}
// Entries are matched to the members by position, so their order must follow the struct. The
// default for stopping a sound closes its handle, since CiCinematicDestroy hands over its sounds
// there and then forgets them.
const CiScriptNeighbours kDefaults = {
    [](float, float) { return 0.0f; },
    NoCallback,
    [](u32) {},
    [](u32, i32) {},
    [](HandleRecord* sound, u32) { HandleCloseSafe(sound); },
    [](u32, u32, float) {},
    [](u32) { return 1.0f; },
    [](u32, float) {},
    [](u32) {},
    [](u32, u32, float) {},
    [](float) {},
    [](u32, const void*) {},
    [](u32, u32, const float*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, float) {},
    [](u32) { return false; },
    [](u32, float out[3]) { out[0] = out[1] = out[2] = 0; },
    [](u32) { return 0.0f; },
    [](u32, u32, u32, u32) {},
    [](u32) {},
    [](u32, float, u32) {},
    [](u32, u32) {},
    [](u32, HandleRecord*) {},
    [](u32, u32, u32) {},
    [](u32, u32) {},
    [](u32, u32, float) {},
    [](float) {},
    [](float) {},
    [](float, float) {},
    [](const u8*, float, float) {},
    [](u32, u32, float) {},
    [](u32) {},
    [] { return 0u; },
};
// Never null, so N() needs no test.
const CiScriptNeighbours* s_neighbours = &kDefaults;

const CiScriptNeighbours& N() {
    return *s_neighbours;
}

// ---------------------------------------------------------------------------
// Parsing

constexpr float kDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Converts degrees to radians and wraps them to the range from -pi to pi: 270 degrees is 4.712,
// which is above pi and becomes -1.571. std::fmod keeps the sign, hence the two branches.
float Angle(i32 degrees) {
    float a = std::fmod(float(degrees) * kDegree, kTwoPi);
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

class Reader {
public:
    Reader(const u8* p, u32 n) : m_p(p), m_end(p + n) {}
    bool More() const { return m_p < m_end; }
    // Needs More() to be true; it does not check the end itself.
    u8 Peek() const { return *m_p; }
    // Reads one field in little-endian order and moves on, or returns false if the bytes run out.
    // For a string the value is its offset in the pool, not a pointer.
    bool Read(u8 encoding, u32* value, CiCinematic* c) {
        switch (encoding) {
        case 0:
            return Take(1, value);
        case 1:
            return Take(2, value);
        case 2:
        case 4:
            return Take(4, value);
        case 3: {
            // The string goes to the pool only once its terminator is seen.
            const u8* q = m_p;
            u32 units = 0;
            for (;; ++units, q += 2) {
                // A unit takes two bytes, so a single byte left over counts as a missing
                // terminator.
                if (m_end - q < 2)
                    return false;
                if (q[0] == 0 && q[1] == 0)
                    break;
            }
            *value = c->strings.Count();
            // The terminator is copied too: the bytes 41 00 42 00 00 00 add the units 0x41, 0x42
            // and 0 and move the reader by six.
            for (u32 i = 0; i <= units; ++i)
                c->strings.Push(u16(m_p[2 * i] | m_p[2 * i + 1] << 8));
            m_p = q + 2;
            return true;
        }
        default:
            ASSERT_MSG(false, "CiCliScript: encoding");
            return false;
        }
    }

private:
    bool Take(u32 bytes, u32* value) {
        // Compares the bytes left with the bytes wanted, without forming a pointer past the end.
        if (u64(m_end - m_p) < bytes)
            return false;
        u32 v = 0;
        for (u32 i = 0; i < bytes; ++i)
            v |= u32(m_p[i]) << (8 * i);
        m_p += bytes;
        *value = v;
        return true;
    }
    const u8* m_p;
    const u8* m_end;
};

// Maps field numbers to record slots. Several fields share a slot, so a layout must not use two of
// them together, such as 12 and 8.
void Store(CiCommandRecord* r, u8 field, u32 v) {
    switch (field) {
    case 0: r->code = v; break;
    case 1: r->scene = v; break;
    // The time is signed: 0xFFFFFE0C is -500 ms and gives -0.5 s.
    case 2: r->time = float(i32(v)) * 0.001f; break;
    case 7: r->operand[0] = Bits(float(i32(v))); break;
    case 8: r->operand[1] = Bits(Angle(i16(v))); break;
    // The casts restore the sign lost when the reader zero-extended the value: the byte 0xD3 is
    // 211 unsigned but -45 degrees here.
    case 9: r->operand[2] = Bits(Angle(i8(v))); break;
    case 10: r->operand[3] = v; break;
    case 11: r->operand[0] = Bits(Angle(i8(v))); break;
    case 12: case 13: case 17: r->operand[1] = v; break;
    case 14: case 16: case 19: r->operand[0] = v; break;
    case 15: case 18: r->operand[2] = v; break;
    case 20: r->operand[1] = Bits(float(i32(v))); break;
    case 21: r->operand[2] = Bits(float(i32(v))); break;
    case 22: r->operand[3] = Bits(float(i32(v))); break;
    case CI_FIELD_KEY: r->key = v; break;
    default: ASSERT_MSG(false, "CiCliScript: operand field");
    }
}

float F(u32 word) {
    return std::bit_cast<float>(word);
}

// Reads one command and files it. False means an unknown code or too few bytes; the reader cannot
// find the next command after that, so parsing must end.
bool ParseCommand(Reader* in, bool keyed, CiCinematic* c) {
    const CiField* layout = CiCommandGet(in->Peek());
    if (!layout)
        return false;
    CiCommandRecord r = {};
    for (const CiField* f = layout; f->field != CI_FIELD_END; ++f) {
        // The first byte of the script says whether commands carry a key byte. Reading one from a
        // script without keys would shift every later field.
        if (f->field == CI_FIELD_KEY && !keyed)
            continue;
        u32 v;
        if (!in->Read(f->encoding, &v, c))
            return false;
        Store(&r, f->field, v);
    }
    // Positions go into the map and not into the command list. Code 9 gives no height, so the
    // terrain is asked for it now, during parsing. A repeated id replaces the earlier position.
    if (r.code == 8 || r.code == 9) {
        const float x = F(r.operand[1]), y = F(r.operand[2]);
        const float z = r.code == 9 ? N().terrainAltitude(x, y) : F(r.operand[3]);
        c->positions[r.operand[0]] = {r.operand[0], x, y, z};
        return true;
    }
    // Scenes are added up to the one named, so a first command for scene 4 creates scenes 0 to 4.
    // FillScenes relies on each command's scene number being a valid index.
    while (c->scenes.Count() < r.scene + 1)
        c->scenes.Push({0, 0});
    c->commands.Push(r);
    return true;
}

// Derives each scene's range from the order of the commands. Scene numbers 0, 0, 1, 1, 1 give
// scene 0 first 0 and count 2, and scene 1 first 2 and count 3. The commands of a scene must stand
// together, as a later run overwrites its range.
void FillScenes(CiCinematic* c) {
    if (!c->scenes.Count())
        return;
    u32 previous = 0, first = 0;
    for (u32 i = 0; i < c->commands.Count(); ++i) {
        const u32 scene = c->commands[i].scene;
        if (scene == previous)
            continue;
        c->scenes[previous].count = i - first;
        c->scenes[scene].first = i;
        first = i;
        previous = scene;
    }
    // The last run has no following scene to close it.
    c->scenes[previous].count = c->commands.Count() - first;
}

// Called by the sound side. Nothing is broadcast unless an event 41 has left a line.
void LastLine(uintptr_t) {
    const TArray<u16>& line = CiLastLine();
    if (!line.Count())
        return;
    const CiLineEvent e = {line.Ptr(), 10000};
    N().broadcast(CI_EVENT_LAST_LINE, &e);
}

void DropTracks(CiCinematic* c) {
    c->orbitTrack.clear();
    c->fovTrack.clear();
    c->eventTrack.clear();
    c->focusTrack.clear();
}

}  // namespace

// Returns a field list that ends with CI_FIELD_END, or null for an unknown code. Codes come
// straight from script bytes, hence the range test.
const CiField* CiCommandGet(u32 code) {
    if (code >= CI_COMMAND_CODES || !kTable.present[code])
        return nullptr;
    return kTable.layouts[code].f;
}

CiCinematic::CiCinematic() {
    scenes.SetChunk(32);
    characterTokenIds.SetChunk(64);
    commands.SetChunk(8);
    soundAgents.SetChunk(64);
    sounds.SetChunk(64);
    strings.SetChunk(128);
}

const CiScriptNeighbours* CiScriptDefaultNeighbours() {
    return &kDefaults;
}

// Keeps the pointer, not a copy, so the table must live as long as it is in use.
void CiScriptSetNeighbours(const CiScriptNeighbours* neighbours) {
    s_neighbours = neighbours ? neighbours : &kDefaults;
}

const CiScriptNeighbours& CiScriptNeighboursInUse() {
    return N();
}

// Returns a cinematic even for an invalid script: the commands before the bad one are kept and can
// be played. The caller ends its life with CiCinematicDestroy, which also undoes the two sound
// registrations made here.
CiCinematic* CiCinematicCreate(u32 size, const u8* bytes) {
    auto* c = new CiCinematic;
    bool ok = size >= 1;
    if (ok) {
        Reader in(bytes + 1, size - 1);
        const bool keyed = bytes[0] != 0;
        while (ok && in.More())
            ok = ParseCommand(&in, keyed, c);
    }
    if (!ok)
        LogPrintfA(2, "Invalid cinematic script received");
    FillScenes(c);
    N().soundCallbackRegister(LastLine, CI_LAST_LINE_CALLBACK, reinterpret_cast<uintptr_t>(c));
    N().soundVarSet(CI_SOUND_VARIABLE, 1);
    return c;
}

void CiCinematicDestroy(CiCinematic* c) {
    const CiScriptNeighbours& n = N();
    // Agents let go of their sounds before the sounds themselves are stopped below.
    for (u32 agent : c->soundAgents)
        n.viewReleaseSound(agent);
    c->soundAgents.Free();
    for (HandleRecord* sound : c->sounds)
        n.soundStop(sound, 500);
    c->sounds.Free();
    n.soundVarSet(CI_SOUND_VARIABLE, 0);
    n.soundCallbackUnregister(CI_LAST_LINE_CALLBACK);
    for (u32 token : c->characterTokenIds) {
        // A token added twice is listed twice. Erasing the character at its first visit makes the
        // second lookup fail, so its agent is reset once.
        const auto it = c->characters.find(token);
        if (it != c->characters.end()) {
            n.viewResetParameter(it->second.agent, 0, 1.0f);
            c->characters.erase(it);
        }
    }
    DropTracks(c);
    c->characters.clear();
    c->positions.clear();
    CiLastLineClear();
    n.postProcFadeOut(0.0f);
    // Brings back to full level, over a quarter of a second, what event 13 may have faded.
    for (u32 category = 0; category < CI_SOUND_CATEGORIES; ++category)
        n.soundFadeCategory(category, 250, 1.0f);
    delete c;
}

// Copies the name with its terminator into the string pool and stores the offset, which the
// dialogue events look up later. The name must end in a zero unit. Adding a known token replaces
// its agent and name.
void CiCinematicAddCharacter(CiCinematic* c, u32 token, u32 agent, const char16_t* name) {
    const u32 at = c->strings.Count();
    for (const char16_t* p = name;; ++p) {
        c->strings.Push(u16(*p));
        if (!*p)
            break;
    }
    c->characters[token] = {token, agent, at};
    c->characterTokenIds.Push(token);
}

void CiCinematicBegin(CiCinematic* c) {
    c->flags |= CI_FLAG_PLAYING;
    for (u32 category = 0; category < CI_SOUND_CATEGORIES; ++category) {
        // The volumes must be saved before the script can change them; CiCinematicRestoreVolumes
        // writes these values back.
        c->savedVolumes[category] = N().soundGetVolume(category);
        N().soundFadeCategory(category, 0, 1.0f);
    }
    CiCameraCapture(c);
    c->capturedFov = c->fov = 1.3089969f;
    std::memcpy(c->orbit, c->capturedOrbit, sizeof c->orbit);
    c->orbitWord = c->capturedOrbitWord;
    std::memcpy(c->focus, c->capturedFocus, sizeof c->focus);
}

// Ends playback without freeing anything. With the tracks empty no key or event is left to run,
// and the camera returns to the captured view, so a capture must have been made before.
void CiCinematicStop(CiCinematic* c) {
    c->flags |= CI_FLAG_ENDING;
    DropTracks(c);
    std::memcpy(c->orbit, c->capturedOrbit, sizeof c->orbit);
    c->orbitWord = c->capturedOrbitWord;
    c->fov = c->capturedFov;
    std::memcpy(c->focus, c->capturedFocus, sizeof c->focus);
}

void CiCinematicRestoreVolumes(CiCinematic* c) {
    if (!(c->flags & CI_FLAG_VOLUMES_CHANGED))
        return;
    for (u32 category = 0; category < CI_SOUND_CATEGORIES; ++category) {
        // Puts back the volume saved at the beginning and cancels any fade at once. It needs
        // CiCinematicBegin to have run, since the saved values come from there.
        N().soundSetVolume(category, c->savedVolumes[category]);
        N().soundFadeCategory(category, 0, 1.0f);
    }
}
