// Compiled sound scripts: the code object and the interpreter.
#include "Sound/SndScript.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Base/os/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"

namespace {

// Loads compiled sound scripts and runs them as small stack programs that start sounds and music.
// A loaded code object is shared by handle, and each playing script has its own context with a
// program counter, stack, registers, variables and the play request under construction.
// SndScriptRun fetches an instruction, checks that it fits, lets Execute carry it out and acts on
// the returned Step. It is called again after the delay it returns, until that is 0. The random
// generator and the environment fade procedure are shared by the contexts.
constexpr u32 kCodeKey = HandleKey("scod");
constexpr u32 kContextKey = HandleKey("sctx");
constexpr u32 kFolderChars = 260;
constexpr u32 kPathChars = 260;
constexpr u32 kStackSize = 32;
constexpr u32 kRegisters = 32;
// The same number as the opcode for which Execute returns Step::End; the loader puts it after the
// last code byte.
constexpr u8 kEnd = 10;

class CSndScriptCode final : public RefObject {
public:
    TArray<u8> code;
    // The strings lie one after another, each ended by 0, with one more 0 at the very end, so even
    // a last string without a terminator can be read.
    TArray<char16_t> chars;
    TArray<u32> strings;  // offsets into chars
    // Empty when the script's name gave no folder; BuildPath then uses the strings as they are.
    char16_t folder[kFolderChars] = {};
};

// A script variable. The hash links entries through node, and the context passes that member's
// offset to its table.
struct KeyValue {
    u32 id;
    HashNode node;
    i32 value;
};

class CSndScriptContext final : public RefObject {
public:
    HSndScriptCode codeHandle = nullptr;
    // Borrowed from codeHandle and valid just as long as that handle is held.
    CSndScriptCode* code = nullptr;
    // Opcodes fill this in step by step until opcode 13 plays it. That resets the flags and
    // empties the envelopes, while the plain numbers keep their last values.
    SndPlayRequest request;
    TArray<HSound> children;
    HMusic music = nullptr;
    u32 environmentChanged = 0;
    i32 environment = 0;
    u32 baseFlags = 0;
    // 3 stands for "not looked up yet"; Play replaces it with a mode from 0 to 2.
    u32 mode3d = 3;
    // Byte offset of the next instruction, or -1 once the script is over.
    i32 pc = 0;
    u32 depth = 0;
    i32 stack[kStackSize] = {};
    i32 registers[kRegisters] = {};
    THash<KeyValue> vars{u32(offsetof(KeyValue, node)), 8};
    // Cleared before each instruction, so a mark lasts for one instruction only. It changes the
    // course of the script just in a wait.
    bool error = false;

