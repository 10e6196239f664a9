/*
 * Sorts skills into list groups under one of eight groupings and remembers, per agent, which
 * groups are open. A grouping function takes a skill and hands back a group key, a sort category,
 * a title and the entry comparison; the key then identifies the group in the open/closed memory.
 * That memory lives in one global context, which must be created before state is kept; without it,
 * queries answer open and changes are ignored. Attribute refreshes compare current ranks with a
 * stored bit set and open or close deck groups when a rank moves to or from zero. Real changes are
 * broadcast with the agent, kind, grouping, key and new state.
 */
#include "Ui/SkillsItems/Skills/GmSkList.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

namespace {

// Slot 0 belongs to the player, so hero ids 0 to kHeroIds - 1 occupy slots 1 and up.
constexpr u32 kHeroIds = GM_SKLIST_SLOTS - 1;
constexpr u32 kNoHero = 0xFFFFFFFFu;
constexpr u32 kBitsChunk = 64;
constexpr u32 kNameChunk = 128;

const GmSkListNeighbours kDefaults = {
    [] { return u32(ChCliGetPlayerAgentId()); },
    [](u32 agent) {
        const HeroAgent* h = ChCliFindHeroByAgent(agent);
        return h ? h->hero : kNoHero;
    },
    [](u32* cursor) {
        const HeroAgent* h = ChCliHeroAgentNext(cursor);
        return h ? h->agent : 0u;
    },
    ChCliGetAttribute,
    ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession,
    []() -> u32 { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [](u32 id, const u32* words) { FrMsgBroadcast(id, FrParam(words), 0); },
};
// Points to the table in use and is not null: GmSkListSetNeighbours puts the defaults back when
// given null.
const GmSkListNeighbours* g_n = &kDefaults;

const ConstSkillRecord& SkillOf(u32 skill) {
    const ConstSkillRecord* r = GmSkHelpersNeighboursInUse()->skill(skill);
    ASSERT_MSG(r, "GmSkList: no such skill");
    return *r;
}

// ----- schemes -----

const TextWord* Nested(TextId id, TextId arg) {
    return TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(arg))});
}

const TextWord* Numbered(TextId id, u32 n) {
    return TextEncodeIdArgs(id, {TextArgNum(TEXT_ARG_NUM_FIRST, n)});
}

// Writes just the outputs the caller asked for. The title comes as a callable so that its text is
// encoded only when outTitle is set; callers that need just the key skip that work.
template <class TitleFn>
void Fill(u32 key, u32 category, u32* outKey, u32* outCategory, const TextWord** outTitle,
          GmSkListCompareFn* outCompare, TitleFn title) {
    if (outKey)
        *outKey = key;
    if (outCategory)
        *outCategory = category;
    if (outTitle)
        *outTitle = title();
    if (outCompare)
        *outCompare = GmSkListCompareEntries;
}

// The category returned with the key picks the title source: 0 an attribute name, 1 a title track
// name, 2 a fixed text for skills with neither.
void ByAttribute(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const ConstSkillRecord& r = SkillOf(skill);
    u32 c = 0;
    const u32 k = GmSkListAttribGroupKey(r.attribute, r.titleTrack, &c);
    Fill(k, c, key, category, title, compare, [&] {
        if (c == 0)
            return TextEncodeId(ConstAttributeName(r.attribute));
        if (c == 1)
            return TextEncodeId(ConstTitleGet(r.titleTrack)->name);
        return TextEncodeId(886);
    });
}

void ByChapter(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const u32 chapter = SkillOf(skill).chapter;
    Fill(chapter, chapter, key, category, title, compare,
                  [&] { return TextEncodeId(chapter == 0 ? 888 : ConstChapterText2(chapter)); });
}

