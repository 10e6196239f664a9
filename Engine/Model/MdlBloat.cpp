// The bloat driver: chunk by chunk from the packed Riff into the two output
// Riffs. A chunk that fails is logged with a checksum of its packed bytes
// and left empty; the others go on. Everything lives on the caller's stack
// or in the caller's state, so several threads can bloat at once.
#include "Engine/Model/MdlBloat.h"

#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlSeams.h"

// Carries a version-5 conversion from the first ModelBloatFile call to the second: the archive id
// and the still open packed Riff. The first call allocates it and hands it to the caller; the
// second closes the Riff and deletes it, so a caller that got one has to make that second call.
struct ModelBloatState {
    u32 fileId;
    HRiff packed;
};

namespace {

// The old count is taken first because it is the write offset once the array has grown by four
// bytes; Ptr() is read after the growth, which may move the storage.
void Put32(TArray<u8>* out, u32 v) {
    const u32 at = out->Count();
    out->SetCount(at + 4);
    MdlPutU32(out->Ptr() + at, v);
}


// One conversion in progress. The Riffs are borrowed: ModelBloatConvert opens and closes them, and
// fills the members by position, so their order matters.
struct Converter {
    const char16_t* name;
    HRiff packed;
    HRiff bloated;
    HRiff collision;
    bool failed = false;

    // Marks the whole conversion as failed but stops nothing, so later chunks still convert. Call
    // it while the chunk is locked, since the checksum reads its bytes.
    void Fail(u32 chunk, const u8* data, u32 size, u32 flags) {
        LogPrintfA(2, "Model Decomp failed on '%S' chunk %u size %u flags %x",
                   ModelFileLabel(name).text, chunk, size, flags);
        LogPrintfA(2, "checksum %x", ModelBloatChecksum(data, size));
        failed = true;
    }

    // {u32 version = 1; rest}: the rest (or, `whole`, everything) copied.
    void Versioned(u32 from, u32 to, bool whole) {
        u32 n = 0;
        const u8* data = ModelPackedChunkLock(packed, from, &n);
        if (!data)
            return;
        if (MdlGetU32(data) != MDL_STRING_CHUNK_VERSION) {
            Fail(from, data, n, 0);
        } else {
            // The output chunk is begun after the version check, so a rejected chunk adds nothing
            // to the bloated Riff. With 20 packed bytes, a name chunk passes on 16 and the opaque
            // chunk, copied `whole`, passes on 20.
            TArray<u8>* out = RiffChunkBeginWrite(bloated, to);
            ModelAppend(out, whole ? data : data + 4, whole ? n : n - 4);
            RiffChunkEndWrite(bloated, to);
        }
        RiffChunkUnlock(packed, from);
    }

    void Boxes() {
        u32 n = 0;
        const u8* data = ModelPackedChunkLock(packed, MDL_CHUNK_PACKED_COLLISION_BOXES, &n);
        if (!data)
            return;
        // An 8-byte head and 16 bytes a box, summed in 64 bits so that a huge count cannot wrap: 3
        // boxes need 56 bytes. A chunk too short for the head gets the largest value and so fails
        // the size test.
        const u64 bytes = n >= 8 ? 8 + 16 * u64(MdlGetU32(data + 4)) : ~u64(0);
        if (MdlGetU32(data) != MDL_BOXES_VERSION || bytes > n) {
            Fail(MDL_CHUNK_PACKED_COLLISION_BOXES, data, n, 0);
        } else {
            TArray<u8>* out = RiffChunkBeginWrite(collision, MDL_CHUNK_COLLISION_BOXES);
            // Copies the computed length, not the chunk length, which drops bytes after the last
            // box.
            ModelAppend(out, data, bytes);
            RiffChunkEndWrite(collision, MDL_CHUNK_COLLISION_BOXES);
        }
        RiffChunkUnlock(packed, MDL_CHUNK_PACKED_COLLISION_BOXES);
    }