    ~CSndScriptContext() override;
    void CloseChildren();
    KeyValue* FindVar(u32 id) {
        return vars.Find(id, [id](const KeyValue* kv) { return kv->id == id; });
    }
};

RandLcg s_rand = {1, 1};
SndScriptEnvFadeProc s_envFade = SndEnvironmentFade;

// The cast relies on kCodeKey being given to CSndScriptCode objects alone; kContextKey plays the
// same part for contexts.
CSndScriptCode* Code(HSndScriptCode h) {
    return static_cast<CSndScriptCode*>(HandleLookup(h, kCodeKey));
}

CSndScriptContext* Ctx(HSndScriptContext h) {
    return static_cast<CSndScriptContext*>(HandleLookup(h, kContextKey));
}

void CSndScriptContext::CloseChildren() {
    for (HSound s : children)
        HandleClose(s);
    // Emptying the array and clearing music lets Restart and the destructor both call this without
    // closing a handle twice.
    children.SetCount(0);
    HandleCloseSafe(music);
    music = nullptr;
}

CSndScriptContext::~CSndScriptContext() {
    CloseChildren();
    for (KeyValue* kv : vars) {
        vars.Remove(kv);
        // The entry was built by placement new in MEMALLOC memory, so its destructor is called by
        // hand and the block goes back through MemFree.
        kv->~KeyValue();
        MemFree(kv);
    }
    HandleCloseSafe(codeHandle);
}

// Stack and register access; every misuse marks an error and goes on.
void Push(CSndScriptContext* c, i32 v) {
    // A push onto a full stack loses the new value: the 33rd one leaves the depth at 32 and the
    // older values as they were.
    if (c->depth >= kStackSize) {
        c->error = true;
        return;
    }
    c->stack[c->depth++] = v;
}

i32 Pop(CSndScriptContext* c) {
    if (c->depth == 0) {
        c->error = true;
        // Slot 0 still holds whatever was last stored there. After pushing 7 and popping it, a
        // second pop gives 7 again, with the error mark.
        return c->stack[0];
    }
    return c->stack[--c->depth];
}

i32 Top(CSndScriptContext* c) {
    if (c->depth == 0) {
        c->error = true;
        return c->stack[0];
    }
    return c->stack[c->depth - 1];
}

// Returns a reference so that opcode 0 can read and opcode 1 can write through it. An index of 32
// or more lands on register 0, so a bad store overwrites that register.
i32& Reg(CSndScriptContext* c, u8 index) {
    if (index >= kRegisters) {
        c->error = true;
        index = 0;
    }
    return c->registers[index];
}

i32 PopRange(CSndScriptContext* c, i32 lo, i32 hi) {
    i32 v = Pop(c);
    if (v < lo || v > hi) {
        c->error = true;
        // A value out of range becomes the low bound, not the nearer one: 400000 for a range of 1
        // to 300000 gives 1.
        return lo;
    }
    return v;
}

// Scripts hold fractions as hundredths, so 50 becomes 0.5. As in PopRange, a value outside gives
// lo: 300 for a range of 0.2 to 2.0 gives 0.2.
float PopPercent(CSndScriptContext* c, float lo, float hi) {
    float v = float(Pop(c)) * 0.01f;
    if (!(v >= lo && v <= hi)) {
        c->error = true;
        return lo;
    }
    return v;
}

// Sorts the bounds first, so a script may push them in either order.
i32 Random(i32 a, i32 b) {
    return RandLcgRange(&s_rand, std::min(a, b), std::max(a, b));
}

// Wrapping 32-bit arithmetic, as the scripts were written against.
i32 Add(i32 a, i32 b) {
    // Signed overflow is undefined in C++, unsigned is not: 0x7FFFFFFF plus 1 comes out as
    // -2147483648.
    return i32(u32(a) + u32(b));
}
i32 Sub(i32 a, i32 b) {
    return i32(u32(a) - u32(b));
}

// Keeps the points in time order and makes the envelope start at 0 ms. A first point of -600 at
// 500 ms is stored twice, at 0 and at 500; a later point at 300 ms is then dropped, while another
// at 500 is kept.
void AppendPoint(SndEnvelope* env, SndEnvelopePoint p) {
    u32 n = env->points.Count();
    if (n && p.timeMs < env->points[n - 1].timeMs)
        return;
    if (n == 0 && p.timeMs != 0) {
        SndEnvelopePoint first = p;
        first.timeMs = 0;
        env->points.Push(first);
    }
    env->points.Push(p);
}

// Turns a string index into a path. A negative index or one beyond the table returns false and
// leaves path unwritten, so callers must not use the buffer then.
bool BuildPath(const CSndScriptCode* code, i32 index, char16_t* path, u32 n) {
    if (index < 0 || u32(index) >= code->strings.Count() || n == 0)
        return false;
    const char16_t* s = code->chars.begin() + code->strings.begin()[u32(index)];
    if (code->folder[0])
        return PathJoin(path, n, code->folder, s);
    StrCopyW(path, s, n);
    return true;
}

void StartMusic(CSndScriptContext* c, i32 index, u32 w1, u32 w2, u32 w3) {
    char16_t path[kPathChars];
    // Resolving the path comes first, so a bad index leaves the current music and the request
    // untouched.
    if (!BuildPath(c->code, index, path, kPathChars))
        return;
    c->request.flags = (c->request.flags & ~SND_FLAG_CATEGORY_MASK) | SND_CAT_MUSIC;
    // The words are set before SndMusicCreate, and the old music handle is closed before the new
    // one takes its place.
    SndMusicSetScriptWords(w1, w2, w3);
    HandleCloseSafe(c->music);
    c->music = SndMusicCreate(path, &c->request);
}

// False when the index is beyond the string table: the script ends there.
bool Play(CSndScriptContext* c, i32 index) {
    SndPlayRequest& r = c->request;
    if ((r.flags & SND_FLAG_CATEGORY_MASK) == SND_CAT_MUSIC) {
        r.flags |= SND_MUSIC_NO_ADDON;
        StartMusic(c, index, 0, 0, 0);
        // True even if StartMusic found no path, so a bad index does not end the script on the
        // music branch.
        return true;
    }
    if (c->mode3d == 3) {
        // The limit of 2 keeps the mode inside the three-entry table below: a category mode of 5
        // would be used as 2.
        c->mode3d = std::min<u32>(SndCategoryFind(r.categoryEntry)->Get3dMode(), 2);
        // 0x1400 is SND_FLAG_OWN_SCALE with SND_FLAG_3D; 0x1C00 adds the bit 0x800.
        static const u32 kModeFlags[3] = {0, 0x1400, 0x1C00};
        r.flags |= kModeFlags[c->mode3d];
    }
    char16_t path[kPathChars];
    if (!BuildPath(c->code, index, path, kPathChars))
        return false;
    // A sound that could not be created is no error; the script goes on with no child for it.
    if (HSound h = SndSoundCreate(path, &r))
        c->children.Push(h);
    return true;
}

// Updates the variable or adds it. A new entry stays in the table until the context is destroyed.
void SetLocal(CSndScriptContext* c, u32 id, i32 value) {
    KeyValue* kv = c->FindVar(id);
    if (!kv) {
        kv = new (MEMALLOC(sizeof(KeyValue), 0)) KeyValue{id, {}, 0};
        c->vars.Add(kv, id);
    }
    kv->value = value;
}

// Whole instruction lengths in bytes, opcode included: opcode 2 takes 5 for itself and a 32-bit
// value, opcodes 7 to 9 take 3 with a 16-bit target. A new opcode needs its entry here, since a
// missing one would be 0 and the program counter would stand still.
constexpr u8 kLength[SND_SCRIPT_OPCODES] = {
    2, 2, 5, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// What SndScriptRun does after an instruction: go to the following one, go to the target, finish,
// or return to its caller with a delay.
enum class Step { Next, Jump, End, Wait };

}  // namespace

HSndScriptCode SndScriptCodeLoad(const char16_t* fileName, HRiff riff) {
    ASSERT(fileName != nullptr && riff != nullptr);
    if (RiffGetFileVersion(riff) != SND_SCRIPT_VERSION) {
        LogPrintfA(1, "Sound script has version %u, not %u", RiffGetFileVersion(riff),
                   SND_SCRIPT_VERSION);
        return nullptr;
    }
    auto* code = new CSndScriptCode;
    u32 size = 0;
    const u8* bytes = RiffChunkLock(riff, SND_SCRIPT_CHUNK_CODE, &size);
    // The program counter is an i32, so offsets must fit in 31 bits. The sum is made in 64 bits
    // because a size of 0xFFFFFFFF plus 1 would wrap to 0.
    if (u64(size) + 1 > 0x7FFFFFFFu) {
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_CODE);
        delete code;
        LogPrintfA(1, "Sound script code of %u bytes is too large", size);
        return nullptr;
    }
    code->code.SetChunk(256);
    code->code.SetCount(size + 1);  // sizes come from a buffer held in memory
    for (u32 i = 0; i < size; ++i)
        code->code[i] = bytes[i];
    // Stops a script that has no end of its own. SndScriptCodeSize counts this byte too.
    code->code[size] = kEnd;
    if (bytes)
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_CODE);

    bytes = RiffChunkLock(riff, SND_SCRIPT_CHUNK_STRINGS, &size);
    // An odd last byte is dropped: 7 bytes make 3 units.
    u32 units = size / 2;
    code->chars.SetCount(units + 1);
    for (u32 i = 0; i < units; ++i)
        code->chars[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    code->chars[units] = 0;
    if (bytes)
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_STRINGS);
    // A string starts at 0 and after every terminator but the final one.
    if (units) {
        code->strings.Push(0);
        // Four units "a", 0, "b", 0 give the offsets 0 and 2. The last unit is not looked at, so
        // its terminator opens no empty third string. Two zeros in a row inside the table do make
        // an empty string with its own index.
        for (u32 i = 0; i + 1 < units; ++i)
            if (code->chars[i] == 0)
                code->strings.Push(i + 1);
    }
    // A name that yields a file id keeps the folder empty, and so does one from which no folder
    // can be taken.
    if (FileNameToId(fileName) == 0 && !PathGetDir(code->folder, fileName, kFolderChars))
        code->folder[0] = 0;
    return HandleCreate(code, "HSndScriptCode", kCodeKey, nullptr, nullptr);
}

