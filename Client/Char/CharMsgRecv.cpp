// Server-to-client messages of the character set: their formats, and one
// receive handler per message that turns the decoded record into the
// arguments of the message's handler operation (ChCliMsgOps.h).
//
// A record is {u32 id, fields}: every scalar widened to 4 bytes, vec2 8,
// vec3 12, wstr(n) 2n bytes terminated, an array as a 4-byte count and room
// for its maximum, a group as a 4-byte count and its elements. The channel
// has checked every count and length against the format before a handler
// runs, so the handlers read within the record and never refuse.
#include <cstring>
#include <iterator>
#include <utility>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgFields.h"
#include "Client/Char/ChCliMsgOps.h"

using namespace charmsg;

namespace {

// Never null: it starts as the trace table, and ChCliMsgSetOps falls back to that table when given
// null. The handlers read it on each message, so a new table takes effect with the next one.
const ChCliMsgOps* s_ops = ChCliMsgTraceOps();

// Reads a record's fields in order.
class Rec {
public:
    // Starts behind the 4-byte message id, so the first read returns the first field of the
    // format.
    explicit Rec(const void* record) : p_(static_cast<const u8*>(record) + 4) {}

    // Copied with memcpy because the cursor is a plain byte pointer. Narrow fields such as kU8 are
    // read this way too, as the decoder has widened them to a word.
    u32 U() {
        u32 v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    // Takes the same four bytes as U but keeps their bit pattern as a float; there is no numeric
    // conversion.
    float F() {
        float v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    // wstr(n): terminated by the decoder.
    const char16_t* S(u32 n) { return Take<char16_t>(2 * n); }
    // n consecutive 32-bit values.
    const u32* W(u32 n) { return Take<u32>(4 * n); }
    // A 32-bit array: its count and elements, the record keeping room for max.
    struct Array {
        // The number of valid elements, at most the maximum of the format. Data points into the
        // record and lives no longer than it does.
        u32 count;
        const u32* data;
    };
    // The cursor moves over the room for max elements, not over count. A(8) steps 4 + 32 = 36
    // bytes even when only two elements came, so max has to equal the format's number whenever
    // another field follows.
    Array A(u32 max) {
        const u32 n = U();
        return {n, W(max)};
    }
    struct Bytes {
        u32 count;
        const u8* data;
    };
    // Elements of a byte array are not widened: B(256) steps over 4 + 256 bytes.
    Bytes B(u32 max) {
        const u32 n = U();
        return {n, Take<u8>(max)};
    }
    // vec2 position and plane.
    AgentPos Pos() {
        // Three consecutive words: x, y, then the plane. x and y are read into locals first, which
        // fixes the order of the reads; the last member of the position is left null.
        const float x = F();
        const float y = F();
        return {x, y, U(), nullptr};
    }
    // Returns a pointer into the record rather than a copy, as V3, S and W do.
    const Vec2* V2() { return Take<Vec2>(8); }
    const Vec3* V3() { return Take<Vec3>(12); }

private:
    // All pointer reads go through here: the current place is returned and the cursor moves on by
    // the given bytes. No bound is tested, so the calls of a handler have to follow its format
    // field by field.
    template <class T>
    const T* Take(u32 bytes) {
        const T* t = reinterpret_cast<const T*>(p_);
        p_ += bytes;
        return t;
    }
    // Next unread byte of the record, which the reader does not own.
    const u8* p_;
};

// Handlers of messages made of scalars only that reach their operation with
// the fields in order: one instance per operation.
template <class... A>
constexpr size_t Arity(void (*ChCliMsgOps::*)(A...)) {
    // Deduces the number of parameters from the type of the operation's member pointer, so the
    // table need not state it.
    return sizeof...(A);
}

// The index pack 0 to N-1 expands to w[0], w[1] and so on, one argument per parameter of the
// operation. The words arrive as u32, so an operation that takes a pointer cannot be called this
// way and needs its own handler.
template <auto Op, size_t... I>
void CallWithWords(const u8* fields, std::index_sequence<I...>) {
    // One element more than needed, because an operation without parameters would otherwise ask
    // for an array of length zero.
    u32 w[sizeof...(I) + 1];
    std::memcpy(w, fields, 4 * sizeof...(I));
    (s_ops->*Op)(w[I]...);
}

// The number of words comes from the operation and not from the format. The two must agree in
// count and order: chatFromPlayer takes player and channel, and kChatFromPlayer lists kU16 and kU8
// in that order.
template <auto Op>
u32 Scalars(const void* record, void*) {
    CallWithWords<Op>(static_cast<const u8*>(record) + 4, std::make_index_sequence<Arity(Op)>{});
    return 1;
}

// ---------------------------------------------------------------------------
// Attributes

constexpr u32 kAttribConfirm[] = {55, kAgent, kU32};
// In each format the first element is the message id and the others describe the fields. Field
// widths do not change the record: kAgent, kU8, kU8 take three words after the id, 16 bytes in
// all.
constexpr u32 kAttribCreate[] = {56, kAgent, kU8, kU8};
// This format and the next differ in the id alone; the table binds each to its own operation.
constexpr u32 kAttribSetPoints[] = {57, kAgent, kU8};
constexpr u32 kAttribSetSecondPoints[] = {58, kAgent, kU8};
// One list holds three runs, so 48 elements allow at most 16 attributes.
constexpr u32 kAttribSetAll[] = {59, kAgent, U32s(48), kData};
constexpr u32 kAttribSetOne[] = {60, kAgent, kU8, kU8, kU8};

// The list is ids, then ranks, then values; a count not divisible by three
// leaves its last elements unread.
u32 RecvAttribSetAll(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    const Rec::Array t = m.A(48);
    // With a count of 7, n is 2: ids are elements 0 and 1, ranks 2 and 3, values 4 and 5, and
    // element 6 is left over. A count below 3 gives n = 0 and three empty runs.
    const u32 n = t.count / 3;
    s_ops->attribSetAll(agent, n, t.data, t.data + n, t.data + 2 * n);
    return 1;
}

// ---------------------------------------------------------------------------
// Effects on agents

constexpr u32 kBuffSourceAdd[] = {63, kAgent, kAgent, kU16, kU32, kU32};
constexpr u32 kBuffSourceRemove[] = {64, kAgent, kU32};
// Same fields as message 63; what tells them apart is the operation chosen in the table.
constexpr u32 kBuffTargetAdd[] = {65, kAgent, kAgent, kU16, kU32, kU32};
// The timed form names one agent where 65 names two, so the later words sit one place earlier and
// the two cannot share an operation through Scalars.
constexpr u32 kBuffTargetAddTimed[] = {66, kAgent, kU16, kU32, kU32, kU32};
constexpr u32 kBuffTargetExtendTimed[] = {67, kAgent, kU32, kU32, kU32};
constexpr u32 kBuffTargetRemove[] = {68, kAgent, kU32};

// ---------------------------------------------------------------------------
// Skills and skill bars

constexpr u32 kSkillBarSetSlotFlag[] = {100, kAgent, kU8, kU8};
constexpr u32 kSkillBarSetSlotFlags[] = {101, kAgent, kU8};
constexpr u32 kSkillActivationBegin[] = {104, kAgent, kU16, kU32};
constexpr u32 kSkillActivationEnd[] = {105, kAgent};
constexpr u32 kSkillChargeGain[] = {208, kAgent, kU32};
constexpr u32 kSkillChargeClear[] = {209, kAgent};
constexpr u32 kSkillChargeSet[] = {210, kAgent, kU16, kU32, kU32};
constexpr u32 kSkillChargeUse[] = {211, kAgent, kU16, kU32};
// An array takes two descriptors, the count with its maximum and then kData for the elements.
constexpr u32 kSkillUnlockedAssign[] = {212, U32s(128), kData};
constexpr u32 kSkillAvailableReplace[] = {215, kU16, kU16, kU32};
constexpr u32 kSkillBarSetSlot[] = {218, kAgent, kU8, kU16, kU32};
// Two arrays in front of a scalar: the flag is found only after stepping over the full room of
// both, 2 * 36 bytes, whatever their counts.
constexpr u32 kSkillBarSet[] = {219, kAgent, U32s(8), kData, U32s(8), kData, kU8};
constexpr u32 kSkillAvailableAssign[] = {220, U32s(128), kData};
constexpr u32 kSkillAvailableAdd[] = {221, kU16, kU32};
constexpr u32 kSkillAvailableSetCount[] = {222, kU16, kU32};
constexpr u32 kSkillAvailableRemove[] = {223, kU16};
constexpr u32 kSkillPendingRemove[] = {227, kAgent, kU16, kU32};
// Same fields as 227, and the table sends both to skillPendingRemove.
constexpr u32 kSkillPendingRemove2[] = {228, kAgent, kU16, kU32};
constexpr u32 kSkillPendingAdd[] = {229, kAgent, kU16, kU32};
constexpr u32 kSkillRechargeStart[] = {230, kAgent, kU16, kU32, kU32};
constexpr u32 kSkillRechargeEnd[] = {231, kAgent, kU16, kU32};
constexpr u32 kSkillRechargeDisable[] = {232, kAgent, kU16, kU32};
constexpr u32 kSkillRechargeResume[] = {233, kAgent, kU16, kU32, kU32, kU32};

// Byte size and words.
u32 RecvSkillUnlockedAssign(const void* r, void*) {
    // The temporary reader may go at the end of the statement, since the array's data points into
    // the record and not into the reader.
    const Rec::Array a = Rec(r).A(128);
    // This operation wants the size in bytes: three words give 12. The similar
    // RecvSkillAvailableAssign passes the number of elements, so the two are not interchangeable.
    s_ops->skillUnlockedAssign(4 * a.count, a.data);
    return 1;
}

// The copies are read for the skills' count; their own count is not passed.
u32 RecvSkillBarSet(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    const Rec::Array skills = m.A(8);
    // Must be read even though its count is not used, because it moves the cursor on to the flag.
    // The record has room for eight copies, so reading as many copies as there are skills stays
    // inside it.
    const Rec::Array copies = m.A(8);
    const u32 flag = m.U();
    s_ops->skillBarSet(agent, skills.count, skills.data, copies.data, flag);
    return 1;
}

u32 RecvSkillAvailableAssign(const void* r, void*) {
    const Rec::Array a = Rec(r).A(128);
    // Count in elements, not bytes.
    s_ops->skillAvailableAssign(a.count, a.data);
    return 1;
}

// ---------------------------------------------------------------------------
// Heroes and pets

constexpr u32 kHeroPetSetAiMode[] = {98, kAgent, kU32};
constexpr u32 kHeroPetSetTarget[] = {99, kAgent, kAgent};
// kVec2 followed by kU16 is the position and plane that Rec::Pos reads as one.
constexpr u32 kCommandMoveToPoint[] = {102, kAgent, kVec2, kU16};
constexpr u32 kHeroActivate[] = {114, kU16, kAgent, kU32, kU32};
// The first eight fields are the same as those of kHeroData, which lets both messages end in
// heroDataAdd.
constexpr u32 kHeroDataShort[] = {115, kU16, kU8, kU8, kU8, kU32, kU32, kU8, kU8};
constexpr u32 kHeroData[] = {116, kU16, kU8, kU8, kU8, kU32, kU32, kU8, kU8, kU32,
                             kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kName};
constexpr u32 kHeroDeactivate[] = {117, kAgent};
constexpr u32 kHeroDisable[] = {118, kU16};
constexpr u32 kHeroEnable[] = {119, kU16};
constexpr u32 kHeroSetValue2[] = {121, kU16, kU32};
constexpr u32 kPetAdd[] = {179, kAgent, kAgent, kName, kU32, kU32, kU32};
constexpr u32 kPetRemove[] = {180, kAgent};
constexpr u32 kPetRename[] = {181, kAgent, kName};

u32 RecvCommandMoveToPoint(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    // A local copy, so the operation has to copy the point if it needs it after returning.
    const AgentPos point = m.Pos();
    s_ops->commandMoveToPoint(agent, &point);
    return 1;
}

u32 RecvHeroDataShort(const void* r, void*) {
    // Scalars lie next to each other as words, so eight of them can be taken at once and indexed
    // in field order.
    const u32* f = Rec(r).W(8);
    // Zeros stand for the appearance and colour words this message does not carry; one array
    // serves for both.
    static constexpr u32 kNone[5] = {};
    // The ninth value is given as 0 and the name as null, which tells the operation that this hero
    // came without one.
    s_ops->heroDataAdd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], 0, kNone, kNone, nullptr);
    return 1;
}

u32 RecvHeroData(const void* r, void*) {
    Rec m(r);
    // The 19 words before the name split into 9 values (0-8), 5 appearance words (9-13) and 5
    // colours (14-18). These reads must stay in this order, as each begins where the last ended.
    const u32* f = m.W(9);
    const u32* appearance = m.W(5);
    const u32* colours = m.W(5);
    s_ops->heroDataAdd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], appearance, colours, m.S(32));
    return 1;
}

