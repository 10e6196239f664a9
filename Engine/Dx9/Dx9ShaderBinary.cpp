/*
 * Loads a material's precompiled shader chunk, picks a technique the adapter can run and turns its
 * passes into records that ApplyPass replays on the device. The whole chunk is validated first,
 * because the later accessors follow offsets without reporting failure. Every blob of the chosen
 * technique is then test-read before any is added to the shader cache, so a rejected chunk leaves
 * nothing registered. The records hold copies of the chunk's words, and the destructor releases
 * their blobs, so the shader cache must outlive the programs.
 */
#include "Engine/Dx9/Dx9ShaderBinary.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Platform/PlatGfxShader.h"

namespace {

// The first letter goes in the low byte, as it reads from a little-endian word: "DX9S" is
// 0x53395844.
constexpr u32 kFourCc(const char (&s)[5]) {
    return u32(u8(s[0])) | u32(u8(s[1])) << 8 | u32(u8(s[2])) << 16 | u32(u8(s[3])) << 24;
}
constexpr u32 kChunkDx9s = kFourCc("DX9S");
constexpr u32 kTech = kFourCc("TECH");
constexpr u32 kPass = kFourCc("PASS");
// Each record size ends just past the last field read from it: pass flags at 48 end at 52, the
// blob's name offset at 24 ends at 28. One Record check thus covers all the fixed fields.
constexpr u32 kTechniqueBytes = 28;
constexpr u32 kPassBytes = 52;
constexpr u32 kBlobBytes = 28;
constexpr u32 kSamplerBytes = 12;

// Reads inside one chunk; every position and range in 64 bits, so neither a
// negative offset nor a huge count reaches outside it.
struct Chunk {
    const u8* base;
    u64 size;  // header included