u32 SndScriptCodeStringCount(HSndScriptCode code) {
    return Code(code)->strings.Count();
}

const char16_t* SndScriptCodeString(HSndScriptCode code, u32 index) {
    CSndScriptCode* c = Code(code);
    return index < c->strings.Count() ? &c->chars[c->strings[index]] : nullptr;
}

u32 SndScriptCodeSize(HSndScriptCode code) {
    return Code(code)->code.Count();
}

const char16_t* SndScriptCodeFolder(HSndScriptCode code) {
    return Code(code)->folder;
}

u32 SndScriptResolve(HSndScriptContext context, u32 index, char16_t* path, u32 pathSize) {
    ASSERT(path != nullptr);
    // Larger values would turn negative in the cast below.
    if (index > 0x7FFFFFFFu)
        return 0;
    return BuildPath(Ctx(context)->code, i32(index), path, pathSize) ? 1 : 0;
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVec3* position,
                                         float distanceScale, u32 voiceFlags) {
    ASSERT(position != nullptr);
    auto* c = new CSndScriptContext;
    // The context holds its own handle, so the code outlives the close of the caller's handle.
    c->codeHandle = HandleDup(code);
    c->code = Code(c->codeHandle);
    c->children.SetChunk(64);
    // Only bits 31, 16, 15 and 13 of the voice pass through, and the category becomes effect:
    // 0x2014 gives 0x2001. Opcode 13 returns the request to these flags after each play.
    c->baseFlags = (voiceFlags & 0x8001A000u) | SND_CAT_EFFECT;
    c->request.flags = c->baseFlags;
    c->request.position = *position;
    c->request.distanceScale = distanceScale;
    return HandleCreate(c, "HSndScriptContext", kContextKey, nullptr, nullptr);
}