    void Shapes() {
        u32 n = 0;
        const u8* data = ModelPackedChunkLock(packed, MDL_CHUNK_PACKED_COLLISION_SHAPES, &n);
        if (!data)
            return;
        // Unlike the boxes, a shape chunk with a count of zero counts as failed.
        bool ok = n >= 8 && MdlGetU32(data) == 1 && MdlGetU32(data + 4) != 0;
        u64 at = 8;
        for (u32 k = 0; ok && k < MdlGetU32(data + 4); ++k) {
            // The 8-byte shape head has to fit before its item count at offset 4 is read; the
            // items are then checked in turn. Shapes of 2 and 1 items move `at` from 8 to 48 and
            // then to 72.
            ok = at + 8 <= n;
            if (ok) {
                at += 8 + 16 * u64(MdlGetU32(data + at + 4));
                ok = at <= n;
            }
        }
        if (!ok) {
            Fail(MDL_CHUNK_PACKED_COLLISION_SHAPES, data, n, 0);
        } else {
            TArray<u8>* out = RiffChunkBeginWrite(collision, MDL_CHUNK_COLLISION_SHAPES);
            ModelAppend(out, data, at);
            RiffChunkEndWrite(collision, MDL_CHUNK_COLLISION_SHAPES);
        }
        RiffChunkUnlock(packed, MDL_CHUNK_PACKED_COLLISION_SHAPES);
    }

