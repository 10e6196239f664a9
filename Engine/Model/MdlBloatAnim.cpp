// Packed skeleton and animation (3001) to bloated (4001): sections are read
// in the packed order into their own buffers, bones and texture animations
// decoded, other skeletons merged in, sound events resolved against the
// final sequence table, and everything written in the bloated order.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPreload.h"

namespace {

// A model's own merge list has depth 1 and each list found inside a part adds one, so parts at
// depth 8 are taken and those at depth 9 are refused.
constexpr u32 kMergeDepth = 8;
// The highest part number, since ModelSequenceRecord::part is written as a byte. Part 0 is the
// model being converted, which leaves room for 255 merged files.
constexpr u32 kMaxParts = 255;
// Keeps sequence indices below 65536, the value that sound events tied to no single sequence
// carry.
constexpr u32 kMaxSequences = 65535;
// A sound event with this key skips the sequence lookup in ModelBloatAnimation.
constexpr u32 kAnySequenceKey = 0xd3bdf2c9;

template <class T>
void Put(TArray<u8>* out, T v) {
    // Appends the value as it lies in memory, so a struct's layout is its layout in the chunk.
    ModelAppend(out, &v, sizeof(v));
}
// n records {8-byte head with its count at 4; count x itemBytes}.
bool CopyTracks(BufCursor* c, u32 n, u32 itemBytes, TArray<u8>* out) {
    for (u32 k = 0; k < n; ++k) {
        const u8* head = c->Take(MDL_TRACK_HEAD_BYTES);
        if (!head)
            return false;
        ModelAppend(out, head, MDL_TRACK_HEAD_BYTES);
        // The length is computed in 64 bits so that a large count cannot wrap to a small one. A
        // head with count 3 and 5-byte items copies 8 + 15 bytes.
        if (!ModelCopy(c, u64(MdlGetU32(head + 4)) * itemBytes, out))
            return false;
    }
    return true;
}

// Key times, then `valueBytes` per key copied.
bool Keys(BufCursor* c, u32 count, u32 valueBytes, TArray<u8>* out) {
    // Packed key times have variable length and come out as four bytes each: 3 keys with 12-byte
    // values give 12 + 36 bytes. Callers pass 16-bit counts, which bounds this allocation.
    std::vector<u32> times(count);
    if (!ModelDecodeKeyTimes(c, count, times.data()))
        return false;
    ModelAppend(out, times.data(), 4 * u64(count));
    return ModelCopy(c, u64(count) * valueBytes, out);
}

// Key times, then one quaternion of four floats per key, decoded from three angles. A rotation key
// therefore takes 20 bytes in the bloated chunk, the figure Walk skips by.
bool Rotations(BufCursor* c, u32 count, TArray<u8>* out) {
    std::vector<u32> times(count);
    if (!ModelDecodeKeyTimes(c, count, times.data()))
        return false;
    ModelAppend(out, times.data(), 4 * u64(count));
    // Running values, one per angle. They must live outside the key loop because each key stores
    // its difference from the key before; the first key counts from zero.
    u16 words[3] = {0, 0, 0};
    float previous[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < count; ++k) {
        for (u16& w : words) {
            if (!ExpandSignedDeltaVLEToWord(c, w, &w))
                return false;
        }
        float q[4];
        ModelQuatFromAngles(ModelAngleFromWord(words[0]), ModelAngleFromWord(words[1]),
                            ModelAngleFromWord(words[2]), q);
        // Neighbouring keys stay in one hemisphere so that blending takes
        // the short way.
        const bool flip = k == 0 ? q[3] < 0
                                 : q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] +
                                           q[3] * previous[3] < 0;
        // A quaternion and its negation describe the same rotation, so the sign is free to choose.
        // The first key is turned to w >= 0; a later key whose dot product with its predecessor is
        // -0.9 is negated, which makes it 0.9.
        if (flip) {
            for (float& v : q)
                v = -v;
        }
        // Stores the quaternion after the sign change, so the next key is compared with what was
        // really written.
        std::memcpy(previous, q, sizeof(q));
        ModelAppend(out, q, sizeof(q));
    }
    return true;
}

// A sound event between reading and writing. `key` and `sub` name its sequence as the packed file
// does, and `sequence` is filled in once the final table exists.
struct SoundEvent {
    i32 time;
    u32 key;
    u32 sub;
    u32 name;
    u32 parameter;
    i16 position[3];
    u32 sequence;
};