namespace {

// Executes the instruction at the program counter. *delay is set by waits.
Step Execute(CSndScriptContext* c, u8 op, const u8* operand, i32* target, u32* delay) {
    SndPlayRequest& r = c->request;
    i32 a, b, x;
    switch (op) {
    case 0: Push(c, Reg(c, operand[0])); break;
    // Storing leaves the value on the stack; opcode 3 is there to drop it.
    case 1: Reg(c, operand[0]) = Top(c); break;
    case 2:
        Push(c, i32(u32(operand[0]) | u32(operand[1]) << 8 | u32(operand[2]) << 16 |
                    u32(operand[3]) << 24));
        break;
    case 3: Pop(c); break;
    case 4: b = Pop(c); a = Pop(c); Push(c, Add(a, b)); break;
    // The operand pushed last comes off first, so pushing 10 and then 3 gives 7. The comparisons
    // follow the same order.
    case 5: b = Pop(c); a = Pop(c); Push(c, Sub(a, b)); break;
    case 6: b = Pop(c); a = Pop(c); Push(c, a < b ? 1 : 0); break;
    case 7:
    case 8:
    case 9: {
        *target = i32(operand[0] | operand[1] << 8);
        // Targets count from the start of the code, not from this instruction. One beyond the end
        // makes the loop in SndScriptRun stop, which ends the script.
        if (op == 9)
            return Step::Jump;
        // The tested value is popped whether or not the jump is taken. Opcode 7 jumps on zero,
        // opcode 8 on anything else.
        bool zero = Pop(c) == 0;
        return zero == (op == 7) ? Step::Jump : Step::Next;
    }
    case 10: return Step::End;
    // The low bound of 1 matters: a delay of 0 would tell the caller that the script is over.
    case 11: *delay = u32(PopRange(c, 1, 300000)); return Step::Wait;
    case 12: b = Pop(c); a = Pop(c); Push(c, Random(a, b)); break;
    case 13: {
        bool played = Play(c, Pop(c));
        // Done even if Play failed, so settings made for one sound do not leak into the flags of
        // the next.
        r.flags = c->baseFlags;
        r.volumeEnv.points.SetCount(0);
        r.panEnv.points.SetCount(0);
        r.frequencyEnv.points.SetCount(0);
        if (!played)
            return Step::End;
        break;
    }
    case 14: r.pan = PopPercent(c, -1.0f, 1.0f); r.flags |= 0x100; break;
    case 15: r.volumeOffsetMb = SndVolumeToMb(PopPercent(c, 0.0f, 1.0f)); r.flags |= 0x80; break;
    case 16: r.frequencyRatio = PopPercent(c, 0.2f, 2.0f); r.flags |= 0x200; break;
    case 17:
        a = Pop(c);
        // 0x100 is SND_FLAG_PAN: a pan set earlier for this sound keeps the 3D flags from being
        // added here.
        if (!(r.flags & 0x100)) {
            if (a == 1)
                r.flags |= 0x1400;
            else if (a == 2)
                r.flags |= 0x1C00;
        }
        break;
    case 18: PopRange(c, 0, 4); break;
    case 19:
        a = Pop(c);
        // A time other than 0 sets 0x4000. Zero asks for SND_FLAG_LOOP instead, which a
        // SND_FLAG_HANDLELESS voice does not get.
        r.playTimeMs = u32(a);
        if (a != 0)
            r.flags |= 0x4000;
        else if (!(c->baseFlags & 0x80000000u))
            r.flags |= 0x10;
        break;
    case 20: {
        r.flags |= 0x80080;
        SndEnvelopePoint p;
        p.mb = PopRange(c, -10000, 0);
        // The time was pushed before the level. A negative one becomes a huge unsigned number,
        // after which AppendPoint drops the points with ordinary times.
        p.timeMs = u32(Pop(c));
        AppendPoint(&r.volumeEnv, p);
        break;
    }
    case 21:
    case 22: {
        r.flags |= op == 21 ? 0x200100u : 0x100200u;
        SndEnvelopePoint p;
        p.val = op == 21 ? PopPercent(c, -1.0f, 1.0f) : PopPercent(c, 0.2f, 2.0f);
        p.timeMs = u32(Pop(c));
        AppendPoint(op == 21 ? &r.panEnv : &r.frequencyEnv, p);
        break;
    }
    case 23: r.volumeOffsetMb = PopRange(c, -10000, 0); r.flags |= 0x80; break;
    case 24:
        r.flags = (r.flags & ~SND_FLAG_CATEGORY_MASK) | SND_FLAG_CATEGORY_ENTRY;
        r.categoryEntry = u32(Pop(c));
        // The category bits come from the entry just stored, so this can also turn the next play
        // into music.
        r.flags |= SndCategoryFind(r.categoryEntry)->GetSoundType() & SND_FLAG_CATEGORY_MASK;
        break;
    case 25: Push(c, SndMusicGetState()); break;
    case 26: {
        i32 index = Pop(c);
        // Each declarator is finished before the next begins, which fixes the order of the pops.
        // Written as call arguments they would have no fixed order.
        u32 w1 = u32(Pop(c)), w2 = u32(Pop(c)), w3 = u32(Pop(c));
        StartMusic(c, index, w1, w2, w3);
        break;
    }
    case 27:
        // Waits for everything the script has started. SndScriptRun keeps the program counter here
        // and removes ended sounds before it comes back, so the test can fail on a later run.
        if (c->children.Count() || c->music) {
            *delay = 500;
            return Step::Wait;
        }
        break;
    case 28: b = Pop(c); a = Pop(c); Push(c, a == b ? 1 : 0); break;
    case 29: c->environment = Pop(c); c->environmentChanged = 1; break;
    case 30: Push(c, c->music && SndMusicIsActive(c->music) ? 1 : 0); break;
    case 31: SndMusicStopAll(); break;
    case 32: SndMusicSetState(Pop(c), 0); break;
    case 33: Push(c, i32(r.flags & 0x2000)); break;
    case 34: Push(c, SndMusicGetState2()); break;
    // The mask keeps the shift below 32: 35 tests bit 3. The result is the bit itself, here 8, not
    // 1.
    case 35: b = Pop(c); Push(c, i32((1u << (u32(b) & 31)) & u32(SndMusicGetState2()))); break;
    case 36: r.flags |= SND_FLAG_FILTERED; break;
    case 37: SndCallbackInvoke(u32(Pop(c))); break;
    case 38: SndMusicFadeOut(u32(Pop(c))); break;
    case 39: {
        b = Pop(c);
        a = Pop(c);
        x = Pop(c);
        i32 lo = std::min(a, b), hi = std::max(a, b);
        i32 v = RandLcgRange(&s_rand, lo, hi);
        // Makes the result differ from x where the range allows it by stepping on and wrapping
        // round. With 1 to 4 and both v and x at 4, a step of 1 gives 5, which is past hi and
        // becomes 5 + 1 - 5 = 1. If lo equals hi, the wrap leads back to x.
        if (v == x) {
            v = Add(v, RandLcgRange(&s_rand, 1, std::max(Sub(Sub(hi, lo), 1), 1)));
            if (v > hi)
                v = Sub(Add(v, lo), Add(hi, 1));
        }
        Push(c, v);
        break;
    }
    case 40: b = Pop(c); a = Pop(c); Push(c, a != b ? 1 : 0); break;
    case 41: {
        i32 category = Pop(c);
        float volume = float(Pop(c)) * 0.01f;
        u32 fadeMs = u32(Pop(c));
        // The front end asserts on these; a script's bad values fade nothing.
        if (category >= 0 && category < i32(SND_CATEGORIES) && volume >= 0.0f && volume <= 1.0f)
            SndFadeCategory(u32(category), fadeMs, volume);
        else
            c->error = true;
        break;
    }
    case 42: {
        float level = float(Pop(c)) * 0.01f;
        u32 fadeMs = u32(Pop(c));
        s_envFade(level, fadeMs);
        break;
    }
    case 43: r.distanceScale = float(Pop(c)) * 12.0f; break;
    case 44: {
        // The id lies on top of the value and needs its own statement to be popped first.
        u32 id = u32(Pop(c));
        SetLocal(c, id, Pop(c));
        break;
    }
    case 45: {
        KeyValue* kv = c->FindVar(u32(Pop(c)));
        // A variable that was never set reads as 0.
        Push(c, kv ? kv->value : 0);
        break;
    }
    case 46: {
        u32 id = u32(Pop(c));
        SndVarSet(id, Pop(c));
        break;
    }
    case 47: Push(c, SndVarGet(u32(Pop(c)))); break;
    default: break;
    }
    return Step::Next;
}

}  // namespace

