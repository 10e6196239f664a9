// Composites: item slots and their costume overrides, item models linked at
// the attach points (placed against numpy), monster and fixed-model
// composites over table-driven character, item and mission clients, the
// handle API with its default composite and the player seam, and the end
// of a composite.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "Engine/Model/CpsApi.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsMonster.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Text/ConstItem.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace cps_base_test {

using namespace mdltest;

constexpr u32 kBody = 0x6000;
constexpr u32 kBodyScaled = 0x6001;
constexpr u32 kItemFile = 0x6100;
constexpr u32 kItemFile2 = 0x6101;
constexpr u32 kPart = 0x6200;  // parts at kPart + 0..9
constexpr u32 kSkin = 0x6300;
// Nothing is stored under this id, so naming it drives the paths for a file that cannot be opened.
// It appears in the log as 0x006f00.
constexpr u32 kAbsent = 0x6F00;

std::u16string NameOf(u32 id) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// The array is static, so the pointer outlives the call and can be passed straight into a create
// call.
const float* F3() {
    static const float origin[3] = {};
    return origin;
}

// What the client fakes answer, and what the seams were asked.
struct Client {
    // Keyed by item id. An id without an entry makes the item query return false, which is how 999
    // becomes an unknown item.
    std::map<u32, CompositeSlotInfo> items;
    // Character id to its model file and skin file, in that order; a skin of 0 stands for a
    // character without one.
    std::map<u32, std::pair<u32, u32>> characters;
    std::map<u32, std::vector<u32>> parts;
    // Both are keyed by agent. The top byte of a tint is a scale in percent; the bytes below it
    // hold the signed colour shifts, so 0xF0 there means -16.
    std::map<u32, u32> agentFlags, tints;
    u32 instance = 0;
    // Costume file, profession and column to the file shown instead. The profession in the key is
    // one less than the number a composite reports, so a probe with profession 3 is looked up
    // under 2.
    std::map<std::tuple<u32, u32, u32>, u32> body;
    // The same idea for headgear, with the same profession numbering but without a column.
    std::map<std::pair<u32, u32>, u32> head;
    std::vector<u32> combined;  // part counts handed to the combiner
    std::vector<std::string> calls;
};

// A function static lets the captureless lambdas of the ops tables reach the state, and lets SetUp
// reset it by plain assignment.
Client& C() {
    static Client c;
    return c;
}

// The entries are positional and must stay in the field order of CompositeClientOps. They look
// into C() at call time, so a test can change an answer between two calls without installing the
// table again.
const CompositeClientOps kClient = {
    [](u32 id, CompositeSlotInfo* out) {
        auto it = C().items.find(id);
        if (it == C().items.end())
            return false;
        *out = it->second;
        return true;
    },
    [](u32 agent, u32* cursor, u32* id) {
        // Indexing creates an empty list for an agent that has none, so its enumeration ends at
        // once instead of failing. The caller keeps the cursor: with three ids, calls at cursor 0,
        // 1 and 2 return 1, and the fourth returns 0.
        const std::vector<u32>& p = C().parts[agent];
        if (*cursor >= p.size())
            return 0u;
        *id = p[(*cursor)++];
        return 1u;
    },
    [](u32 id, u32* file, u32* skin) {
        auto it = C().characters.find(id);
        if (it == C().characters.end())
            return false;
        *file = it->second.first;
        *skin = it->second.second;
        return true;
    },
    [](u32 agent) { return C().agentFlags[agent]; },
    [](u32 agent) { return C().tints[agent]; },
    [] { return C().instance; },
    [](u32 file, u32 profession, u32 column) {
        auto it = C().body.find({file, profession, column});
        // 0 tells the composite that this costume has nothing for that profession and column.
        return it == C().body.end() ? 0u : it->second;
    },
    [](u32 file, u32 profession) {
        auto it = C().head.find({file, profession});
        return it == C().head.end() ? 0u : it->second;
    },
};

// The fake notes the part count and writes no geometry. It pushes one entry per call, so comparing
// the whole vector checks the number of combine calls as well as their sizes.
const ModelCombineOps kCombine = {
    [](ModelFileDef*, ModelAnimDef*, HandleRecord* const*, u32 count, ModelFileDef* const*, u32*) {
        C().combined.push_back(count);
    },
};