    // Geometry and animation come before the collision words because they yield wordA and wordB.
    // The animation also yields the merged names and the bounds written further down.
    void Run() {
        u32 n = 0, wordA = 0, wordB = 0;
        const u8* data = ModelPackedChunkLock(packed, MDL_CHUNK_PACKED_GEOMETRY, &n);
        if (data) {
            TArray<u8>* out = RiffChunkBeginWrite(bloated, MDL_CHUNK_GEOMETRY);
            const bool ok = ModelBloatGeometry(data, n, out, &wordA);
            RiffChunkEndWrite(bloated, MDL_CHUNK_GEOMETRY);
            if (!ok)
                Fail(MDL_CHUNK_PACKED_GEOMETRY, data, n, wordA);
            RiffChunkUnlock(packed, MDL_CHUNK_PACKED_GEOMETRY);
        }
        Versioned(MDL_CHUNK_PACKED_TEXTURE_NAMES, MDL_CHUNK_TEXTURE_NAMES, false);
        Versioned(MDL_CHUNK_PACKED_SOUND_NAMES, MDL_CHUNK_SOUND_NAMES, false);
        Versioned(MDL_CHUNK_PACKED_NAMES2, MDL_CHUNK_NAMES2, false);
        Versioned(MDL_CHUNK_PACKED_ANIM_STRINGS2, MDL_CHUNK_ANIM_STRINGS2, false);
        Versioned(MDL_CHUNK_PACKED_OPAQUE, MDL_CHUNK_OPAQUE, true);

        // Declared outside the animation block because the dependency chunk is built from it
        // afterwards; without an animation chunk nothing is merged.
        ModelBloatMergeContext merge;
        merge.name = name;
        TArray<u8> bounds;
        data = ModelPackedChunkLock(packed, MDL_CHUNK_PACKED_ANIMATION, &n);
        if (data) {
            u32 listSize = 0;
            // The merge list is optional: null makes ModelBloatAnimation keep to this model's own
            // sequences.
            const u8* list = ModelPackedChunkLock(packed, MDL_CHUNK_PACKED_MERGE_LIST, &listSize);
            TArray<u8>* out = RiffChunkBeginWrite(bloated, MDL_CHUNK_ANIMATION);
            const bool ok =
                ModelBloatAnimation(data, n, list, listSize, &merge, out, &wordB, &bounds);
            RiffChunkEndWrite(bloated, MDL_CHUNK_ANIMATION);
            if (!ok)
                Fail(MDL_CHUNK_PACKED_ANIMATION, data, n, wordB);
            if (list)
                RiffChunkUnlock(packed, MDL_CHUNK_PACKED_MERGE_LIST);
            RiffChunkUnlock(packed, MDL_CHUNK_PACKED_ANIMATION);
        }
        if (merge.mergedCount) {
            TArray<u8>* out = RiffChunkBeginWrite(bloated, MDL_CHUNK_DEPENDENCIES);
            // The count is followed by the names as UTF-16 units, low byte first, each name with
            // the terminating zero that AddPart pushed. The unit 0x0041 becomes the bytes 41 00.
            Put32(out, merge.mergedCount);
            for (char16_t ch : merge.mergedNames) {
                const u8 unit[2] = {u8(ch), u8(ch >> 8)};
                ModelAppend(out, unit, 2);
            }
            RiffChunkEndWrite(bloated, MDL_CHUNK_DEPENDENCIES);
        }
        // Written for every model, whichever chunks it has; a word stays 0 when its chunk is
        // absent.
        TArray<u8>* words = RiffChunkBeginWrite(collision, MDL_CHUNK_COLLISION_WORDS);
        Put32(words, 1);
        Put32(words, wordA);
        Put32(words, wordB);
        RiffChunkEndWrite(collision, MDL_CHUNK_COLLISION_WORDS);
        Boxes();
        // Bounds are 16 bytes each, so 48 bytes give a count of 3. ModelBloatAnimation hands over
        // those it read even when it fails later in the chunk, so they can be written beside an
        // empty animation.
        if (bounds.Count()) {
            TArray<u8>* out = RiffChunkBeginWrite(collision, MDL_CHUNK_BOUNDS);
            Put32(out, 1);
            Put32(out, bounds.Count() / 16);
            ModelAppend(out, bounds.Ptr(), bounds.Count());
            RiffChunkEndWrite(collision, MDL_CHUNK_BOUNDS);
        }
        Shapes();
    }
};

// A stream that cannot be opened is passed over without a log line.
void WriteStream(u32 id, u32 stream, const void* data, u32 size) {
    if (HFile f = ArchiveFileOpen(nullptr, id, stream, FILE_WRITE, nullptr)) {
        FileWrite(f, data, size);
        HandleClose(f);
    }
}

// Chunks 4003 and 4010 of a packed Riff into streams 1 and 12.
bool UnpackImpostors(u32 id, HRiff packed) {
    u32 n = 0;
    const u8* data = RiffChunkLock(packed, MDL_CHUNK_UI_IMPOSTOR, &n);
    // The first image decides the result, and the second is looked for when the first exists.
    if (!data)
        return false;
    WriteStream(id, MDL_STREAM_UI_IMPOSTOR, data, n);
    RiffChunkUnlock(packed, MDL_CHUNK_UI_IMPOSTOR);
    if ((data = RiffChunkLock(packed, MDL_CHUNK_IMPOSTOR2, &n)) != nullptr) {
        WriteStream(id, MDL_STREAM_IMPOSTOR2, data, n);
        RiffChunkUnlock(packed, MDL_CHUNK_IMPOSTOR2);
    }
    return true;
}

// The null state makes a version-5 file write its impostor images within the same call.
u32 BloatOp(u32 id, const void* packed, u32 size) {
    return ModelBloatFile(id, packed, size, nullptr);
}
const ModelBloatOps kRealBloat = {BloatOp};

}  // namespace