// Key and category are the same number, so groups sort by cost instead of by title text.
// Subtracting the range base gives the number shown: key 0x20005 is titled with 5, and key 0x10004
// with 4 from the adrenaline range.
void ByCost(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const u32 k = GmSkListCostKey(SkillOf(skill));
    Fill(k, k, key, category, title, compare, [&] {
        if (k >= 0x20000)
            return Numbered(58916, k - 0x20000);
        if (k >= 0x10000)
            return Numbered(58915, k - 0x10000);
        return TextEncodeId(892);
    });
}

void ByElite(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const u32 k = (SkillOf(skill).flags & SKILL_FLAG_ELITE) ? 0 : 1;
    Fill(k, k, key, category, title, compare, [&] { return TextEncodeId(k == 0 ? 59869 : 59870); });
}

// The key is the profession alone, while the category depends on the agent. The same group
// therefore keeps its remembered state when the agent's professions change, though its title and
// position may differ.
void ByProfession(u32 skill, u32 agent, u32* key, u32* category, const TextWord** title,
                  GmSkListCompareFn* compare) {
    const u32 p = SkillOf(skill).profession;
    const u32 c = GmSkListProfessionCategory(p, agent);
    Fill(p, c, key, category, title, compare, [&] {
        constexpr TextId kTitles[5] = {57818, 57820, 57822, 57819, 57821};
        return c == 0 ? TextEncodeId(kTitles[0]) : Nested(kTitles[c], ConstProfessionName(p));
    });
}

// Zero and CONST_RECHARGE_NEVER are picked out before the numbered title, which would otherwise
// print them as plain values.
void ByRecharge(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const u32 k = SkillOf(skill).recharge;
    Fill(k, k, key, category, title, compare, [&] {
        if (k == 0)
            return TextEncodeId(58917);
        if (k == CONST_RECHARGE_NEVER)
            return TextEncodeId(58918);
        return Numbered(58919, k);
    });
}

// Category 0 for all types leaves the order of the groups to their title text.
void ByType(u32 skill, u32, u32* key, u32* category, const TextWord** title, GmSkListCompareFn* compare) {
    const u32 k = GmSkListTypeKey(SkillOf(skill));
    Fill(k, 0, key, category, title, compare, [&] { return GmSkTypeText(skill); });
}

void ByActivation(u32 skill, u32, u32* key, u32* category, const TextWord** title,
                  GmSkListCompareFn* compare) {
    const float t = SkillOf(skill).activation;
    const u32 k = GmSkListActivationKey(t);
    Fill(k, k, key, category, title, compare, [&] {
        if (t > 0.0f)
            return TextEncodeIdArgs(58921, {TextArgCoded(TEXT_ARG_CODED_FIRST, GmSkFormatQuarters(t))});
        return TextEncodeId(58920);
    });
}

// Indexed by the grouping number, so the order here must match the GM_SKLIST_BY_ constants.
// Remembered state is keyed by the same number.
constexpr GmSkListSpecFn kSchemes[GM_SKLIST_GROUPINGS] = {
    ByAttribute, ByChapter, ByCost, ByElite, ByProfession, ByRecharge, ByType, ByActivation,
};

// ----- remembered state -----

struct GroupStateKey {
    u32 kind;
    u32 grouping;
    u32 key;
};
// KeyHash hashes the raw bytes of the key. Padding would let equal keys hash differently and miss
// each other, so the struct must stay exactly three packed words.
static_assert(sizeof(GroupStateKey) == 12);

// Heap-allocated by Insert and deleted by EmptySlot. The node links it into the slot's hash, which
// is given the node's offset. The open field holds only 0 or 1.
struct GroupState {
    HashNode node;
    GroupStateKey key;
    u32 open;
};

// One agent's memory: states holds the groups whose open state has been stored, and bits has one
// bit per attribute, set while its last seen rank was not zero.
struct Slot {
    THash<GroupState> states{u32(offsetof(GroupState, node)), 8};
    TArray<u32> bits;
};

struct Context {
    Slot slots[GM_SKLIST_SLOTS];
};
Context* g_context = nullptr;