// A monster composite that reports the slot operations.
class Probe : public CompositeMonster {
public:
    u32 profession = CPS_NO_PROFESSION;
    // The call is noted before it is forwarded, so operations that the base starts from inside
    // this one are listed after it. The expected sequences in the tests depend on that order.
    void RefreshSlot(u32 slot) override {
        C().calls.push_back("refresh " + std::to_string(slot));
        CompositeMonster::RefreshSlot(slot);
    }
    void ReapplySlot(u32 slot) override {
        C().calls.push_back("reapply " + std::to_string(slot));
        CompositeMonster::ReapplySlot(slot);
    }
    void RemoveItem(u32 slot) override {
        C().calls.push_back("remove " + std::to_string(slot));
        CompositeMonster::RemoveItem(slot);
    }
    // Costume lookups ask the composite for its profession through this virtual, so a test picks
    // the row of the table by setting the field.
    u32 GetProfession() override { return profession; }
};

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A name that cannot
// be opened yields an empty string and no error here; the failure shows up later, when the model
// is created.
std::string ReadModel(const std::string& name) {
    std::ifstream in(std::string(CPS_MODEL_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds the fakes, the item table and the objects that a test leaves for TearDown to end.
// Composites made through the handle API go through Own, probes through NewProbe; a test that ends
// a composite itself must not register it in either list.
class CpsBaseTest : public MdlApiTest {
public:
    void SetUp() override {
        MdlApiTest::SetUp();
        // The state is static and would otherwise carry answers and recorded calls over from an
        // earlier test in the same process. It has to be cleared before the Item calls below fill
        // it.
        C() = Client();
        ModelBuildInstall(&kFakeBuild);
        ModelCombineInstall(&kCombine);
        CompositeSetClientOps(&kClient);
        Put(kBody, "cps_body");
        Put(kBodyScaled, "cps_body_scaled");
        Put(kItemFile, "cps_item");
        Put(kItemFile2, "cps_item2");
        for (u32 k = 0; k < 10; ++k)
            Put(kPart + k, "cps_part");
        // Items: one per attach position, both hands, none, a missing file.
        Item(100, kItemFile, 5);
        // The type decides the attach position, whatever slot the item is put in: 5 goes to
        // position 0, 1 to position 1, 16 to position 2 and 24 to position 3.
        Item(101, kItemFile2, 1);
        Item(102, kItemFile, 16);
        Item(103, kItemFile2, 24);
        Item(104, kItemFile, CPS_ITEM_TYPE_BOTH_HANDS);
        // Type 3 belongs to no attach position, so this item can fill a slot without ever claiming
        // one.
        Item(105, kItemFile, 3);
        Item(106, kAbsent, 5);
    }
    void TearDown() override {
        // A record whose object is already null is passed over, so it is not closed a second time.
        for (HandleRecord* h : m_handles)
            if (h->object)
                HandleClose(h);
        m_handles.clear();
        for (Probe* p : m_probes)
            p->Release();
        m_probes.clear();
        // This drops the default composite, which holds a reference of its own. The live count can
        // reach zero only after that and after the handles and probes above are gone.
        CompositeShutdown();
        EXPECT_EQ(CompositeLiveCount(), 0u);
        EXPECT_EQ(CompositeDirtyCount(), 0u);
        // The tables are taken out after the composites have ended, so nothing that is torn down
        // can still need them.
        CompositeSetPlayerOps(nullptr);
        CompositeSetClientOps(nullptr);
        ModelCombineInstall(nullptr);
        MdlApiTest::TearDown();
    }
    void Put(u32 id, const std::string& name) {
        // The model data goes in as stream 2 of the file id, matching the .s2 suffix of the files
        // on disk.
        Volume()->streams[{id, 2}] = ReadModel(name + ".s2");
    }
    // Colour 57400 is the neutral one of an undyed item.
    static void Item(u32 id, u32 file, u8 type, u16 colour = 57400, u32 flags = 0, u8 dye = 0) {
        // The initializer follows the order of the struct, where dye comes before colour, and not
        // the order of the parameters.
        C().items[id] = CompositeSlotInfo{file, type, dye, colour, 0, flags};
    }
    // Registers the handle for closing in TearDown and hands it back, so it can wrap the call that
    // creates it.
    HandleRecord* Own(HandleRecord* h) {
        m_handles.push_back(h);
        return h;
    }
    // A probe over a plain body model.
    Probe* NewProbe(u32 file = kBody) {
        auto* p = new Probe;
        // This reference belongs to m_probes and is given back by one Release in TearDown or at
        // the end of a row. Adding another Release in a test would end the probe too early.
        p->AddRef();
        m_probes.push_back(p);
        const float origin[3] = {};
        p->model = ModelApiCreate(ArchiveName(file).c_str(), origin, 0, nullptr);
        return p;
    }
    HComposite FromFiles(u32 model, u32 part = 0, HModel* out = nullptr) {
        const float origin[3] = {};
        // Starting from 0 proves that the call wrote the scale, since 1 is expected afterwards.
        float scale = 0;
        HComposite h = Own(CompositeCreateFromAppearance(model, part, origin, out, &scale));
        EXPECT_EQ(scale, 1.0f);
        // The model handle is separate from the composite's and needs its own close.
        if (out)
            Own(*out);
        return h;
    }
    HComposite Monster(u32 agent, u32 character, float* scale = nullptr) {
        const float origin[3] = {};
        return Own(CompositeCreateMonster(agent, character, origin, nullptr, scale));
    }
    // Reading also empties the list, so each expectation sees just the operations since the
    // previous read. A bare call is used to drop the noise of a setup step.
    static std::vector<std::string> Calls() {
        std::vector<std::string> c = C().calls;
        C().calls.clear();
        return c;
    }
    static std::vector<std::string> Lines8(u32 level) {
        std::vector<std::string> out;
        // Each UTF-16 unit is narrowed to one char, which is enough for the plain ASCII text the
        // tests compare.
        for (const std::u16string& l : Lines(level))
            out.emplace_back(l.begin(), l.end());
        return out;
    }
    static size_t Logged8(u32 level, const std::string& part) {
        size_t n = 0;
        // Counts the lines that contain the text, not its occurrences, so a line holding it twice
        // adds one.
        for (const std::string& l : Lines8(level))
            n += l.find(part) != std::string::npos;
        return n;
    }

    std::vector<HandleRecord*> m_handles;
    std::vector<Probe*> m_probes;
};

using Case = std::function<void(CpsBaseTest*)>;
struct Row {
    const char* name;
    Case run;
};

// The composite rules, one row each.
TEST_F(CpsBaseTest, Rules) {
    const Row rows[] = {
        {"an item of type 32 holds positions 0 and 1; removing it clears both",
         [](CpsBaseTest* t) {
             Probe* p = t->NewProbe();
             // Claiming the positions happens at once, while the models appear and disappear in
             // CompositeUpdateAll. That is why attachSlot is checked before the update and
             // attachModel after it, both when the item goes on and when it comes off.
             p->SetSlotItem(0, 104, 0);
             EXPECT_EQ(p->attachSlot[0], 0);
             EXPECT_EQ(p->attachSlot[1], 0);
             CompositeUpdateAll();
             EXPECT_NE(p->attachModel[0], nullptr);
             EXPECT_NE(p->attachModel[1], nullptr);
             EXPECT_EQ(p->attachModel[2], nullptr);
             p->SetSlotItem(0, 0, 0);
             EXPECT_EQ(p->attachSlot[0], CPS_ATTACH_NONE);
             EXPECT_EQ(p->attachSlot[1], CPS_ATTACH_NONE);
             CompositeUpdateAll();
             EXPECT_EQ(p->attachModel[0], nullptr);
             EXPECT_EQ(p->attachModel[1], nullptr);
             EXPECT_EQ(CompositeDirtyCount(), 0u);
         }},
        {"items take the height-based scale; a file scale other than 1 is kept",
         [](CpsBaseTest* t) {
             // The body's bound height is 60.
             const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {2.0f, 1.2f}, {0.6f, 0.8f}};
             // The item does not follow the body in proportion: a body at twice its size gives an
             // item of 1.2, and one at 0.6 gives 0.8.
             for (const auto& [bodyScale, want] : cases) {
                 Probe* p = t->NewProbe();
                 ModelSetScale(p->model, bodyScale);
                 p->SetSlotItem(0, 100, 0);
                 CompositeUpdateAll();
                 ASSERT_NE(p->attachModel[0], nullptr);
                 EXPECT_FLOAT_EQ(ModelGetScale(p->attachModel[0]), want) << bodyScale;
             }
             // With this body the item ends at 2.5, although a body scale of 2.0 gave the plain
             // body's item just 1.2.
             Probe* p = t->NewProbe(kBodyScaled);
             ModelSetScale(p->model, 2.0f);
             p->SetSlotItem(1, 101, 0);
             CompositeUpdateAll();
             ASSERT_NE(p->attachModel[1], nullptr);
             EXPECT_FLOAT_EQ(ModelGetScale(p->attachModel[1]), 2.5f);
         }},
        {"the same item and colour do nothing; another colour only reapplies",
         [](CpsBaseTest* t) {
             Probe* p = t->NewProbe();
             p->SetSlotItem(0, 100, 0);
             EXPECT_EQ(Calls(), std::vector<std::string>{"refresh 0"});
             CompositeUpdateAll();
             const HModel before = p->attachModel[0];
             // Neither the item nor the colour differs from what the slot holds, so there must be
             // no slot operation and no pending work.
             p->SetSlotItem(0, 100, 0);
             EXPECT_TRUE(Calls().empty());
             EXPECT_EQ(CompositeDirtyCount(), 0u);
             p->SetSlotItem(0, 100, 0x1234);
             EXPECT_EQ(Calls(), std::vector<std::string>{"reapply 0"});
             // A colour passed with the item replaces the neutral 57400 that the client reports
             // and turns the dye flag on.
             EXPECT_EQ(p->slotInfo[0].colour, 0x1234);
             EXPECT_TRUE(p->slotInfo[0].flags & CPS_ITEM_DYE);
             // Recolouring keeps the item but still leaves attach work for the next update to
             // carry out.
             EXPECT_EQ(p->dirtyAttach, 1u);
             // Another item takes the slot's place: removed, then refreshed.
             p->SetSlotItem(0, 101, 0);
             EXPECT_EQ(Calls(), (std::vector<std::string>{"remove 0", "refresh 0"}));
             // Item 101 has type 1, so although it goes into the same slot 0 its model hangs at
             // position 1 and position 0 falls empty.
             CompositeUpdateAll();
             EXPECT_EQ(p->attachModel[0], nullptr);
             EXPECT_NE(p->attachModel[1], nullptr);
             (void)before;
         }},
        {"slot 7 re-sets 5, 3, 6 and 2 in order; professions 0 and 11 take no costume",
         [](CpsBaseTest* t) {
             Item(200, 0x7000, 0, 0x0505, 0, 9);
             // Columns 0 to 3 serve slots 5, 3, 6 and 2 in that order, giving files 900 to 903.
             // The key holds 2 because the probe below reports profession 3.
             for (u32 column = 0; column < 4; ++column)
                 C().body[{0x7000, 2, column}] = 900 + column;
             Probe* p = t->NewProbe();
             p->profession = 3;
             p->SetSlotItem(7, 200, 0);
             EXPECT_EQ(Calls(), (std::vector<std::string>{"refresh 7", "refresh 5", "refresh 3",
                                                          "refresh 6", "refresh 2"}));
             // Slot 7 keeps the costume's own file, while the four slots it overrides get the
             // files from the table.
             EXPECT_EQ(p->slotCostume[7], 0x7000u);
             EXPECT_EQ(p->slotCostume[5], 900u);
             EXPECT_EQ(p->slotCostume[3], 901u);
             EXPECT_EQ(p->slotCostume[6], 902u);
             EXPECT_EQ(p->slotCostume[2], 903u);
             // The costume's colour shows on the slots it overrides.
             EXPECT_EQ(p->slotInfo[2].file, 903u);
             EXPECT_EQ(p->slotInfo[2].colour, 0x0505);
             EXPECT_EQ(p->slotInfo[2].dye, 9);
             EXPECT_EQ(p->slotInfo[2].flags & CPS_COSTUME_FLAGS, CPS_COSTUME_FLAGS);
             // Taking the costume off clears the overrides, as does an id the
             // item client no longer knows.
             for (u32 off : {0u, 999u}) {
                 // The costume goes back on in each pass, so both ways of taking it off start from
                 // a worn costume and not from slots that are already clear.
                 p->SetSlotItem(7, 200, 0);
                 p->SetSlotItem(7, off, 0);
                 for (u32 s : {2u, 3u, 5u, 6u, 7u})
                     EXPECT_EQ(p->slotCostume[s], 0u) << s;
                 EXPECT_EQ(p->slotItem[7], 0u);
             }
             Calls();
             for (u32 profession : {0u, 11u}) {
                 Probe* q = t->NewProbe();
                 q->profession = profession;
                 // Slot 7 itself is still refreshed, but no other slot is set again and even
                 // slotCostume[7] stays 0.
                 q->SetSlotItem(7, 200, 0);
                 EXPECT_EQ(Calls(), std::vector<std::string>{"refresh 7"}) << profession;
                 for (u32 s = 0; s < CPS_SLOTS; ++s)
                     EXPECT_EQ(q->slotCostume[s], 0u) << profession;
             }
         }},
        {"slot 8 re-sets slot 4 from the headgear table",
         [](CpsBaseTest* t) {
             Item(201, 0x7100, 0);
             // The key holds 4 for the probe's profession 5.
             C().head[{0x7100, 4}] = 777;
             Probe* p = t->NewProbe();
             p->profession = 5;
             p->SetSlotItem(8, 201, 0);
             EXPECT_EQ(Calls(), (std::vector<std::string>{"refresh 8", "refresh 4"}));
             EXPECT_EQ(p->slotInfo[4].file, 777u);
         }},
        {"a refreshed item reaches every slot holding it",
         [](CpsBaseTest* t) {
             Probe* a = t->NewProbe();
             Probe* b = t->NewProbe();
             a->SetSlotItem(0, 100, 0);
             b->SetSlotItem(0, 100, 0);
             // This slot holds a different item, so refreshing item 100 must pass it by; a third
             // reapply in the list would show that it did not.
             b->SetSlotItem(1, 101, 0);
             CompositeUpdateAll();
             Calls();
             // Changing the client's answer alone does nothing to the slots. They read it again in
             // CompositeRefreshItem, which also marks both composites for the next update.
             C().items[100].colour = 0x4321;
             CompositeRefreshItem(100);
             EXPECT_EQ(Calls(), (std::vector<std::string>{"reapply 0", "reapply 0"}));
             EXPECT_EQ(a->slotInfo[0].colour, 0x4321);
             EXPECT_EQ(b->slotInfo[0].colour, 0x4321);
             EXPECT_EQ(CompositeDirtyCount(), 2u);
             CompositeUpdateAll();
             EXPECT_EQ(CompositeDirtyCount(), 0u);
         }},
        {"an unknown item id is logged and leaves the slot empty",
         [](CpsBaseTest* t) {
             Probe* p = t->NewProbe();
             p->SetSlotItem(0, 100, 0);
             // The slot is occupied beforehand, to show that an unknown id still removes the old
             // item and does not leave it in place.
             p->SetSlotItem(0, 999, 0);
             EXPECT_EQ(p->slotItem[0], 0u);
             EXPECT_EQ(p->attachSlot[0], CPS_ATTACH_NONE);
             EXPECT_EQ(Logged8(2, "Composite: unknown item id 999"), 1u);
             CompositeUpdateAll();
             EXPECT_EQ(p->attachModel[0], nullptr);
         }},
        {"an item naming a composite id shows that composite's geometry",
         [](CpsBaseTest* t) {
             // Record 0, then item composite 1 (type 14) with geometry word 1.
             std::string b(1, '\0');
             // After the single zero byte come three words, low byte first. The type sits from bit
             // 22 up, so 14 << 22 | 1 is 0x03800001 and goes out as 01 00 80 03.
             for (u32 w : {0u, 14u << 22 | 1u, kItemFile2})
                 for (u32 i = 0; i < 4; ++i)
                     b += char(w >> (8 * i) & 0xFF);
             ASSERT_EQ(CompositeDataLoadBytes(b.data(), u32(b.size())), 1u);
             // With this flag the file field is a composite id, here 1, and not an archive file.
             // The model shown must then be the one the record names, kItemFile2.
             Item(110, 1, 5, 57400, CPS_ITEM_FLAG_COMPOSITE);
             Item(111, 77, 1, 57400, CPS_ITEM_FLAG_COMPOSITE);  // no such composite
             Probe* p = t->NewProbe();
             p->SetSlotItem(0, 110, 0);
             p->SetSlotItem(1, 111, 0);
             CompositeUpdateAll();
             ASSERT_NE(p->attachModel[0], nullptr);
             EXPECT_EQ(ModelGetHeaderFlags(p->attachModel[0]), 0x42u);  // cps_item2
             EXPECT_EQ(p->attachModel[1], nullptr);
             EXPECT_EQ(Logged8(2, "unknown composite id 77"), 1u);
             // The loaded table is global to the process, so it is emptied before other rows and
             // tests run.
             CompositeDataClear();
         }},
        {"a tint scale of 100 keeps the model's scale; others scale it",
         [](CpsBaseTest* t) {
             C().characters[1] = {kBody, 0};
             const std::pair<u32, float> cases[] = {{100, 1.0f}, {150, 1.5f}, {0, 1.0f}};
             for (const auto& [percent, want] : cases) {
                 // The percentage goes into the top byte: 150 becomes 0x96000000 and gives a scale
                 // of 1.5. A value of 0 counts as no scaling and not as a model of size zero.
                 C().tints[7] = percent << 24;
                 float scale = 0;
                 HComposite h = t->Monster(7, 1, &scale);
                 EXPECT_FLOAT_EQ(scale, want) << percent;
                 HModel m = CompositeGetModel(h);
                 EXPECT_FLOAT_EQ(ModelGetScale(m), want) << percent;
                 // CompositeGetModel returns a handle that the caller has to close.
                 HandleClose(m);
             }
         }},
        {"eight NPC ids log the truncation and are all combined",
         [](CpsBaseTest* t) {
             C().characters[1] = {kBody, 0};
             // This flag makes the monster take its geometry from the ids the client enumerates
             // for the agent.
             C().agentFlags[7] = CPS_CHAR_FROM_COMPOSITES;
             // Three ids stay quiet, eight are all used but already log the line, and of nine the
             // last is dropped, so the combiner sees 3, 8 and 8 parts.
             for (u32 n : {3u, 8u, 9u}) {
                 C().parts[7].clear();
                 for (u32 k = 0; k < n; ++k)
                     C().parts[7].push_back(kPart + k);
                 C().combined.clear();
                 F().log.clear();
                 t->Monster(7, 1);
                 EXPECT_EQ(C().combined, std::vector<u32>{std::min(n, 8u)}) << n;
                 EXPECT_EQ(Logged8(1, "CharCliCharacterEnumCompositeData() returned more than 7 "
                                      "composite ids and the model geometry was truncated."),
                           n >= 8 ? 1u : 0u)
                     << n;
             }
         }},
    };
    // The rows share one SetUp, so what a row changes in the client lasts into the next ones, such
    // as the new colour of item 100. Composites do not: they are ended after each row, which the
    // live count confirms.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        C().calls.clear();
        F().log.clear();
        row.run(this);
        for (Probe* p : m_probes)
            p->Release();
        m_probes.clear();
        for (HandleRecord* h : m_handles)
            if (h->object)
                HandleClose(h);
        m_handles.clear();
        C().items.erase(200);
        EXPECT_EQ(CompositeLiveCount(), 0u);
    }
}

// Items of the four positions hang from the body's attach points: after a
// pose they stand where numpy places the points.
TEST_F(CpsBaseTest, ItemsHangAtTheAttachPointsOfThePose) {
    std::ifstream in(std::string(CPS_MODEL_DIR) + "/attach.txt");
    std::string word;
    // Ten numbers follow the word "place" and must all be read to reach the points. They are
    // passed on as pointers starting at 0, 3 and 6.
    float place[10];
    in >> word;
    ASSERT_EQ(word, "place");
    for (float& v : place)
        in >> v;
    std::vector<std::pair<u32, Vec3>> points;
    while (in >> word) {
        u32 key;
        double x, y, z;
        in >> key >> x >> y >> z;
        points.push_back({key, {float(x), float(y), float(z)}});
    }
    // A file that is short or cannot be parsed ends the loop early and is caught here, before the
    // points are indexed.
    ASSERT_EQ(points.size(), 4u);

    HModel body = nullptr;
    HComposite h = FromFiles(kBody, 0, &body);
    // Slot numbers and attach positions differ: slots 3 and 4 end up at positions 2 and 3 because
    // of the types of items 102 and 103.
    const u32 slots[4] = {0, 1, 3, 4};
    const u32 items[4] = {100, 101, 102, 103};
    for (u32 i = 0; i < 4; ++i)
        CompositeSetSlotItem(h, slots[i], items[i], 0);
    CompositeUpdateAll();
    // The flags tell the two item models apart, 0x4321 for cps_item and 0x42 for cps_item2. An
    // empty slot gives 0.
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 0), 0x4321u);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 1), 0x42u);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 2), 0u);

    // The placement must be set before the update, because the attach points are read from the
    // pose that this update computes.
    ModelSetPositionAndUp(body, place, place + 3, place + 6);
    TArray<HGrModel> list;
    ModelApiUpdate(body, &list, 0.01f, 0);
    ModelObject* m = ModelFromHandle(body);
    ASSERT_TRUE(m->stateFlags & MDL_STATE_POSED);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The rows of attach.txt have to stand in the order of g_compositeAttachKeys, since index
        // i is used for both.
        EXPECT_EQ(points[i].first, g_compositeAttachKeys[i]);
        TArray<Vec3> at;
        ModelGetAttachPoints(body, points[i].first, &at, nullptr);
        ASSERT_EQ(at.Count(), 1u);
        EXPECT_NEAR(at[0].x, points[i].second.x, 1e-3);
        EXPECT_NEAR(at[0].y, points[i].second.y, 1e-3);
        EXPECT_NEAR(at[0].z, points[i].second.z, 1e-3);
        HModel item = CompositeGetSlotModel(h, slots[i]);
        ASSERT_NE(item, nullptr);
        // Matching coordinates would only show where the point is. This looks for the item's model
        // among the children linked under the same key.
        bool linked = false;
        for (const ModelAttachState& a : m->attach)
            for (const ModelObject* c : a.children)
                linked |= a.key == points[i].first && c == ModelFromHandle(item);
        EXPECT_TRUE(linked);
        HandleClose(item);
    }
}