    // Compares with the room left instead of adding, so a huge count cannot wrap. In 100 bytes,
    // position 96 has room for 4 bytes but not 5.
    bool Inside(u64 pos, u64 bytes) const { return pos <= size && bytes <= size - pos; }
    // Word and Half do no range check: the caller has done it.
    u32 Word(u64 pos) const {
        u32 v;
        std::memcpy(&v, base + pos, 4);
        return v;
    }
    u16 Half(u64 pos) const {
        u16 v;
        std::memcpy(&v, base + pos, 2);
        return v;
    }
    // The position an offset word at `pos` names; false outside the chunk.
    bool Target(u64 pos, u64* out) const {
        if (!Inside(pos, 4))
            return false;
        // Offsets are signed and count from the offset word itself: -8 stored at 40 names 32. A
        // target equal to the size passes, as an empty array may sit at the very end; callers
        // check the bytes they need.
        const i64 t = i64(pos) + i32(Word(pos));
        if (t < 0 || u64(t) > size)
            return false;
        *out = u64(t);
        return true;
    }
    // `count` words at the offset at `pos`.
    bool Array(u64 pos, u64 count, u64* out) const { return Target(pos, out) && Inside(*out, count * 4); }
    // A NUL-terminated name at the offset at `pos`.
    bool Name(u64 pos, u64* out) const {
        if (!Target(pos, out))
            return false;
        // The search stops at the chunk's end, so an unterminated name fails, and so does one that
        // starts right at the end.
        return std::memchr(base + *out, 0, size - *out) != nullptr;
    }
    // Record `i` of the table at `table`: its position, with `bytes` inside.
    bool Record(u64 table, u64 i, u64 bytes, u64* out) const {
        return Target(table + 4 * i, out) && Inside(*out, bytes);
    }
    // In a checked chunk: where the offset at `pos` points, record `i` of a table.
    u64 To(u64 pos) const {
        u64 t = 0;
        const bool inside = Target(pos, &t);
        // Only for chunks that Dx9ShaderBinaryValidate has accepted; a bad offset here is a
        // program error, not bad data.
        ASSERT(inside);
        return t;
    }
    u64 Entry(u64 table, u64 i) const { return To(table + 4 * i); }
    // Checks no range, so the position and count must have passed Array before.
    std::vector<u32> Words(u64 pos, u64 count) const {
        std::vector<u32> v(count);
        if (count)
            std::memcpy(v.data(), base + pos, count * 4);
        return v;
    }
};

// A state block the cache will take: the length its masks ask for, and
// only managed states.
bool GoodBlock(const std::vector<u32>& w, u32 masks, bool (*managed)(u32 state, u32* value)) {
    // Must come first: the loop below reads one word per mask.
    if (w.size() < masks)
        return false;
    u64 want = masks;
    for (u32 m = 0; m < masks; ++m) {
        // Each set bit stands for one value after the masks, so a single mask with two bits set
        // wants three words in all.
        want += std::popcount(w[m]);
        for (u32 bit = 0; bit < 32; ++bit) {
            u32 v;
            if ((w[m] >> bit & 1) && !managed(m * 32 + bit, &v))
                return false;
        }
    }
    return want == w.size();
}

bool IsPixel(const Chunk& c, u64 blob) {
    // Pixel shader version tokens begin with 0xFFFF and vertex ones with 0xFFFE, so ps_2_0,
    // 0xFFFF0200, passes. This only sorts the two kinds; Readable checks the tokens themselves.
    return c.Word(c.To(blob + 12)) >= 0xFFFF0000u;
}

bool ValidBlob(const Chunk& c, u64 blob) {
    u64 tokens = 0, regs = 0, names = 0;
    const u32 tokenCount = c.Word(blob + 8), n = c.Word(blob + 16);
    if (tokenCount == 0 || !c.Array(blob + 12, tokenCount, &tokens))
        return false;
    // A shader without constants needs no valid register or name offsets.
    if (n == 0)
        return true;
    if (!c.Array(blob + 20, n, &regs) || !c.Array(blob + 24, n, &names))
        return false;
    for (u32 i = 0; i < n; ++i) {
        u64 name = 0;
        // The upper half of a register word may not be 0: 0x00010004 passes, 0x00000004 does not.
        if (c.Word(regs + 4 * i) < 0x10000 || !c.Name(names + 4 * i, &name))
            return false;
    }
    return true;
}

bool ValidPass(const Chunk& c, u64 pass, u32 samplers, u64 shaderTable, u32 shaders) {
    if (c.Word(pass) != kPass)
        return false;
    u64 at = 0;
    const u32 renderCount = c.Word(pass + 8);
    // A count of 0 means no render block; otherwise the block has two masks, for states 0 to 63.
    if (renderCount) {
        if (!c.Array(pass + 12, renderCount, &at) || !GoodBlock(c.Words(at, renderCount), 2, &Dx9RenderDefault))
            return false;
    }
    const u32 s = c.Word(pass + 16);
    // Sampler k of a pass goes to stage k, so a pass may not have more of them than the cache has
    // stages.
    if (s > kDx9CachedStages)
        return false;
    if (s) {
        if (!c.Array(pass + 20, s, &at))
            return false;
        for (u32 k = 0; k < s; ++k)
            if (c.Word(at + 4 * k) >= samplers)
                return false;
    }
    const u32 ps = c.Word(pass + 24), vs = c.Word(pass + 28);
    u64 blob = 0;
    // The pixel shader is required. The vertex shader is optional: an index at or past the shader
    // count means none, but a valid index must name a vertex blob.
    if (ps >= shaders || !c.Record(shaderTable, ps, kBlobBytes, &blob) || !IsPixel(c, blob))
        return false;
    if (vs < shaders && (!c.Record(shaderTable, vs, kBlobBytes, &blob) || IsPixel(c, blob)))
        return false;
    const u32 t = c.Word(pass + 32);
    if (t > 7)
        return false;
    if (t && (!c.Array(pass + 36, t, &at) || !c.Array(pass + 40, t, &at)))
        return false;
    // These words key generated shaders; sources 14 and 15 name nothing the generator can write.
    if (t)
        for (u32 w : c.Words(c.To(pass + 36), t))
            if (w != 0xFFFFFFFFu && (w & 0xF) >= 14)
                return false;
    return true;
}

}  // namespace