u32 KeyHash(const GroupStateKey& k) {
    u32 h = HASH_BYTES_SEED;
    HashBytes(&h, &k, sizeof k);
    return h;
}

GroupStateKey CheckedKey(u32 kind, u32 grouping, u32 key) {
    ASSERT_MSG(kind < GM_SKLIST_KIND_NONE, "GmSkList: list kind out of range");
    ASSERT_MSG(grouping < GM_SKLIST_GROUPINGS, "GmSkList: grouping out of range");
    return {kind, grouping, key};
}

GroupState* Find(Slot& s, const GroupStateKey& k) {
    return s.states.Find(KeyHash(k), [&](const GroupState* e) {
        return e->key.kind == k.kind && e->key.grouping == k.grouping && e->key.key == k.key;
    });
}

// The new entry starts at the default state without a broadcast, so a following Store announces a
// change only if the value differs from what readers already saw. The caller must have checked
// that the key is absent.
GroupState* Insert(Slot& s, const GroupStateKey& k) {
    auto* e = new GroupState{};
    e->key = k;
    e->open = GmSkListCtxDefaultOpen(k.kind, k.grouping, k.key);
    s.states.Add(e, KeyHash(k));
    return e;
}

// The new value is stored before the broadcast, so a listener that queries the state during it
// reads the new one. An equal value returns early and sends nothing.
void Store(GroupState* e, u32 agent, u32 open) {
    if (e->open == open)
        return;
    e->open = open;
    const u32 words[5] = {agent, e->key.kind, e->key.grouping, e->key.key, open};
    g_n->broadcast(GM_SKLIST_EVENT_OPEN, words);
}

// A group without an entry counts as being in its default state, so asking for the default adds no
// entry and sends nothing.
void SetFlag(Slot& s, u32 agent, const GroupStateKey& k, u32 open) {
    GroupState* e = Find(s, k);
    if (!e) {
        if (open == GmSkListCtxDefaultOpen(k.kind, k.grouping, k.key))
            return;
        e = Insert(s, k);
    }
    Store(e, agent, open);
}

// Each entry is unlinked before it is deleted, because its hash node is part of the entry itself.
void EmptySlot(Slot& s) {
    while (GroupState* e = s.states.Head()) {
        s.states.Remove(e);
        delete e;
    }
    s.bits.Free();
}

Slot* SlotOf(u32 agent) {
    if (!g_context)
        return nullptr;
    const u32 slot = GmSkListCtxSlot(agent);
    return slot == GM_SKLIST_NO_SLOT ? nullptr : &g_context->slots[slot];
}

// Words past the end of the array read as 0, which is what lets SetBit drop trailing zero words.
u32 BitOf(const Slot& s, u32 a) {
    const u32 w = a / 32;
    return w < s.bits.Count() ? (s.bits[w] >> (a % 32)) & 1 : 0;
}

// Keeps the last word of the array non-zero, so an empty array means no bit is set. Attribute 40,
// for example, is word 1, bit 8: setting it grows the array to two words, and clearing it again
// cuts the array back to one word, or to none if word 0 is also zero.
void SetBit(Slot& s, u32 a, u32 on) {
    const u32 w = a / 32;
    if (on) {
        if (w >= s.bits.Count()) {
            s.bits.SetChunk(kBitsChunk);
            while (s.bits.Count() <= w)
                s.bits.Push(0);
        }
        s.bits[w] |= 1u << (a % 32);
        return;
    }
    if (w >= s.bits.Count())
        return;
    s.bits[w] &= ~(1u << (a % 32));
    u32 n = s.bits.Count();
    while (n > 0 && s.bits[n - 1] == 0)
        --n;
    s.bits.Truncate(n);
}