TEST_F(CpsBaseTest, AMissingItemFileLeavesItsPositionEmptyWithOneLine) {
    HComposite h = FromFiles(kBody);
    CompositeSetSlotItem(h, 0, 106, 0);
    CompositeSetSlotItem(h, 1, 101, 0);
    CompositeUpdateAll();
    EXPECT_EQ(CompositeGetSlotModel(h, 0), nullptr);
    HModel other = CompositeGetSlotModel(h, 1);
    EXPECT_NE(other, nullptr);
    HandleCloseSafe(other);
    // Comparing the whole list shows that the absent file gives exactly one line and that the item
    // in slot 1 adds none.
    EXPECT_EQ(Lines8(2), std::vector<std::string>{"Composite: item model file 0x006f00 is missing"});
    // A file that cannot be opened counts as finished work, so the composite does not stay
    // pending.
    EXPECT_EQ(CompositeDirtyCount(), 0u);
    // A coloured item whose model has no armour texture says so.
    Item(107, kItemFile, 5, 0x2222, CPS_ITEM_DYE, 3);
    CompositeSetSlotItem(h, 0, 107, 0);
    CompositeUpdateAll();
    EXPECT_EQ(Logged8(2, "Linked item specifies a custom color but uses a model file 6100that "
                         "does not define an armor texture."),
              1u);
}