// One file taking part in the merge.
struct Part {
    // Holds the resolved path, against which AddPart compares new names. The position of a part in
    // Merge::parts is the part number its sequences get.
    std::u16string name;
    std::vector<ModelSequenceRecord> sequences;
    // Times and ids are parallel arrays; a sequence record selects a range of both by firstEvent
    // and endEvent.
    std::vector<u32> eventTimes;
    std::vector<u8> eventIds;
};

// State shared by the recursive calls of MergeList and AddPart. The signatures and bone count come
// from the model being converted, and a part has to match all three.
struct Merge {
    ModelBloatMergeContext* ctx;
    u32 modelSignature, visSignature, boneCount;
    std::vector<Part> parts;
    bool full = false;
};

// The sections of a bloated 4001 chunk the merge reads, walked exactly.
struct Walked {
    // The two pointers refer into the chunk that was walked and are valid as long as it stays
    // locked.
    ModelAnimHeaderBloated h;
    const u8* events;
    const u8* sequences;
};

// The reading counterpart of CopyTracks: the same records, skipped instead of copied.
bool WalkTracks(BufCursor* c, u32 n, u32 itemBytes) {
    for (u32 k = 0; k < n; ++k) {
        const u8* head = c->Take(MDL_TRACK_HEAD_BYTES);
        if (!head || !c->Skip(u64(MdlGetU32(head + 4)) * itemBytes))
            return false;
    }
    return true;
}

// Follows the order in which ModelBloatAnimation writes its sections, so a change to one needs the
// same change in the other. Any section that runs past the end, or bytes left over, reject the
// chunk.
bool Walk(const u8* data, u32 size, Walked* w) {
    BufCursor c(data, size);
    ModelAnimHeaderBloated& h = w->h;
    if (!c.Read(&h) || !c.Skip(16 * u64(h.packed.boundCount)) || !c.Skip(24 * u64(h.attachCount)))
        return false;
    if (!c.Skip(16 * u64(h.boneCount)))
        return false;
    // The 16-byte heads of the bones come first as one block, then the keys bone by bone. A key is
    // a 4-byte time plus 12 value bytes, or 16 for a rotation: counts of 2, 3 and 0 skip 32 + 60
    // bytes.
    for (u32 k = 0; k < h.boneCount; ++k) {
        u16 prs[3];
        if (!c.Read(&prs) || !c.Skip(16 * u64(prs[0]) + 20 * u64(prs[1]) + 16 * u64(prs[2])))
            return false;
    }
    for (u32 k = 0; k < h.visTrackCount; ++k) {
        const u8* head = c.Take(MDL_VIS_TRACK_HEAD_BYTES);
        if (!head)
            return false;
        if (MdlWord(head, 1) > 0xffff) {
            LogPrintfA(2, "PartialSkeleton decomp error");
            return false;
        }
        if (!c.Skip(4 * u64(MdlWord(head, 1))))
            return false;
    }
    w->events = c.Current();
    // Five bytes an event: first the block of 4-byte times, then the block of one-byte ids.
    if (!c.Skip(5 * u64(h.eventCount)))
        return false;
    w->sequences = c.Current();
    if (!c.Skip(u64(h.packed.sequenceCount) * sizeof(ModelSequenceRecord)))
        return false;
    for (u32 k = 0; k < h.layerCount; ++k) {
        const u8* head = c.Take(MDL_LAYER_HEAD_BYTES);
        if (!head || !c.Skip(4 * u64(MdlWord(head, 3))))
            return false;
    }
    if (!c.Skip(u64(h.soundEventCount) * MDL_SOUND_EVENT_BYTES +
                u64(h.soundRecordCount) * MDL_SOUND_RECORD_BYTES))
        return false;
    if (!c.Skip(u64(h.textureAnimCount) * MDL_TEXTURE_ANIM_HEAD_BYTES))
        return false;
    for (u32 k = 0; k < h.textureAnimCount; ++k) {
        u16 pq[2];
        if (!c.Read(&pq) || !c.Skip(16 * (u64(pq[0]) + pq[1])))
            return false;
    }
    // The tracks in written order, with the item size of each kind, then 12 bytes per timed
    // action. The final AtEnd catches a chunk whose counts fit but do not account for its full
    // length.
    return WalkTracks(&c, h.colorTrackCount, 8) && WalkTracks(&c, h.unnamedTrackCount, 8) &&
           WalkTracks(&c, h.scalarTrackCount, 8) && WalkTracks(&c, h.byteTrackCount, 5) &&
           WalkTracks(&c, h.float4TrackCount, 20) && c.Skip(12 * u64(h.timedActionCount)) &&
           c.AtEnd();
}