u32 RecvPetAdd(const void* r, void*) {
    Rec m(r);
    const u32 owner = m.U();
    const u32 pet = m.U();
    // The name lies between the ids and the values. Taking it moves the cursor over its full 64
    // bytes, however short the name is, and that is where the three values begin.
    const char16_t* name = m.S(32);
    const u32* v = m.W(3);
    s_ops->petAdd(owner, pet, name, v[0], v[1], v[2]);
    return 1;
}

u32 RecvPetRename(const void* r, void*) {
    Rec m(r);
    const u32 owner = m.U();
    // Safe to read inside the call, being the only read left; with two reads there, C++ would not
    // fix which runs first.
    s_ops->petRename(owner, m.S(32));
    return 1;
}

// ---------------------------------------------------------------------------
// Professions; morale, observer and scores

constexpr u32 kProfessionSecondaryBits[] = {183, kAgent, kU32};
constexpr u32 kProfessionSet[] = {184, kAgent, kU8, kU8, kU8};
constexpr u32 kMoraleSet[] = {157, kAgent, kU32};
constexpr u32 kObserverFocusAgent[] = {173, kAgent, kU8};
constexpr u32 kObserverFocusMarker[] = {174, kU32, kU8};
constexpr u32 kScoreWords[] = {192, U32s(64), kData};
constexpr u32 kScoreReset[] = {194, kU32, kU32};
constexpr u32 kScoreAppend[] = {195, kU32, kU32};

u32 RecvScoreWords(const void* r, void*) {
    // At most 64 words, and the count is passed on in elements.
    const Rec::Array a = Rec(r).A(64);
    s_ops->scoreWords(a.count, a.data);
    return 1;
}

// ---------------------------------------------------------------------------
// Players, NPCs and names

