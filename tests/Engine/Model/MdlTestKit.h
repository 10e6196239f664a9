/*
 * Turns model files into text that can be compared with stored expectations. Fixture bytes are
 * read whole, Loaded opens them as one RIFF stream, runs the animation loader and then the
 * geometry loader over it, and keeps both result codes beside the two definitions it owns. The
 * dump functions walk those definitions in a fixed order and print labelled lines, with floats as
 * bit patterns and raw records as hex, so a comparison is exact to the bit. Record lengths are
 * worked out here from counts inside the records, so dumping needs definitions that were loaded
 * successfully.
 */
#pragma once
// Model file fixtures from tools/model/mdl_build.py (written at build time to
// MDL_FIXTURE_DIR), loading them into definitions, and the text dump of the
// definitions that the builder's expectation files hold.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Model/MdlLoad.h"

namespace mdltest {

// A file that cannot be opened gives an empty string and no error of its own, so a wrong fixture
// name shows up later, when the bytes are used.
inline std::string ReadFixture(const std::string& name) {
    // Built in steps: the one expression draws a false bounds warning from
    // the compiler's string copy.
    std::string path = MDL_FIXTURE_DIR;
    path += '/';
    path += name;
    // Binary mode matters on platforms that translate line ends in text mode: a changed byte would
    // shift the chunks behind it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The archive pseudo name of a file id: not a loose file.
inline std::u16string PseudoName(u32 id = 0x1234) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    // The conversion stops at the first zero unit, so the result depends on FileIdToName
    // terminating the name within FILE_NAME_CHARS units.
    return name;
}

// Both definitions of one bloated stream and the loaders' codes.
struct Loaded {
    ModelFileDef* file = nullptr;
    ModelAnimDef* anim = nullptr;
    // All ones means that the loader did not run: when RiffOpen yields null, Load returns early
    // and both codes keep this value.
    u32 fileCode = ~0u;
    u32 animCode = ~0u;