bool Dx9ShaderBinaryValidate(const u8* chunk, u64 bytes) {
    Chunk c{chunk, bytes};
    // The header has 32 bytes: count and offset pairs for the samplers at 8, the shaders at 16 and
    // the techniques at 24.
    if (!c.Inside(0, 32) || c.Word(0) != kChunkDx9s)
        return false;
    const u32 samplers = c.Word(8), shaders = c.Word(16), techniques = c.Word(24);
    u64 samplerTable = 0, shaderTable = 0, techniqueTable = 0;
    if (!c.Array(12, samplers, &samplerTable) || !c.Array(20, shaders, &shaderTable) ||
        !c.Array(28, techniques, &techniqueTable))
        return false;
    for (u32 i = 0; i < samplers; ++i) {
        u64 rec = 0, block = 0;
        if (!c.Record(samplerTable, i, kSamplerBytes, &rec))
            return false;
        const u32 count = c.Word(rec + 4);
        if (count && (!c.Array(rec + 8, count, &block) ||
                      !GoodBlock(c.Words(block, count), 1, &Dx9SamplerDefault)))
            return false;
    }
    // Has to run before the techniques: ValidPass calls IsPixel, which follows a blob's token
    // offset relying on this check.
    for (u32 i = 0; i < shaders; ++i) {
        u64 blob = 0;
        if (!c.Record(shaderTable, i, kBlobBytes, &blob) || !ValidBlob(c, blob))
            return false;
    }
    for (u32 i = 0; i < techniques; ++i) {
        u64 tech = 0, name = 0, passTable = 0;
        if (!c.Record(techniqueTable, i, kTechniqueBytes, &tech) || c.Word(tech) != kTech ||
            !c.Name(tech + 8, &name))
            return false;
        const u32 passes = c.Word(tech + 16);
        if (!c.Array(tech + 20, passes, &passTable))
            return false;
        for (u32 p = 0; p < passes; ++p) {
            u64 pass = 0;
            if (!c.Record(passTable, p, kPassBytes, &pass) || !ValidPass(c, pass, samplers, shaderTable, shaders))
                return false;
        }
    }
    return true;
}