u32 SndScriptRun(HSndScriptContext context) {
    CSndScriptContext* c = Ctx(context);
    // Closes ended sounds. The last child moves into the free slot and i stays, so the moved one
    // is tested next; the order of the children is not kept.
    for (u32 i = 0; i < c->children.Count();) {
        if (SndSoundIsActive(c->children[i])) {
            ++i;
            continue;
        }
        HandleClose(c->children[i]);
        c->children[i] = c->children[c->children.Count() - 1];
        c->children.Truncate(c->children.Count() - 1);
    }
    if (c->music && !SndMusicIsActive(c->music)) {
        HandleClose(c->music);
        c->music = nullptr;
    }
    const TArray<u8>& code = c->code->code;
    const u32 size = code.Count();
    u32 count = 1;
    while (c->pc >= 0 && u32(c->pc) < size) {
        const u32 at = u32(c->pc);
        const u8 op = code.begin()[at];
        // The opcode is checked before it indexes kLength. An instruction cut off by the end of
        // the code ends the script, so Execute may read its operands without checks.
        if (op >= SND_SCRIPT_OPCODES || kLength[op] > size - at) {
            c->pc = -1;
            break;
        }
        c->error = false;
        i32 target = -1;
        u32 delay = 0;
        Step step = Execute(c, op, code.begin() + at + 1, &target, &delay);
        const i32 next = i32(at + kLength[op]);
        switch (step) {
        case Step::Next: c->pc = next; break;
        case Step::Jump: c->pc = target; break;
        case Step::End: c->pc = -1; break;
        case Step::Wait:
            if (op == 27) {
                return delay;  // runs again next time
            }
            // A bad delay ends the script: the error mark stands in a wait.
            c->pc = c->error ? -1 : next;
            return delay;
        }
        // The count starts at 1 and reaches 500 with the 499th instruction. The script is then
        // over for good, not resumed on the next run, so an endless loop without a wait cannot
        // hold the caller.
        if (++count >= SND_SCRIPT_RUN_LIMIT + 1) {
            c->pc = -1;
            break;
        }
    }
    c->pc = -1;
    // With the program over, later runs skip the loop and just look every 100 ms whether a sound
    // or the music is left.
    return c->children.Count() || c->music ? 100 : 0;
}