bool SameName(const std::u16string& a, const char16_t* b) {
    return StrCmpIW(a.c_str(), b) == 0;
}

// Declared ahead because AddPart and MergeList call each other: a part may bring a merge list of
// its own.
void MergeList(Merge* m, const char16_t* owner, const u8* list, u32 size, u32 depth);

// Opens one part named in a merge list; false when it was left out (logged).
bool AddPart(Merge* m, const char16_t* owner, const char16_t* name, u32 depth) {
    char16_t resolved[OS_MAX_PATH];
    if (depth > kMergeDepth || !ModelResolveFileName(owner, name, resolved))
        return false;
    for (const Part& p : m->parts) {
        if (SameName(p.name, resolved))
            return false;  // a loop, or a file already taking part
    }
    const u32 id = FileNameToId(resolved);
    // A name with an archive id is read from the bloated stream, so that part must have been
    // bloated before. Without a default archive such a name cannot be opened; a name without an id
    // is opened as a plain file.
    HFile file = id && !ArchiveHasDefault() ? nullptr
                 : id ? ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_READ, nullptr)
                    : FileOpen(resolved, FILE_READ, nullptr);
    if (!file) {
        if (id)
            LogPrintfA(2, "MdlBloat: unable to find anim file 0x%x", id);
        else
            LogPrintfA(2, "MdlBloat: unable to find anim file %S", resolved);
        return false;
    }
    bool ok = false;
    u32 size = 0;
    const void* data = FileLock(file, &size);
    if (!data || !size) {
        LogPrintfA(2, "MdlBloat: unable to lock file %x", id);
    } else if (HRiff riff = RiffOpen(0, size, data)) {
        u32 n = 0;
        const u8* chunk = RiffChunkLock(riff, MDL_CHUNK_ANIMATION, &n);
        Walked w;
        const char* why = nullptr;
        // Walk has to come first, as the later tests read the header it fills in. The first test
        // that fails supplies the log line.
        if (!chunk || !Walk(chunk, n, &w))
            why = "MdlBloat: Parse error";
        else if (w.h.packed.modelSignature != m->modelSignature)
            why = "MdlBloat: Model signatures differ";
        else if (w.h.boneCount != m->boneCount)
            why = "MdlBloat: Animation counts differ";
        else if (w.h.packed.visSignature != m->visSignature)
            why = "MdlBloat: Vis signatures differ";
        if (why) {
            LogPrintfA(2, "%s", why);
        } else {
            // Copies everything the merge needs, since the chunk is unlocked and the file closed
            // before Combine runs.
            Part p;
            p.name = resolved;
            p.sequences.resize(w.h.packed.sequenceCount);
            if (!p.sequences.empty())
                std::memcpy(p.sequences.data(), w.sequences,
                            p.sequences.size() * sizeof(ModelSequenceRecord));
            p.eventTimes.resize(w.h.eventCount);
            if (w.h.eventCount)
                std::memcpy(p.eventTimes.data(), w.events, 4 * u64(w.h.eventCount));
            // The ids start right after the block of times: with 10 events they are bytes 40 to
            // 49.
            p.eventIds.assign(w.events + 4 * u64(w.h.eventCount),
                              w.events + 5 * u64(w.h.eventCount));
            m->parts.push_back(std::move(p));
            ok = true;
        }
        if (chunk)
            RiffChunkUnlock(riff, MDL_CHUNK_ANIMATION);
        RiffClose(riff);
    } else {
        LogPrintfA(2, "failed to create riff");
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    if (!ok)
        return false;

    // The name as it stands; then the part's own merge list.
    for (const char16_t* p = name; *p; ++p)
        m->ctx->mergedNames.Push(*p);
    // The terminator separates the names in the dependency chunk that Converter::Run writes from
    // this array.
    m->ctx->mergedNames.Push(0);
    ++m->ctx->mergedCount;
    // A plain file has no packed stream to look up, so the merge list of such a part is not
    // followed.
    if (!id)
        return true;
    // The merge list is read from the part's packed stream, not from the bloated one its sequences
    // came from. From here on the part has already joined, so trouble with its list is logged and
    // the result stays true.
    HFile packed = ArchiveFileOpen(nullptr, id, MDL_STREAM_PACKED_MODEL, FILE_READ, nullptr);
    if (!packed) {
        LogPrintfA(2, "MdlBloat: unable to find anim file 0x%x", id);
        return true;
    }
    const std::u16string partName = resolved;
    u32 psize = 0;
    const void* pdata = FileLock(packed, &psize);
    if (!pdata || !psize) {
        LogPrintfA(2, "MdlBloat: unable to lock file %x", id);
    } else if (HRiff riff = RiffOpen(0, psize, pdata)) {
        u32 n = 0;
        if (const u8* list = ModelPackedChunkLock(riff, MDL_CHUNK_PACKED_MERGE_LIST, &n)) {
            // One level deeper, with the part as owner, so the names in its list resolve against
            // the part and not against the converted model.
            MergeList(m, partName.c_str(), list, n, depth + 1);
            RiffChunkUnlock(riff, MDL_CHUNK_PACKED_MERGE_LIST);
        }
        RiffClose(riff);
    } else {
        LogPrintfA(2, "failed to create riff");
    }
    if (pdata)
        FileUnlock(packed, pdata);
    HandleClose(packed);
    return true;
}