// Closing the last handle closes the model and its four item models, leaves
// both lists and empties both caches.
TEST_F(CpsBaseTest, TheLastHandleEndsTheComposite) {
    const u32 before = ModelLiveCount();
    // Not registered with Own, because this test closes the handles itself and checks the counts
    // in between.
    HComposite h = CompositeCreateFromAppearance(kBody, 0, F3(), nullptr, nullptr);
    HComposite second = HandleDup(h);
    // Maps i = 0, 1, 2, 3 to slots 0, 1, 3, 4, so items 100 to 103 each get a slot and a position
    // of their own.
    for (u32 i = 0; i < 4; ++i)
        CompositeSetSlotItem(h, i == 3 ? 4 : i == 2 ? 3 : i, 100 + i, 0);
    CompositeUpdateAll();
    // One body and four items make five models above the starting count.
    EXPECT_EQ(ModelLiveCount(), before + 5);
    // Pending work, and a cached texture.
    CompositeSetSlotItem(h, 0, 0, 0);
    EXPECT_EQ(CompositeDirtyCount(), 1u);
    HGrTexture t = GrTextureCreateEmpty(IMG_FMT_ARGB8888, {8, 8}, 0, CPS_TEX_FLAGS);
    CompositeCacheAdd(CPS_CACHE_SKIN, 5, t, 0);
    CompositeCacheAdd(CPS_CACHE_TEXTURE, 6, t, 0);
    // The caches hold the texture on their own after this, as the count of 1 below shows while one
    // composite handle is still open.
    HandleClose(t);
    HandleClose(h);
    EXPECT_EQ(CompositeLiveCount(), 1u);
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_SKIN), 1u);
    HandleClose(second);
    EXPECT_EQ(ModelLiveCount(), before);
    EXPECT_EQ(CompositeLiveCount(), 0u);
    EXPECT_EQ(CompositeDirtyCount(), 0u);
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_SKIN), 0u);
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_TEXTURE), 0u);
    // The composite ended while it had pending work. An update now must find nothing of it left to
    // visit.
    CompositeUpdateAll();
}