constexpr u32 kPartyPlayerAgent[] = {53, kU16, kAgent};
constexpr u32 kAgentLeft[] = {62, kAgent};
// The last two scalars before the string are bytes, the profession and the level; in the record
// they are words like the six before them.
constexpr u32 kNpcRecord[] = {86, kU32, kU32, kU32, kU32, kU32, kU32, kU8, kU8, kCoded};
constexpr u32 kNpcComposite[] = {87, kU32, U32s(8), kData};
constexpr u32 kPlayerName[] = {88, kU32, kName};
// The secondary profession is the one byte field among the words, and it comes before the flags.
constexpr u32 kPlayerRecord[] = {89, kU32, kAgent, kU32, kU8, kU32, kU32, kName};
constexpr u32 kPlayerCleared[] = {90, kU32};
constexpr u32 kAgentListed[] = {113, kAgent};
constexpr u32 kAgentPackedWord[] = {155, kAgent, kU32};
constexpr u32 kAgentCustomName[] = {156, kAgent, kName};
constexpr u32 kAgentProfessions[] = {167, kAgent, kU8, kU8};
constexpr u32 kNpcAgent[] = {171, kAgent, kU32, kU32};
constexpr u32 kAgentCharacterOverride[] = {175, kAgent, kU32};
constexpr u32 kOwnName[] = {176, kName};
constexpr u32 kPlayerGroup[] = {177, kU16, kU8};
constexpr u32 kPlayerLeader[] = {178, kU16, kU16};
constexpr u32 kOwnAllegiance[] = {243, kU32};
constexpr u32 kPlayerValue245[] = {245, kU16, kU32};

// Fields 2-6 (three values, appearance, value 4), the profession and the
// level byte make the NPC's character record.
u32 RecvNpcRecord(const void* r, void*) {
    Rec m(r);
    const u32 npc = m.U();
    // Words 0-4 are the three values, the appearance and value 4; 5 is the profession and 6 the
    // level.
    const u32* f = m.W(7);
    // The 0 fills the secondary profession, which an NPC does not have, so f[6] lands in the level
    // and not in the field before it.
    const ChCliCharRecord record{f[0], f[1], f[2], f[3], f[4], f[5], 0, f[6]};
    s_ops->npcRecord(npc, &record, m.S(8));
    return 1;
}

u32 RecvNpcComposite(const void* r, void*) {
    Rec m(r);
    const u32 npc = m.U();
    const Rec::Array a = m.A(8);
    u32 ids[8];
    // Copies all eight elements whatever the count, which stays inside the record because it keeps
    // room for the maximum. Only the first a.count of them mean anything to the operation.
    std::memcpy(ids, a.data, sizeof ids);
    s_ops->npcComposite(npc, a.count, ids);
    return 1;
}

u32 RecvPlayerName(const void* r, void*) {
    Rec m(r);
    const u32 player = m.U();
    s_ops->playerName(player, m.S(32));
    return 1;
}

// The primary profession is bits 20-23 of the appearance word; the last
// value is not passed on.
u32 RecvPlayerRecord(const void* r, void*) {
    Rec m(r);
    const u32 player = m.U();
    const u32 agent = m.U();
    const u32 appearance = m.U();
    const u32 secondary = m.U();
    const u32 flags = m.U();
    // Read only to step over this word; without it the name would be taken four bytes too early.
    m.U();
    // For an appearance of 0x12345678 the shift gives 0x123 and the mask leaves 3 as the primary
    // profession. The model, texture, packed and level fields stay 0, as they belong to NPCs.
    const ChCliCharRecord record{0, 0, 0, appearance, flags, (appearance >> 20) & 15, secondary, 0};
    s_ops->playerRecord(player, agent, &record, m.S(32));
    return 1;
}

u32 RecvAgentCustomName(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    s_ops->agentCustomName(agent, m.S(32));
    return 1;
}

u32 RecvOwnName(const void* r, void*) {
    // The string pointer refers to the record and so outlives the temporary reader.
    s_ops->ownName(Rec(r).S(32));
    return 1;
}

// ---------------------------------------------------------------------------
// Texts, chat lines and dialogue

constexpr u32 kTextShow[] = {52, kText64};
constexpr u32 kTextShowCoded[] = {61, kCoded, kText, kU8, kU32};
// A fragment holds fewer than 122 units, so longer texts arrive as several of these and are joined
// until a closing message, 94 to 97, takes them.
constexpr u32 kTextFragment[] = {93, kFragment};
// Carries no text itself: the line shown is what the fragments before it have built up.
constexpr u32 kChatFromPlayer[] = {94, kU16, kU8};
constexpr u32 kChatFromAgent[] = {95, kAgent, kU8, kCoded};
constexpr u32 kChatFromName[] = {96, kU8, kName, kCode6};
constexpr u32 kChatFromPlayer2[] = {97, kU16, kU8};
constexpr u32 kChoiceFragment[] = {128, kFragment};
constexpr u32 kAgentChosen[] = {129, kAgent};
// At most 16 values per message; a longer list is built up by repeating it before a hand-over.
constexpr u32 kListAAppend[] = {132, U32s(16), kData};
constexpr u32 kListAHandOver[] = {133, kU8};
constexpr u32 kListsHandOver[] = {134, kU8};
constexpr u32 kAgentSpeech[] = {159, kAgent, kName, kU8, kFragment};
constexpr u32 kAgentText[] = {166, kAgent, kFragment};
constexpr u32 kSpeakerEvent[] = {196, kU8, kU32};
constexpr u32 kSpeaker[] = {197, kAgent};
constexpr u32 kSpeakerText[] = {198, kU8, kFragment};
constexpr u32 kDialogueValue[] = {199, kU8, kU32};
constexpr u32 kSpeakerValues[] = {200, kU8, kU32, U32s(16), kData};
constexpr u32 kSpeakerPair[] = {201, kU8, kU32, kU32};
constexpr u32 kSpeakerByte[] = {202, kU8, kU8};
constexpr u32 kSpeakerListA[] = {203, kU8, kU32};
constexpr u32 kSpeakerPairs[] = {204, kU8};
constexpr u32 kDialogueKind[] = {205, kU8};
constexpr u32 kSpeakerTriple[] = {206, kU8, kU32, kU8, kU8};
constexpr u32 kDialoguePair[] = {207, kU32, kU32};
// The format is the id alone, so the record has no fields and Scalars calls the operation without
// arguments.
constexpr u32 kListsHandOverBoth[] = {213};
constexpr u32 kDialogueSignal[] = {214};
// Differs from 132 only in the maximum, 8 for 16.
constexpr u32 kListAAppend8[] = {216, U32s(8), kData};
constexpr u32 kListBAppend4[] = {217, U32s(4), kData};
constexpr u32 kListAppendBySelector[] = {225, kU8, U32s(16), kData};
constexpr u32 kListsHandOverKind[] = {226, kU8};
constexpr u32 kListBAppend[] = {250, U32s(16), kData};

u32 RecvTextShow(const void* r, void*) {
    s_ops->textShow(Rec(r).S(64));
    return 1;
}

u32 RecvTextShowCoded(const void* r, void*) {
    Rec m(r);
    const char16_t* code = m.S(8);
    const char16_t* text = m.S(128);
    const u32 flag = m.U();
    // The last field may be read inside the call because the others are already in locals; C++
    // leaves the order in which arguments are evaluated open.
    s_ops->textShowCoded(code, text, flag, m.U());
    return 1;
}

u32 RecvTextFragment(const void* r, void*) {
    s_ops->textFragment(Rec(r).S(122));
    return 1;
}

u32 RecvChatFromAgent(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    const u32 channel = m.U();
    // The channel comes before the code in the record but after it in the operation. That swap is
    // why this message cannot go through Scalars, apart from the string.
    s_ops->chatFromAgent(agent, m.S(8), channel);
    return 1;
}

u32 RecvChatFromName(const void* r, void*) {
    Rec m(r);
    const u32 channel = m.U();
    const char16_t* sender = m.S(32);
    // The channel, first in the record, is last in the operation.
    s_ops->chatFromName(sender, m.S(6), channel);
    return 1;
}

u32 RecvChoiceFragment(const void* r, void*) {
    s_ops->choiceFragment(Rec(r).S(122));
    return 1;
}

