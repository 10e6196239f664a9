// The gadget client's context (slot 14), its agent kinds 2 and 3, and the
// receive table of server messages 264-278.
#include "Client/Gadget/GdCli.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/CliModule.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Text/ConstItem.h"

using namespace climsg;

namespace {

// One per filled gadget slot. The definition names are owned here and freed in Destroy.
struct Context {
    TArray<GdCliDefinition> definitions;
    // Either empty or ending in a zero unit, which Count includes; OnFragment and OnChoice rely on
    // this.
    TArray<char16_t> pending;  // the joined text of 268, terminated
};

// Indexed by the animation number of message 271, which OnPropSequence checks against the size
// first. Entries 14 and 15 hold the same key.
constexpr u32 kAnimationKeys[GD_CLI_ANIMATION_KEYS] = {
    0x00000000, 0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

void NoAgent(u32) {}
void NoAgentWord(u32, u32) {}

// Props belong to the current map; without one the messages do nothing.
const GdCliNeighbours kDefaults = {
    NoAgentWord,
    NoAgent,
    NoAgent,
    NoAgentWord,
    NoAgentWord,
    NoAgentWord,
    NoAgentWord,
    NoAgentWord,
    [](u32 key, u32 sequence, u32 mode) {
        if (MapIsLoaded())
            MapPropPlaySequence(key, sequence, mode);
    },
    [](u32 key, const u32 values[5]) {
        if (MapIsLoaded())
            MapPropSetColour(key, values);
    },
    [](u32 key, u32 slot) {
        if (MapIsLoaded())
            MapPropRestoreTexture(key, slot);
    },
    [](u32 key, u32 teamKey, void (*painter)(HandleRecord*, u32, u32)) {
        if (MapIsLoaded())
            MapPropSetTextureCallback(key, teamKey, painter);
    },
    [](u32 key, u32 ordinal, u32 open) {
        if (MapIsLoaded())
            MapSetPropPlaneOpen(key, ordinal, open != 0);
    },
    [](u32 key, u32 state) {
        if (MapIsLoaded())
            MapSetSightBlocker(key, state);
    },
    [](u32, u32*, const u32**) -> u32 { return 0; },
    [](HandleRecord*, u32, const u32*) {},
    [](HandleRecord*, const float*) {},
    [](u32 code, const void* payload) { FrMsgBroadcast(code, reinterpret_cast<FrParam>(payload), 0); },
};
// Never null, since GdCliSetNeighbours turns null into the defaults. The table is not copied, so
// an installed one must outlive its use.
const GdCliNeighbours* s_n = &kDefaults;

const GdCliNeighbours& N() {
    return *s_n;
}

Context* Ctx() {
    return static_cast<Context*>(PropGetSlot(CLI_SLOT_GADGET));
}

// The gadget object of an agent of kind 2 in the authoritative set.
GdCliGadget* Gadget(u32 agent) {
    // Null without a context, for an unknown agent and for another kind. The kind has to be tested
    // before the cast, because only kind 2 objects are GdCliGadget; markers have no object at all.
    u32 kind = 0;
    void* object = nullptr;
    if (!Ctx() || !AgentGetKindAndObject(agent, &kind, &object) || kind != AG_KIND_GADGET)
        return nullptr;
    return static_cast<GdCliGadget*>(object);
}

bool HasView(const GdCliGadget* g) {
    return !(g->flags & GD_FLAG_NO_VIEW);
}

void SetName(char16_t** name, const char16_t* text) {
    if (!text || !*text)
        return;  // an empty name keeps the old one
    // The old name is freed before the new text is copied, so text must not point into the old
    // name.
    MemFree(*name);
    *name = StrDupW(text);
}

// ---------------------------------------------------------------------------
// Agents

void Notify(const AgNotifyRecord* r) {
    // The gadget allocated in CreateGadget is owned through the agent and ends here on removal.
    // The view is removed first, while the agent id can still be read from the object.
    auto* g = static_cast<GdCliGadget*>(r->object);
    if (!g)
        return;
    if (r->code == AG_NOTIFY_CREATED) {
        if (HasView(g))
            N().viewCreate(g->agent, g->definition);
    } else if (r->code == AG_NOTIFY_REMOVED) {
        if (HasView(g))
            N().viewRemove(g->agent);
        MemFree(g->name);
        delete g;
    }
}

// createParam is the definition index. The flags are copied into the gadget, so a later 264 or 265
// for the same definition does not change whether an existing gadget has a view.
void CreateGadget(AgentId agent, u32 createParam, u32, AgNotifyCallback* callback, void** object) {
    const GdCliDefinition* d = createParam < Ctx()->definitions.Count() ? &Ctx()->definitions[createParam] : nullptr;
    if (!d)
        LogPrintfA(2, "GdCli: gadget %u of undefined definition %u has no view", agent, createParam);
    // Without a definition: a zeroed one that shows nothing.
    *object = new GdCliGadget{agent, d ? d->flags : GD_FLAG_NO_VIEW, createParam, 0, nullptr};
    *callback = Notify;
}

void NotifyMarker(const AgNotifyRecord*) {}

// Markers carry no state: the object is null and their notifications are ignored.
void CreateMarker(AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
    *callback = NotifyMarker;
    *object = nullptr;
}

void* Create() {
    auto* c = new Context;
    c->definitions.SetChunk(16);
    c->pending.SetChunk(128);
    // CreateGadget reaches the context through this slot, so it is filled before the kinds are
    // registered.
    PropSetSlot(CLI_SLOT_GADGET, c);
    // If the agent slot is still empty, the two kinds stay unregistered, so the agent context has
    // to be made before this one.
    if (PropGetSlot(AG_PROP_SLOT)) {
        AgRegisterKind(AG_KIND_GADGET, CreateGadget);
        AgRegisterKind(AG_KIND_MARKER, CreateMarker);
    }
    return c;
}

void Destroy(void* context) {
    auto* c = static_cast<Context*>(context);
    // Only the definition names need freeing by hand; gadgets and their own names are freed in
    // Notify.
    for (GdCliDefinition& d : c->definitions)
        MemFree(d.name);
    delete c;
}

// ---------------------------------------------------------------------------
// Messages

constexpr MsgFieldDesc kWord = 0x10;  // a 32-bit value
constexpr u32 kShortText = 32, kLongText = 122;

// CliRecv copies the decoded record bytewise into these structs, so the members must follow the
// order of the format. Byte and 16-bit fields also fill a whole u32, and strings take their full
// bound: this one is 5 * 4 + 32 * 2 = 84 bytes.
struct RecDefine {
    u32 id, index, word0, flags, word2;
    char16_t name[kShortText];
};
// Shared by three messages: index is a definition index in 265, the choice value in 269 and an
// agent in 270.
struct RecIndex {
    u32 id, index;
};
struct RecText {
    u32 id, value;
    char16_t text[kLongText];
};
struct RecNotice {
    u32 id, value;
    char16_t text[kLongText];
    u32 word, number;
};
struct RecFragment {
    u32 id;
    char16_t text[kLongText];
};
struct RecPair {
    u32 id, a, b;
};
struct RecTriple {
    u32 id, a, b, c;
};
struct RecName {
    u32 id, agent;
    char16_t name[kShortText];
};

constexpr u32 kDefine[] = {264, kWord, kU32, kU32, kU8, Str(kShortText)};
constexpr u32 kNoView[] = {265, kWord};
constexpr u32 kText[] = {266, kU32, Str(kLongText)};
constexpr u32 kNotice[] = {267, kU8, Str(kLongText), kU32, kU16};
constexpr u32 kFragment[] = {268, Str(kLongText)};
constexpr u32 kChoice[] = {269, kU32};
constexpr u32 kLaunch[] = {270, kU32};
constexpr u32 kPropSequence[] = {271, kU16, kU8, kU32};
constexpr u32 kPropColour[] = {272, kU16, kU8};
constexpr u32 kPropTeam[] = {273, kU16, kU32};
constexpr u32 kPropPlanes[] = {274, kU16, kU32, kU32};
constexpr u32 kValue[] = {275, kU32, kU8};
constexpr u32 kName[] = {276, kU32, Str(kShortText)};
constexpr u32 kTeam[] = {277, kU32, kU32};
constexpr u32 kState[] = {278, kU32, kU32};

// Finds or makes the entry, growing the table up to the index. The pointer holds only until the
// table grows again.
GdCliDefinition* Define(u32 index) {
    TArray<GdCliDefinition>& t = Ctx()->definitions;
    if (index >= GD_CLI_DEFINITION_LIMIT) {
        LogPrintfA(2, "GdCli: definition %u beyond the table limit %u refused", index, GD_CLI_DEFINITION_LIMIT);
        return nullptr;
    }
    const u32 had = t.Count();
    if (index >= had) {
        t.SetCount(index + 1);
        // New entries must be zero because SetName and Destroy free whatever name they find. With
        // 3 entries and index 5, entries 3, 4 and 5 are cleared; the skipped 3 and 4 then count as
        // defined, with flags 0 and no name.
        std::memset(t.Ptr() + had, 0, sizeof(GdCliDefinition) * (index + 1 - had));
    }
    return &t[index];
}

void OnDefine(const RecDefine& r) {
    if (GdCliDefinition* d = Define(r.index)) {
        d->word0 = r.word0;
        d->flags = r.flags;
        d->word2 = r.word2;
        SetName(&d->name, r.name);
    }
}

void OnNoView(const RecIndex& r) {
    // Replaces the whole flags word but leaves the name and the other words as they were.
    if (GdCliDefinition* d = Define(r.index))
        d->flags = 1;
}

void OnText(const RecText& r) {
    // The text points into the handler's copy of the record, so it is valid only during the
    // broadcast.
    const GdTextEvent e{r.value, r.text};
    N().broadcast(GD_EVENT_TEXT, &e);
}

void OnNotice(const RecNotice& r) {
    const GdNoticeEvent e{r.value, r.text, r.word, r.number};
    N().broadcast(GD_EVENT_NOTICE, &e);
}

void OnFragment(const RecFragment& r) {
    TArray<char16_t>& p = Ctx()->pending;
    const u32 n = StrLenW(r.text);
    // The new text starts on the old terminator. With "abc" pending, Count is 4 and at is 3;
    // adding "de" makes Count 6 with the zero at index 5.
    const u32 at = p.Count() ? p.Count() - 1 : 0;
    // Only the fragment that does not fit is dropped; the text joined so far stays pending.
    if (u64(at) + n + 1 > GD_CLI_TEXT_UNITS_MAX) {
        LogPrintfA(2, "GdCli: pending text beyond %u units dropped", GD_CLI_TEXT_UNITS_MAX);
        return;
    }
    p.SetCount(at + n + 1);
    std::memcpy(p.Ptr() + at, r.text, 2 * u64(n));
    p[at + n] = 0;
}

void OnChoice(const RecIndex& r) {
    TArray<char16_t>& p = Ctx()->pending;
    // A count of 1 is a lone terminator, left by empty fragments, and is sent as null just like no
    // text.
    const GdChoiceEvent e{0, r.index, p.Count() > 1 ? p.Ptr() : nullptr};
    N().broadcast(GD_EVENT_CHOICE, &e);
    // Emptied after the broadcast because the event points into this buffer; the next fragment
    // then starts a new text.
    p.Truncate(0);
}

void OnLaunch(const RecIndex& r) {
    GdCliGadget* g = Gadget(r.index);
    if (!g || !HasView(g))
        return;
    N().viewLaunch(g->agent);
    // Clears bit 0 alone, so bit 5 is kept for the comparison in the next OnState.
    g->state &= ~1u;
}

void OnPropSequence(const RecTriple& r) {
    if (r.b >= GD_CLI_ANIMATION_KEYS) {
        LogPrintfA(2, "GdCli: prop animation %u beyond the %u keys dropped", r.b, GD_CLI_ANIMATION_KEYS);
        return;
    }
    // Bit 0 gives 3 and bit 1 gives 4, so a field of 1, 2 or 3 becomes mode 3, 4 or 7; higher bits
    // are ignored.
    const u32 mode = ((r.c & 1) ? 3 : 0) | ((r.c & 2) ? 4 : 0);
    N().propPlaySequence(r.a, kAnimationKeys[r.b], mode);
}

void OnPropColour(const RecPair& r) {
    // Colour 0 means no colouring: texture slots 1 and 2 are restored instead.
    if (!r.b) {
        N().propRestoreTexture(r.a, 1);
        N().propRestoreTexture(r.a, 2);
        return;
    }
    ColorAdjust adjust;
    ConstTeamColorAdjust(r.b, &adjust);
    // The neighbour takes words, so the floats are passed as their bit patterns, not converted to
    // integers.
    const u32 values[5] = {std::bit_cast<u32>(adjust.brightness), std::bit_cast<u32>(adjust.contrast),
                           std::bit_cast<u32>(adjust.hue), std::bit_cast<u32>(adjust.saturation),
                           std::bit_cast<u32>(adjust.lightness)};
    N().propSetColour(r.a, values);
}

void OnPropTeam(const RecPair& r) {
    // Only the key is handed over; the painter looks the team up when it is called. Team 0 removes
    // the callback.
    if (r.b)
        N().propSetTextureCallback(r.a, r.b, GdCliPaintTeamTexture);
    else
        N().propSetTextureCallback(r.a, 0, nullptr);
}

void OnPropPlanes(const RecTriple& r) {
    // r.c selects the planes and r.b tells which of them are closed. With r.c = 5 and r.b = 1,
    // plane 0 is closed and plane 2 opened, while plane 1 is left alone. The sight blocker is set
    // per prop, so the highest selected plane sets it last.
    for (u32 i = 0; i < 32; ++i) {
        if (!(r.c >> i & 1))
            continue;
        const u32 closed = r.b >> i & 1;
        N().propSetPlaneOpen(r.a, i, closed ? 0 : 1);
        N().setSightBlocker(r.a, closed ? 2 : 1);
    }
}

void OnValue(const RecPair& r) {
    if (GdCliGadget* g = Gadget(r.a); g && HasView(g))
        N().viewSetValue(g->agent, r.b);
}

void OnName(const RecName& r) {
    // Sets the gadget's own name, which hides the definition's name in GdCliGetName; no view is
    // needed.
    if (GdCliGadget* g = Gadget(r.agent))
        SetName(&g->name, r.name);
}

void OnTeam(const RecPair& r) {
    GdCliGadget* g = Gadget(r.a);
    if (!g || !HasView(g))
        return;
    u32 colour = 0;
    const u32* emblem = nullptr;
    // The lookup only tests that the team exists; its colour and emblem are not used here.
    if (!N().findTeam(r.b, &colour, &emblem)) {
        LogPrintfA(2, "GdCli: gadget %u given team %u, which the mission does not hold; dropped", r.a, r.b);
        return;
    }
    N().viewSetTeam(g->agent, r.b);
}

void OnState(const RecPair& r) {
    GdCliGadget* g = Gadget(r.a);
    if (!g)
        return;
    const u32 old = g->state;
    // Stored before the view test, so a gadget without a view still keeps its state.
    g->state = r.b;
    if (!HasView(g))
        return;
    if (r.b & 1)
        N().viewStateOn(g->agent, r.b);
    else
        N().viewStateOff(g->agent, r.b);
    // Bit 5 is reported only when it changes, unlike bit 0 above: going from 0x21 to 0x01 calls
    // viewSetFlag with 0, while repeating 0x01 does not.
    if ((old ^ r.b) & 0x20)
        N().viewSetFlag(g->agent, (r.b >> 5) & 1);
}

// Ties each format to its record type and handler. The assert below checks just the number of
// entries; ids and record sizes are checked by CliMsgRegister.
const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecDefine, OnDefine>(kDefine),
    CliRecvEntry<RecIndex, OnNoView>(kNoView),
    CliRecvEntry<RecText, OnText>(kText),
    CliRecvEntry<RecNotice, OnNotice>(kNotice),
    CliRecvEntry<RecFragment, OnFragment>(kFragment),
    CliRecvEntry<RecIndex, OnChoice>(kChoice),
    CliRecvEntry<RecIndex, OnLaunch>(kLaunch),
    CliRecvEntry<RecTriple, OnPropSequence>(kPropSequence),
    CliRecvEntry<RecPair, OnPropColour>(kPropColour),
    CliRecvEntry<RecPair, OnPropTeam>(kPropTeam),
    CliRecvEntry<RecTriple, OnPropPlanes>(kPropPlanes),
    CliRecvEntry<RecPair, OnValue>(kValue),
    CliRecvEntry<RecName, OnName>(kName),
    CliRecvEntry<RecPair, OnTeam>(kTeam),
    CliRecvEntry<RecPair, OnState>(kState),
};
static_assert(std::size(kRecvs) == GD_CLI_MSG_RECV_COUNT);

}  // namespace