// Acts only when the rank crosses zero, so a group the user opened or closed by hand keeps its
// state while the rank goes from, say, 3 to 5. Going from 0 to 1 opens the deck group, and falling
// back to 0 closes it. A missing attribute entry counts as rank 0.
void AttributeRule(Slot& s, u32 agent, u32 a) {
    const ChCliAttribEntry* entry = g_n->attribute(agent, a);
    const u32 nonZero = entry && entry->rank != 0 ? 1 : 0;
    if (BitOf(s, a) == nonZero)
        return;
    SetBit(s, a, nonZero);
    SetFlag(s, agent, {GM_SKLIST_KIND_DECK, GM_SKLIST_BY_ATTRIBUTE, a}, nonZero);
}

void Refresh(Slot& s, u32 agent) {
    for (u32 a = CH_ATTRIB_COUNT; a-- > 0;)
        AttributeRule(s, agent, a);
}

}  // namespace

// ----- grouping -----

GmSkListSpecFn GmCtlSkListGetGroupFunc(u32 grouping) {
    return grouping < GM_SKLIST_GROUPINGS ? kSchemes[grouping] : nullptr;
}

// Track keys start at 52 to share one key space with attributes: track 3 gives key 55. A skill may
// have an attribute or a title track, not both. The category may be null when only the key is
// wanted.
u32 GmSkListAttribGroupKey(u32 attribute, u32 track, u32* category) {
    u32 key = 0, c = 0;
    if (track == GM_SK_NO_TITLE_TRACK) {
        key = attribute;
        c = attribute == GM_SK_NO_ATTRIBUTE ? 2 : 0;
    } else {
        ASSERT_MSG(attribute == GM_SK_NO_ATTRIBUTE, "GmSkList: a skill with an attribute and a title track");
        key = track + 52;
        c = 1;
    }
    if (category)
        *category = c;
    return key;
}

bool GmSkListIsAttribKey(u32 key) {
    return key <= GM_SKLIST_LAST_ATTRIB_KEY;
}

// Energy takes precedence: a skill with both costs is filed under energy. Adrenaline is counted in
// units of 25, so 80 gives (80 + 24) / 25 = 4 and key 0x10004. A skill with neither cost gets 0.
u32 GmSkListCostKey(const ConstSkillRecord& r) {
    if (const u32 energy = u32(ConstSkillEnergyCost(r.energyCostCode)))
        return 0x20000u + energy;
    if (r.adrenaline)
        return 0x10000u + (u32(r.adrenaline) + 24) / 25;  // strikes, rounded up
    return 0;
}

// Packs the type with the details that split it into further groups; b, c and d keep fixed fillers
// for types that don't use them. Type 16 is folded into type 10, so both give 0x40000A0B. Type 22
// is split by profession: profession 3 gives 0x40001603.
u32 GmSkListTypeKey(const ConstSkillRecord& r) {
    u32 t = r.type, b = 11, c = 4, d = 0;
    if (t == 16)
        t = 10;
    if (t == 6)
        d = (r.flags >> 23) & 1;
    if (t == 14) {
        c = r.positionClass;
        d = r.useFlags;
    }
    if (t == 22)
        b = r.profession;
    return (c << 28) + (d << 16) + (t << 8) + b;
}

// Whole milliseconds make a key that compares exactly: 0.25 seconds gives 250. The negated test
// also sends NaN to 0, and the upper clamp keeps the conversion to u32 in range.
u32 GmSkListActivationKey(float seconds) {
    const double ms = std::round(double(seconds) * 1000.0);
    if (!(ms > 0.0))
        return 0;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : u32(ms);
}

// Ranks groups for sorting: 0 no profession, 1 the agent's primary, 2 its secondary, 3 any other,
// 4 when there is no agent to compare with. ByProfession also uses the result as an index into its
// five titles.
u32 GmSkListProfessionCategory(u32 profession, u32 agent) {
    if (profession == 0)
        return 0;
    if (agent == 0)
        return 4;
    if (profession == g_n->primaryProfession(agent))
        return 1;
    if (profession == g_n->secondaryProfession(agent))
        return 2;
    return 3;
}