void MergeList(Merge* m, const char16_t* owner, const u8* list, u32 size, u32 depth) {
    // A list with another version, or one too short for version and count, merges nothing and logs
    // nothing.
    if (size < 8 || MdlGetU32(list) != MDL_STRING_CHUNK_VERSION)
        return;
    const u32 count = MdlGetU32(list + 4);
    const u8* cur = list + 8;
    const u8* end = list + size;
    // `full` is tested on every round because a nested list may have set it, which ends the outer
    // lists as well.
    for (u32 k = 0; k < count && !m->full; ++k) {
        const char16_t* name = BufReadStringW(&cur, end);
        if (!name)
            return;
        // The string may sit unaligned in the chunk: take a copy.
        std::u16string copy;
        for (const u8* p = reinterpret_cast<const u8*>(name); MdlGetU16(p); p += 2)
            copy.push_back(char16_t(MdlGetU16(p)));
        // Checked before the part is opened: with 256 parts present, numbers 0 to 255 are used up
        // and one more would not fit the part byte.
        if (m->parts.size() > kMaxParts) {
            LogPrintfA(2, "MdlBloat: more than %u parts", kMaxParts);
            LogPrintfA(2, "failed to combine skeleton %S", ModelFileLabel(copy.c_str()).text);
            m->full = true;
            return;
        }
        // A part left out costs its own sequences but does not stop the list.
        if (!AddPart(m, owner, copy.c_str(), depth))
            LogPrintfA(2, "failed to combine skeleton %S", ModelFileLabel(copy.c_str()).text);
    }
}

// Remembers which part a record came from while records of different parts are sorted together;
// the part byte is set after that.
struct Entry {
    u32 part;
    ModelSequenceRecord record;
};