void GdCliSetNeighbours(const GdCliNeighbours* n) {
    s_n = n ? n : &kDefaults;
}

const GdCliNeighbours* GdCliDefaultNeighbours() {
    return &kDefaults;
}

void GdCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_GADGET, Create, Destroy);
}

void GdCliMsgRegister() {
    // The gadget set has no client ids, hence no send table.
    CliMsgRegister(CLI_SET_GADGET, nullptr, 0, kRecvs, GD_CLI_MSG_RECV_COUNT);
}

const CliRecvDef* GdCliMsgRecvTable() {
    return kRecvs;
}

// The pointer leads into the table, so it must not be kept across a message that may grow it.
const GdCliDefinition* GdCliGetDefinition(u32 index) {
    Context* c = Ctx();
    if (!c || index >= c->definitions.Count()) {
        LogPrintfA(2, "GdCli: definition %u asked, not in the table", index);
        return nullptr;
    }
    return &c->definitions[index];
}

const char16_t* GdCliGetName(u32 agent) {
    const GdCliGadget* g = Gadget(agent);
    if (!g)
        return nullptr;
    if (g->name)
        return g->name;
    const Context* c = Ctx();
    // The index is checked again because CreateGadget also accepts gadgets of undefined
    // definitions. The result can still be null for a definition without a name.
    return g->definition < c->definitions.Count() ? c->definitions[g->definition].name : nullptr;
}

const GdCliGadget* GdCliFindGadget(u32 agent) {
    return Gadget(agent);
}

u32 GdCliDefinitionCount() {
    return Ctx() ? Ctx()->definitions.Count() : 0;
}

void GdCliPaintTeamTexture(HandleRecord* texture, u32 teamKey, u32 slotFlag) {
    u32 colour = 0;
    const u32* emblem = nullptr;
    if (!N().findTeam(teamKey, &colour, &emblem)) {
        LogPrintfA(2, "GdCli: team texture for team %u, which the mission does not hold", teamKey);
        return;
    }
    // The emblem needs both a slot flag and emblem data; otherwise the texture is just adjusted to
    // the team colour.
    if (slotFlag && emblem) {
        N().paintEmblem(texture, colour, emblem);
        return;
    }
    if (!colour)
        return;  // no colour, no adjustment record
    ColorAdjust a;
    ConstTeamColorAdjust(colour, &a);
    const float values[5] = {a.brightness, a.contrast, a.hue, a.saturation, a.lightness};
    N().adjustTexture(texture, values);
}