// 132 and 216 share this handler (only the maximum differs).
u32 RecvListAAppend(const void* r, void*) {
    // A maximum of 0 is enough, because it only decides how far the cursor moves and nothing
    // follows the array. Adding a field behind the array would need the real maximum again.
    const Rec::Array a = Rec(r).A(0);
    s_ops->listAAppend(a.count, a.data);
    return 1;
}

// 217 and 250 likewise.
u32 RecvListBAppend(const void* r, void*) {
    // The same shortcut: the maxima are 4 and 16, and the array is the last field in both.
    const Rec::Array a = Rec(r).A(0);
    s_ops->listBAppend(a.count, a.data);
    return 1;
}

u32 RecvAgentSpeech(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    const char16_t* name = m.S(32);
    // The flag stands between name and text in the record, so it is read before the text although
    // the operation takes it last.
    const u32 flag = m.U();
    s_ops->agentSpeech(agent, name, m.S(122), flag);
    return 1;
}

u32 RecvAgentText(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    s_ops->agentText(agent, m.S(122));
    return 1;
}

u32 RecvSpeakerText(const void* r, void*) {
    Rec m(r);
    const u32 kind = m.U();
    s_ops->speakerText(kind, m.S(122));
    return 1;
}

u32 RecvSpeakerValues(const void* r, void*) {
    Rec m(r);
    const u32 kind = m.U();
    const u32 value = m.U();
    const Rec::Array a = m.A(16);
    u32 values[16];
    // Copies the full room of 16 whatever the count; the elements past a.count are not announced
    // to the operation.
    std::memcpy(values, a.data, sizeof values);
    // Values is a local array, so its pointer is good only until the operation returns.
    s_ops->speakerValues(kind, value, a.count, values);
    return 1;
}

u32 RecvListAppendBySelector(const void* r, void*) {
    Rec m(r);
    const u32 selector = m.U();
    const Rec::Array a = m.A(16);
    // Only selector 2 picks list B; 0, 1 and any other value go to list A.
    s_ops->listAppendBySelector(selector == 2 ? 1 : 0, a.count, a.data);
    return 1;
}

// ---------------------------------------------------------------------------
// Quests, map markers and reported positions

constexpr u32 kQuestAdd[] = {73, kU32, kVec2, kU16, kU16, kU32, kCoded, kCoded, kCoded, kU16};
constexpr u32 kQuestCompleted[] = {74, kU32};
// Sent as whole words, up to 64 of them, which is 2048 bits.
constexpr u32 kQuestCompletedBits[] = {75, U32s(64), kData};
constexpr u32 kQuestTexts[] = {76, kU32, kText, kText};
constexpr u32 kQuestMarker[] = {77, kU32, kVec2, kU16, kU16};
// The fields of 73 without the position and the map.
constexpr u32 kQuestAddUnmarked[] = {80, kU32, kU32, kCoded, kCoded, kCoded, kU16};
constexpr u32 kQuestMarkerMoved[] = {81, kU32, kVec2, kU16, kU16};
constexpr u32 kQuestRemoved[] = {82, kU32};
constexpr u32 kQuestSetActive[] = {83, kU32, kVec2, kU16, kU16};
constexpr u32 kQuestText2[] = {84, kU32, kText};
constexpr u32 kReportedPosition[] = {103, kVec2, kU16};
constexpr u32 kMarkerSet[] = {141, kU32, kVec2, kU16, kU8, kU32, kU32, kCoded};
constexpr u32 kMarkerRemoved[] = {143, kU32};
constexpr u32 kMarkerKind[] = {144, kU32, kU8};
constexpr u32 kMarkerValue[] = {145, kU32, kU32};
constexpr u32 kPlayerPoints[] = {146, kU16, kU32, U32s(16), kData};
constexpr u32 kPoint[] = {147, kU32, kU32};

u32 RecvQuestAdd(const void* r, void*) {
    Rec m(r);
    const u32 quest = m.U();
    // Uses up the vec2 and the first kU16 as the plane; the second kU16 is the map read next.
    const AgentPos marker = m.Pos();
    const u32 map = m.U();
    const u32 flags = m.U();
    const char16_t* t1 = m.S(8);
    const char16_t* t2 = m.S(8);
    const char16_t* t3 = m.S(8);
    // The three strings are in locals already, so that the final number is the only read left in
    // the call.
    s_ops->questAdd(quest, &marker, map, flags, t1, t2, t3, m.U());
    return 1;
}

u32 RecvQuestCompletedBits(const void* r, void*) {
    const Rec::Array a = Rec(r).A(64);
    // Size in bytes, four for each word received.
    s_ops->questCompletedBits(4 * a.count, a.data);
    return 1;
}

u32 RecvQuestTexts(const void* r, void*) {
    Rec m(r);
    const u32 quest = m.U();
    // Has to be a statement of its own: with both strings read inside the call, the compiler could
    // take them in either order and swap the texts.
    const char16_t* t1 = m.S(128);
    s_ops->questTexts(quest, t1, m.S(128));
    return 1;
}

// 77, 81 and 83: quest, marker position, map.
template <auto Op>
u32 RecvQuestPosition(const void* r, void*) {
    Rec m(r);
    const u32 quest = m.U();
    // The three formats have the same fields, so one template serves them and the operation is the
    // only thing that changes. The plane is part of the position; the word after it is the map.
    const AgentPos marker = m.Pos();
    (s_ops->*Op)(quest, &marker, m.U());
    return 1;
}

u32 RecvQuestAddUnmarked(const void* r, void*) {
    Rec m(r);
    const u32 quest = m.U();
    // No marker here, so the flags follow directly on the quest.
    const u32 flags = m.U();
    const char16_t* t1 = m.S(8);
    const char16_t* t2 = m.S(8);
    const char16_t* t3 = m.S(8);
    s_ops->questAddUnmarked(quest, flags, t1, t2, t3, m.U());
    return 1;
}

u32 RecvQuestText2(const void* r, void*) {
    Rec m(r);
    const u32 quest = m.U();
    s_ops->questText2(quest, m.S(128));
    return 1;
}

u32 RecvReportedPosition(const void* r, void*) {
    // The whole message is one position, handed over by address and gone when the handler returns.
    const AgentPos p = Rec(r).Pos();
    s_ops->reportedPosition(&p);
    return 1;
}

u32 RecvMarkerSet(const void* r, void*) {
    Rec m(r);
    const u32 marker = m.U();
    const AgentPos p = m.Pos();
    // The byte and the two words that follow the position, then the string read in the call.
    const u32* v = m.W(3);
    s_ops->markerSet(marker, &p, v[0], v[1], v[2], m.S(8));
    return 1;
}

u32 RecvPlayerPoints(const void* r, void*) {
    Rec m(r);
    const u32 player = m.U();
    const u32 value = m.U();
    const Rec::Array a = m.A(16);
    // Sixteen is the maximum in kPlayerPoints. The channel has checked the count against it, so
    // the loop stays within the array; points past a.count are left unset.
    ChCliPoint points[16];
    // Each word holds two signed halves, x in the low one: 0xFFFF0002 becomes x = 2 and y = -1.
    for (u32 i = 0; i < a.count; ++i)
        points[i] = ChCliSplitPoint(a.data[i]);
    s_ops->playerPoints(player, value, a.count, points);
    return 1;
}

u32 RecvPoint(const void* r, void*) {
    Rec m(r);
    // Must come before the call, which reads the value behind the point.
    const ChCliPoint p = ChCliSplitPoint(m.U());
    s_ops->point(p, m.U());
    return 1;
}

// ---------------------------------------------------------------------------
// Progress counters, flags and map state

constexpr u32 kExploredData[] = {138, U32s(64), kData};
constexpr u32 kExploredBegin[] = {139, kU32, kU32, kU32};
constexpr u32 kExploredReveal[] = {140, kU32, kU32};
// Five arrays of equal room, each a count and 32 words.
constexpr u32 kMapBitsAssign[] = {149, U32s(32), kData, U32s(32), kData, U32s(32), kData,
                                  U32s(32), kData, U32s(32), kData};