// Ends the script as well as its sounds. The fade applies to the sounds; the music handle is
// simply closed.
void SndScriptStop(HSndScriptContext context, u32 fadeMs) {
    CSndScriptContext* c = Ctx(context);
    for (HSound s : c->children) {
        SndStop(s, fadeMs);
        HandleClose(s);
    }
    c->children.SetCount(0);
    HandleCloseSafe(c->music);
    c->music = nullptr;
    c->pc = -1;
}

void SndScriptSetPosition(HSndScriptContext context, const SndVec3* position) {
    CSndScriptContext* c = Ctx(context);
    // Stored in the request too, so sounds started later begin at the new place.
    c->request.position = *position;
    for (HSound s : c->children)
        SndSoundSetPosition(s, position);
}

// Reaches what is playing now; the value is not kept for sounds the script starts afterwards.
void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CSndScriptContext* c = Ctx(context);
    for (HSound s : c->children)
        SndSoundSetVolume(s, volume);
    if (c->music)
        SndMusicSetVolume(c->music, volume);
}

void SndScriptSetVar(HSndScriptContext context, u32 id, i32 value) {
    SetLocal(Ctx(context), id, value);
}

// Reading clears the mark, so one change is reported once, however often opcode 29 ran in between.
u32 SndScriptTakeEnvironmentChanged(HSndScriptContext context) {
    CSndScriptContext* c = Ctx(context);
    u32 changed = c->environmentChanged;
    c->environmentChanged = 0;
    return changed;
}