u32 ModelBloatConvert(const char16_t* name, const void* packed, u32 size, TArray<u8>* stream2,
                      TArray<u8>* stream11) {
    const u32 version = packed ? RiffGetVersion(size, packed) : 0;
    if (!ModelRiffVersionIsModel(version))
        return 0;
    // Checked before any Riff is opened, so a refused file leaves both output arrays untouched.
    if (size > MDL_BLOAT_MAX_PACKED_BYTES) {
        LogPrintfA(2, "Model Decomp: '%S' is too large to bloat (%u bytes)",
                   ModelFileLabel(name).text, size);
        return 0;
    }
    HRiff p = RiffOpen(0, size, packed);
    if (!p)
        return 0;
    // The bloated Riff keeps the packed version, whereas the collision Riff has version 2 whatever
    // the input.
    Converter c{name, p, RiffCreate(version), RiffCreate(2)};
    c.Run();
    // Both Riffs are serialised even after a failed chunk; the return value alone tells the
    // caller.
    RiffWrite(c.bloated, stream2);
    RiffWrite(c.collision, stream11);
    RiffClose(c.bloated);
    RiffClose(c.collision);
    RiffClose(p);
    return c.failed ? 0 : 1;
}

u32 ModelBloatFile(u32 id, const void* packed, u32 size, ModelBloatState** state) {
    // A non-null *state marks the second call. It works from the stored id and Riff and ignores
    // the other arguments.
    if (state && *state) {
        // The second call: the impostor images, then the state goes.
        ModelBloatState* s = *state;
        UnpackImpostors(s->fileId, s->packed);
        RiffClose(s->packed);
        delete s;
        *state = nullptr;
        return 1;
    }
    const u32 version = packed ? RiffGetVersion(size, packed) : 0;
    if (!ModelRiffVersionIsModel(version) || !ArchiveHasDefault())
        return 1;
    HFile s2 = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, nullptr);
    if (!s2)
        return 1;
    HFile s11 = ArchiveFileOpen(nullptr, id, MDL_STREAM_COLLISION, FILE_WRITE, nullptr);
    if (!s11) {
        HandleClose(s2);
        return 1;
    }
    // The conversion needs the name because the entries of the merge list resolve against it.
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    TArray<u8> bloated, collision;
    const u32 result = ModelBloatConvert(name, packed, size, &bloated, &collision);
    FileWrite(s2, bloated.Ptr(), bloated.Count());
    FileWrite(s11, collision.Ptr(), collision.Count());
    HandleClose(s2);
    HandleClose(s11);
    // ModelBloatConvert has closed its own Riff, so the packed bytes are opened again for the
    // images.
    if (version == 5) {
        if (HRiff p = RiffOpen(0, size, packed)) {
            if (state) {
                auto* s = new ModelBloatState;
                s->fileId = id;
                // Ownership of the Riff passes to the state here, which is why this branch does
                // not close it.
                s->packed = p;
                *state = s;
            } else {
                UnpackImpostors(id, p);
                RiffClose(p);
            }
        }
    }
    return result;
}

u32 IMdlDecompUnpackUiImpostor(u32 id) {
    if (!ArchiveHasDefault())
        return 0;
    HFile f = ArchiveFileOpen(nullptr, id, MDL_STREAM_PACKED_MODEL, FILE_READ, nullptr);
    if (!f)
        return 0;
    u32 size = 0;
    const void* data = FileLock(f, &size);
    u32 found = 0;
    if (!data || !size) {
        LogPrintfA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", id);
    } else if (HRiff p = RiffOpen(0, size, data)) {
        found = UnpackImpostors(id, p) ? 1 : 0;
        // The Riff is closed before the bytes it was opened on are unlocked.
        RiffClose(p);
    }
    if (data)
        FileUnlock(f, data);
    HandleClose(f);
    return found;
}

// The downloader's opaque job slot holds the ModelBloatState pointer itself, so it must be null on
// the first call. Size and data also swap places on the way through.
u32 ModelBloatDownloaded(u32 fileId, u32 size, const void* data, void** job) {
    auto** state = reinterpret_cast<ModelBloatState**>(job);
    return ModelBloatFile(fileId, data, size, state);
}

const ModelBloatOps* ModelBloatRealOps() {
    return &kRealBloat;
}