    Loaded() = default;
    Loaded(const std::string& bytes, const std::u16string& name) { Load(bytes, name); }
    ~Loaded() {
        // Both definitions belong to this object. If Load was not called, the pointers passed here
        // are still null.
        ModelFileDefDestroy(file);
        ModelAnimDefDestroy(anim);
    }
    // A copy would hold the same two pointers, and the second destructor would destroy the
    // definitions again.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // Call this once per object, either directly or through the constructor: it overwrites both
    // pointers with new definitions.
    void Load(const std::string& bytes, const std::u16string& name) {
        file = ModelFileDefCreate(name.c_str());
        anim = ModelAnimDefCreate(name.c_str());
        // The RIFF layer takes a 32-bit size, so a stream has to stay below 4 GiB.
        HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
        if (!riff)
            return;
        // Both loaders run on the same handle whatever the first one returns, so a test can check
        // the code of each for one damaged stream.
        animCode = ModelAnimDefLoad(anim, name.c_str(), riff);
        fileCode = ModelFileDefLoad(file, name.c_str(), riff);
        RiffClose(riff);
    }
};

// Writes two lowercase digits per byte with the high half first, so the bytes 4F 03 become "4f03".
// A length of zero gives "-" without touching the pointer, which may then be null.
inline std::string Hex(const void* data, u64 n) {
    static const char* digits = "0123456789abcdef";
    if (!n)
        return "-";
    auto* p = static_cast<const u8*>(data);
    std::string s;
    for (u64 i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The attribute lets the compiler check arguments against the format, which is parameter 1 with
// its values from 2 on. It stands on a separate declaration because GCC rejects it behind the
// parameter list of a definition.
inline std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* format, ...) {
    // Output is cut at 511 characters. Long hex strings and name lists are therefore joined to the
    // result with + and not passed in as %s arguments.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Gives the bit pattern, so 1.0f becomes 3f800000 and -0.0f differs from 0.0f. Copying the bytes
// avoids reading a float through an integer pointer, which the language leaves undefined.
inline u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

inline std::string Names(u32 count, char16_t** strings) {
    if (!count)
        return "-";
    std::string s;
    for (u32 i = 0; i < count; ++i) {
        if (i)
            s += ' ';
        // Each UTF-16 unit is narrowed to one char, so names outside ASCII do not survive the
        // dump. The strings must be terminated by zero.
        for (const char16_t* c = strings[i]; *c; ++c)
            s += char(*c);
    }
    return s;
}

// Size of a loaded mesh record, whose format word is in graphics form.
inline u64 LoadedMeshSize(const u8* rec) {
    // The head is copied out because a byte pointer into the stream promises no alignment for the
    // struct.
    ModelMeshHead h;
    std::memcpy(&h, rec, sizeof h);
    // An index array is counted only when its count differs from the one just before it. Counts of
    // 30, 30, 12 give 42 words, while 30, 12, 30 give 72, because the third is compared with the
    // second and not with the first.
    u64 words = h.indexCounts[0];
    if (h.indexCounts[1] != h.indexCounts[0])
        words += h.indexCounts[1];
    if (h.indexCounts[2] != h.indexCounts[1])
        words += h.indexCounts[2];
    // The sum is the head, 2 bytes per index, the vertices at the size of their format, 4 bytes
    // per group and bone index, and 12 per kept entry. The casts keep the products in 64 bits.
    return sizeof h + 2 * words + u64(h.vertexCount) * GrVertexFormatSize(h.vertexFormat) +
           4 * (u64(h.groupCount) + h.boneIndexCount) + 12 * u64(h.keptCount);
}

// Word 1 of a track is its key count, and a key takes 4 bytes plus its value. Three keys with
// 16-byte values add (4 + 16) * 3 = 60 bytes to the head.
inline u64 TrackBytes(const u8* rec, u32 valueBytes) {
    return MDL_TRACK_HEAD_BYTES + (4 + u64(valueBytes)) * MdlWord(rec, 1);
}

// The order of the lines is part of the format, because the text is compared as a whole. File
// materials, lightning, streaks and emitters are left out at a count of zero, while lists that fit
// on one line print "-".
inline std::string DumpFile(const ModelFileDef* d) {
    std::vector<std::string> out;
    out.push_back("file.textures " + Names(d->textureNameCount, d->textureNames));
    out.push_back("file.names2 " + Names(d->names2Count, d->names2));
    out.push_back(Fmt("file.flags %x", d->flags));
    out.push_back(
        Fmt("file.signatures %x %x %x", d->modelSignature, d->visSignature, d->headerFlags));
    out.push_back(Fmt("file.boneRefCount %u", d->boneRefCount));
    out.push_back("file.lights " + Hex(d->lights, u64(MDL_LIGHT_BYTES) * d->lightCount));
    for (u32 k = 0; k < d->lightAnimCount; ++k) {
        const u8* r = d->lightAnims[k];
        // A 24-byte head is followed by 7-byte entries counted in word 2 and 8-byte entries
        // counted in words 3 to 5. Counts of 2 and 1, 0, 3 give 24 + 14 + 32 = 70 bytes.
        const u64 n =
            24 + 7 * u64(MdlWord(r, 2)) + 8 * (u64(MdlWord(r, 3)) + MdlWord(r, 4) + MdlWord(r, 5));
        out.push_back(Fmt("file.lightAnim[%u] ", k) + Hex(r, n));
    }
    const ModelMaterials& m = d->materials;
    out.push_back(Fmt("file.materials %u %u %u", m.count, m.stageCount, m.blitFlag));
    for (u32 i = 0; i < m.count; ++i) {
        const ModelMaterial& r = m.records[i];
        out.push_back(Fmt("file.material[%u] %x %x %x %x %x %x %x", i, r.stateBits, r.blendBits,
                          r.stageCount, r.sortOrder, r.colorKey, r.colorTrack, r.byte6));
    }
    for (u32 j = 0; j < m.stageCount; ++j) {
        // The stage table is a set of parallel arrays, so one index j picks the same stage from
        // each of them.
        const ModelStageTable& s = m.stages;
        out.push_back(Fmt("file.stage[%u] %x %d %x %x %x %x %x", j, s.flags[j], s.coordSource[j],
                          s.word[j], s.word2[j], s.textureOp[j], s.textureIndex[j], s.blit[j]));
    }
    const ModelFileMaterials& f = d->fileMaterials;
    if (f.count) {
        out.push_back(Fmt("file.fileMaterials %u %u %u %u %u", f.count, f.slotCount, f.namedCount,
                          f.paramCount, f.blitFlag));
        for (u32 i = 0; i < f.count; ++i) {
            const ModelFileMaterial& r = f.records[i];
            out.push_back(Fmt("file.fileMaterial[%u] %x %x %x %x %x %x %x %x %x", i, r.stateBits,
                              r.blendBits, r.byte1, r.byte6, r.colorKey, r.colorTrack, r.firstNamed,
                              r.endNamed, r.byte8));
        }
        for (u32 i = 0; i < f.slotCount; ++i)
            out.push_back(Fmt("file.slot[%u] %x %x %x", i, f.slots[i].flags,
                              f.slots[i].textureIndex, f.slots[i].blit));
        for (u32 i = 0; i < f.namedCount; ++i)
            out.push_back(Fmt("file.named[%u] %x %x %x %s", i, f.named[i].word0, f.named[i].word1,
                              f.named[i].zero, f.named[i].name));
        for (u32 i = 0; i < f.paramCount; ++i)
            out.push_back(Fmt("file.param[%u] %x %x %x", i, f.params[i].id, f.params[i].track,
                              f.params[i].value));
    }
    for (u32 k = 0; k < d->clothCount; ++k) {
        ModelClothHead h;
        std::memcpy(&h, d->cloth[k], sizeof h);
        out.push_back(Fmt("file.cloth[%u] ", k) + Hex(d->cloth[k], ModelClothRecordSize(h)));
    }
    if (d->lightningCount) {
        // Each 48-byte entry stores its own start and end counts. The tables behind the entries
        // can be sized only from the sums over the entries.
        u64 starts = 0, ends = 0;
        for (u32 i = 0; i < d->lightningCount; ++i) {
            starts += MdlWord(d->lightning + 48 * i, MDL_LIGHTNING_START_COUNT);
            ends += MdlWord(d->lightning + 48 * i, MDL_LIGHTNING_END_COUNT);
        }
        // The hex line below reads the three tables as one block from the first pointer, so they
        // must lie back to back. Two entries with 3 starts and 1 end in total take 96 + 72 + 16 =
        // 184 bytes.
        EXPECT_EQ(d->lightningB, d->lightning + 48 * d->lightningCount);
        EXPECT_EQ(d->lightningC, d->lightningB + 24 * starts);
        out.push_back("file.lightning " +
                      Hex(d->lightning, 48 * d->lightningCount + 24 * starts + 16 * ends));
    }
    for (u32 k = 0; k < d->meshCount; ++k)
        out.push_back(Fmt("file.mesh[%u] ", k) + Hex(d->meshes[k], LoadedMeshSize(d->meshes[k])));
    for (u32 k = 0; k < d->shapeCount; ++k) {
        // An 8-byte head holds two counts: word 0 for 2-byte items and word 1 for 12-byte items.
        const u8* r = d->shapeData[k];
        out.push_back(Fmt("file.shape[%u] ", k) +
                      Hex(r, 8 + 2 * u64(MdlWord(r, 0)) + 12 * u64(MdlWord(r, 1))));
    }
    if (d->streakCount) {
        out.push_back("file.streaks " + Hex(d->streaks, 16 * d->streakCount));
        out.push_back("file.segments " + Hex(d->segments, 84 * d->segmentCount));
    }
    for (u32 k = 0; k < d->actionListCount; ++k)
        out.push_back(Fmt("file.actionList[%u] ", k) +
                      Hex(d->actionLists[k], 4 + 8 * u64(MdlWord(d->actionLists[k], 0))));
    if (d->emitterCount) {
        out.push_back("file.emitters " + Hex(d->emitters, 88 * d->emitterCount));
        out.push_back("file.parts " + Hex(d->emitterParts, 80 * d->emitterPartCount));
        std::string owners = "file.partOwner", ordinals = "file.partOrdinal",
                    obstacles = "file.obstacles";
        // partOwner and partOrdinal run parallel to the parts, with one number per part.
        for (u32 k = 0; k < d->emitterPartCount; ++k) {
            owners += Fmt(" %u", d->partOwner[k]);
            ordinals += Fmt(" %u", d->partOrdinal[k]);
        }
        for (u32 k = 0; k < d->obstacleCount; ++k)
            obstacles += Fmt(" %u", d->obstacles[k]);
        out.push_back(owners);
        out.push_back(ordinals);
        out.push_back(d->obstacleCount ? obstacles : "file.obstacles -");
    }
    std::string s;
    // The last line gets its newline too, so the animation text can be appended directly.
    for (const std::string& line : out)
        s += line + "\n";
    return s;
}

inline std::string DumpAnim(const ModelAnimDef* d) {
    std::vector<std::string> out;
    out.push_back("anim.soundNames " + Names(d->soundNameCount, d->soundNames));
    out.push_back("anim.deps " + Names(d->depCount, d->depNames));
    out.push_back("anim.strings2 " + Names(d->animStrings2Count, d->animStrings2));
    out.push_back(Fmt("anim.flags %x", d->flags));
    out.push_back(
        Fmt("anim.signatures %x %x %x", d->modelSignature, d->visSignature, d->collisionWordB));
    std::string bounds = "anim.bounds";
    for (const ModelBounds& b : d->bounds)
        for (float v : b.values)
            bounds += Fmt(" %08x", Bits(v));
    out.push_back(bounds);
    std::string events = "anim.events";
    for (u32 k = 0; k < d->eventCount; ++k)
        events += Fmt(" %u:%08x", d->events[k].id, Bits(d->events[k].time));
    out.push_back(d->eventCount ? events : "anim.events -");
    for (u32 k = 0; k < d->sequenceCount; ++k) {
        const ModelSequence& s = d->sequences[k];
        // The event pointer is turned into an index, since an address would differ between runs.
        // Null also prints as 0, so the index means something only when the event count before it
        // is not zero.
        const u32 first = s.events ? u32(s.events - d->events) : 0;
        out.push_back(Fmt("anim.sequence[%u] %x %u %x %x %x %x %u %u", k, s.key, s.part, s.wordA,
                          s.wordB, s.wordD, s.wordC, s.eventCount, first));
    }
    // The 12-byte records follow the 22-byte events in the same block, so one hex run covers both.
    out.push_back(
        Fmt("anim.sounds %u %u ", d->soundEventCount, d->soundRecordCount) +
        Hex(d->soundEvents, 22 * u64(d->soundEventCount) + 12 * u64(d->soundRecordCount)));
    std::string timed = "anim.timed";
    // Actions are stored in pairs: entry k has one time and the two words at 2k and 2k + 1.
    for (u32 k = 0; k < d->timedActionCount; ++k)
        timed += Fmt(" %x:%x:%x", d->timedActionTimes[k], d->timedActions[2 * k],
                     d->timedActions[2 * k + 1]);
    out.push_back(d->timedActionCount ? timed : "anim.timed -");
    for (u32 k = 0; k < d->layerCount; ++k)
        out.push_back(Fmt("anim.layer[%u] ", k) +
                      Hex(d->layers[k], 16 + 4 * u64(MdlWord(d->layers[k], 3))));
    out.push_back(Fmt("anim.boneWord %d", d->boneWord));
    for (u32 k = 0; k < d->boneCount; ++k) {
        const ModelBone& b = d->bones[k];
        // The keys open with three 16-bit counts. The first and third count 16-byte keys and the
        // second 20-byte keys, so counts of 1, 2, 1 give 6 + 32 + 40 = 78 bytes.
        const u8* keys = b.keys;
        const u64 n =
            6 + 16 * (u64(MdlGetU16(keys)) + MdlGetU16(keys + 4)) + 20 * u64(MdlGetU16(keys + 2));
        out.push_back(Fmt("anim.bone[%u] %08x %08x %08x %x ", k, Bits(b.pivot[0]), Bits(b.pivot[1]),
                          Bits(b.pivot[2]), b.flags) +
                      Hex(keys, n));
    }
    for (u32 k = 0; k < d->visibilityTrackCount; ++k)
        out.push_back(
            Fmt("anim.vis[%u] ", k) +
            Hex(d->visibilityTracks[k], 12 + 4 * u64(MdlWord(d->visibilityTracks[k], 1))));
    for (u32 k = 0; k < d->textureAnimCount; ++k) {
        const ModelTextureAnim& t = d->textureAnims[k];
        // Texture animations have two counts, both for 16-byte keys, behind a 4-byte head.
        const u64 n = 4 + 16 * (u64(MdlGetU16(t.keys)) + MdlGetU16(t.keys + 2));
        out.push_back(Fmt("anim.texAnim[%u] %x %x %x %x %x ", k, t.head[0], t.head[1], t.head[2],
                          t.head[3], t.head[4]) +
                      Hex(t.keys, n));
    }
    // The five track families share one layout and differ in the size of a value, so a table
    // drives one loop. The name becomes part of the line label, and the row order sets the line
    // order.
    struct {
        const char* name;
        u32 count;
        u8** tracks;
        u32 valueBytes;
    } kinds[] = {{"unnamed", d->unnamedTrackCount, d->unnamedTracks, 4},
                 {"color", d->colorTrackCount, d->colorTracks, 4},
                 {"scalar", d->scalarTrackCount, d->scalarTracks, 4},
                 {"float4", d->float4TrackCount, d->float4Tracks, 16},
                 {"byte", d->byteTrackCount, d->byteTracks, 1}};
    for (const auto& kind : kinds)
        for (u32 k = 0; k < kind.count; ++k)
            out.push_back(Fmt("anim.%s[%u] ", kind.name, k) +
                          Hex(kind.tracks[k], TrackBytes(kind.tracks[k], kind.valueBytes)));
    out.push_back("anim.attach " + Hex(d->attachPoints, 24 * u64(d->attachPointCount)));
    out.push_back(Fmt("anim.link %x %08x", d->defaultLinkLocation, Bits(d->fileScale)));
    out.push_back(Fmt("anim.impostorDistance %08x", Bits(d->impostorDistance)));
    std::string s;
    for (const std::string& line : out)
        s += line + "\n";
    return s;
}

// The builder's expectation lists the geometry lines first.
inline std::string Dump(const Loaded& l) {
    return DumpFile(l.file) + DumpAnim(l.anim);
}

}  // namespace mdltest