constexpr u32 kMapBitChange[] = {150, kU16, kU32};
constexpr u32 kMapBitSet[] = {154, kU16, kU8};
// Fifteen words without a count; the handler passes them on as one block, so the length is a fixed
// agreement between this format and the operation.
constexpr u32 kCounters[] = {234, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32,
                             kU32, kU32, kU32, kU32, kU32, kU32, kU32};
constexpr u32 kCounter235[] = {235, kU32};
constexpr u32 kCounter236[] = {236, kU32};
constexpr u32 kCounter237[] = {237, kU32};
constexpr u32 kCounter238[] = {238, kU32};
constexpr u32 kCounterAdd[] = {239, kU32, kU32};
constexpr u32 kCharFlags[] = {240, kU32, kU32};
constexpr u32 kTitledValue[] = {244, kU32, kU32, kU32, kCoded};
constexpr u32 kSlotValue[] = {246, kU32, kU32};
constexpr u32 kSlotSet[] = {247, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kCoded, kCoded};
constexpr u32 kBitArray251[] = {251, U32s(32), kData};
constexpr u32 kBitArray251Set[] = {252, kU16, kU32, kU32};
constexpr u32 kPair253[] = {253, kU32, kU32};

u32 RecvExploredData(const void* r, void*) {
    const Rec::Array a = Rec(r).A(64);
    s_ops->exploredData(a.count, a.data);
    return 1;
}

u32 RecvExploredBegin(const void* r, void*) {
    const u32* f = Rec(r).W(3);
    // The first two words travel as one two-word argument, the third on its own.
    s_ops->exploredBegin({f[0], f[1]}, f[2]);
    return 1;
}

u32 RecvExploredReveal(const void* r, void*) {
    const u32* f = Rec(r).W(2);
    s_ops->exploredReveal({f[0], f[1]});
    return 1;
}

u32 RecvMapBitsAssign(const void* r, void*) {
    Rec m(r);
    Rec::Array a[5];
    // Each pass steps over 4 + 128 = 132 bytes whatever the count, so the second array begins at
    // the right place even if the first is empty.
    for (Rec::Array& e : a)
        e = m.A(32);
    // The sizes are in bytes, so an array of 32 words is passed as 128.
    s_ops->mapBitsAssign(4 * a[0].count, a[0].data, 4 * a[1].count, a[1].data, 4 * a[2].count, a[2].data,
                      4 * a[3].count, a[3].data, 4 * a[4].count, a[4].data);
    return 1;
}

u32 RecvCounters(const void* r, void*) {
    // Points straight at the 15 words in the record, so nothing is copied and the operation must
    // not keep the pointer.
    s_ops->counters(Rec(r).W(15));
    return 1;
}

u32 RecvTitledValue(const void* r, void*) {
    Rec m(r);
    const u32* f = m.W(3);
    // Words 1 and 2 form one pair argument; the string is the only read left.
    s_ops->titledValue(f[0], {f[1], f[2]}, m.S(8));
    return 1;
}

u32 RecvSlotSet(const void* r, void*) {
    Rec m(r);
    const u32 slot = m.U();
    const u32* values = m.W(8);
    // Read ahead of the call, so the first coded string cannot change places with the second.
    const char16_t* c1 = m.S(8);
    s_ops->slotSet(slot, values, c1, m.S(8));
    return 1;
}

u32 RecvBitArray251(const void* r, void*) {
    const Rec::Array a = Rec(r).A(32);
    // Size in bytes again, unlike the element counts of exploredData.
    s_ops->bitArray251(4 * a.count, a.data);
    return 1;
}

// ---------------------------------------------------------------------------
// Agent events and agent-view messages

constexpr u32 kAgentEvent54[] = {54, kAgent, kU32, kU32};
constexpr u32 kAgentByte72[] = {72, kAgent, kU8};
constexpr u32 kOwnAgentEvent92[] = {92, kAgent, kAgent, kU32};
// 18 scalars in groups: a byte and two words, then five words, five 16-bit numbers and five bytes.
// All of them are one word each in the record.
constexpr u32 kTargetInfo[] = {135, kU8, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU16,
                               kU16, kU16, kU16, kU16, kU8, kU8, kU8, kU8, kU8};
constexpr u32 kAgentViewEvent136[] = {136, kU8};
constexpr u32 kAgentViewEvent137[] = {137, kU8, kVec3, kVec2};
constexpr u32 kAgentStateValues[] = {158, kAgent, kU32, kU32};
// Has one agent where 161 has two; the same holds for 163 against 164.
constexpr u32 kAgentEventInt[] = {160, kU32, kAgent, kU32};
constexpr u32 kAgentEventIntPair[] = {161, kU32, kAgent, kAgent, kU32};
constexpr u32 kAgentViewEvent162[] = {162, kVec2, kU16, kAgent, kU16, kU8, kU8};
constexpr u32 kAgentEventFloat[] = {163, kU32, kAgent, kU32};
constexpr u32 kAgentEventFloatPair[] = {164, kU32, kAgent, kAgent, kU32};
constexpr u32 kAgentViewEvent165[] = {165, kAgent, kVec2, kU16, kU32, kU32, kU32, kU8};
constexpr u32 kAgentViewEvent168[] = {168, kAgent, kU32, kU32};
constexpr u32 kSoundAtPosition[] = {169, kVec2, kU16, kU32};
constexpr u32 kAgentViewFile[] = {170, kAgent, kU32};
constexpr u32 kAgentViewEvent191[] = {191, kAgent};
constexpr u32 kAgentStateValue241[] = {241, kAgent, kU32};
constexpr u32 kAgentStateValue242[] = {242, kAgent, kU32};

u32 RecvTargetInfo(const void* r, void*) {
    const u32* f = Rec(r).W(18);
    // The first three words go singly, then three blocks of five: words 3-7, 8-12 and 13-17. The
    // blocks come without a count, so each offset depends on the field order in kTargetInfo.
    s_ops->targetInfo(f[0], f[1], f[2], f + 3, f + 8, f + 13);
    return 1;
}

u32 RecvAgentViewEvent137(const void* r, void*) {
    Rec m(r);
    const u32 id = m.U();
    // Taken before the call because the vec2 begins only behind its 12 bytes.
    const Vec3* position = m.V3();
    s_ops->agentViewEvent137(id, position, m.V2());
    return 1;
}

// 160 and 163 have no second agent.
template <auto Op>
u32 RecvAgentEventSingle(const void* r, void*) {
    // The record is {event, agent, value}. A 0 is passed for the second agent, so these messages
    // reach the same operation as the pair forms 161 and 164, which Scalars passes straight
    // through.
    const u32* f = Rec(r).W(3);
    (s_ops->*Op)(f[0], f[1], 0, f[2]);
    return 1;
}

u32 RecvAgentViewEvent162(const void* r, void*) {
    Rec m(r);
    // Read first, so that the next four words begin at the agent.
    const AgentPos p = m.Pos();
    const u32* f = m.W(4);
    s_ops->agentViewEvent162(&p, f[0], f[1], f[2], f[3]);
    return 1;
}

u32 RecvAgentViewEvent165(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    const AgentPos p = m.Pos();
    // The three words and the byte behind the position, the byte already widened.
    const u32* f = m.W(4);
    s_ops->agentViewEvent165(agent, &p, f[0], f[1], f[2], f[3]);
    return 1;
}

u32 RecvSoundAtPosition(const void* r, void*) {
    Rec m(r);
    const AgentPos p = m.Pos();
    s_ops->soundAtPosition(&p, m.U());
    return 1;
}