TEST_F(CpsBaseTest, MonstersWithoutAModelShowThePlaceholder) {
    // Three ways to have no model: character 1 names a file that is not stored, 2 has the id
    // 0xFFFFFFFF, and 3 is not known to the client at all.
    C().characters[1] = {kAbsent, 0};
    C().characters[2] = {0xFFFFFFFF, 0};
    for (u32 character : {1u, 2u, 3u}) {
        SCOPED_TRACE(character);
        F().log.clear();
        HComposite h = Monster(9, character);
        HModel m = CompositeGetModel(h);
        // The placeholder has no geometry of its own but still carries a graphics model, so both
        // are checked.
        EXPECT_EQ(ModelHasGeometry(m), 0u);
        EXPECT_EQ(ModelFromHandle(m)->grModel != nullptr, true);
        HandleClose(m);
        EXPECT_GE(Lines(2).size(), 1u);
    }
    // The log is cleared at the start of each pass, so what remains here comes from character 3
    // alone.
    EXPECT_EQ(Logged8(2, "Composite: unknown character 3"), 1u);
    // A fixed model without its file does the same.
    HModel out = nullptr;
    FromFiles(kAbsent, kPart, &out);
    EXPECT_EQ(ModelHasGeometry(out), 0u);
}

TEST_F(CpsBaseTest, MonsterModelFlagsSoundsSkinAndTint) {
    PutArchive(kSkin, GrTexDds(IMG_FMT_ARGB8888, {8, 8}, 3));
    C().characters[1] = {kBody, kSkin};
    C().characters[2] = {kBody, 0};
    C().agentFlags[7] = CPS_CHAR_SILENT_OUTSIDE_PVP;
    C().tints[7] = 100u << 24 | 0x00F00A;  // hue +10, value -16
    for (u32 instance : {0u, 1u}) {
        C().instance = instance;
        HComposite h = Monster(7, 1);
        HModel m = CompositeGetModel(h);
        const ModelObject* o = ModelFromHandle(m);
        // The same agent is silent while the instance is 0 and audible once it is 1, although its
        // flags do not change.
        EXPECT_EQ((o->stateFlags & MDL_STATE_SILENT) != 0, instance == 0) << instance;
        bool param = false;
        for (const ModelSoundParam& p : o->soundParams)
            param |= p.id == CPS_MONSTER_SOUND_PARAM && p.value == 1;
        EXPECT_TRUE(param);
        EXPECT_NE(o->textures[CPS_BLIT_SKIN], nullptr);
        HandleClose(m);
    }
    // The tinted skin is cached under the character and shared after that.
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_SKIN), 1u);
    // The key is the character id 1, not the agent 7 or the skin file.
    HGrTexture cached = CompositeCacheFind(CPS_CACHE_SKIN, 1, nullptr);
    ASSERT_NE(cached, nullptr);
    HandleClose(cached);
    // A hue shift without a skin texture to shift is logged.
    F().log.clear();
    Monster(7, 2);
    EXPECT_EQ(Logged8(2, "Monster class 2 specifies a hue shift but model does not use "
                         "MODEL_TEX_BLITID_SKIN.  FileId=6000."),
              1u);
}