// Returns 1 only if x sorts strictly after y, comparing code units without regard to locale. Equal
// texts give 0, and a prefix sorts first: "Fire" against "Fireball" gives 0, the reverse gives 1.
// Null counts as empty.
u32 GmSkListTextAfter(const char16_t* x, const char16_t* y) {
    x = x ? x : u"";
    y = y ? y : u"";
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return u16(*x) > u16(*y) ? 1 : 0;
}

u32 GmSkListGroupAfter(u32 categoryX, const char16_t* textX, u32 categoryY, const char16_t* textY) {
    if (categoryX != categoryY)
        return categoryX > categoryY ? 1 : 0;
    return GmSkListTextAfter(textX, textY);
}

namespace {

// Adds a terminator if the frame's answer is empty or lacks one, because GmSkListTextAfter reads
// up to the zero.
void FrameText(FrHandle f, u32 msg, TArray<char16_t>* out) {
    out->SetChunk(kNameChunk);
    FrFrameSend(f, msg, FrParam(out), 0);
    if (out->Count() == 0 || out->Last() != 0)
        out->Push(0);
}

}  // namespace

// Categories start at the highest value, so a frame that leaves its category unwritten sorts last.
// Texts are fetched only when the categories tie.
u32 GmSkListCompareGroups(FrHandle x, FrHandle y) {
    u32 cx = 0xFFFFFFFFu, cy = 0xFFFFFFFFu;
    FrFrameSend(x, GM_SKLIST_GROUP_MSG_CATEGORY, FrParam(&cx), 0);
    FrFrameSend(y, GM_SKLIST_GROUP_MSG_CATEGORY, FrParam(&cy), 0);
    if (cx != cy)
        return cx > cy ? 1 : 0;
    TArray<char16_t> tx, ty;
    FrameText(x, GM_SKLIST_GROUP_MSG_TEXT, &tx);
    FrameText(y, GM_SKLIST_GROUP_MSG_TEXT, &ty);
    return GmSkListTextAfter(tx.Ptr(), ty.Ptr());
}

u32 GmSkListCompareEntries(FrHandle x, FrHandle y) {
    TArray<char16_t> nx, ny;
    FrameText(x, GM_SKLIST_ENTRY_MSG_NAME, &nx);
    FrameText(y, GM_SKLIST_ENTRY_MSG_NAME, &ny);
    return GmSkListTextAfter(nx.Ptr(), ny.Ptr());
}

// ----- remembered state -----

void GmSkListCtxCreate() {
    ASSERT(!g_context);
    g_context = new Context;
}

void GmSkListCtxDestroy() {
    if (!g_context)
        return;
    // Deletes the entries while the slots still exist and g_context is still set, which the reset
    // needs.
    GmSkListCtxReset();
    delete g_context;
    g_context = nullptr;
}

// Attribute groups in a deck start closed; all other groups start open. This agrees with the empty
// bit set, where no attribute has a rank yet.
u32 GmSkListCtxDefaultOpen(u32 kind, u32 grouping, u32 key) {
    return kind == GM_SKLIST_KIND_DECK && grouping == GM_SKLIST_BY_ATTRIBUTE && GmSkListIsAttribKey(key) ? 0 : 1;
}

// Agent 0 and agents that are neither the player nor a known hero have no slot. Hero id 0 maps to
// slot 1.
u32 GmSkListCtxSlot(u32 agent) {
    if (agent == 0)
        return GM_SKLIST_NO_SLOT;
    if (agent == g_n->playerAgent())
        return 0;
    const u32 hero = g_n->heroIdOfAgent(agent);
    if (hero == kNoHero)
        return GM_SKLIST_NO_SLOT;
    if (hero >= kHeroIds) {
        // The hero id is the server's; a slot beyond the table would be a
        // stray write, so the agent is treated as having none.
        LogPrintfA(2, "GmSkList: hero %u of agent %u is beyond the remembered heroes; its groups stay open", hero,
                   agent);
        return GM_SKLIST_NO_SLOT;
    }
    return hero + 1;
}

