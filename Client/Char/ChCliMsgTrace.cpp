// Handler operations that write what they receive as one trace line: the
// default table until the operations themselves land, and the seam through
// which tests and tools watch the dispatch.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Client/Char/ChCliMsgOps.h"

namespace {

// The sink and its user pointer are the only mutable state here. A Line asks once, when it is
// made, whether a sink is set; if so it gathers the operation's name and arguments as text and
// passes the finished line to the sink as it is destroyed. With no sink the operations still run,
// but leave nothing behind. Both are plain variables without a lock, so the sink has to be set on
// the thread that runs the operations, or while none of them is running.
ChCliTraceSink s_sink = nullptr;
// Stored as given and passed back as the sink's first argument. Nothing here reads or frees it, so
// what it points to must live until another sink is set.
void* s_user = nullptr;

// Nine significant digits are enough to tell any two different floats apart, so a changed value
// always changes the line. The price is that 0.1f reads 0.100000001, while 1.0f is simply 1.
std::string Real(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

std::string Quote(const char16_t* s) {
    // Null is written without quotes, which keeps it apart from an empty text, written as two
    // quotes, and from a text that spells null.
    if (!s)
        return "null";
    std::string t = "\"";
    for (; *s; ++s) {
        // Widened to u32 so that the range tests and the %04x below work on an unsigned number.
        const u32 u = *s;
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            t += char(u);
        } else {
            // Six characters and the terminator need seven bytes; a char16_t never takes more than
            // four hex digits.
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", u);
            t += b;
        }
    }
    return t + "\"";
}

// open, each element as text, close.
template <class F>
std::string Join(const char* open, u32 n, F element, const char* close) {
    // With n at 0 element is never called and the result is just the two brackets. An array
    // pointer may therefore be null when its count is 0.
    std::string t = open;
    // The comma goes before each element but the first, so three elements 7, 8 and 9 in square
    // brackets give [7,8,9] with no comma at the end.
    for (u32 i = 0; i < n; ++i)
        t += (i ? "," : "") + element(i);
    return t + close;
}

// A record passed by address, as its 32-bit words.
std::string RecordWords(const void* record, u32 n) {
    // Reads 4 * n bytes from the record, so n must not exceed its size in words. Words appear in
    // memory order and as unsigned decimals whatever the field's type: a float field holding 1.0
    // reads 1065353216.
    return Join("{", n, [&](u32 i) {
        u32 w;
        // memcpy lets the record be of any type and alignment; reading it through a u32 pointer
        // would break the aliasing rules.
        std::memcpy(&w, static_cast<const u8*>(record) + 4 * i, 4);
        return std::to_string(w);
    }, "}");
}

// One line, written to the sink when the call ends. While no sink listens
// a call is a test of a flag: the text is built out of line.
class Line {
public:
    // The flag is taken once, so a line is either built whole or not at all. Send reads s_sink
    // again at the end, so the sink must not be set to null while a Line is alive.
    explicit Line(const char* op) : on_(s_sink != nullptr) {
        if (on_)
            Start(op);
    }
    // Sending from the destructor lets an operation be a single statement: the temporary Line
    // lives to the end of the full expression, so all the chained calls have added their text by
    // then. A named Line sends when its function returns.
    ~Line() {
        if (on_)
            Send();
    }
    // A copy would send the same line a second time from its own destructor.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Each of these short calls tests the flag and hands over to its Put counterpart only while
    // on. The chain goes on either way, because the Line itself is returned. Pointers are not
    // touched while off, so whether an argument is readable only matters with a sink set.
    Line& U(u32 v) { return on_ ? PutU(v) : *this; }
    // A text may be null here; Quote has a form for it.
    Line& S(const char16_t* s) { return on_ ? PutS(s) : *this; }
    // [elements]; the count is passed before it or implied.
    Line& List(u32 n, const u32* p) { return on_ ? PutList(n, p) : *this; }
    // Writes the count as its own token and then the list: three values 7, 8 and 9 add 3 [7,8,9].
    // Use List instead when the count is fixed or already written, or it would appear twice.
    Line& Array(u32 n, const u32* p) { return U(n).List(n, p); }
    // Unlike List, this writes its own count, and so does Points.
    Line& Bytes(u32 n, const u8* p) { return on_ ? PutBytes(n, p) : *this; }
    // Takes the record first and the count second, the other way round from List, and writes no
    // count. Floats has the same order.
    Line& Words(const void* record, u32 n) { return on_ ? PutWords(record, n) : *this; }
    Line& Pos(const AgentPos* p) { return on_ ? PutPos(p) : *this; }
    Line& Pair(ChCliPair p) { return on_ ? PutPair(p) : *this; }
    Line& Point(ChCliPoint p) { return on_ ? PutPoint(p) : *this; }
    Line& Points(u32 n, const ChCliPoint* p) { return on_ ? PutPoints(n, p) : *this; }
    Line& Floats(const float* v, u32 n) { return on_ ? PutFloats(v, n) : *this; }
    // Every token ends up here, and the blank before it is the only separator between tokens. The
    // flag is tested again since operations may call this directly, and text_ holds no string
    // while off.
    Line& Raw(const std::string& token) {
        if (on_)
            *text_ += " " + token;
        return *this;
    }
    // For operations that must build a token themselves before passing it to Raw. Arguments are
    // evaluated before the call, so without this test they would do the work with no sink set.
    bool On() const { return on_; }

private:
    // The line starts with the bare operation name, so AttribSetOne with 5, 2, 3 and 10 becomes
    // AttribSetOne 5 2 3 10.
    [[gnu::noinline]] void Start(const char* op) { text_.emplace(op); }
    // The pointer handed over belongs to this Line and dies with it right after the call. A sink
    // that wants to keep the text has to copy it.
    [[gnu::noinline]] void Send() { s_sink(s_user, text_->c_str()); }
    [[gnu::noinline]] Line& PutU(u32 v) { return Raw(std::to_string(v)); }
    [[gnu::noinline]] Line& PutS(const char16_t* s) { return Raw(Quote(s)); }
    [[gnu::noinline]] Line& PutList(u32 n, const u32* p) {
        return Raw(Join("[", n, [&](u32 i) { return std::to_string(p[i]); }, "]"));
    }
    // The elements are printed as numbers, not characters: to_string has no overload for u8, so
    // each byte is promoted to int. Two bytes 65 and 10 give 2 [65,10].
    [[gnu::noinline]] Line& PutBytes(u32 n, const u8* p) {
        return U(n).Raw(Join("[", n, [&](u32 i) { return std::to_string(p[i]); }, "]"));
    }
    [[gnu::noinline]] Line& PutWords(const void* record, u32 n) { return Raw(RecordWords(record, n)); }
    // The node pointer is reduced to whether it is set, since an address would differ from run to
    // run and make traces impossible to compare. A position at 10.5, -3 on plane 0 with a node
    // reads {10.5,-3,0,node}. The position itself must not be null while a sink is set.
    [[gnu::noinline]] Line& PutPos(const AgentPos* p) {
        return Raw("{" + Real(p->x) + "," + Real(p->y) + "," + std::to_string(p->plane) + "," +
                   (p->node ? "node" : "0") + "}");
    }
    // Passed by value, so unlike Pos there is no pointer to check. Pairs and points share the form
    // {1,2}; the reader tells them apart by the operation's name.
    [[gnu::noinline]] Line& PutPair(ChCliPair p) {
        return Raw("{" + std::to_string(p.a) + "," + std::to_string(p.b) + "}");
    }
    [[gnu::noinline]] Line& PutPoint(ChCliPoint p) {
        return Raw("{" + std::to_string(p.x) + "," + std::to_string(p.y) + "}");
    }
    // The count comes first, then the points in one list: two points give 2 [{4,5},{6,7}].
    [[gnu::noinline]] Line& PutPoints(u32 n, const ChCliPoint* p) {
        return U(n).Raw(Join("[", n, [&](u32 i) {
            return "{" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + "}";
        }, "]"));
    }
    // Braces rather than square brackets, because the values are the parts of one vector and not a
    // list of variable length.
    [[gnu::noinline]] Line& PutFloats(const float* v, u32 n) {
        return Raw(Join("{", n, [&](u32 i) { return Real(v[i]); }, "}"));
    }