// Bad arguments from the program itself end it.
TEST_F(CpsBaseTest, BadArgumentsAreFatal) {
    HComposite h = FromFiles(kBody);
    // Slot 8 is in use elsewhere in these tests, so 9 is the first number past the end. The death
    // checks run the call in a child process and leave the composite here untouched.
    EXPECT_DEATH(CompositeGetSlotItem(h, 9), "");
    EXPECT_DEATH(CompositeSetSlotItem(h, 9, 100, 0), "");
    HModel model = CompositeGetModel(h);
    // A model handle is a valid handle of the wrong type, and that must be caught as well.
    EXPECT_DEATH(CompositeGetSlotItem(model, 0), "");
    HandleClose(model);
    // Item id 0 is what ends the program here; a nonzero id on a composite that is not a player
    // returns quietly.
    EXPECT_DEATH(CompositeSetItem(h, 0, 0, 0), "");
    EXPECT_DEATH(CompositeSetAppearance(nullptr, 0, nullptr), "");
}

TEST_F(CpsBaseTest, FixedModelsCombineTheirPart) {
    FromFiles(kBody, kPart);
    // One part gives one combine call with a count of 1. Without a part, as below, the combiner is
    // not called at all.
    EXPECT_EQ(C().combined, std::vector<u32>{1});
    C().combined.clear();
    FromFiles(kBody);
    EXPECT_TRUE(C().combined.empty());
}

// Level 0 of a texture as ARGB words.
std::vector<u32> Argb(HGrTexture h) {
    const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(h));
    ImgSize s{};
    u32 n = 0, flags = 0;
    DdiTextureGetInfo(id, &s, &n, &flags);
    // The buffer is sized from the texture's own dimensions, with rows packed at four bytes a
    // pixel. Asking for ARGB8888 lets a DXT5 texture be compared word by word.
    std::vector<u32> px(size_t(s.width) * s.height);
    DdiTextureBlt(id, px.data(), IMG_FMT_ARGB8888, s.width * 4, 0);
    return px;
}

