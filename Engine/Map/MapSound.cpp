/*
 * Loads a map's background sounds and, on each update, works out from the listener's position
 * which of them play and how loudly. Import reads the default pair and the sources, holding each
 * name as a counted reference in a process-wide table. An update advances both mixers' stamps,
 * adds the weighted sounds that apply now, and then mixes: entries not added again are stopped,
 * new ones are started and volumes are set. All playback goes through one installed player shared
 * by every map.
 */
#include "Engine/Map/MapSound.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr u32 kPacked = 1;

// Names

struct SoundName {
    HashNode node;
    // One for each MapSoundNameTake not yet released; the record is freed when it reaches zero.
    u32 refs;
    char16_t* text;
};

THash<SoundName>& Names() {
    static THash<SoundName> names(offsetof(SoundName, node), 64);
    return names;
}

u32 s_nameCount = 0;

// Player

const MapSoundPlayer kNoPlayer = {
    [](const char16_t*, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32) {},
    [](HandleRecord*, float) {},
};
// Under kNoPlayer a start returns null, so MixerMix marks the entry failed and holds no handle for
// it.
MapSoundPlayer s_player = kNoPlayer;

// Import

bool ReadTag(BufCursor* in, u32 tag) {
    // The tag is read through a copy of the position, so `in` moves only when the tag matched.
    const u8* cursor = in->Current();
    if (!MsChunkRead(kPacked, &cursor, cursor + in->Left(), tag, nullptr))
        return false;
    return in->Skip(u64(cursor - in->Current()));
}

// The interned name of an index of the list; false when beyond it.
bool TakeName(const TArray<const char16_t*>& names, u16 index, const char16_t** out) {
    // MAP_SOUND_NONE is a valid "no sound" and succeeds with null. Otherwise the caller owns the
    // reference placed in `out`; on failure `out` is left untouched.
    if (index == MAP_SOUND_NONE) {
        *out = nullptr;
        return true;
    }
    if (index >= names.Count()) {
        MapLogPrintf(2, u"Map sounds: sound %u beyond the %u names", u32(index), names.Count());
        return false;
    }
    *out = MapSoundNameTake(names[index]);
    return true;
}

bool ReadDefaults(BufCursor* in, const TArray<const char16_t*>& names, MapSounds* s) {
    u16 a, b;
    if (!ReadTag(in, MAP_SOUND_TAG_DEFAULTS) || !in->Read(&a) || !in->Read(&b))
        return false;
    // If the second name fails, the first is already stored in the defaults, and MapSoundsDestroy
    // releases it.
    return TakeName(names, a, &s->defaults.soundA) && TakeName(names, b, &s->defaults.soundB);
}