    // Fixed for the life of the Line. It must agree with text_: true exactly when text_ holds a
    // string.
    bool on_;
    // Being optional, it constructs no string while off, so a Line without a sink has nothing to
    // allocate or release.
    std::optional<std::string> text_;  // only while on
};

// --- Attributes
void AttribConfirm(u32 a, u32 id) { Line("AttribConfirm").U(a).U(id); }
void AttribCreate(u32 a, u32 p, u32 s) { Line("AttribCreate").U(a).U(p).U(s); }
void AttribSetPoints(u32 a, u32 p) { Line("AttribSetPoints").U(a).U(p); }
void AttribSetSecondPoints(u32 a, u32 s) { Line("AttribSetSecondPoints").U(a).U(s); }
// One count serves all three arrays and is written once, so each must hold m entries. With m at 2
// the line ends like 2 [1,2] [3,4] [5,6], where the first entries of the three lists belong
// together.
void AttribSetAll(u32 a, u32 m, const u32* ids, const u32* ranks, const u32* values) {
    Line("AttribSetAll").U(a).U(m).List(m, ids).List(m, ranks).List(m, values);
}
void AttribSetOne(u32 a, u32 at, u32 r, u32 v) { Line("AttribSetOne").U(a).U(at).U(r).U(v); }

// --- Effects on agents
void BuffSourceAdd(u32 a, u32 t, u32 s, u32 v, u32 e) { Line("BuffSourceAdd").U(a).U(t).U(s).U(v).U(e); }
void BuffSourceRemove(u32 a, u32 e) { Line("BuffSourceRemove").U(a).U(e); }
void BuffTargetAdd(u32 a, u32 s, u32 sk, u32 v, u32 e) { Line("BuffTargetAdd").U(a).U(s).U(sk).U(v).U(e); }
// The tokens follow the parameter order, and the last one is d. As the line carries no field
// names, reordering them would change the meaning of a trace without any visible sign.
void BuffTargetAddTimed(u32 a, u32 s, u32 v, u32 e, u32 d) {
    Line("BuffTargetAddTimed").U(a).U(s).U(v).U(e).U(d);
}
void BuffTargetExtendTimed(u32 a, u32 v, u32 e, u32 d) { Line("BuffTargetExtendTimed").U(a).U(v).U(e).U(d); }
void BuffTargetRemove(u32 a, u32 e) { Line("BuffTargetRemove").U(a).U(e); }

// --- Skills and skill bars
void SkillBarSetSlotFlag(u32 a, u32 s, u32 f) { Line("SkillBarSetSlotFlag").U(a).U(s).U(f); }
void SkillBarSetSlotFlags(u32 a, u32 f) { Line("SkillBarSetSlotFlags").U(a).U(f); }
void SkillActivationBegin(u32 a, u32 s, u32 c) { Line("SkillActivationBegin").U(a).U(s).U(c); }
void SkillActivationEnd(u32 a) { Line("SkillActivationEnd").U(a); }
void SkillChargeGain(u32 a, u32 v) { Line("SkillChargeGain").U(a).U(v); }
void SkillChargeClear(u32 a) { Line("SkillChargeClear").U(a); }
void SkillChargeSet(u32 a, u32 s, u32 c, u32 ch) { Line("SkillChargeSet").U(a).U(s).U(c).U(ch); }
void SkillChargeUse(u32 a, u32 s, u32 c) { Line("SkillChargeUse").U(a).U(s).U(c); }
// The count arrives in bytes and is written as such, while the list holds whole 32-bit words: 12
// bytes give 12 and three words. The division drops a remainder, so 10 bytes show two words.
void SkillUnlockedAssign(u32 bytes, const u32* w) { Line("SkillUnlockedAssign").U(bytes).List(bytes / 4, w); }
void SkillAvailableReplace(u32 o, u32 n, u32 c) { Line("SkillAvailableReplace").U(o).U(n).U(c); }
void SkillBarSetSlot(u32 a, u32 sl, u32 s, u32 c) { Line("SkillBarSetSlot").U(a).U(sl).U(s).U(c); }
// Both arrays hold n entries. The flag argument f follows them, so it is the last token and not
// part of either list.
void SkillBarSet(u32 a, u32 n, const u32* skills, const u32* copies, u32 f) {
    Line("SkillBarSet").U(a).U(n).List(n, skills).List(n, copies).U(f);
}
// Here the count is in words, not bytes as in SkillUnlockedAssign, so it goes to Array undivided.
void SkillAvailableAssign(u32 n, const u32* bits) { Line("SkillAvailableAssign").Array(n, bits); }
void SkillAvailableAdd(u32 s, u32 c) { Line("SkillAvailableAdd").U(s).U(c); }
void SkillAvailableSetCount(u32 s, u32 c) { Line("SkillAvailableSetCount").U(s).U(c); }
void SkillAvailableRemove(u32 s) { Line("SkillAvailableRemove").U(s); }
void SkillPendingRemove(u32 a, u32 s, u32 c) { Line("SkillPendingRemove").U(a).U(s).U(c); }
void SkillPendingAdd(u32 a, u32 s, u32 c) { Line("SkillPendingAdd").U(a).U(s).U(c); }
void SkillRechargeStart(u32 a, u32 s, u32 c, u32 sec) { Line("SkillRechargeStart").U(a).U(s).U(c).U(sec); }
void SkillRechargeEnd(u32 a, u32 s, u32 c) { Line("SkillRechargeEnd").U(a).U(s).U(c); }
void SkillRechargeDisable(u32 a, u32 s, u32 c) { Line("SkillRechargeDisable").U(a).U(s).U(c); }
// The last two tokens, r and t, are plain unsigned numbers like the rest; nothing is converted or
// compared with a clock here.
void SkillRechargeResume(u32 a, u32 s, u32 c, u32 r, u32 t) {
    Line("SkillRechargeResume").U(a).U(s).U(c).U(r).U(t);
}

// --- Heroes and pets
void HeroPetSetAiMode(u32 a, u32 m) { Line("HeroPetSetAiMode").U(a).U(m); }
void HeroPetSetTarget(u32 a, u32 t) { Line("HeroPetSetTarget").U(a).U(t); }
// The position is written by its contents. The pointer is only read during the call and is not
// kept.
void CommandMoveToPoint(u32 a, const AgentPos* p) { Line("CommandMoveToPoint").U(a).Pos(p); }
void HeroActivate(u32 h, u32 a, u32 i, u32 m) { Line("HeroActivate").U(h).U(a).U(i).U(m); }
// Both arrays must hold five entries. Their length is fixed, so no count is written and the line
// always has nine numbers, two lists and the name.
void HeroDataAdd(u32 h, u32 level, u32 p, u32 s, u32 v1, u32 v2, u32 flag, u32 disabled, u32 mode,
                 const u32* appearance, const u32* colours, const char16_t* name) {
    Line("HeroDataAdd").U(h).U(level).U(p).U(s).U(v1).U(v2).U(flag).U(disabled).U(mode)
        .List(5, appearance).List(5, colours).S(name);
}
void HeroDeactivate(u32 a) { Line("HeroDeactivate").U(a); }
void HeroDisable(u32 h) { Line("HeroDisable").U(h); }
void HeroEnable(u32 h) { Line("HeroEnable").U(h); }
void HeroSetValue2(u32 h, u32 v) { Line("HeroSetValue2").U(h).U(v); }
// The name stands in the middle, between p and v1. Blanks inside it are kept as they are, so a
// reader that splits the line at blanks must respect the quotes.
void PetAdd(u32 o, u32 p, const char16_t* n, u32 v1, u32 v2, u32 m) {
    Line("PetAdd").U(o).U(p).S(n).U(v1).U(v2).U(m);
}
void PetRemove(u32 o) { Line("PetRemove").U(o); }
void PetRename(u32 o, const char16_t* n) { Line("PetRename").U(o).S(n); }

// --- Professions
void ProfessionSecondaryBits(u32 a, u32 b) { Line("ProfessionSecondaryBits").U(a).U(b); }
void ProfessionSet(u32 a, u32 p, u32 s, u32 f) { Line("ProfessionSet").U(a).U(p).U(s).U(f); }

// --- Morale, observer and scores
void MoraleSet(u32 a, u32 v) { Line("MoraleSet").U(a).U(v); }
void ObserverFocusAgent(u32 a, u32 f) { Line("ObserverFocusAgent").U(a).U(f); }
void ObserverFocusMarker(u32 m, u32 f) { Line("ObserverFocusMarker").U(m).U(f); }
// With n at 0 this reads ScoreWords 0 [], so an empty message still leaves a complete line.
void ScoreWords(u32 n, const u32* w) { Line("ScoreWords").Array(n, w); }
void ScoreReset(u32 a, u32 b) { Line("ScoreReset").U(a).U(b); }
void ScoreAppend(u32 a, u32 b) { Line("ScoreAppend").U(a).U(b); }

// --- Players, NPCs and names
void PartyPlayerAgent(u32 p, u32 a) { Line("PartyPlayerAgent").U(p).U(a); }
void AgentLeft(u32 a) { Line("AgentLeft").U(a); }
// Eight words means that 32 bytes are read from the record, so ChCliCharRecord must be at least
// that large. If its layout changes, this count and the one in PlayerRecord have to follow.
void NpcRecord(u32 n, const ChCliCharRecord* r, const char16_t* name) {
    Line("NpcRecord").U(n).Words(r, 8).S(name);
}
// The number n comes first and the list's own count second: two ids for number 40 read
// NpcComposite 40 2 [8,9].
void NpcComposite(u32 n, u32 count, const u32* ids) { Line("NpcComposite").U(n).Array(count, ids); }
void PlayerName(u32 p, const char16_t* n) { Line("PlayerName").U(p).S(n); }
// Player and agent come before the record, so the braces are the third argument here but the
// second in NpcRecord.
void PlayerRecord(u32 p, u32 a, const ChCliCharRecord* r, const char16_t* n) {
    Line("PlayerRecord").U(p).U(a).Words(r, 8).S(n);
}
void PlayerCleared(u32 p) { Line("PlayerCleared").U(p); }
void AgentListed(u32 a) { Line("AgentListed").U(a); }
void AgentPackedWord(u32 a, u32 v) { Line("AgentPackedWord").U(a).U(v); }
void AgentCustomName(u32 a, const char16_t* n) { Line("AgentCustomName").U(a).S(n); }
void AgentProfessions(u32 a, u32 p, u32 s) { Line("AgentProfessions").U(a).U(p).U(s); }
void NpcAgent(u32 a, u32 al, u32 c) { Line("NpcAgent").U(a).U(al).U(c); }
void AgentCharacterOverride(u32 a, u32 n) { Line("AgentCharacterOverride").U(a).U(n); }
void OwnName(const char16_t* n) { Line("OwnName").S(n); }
void PlayerGroup(u32 p, u32 g) { Line("PlayerGroup").U(p).U(g); }
void PlayerLeader(u32 p, u32 l) { Line("PlayerLeader").U(p).U(l); }
void OwnAllegiance(u32 a) { Line("OwnAllegiance").U(a); }
void PlayerValue245(u32 p, u32 v) { Line("PlayerValue245").U(p).U(v); }

// --- Texts, chat lines and dialogue
void TextShow(const char16_t* t) { Line("TextShow").S(t); }
// Two texts in a row; either may be null and is then written as null, so the positions of f and v
// stay the same.
void TextShowCoded(const char16_t* c, const char16_t* t, u32 f, u32 v) {
    Line("TextShowCoded").S(c).S(t).U(f).U(v);
}
void TextFragment(const char16_t* t) { Line("TextFragment").S(t); }
void ChatFromPlayer(u32 p, u32 c) { Line("ChatFromPlayer").U(p).U(c); }
void ChatFromAgent(u32 a, const char16_t* code, u32 c) { Line("ChatFromAgent").U(a).S(code).U(c); }
void ChatFromName(const char16_t* s, const char16_t* code, u32 c) { Line("ChatFromName").S(s).S(code).U(c); }
void ChatFromPlayer2(u32 p, u32 c) { Line("ChatFromPlayer2").U(p).U(c); }
void ChoiceFragment(const char16_t* t) { Line("ChoiceFragment").S(t); }
void AgentChosen(u32 a) { Line("AgentChosen").U(a); }
// Only the elements of this one call appear. Nothing is gathered between calls, so a list sent in
// several parts shows as several lines, up to the matching hand-over line.
void ListAAppend(u32 n, const u32* v) { Line("ListAAppend").Array(n, v); }
void ListAHandOver(u32 k) { Line("ListAHandOver").U(k); }
void ListsHandOver(u32 k) { Line("ListsHandOver").U(k); }
// Name and text are separate quoted tokens, in that order.
void AgentSpeech(u32 a, const char16_t* n, const char16_t* t, u32 f) {
    Line("AgentSpeech").U(a).S(n).S(t).U(f);
}
void AgentText(u32 a, const char16_t* t) { Line("AgentText").U(a).S(t); }
void SpeakerEvent(u32 k, u32 v) { Line("SpeakerEvent").U(k).U(v); }
void Speaker(u32 a) { Line("Speaker").U(a); }
void SpeakerText(u32 k, const char16_t* t) { Line("SpeakerText").U(k).S(t); }
void DialogueValue(u32 k, u32 v) { Line("DialogueValue").U(k).U(v); }
// The count belongs to the list and not to v: k 1, v 7 and two values read SpeakerValues 1 7 2
// [4,5].
void SpeakerValues(u32 k, u32 v, u32 n, const u32* values) { Line("SpeakerValues").U(k).U(v).Array(n, values); }
void SpeakerPair(u32 k, u32 a, u32 b) { Line("SpeakerPair").U(k).U(a).U(b); }
void SpeakerByte(u32 k, u32 v) { Line("SpeakerByte").U(k).U(v); }
void SpeakerListA(u32 k, u32 v) { Line("SpeakerListA").U(k).U(v); }
void SpeakerPairs(u32 k) { Line("SpeakerPairs").U(k); }
void DialogueKind(u32 k) { Line("DialogueKind").U(k); }
void SpeakerTriple(u32 k, u32 a, u32 b, u32 c) { Line("SpeakerTriple").U(k).U(a).U(b).U(c); }
void DialoguePair(u32 a, u32 b) { Line("DialoguePair").U(a).U(b); }
// Without arguments the line is the operation's name alone. The temporary is made and destroyed in
// the same statement, which is what sends it.
void ListsHandOverBoth() { Line("ListsHandOverBoth"); }
void DialogueSignal() { Line("DialogueSignal"); }
void ListBAppend(u32 n, const u32* v) { Line("ListBAppend").Array(n, v); }
// b precedes the count, so the first number is the selector and the second the length of the list.
void ListAppendBySelector(u32 b, u32 n, const u32* v) { Line("ListAppendBySelector").U(b).Array(n, v); }
void ListsHandOverKind(u32 k) { Line("ListsHandOverKind").U(k); }

// --- Quests, map markers and reported positions
void QuestAdd(u32 q, const AgentPos* m, u32 map, u32 f, const char16_t* t1, const char16_t* t2,
              const char16_t* t3, u32 v) {
    Line("QuestAdd").U(q).Pos(m).U(map).U(f).S(t1).S(t2).S(t3).U(v);
}
void QuestCompleted(u32 q) { Line("QuestCompleted").U(q); }
// As in SkillUnlockedAssign, the first number counts bytes and the list holds a quarter as many
// words.
void QuestCompletedBits(u32 bytes, const u32* w) { Line("QuestCompletedBits").U(bytes).List(bytes / 4, w); }
void QuestTexts(u32 q, const char16_t* t1, const char16_t* t2) { Line("QuestTexts").U(q).S(t1).S(t2); }
void QuestMarker(u32 q, const AgentPos* m, u32 map) { Line("QuestMarker").U(q).Pos(m).U(map); }
// Writes the same fields as QuestAdd without the position and the map, so the tokens after the
// quest number do not line up between the two operations.
void QuestAddUnmarked(u32 q, u32 f, const char16_t* t1, const char16_t* t2, const char16_t* t3, u32 v) {
    Line("QuestAddUnmarked").U(q).U(f).S(t1).S(t2).S(t3).U(v);
}
void QuestMarkerMoved(u32 q, const AgentPos* m, u32 map) { Line("QuestMarkerMoved").U(q).Pos(m).U(map); }
void QuestRemoved(u32 q) { Line("QuestRemoved").U(q); }
void QuestSetActive(u32 q, const AgentPos* m, u32 map) { Line("QuestSetActive").U(q).Pos(m).U(map); }
void QuestText2(u32 q, const char16_t* t) { Line("QuestText2").U(q).S(t); }
void ReportedPosition(const AgentPos* p) { Line("ReportedPosition").Pos(p); }
// The position is a single token in braces, so k, v1 and v2 follow it as tokens of their own.
void MarkerSet(u32 m, const AgentPos* p, u32 k, u32 v1, u32 v2, const char16_t* l) {
    Line("MarkerSet").U(m).Pos(p).U(k).U(v1).U(v2).S(l);
}
void MarkerRemoved(u32 m) { Line("MarkerRemoved").U(m); }
void MarkerKind(u32 m, u32 k) { Line("MarkerKind").U(m).U(k); }
void MarkerValue(u32 m, u32 v) { Line("MarkerValue").U(m).U(v); }
// Three numbers stand before the list: p, v and the count that Points adds. One point gives
// PlayerPoints 3 1 1 [{4,5}].
void PlayerPoints(u32 p, u32 v, u32 n, const ChCliPoint* pts) { Line("PlayerPoints").U(p).U(v).Points(n, pts); }
void Point(ChCliPoint p, u32 v) { Line("Point").Point(p).U(v); }

// --- Progress counters, flags and map state
void ExploredData(u32 n, const u32* w) { Line("ExploredData").Array(n, w); }
// The pair is one token in braces, followed by b as a plain number.
void ExploredBegin(ChCliPair s, u32 b) { Line("ExploredBegin").Pair(s).U(b); }
void ExploredReveal(ChCliPair c) { Line("ExploredReveal").Pair(c); }
// Five arrays, each with its own byte count written just before its list. The counts need not be
// equal, and an array of 0 bytes reads 0 [] so the later ones keep their place.
void MapBitsAssign(u32 b1, const u32* w1, u32 b2, const u32* w2, u32 b3, const u32* w3, u32 b4, const u32* w4,
                   u32 b5, const u32* w5) {
    Line("MapBitsAssign").U(b1).List(b1 / 4, w1).U(b2).List(b2 / 4, w2).U(b3).List(b3 / 4, w3).U(b4)
        .List(b4 / 4, w4).U(b5).List(b5 / 4, w5);
}
void MapBitChange(u32 m, u32 f) { Line("MapBitChange").U(m).U(f); }
void MapBitSet(u32 m, u32 f) { Line("MapBitSet").U(m).U(f); }
// The length is fixed at 15 and not written, so c must point to at least 15 values.
void Counters(const u32* c) { Line("Counters").List(15, c); }
void Counter235(u32 v) { Line("Counter235").U(v); }
void Counter236(u32 v) { Line("Counter236").U(v); }
void Counter237(u32 v) { Line("Counter237").U(v); }
void Counter238(u32 v) { Line("Counter238").U(v); }
void CounterAdd(u32 c, u32 d) { Line("CounterAdd").U(c).U(d); }
void CharFlags(u32 b, u32 m) { Line("CharFlags").U(b).U(m); }
void TitledValue(u32 n, ChCliPair v, const char16_t* c) { Line("TitledValue").U(n).Pair(v).S(c); }
void SlotValue(u32 s, u32 v) { Line("SlotValue").U(s).U(v); }
// v must hold eight values; they form one list between the slot number and the two texts.
void SlotSet(u32 s, const u32* v, const char16_t* c1, const char16_t* c2) {
    Line("SlotSet").U(s).List(8, v).S(c1).S(c2);
}
void BitArray251(u32 bytes, const u32* w) { Line("BitArray251").U(bytes).List(bytes / 4, w); }
void BitArray251Set(u32 b, u32 v1, u32 v2) { Line("BitArray251Set").U(b).U(v1).U(v2); }
void Pair253(u32 a, u32 b) { Line("Pair253").U(a).U(b); }

// --- Agent events and agent-view messages
void AgentEvent54(u32 a, u32 v1, u32 v2) { Line("AgentEvent54").U(a).U(v1).U(v2); }
void AgentByte72(u32 a, u32 v) { Line("AgentByte72").U(a).U(v); }
void OwnAgentEvent92(u32 a, u32 t, u32 v) { Line("OwnAgentEvent92").U(a).U(t).U(v); }
// Each of the three arrays must hold five values. They stay separate lists, so a difference
// between two traces shows which array it is in.
void TargetInfo(u32 id, u32 v1, u32 v2, const u32* v3, const u32* v8, const u32* v13) {
    Line("TargetInfo").U(id).U(v1).U(v2).List(5, v3).List(5, v8).List(5, v13);
}
void AgentViewEvent136(u32 id) { Line("AgentViewEvent136").U(id); }
// Reads three floats from p->x on and two from d->x on, which relies on the components following x
// directly in memory. A line may read AgentViewEvent137 9 {1,2,3} {0,1}.
void AgentViewEvent137(u32 id, const Vec3* p, const Vec2* d) {
    Line("AgentViewEvent137").U(id).Floats(&p->x, 3).Floats(&d->x, 2);
}
void AgentStateValues(u32 a, u32 v1, u32 v2) { Line("AgentStateValues").U(a).U(v1).U(v2); }
void AgentEventInt(u32 k, u32 a, u32 o, u32 v) { Line("AgentEventInt").U(k).U(a).U(o).U(v); }
void AgentViewEvent162(const AgentPos* p, u32 a, u32 v1, u32 v2, u32 v3) {
    Line("AgentViewEvent162").Pos(p).U(a).U(v1).U(v2).U(v3);
}
// v arrives as u32 and is written as an unsigned integer, just as in AgentEventInt. A value that
// carries a float's bits therefore shows those bits: 1065353216 stands for 1.0.
void AgentEventFloat(u32 k, u32 a, u32 o, u32 v) { Line("AgentEventFloat").U(k).U(a).U(o).U(v); }
// The agent comes before the position here, while in AgentViewEvent162 the position comes first.
void AgentViewEvent165(u32 a, const AgentPos* p, u32 v1, u32 v2, u32 v3, u32 f) {
    Line("AgentViewEvent165").U(a).Pos(p).U(v1).U(v2).U(v3).U(f);
}
void AgentViewEvent168(u32 a, u32 v1, u32 v2) { Line("AgentViewEvent168").U(a).U(v1).U(v2); }
void SoundAtPosition(const AgentPos* p, u32 f) { Line("SoundAtPosition").Pos(p).U(f); }
void AgentViewFile(u32 a, u32 f) { Line("AgentViewFile").U(a).U(f); }
void AgentViewEvent191(u32 a) { Line("AgentViewEvent191").U(a); }
void AgentStateValue241(u32 a, u32 v) { Line("AgentStateValue241").U(a).U(v); }
void AgentStateValue242(u32 a, u32 v) { Line("AgentStateValue242").U(a).U(v); }

// --- Held items
void HeldItemsHands(u32 a, const u32* items) { Line("HeldItemsHands").U(a).List(2, items); }
// The same form with nine items, so the array behind the pointer must be that long.
void HeldItemsAll(u32 a, const u32* items) { Line("HeldItemsAll").U(a).List(9, items); }
void HeldItemSet(u32 a, u32 s, u32 i) { Line("HeldItemSet").U(a).U(s).U(i); }

// --- Other handlers
void SummaryCreate(const char16_t* n, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    Line("SummaryCreate").S(n).U(v1).U(v2).U(v3).U(v4).U(v5).U(v6);
}
void SummaryName(const char16_t* n) { Line("SummaryName").S(n); }
void SummaryValues(u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    Line("SummaryValues").U(v1).U(v2).U(v3).U(v4).U(v5).U(v6);
}
void Event69(u32 a, u32 b) { Line("Event69").U(a).U(b); }
void Event70(u32 a, u32 v1, u32 v2) { Line("Event70").U(a).U(v1).U(v2); }
void Event71(const AgentPos* p, u32 v1, u32 v2) { Line("Event71").Pos(p).U(v1).U(v2); }
void NoticeRecord78(u32 a, u32 b, u32 c) { Line("NoticeRecord78").U(a).U(b).U(c); }
void PresentationFlags(u32 f) { Line("PresentationFlags").U(f); }
void FileRequest(u32 f) { Line("FileRequest").U(f); }
void Event107(u32 a, u32 b) { Line("Event107").U(a).U(b); }
void NoticeRecord108(u32 a, u32 b, u32 c) { Line("NoticeRecord108").U(a).U(b).U(c); }
void Value112(u32 v) { Line("Value112").U(v); }
void HeroList(u32 k, u32 n, const HeroData* heroes) {
    // The Line is named so that On can be asked before the list is built; written as one chain,
    // the Join would run for every call, sink or not. Each hero is written as 30 words, so 120
    // bytes are read per HeroData, and that size also has to match the array's stride.
    Line l("HeroList");
    if (l.On())
        l.U(k).U(n).Raw(Join("[", n, [&](u32 i) { return RecordWords(&heroes[i], 30); }, "]"));
}
void TimedNotice(u32 f, const char16_t* c, u32 s, u32 v1, u32 v2) {
    Line("TimedNotice").U(f).S(c).U(s).U(v1).U(v2);
}
void TimedNoticeEnd(u32 f) { Line("TimedNoticeEnd").U(f); }
void Value124(u32 v) { Line("Value124").U(v); }
void Value125(u32 v) { Line("Value125").U(v); }
void TextEvent126(const ChCliTextEvent* e) {
    // Tests the flag first for the same reason as HeroList. The event is written field by field
    // and not as raw words because it holds a text pointer, whose address would say nothing; Quote
    // shows the text itself.
    Line l("TextEvent126");
    if (l.On())
        l.Raw("{" + std::to_string(e->kind) + "," + Quote(e->text) + "," + std::to_string(e->value1) + "," +
              std::to_string(e->value2) + "}");
}
void AgentSkill(u32 a, u32 s) { Line("AgentSkill").U(a).U(s); }
// Three words, so 12 bytes of the event are read and shown in memory order.
void AgentKindEvent(const ChCliAgentKindEvent* e) { Line("AgentKindEvent").Words(e, 3); }
void KeyValueAdd(u32 a, u32 v) { Line("KeyValueAdd").U(a).U(v); }
void NoticeRecord151(u32 f1, u32 f2, u32 a, u32 b, u32 c) {
    Line("NoticeRecord151").U(f1).U(f2).U(a).U(b).U(c);
}
void NoticeListHandOver(u32 k, const char16_t* t) { Line("NoticeListHandOver").U(k).S(t); }
void NoticeAppend(u32 k, u32 a, u32 b, u32 c) { Line("NoticeAppend").U(k).U(a).U(b).U(c); }
void NamedValuesClear() { Line("NamedValuesClear"); }
void Event185() { Line("Event185"); }
void NamedValueAdd(const char16_t* t, u32 v) { Line("NamedValueAdd").S(t).U(v); }
void NamedValuesFree() { Line("NamedValuesFree"); }
void LabelledEntryInsert(u32 e, u32 f, const char16_t* t) { Line("LabelledEntryInsert").U(e).U(f).S(t); }
void LabelledEntryFlag(u32 e) { Line("LabelledEntryFlag").U(e); }
void LabelledEntryText(u32 e, const char16_t* t) { Line("LabelledEntryText").U(e).S(t); }
void Event193(u32 v1, const char16_t* t1, u32 v2, const char16_t* t2, u32 v3) {
    Line("Event193").U(v1).S(t1).U(v2).S(t2).U(v3);
}
void PreferenceValues(u32 a, u32 v) { Line("PreferenceValues").U(a).U(v); }
void Event248(u32 a, u32 b) { Line("Event248").U(a).U(b); }
void Event254(const char16_t* n, u32 f) { Line("Event254").S(n).U(f); }

// --- Handed on by the forwarding code
void ServerPreferences(u32 n, const u8* bytes) { Line("ServerPreferences").Bytes(n, bytes); }
void RemoveAgentRecords(u32 a) { Line("RemoveAgentRecords").U(a); }

// Designators have to stand in the order in which ChCliMsgOps declares its members, so a new
// operation goes to the matching place here and not simply at the end. A member left out would
// compile without an entry of its own. The table is constant and the same whether or not a sink is
// set.
const ChCliMsgOps kTraceOps = {
    .attribConfirm = AttribConfirm,
    .attribCreate = AttribCreate,
    .attribSetPoints = AttribSetPoints,
    .attribSetSecondPoints = AttribSetSecondPoints,
    .attribSetAll = AttribSetAll,
    .attribSetOne = AttribSetOne,
    .buffSourceAdd = BuffSourceAdd,
    .buffSourceRemove = BuffSourceRemove,
    .buffTargetAdd = BuffTargetAdd,
    .buffTargetAddTimed = BuffTargetAddTimed,
    .buffTargetExtendTimed = BuffTargetExtendTimed,
    .buffTargetRemove = BuffTargetRemove,
    .skillBarSetSlotFlag = SkillBarSetSlotFlag,
    .skillBarSetSlotFlags = SkillBarSetSlotFlags,
    .skillActivationBegin = SkillActivationBegin,
    .skillActivationEnd = SkillActivationEnd,
    .skillChargeGain = SkillChargeGain,
    .skillChargeClear = SkillChargeClear,
    .skillChargeSet = SkillChargeSet,
    .skillChargeUse = SkillChargeUse,
    .skillUnlockedAssign = SkillUnlockedAssign,
    .skillAvailableReplace = SkillAvailableReplace,
    .skillBarSetSlot = SkillBarSetSlot,
    .skillBarSet = SkillBarSet,
    .skillAvailableAssign = SkillAvailableAssign,
    .skillAvailableAdd = SkillAvailableAdd,
    .skillAvailableSetCount = SkillAvailableSetCount,
    .skillAvailableRemove = SkillAvailableRemove,
    .skillPendingRemove = SkillPendingRemove,
    .skillPendingAdd = SkillPendingAdd,
    .skillRechargeStart = SkillRechargeStart,
    .skillRechargeEnd = SkillRechargeEnd,
    .skillRechargeDisable = SkillRechargeDisable,
    .skillRechargeResume = SkillRechargeResume,
    .heroPetSetAiMode = HeroPetSetAiMode,
    .heroPetSetTarget = HeroPetSetTarget,
    .commandMoveToPoint = CommandMoveToPoint,
    .heroActivate = HeroActivate,
    .heroDataAdd = HeroDataAdd,
    .heroDeactivate = HeroDeactivate,
    .heroDisable = HeroDisable,
    .heroEnable = HeroEnable,
    .heroSetValue2 = HeroSetValue2,
    .petAdd = PetAdd,
    .petRemove = PetRemove,
    .petRename = PetRename,
    .professionSecondaryBits = ProfessionSecondaryBits,
    .professionSet = ProfessionSet,
    .moraleSet = MoraleSet,
    .observerFocusAgent = ObserverFocusAgent,
    .observerFocusMarker = ObserverFocusMarker,
    .scoreWords = ScoreWords,
    .scoreReset = ScoreReset,
    .scoreAppend = ScoreAppend,
    .partyPlayerAgent = PartyPlayerAgent,
    .agentLeft = AgentLeft,
    .npcRecord = NpcRecord,
    .npcComposite = NpcComposite,
    .playerName = PlayerName,
    .playerRecord = PlayerRecord,
    .playerCleared = PlayerCleared,
    .agentListed = AgentListed,
    .agentPackedWord = AgentPackedWord,
    .agentCustomName = AgentCustomName,
    .agentProfessions = AgentProfessions,
    .npcAgent = NpcAgent,
    .agentCharacterOverride = AgentCharacterOverride,
    .ownName = OwnName,
    .playerGroup = PlayerGroup,
    .playerLeader = PlayerLeader,
    .ownAllegiance = OwnAllegiance,
    .playerValue245 = PlayerValue245,
    .textShow = TextShow,
    .textShowCoded = TextShowCoded,
    .textFragment = TextFragment,
    .chatFromPlayer = ChatFromPlayer,
    .chatFromAgent = ChatFromAgent,
    .chatFromName = ChatFromName,
    .chatFromPlayer2 = ChatFromPlayer2,
    .choiceFragment = ChoiceFragment,
    .agentChosen = AgentChosen,
    .listAAppend = ListAAppend,
    .listAHandOver = ListAHandOver,
    .listsHandOver = ListsHandOver,
    .agentSpeech = AgentSpeech,
    .agentText = AgentText,
    .speakerEvent = SpeakerEvent,
    .speaker = Speaker,
    .speakerText = SpeakerText,
    .dialogueValue = DialogueValue,
    .speakerValues = SpeakerValues,
    .speakerPair = SpeakerPair,
    .speakerByte = SpeakerByte,
    .speakerListA = SpeakerListA,
    .speakerPairs = SpeakerPairs,
    .dialogueKind = DialogueKind,
    .speakerTriple = SpeakerTriple,
    .dialoguePair = DialoguePair,
    .listsHandOverBoth = ListsHandOverBoth,
    .dialogueSignal = DialogueSignal,
    .listBAppend = ListBAppend,
    .listAppendBySelector = ListAppendBySelector,
    .listsHandOverKind = ListsHandOverKind,
    .questAdd = QuestAdd,
    .questCompleted = QuestCompleted,
    .questCompletedBits = QuestCompletedBits,
    .questTexts = QuestTexts,
    .questMarker = QuestMarker,
    .questAddUnmarked = QuestAddUnmarked,
    .questMarkerMoved = QuestMarkerMoved,
    .questRemoved = QuestRemoved,
    .questSetActive = QuestSetActive,
    .questText2 = QuestText2,
    .reportedPosition = ReportedPosition,
    .markerSet = MarkerSet,
    .markerRemoved = MarkerRemoved,
    .markerKind = MarkerKind,
    .markerValue = MarkerValue,
    .playerPoints = PlayerPoints,
    .point = Point,
    .exploredData = ExploredData,
    .exploredBegin = ExploredBegin,
    .exploredReveal = ExploredReveal,
    .mapBitsAssign = MapBitsAssign,
    .mapBitChange = MapBitChange,
    .mapBitSet = MapBitSet,
    .counters = Counters,
    .counter235 = Counter235,
    .counter236 = Counter236,
    .counter237 = Counter237,
    .counter238 = Counter238,
    .counterAdd = CounterAdd,
    .charFlags = CharFlags,
    .titledValue = TitledValue,
    .slotValue = SlotValue,
    .slotSet = SlotSet,
    .bitArray251 = BitArray251,
    .bitArray251Set = BitArray251Set,
    .pair253 = Pair253,
    .agentEvent54 = AgentEvent54,
    .agentByte72 = AgentByte72,
    .ownAgentEvent92 = OwnAgentEvent92,
    .targetInfo = TargetInfo,
    .agentViewEvent136 = AgentViewEvent136,
    .agentViewEvent137 = AgentViewEvent137,
    .agentStateValues = AgentStateValues,
    .agentEventInt = AgentEventInt,
    .agentViewEvent162 = AgentViewEvent162,
    .agentEventFloat = AgentEventFloat,
    .agentViewEvent165 = AgentViewEvent165,
    .agentViewEvent168 = AgentViewEvent168,
    .soundAtPosition = SoundAtPosition,
    .agentViewFile = AgentViewFile,
    .agentViewEvent191 = AgentViewEvent191,
    .agentStateValue241 = AgentStateValue241,
    .agentStateValue242 = AgentStateValue242,
    .heldItemsHands = HeldItemsHands,
    .heldItemsAll = HeldItemsAll,
    .heldItemSet = HeldItemSet,
    .summaryCreate = SummaryCreate,
    .summaryName = SummaryName,
    .summaryValues = SummaryValues,
    .event69 = Event69,
    .event70 = Event70,
    .event71 = Event71,
    .noticeRecord78 = NoticeRecord78,
    .presentationFlags = PresentationFlags,
    .fileRequest = FileRequest,
    .event107 = Event107,
    .noticeRecord108 = NoticeRecord108,
    .value112 = Value112,
    .heroList = HeroList,
    .timedNotice = TimedNotice,
    .timedNoticeEnd = TimedNoticeEnd,
    .value124 = Value124,
    .value125 = Value125,
    .textEvent126 = TextEvent126,
    .agentSkill = AgentSkill,
    .agentKindEvent = AgentKindEvent,
    .keyValueAdd = KeyValueAdd,
    .noticeRecord151 = NoticeRecord151,
    .noticeListHandOver = NoticeListHandOver,
    .noticeAppend = NoticeAppend,
    .namedValuesClear = NamedValuesClear,
    .event185 = Event185,
    .namedValueAdd = NamedValueAdd,
    .namedValuesFree = NamedValuesFree,
    .labelledEntryInsert = LabelledEntryInsert,
    .labelledEntryFlag = LabelledEntryFlag,
    .labelledEntryText = LabelledEntryText,
    .event193 = Event193,
    .preferenceValues = PreferenceValues,
    .event248 = Event248,
    .event254 = Event254,
    .serverPreferences = ServerPreferences,
    .removeAgentRecords = RemoveAgentRecords,
};

}  // namespace

// The table has static lifetime and is read-only: it need not be freed, and whoever wants to
// replace single entries must work on a copy.
const ChCliMsgOps* ChCliMsgTraceOps() {
    return &kTraceOps;
}

// Replaces the previous sink, as only one can be set at a time. A null sink turns tracing off, and
// the next operation then builds no text. The change takes effect with the next Line that is made,
// whichever way the table was obtained.
void ChCliMsgSetTraceSink(ChCliTraceSink sink, void* user) {
    s_sink = sink;
    s_user = user;
}