// The combined sequence and event tables of every part.
void Combine(const std::vector<Part>& parts, TArray<u8>* sequences, std::vector<u32>* times,
             std::vector<u8>* ids, u32* sequenceCount) {
    std::vector<Entry> entries;
    for (u32 p = 0; p < parts.size(); ++p) {
        for (const ModelSequenceRecord& s : parts[p].sequences) {
            // Takes the sequences a part owns. Those with another part number were merged in when
            // that part was bloated itself, with event ranges and numbers that belong to its own
            // merge.
            if (s.part == 0)
                entries.push_back({p, s});
        }
    }
    // The sort must be stable: records of equal key stay in part order, and within a part in file
    // order, which the loop below and the `sub` numbers of sound events depend on.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.record.key < b.record.key; });
    std::vector<Entry> kept;
    for (size_t k = 0; k < entries.size();) {
        size_t e = k;
        while (e < entries.size() && entries[e].record.key == entries[k].record.key)
            ++e;
        // For each key the lowest-numbered part wins and keeps all its records, so the converted
        // model overrides its parts. If part 0 has key 7 twice and part 2 has it once, the two
        // from part 0 stay.
        for (size_t j = k; j < e; ++j) {
            if (entries[j].part == entries[k].part)
                kept.push_back(entries[j]);
        }
        k = e;
    }
    if (kept.size() > kMaxSequences) {
        LogPrintfA(2, "skeleton exceeds maximum sequences after combination");
        // The table is sorted by key, so the cut removes the highest keys.
        kept.resize(kMaxSequences);
    }
    times->clear();
    ids->clear();
    // Each kept sequence gets its own copy of its events at the end of the combined arrays, and
    // its range is shifted to match. Events 4 to 6 of a part, with 10 already collected, become 10
    // to 12.
    for (Entry& e : kept) {
        const Part& part = parts[e.part];
        ModelSequenceRecord r = e.record;
        r.part = u8(e.part);
        const u32 first = r.firstEvent, end = r.endEvent;
        const u32 at = u32(times->size());
        // Event numbers are bytes: events that would lie beyond them, or
        // that the part does not have, are left out.
        if (first <= end && end <= part.eventTimes.size() && at + (end - first) <= 255 &&
            at + (end - first) <= 0xffff) {
            times->insert(times->end(), part.eventTimes.begin() + first, part.eventTimes.begin() + end);
            ids->insert(ids->end(), part.eventIds.begin() + first, part.eventIds.begin() + end);
            r.firstEvent = u8(at);
            r.endEvent = u8(at + (end - first));
        } else {
            // An empty range, so the sequence stays and loses its events. With 250 collected, a
            // sequence with 10 more would reach 260 and gets 250 to 250.
            r.firstEvent = r.endEvent = u8(at < 255 ? at : 255);
        }
        Put(sequences, r);
    }
    *sequenceCount = u32(kept.size());
}

// One buffer per section, because the packed and the bloated chunk order their sections
// differently: visibility tracks, for instance, are read near the end and written before the
// events.
struct Sections {
    ModelAnimHeaderBloated h;
    TArray<u8> bounds, attach, boneHeads, boneKeys, vis, layers, soundRecords, texHeads, texKeys,
        colour, containers, scalar, bytes, float4, timed;
    std::vector<u32> eventTimes;
    std::vector<u8> eventIds;
    std::vector<ModelSequenceRecord> sequences;
    std::vector<SoundEvent> sounds;
};

// Rejects a count that the remaining bytes cannot hold before anything is allocated for it: 100
// events of 5 bytes need 500 bytes left. `max` keeps the count within the header field it is
// stored in.
bool ReadCount(BufCursor* c, u32* n, u32 max, u64 minBytes) {
    return c->Read(n) && *n <= max && u64(*n) * minBytes <= c->Left();
}