// A DXT5 DDS (the armour textures' kind, which the masked dye needs) of
// gentle gradients, whose alpha is `alpha` everywhere.
std::string Dds(u32 seed, u8 alpha) {
    const ImgSize size{16, 16};
    // The noise call supplies the image and its mip chain; the loops below then overwrite the
    // pixels of each level.
    ImgHolder a = ImgNoise(IMG_FMT_ARGB8888, size, seed, 0);
    for (u32 l = 0; l < a.levels; ++l) {
        // Halving stops at one pixel: a side of 16 goes 16, 8, 4, 2, 1.
        const u32 w = std::max(1u, size.width >> l), ht = std::max(1u, size.height >> l);
        for (u32 y = 0; y < ht; ++y)
            for (u32 x = 0; x < w; ++x) {
                u8* p = a.px[l] + (size_t(y) * w + x) * 4;
                // The steps are small enough that no channel wraps for the seeds used: seed 7
                // gives 140 to 200 here, and the other two channels stay between 60 and 200.
                p[0] = u8(seed * 20 + 4 * x);
                p[1] = u8(60 + 8 * y);
                p[2] = u8(200 - 4 * x);
                p[3] = alpha;
            }
    }
    ImgHolder h;
    h.fmt = IMG_FMT_DXT5;
    h.size = a.size;
    h.levels = a.levels;
    h.px = GrImageAlloc(IMG_FMT_DXT5, a.size, a.levels, nullptr);
    GrImageBlt(h.px, nullptr, IMG_FMT_DXT5, a.px, nullptr, a.fmt, a.size, a.levels, 0);
    return ImgEncode(u"x.dds", h);
}

// Mean distance of two pictures' colour channels.
double Distance(const std::vector<u32>& a, const std::vector<u32>& b) {
    // Alpha is left out, and the sum is divided by three channels per pixel: one pixel that
    // differs by 30 in a single channel gives 10.
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (u32 shift : {0u, 8u, 16u})
            sum += std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
    return a.empty() ? 0 : sum / (3.0 * double(a.size()));
}

// The armour texture of a linked item in a custom colour is dyed through
// the definition's mask: fully where the mask is opaque, not at all where
// it is clear, and wholly without a mask.
class ArmourProbe : public Probe {
public:
    // Must be set before the composite is updated, since it is read when the item's geometry is
    // checked. 0 means that the definition has no mask.
    static inline u32 mask = 0;
    // Used as the hook that gives the item model an armour texture and the chosen mask before the
    // composite colours it. Returning true lets the composite carry on with the model.
    bool IsGeometryReady(HModel model) override {
        ModelObject* m = ModelFromHandle(model);
        HGrTexture file = GrTextureOpenFile(NameOf(0x6400).c_str(), CPS_TEX_FLAGS);
        // The model gets a duplicate, so dyeing it leaves the texture opened from the file as it
        // was.
        m->textures[CPS_BLIT_ARMOR] = GrTextureDuplicate(file);
        HandleClose(file);
        // The definition owns the handle in this place, so the old one is closed before it is
        // overwritten.
        HandleCloseSafe(m->fileDef->secondTextures[CPS_BLIT_ARMOR]);
        m->fileDef->secondTextures[CPS_BLIT_ARMOR] =
            mask ? GrTextureOpenFile(NameOf(mask).c_str(), 0) : nullptr;
        return true;
    }
};

TEST_F(CpsBaseTest, CustomColoursDyeTheArmourTexture) {
    ConstColorInit();
    GrTextureSetFrameBudget(0);
    GrTextureBudgetReset();
    PutArchive(0x6400, Dds(5, 0xFF));
    // The two mask files differ in what counts, their alpha: 0x6401 is opaque throughout and
    // 0x6402 is clear.
    PutArchive(0x6401, Dds(6, 0xFF));
    PutArchive(0x6402, Dds(7, 0x00));
    Item(108, kItemFile, 5, 0x2222, CPS_ITEM_DYE, 3);
    F().log.clear();
    HGrTexture original = GrTextureOpenFile(ArchiveName(0x6400).c_str(), CPS_TEX_FLAGS);
    // The expected picture is made by adjusting a duplicate directly, with the same colour, flags
    // and dye as item 108 and without any mask.
    HGrTexture reference = GrTextureDuplicate(original);
    ColorAdjust a;
    ConstItemColorGet(0x2222, CPS_ITEM_DYE, 3, &a);
    GrTextureAdjustColor(reference, a.brightness, a.contrast, a.hue, a.saturation, a.lightness);
    const std::vector<u32> plain = Argb(original), dyed = Argb(reference);
    HandleClose(original);
    HandleClose(reference);
    // The pictures must be far enough apart for the limits below to mean anything. At more than 30
    // apart, a result within 4 of one is more than 26 from the other, well over the 20 asked for.
    ASSERT_GT(Distance(plain, dyed), 30.0);
    const std::pair<u32, bool> cases[] = {{0, true}, {0x6401, true}, {0x6402, false}};
    for (const auto& [mask, isDyed] : cases) {
        SCOPED_TRACE(mask);
        ArmourProbe::mask = mask;
        auto* p = new ArmourProbe;
        p->AddRef();
        m_probes.push_back(p);
        p->model = ModelApiCreate(ArchiveName(kBody).c_str(), F3(), 0, nullptr);
        p->SetSlotItem(0, 108, 0);
        CompositeUpdateAll();
        ASSERT_NE(p->attachModel[0], nullptr);
        HGrTexture armour = nullptr;
        ModelGetTexture(p->attachModel[0], CPS_BLIT_ARMOR, &armour, nullptr);
        ASSERT_NE(armour, nullptr);
        const std::vector<u32> got = Argb(armour);
        HandleClose(armour);
        // Block compression leaves a little of every pass behind.
        EXPECT_LT(Distance(got, isDyed ? dyed : plain), 4.0);
        EXPECT_GT(Distance(got, isDyed ? plain : dyed), 20.0);
    }
    EXPECT_TRUE(Lines(2).empty());
    GrTextureSetFrameBudget(1);
    GrTextureBudgetReset();
}