// ---------------------------------------------------------------------------
// Held items

constexpr u32 kHeldItemsHands[] = {109, kAgent, kU32, kU32};
// An agent and nine words; 109 is the short form with two.
constexpr u32 kHeldItemsAll[] = {110, kAgent, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32, kU32};
constexpr u32 kHeldItemSet[] = {111, kAgent, kU32, kU32};

u32 RecvHeldItemsHands(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    // The operation gets a bare pointer to two words and has to know their number.
    s_ops->heldItemsHands(agent, m.W(2));
    return 1;
}

u32 RecvHeldItemsAll(const void* r, void*) {
    Rec m(r);
    const u32 agent = m.U();
    // Nine words here, matching the fields after the agent in kHeldItemsAll.
    s_ops->heldItemsAll(agent, m.W(9));
    return 1;
}

// ---------------------------------------------------------------------------
// Other handlers

constexpr u32 kSummaryCreate[] = {49, kName, kU32, kU32, kU32, kU32, kU32, kU32};
constexpr u32 kSummaryName[] = {50, kName};
constexpr u32 kSummaryValues[] = {51, kU32, kU32, kU32, kU32, kU32, kU32};
constexpr u32 kEvent69[] = {69, kU32, kU32};
constexpr u32 kEvent70[] = {70, kU32, kU32, kAgent};
constexpr u32 kEvent71[] = {71, kU32, kU32, kVec2, kU16};
constexpr u32 kNoticeRecord78[] = {78, kU32, kU32, kU32};
constexpr u32 kPresentationFlags[] = {91, kU32};
constexpr u32 kFileRequest[] = {106, kU32};
constexpr u32 kEvent107[] = {107, kU8, kU32};
constexpr u32 kNoticeRecord108[] = {108, kU32, kU32, kU32};
constexpr u32 kValue112[] = {112, kU8};
// Group repeats the five fields behind it up to 32 times. In the record this is a count followed
// by elements of 5 words, 20 bytes each.
constexpr u32 kHeroList[] = {120, kU8, Group(32), kU16, kU8, kU32, kU32, kU8};
constexpr u32 kTimedNotice[] = {122, kU32, kCoded, kU32, kU32, kU32};
constexpr u32 kTimedNoticeEnd[] = {123, kU32};
constexpr u32 kValue124[] = {124, kU32};
constexpr u32 kValue125[] = {125, kU32};
constexpr u32 kTextEvent126[] = {126, kU8, kText, kU32, kU32};
constexpr u32 kAgentSkill[] = {130, kAgent, kU16};
constexpr u32 kAgentKindEvent[] = {131, kAgent, kU8, kU32};
constexpr u32 kKeyValueAdd[] = {148, kAgent, kU32};
constexpr u32 kNoticeRecord151[] = {151, kU32, kU32, kU32, kU32, kU32};
constexpr u32 kNoticeListHandOver[] = {152, kU8, kText};
constexpr u32 kNoticeAppend[] = {153, kU8, kU32, kU32, kU32};
constexpr u32 kNamedValuesClear[] = {172};
constexpr u32 kEvent185[] = {185};
constexpr u32 kNamedValueAdd[] = {186, kText, kU32};
constexpr u32 kNamedValuesFree[] = {187};
constexpr u32 kLabelledEntryInsert[] = {188, kU32, kU32, kText};
constexpr u32 kLabelledEntryFlag[] = {189, kU32};
constexpr u32 kLabelledEntryText[] = {190, kU32, kText};
constexpr u32 kEvent193[] = {193, kU32, kU32, kU32, kText, kText};
constexpr u32 kPreferenceValues[] = {224, kAgent, kU32};
constexpr u32 kEvent248[] = {248, kU32, kU32};
constexpr u32 kEvent254[] = {254, kName, kU8};
// The array elements are bytes, read with Rec::B and not with Rec::A.
constexpr u32 kServerPreferences[] = {182, U8s(256), kData};
constexpr u32 kRemoveAgentRecords[] = {249, kAgent};

u32 RecvSummaryCreate(const void* r, void*) {
    Rec m(r);
    const char16_t* name = m.S(32);
    // Six words behind the 64 bytes of the name.
    const u32* v = m.W(6);
    s_ops->summaryCreate(name, v[0], v[1], v[2], v[3], v[4], v[5]);
    return 1;
}

u32 RecvSummaryName(const void* r, void*) {
    s_ops->summaryName(Rec(r).S(32));
    return 1;
}

u32 RecvEvent70(const void* r, void*) {
    const u32* f = Rec(r).W(3);
    // The agent is the last field but the operation's first argument, so the words are passed by
    // index and not in order.
    s_ops->event70(f[2], f[0], f[1]);
    return 1;
}

u32 RecvEvent71(const void* r, void*) {
    Rec m(r);
    const u32 v1 = m.U();
    const u32 v2 = m.U();
    const AgentPos p = m.Pos();
    // The position comes last in the record and first in the call, so the two words are read
    // beforehand.
    s_ops->event71(&p, v1, v2);
    return 1;
}

// Each element {hero, profession, value 1, value 2, flag} becomes a hero
// data entry at level 20, flagged with bit 1 when its flag is set.
u32 RecvHeroList(const void* r, void*) {
    Rec m(r);
    const u32 kind = m.U();
    // The count of the group, stored as a plain word in front of its elements.
    const u32 count = m.U();
    // Room for the 32 elements that Group(32) allows; the channel has refused a larger count, so
    // the loop cannot run past the end.
    HeroData heroes[32];
    for (u32 i = 0; i < count; ++i) {
        // Moves on by one element of five words. The group is the last field, so the room of the
        // missing elements need not be stepped over.
        const u32* e = m.W(5);
        HeroData& h = heroes[i];
        // Clears the whole entry first, because the message fills only some fields. The agent
        // stays 0, meaning not active, and the appearance mode 0, meaning the hero's own look.
        h = HeroData{};
        h.hero = e[0];
        h.level = 20;
        h.primary = e[1];
        h.value1 = e[2];
        h.value2 = e[3];
        // The flag may be any non-zero byte and always ends as the single bit 1.
        h.flags = e[4] ? 2 : 0;
    }
    // Only the first count entries were filled in. The array is on the stack, so the operation
    // must copy the entries it keeps.
    s_ops->heroList(kind, count, heroes);
    return 1;
}

u32 RecvTimedNotice(const void* r, void*) {
    Rec m(r);
    const u32 flags = m.U();
    const char16_t* code = m.S(8);
    const u32* v = m.W(3);
    s_ops->timedNotice(flags, code, v[0], v[1], v[2]);
    return 1;
}

u32 RecvTextEvent126(const void* r, void*) {
    Rec m(r);
    const u32 kind = m.U();
    const char16_t* text = m.S(128);
    const u32* v = m.W(2);
    // The event is a local and its text points into the record; both end with the handler.
    const ChCliTextEvent event{kind, text, v[0], v[1]};
    s_ops->textEvent126(&event);
    return 1;
}

u32 RecvAgentKindEvent(const void* r, void*) {
    const u32* f = Rec(r).W(3);
    // Same fields as the record, gathered in a struct because the operation takes them by address.
    const ChCliAgentKindEvent event{f[0], f[1], f[2]};
    s_ops->agentKindEvent(&event);
    return 1;
}

u32 RecvNoticeListHandOver(const void* r, void*) {
    Rec m(r);
    const u32 kind = m.U();
    s_ops->noticeListHandOver(kind, m.S(128));
    return 1;
}

u32 RecvNamedValueAdd(const void* r, void*) {
    Rec m(r);
    // Read before the call, since the number lies behind the 256 bytes of text.
    const char16_t* text = m.S(128);
    s_ops->namedValueAdd(text, m.U());
    return 1;
}