i32 SndScriptGetEnvironment(HSndScriptContext context) {
    return Ctx(context)->environment;
}

// The level of the first child that is not silent, not the loudest one; music is not counted.
float SndScriptGetLevel(HSndScriptContext context) {
    for (HSound s : Ctx(context)->children) {
        float level = SndSoundGetLevel(s);
        if (level != 0.0f)
            return level;
    }
    return 0.0f;
}

// Starts again from the first instruction. Variables, the environment and the request stay as the
// last pass left them.
void SndScriptRestart(HSndScriptContext context) {
    CSndScriptContext* c = Ctx(context);
    c->CloseChildren();
    c->pc = 0;
    c->depth = 0;
    for (i32& r : c->registers)
        r = 0;
}

// One generator serves the contexts, so a seed fixes the sequence they draw from together.
void SndScriptSeed(u32 seed) {
    RandLcgSeed(&s_rand, seed);
}

void SndScriptSetEnvironmentFade(SndScriptEnvFadeProc proc) {
    s_envFade = proc ? proc : SndEnvironmentFade;
}

void SndScriptGetState(HSndScriptContext context, SndScriptState* state) {
    CSndScriptContext* c = Ctx(context);
    state->pc = c->pc;
    state->depth = c->depth;
    // These pointers lead into the context itself: they show later changes and end with it.
    state->stack = c->stack;
    state->registers = c->registers;
    state->children = c->children.Count();
    state->music = c->music != nullptr;
    state->flags = c->request.flags;
    state->request = &c->request;
}

