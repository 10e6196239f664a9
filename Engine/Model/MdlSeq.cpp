// Sequences: key resolution with the process-wide fallbacks, playing with
// cross-fades, timed overlays, layers, and the advance with its events.
#include "Engine/Model/MdlSeq.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlSeams.h"

namespace {

// Seam weights are computed from both constants together: kSeamTicks * kSeamSlope must stay 0.5,
// or the weight would jump where smoothing begins.
constexpr i32 kSeamTicks = 10000;        // smoothing reaches 0.1 s from the seam
constexpr float kSeamSlope = 0.00005f;  // half weight at the seam, none 0.1 s away

// The node lives inside the entry, so the hash links the array elements themselves; an entry must
// not move once it has been added.
struct Fallback {
    HashNode node;
    u32 key;
    u32 fallback;
};

struct FallbackTable {
    TArray<Fallback> entries;
    THash<Fallback> hash;
    bool built = false;
};

FallbackTable& Fallbacks() {
    static FallbackTable table;
    return table;
}

// Index of the first entry whose key is not below `key`, or sequenceCount when all are smaller.
// The table must be sorted by key, ascending. With keys 1, 4, 4, 9, key 4 gives 1 and key 5 gives
// 3, the place where it would be inserted.
u32 LowerBound(const ModelAnimDef* anim, u32 key) {
    u32 lo = 0, hi = anim->sequenceCount;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (anim->sequences[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Exact match only, without the fallbacks. Of several variants with one key it returns the first,
// because the lower bound stops there.
const ModelSequence* Find(const ModelAnimDef* anim, u32 key) {
    const u32 i = LowerBound(anim, key);
    return i < anim->sequenceCount && anim->sequences[i].key == key ? &anim->sequences[i]
                                                                     : nullptr;
}

// The time words are stored unsigned but hold signed ticks, so a window may start below zero.
i32 Start(const ModelSequence* s) {
    return i32(s->wordA);
}

// A window whose end lies before its start comes from a broken file; it
// counts as one pose at the start.
i32 End(const ModelSequence* s) {
    return std::max(i32(s->wordB), i32(s->wordA));
}

// Where a looping sequence starts again. A loop offset outside the window
// (a loop end at or before the loop start) would divide by zero; such a
// sequence loops whole.
i64 LoopStart(const ModelSequence* s) {
    // The 64-bit difference cannot overflow even when the window spans the whole i32 range. For a
    // window from 1000 to 5000, offset 1000 loops from 2000, while offset 4000 would leave an
    // empty loop and gives 1000.
    const i64 offset = i32(s->wordC);
    return offset > 0 && offset < i64(End(s)) - Start(s) ? Start(s) + offset : Start(s);
}

// True when End or LoopStart had to replace a stored value. An offset of 0 is the normal whole
// loop and does not count as broken.
bool LoopIsBroken(const ModelSequence* s) {
    const i64 offset = i32(s->wordC);
    return i32(s->wordB) < i32(s->wordA) || offset < 0 ||
           (offset != 0 && offset >= i64(End(s)) - Start(s));
}

const char16_t* NameOf(const ModelObject* m) {
    return m->animDef->header.name;
}

// Only logs; playing continues with the corrected window from Start and End.
void CheckWindow(const ModelObject* m, const ModelSequence* s) {
    if (LoopIsBroken(s))
        LogPrintfA(2,
                   "Model: sequence %#x of '%S' runs from %d to %d with loop offset %d; it plays "
                   "from %d to %d",
                   s->key, ModelFileLabel(NameOf(m)).text, i32(s->wordA), i32(s->wordB),
                   i32(s->wordC), Start(s), End(s));
}

i32 Clamp32(i64 v) {
    return i32(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

i32 ToTicks(float seconds) {
    i32 ticks;
    ASSERT_MSG(ModelSecondsToTicks(seconds, &ticks), "a time without a tick count");
    return ticks;
}

// Runs the actions in the half-open range [from, to). With steps 0 to 100 and 100 to 200, an
// action at 100 runs in the second step only, so none runs twice. The times are on the same scale
// as the sequence windows, not relative to the start.
void RunTimedActions(ModelObject* m, const ModelSequence* s, i64 from, i64 to) {
    const ModelAnimDef* tracks = ModelSequenceTracks(m->animDef, s);
    for (u32 i = 0; i < tracks->timedActionCount; ++i) {
        const i64 time = i32(tracks->timedActionTimes[i]);
        if (time < from)
            continue;
        // The times are in ascending order, so nothing later can fall inside the range.
        if (time >= to)
            break;
        // The words come in pairs: the first selects the kind, and just kind 0 is run here, with
        // the second word as its argument.
        if (tracks->timedActions[2 * i] == 0)
            ModelRunLinkActionOn(m, tracks->timedActions[2 * i + 1], false);
    }
}

// Sound events get times relative to the sequence start, while timed actions get the absolute
// ones. MDL_STATE_SILENT suppresses the sounds but not the actions. An empty or reversed range
// fires neither.
void FireEvents(ModelObject* m, const ModelPlayState* st, i64 from, i64 to) {
    const i64 start = Start(st->sequence);
    if (!(m->stateFlags & MDL_STATE_SILENT) && from - start < to - start)
        ModelPieceGetOps()->fireSoundEvents(m, Clamp32(from - start), Clamp32(to - start), st);
    RunTimedActions(m, st->sequence, from, to);
}

// Whether the pose changed.
bool Advance(ModelObject* m, ModelPlayState* st, i32 t) {
    const ModelSequence* s = st->sequence;
    if (!s)
        return false;
    const i64 start = Start(s), end = End(s);
    // A frozen state still reports a change if its window has a length. The result also decides
    // whether a layer lives, so returning false here would delete frozen layers on the next
    // advance.
    if (st->flags & MDL_PLAY_FROZEN)
        return start != end;
    // Added in 64 bits, so a time near the i32 limit cannot wrap.
    const i64 old = st->time, now = old + t;
    if (start <= now && now < end) {
        // The time is stored before the events fire, so the handlers that receive this state see
        // the new time.
        st->time = i32(now);
        FireEvents(m, st, old, now);
        return true;
    }
    // A single pose has nothing to play. The time still counts on, held to the i32 range, and
    // false tells the caller that the pose stayed the same.
    if (start == end) {
        st->time = Clamp32(now);
        return false;
    }
    if (!(st->flags & MDL_PLAY_NO_LOOP)) {
        const i64 ls = LoopStart(s), length = end - ls;
        // Wraps into the loop part only, so the intro before the loop start plays once. With end
        // 100 and loop start 40, a time of 120 becomes 40 + 80 % 60 = 60. A time before the start
        // wraps back from the end: with loop start 0, -30 becomes 100 - 130 % 100 = 70.
        const i64 time = now >= end ? ls + (now - ls) % length : end - (end - now) % length;
        st->time = i32(time);
        // The tail up to the end comes first, then the piece from the loop start to the new time,
        // so events keep their playing order.
        FireEvents(m, st, old, end);
        FireEvents(m, st, ls, time);
        return true;
    }
    st->time = i32(end);
    // The step that reaches the end still reports a change so the last pose gets drawn; later
    // steps report none, which is what removes a finished layer.
    if (old >= end)
        return false;
    FireEvents(m, st, old, end);
    return true;
}

// Hands the key, not the entry, to the children, since each child resolves it in its own table.
// ModelPlayEntry calls this again for the child, so the key travels down the whole tree until a
// child does not inherit or keeps its sequence.
void Propagate(ModelObject* m, u32 key) {
    if (!m->childCount)
        return;
    for (ModelAttachState& at : m->attach)
        for (ModelObject* c : at.children) {
            if (!(c->stateFlags & MDL_STATE_INHERIT_SEQUENCES))
                continue;
            // The child keeps its own play flags. The added MDL_PLAY_KEEP stops it from restarting
            // when it already plays the resolved entry.
            u32 flags = c->current.flags;
            if (at.key == MDL_ATTACH_KEEP_SEQUENCE || (c->stateFlags & MDL_STATE_REMOVE_WHEN_DONE))
                flags |= MDL_PLAY_KEEP;
            ModelPlayKey(c, key, flags);
        }
}

// Makes the current pose the previous one, fading out linearly over the whole 0.2 s: after 5000
// ticks its weight is 1 - 5000 / 20000 = 0.75. Call it before the new sequence is written to
// `current`. MDL_STATE_BLENDING stays clear, which tells this fade from a timed overlay.
void StartCrossFade(ModelObject* m) {
    m->previous = m->current;
    m->blendWeight = 1.0f;
    m->blendDuration = MDL_CROSSFADE_TICKS;
    m->blendFadeIn = 0;
    m->blendFadeOut = MDL_CROSSFADE_TICKS;
    m->blendElapsed = 0;
}

// A zero duration means that no fade is running; ModelAdvanceSequences then turns to the seam
// smoothing.
void ClearEnvelope(ModelObject* m) {
    m->blendElapsed = 0;
    m->blendDuration = 0;
    m->blendWeight = 0;
    m->stateFlags &= ~u32(MDL_STATE_BLENDING);
}

// The envelope while elapsed lies inside it; the weight goes with it.
bool EnvelopeWeight(ModelObject* m, i32 t, float* w) {
    m->blendElapsed = Clamp32(i64(m->blendElapsed) + t);
    if (m->blendElapsed > 0 && m->blendElapsed < m->blendDuration) {
        *w = ModelBlendEnvelope(m) * m->blendWeight;
        return true;
    }
    // The weight is left untouched; the caller takes false as the end of the envelope and resets
    // it.
    return false;
}

void SeamSmoothing(ModelObject* m, float* w) {
    const ModelSequence* s = m->current.sequence;
    if (!s || (m->current.flags & (MDL_PLAY_CUT | MDL_PLAY_NO_LOOP)) || s->wordC != 0 ||
        i64(End(s)) - Start(s) <= MDL_CROSSFADE_TICKS)
        return;
    const i64 time = m->current.time, start = Start(s), end = End(s);
    // Just after the seam the end pose is mixed in: 2500 ticks past the start its weight is 0.5 -
    // 0.125 = 0.375.
    if (time - start < kSeamTicks) {
        m->previous = {m->current.flags, i32(end), s};
        m->blendWeight = 0;
        *w = 0.5f - float(time - start) * kSeamSlope;
    } else if (end - time < kSeamTicks) {
        // Just before the seam the start pose is mixed in. Both sides reach one half at the seam,
        // so the same mix shows on either side of it.
        m->previous = {m->current.flags, i32(start), s};
        m->blendWeight = 0;
        *w = 0.5f - float(end - time) * kSeamSlope;
    }
}

u32 LayerKey(const u8* record, u32 word) {
    return MdlWord(record, word);
}

// The deformer record of (key, variant), sorted by key then variant.
const u8* FindDeformer(const ModelAnimDef* anim, u32 key, u32 variant) {
    u32 lo = 0, hi = anim->layerCount;
    // Key in the high half and variant in the low half, so one comparison orders by key first and
    // variant second: key 5, variant 2 is 0x500000002.
    const u64 want = u64(key) << 32 | variant;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const u8* r = anim->layers[mid];
        const u64 have = u64(LayerKey(r, 0)) << 32 | LayerKey(r, 1);
        if (have < want)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search only finds the insertion point, so the record there must still be compared.
    if (lo < anim->layerCount) {
        const u8* r = anim->layers[lo];
        if (LayerKey(r, 0) == key && LayerKey(r, 1) == variant)
            return r;
    }
    return nullptr;
}

}  // namespace

void ModelRegisterSequenceFallbacks(u32 count, const ModelSequenceFallback* pairs) {
    FallbackTable& t = Fallbacks();
    ASSERT_MSG(!t.built, "sequence fallbacks registered twice");
    ASSERT(pairs || !count);
    t.built = true;
    t.hash.Initialize(offsetof(Fallback, node), count);
    // Sized once before the first Add, since the hash holds pointers into this array and a later
    // growth would leave them dangling.
    t.entries.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        Fallback* f = &t.entries[i];
        *f = {};
        f->key = pairs[i].key;
        f->fallback = pairs[i].fallback;
        // The lookup in ModelResolveSequence must hash the key with the same function.
        t.hash.Add(f, HashDword(f->key));
    }
}

void ModelSequenceFallbacksTestReset() {
    FallbackTable& t = Fallbacks();
    // The hash goes first, because its nodes lie inside the entries.
    t.hash.Destroy();
    t.entries.Free();
    t.built = false;
}

const ModelSequence* ModelResolveSequence(const ModelAnimDef* anim, u32 key) {
    if (!anim->sequenceCount)
        return nullptr;
    if (const ModelSequence* s = Find(anim, key))
        return s;
    const FallbackTable& t = Fallbacks();
    if (t.built) {
        const Fallback* f =
            t.hash.Find(HashDword(key), [key](const Fallback* e) { return e->key == key; });
        // The fallback's own fallback is not followed. With A to B and B to C registered, a model
        // that only has C answers A with its first entry.
        if (f && f->fallback != MDL_NO_FALLBACK)
            if (const ModelSequence* s = Find(anim, f->fallback))
                return s;
    }
    return &anim->sequences[0];
}

// `part` is one-based: 0 is the definition itself, 1 is deps[0]. The dependency must already be
// loaded.
const ModelAnimDef* ModelSequenceTracks(const ModelAnimDef* anim, const ModelSequence* s) {
    if (!s->part)
        return anim;
    ASSERT(s->part <= anim->depCount && anim->deps[s->part - 1]);
    return anim->deps[s->part - 1];
}

void ModelPlayEntry(ModelObject* m, const ModelSequence* s, u32 f) {
    ASSERT(m && s);
    // Returns before Propagate, so the time, any running fade and the children stay as they are.
    if ((f & MDL_PLAY_KEEP) && m->current.sequence == s) {
        m->current.flags = f;
        m->stateFlags |= MDL_STATE_DIRTY;
        return;
    }
    CheckWindow(m, s);
    if (f & MDL_PLAY_CUT) {
        ClearEnvelope(m);
    } else if (m->stateFlags & MDL_STATE_BLENDING) {
        // The overlay's share of the pose right now. From one half up the overlay stays on top and
        // only the sequence beneath it changes.
        const float a = ModelBlendEnvelope(m) * m->blendWeight;
        if (a < 0.5f) {
            // The overlay gives way within a x 0.2 s, counted from now: an
            // envelope that kept the overlay's elapsed count could end at once.
            m->previous = m->current;
            // The old current pose showed with 1 - a, so its fade starts at that weight. With a =
            // 0.3 it starts at 0.7 and lasts 0.3 * 0.2 s, or 6000 ticks.
            m->blendWeight = 1.0f - a;
            m->blendDuration = i32(a * 0.2f * MDL_TICKS_PER_SECOND);
            m->blendFadeOut = m->blendDuration;
            m->blendFadeIn = 0;
            m->blendElapsed = 0;
        }
    } else if (m->blendElapsed >= m->blendDuration ||
               ModelBlendEnvelope(m) * m->blendWeight < 0.5f) {
        // Taken when no fade is running or the older pose is below one half. Otherwise the older
        // pose still dominates, so its fade runs on and just the target changes.
        StartCrossFade(m);
    }
    // Written only now, because the branches above copy the old state into `previous`.
    m->current = {f, (f & MDL_PLAY_AT_END) ? End(s) : Start(s), s};
    m->stateFlags |= MDL_STATE_DIRTY;
    Propagate(m, s->key);
}

void ModelPlayKey(ModelObject* m, u32 key, u32 flags) {
    if (const ModelSequence* s = ModelResolveSequence(m->animDef, key))
        ModelPlayEntry(m, s, flags);
}

void ModelApiPlaySequence(HModel model, u32 key, u32 flags) {
    ModelPlayKey(ModelFromHandle(model), key, flags);
}

void ModelApiPlaySequenceIndex(HModel model, u32 index, u32 flags) {
    ModelObject* m = ModelFromHandle(model);
    ASSERT(index < m->animDef->sequenceCount);
    ModelPlayEntry(m, &m->animDef->sequences[index], flags);
}

// Lays a sequence over the current one for a limited time. It uses the same `previous` state and
// envelope as a cross-fade, so it replaces a running one, and a second overlay is ignored until
// the first has ended.
void ModelPlaySequenceTimed(HModel model, u32 index, float offset, float duration, float fadeIn,
                            float fadeOut, float weight) {
    ModelObject* m = ModelFromHandle(model);
    const ModelAnimDef* anim = m->animDef;
    if (!anim->sequenceCount || (m->stateFlags & MDL_STATE_BLENDING))
        return;
    ASSERT(index < anim->sequenceCount);
    ASSERT(weight > 0.0f && weight <= 1.0f);
    const i32 o = ToTicks(offset), d = ToTicks(duration), in = ToTicks(fadeIn),
              out = ToTicks(fadeOut);
    // The fades must fit into the duration so that they do not overlap in ModelBlendEnvelope; the
    // sum is 64-bit to avoid overflow.
    ASSERT(in >= 0 && out >= 0 && i64(d) >= i64(in) + out);
    const ModelSequence* s = &anim->sequences[index];
    CheckWindow(m, s);
    m->blendElapsed = 0;
    // Flags 0 let the overlay loop when its window is shorter than the duration. An offset past
    // the end is held at the end.
    m->previous = {0, Clamp32(std::min<i64>(i64(Start(s)) + o, End(s))), s};
    m->blendDuration = d;
    m->blendFadeIn = in;
    m->blendFadeOut = out;
    m->blendWeight = weight;
    m->stateFlags |= MDL_STATE_BLENDING | MDL_STATE_DIRTY;
    Propagate(m, s->key);
}

void ModelApiFindSequence(HModel model, u32 key, u32* count, u32* first) {
    ASSERT(count && first);
    const ModelAnimDef* anim = ModelFromHandle(model)->animDef;
    const u32 i = LowerBound(anim, key);
    u32 n = 0;
    while (i + n < anim->sequenceCount && anim->sequences[i + n].key == key)
        ++n;
    *count = n;
    *first = i;
}

void ModelGetSequenceInfo(HModel model, u32 index, ModelSequenceInfo* out) {
    ASSERT(out);
    const ModelObject* m = ModelFromHandle(model);
    const ModelAnimDef* anim = m->animDef;
    // A bad index is logged and answered with entry 0. If the model has no sequences, `out` is
    // left unwritten.
    if (index >= anim->sequenceCount) {
        LogPrintfA(2, "Attempt to query invalid sequence %d on model %S", index,
                   ModelFileLabel(NameOf(m)).text);
        if (!anim->sequenceCount)
            return;
        index = 0;
    }
    const ModelSequence* s = &anim->sequences[index];
    out->key = s->key;
    out->seconds = float(i32(s->wordB - s->wordA)) * MDL_SECONDS_PER_TICK;
    out->info = s->wordD;
}

// Appends without clearing the array first; a key with several variants appears once per variant.
void ModelGetSequenceKeys(HModel model, TArray<u32>* keys) {
    ASSERT(keys);
    const ModelAnimDef* anim = ModelFromHandle(model)->animDef;
    for (u32 i = 0; i < anim->sequenceCount; ++i)
        keys->Push(anim->sequences[i].key);
}

const ModelEvent* ModelGetSequenceEvents(HModel model, u32 index, u32* count) {
    ASSERT(count);
    const ModelAnimDef* anim = ModelFromHandle(model)->animDef;
    if (index >= anim->sequenceCount) {
        *count = 0;
        return nullptr;
    }
    *count = anim->sequences[index].eventCount;
    return anim->sequences[index].events;
}

// Takes only an exact key, never a fallback, and adds one layer for each bone that the deformer
// record lists.
void ModelAddLayer(HModel model, u32 key, float weight, u32 f) {
    ModelObject* m = ModelFromHandle(model);
    const ModelAnimDef* anim = m->animDef;
    const ModelSequence* s = Find(anim, key);
    if (!s) {
        LogPrintfA(0, "model %S has no deformers for sequence 0x%x",
                   ModelFileLabel(NameOf(m)).text, key);
        return;
    }
    // A NaN fails the comparison and becomes 0.
    const float w = weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
    bool found = false;
    for (ModelLayerState& l : m->layers)
        if (l.play.sequence == s) {
            found = true;
            l.play.flags = f;
            if (!(f & MDL_PLAY_KEEP))
                l.play.time = Start(s);
        }
    if (found) {
        m->stateFlags |= MDL_STATE_DIRTY;
        return;
    }
    const u8* deformer = FindDeformer(ModelSequenceTracks(anim, s), key, 0);
    if (!deformer) {
        LogPrintfA(0, "model %S has no deformers for sequence 0x%x:%d",
                   ModelFileLabel(NameOf(m)).text, key, 0);
        return;
    }
    CheckWindow(m, s);
    // Word 3 is the number of bones; their one-based indexes follow the record head, hence the
    // `bone - 1` below.
    const u32 n = MdlWord(deformer, 3);
    for (u32 k = 0; k < n; ++k) {
        const u32 bone = MdlGetU32(deformer + MDL_LAYER_HEAD_BYTES + 4 * k);
        m->layers.Push({{f, Start(s), s}, bone - 1, w});
    }
    // Sorted by bone, and the stable sort keeps layers on the same bone in the order they were
    // added.
    std::stable_sort(m->layers.begin(), m->layers.end(),
                     [](const ModelLayerState& a, const ModelLayerState& b) {
                         return a.bone < b.bone;
                     });
    m->stateFlags |= MDL_STATE_DIRTY;
}

void ModelRemoveLayer(HModel model, u32 key) {
    ModelObject* m = ModelFromHandle(model);
    const ModelSequence* s = Find(m->animDef, key);
    if (!s)
        return;
    // Runs backwards so that a deletion does not shift entries still to be visited.
    for (u32 i = m->layers.Count(); i-- > 0;)
        if (m->layers[i].play.sequence == s)
            m->layers.Delete(i);
}

void ModelSetLayerTime(HModel model, u32 key, float fraction) {
    ModelObject* m = ModelFromHandle(model);
    ASSERT(std::isfinite(fraction));
    const ModelSequence* s = Find(m->animDef, key);
    if (!s)
        return;
    const double span = double(End(s)) - Start(s);
    // Clamped before the cast because converting a double beyond the i64 range is undefined. For a
    // window from 10000 to 30000, fraction 0.25 gives 15000. Fractions outside 0 to 1 give times
    // outside the window.
    const i32 time = Clamp32(i64(Start(s)) + i64(std::clamp(double(fraction) * span, -4e9, 4e9)));
    for (ModelLayerState& l : m->layers)
        if (l.play.sequence == s) {
            l.play.time = time;
            m->stateFlags |= MDL_STATE_DIRTY;
        }
}

void ModelSetLayerWeight(HModel model, u32 key, float weight) {
    ModelObject* m = ModelFromHandle(model);
    const ModelSequence* s = Find(m->animDef, key);
    if (!s)
        return;
    const float w = weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
    for (ModelLayerState& l : m->layers)
        if (l.play.sequence == s) {
            l.weight = w;
            m->stateFlags |= MDL_STATE_DIRTY;
        }
}

// Rises during the fade-in, holds 1, then falls during the fade-out. With duration 100000, fade-in
// 10000 and fade-out 20000, elapsed 5000 gives 0.5, 50000 gives 1 and 90000 gives 0.5. A zero fade
// skips its branch and so its division.
float ModelBlendEnvelope(const ModelObject* m) {
    const i64 e = m->blendElapsed, in = m->blendFadeIn, out = m->blendFadeOut,
              d = m->blendDuration;
    if (in > 0 && e < in)
        return float(e) / float(in);
    if (out > 0 && e > d - out)
        return 1.0f - float(e + out - d) / float(out);
    return 1.0f;
}

// Moves the current state first, then whichever use of `previous` is active (overlay, cross-fade
// or seam), and the layers last. A result of 0 means that only the current pose shows.
float ModelAdvanceSequences(ModelObject* m, i32 t) {
    float w = 0;
    if (Advance(m, &m->current, t))
        m->stateFlags |= MDL_STATE_DIRTY;
    if (m->stateFlags & MDL_STATE_BLENDING) {
        if (EnvelopeWeight(m, t, &w)) {
            if (Advance(m, &m->previous, t))
                m->stateFlags |= MDL_STATE_DIRTY;
        } else {
            m->blendElapsed = 0;
            m->blendDuration = 0;
            m->stateFlags &= ~u32(MDL_STATE_BLENDING);
            w = 0;
        }
    }
    // Tested again instead of using an else, so an overlay that ended just above lets the seam
    // smoothing act in the same step.
    if (!(m->stateFlags & MDL_STATE_BLENDING)) {
        if (m->blendDuration != 0) {
            if (EnvelopeWeight(m, t, &w)) {
                if (Advance(m, &m->previous, t))
                    m->stateFlags |= MDL_STATE_DIRTY;
            } else {
                m->blendElapsed = 0;
                m->blendDuration = 0;
            }
        } else {
            SeamSmoothing(m, &w);
        }
    }
    // The index moves on only when the layer stays, as a deletion brings another layer to the same
    // place. Layers go when Advance reports no change: at the end without looping, or with a
    // window of no length.
    for (u32 i = 0; i < m->layers.Count();) {
        if (Advance(m, &m->layers[i].play, t)) {
            m->stateFlags |= MDL_STATE_DIRTY;
            ++i;
        } else {
            m->layers.Delete(i);
        }
    }
    return w;
}