u32 RecvLabelledEntryInsert(const void* r, void*) {
    Rec m(r);
    const u32 entry = m.U();
    const u32 flags = m.U();
    s_ops->labelledEntryInsert(entry, flags, m.S(128));
    return 1;
}

u32 RecvLabelledEntryText(const void* r, void*) {
    Rec m(r);
    const u32 entry = m.U();
    s_ops->labelledEntryText(entry, m.S(128));
    return 1;
}

u32 RecvEvent193(const void* r, void*) {
    Rec m(r);
    const u32* v = m.W(3);
    const char16_t* t1 = m.S(128);
    // The operation mixes numbers and texts. The numbers are taken by index and the first text is
    // in a local, so the second text is the one read still open.
    s_ops->event193(v[0], t1, v[1], m.S(128), v[2]);
    return 1;
}

u32 RecvEvent254(const void* r, void*) {
    Rec m(r);
    const char16_t* name = m.S(32);
    s_ops->event254(name, m.U());
    return 1;
}

u32 RecvServerPreferences(const void* r, void*) {
    // Length in bytes, with no conversion, and the data stays in the record.
    const Rec::Bytes b = Rec(r).B(256);
    s_ops->serverPreferences(b.count, b.data);
    return 1;
}

// ---------------------------------------------------------------------------

#define RECV(format, handler) MsgRecvDef{format, Words(format), handler}
// For messages made of scalars alone: the operation's name picks the instance of Scalars, so a
// message whose fields already stand in the operation's order needs no handler function.
#define SCALARS(format, op) RECV(format, Scalars<&ChCliMsgOps::op>)