const SndScriptCodeOps g_sndScriptCodeOps = {
    [](const char16_t* name, const void* data, u32 size) -> void* {
        HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
        if (!riff) {
            LogPrintfA(1, "Sound script is not a chunked file");
            return nullptr;
        }
        HSndScriptCode code = SndScriptCodeLoad(name, riff);
        // The loader has copied code and strings by now, so neither the chunk reader nor the
        // caller's buffer is needed any longer.
        RiffClose(riff);
        return code;
    },
    [](void* code) { HandleClose(static_cast<HSndScriptCode>(code)); },
};

const SndScriptOps g_sndScriptOps = {
    [](void* code, const SndVec3* position, float distanceScale, u32 flags) -> void* {
        return SndScriptContextCreate(static_cast<HSndScriptCode>(code), position,
                                      distanceScale, flags);
    },
    [](void* context, u32* environmentSet) {
        auto h = static_cast<HSndScriptContext>(context);
        // The mark is passed on after the run but not cleared; SndScriptTakeEnvironmentChanged
        // does that.
        u32 delay = SndScriptRun(h);
        *environmentSet = Ctx(h)->environmentChanged;
        return delay;
    },
    [](void* context) { HandleClose(static_cast<HSndScriptContext>(context)); },
    [](void* context) { return SndScriptGetLevel(static_cast<HSndScriptContext>(context)); },
    [](void* context, u32 fadeMs) { SndScriptStop(static_cast<HSndScriptContext>(context), fadeMs); },
    [](void* context) { SndScriptRestart(static_cast<HSndScriptContext>(context)); },
    [](void* context, const SndVec3* position) {
        SndScriptSetPosition(static_cast<HSndScriptContext>(context), position);
    },
    [](void* context, float volume) {
        SndScriptSetVolume(static_cast<HSndScriptContext>(context), volume);
    },
    [](void* context, u32 id, i32 value) {
        SndScriptSetVar(static_cast<HSndScriptContext>(context), id, value);
    },
    [](void* context) { return SndScriptGetEnvironment(static_cast<HSndScriptContext>(context)); },
};