// The sections must be read in exactly this order, as nothing but the header flags and counts
// tells where one starts. On failure `s` keeps what was read so far, which the caller uses for the
// bounds.
bool ReadPacked(BufCursor* c, Sections* s) {
    ModelAnimHeader ph;
    if (!c->Read(&ph))
        return false;
    ModelAnimHeaderBloat(ph, &s->h);
    ModelAnimHeaderBloated& h = s->h;
    const u32 f = ph.flags;
    u32 n = 0;
    if (!ModelCopy(c, 16 * u64(ph.boundCount), &s->bounds))
        return false;
    if (f & MDL_ANIM_ATTACH_POINTS) {
        if (!c->Read(&n) || !ModelCopy(c, 24 * u64(n), &s->attach))
            return false;
        h.attachCount = n;
    }
    if (f & MDL_ANIM_BONES) {
        u32 word;
        // 22 bytes is the least a bone can take: a 16-byte head and three 16-bit key counts.
        if (!ReadCount(c, &n, 0xffffffff, 22) || !c->Read(&word))
            return false;
        for (u32 k = 0; k < n; ++k) {
            const u8* head = c->Take(16);
            u16 prs[3];
            if (!head || !c->Read(&prs))
                return false;
            // Heads and keys go to separate buffers because the bloated chunk holds the heads of
            // all bones before the first key.
            ModelAppend(&s->boneHeads, head, 16);
            ModelAppend(&s->boneKeys, prs, 6);
            if (!Keys(c, prs[0], 12, &s->boneKeys) || !Rotations(c, prs[1], &s->boneKeys) ||
                !Keys(c, prs[2], 12, &s->boneKeys))
                return false;
        }
        h.boneCount = n;
        h.boneWord = i32(word);
    }
    if (f & MDL_ANIM_EVENTS) {
        if (!ReadCount(c, &n, 0xffff, 5))
            return false;
        s->eventTimes.resize(n);
        // ReadCount has made sure that 5 bytes per event are left, so both blocks are there to
        // take.
        const u8* times = c->Take(4 * u64(n));
        if (n)
            std::memcpy(s->eventTimes.data(), times, 4 * u64(n));
        const u8* ids = c->Take(n);
        s->eventIds.assign(ids, ids + n);
    }
    // Sequences have no flag; their count stands in the header. This check covers the whole table,
    // so the reads in the loop cannot run short.
    if (u64(ph.sequenceCount) * sizeof(ModelSequenceRecordPacked) > c->Left())
        return false;
    for (u32 k = 0; k < ph.sequenceCount; ++k) {
        ModelSequenceRecordPacked p{};
        c->Read(&p);
        // The leading 0 is the part number, which marks the sequence as the file's own until
        // Combine assigns another.
        s->sequences.push_back({0, p.key, p.wordA, p.wordB, p.firstEvent, p.endEvent, p.wordC, p.wordD});
    }
    if (f & MDL_ANIM_LAYERS) {
        if (!ReadCount(c, &n, 0xffff, MDL_LAYER_HEAD_BYTES))
            return false;
        for (u32 k = 0; k < n; ++k) {
            const u8* head = c->Take(MDL_LAYER_HEAD_BYTES);
            if (!head)
                return false;
            ModelAppend(&s->layers, head, MDL_LAYER_HEAD_BYTES);
            // A layer has a variable length: word 3 of its head counts the 4-byte values that
            // follow.
            if (!ModelCopy(c, 4 * u64(MdlWord(head, 3)), &s->layers))
                return false;
        }
        h.layerCount = u16(n);
    }
    if (f & MDL_ANIM_SOUND_EVENTS) {
        u32 word, l;
        if (!c->Read(&word) || !c->Read(&l))
            return false;
        // Bit 16 selects the record format and the low 16 bits hold the count: 0x10003 means three
        // wide records. A wide record has a two-byte `sub`, hence 21 bytes instead of 20.
        const bool wide = (word & 0x10000) != 0;
        const u32 count = word & 0xffff;
        for (u32 k = 0; k < count; ++k) {
            SoundEvent e{};
            const u8* p = c->Take(wide ? 21 : 20);
            if (!p)
                return false;
            e.time = MdlGetI32(p);
            e.key = MdlGetU32(p + 4);
            e.sub = wide ? MdlGetU16(p + 8) : p[8];
            // Steps past time, key and `sub`; the remaining 11 bytes, a name byte, a 4-byte
            // parameter and a 6-byte position, are laid out alike in both formats.
            p += wide ? 10 : 9;
            e.name = p[0];
            e.parameter = MdlGetU32(p + 1);
            std::memcpy(e.position, p + 5, 6);
            s->sounds.push_back(e);
        }
        if (!ModelCopy(c, u64(l) * MDL_SOUND_RECORD_BYTES, &s->soundRecords))
            return false;
        h.soundRecordCount = l;
    }
    if (f & MDL_ANIM_COLOR_TRACKS) {
        if (!ReadCount(c, &n, 0xffff, 8) || !CopyTracks(c, n, 8, &s->colour))
            return false;
        h.colorTrackCount = u16(n);
    }
    if (f & MDL_ANIM_TEXTURE_ANIMS) {
        u32 word;
        if (!ReadCount(c, &n, 0xffffffff, 24) || !c->Read(&word))
            return false;
        for (u32 k = 0; k < n; ++k) {
            u16 pq[2];
            if (!ModelCopy(c, MDL_TEXTURE_ANIM_HEAD_BYTES, &s->texHeads) || !c->Read(&pq))
                return false;
            ModelAppend(&s->texKeys, pq, 4);
            if (!Keys(c, pq[0], 12, &s->texKeys) || !Keys(c, pq[1], 12, &s->texKeys))
                return false;
        }
        h.textureAnimCount = n;
        h.textureAnimWord = word;
    }
    if (f & MDL_ANIM_SCALAR_TRACKS) {
        // The header keeps this count in a byte, hence the limit of 255; the byte, float4 and
        // container tracks below follow the same rule.
        if (!ReadCount(c, &n, 255, 8) || !CopyTracks(c, n, 8, &s->scalar))
            return false;
        h.scalarTrackCount = u8(n);
    }
    if (f & MDL_ANIM_BYTE_TRACKS) {
        if (!ReadCount(c, &n, 255, 8) || !CopyTracks(c, n, 5, &s->bytes))
            return false;
        h.byteTrackCount = u8(n);
    }
    if (f & MDL_ANIM_FLOAT4_TRACKS) {
        if (!ReadCount(c, &n, 255, 8) || !CopyTracks(c, n, 20, &s->float4))
            return false;
        h.float4TrackCount = u8(n);
    }
    if (f & MDL_ANIM_TIMED_ACTIONS) {
        // Packed actions are three columns: 4-byte values, then two runs of single bytes. The
        // values are copied as they are, and the bytes are widened and paired per action, so 2
        // actions grow from 12 to 24 bytes.
        if (!ReadCount(c, &n, 0xffff, 6) || !ModelCopy(c, 4 * u64(n), &s->timed))
            return false;
        const u8* a = c->Take(n);
        const u8* b = c->Take(n);
        for (u32 k = 0; k < n; ++k) {
            Put(&s->timed, u32(a[k]));
            Put(&s->timed, u32(b[k]));
        }
        h.timedActionCount = u16(n);
    }
    if (f & MDL_ANIM_VIS_TRACKS) {
        if (!ReadCount(c, &n, 0xffffffff, MDL_VIS_TRACK_HEAD_BYTES))
            return false;
        for (u32 k = 0; k < n; ++k) {
            const u8* head = c->Take(MDL_VIS_TRACK_HEAD_BYTES);
            if (!head)
                return false;
            ModelAppend(&s->vis, head, MDL_VIS_TRACK_HEAD_BYTES);
            if (!ModelCopy(c, 4 * u64(MdlWord(head, 1)), &s->vis))
                return false;
        }
        h.visTrackCount = n;
    }
    if (f & MDL_ANIM_TRACK_CONTAINERS) {
        if (!ReadCount(c, &n, 255, 8) || !CopyTracks(c, n, 8, &s->containers))
            return false;
        h.unnamedTrackCount = u8(n);
    }
    // Bytes left over mean the sections were not what the flags announced, so they fail the chunk
    // as well.
    return c->AtEnd();
}

}  // namespace