// Reading adds no entry. The early return comes before CheckedKey because GM_SKLIST_KIND_NONE
// would fail its range assertion.
u32 GmSkListCtxIsOpen(u32 agent, u32 kind, u32 grouping, u32 key) {
    if (agent == 0 || kind == GM_SKLIST_KIND_NONE)
        return 1;
    const GroupStateKey k = CheckedKey(kind, grouping, key);
    Slot* s = SlotOf(agent);
    if (!s)
        return 1;
    const GroupState* e = Find(*s, k);
    return e ? e->open : GmSkListCtxDefaultOpen(kind, grouping, key);
}

// Any non-zero open is reduced to 1, since Store compares values exactly and would take 2 for a
// change from 1.
void GmSkListCtxSetFlag(u32 agent, u32 kind, u32 grouping, u32 key, u32 open) {
    const GroupStateKey k = CheckedKey(kind, grouping, key);
    if (Slot* s = SlotOf(agent))
        SetFlag(*s, agent, k, open ? 1 : 0);
}

// A group without an entry is first inserted at its default and then flipped, so the first toggle
// of a deck attribute group opens it.
void GmSkListCtxToggle(u32 agent, u32 kind, u32 grouping, u32 key) {
    const GroupStateKey k = CheckedKey(kind, grouping, key);
    Slot* s = SlotOf(agent);
    if (!s)
        return;
    GroupState* e = Find(*s, k);
    if (!e)
        e = Insert(*s, k);
    Store(e, agent, e->open ? 0 : 1);
}

void GmSkListCtxAttributeChanged(u32 agent, u32 attribute) {
    Slot* s = SlotOf(agent);
    if (!s || attribute >= CH_ATTRIB_COUNT)
        return;
    AttributeRule(*s, agent, attribute);
}

void GmSkListCtxRefreshAgent(u32 agent) {
    if (Slot* s = SlotOf(agent))
        Refresh(*s, agent);
}

// The agents are collected before any refresh, so the hero cursor is finished by the time
// broadcasts go out.
void GmSkListCtxRefreshAll() {
    if (!g_context)
        return;
    TArray<u32> agents;
    if (const u32 player = g_n->playerAgent())
        agents.Push(player);
    u32 cursor = 0;
    while (const u32 hero = g_n->heroAgentNext(&cursor))
        agents.Push(hero);
    for (const u32 agent : agents)
        GmSkListCtxRefreshAgent(agent);
}

// Heroes that belong to other players are skipped by comparing the owner with the local player
// number.
void GmSkListCtxPartyMemberAdded(const void* heroEntry) {
    const auto* e = static_cast<const PyCliHeroEntry*>(heroEntry);
    // Without the memory (or outside a game) there is nothing to refresh.
    if (g_context && e && e->owner == g_n->playerNumber())
        GmSkListCtxRefreshAgent(e->agent);
}

// Empties the slots but keeps the context, so states fall back to their defaults. No broadcast is
// sent.
void GmSkListCtxReset() {
    if (!g_context)
        return;
    for (Slot& s : g_context->slots)
        EmptySlot(s);
}

// Lends the slot's own storage, so the pointer must not be kept across a change to the attribute
// bits or a reset. A bad slot or absent context gives null and a count of 0. Attributes beyond the
// returned words have rank zero as last seen.
u32 GmSkListCtxAttribWords(u32 slot, const u32** words) {
    if (!g_context || slot >= GM_SKLIST_SLOTS) {
        *words = nullptr;
        return 0;
    }
    const TArray<u32>& bits = g_context->slots[slot].bits;
    *words = bits.Ptr();
    return bits.Count();
}

const GmSkListNeighbours* GmSkListDefaultNeighbours() {
    return &kDefaults;
}

// Only the pointer is kept, so the table must outlive its use here.
void GmSkListSetNeighbours(const GmSkListNeighbours* n) {
    g_n = n ? n : &kDefaults;
}