namespace {

// A render block (two masks, values by ascending state) with `state` made
// `value`, or left out when that is its default.
void BlockSet(std::vector<u32>* b, u32 state, u32 value, u32 def) {
    std::vector<u32>& w = *b;
    // State 34 is bit 2 of mask 1. With three states set in mask 0 and only bit 0 in mask 1, its
    // value belongs at index 2 + 3 + 1 = 6.
    const u32 m = state >> 5, bit = 1u << (state & 31);
    // The value's place: after the masks, past every lower state.
    u32 at = 2 + std::popcount(w[0] & (m ? ~0u : bit - 1)) + (m ? std::popcount(w[1] & (bit - 1)) : 0);
    const bool had = w[m] & bit;
    if (value == def) {
        if (had) {
            // Mask bit and value go together; changing one alone would pair the later values with
            // the wrong states.
            w[m] &= ~bit;
            w.erase(w.begin() + at);
        }
    } else if (had) {
        w[at] = value;
    } else {
        w[m] |= bit;
        w.insert(w.begin() + at, value);
    }
}

// One pass in the form ApplyPass needs, independent of the chunk once built. A vertexBlob of -1
// means that the pass brings no vertex shader of its own.
struct PassRecord {
    u32 cull = PLATGFX_CULL_NONE;
    u32 pixelBlob = 0;
    i32 vertexBlob = -1;
    u32 lightingBits = 0;
    u32 passFlags = 0;
    std::vector<u32> renderBlock;
    std::vector<i32> textures;  // per stage
    std::vector<u32> texWords;  // t of them
    std::vector<u32> stageWords;
    std::vector<std::vector<u32>> samplerBlocks;  // per stage
};

// A blob of a checked chunk as the cache takes it; its words copied, since
// material data keeps no alignment.
struct BlobOf {
    std::vector<u32> tokens, registers;
    std::vector<const char*> names;
    // Points into the two vectors and, for the names, into the chunk, so it is good only while
    // both live. The temporaries in Build last until the cache call returns.
    Dx9BlobView view{};
    BlobOf(const Chunk& c, u64 blob) {
        tokens = c.Words(c.To(blob + 12), c.Word(blob + 8));
        const u32 n = c.Word(blob + 16);
        if (n) {
            registers = c.Words(c.To(blob + 20), n);
            const u64 table = c.To(blob + 24);
            for (u32 i = 0; i < n; ++i)
                names.push_back(reinterpret_cast<const char*>(c.base + c.Entry(table, i)));
        }
        view = Dx9BlobView{tokens.data(), static_cast<u32>(tokens.size()), registers.data(), n, names.data()};
    }
};

class Dx9ShaderBinary : public Dx9ShaderProgram {
public:
    Dx9ShaderBinary(Dx9Device* dev, u32 id) : Dx9ShaderProgram(dev, id) {}
    ~Dx9ShaderBinary() override {
        // Build adds blobs pass by pass, even when two passes share one, so they are released pass
        // by pass too.
        for (const PassRecord& p : passes_) {
            Dx9ShaderCacheReleaseBlob(dev_->shaderCache, p.pixelBlob);
            if (p.vertexBlob != -1)
                Dx9ShaderCacheReleaseBlob(dev_->shaderCache, static_cast<u32>(p.vertexBlob));
        }
    }
    void Build();
    u32 ApplyPass(u32 n, Dx9PassOut* out) override;
    u32 PassCount() override { return static_cast<u32>(passes_.size()); }
    void KeyPart(u32 n, Dx9KeyPart* out) override {
        ASSERT(n < passes_.size());
        const PassRecord& p = passes_[n];
        *out = Dx9KeyPart{p.vertexBlob, p.lightingBits, static_cast<u32>(p.texWords.size()), p.texWords.data()};
    }
    // technique_ leaves -1 only at the end of a Build that made at least one pass.
    bool Supported() override { return technique_ != -1; }

private:
    i32 ChooseTechnique(const Chunk& c, u64 table, u32 count);
    bool Readable(const Chunk& c, u64 blob, bool pixel);