bool ReadSources(BufCursor* in, const TArray<const char16_t*>& names, MapSounds* s) {
    u16 count;
    if (!ReadTag(in, MAP_SOUND_TAG_SOURCES) || !in->Read(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        MapSoundSourceRecord r;
        if (!in->Read(&r))
            return false;
        // Skips the record before any name is taken. What remains has 0 < r1 <= r2 <= r3, which
        // the ramps in MapSoundsUpdate need. Skipped records take no index in `sources`.
        if (r.r1 == 0 || r.r1 > r.r2 || r.r2 > r.r3)
            continue;
        MapSoundSource source = {};
        // Taken one at a time, so that a failure leaves nothing unowned.
        if (!TakeName(names, r.soundA, &source.soundA))
            return false;
        if (!TakeName(names, r.soundB, &source.soundB)) {
            MapSoundNameRelease(source.soundA);
            return false;
        }
        const float r1 = float(r.r1), r2 = float(r.r2), r3 = float(r.r3);
        source.x = float(r.x);
        source.y = float(r.y);
        source.r1Sq = r1 * r1;
        source.r2Sq = r2 * r2;
        source.r3Sq = r3 * r3;
        s->sources.Push(source);
    }
    return true;
}

// Mixers

void CloseEntry(MapSoundEntry* e, u32 fadeMs, bool stop) {
    if (!e->sound)
        return;
    if (stop)
        s_player.stop(e->sound, fadeMs);
    HandleClose(e->sound);
    e->sound = nullptr;
}

void MixerInit(MapSoundMixer* m) {
    m->enabled = 1;
    m->entries.SetChunk(10);
}

// Entries are matched by key and not by name, so two sources with the same sound get two entries.
// The first add of an update replaces the old weight and further ones add to it. The name is
// borrowed: the source's reference keeps it alive.
void MixerAdd(MapSoundMixer* m, i32 key, const char16_t* name, float weight) {
    if (!m->enabled)
        return;
    for (MapSoundEntry& e : m->entries) {
        if (e.key != key)
            continue;
        if (e.stamp == m->stamp) {
            e.weight += weight;
        } else {
            e.stamp = m->stamp;
            e.weight = weight;
        }
        return;
    }
    m->entries.Push({0, m->stamp, key, name, nullptr, weight});
}

void MixerMix(MapSoundMixer* m, u32 flags) {
    if (!m->enabled || !m->entries.Count())
        return;
    if (m->entries.Count() >= 2) {
        // Names are interned, so comparing pointers is enough to tell them apart, and std::less
        // gives unrelated pointers a definite order. Equal names end up side by side, the heavier
        // first.
        std::sort(m->entries.begin(), m->entries.end(), [](const MapSoundEntry& a, const MapSoundEntry& b) {
            if (a.name != b.name)
                return std::less<const char16_t*>()(a.name, b.name);
            return a.weight > b.weight;
        });
    }
    float total = 0;
    for (u32 i = 0; i < m->entries.Count();) {
        MapSoundEntry& e = m->entries[i];
        // Drops entries not added in this update and those beyond the fourth kept one. i stays put
        // after a removal, because another entry may now be in that slot.
        if (e.stamp != m->stamp || i >= MAP_SOUND_MIXER_VOICES) {
            CloseEntry(&e, MAP_SOUND_STOP_FADE_MS, true);
            m->entries.DeleteUnordered(i);
            continue;
        }
        total += e.weight;
        // A failed start is not repeated while the entry lives; a source that leaves range and
        // comes back gets a new entry and a new try.
        if (!e.sound && !e.failed) {
            e.sound = s_player.play(e.name, flags);
            if (!e.sound)
                e.failed = 1;
        }
        ++i;
    }
    // Only sums above 1 are scaled down: weights 1 and 0.6 become 0.625 and 0.375, while a lone
    // 0.3 stays 0.3.
    if (total < 1)
        total = 1;
    for (MapSoundEntry& e : m->entries) {
        if (e.sound)
            s_player.setVolume(e.sound, std::clamp(e.weight / total, 0.0f, 1.0f));
    }
}

// Dropping the entries means that a mixer enabled again starts its sounds afresh at the next
// update.
void MixerDisable(MapSoundMixer* m) {
    for (MapSoundEntry& e : m->entries)
        CloseEntry(&e, MAP_SOUND_DISABLE_FADE_MS, true);
    m->entries.SetCount(0);
    m->enabled = 0;
}

void MixerFree(MapSoundMixer* m) {
    for (MapSoundEntry& e : m->entries)
        CloseEntry(&e, 0, false);
    m->entries.Free();
}

void ReleaseSource(MapSoundSource* s) {
    MapSoundNameRelease(s->soundA);
    MapSoundNameRelease(s->soundB);
    s->soundA = s->soundB = nullptr;
}

// Whether a source at `d` (its own squared radii in `p`) takes mixer B from
// the best one so far at `u`.
bool Replaces(const MapSoundSource& best, float u, const MapSoundSource& p, float d) {
    // The zone inside a source's own radii counts before distance, and a tie goes to the later
    // source. If the best is 15 away with r1 = 10 and r2 = 20, a source 25 away with r1 = 30 still
    // replaces it, being within its own inner radius.
    if (u <= best.r2Sq) {
        if (u <= best.r1Sq)
            return d <= p.r1Sq && d <= u;
        return d <= p.r2Sq && (d <= p.r1Sq || d <= u);
    }
    return d <= p.r2Sq || d <= u;
}

}  // namespace

// The first spelling is kept: after "Rain", taking "RAIN" returns the same pointer to "Rain".
const char16_t* MapSoundNameTake(const char16_t* text) {
    ASSERT(text);
    const u32 hash = StrHashIW(text);
    SoundName* e = Names().Find(hash, [text](const SoundName* n) { return StrCmpIW(n->text, text) == 0; });
    if (!e) {
        e = new (MEMALLOC(sizeof(SoundName), MEM_FLAG_ZERO)) SoundName;
        e->text = StrDupW(text);
        Names().Add(e, hash);
        ++s_nameCount;
    }
    ++e->refs;
    return e->text;
}

void MapSoundNameRelease(const char16_t* name) {
    if (!name)
        return;
    // Matches the pointer itself, so only a pointer obtained from MapSoundNameTake will do; an
    // equal string elsewhere trips the assert. The last release frees the text that `name` points
    // to.
    SoundName* e = Names().Find(StrHashIW(name), [name](const SoundName* n) { return n->text == name; });
    ASSERT_MSG(e, "not an interned sound name");
    if (--e->refs)
        return;
    Names().Remove(e);
    --s_nameCount;
    MemFree(e->text);
    e->~SoundName();
    MemFree(e);
}

u32 MapSoundNameCount() {
    return s_nameCount;
}

// The table is copied, so the caller's need not outlive the call. Sounds already playing are from
// then on stopped and adjusted through the new player.
void MapSoundsSetPlayer(const MapSoundPlayer* player) {
    s_player = player ? *player : kNoPlayer;
}

MapSounds* MapSoundsCreate() {
    auto* s = new (MEMALLOC(sizeof(MapSounds), MEM_FLAG_ZERO)) MapSounds;
    s->sources.SetChunk(9);
    MixerInit(&s->mixerA);
    MixerInit(&s->mixerB);
    return s;
}