bool ModelBloatAnimation(const u8* data, u32 size, const u8* mergeList, u32 mergeSize,
                         ModelBloatMergeContext* ctx, TArray<u8>* out, u32* wordB,
                         TArray<u8>* bounds) {
    *wordB = 0;
    bounds->SetCount(0);
    // A chunk this small counts as converted, with no output, no bounds and a zero wordB.
    if (size <= MDL_PACKED_EMPTY_CHUNK)
        return true;
    // The header has to be complete before the word at byte 28 is read.
    if (size < sizeof(ModelAnimHeader))
        return false;
    *wordB = MdlGetU32(data + 28);
    Sections s;
    BufCursor c(data, size);
    const bool ok = ReadPacked(&c, &s);
    // Handed over before `ok` is looked at, so a chunk that fails in a later section still gives
    // the collision stream its bounds.
    ModelAppend(bounds, s.bounds.Ptr(), s.bounds.Count());

    // Sequences and events: this file's, or those of every file merged in.
    TArray<u8> sequences;
    Merge m{ctx, s.h.packed.modelSignature, s.h.packed.visSignature, s.h.boneCount, {}};
    // The model itself goes in first: as part 0 it wins every key it shares with a part, and its
    // name is there for AddPart to recognise a list that leads back to it.
    m.parts.push_back({ctx->name, s.sequences, s.eventTimes, s.eventIds});
    if (ok && mergeList)
        MergeList(&m, ctx->name, mergeList, mergeSize, 1);
    std::vector<u32> times = s.eventTimes;
    std::vector<u8> ids = s.eventIds;
    u32 sequenceCount = u32(s.sequences.size());
    // Without parts the table keeps the order of the file. The search below then relies on the
    // file listing its sequences by ascending key.
    if (m.parts.size() > 1) {
        Combine(m.parts, &sequences, &times, &ids, &sequenceCount);
    } else {
        for (const ModelSequenceRecord& r : s.sequences)
            Put(&sequences, r);
    }
    // The header was filled from the packed counts; these have to be set again before it is
    // written, as merging may have changed both.
    s.h.packed.sequenceCount = sequenceCount;
    s.h.eventCount = u16(times.size());

    // Sound events find their sequence by key in the final table.
    const ModelSequenceRecord* table = reinterpret_cast<const ModelSequenceRecord*>(sequences.Ptr());
    std::vector<SoundEvent> sounds;
    for (SoundEvent e : s.sounds) {
        // Index 65536 lies above every real sequence, so these events sort to the end, and among
        // themselves they keep file order since each time is 0.
        if (e.key == kAnySequenceKey) {
            e.sequence = 65536;
            e.time = 0;
            sounds.push_back(e);
            continue;
        }
        // Finds the first sequence of the key; `sub` then counts on from there. With keys 3, 7, 7,
        // 9 an event for key 7 and sub 1 gets index 2, while sub 2 lands on key 9 and the event is
        // dropped with a log line.
        u32 lo = 0, hi = sequenceCount;
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (MdlGetU32(&table[mid].key) < e.key)
                lo = mid + 1;
            else
                hi = mid;
        }
        const u64 i = u64(lo) + e.sub;
        if (i < sequenceCount && MdlGetU32(&table[i].key) == e.key) {
            e.sequence = u32(i);
            sounds.push_back(e);
        } else {
            LogPrintfA(2, "Model (%S): Sound effect missing sequence %u:%u",
                       ModelFileLabel(ctx->name).text, e.key, e.sub);
        }
    }
    // Ordered by sequence and then by time, which groups the events of a sequence; equal ones keep
    // their file order.
    std::stable_sort(sounds.begin(), sounds.end(), [](const SoundEvent& a, const SoundEvent& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.time < b.time;
    });
    // Counts the events that found a sequence, not those read, so it has to follow the lookup.
    s.h.soundEventCount = u32(sounds.size());

    // Remembered so that a failure can take back just what this call appended.
    const u32 start = out->Count();
    // From here on the order is the one Walk reads when this model is later merged into another.
    Put(out, s.h);
    ModelAppend(out, s.bounds.Ptr(), s.bounds.Count());
    ModelAppend(out, s.attach.Ptr(), s.attach.Count());
    ModelAppend(out, s.boneHeads.Ptr(), s.boneHeads.Count());
    ModelAppend(out, s.boneKeys.Ptr(), s.boneKeys.Count());
    ModelAppend(out, s.vis.Ptr(), s.vis.Count());
    ModelAppend(out, times.data(), 4 * u64(times.size()));
    ModelAppend(out, ids.data(), ids.size());
    ModelAppend(out, sequences.Ptr(), sequences.Count());
    ModelAppend(out, s.layers.Ptr(), s.layers.Count());
    for (const SoundEvent& e : sounds)
        Put(out, e.sequence);
    // The sequence indices went out as a block of their own; the records follow in the same order,
    // so entry k of one belongs to entry k of the other.
    for (const SoundEvent& e : sounds) {
        ModelSoundEventRecord r{e.time, e.name, e.parameter, {e.position[0], e.position[1], e.position[2]}};
        Put(out, r);
    }
    ModelAppend(out, s.soundRecords.Ptr(), s.soundRecords.Count());
    ModelAppend(out, s.texHeads.Ptr(), s.texHeads.Count());
    ModelAppend(out, s.texKeys.Ptr(), s.texKeys.Count());
    ModelAppend(out, s.colour.Ptr(), s.colour.Count());
    ModelAppend(out, s.containers.Ptr(), s.containers.Count());
    ModelAppend(out, s.scalar.Ptr(), s.scalar.Count());
    ModelAppend(out, s.bytes.Ptr(), s.bytes.Count());
    ModelAppend(out, s.float4.Ptr(), s.float4.Count());
    ModelAppend(out, s.timed.Ptr(), s.timed.Count());
    if (!ok) {
        // Takes back the partly filled output, so a failed chunk ends up empty, while wordB and
        // the bounds stay set for the caller.
        out->Truncate(start);
        return false;
    }
    return true;
}