// A player composite made by an installed table: the default composite,
// the calls that go to it, and the stand-ins' clean refusals.
class FakePlayer : public CompositeBase {
public:
    bool IsPlayer() const override { return true; }
};

TEST_F(CpsBaseTest, PlayerCallsAndTheDefaultComposite) {
    // A composite that is not a player, to show that the player calls below turn it away without
    // ending the program.
    HComposite monster = FromFiles(kBody);
    // Without the player composite every player call fails cleanly.
    EXPECT_EQ(CompositeCreatePlayer(0, 0, 0, F3(), nullptr, nullptr), nullptr);
    CompositeSetItem(monster, 5, 0, 0);
    CompositeClearItems(nullptr);
    CompositeEquipment e;
    // Filling the struct with 0xAB first shows that the zeros found afterwards were written by the
    // failing call.
    std::memset(&e, 0xAB, sizeof e);
    EXPECT_FALSE(CompositeGetEquipment(nullptr, &e));
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.ids[4], 0u);
    EXPECT_FALSE(CompositeSetAppearance(monster, 0x1234, nullptr));
    EXPECT_EQ(CompositeLiveCount(), 1u);

    // Static because the table stays installed until TearDown, after the locals of this test are
    // gone. It starts as a copy of the current table, so the entries that are not replaced keep
    // their behaviour.
    static CompositePlayerOps ops = *CompositeGetPlayerOps();
    ops.create = [](u32, u32, u32, const float* at, float* scale) -> CompositeBase* {
        auto* p = new FakePlayer;
        p->model = ModelApiCreate(ArchiveName(kBody).c_str(), at, 0, nullptr);
        *scale = 1.1f;
        return p;
    };
    ops.setItem = [](CompositeBase*, u32 id, u32 colour, u32 flags, u32 dye) {
        C().calls.push_back("set " + std::to_string(id) + " " + std::to_string(colour) + " " +
                            std::to_string(flags) + " " + std::to_string(dye));
    };
    CompositeSetPlayerOps(&ops);
    float scale = 0;
    HModel model = nullptr;
    HCompositePlayer player = CompositeCreatePlayer(0, 1, 0, F3(), &model, &scale);
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->typeName, "HCompositePlayer");
    EXPECT_FLOAT_EQ(scale, 1.1f);
    HandleClose(model);
    CompositeSetDefault(player);
    HandleClose(player);
    // The monster and the player make two. The player's own handle is closed, so the reference
    // taken by CompositeSetDefault is what keeps it alive.
    EXPECT_EQ(CompositeLiveCount(), 2u);  // the default keeps it
    // A null handle sends the call to the default composite. A dye of 7 arrives with the flag
    // 536870912, which is 1 << 29, while a dye of 0 arrives with no flag.
    CompositeSetItem(nullptr, 5, 3, 7);
    CompositeSetItem(nullptr, 6, 4, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"set 5 3 536870912 7", "set 6 4 0 0"}));
    CompositeShutdown();
    EXPECT_EQ(CompositeGetDefault(), nullptr);
    // Shutdown gives up just the default. The monster lives on through the handle in m_handles.
    EXPECT_EQ(CompositeLiveCount(), 1u);
}

// Random set, remove, refresh, update and close calls on three composites:
// the lists and attach positions stay consistent throughout.
TEST_F(CpsBaseTest, RandomSequencesStayConsistent) {
    // The fixed seed makes the same build replay the same sequence, so a failure can be repeated.
    std::mt19937 rng(140);
    // Beside ordinary items the list has 0 to empty a slot, 106 whose file is not stored, and 999
    // which the client does not know.
    const u32 items[] = {0, 100, 101, 102, 103, 104, 105, 106, 999};
    HComposite c[3] = {};
    for (u32 step = 0; step < 600; ++step) {
        const u32 k = rng() % 3;
        // An empty place is filled first and the step ends there, so the operations below have a
        // live composite to work on.
        if (!c[k]) {
            c[k] = CompositeCreateFromAppearance(rng() % 2 ? kBody : kBodyScaled, 0, F3(), nullptr,
                                                 nullptr);
            continue;
        }
        // Half of the draws set a slot; refreshing, updating and closing get one in six each, so
        // work piles up between updates.
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            // Three times in four the colour is 0, which leaves the item's own colour in place.
            CompositeSetSlotItem(c[k], rng() % CPS_SLOTS, items[rng() % std::size(items)],
                                 rng() % 4 ? 0 : rng() & 0xFFFF);
            break;
        case 3:
            CompositeRefreshItem(items[rng() % std::size(items)]);
            break;
        case 4:
            CompositeUpdateAll();
            ASSERT_EQ(CompositeDirtyCount(), 0u);
            for (HComposite h : c) {
                if (!h)
                    continue;
                const CompositeBase* b = CompositeFromHandle(h);
                for (u32 p = 0; p < CPS_ATTACH_POSITIONS; ++p) {
                    ASSERT_EQ(b->dirtyAttach, 0u);
                    // A free position must have no model. For a claimed one just the slot is
                    // checked, because item 106 holds its position without ever getting a model.
                    if (b->attachSlot[p] == CPS_ATTACH_NONE)
                        ASSERT_EQ(b->attachModel[p], nullptr);
                    else
                        ASSERT_NE(b->slotItem[b->attachSlot[p]], 0u);
                }
            }
            break;
        default:
            // This often closes a composite with work still pending. Clearing the entry makes the
            // next draw of k create a new one.
            HandleClose(c[k]);
            c[k] = nullptr;
        }
    }
    for (HComposite h : c)
        if (h)
            HandleClose(h);
    EXPECT_EQ(CompositeLiveCount(), 0u);
}

}  // namespace cps_base_test