    std::vector<PassRecord> passes_;
    i32 technique_ = -1;
    std::vector<u32> scratch_;  // a pass's render block with its fog colour
};

// Takes the first technique, in table order, that the adapter can run and whose initial suits the
// quality: h needs 3, m 2, l 1. At quality 2, "high", "medium", "low" gives "medium". If none
// suits, the last runnable one is used, so "high" alone is still taken at quality 1. Quality 0
// takes none.
i32 Dx9ShaderBinary::ChooseTechnique(const Chunk& c, u64 table, u32 count) {
    const u32 q = dev_->shaderQuality;
    if (q == 0)
        return -1;
    // The low 16 bits hold the major version above the minor, so plain comparison orders them: 2.0
    // is 0x0200, above 1.4 at 0x0104.
    const u32 ps = dev_->adapter.psVersion & 0xFFFF, vs = dev_->adapter.vsVersion & 0xFFFF;
    i32 fallback = -1;
    for (u32 i = 0; i < count; ++i) {
        const u64 tech = c.Entry(table, i);
        if (c.Half(tech + 24) > ps || c.Half(tech + 26) > vs)
            continue;
        fallback = static_cast<i32>(i);
        const char first = static_cast<char>(c.base[c.To(tech + 8)]);
        if (first == 'h' || first == 'm' || first == 'l') {
            if ((first == 'h' && q >= 3) || (first == 'm' && q >= 2) || (first == 'l' && q >= 1))
                return fallback;
        } else {
            // A name with another initial ends the search: this technique is used whatever the
            // quality, and later ones are not looked at.
            LogPrintfA(2, "Invalid shader technique name for %u.", id_);
            return fallback;
        }
    }
    return fallback;
}

// What the device is to be given must read as a shader it can take: its
// refusal of a vertex blob would stop the program.
bool Dx9ShaderBinary::Readable(const Chunk& c, u64 blob, bool pixel) {
    BlobOf b(c, blob);
    if (PlatGfxShaderLength(b.view.tokens, b.view.tokenCount) == 0)
        return false;
    PlatGfxShaderLimits limits;
    // The limit is the adapter's own, so a blob may be readable on one device and not on another.
    limits.vertexConstants = dev_->adapter.vsConstCount;
    PlatGfxShaderProgram program;
    std::string error;
    if (!PlatGfxShaderRead(b.view.tokens, b.view.tokenCount, limits, &program, &error) || program.pixel != pixel)
        return false;
    if (pixel)
        return (program.version & 0xFFFF) <= (dev_->adapter.psVersion & 0xFFFF);
    // Software vertex processing runs the shader on the CPU, so the adapter's vertex shader
    // version does not limit it here.
    return dev_->softwareVertexProcessing || (program.version & 0xFFFF) <= (dev_->adapter.vsVersion & 0xFFFF);
}

// Each early return leaves passes_ empty. Dx9GetProgram sees the pass count of 0, deletes the
// program and turns to the texture stages.
void Dx9ShaderBinary::Build() {
    auto find = GrDdiCallback<GrCbMatGetDataChunk>(&Dx9State().callbacks, GR_CB_MAT_GET_DATA_CHUNK);
    u32 flags = 0, valueCount = 0;
    const u32* values = nullptr;
    const u8* head = static_cast<const u8*>(find(id_, kChunkDx9s, &flags, &valueCount, &values));
    if (!head)
        return;
    u32 size;
    std::memcpy(&size, head + 4, 4);
    // The size word leaves out the 8 bytes of tag and size. The sum is made in 64 bits, so
    // 0xFFFFFFFC gives 0x100000004 and does not wrap to 4.
    const Chunk c{head, 8 + u64(size)};
    if (!Dx9ShaderBinaryValidate(head, c.size)) {
        LogPrintfA(2, "Invalid shader data for %u.", id_);
        return;
    }
    const u64 techniqueTable = c.To(28), samplerTable = c.To(12), shaderTable = c.To(20);
    const u32 shaders = c.Word(16);
    const i32 chosen = ChooseTechnique(c, techniqueTable, c.Word(24));
    if (chosen == -1)
        return;
    const u64 tech = c.Entry(techniqueTable, u32(chosen)), passTable = c.To(tech + 20);
    const u32 passCount = c.Word(tech + 16);
    // Every blob of the technique reads before any is registered.
    for (u32 i = 0; i < passCount; ++i) {
        const u64 pass = c.Entry(passTable, i);
        bool ok = Readable(c, c.Entry(shaderTable, c.Word(pass + 24)), true);
        if (ok && c.Word(pass + 28) < shaders)
            ok = Readable(c, c.Entry(shaderTable, c.Word(pass + 28)), false);
        if (!ok) {
            LogPrintfA(2, "Invalid shader data for %u.", id_);
            return;
        }
    }
    // The setting is worked into the sampler blocks here, so a later change reaches only programs
    // built after it.
    const bool forceFilter = DxSettingOr<Dx9Traits>(dev_, GR_SET_FORCE_FILTER, 0) == 1;
    ASSERT(dev_->shaderCache);
    for (u32 i = 0; i < passCount; ++i) {
        const u64 pass = c.Entry(passTable, i);
        PassRecord p;
        p.passFlags = c.Word(pass + 48);
        // The first match wins, and the flags from the callback come before the pass's own: with
        // 0x10 set there, a pass flag of 0x1 has no effect.
        p.cull = (flags & 0x4)           ? PLATGFX_CULL_CCW
                 : (flags & 0x8)         ? PLATGFX_CULL_CW
                 : (flags & 0x10)        ? PLATGFX_CULL_NONE
                 : (p.passFlags & 0x1)   ? PLATGFX_CULL_CCW
                 : (p.passFlags & 0x2)   ? PLATGFX_CULL_CW
                                         : PLATGFX_CULL_NONE;
        const u32 renderCount = c.Word(pass + 8);
        // BlockSet reads and writes both masks, so a pass without a block gets two empty ones.
        if (renderCount)
            p.renderBlock = c.Words(c.To(pass + 12), renderCount);
        else
            p.renderBlock = {0, 0};
        // The cull mode travels in the block: the device hears of it only
        // when it changes.
        BlockSet(&p.renderBlock, PLATGFX_RS_CULLMODE, p.cull, PLATGFX_CULL_CCW);
        const u32 s = c.Word(pass + 16);
        if (s) {
            const u64 at = c.To(pass + 20);
            for (u32 k = 0; k < s; ++k) {
                const u64 rec = c.Entry(samplerTable, c.Word(at + 4 * k));
                p.textures.push_back(i32(c.Word(rec)));
                const u32 count = c.Word(rec + 4);
                // A sampler without a block gets one empty mask, so words[0] exists for the code
                // below.
                std::vector<u32> words{0};
                if (count)
                    words = c.Words(c.To(rec + 8), count);
                if (forceFilter) {
                    const u32 forced[3][2] = {{PLATGFX_SAMP_MINFILTER, PLATGFX_TEXF_ANISOTROPIC},
                                              {PLATGFX_SAMP_MIPFILTER, PLATGFX_TEXF_LINEAR},
                                              {PLATGFX_SAMP_MAXANISOTROPY, 4}};
                    const u32 mask = words[0] | 1u << forced[0][0] | 1u << forced[1][0] | 1u << forced[2][0];
                    std::vector<u32> out{mask};
                    u32 from = 1;
                    // Walking the bits upward keeps the new values in ascending order while `from`
                    // steps through the old ones. An old MINFILTER value is still read, to keep
                    // `from` in step, and then replaced. A block with MINFILTER and one state that
                    // is not forced ends with four states in five words.
                    for (u32 bit = 0; bit < 32; ++bit) {
                        if (!(mask >> bit & 1))
                            continue;
                        u32 v = (words[0] >> bit & 1) ? words[from++] : 0;
                        for (const auto& f : forced)
                            if (f[0] == bit)
                                v = f[1];
                        out.push_back(v);
                    }
                    words = std::move(out);
                }
                p.samplerBlocks.push_back(std::move(words));
            }
        }
        const u32 t = c.Word(pass + 32);
        if (t) {
            p.texWords = c.Words(c.To(pass + 36), t);
            // The low byte picks one of the callback's values and bit 0x100 is carried over: 0x102
            // with values[2] = 5 gives 0x105. An index past those values becomes 0xFFFFFFFF, the
            // mark for no value.
            for (u32 w : c.Words(c.To(pass + 40), t)) {
                if (w == 0xFFFFFFFFu || (w & 0xFF) >= valueCount)
                    p.stageWords.push_back(0xFFFFFFFFu);
                else
                    p.stageWords.push_back(values[w & 0xFF] + (w & 0x100));
            }
        }
        p.pixelBlob =
            Dx9ShaderCacheAddBlob(dev_->shaderCache, BlobOf(c, c.Entry(shaderTable, c.Word(pass + 24))).view);
        const u32 vs = c.Word(pass + 28);
        if (vs < shaders)
            p.vertexBlob = static_cast<i32>(
                Dx9ShaderCacheAddBlob(dev_->shaderCache, BlobOf(c, c.Entry(shaderTable, vs)).view));
        // The material flag 0x1000 becomes bit 0x10 here, so it reaches the vertex shader key
        // through KeyPart.
        p.lightingBits = c.Word(pass + 44) | ((flags & 0x1000) ? 0x10 : 0);
        passes_.push_back(std::move(p));
    }
    // A technique without passes leaves the program unsupported and not marked as used. Type 8 is
    // the one that Dx9ProgramRelease serves.
    if (!passes_.empty()) {
        technique_ = chosen;
        GrDdiCallback<GrCbMarkUsed>(&Dx9State().callbacks, GR_CB_MARK_USED)(dev_->index, 8, id_);
    }
}

u32 Dx9ShaderBinary::ApplyPass(u32 n, Dx9PassOut* out) {
    if (n >= passes_.size())
        return 0;
    const PassRecord& p = passes_[n];
    const u32 s = static_cast<u32>(p.textures.size()), t = static_cast<u32>(p.texWords.size());
    // The fog colour goes with the render block, so that a block without
    // it does not first put back the default.
    scratch_ = p.renderBlock;
    if (dev_->fogOn) {
        // The first matching pass flag wins over the device's fog colour: black, mid grey, then
        // white. Black equals the default given to BlockSet, so it leaves the state out of the
        // block.
        const u32 color = (p.passFlags & 0x80)    ? 0u
                          : (p.passFlags & 0x100) ? 0xFF7F7F7Fu
                          : (p.passFlags & 0x200) ? 0xFFFFFFFFu
                                                  : dev_->fogArgb;
        BlockSet(&scratch_, PLATGFX_RS_FOGCOLOR, color, 0);
    }
    Dx9ApplyRenderBlock(dev_, static_cast<u32>(scratch_.size()), scratch_.data());
    for (u32 k = 0; k < s; ++k) {
        // stageWords has t entries and there may be more samplers than that, hence the test of k
        // first. Other stages are sent an empty block instead of being skipped, as they may still
        // hold the projected flag from an earlier pass.
        if (k < t && p.stageWords[k] != 0xFFFFFFFFu && (p.stageWords[k] & 0x100)) {
            const u32 projected[] = {1u << PLATGFX_TSS_TEXTURETRANSFORMFLAGS, PLATGFX_TTFF_PROJECTED};
            Dx9ApplyStageBlock(dev_, k, 2, projected);
        } else {
            const u32 none[] = {0};
            Dx9ApplyStageBlock(dev_, k, 1, none);
        }
        Dx9ApplySamplerBlock(dev_, k, static_cast<u32>(p.samplerBlocks[k].size()), p.samplerBlocks[k].data());
    }
    const Dx9ConstMap* map = nullptr;
    PlatGfxPixelShader* shader = Dx9ShaderCacheGetPixelShader(dev_->shaderCache, p.pixelBlob, &map);
    // dev_->pixelShader mirrors what the device holds, so it must change with each SetPixelShader
    // call.
    if (shader != dev_->pixelShader) {
        DX9_CHECK(dev_->device->SetPixelShader(shader));
        dev_->pixelShader = shader;
    }
    out->psConstMap = map;
    out->textureCount = s;
    // The arrays handed out belong to the pass record, so they are valid only as long as this
    // program lives.
    out->textureIndexes = p.textures.data();
    out->texCoordWordCount = t;
    out->texCoordWords = p.texWords.data();
    out->stageWords = p.stageWords.data();
    out->passFlags = p.passFlags;
    return 1;
}

}  // namespace

Dx9ShaderProgram* Dx9ShaderBinaryCreate(Dx9Device* dev, u32 programId) {
    auto has = GrDdiCallback<GrCbMatIsFileProgram>(&Dx9State().callbacks, GR_CB_MAT_IS_FILE_PROGRAM);
    // Null here, for an id that is no file program or when the callback is absent, also sends
    // Dx9GetProgram to the stage maker.
    if (!has || !has(programId))
        return nullptr;
    auto* p = new Dx9ShaderBinary(dev, programId);
    p->Build();
    return p;
}