MapSounds* MapSoundsImport(u32 size, const u8* data, const char16_t* names) {
    if (size && !data)
        return nullptr;
    BufCursor in(data, data ? size : 0);
    MapSoundHeader h;
    if (!in.Read(&h) || h.magic != MAP_SOUND_MAGIC || h.version != MAP_SOUND_VERSION) {
        MapLogPrintf(2, u"Map sounds: not a version %u sound component", MAP_SOUND_VERSION);
        return nullptr;
    }
    TArray<const char16_t*> list;
    list.SetChunk(64);
    // The names lie one after another, each with its terminator, and an empty one ends the list. A
    // record's index is the position in this list.
    for (const char16_t* n = names; n && *n; n += StrLenW(n) + 1)
        list.Push(n);
    MapSounds* s = MapSoundsCreate();
    if (!ReadDefaults(&in, list, s) || !ReadSources(&in, list, s) || !ReadTag(&in, MAP_SOUND_TAG_END)) {
        MapLogPrintf(2, u"Map sounds: the sound component is damaged");
        MapSoundsDestroy(s);
        return nullptr;
    }
    return s;
}

void MapSoundsDestroy(MapSounds* s) {
    if (!s)
        return;
    // The mixers' entries still hold these name pointers, but closing an entry does not read its
    // name, so releasing them first does no harm.
    ReleaseSource(&s->defaults);
    for (MapSoundSource& source : s->sources)
        ReleaseSource(&source);
    s->sources.Free();
    MixerFree(&s->mixerA);
    MixerFree(&s->mixerB);
    s->~MapSounds();
    MemFree(s);
}

void MapSoundsUpdate(MapSounds* s, const float listener[3]) {
    ASSERT(s && listener);
    ++s->mixerA.stamp;
    ++s->mixerB.stamp;
    float sum = 0;
    i32 best = -1;
    float u = 0;
    for (u32 i = 0; i < s->sources.Count(); ++i) {
        const MapSoundSource& p = s->sources[i];
        const float dx = listener[0] - p.x, dy = listener[1] - p.y;
        // Distances stay squared, so the ramp below is linear in the square: with r1 = 10 and r3 =
        // 30, a listener 20 away gets (900 - 400) / (900 - 100) = 0.625.
        const float d = dx * dx + dy * dy;
        if (!(d <= p.r3Sq))
            continue;
        // With r1 = r3 the only distance left on the ramp is its end.
        const float weight = d < p.r1Sq ? 1.0f : p.r3Sq > p.r1Sq ? (p.r3Sq - d) / (p.r3Sq - p.r1Sq) : 0.0f;
        if (p.soundA) {
            MixerAdd(&s->mixerA, i32(i), p.soundA, weight);
            sum += weight;
        }
        if (p.soundB && (best < 0 || Replaces(s->sources[u32(best)], u, p, d))) {
            best = i32(i);
            u = d;
        }
    }
    // The default fills what the sources leave: at a sum of 0.625 it gets 0.375, and from 1 up it
    // is not added, so MixerMix fades it out.
    if (sum < 1 && s->defaults.soundA)
        MixerAdd(&s->mixerA, -1, s->defaults.soundA, 1 - sum);

    if (best < 0) {
        if (s->defaults.soundB)
            MixerAdd(&s->mixerB, -1, s->defaults.soundB, 1);
    } else {
        const MapSoundSource& b = s->sources[u32(best)];
        // Mixer B gets at most one entry per update. With radii 10, 20 and 30, the source has
        // weight 175 / 300 = 0.58 at distance 15, and the default has 225 / 500 = 0.45 at distance
        // 25. Each branch is reached only when its two radii differ, so neither division is by
        // zero.
        if (u <= b.r2Sq) {
            const float weight = u <= b.r1Sq ? 1.0f : (b.r2Sq - u) / (b.r2Sq - b.r1Sq);
            MixerAdd(&s->mixerB, best, b.soundB, weight);
        } else if (s->defaults.soundB) {
            MixerAdd(&s->mixerB, -1, s->defaults.soundB, (u - b.r2Sq) / (b.r3Sq - b.r2Sq));
        }
    }
    MixerMix(&s->mixerA, MAP_SOUND_FLAGS_A);
    MixerMix(&s->mixerB, MAP_SOUND_FLAGS_B);
}

void MapSoundsSetEnabled(MapSounds* s, u32 mixerB, u32 mixerA) {
    ASSERT(s);
    // Enabling only sets the flag; sounds start at the next update. Disabling fades them out at
    // once.
    if (mixerB)
        s->mixerB.enabled = 1;
    else
        MixerDisable(&s->mixerB);
    if (mixerA)
        s->mixerA.enabled = 1;
    else
        MixerDisable(&s->mixerA);
}

const MapSoundOps g_mapSoundOps = {
    [](const MapRect&, EnvState*) { return MapSoundsCreate(); },
    [](const MapRect&, u32 size, const u8* data, const char16_t* names) {
        return MapSoundsImport(size, data, names);
    },
    MapSoundsDestroy,
    MapSoundsUpdate,
    MapSoundsSetEnabled,
};