// One entry per message in rising order of id, from 49 to 254 without 79, 85, 127 and 142: 206 - 4
// = 202. The id itself is the first element of each format, and the format's length is taken from
// its array, so a changed format needs no change here.
const MsgRecvDef kRecvTable[] = {
    RECV(kSummaryCreate, RecvSummaryCreate),
    RECV(kSummaryName, RecvSummaryName),
    SCALARS(kSummaryValues, summaryValues),
    RECV(kTextShow, RecvTextShow),
    SCALARS(kPartyPlayerAgent, partyPlayerAgent),
    SCALARS(kAgentEvent54, agentEvent54),
    SCALARS(kAttribConfirm, attribConfirm),
    SCALARS(kAttribCreate, attribCreate),
    SCALARS(kAttribSetPoints, attribSetPoints),
    SCALARS(kAttribSetSecondPoints, attribSetSecondPoints),
    RECV(kAttribSetAll, RecvAttribSetAll),
    SCALARS(kAttribSetOne, attribSetOne),
    RECV(kTextShowCoded, RecvTextShowCoded),
    SCALARS(kAgentLeft, agentLeft),
    SCALARS(kBuffSourceAdd, buffSourceAdd),
    SCALARS(kBuffSourceRemove, buffSourceRemove),
    SCALARS(kBuffTargetAdd, buffTargetAdd),
    SCALARS(kBuffTargetAddTimed, buffTargetAddTimed),
    SCALARS(kBuffTargetExtendTimed, buffTargetExtendTimed),
    SCALARS(kBuffTargetRemove, buffTargetRemove),
    SCALARS(kEvent69, event69),
    RECV(kEvent70, RecvEvent70),
    RECV(kEvent71, RecvEvent71),
    SCALARS(kAgentByte72, agentByte72),
    RECV(kQuestAdd, RecvQuestAdd),
    SCALARS(kQuestCompleted, questCompleted),
    RECV(kQuestCompletedBits, RecvQuestCompletedBits),
    RECV(kQuestTexts, RecvQuestTexts),
    RECV(kQuestMarker, RecvQuestPosition<&ChCliMsgOps::questMarker>),
    SCALARS(kNoticeRecord78, noticeRecord78),
    RECV(kQuestAddUnmarked, RecvQuestAddUnmarked),
    RECV(kQuestMarkerMoved, RecvQuestPosition<&ChCliMsgOps::questMarkerMoved>),
    SCALARS(kQuestRemoved, questRemoved),
    RECV(kQuestSetActive, RecvQuestPosition<&ChCliMsgOps::questSetActive>),
    RECV(kQuestText2, RecvQuestText2),
    RECV(kNpcRecord, RecvNpcRecord),
    RECV(kNpcComposite, RecvNpcComposite),
    RECV(kPlayerName, RecvPlayerName),
    RECV(kPlayerRecord, RecvPlayerRecord),
    SCALARS(kPlayerCleared, playerCleared),
    SCALARS(kPresentationFlags, presentationFlags),
    SCALARS(kOwnAgentEvent92, ownAgentEvent92),
    RECV(kTextFragment, RecvTextFragment),
    SCALARS(kChatFromPlayer, chatFromPlayer),
    RECV(kChatFromAgent, RecvChatFromAgent),
    RECV(kChatFromName, RecvChatFromName),
    SCALARS(kChatFromPlayer2, chatFromPlayer2),
    SCALARS(kHeroPetSetAiMode, heroPetSetAiMode),
    SCALARS(kHeroPetSetTarget, heroPetSetTarget),
    SCALARS(kSkillBarSetSlotFlag, skillBarSetSlotFlag),
    SCALARS(kSkillBarSetSlotFlags, skillBarSetSlotFlags),
    RECV(kCommandMoveToPoint, RecvCommandMoveToPoint),
    RECV(kReportedPosition, RecvReportedPosition),
    SCALARS(kSkillActivationBegin, skillActivationBegin),
    SCALARS(kSkillActivationEnd, skillActivationEnd),
    SCALARS(kFileRequest, fileRequest),
    SCALARS(kEvent107, event107),
    SCALARS(kNoticeRecord108, noticeRecord108),
    RECV(kHeldItemsHands, RecvHeldItemsHands),
    RECV(kHeldItemsAll, RecvHeldItemsAll),
    SCALARS(kHeldItemSet, heldItemSet),
    SCALARS(kValue112, value112),
    SCALARS(kAgentListed, agentListed),
    SCALARS(kHeroActivate, heroActivate),
    RECV(kHeroDataShort, RecvHeroDataShort),
    RECV(kHeroData, RecvHeroData),
    SCALARS(kHeroDeactivate, heroDeactivate),
    SCALARS(kHeroDisable, heroDisable),
    SCALARS(kHeroEnable, heroEnable),
    RECV(kHeroList, RecvHeroList),
    SCALARS(kHeroSetValue2, heroSetValue2),
    RECV(kTimedNotice, RecvTimedNotice),
    SCALARS(kTimedNoticeEnd, timedNoticeEnd),
    SCALARS(kValue124, value124),
    SCALARS(kValue125, value125),
    RECV(kTextEvent126, RecvTextEvent126),
    RECV(kChoiceFragment, RecvChoiceFragment),
    SCALARS(kAgentChosen, agentChosen),
    SCALARS(kAgentSkill, agentSkill),
    RECV(kAgentKindEvent, RecvAgentKindEvent),
    RECV(kListAAppend, RecvListAAppend),
    SCALARS(kListAHandOver, listAHandOver),
    SCALARS(kListsHandOver, listsHandOver),
    RECV(kTargetInfo, RecvTargetInfo),
    SCALARS(kAgentViewEvent136, agentViewEvent136),
    RECV(kAgentViewEvent137, RecvAgentViewEvent137),
    RECV(kExploredData, RecvExploredData),
    RECV(kExploredBegin, RecvExploredBegin),
    RECV(kExploredReveal, RecvExploredReveal),
    RECV(kMarkerSet, RecvMarkerSet),
    SCALARS(kMarkerRemoved, markerRemoved),
    SCALARS(kMarkerKind, markerKind),
    SCALARS(kMarkerValue, markerValue),
    RECV(kPlayerPoints, RecvPlayerPoints),
    RECV(kPoint, RecvPoint),
    SCALARS(kKeyValueAdd, keyValueAdd),
    RECV(kMapBitsAssign, RecvMapBitsAssign),
    SCALARS(kMapBitChange, mapBitChange),
    SCALARS(kNoticeRecord151, noticeRecord151),
    RECV(kNoticeListHandOver, RecvNoticeListHandOver),
    SCALARS(kNoticeAppend, noticeAppend),
    SCALARS(kMapBitSet, mapBitSet),
    SCALARS(kAgentPackedWord, agentPackedWord),
    RECV(kAgentCustomName, RecvAgentCustomName),
    SCALARS(kMoraleSet, moraleSet),
    SCALARS(kAgentStateValues, agentStateValues),
    RECV(kAgentSpeech, RecvAgentSpeech),
    RECV(kAgentEventInt, RecvAgentEventSingle<&ChCliMsgOps::agentEventInt>),
    SCALARS(kAgentEventIntPair, agentEventInt),
    RECV(kAgentViewEvent162, RecvAgentViewEvent162),
    RECV(kAgentEventFloat, RecvAgentEventSingle<&ChCliMsgOps::agentEventFloat>),
    SCALARS(kAgentEventFloatPair, agentEventFloat),
    RECV(kAgentViewEvent165, RecvAgentViewEvent165),
    RECV(kAgentText, RecvAgentText),
    SCALARS(kAgentProfessions, agentProfessions),
    SCALARS(kAgentViewEvent168, agentViewEvent168),
    RECV(kSoundAtPosition, RecvSoundAtPosition),
    SCALARS(kAgentViewFile, agentViewFile),
    SCALARS(kNpcAgent, npcAgent),
    SCALARS(kNamedValuesClear, namedValuesClear),
    SCALARS(kObserverFocusAgent, observerFocusAgent),
    SCALARS(kObserverFocusMarker, observerFocusMarker),
    SCALARS(kAgentCharacterOverride, agentCharacterOverride),
    RECV(kOwnName, RecvOwnName),
    SCALARS(kPlayerGroup, playerGroup),
    SCALARS(kPlayerLeader, playerLeader),
    RECV(kPetAdd, RecvPetAdd),
    SCALARS(kPetRemove, petRemove),
    RECV(kPetRename, RecvPetRename),
    RECV(kServerPreferences, RecvServerPreferences),
    SCALARS(kProfessionSecondaryBits, professionSecondaryBits),
    SCALARS(kProfessionSet, professionSet),
    SCALARS(kEvent185, event185),
    RECV(kNamedValueAdd, RecvNamedValueAdd),
    SCALARS(kNamedValuesFree, namedValuesFree),
    RECV(kLabelledEntryInsert, RecvLabelledEntryInsert),
    SCALARS(kLabelledEntryFlag, labelledEntryFlag),
    RECV(kLabelledEntryText, RecvLabelledEntryText),
    SCALARS(kAgentViewEvent191, agentViewEvent191),
    RECV(kScoreWords, RecvScoreWords),
    RECV(kEvent193, RecvEvent193),
    SCALARS(kScoreReset, scoreReset),
    SCALARS(kScoreAppend, scoreAppend),
    SCALARS(kSpeakerEvent, speakerEvent),
    SCALARS(kSpeaker, speaker),
    RECV(kSpeakerText, RecvSpeakerText),
    SCALARS(kDialogueValue, dialogueValue),
    RECV(kSpeakerValues, RecvSpeakerValues),
    SCALARS(kSpeakerPair, speakerPair),
    SCALARS(kSpeakerByte, speakerByte),
    SCALARS(kSpeakerListA, speakerListA),
    SCALARS(kSpeakerPairs, speakerPairs),
    SCALARS(kDialogueKind, dialogueKind),
    SCALARS(kSpeakerTriple, speakerTriple),
    SCALARS(kDialoguePair, dialoguePair),
    SCALARS(kSkillChargeGain, skillChargeGain),
    SCALARS(kSkillChargeClear, skillChargeClear),
    SCALARS(kSkillChargeSet, skillChargeSet),
    SCALARS(kSkillChargeUse, skillChargeUse),
    RECV(kSkillUnlockedAssign, RecvSkillUnlockedAssign),
    SCALARS(kListsHandOverBoth, listsHandOverBoth),
    SCALARS(kDialogueSignal, dialogueSignal),
    SCALARS(kSkillAvailableReplace, skillAvailableReplace),
    RECV(kListAAppend8, RecvListAAppend),
    RECV(kListBAppend4, RecvListBAppend),
    SCALARS(kSkillBarSetSlot, skillBarSetSlot),
    RECV(kSkillBarSet, RecvSkillBarSet),
    RECV(kSkillAvailableAssign, RecvSkillAvailableAssign),
    SCALARS(kSkillAvailableAdd, skillAvailableAdd),
    SCALARS(kSkillAvailableSetCount, skillAvailableSetCount),
    SCALARS(kSkillAvailableRemove, skillAvailableRemove),
    SCALARS(kPreferenceValues, preferenceValues),
    RECV(kListAppendBySelector, RecvListAppendBySelector),
    SCALARS(kListsHandOverKind, listsHandOverKind),
    SCALARS(kSkillPendingRemove, skillPendingRemove),
    SCALARS(kSkillPendingRemove2, skillPendingRemove),
    SCALARS(kSkillPendingAdd, skillPendingAdd),
    SCALARS(kSkillRechargeStart, skillRechargeStart),
    SCALARS(kSkillRechargeEnd, skillRechargeEnd),
    SCALARS(kSkillRechargeDisable, skillRechargeDisable),
    SCALARS(kSkillRechargeResume, skillRechargeResume),
    RECV(kCounters, RecvCounters),
    SCALARS(kCounter235, counter235),
    SCALARS(kCounter236, counter236),
    SCALARS(kCounter237, counter237),
    SCALARS(kCounter238, counter238),
    SCALARS(kCounterAdd, counterAdd),
    SCALARS(kCharFlags, charFlags),
    SCALARS(kAgentStateValue241, agentStateValue241),
    SCALARS(kAgentStateValue242, agentStateValue242),
    SCALARS(kOwnAllegiance, ownAllegiance),
    RECV(kTitledValue, RecvTitledValue),
    SCALARS(kPlayerValue245, playerValue245),
    SCALARS(kSlotValue, slotValue),
    RECV(kSlotSet, RecvSlotSet),
    SCALARS(kEvent248, event248),
    SCALARS(kRemoveAgentRecords, removeAgentRecords),
    RECV(kListBAppend, RecvListBAppend),
    RECV(kBitArray251, RecvBitArray251),
    SCALARS(kBitArray251Set, bitArray251Set),
    SCALARS(kPair253, pair253),
    RECV(kEvent254, RecvEvent254),
};

#undef SCALARS
#undef RECV

// Catches an entry added or lost without the constant that CharMsgRegister passes to the channel;
// it does not see a wrong id or a swapped handler.
static_assert(std::size(kRecvTable) == CHAR_MSG_RECV_COUNT);

}  // namespace

// Keeps the pointer and not a copy, so the table must outlive its use here. Null goes back to the
// trace operations.
void ChCliMsgSetOps(const ChCliMsgOps* ops) {
    s_ops = ops ? ops : ChCliMsgTraceOps();
}

// Returns the table in use, the trace operations if none was set.
const ChCliMsgOps* ChCliMsgGetOps() {
    return s_ops;
}

// The array has static storage, so the pointer stays valid for the whole run; its length is
// CHAR_MSG_RECV_COUNT.
const MsgRecvDef* CharMsgRecvTable() {
    return kRecvTable;
}
