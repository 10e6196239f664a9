// The hair style window over the control kit's frame system, with scripted
// neighbours and a composite that does nothing: the look it opens with, the
// changed state, the confirmation and the request, the sex toggle's wraps,
// Random, the helm box, the fades of the preview and the strips, and the
// rules against the Python oracle written from the window's description.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliQuery.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmHairStyle.h"
#include "Client/Char/CharMsg.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"

namespace GmHairStyleTest {
namespace {

using namespace ctltest;

struct Fakes {
    u32 own = 0;
    u32 flags = 0, inventory = 0;
    u32 items[GM_DOLL_SLOTS] = {};
    std::vector<u32> sent, sounds;
    std::deque<u32> draws;
};
Fakes f;

struct Thing : RefObject {};
HandleRecord* New(const char* type) {
    return HandleCreate(new Thing, type, 0, nullptr, nullptr);
}

// A composite that exists and takes every word; nothing is drawn.
const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel* model) -> HCompositePlayer {
        *model = New("HModel");
        return New("HCompositePlayer");
    },
    [](HCompositePlayer, u32) { return true; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return New("HModel"); },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32 item) { return item != 0; },
    [](HModel) { return false; },
    [](HModel, TArray<HandleRecord*>*, float, u32) {},
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>*, TArray<Vec3>*) {},
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

constexpr u32 kHelmSlot = 2;

const GmHairNeighbours* Scripted() {
    static GmHairNeighbours n;
    n = *GmHairDefaultNeighbours();
    n.ownWord = [] { return f.own; };
    n.characterFlags = [] { return f.flags; };
    n.inventory = [] { return f.inventory; };
    n.equippedItem = [](u32, u32 slot) { return slot < GM_DOLL_SLOTS ? f.items[slot] : 0u; };
    n.helmSlot = [] { return kHelmSlot; };
    n.serviceRemaining = [](u32 service) { return service == GM_HAIR_SERVICE ? 3u : 1u; };
    n.sendAppearance = [](u32 word) { f.sent.push_back(word); };
    n.playSound = [](u32 file) { f.sounds.push_back(file); };
    n.random = [] {
        const u32 r = f.draws.empty() ? 0 : f.draws.front();
        if (!f.draws.empty())
            f.draws.pop_front();
        return r;
    };
    return &n;
}

u32 Put(u32 word, u32 field, u32 v) {
    return (word & ~ChCliCharDataLookupA(field, 0xFFFFFFFFu)) | ChCliCharDataLookupA(field, v);
}
u32 Get(u32 field, u32 word) {
    return ChCliCharDataLookupB(field, word);
}
// A word of profession p, sex s, the given face, hair colour, style, skin
// and size offset field.
u32 Word(u32 p, u32 s, u32 face, u32 color, u32 style, u32 skin, u32 sizeField = 0) {
    u32 w = 0;
    w = Put(w, GM_HAIR_FIELD_PROFESSION, p);
    w = Put(w, GM_HAIR_FIELD_SEX, s);
    w = Put(w, GM_HAIR_FIELD_FACE, face);
    w = Put(w, GM_HAIR_FIELD_COLOR, color);
    w = Put(w, GM_HAIR_FIELD_STYLE, style);
    w = Put(w, GM_HAIR_FIELD_SKIN, skin);
    return Put(w, GM_HAIR_FIELD_SIZE, sizeField);
}
u32 Faces(u32 p, u32 s) {
    u32 n = 0;
    for (u32 c = 0; c < 3; ++c)
        n += ConstCharAppearanceCount(0, c, p, s);
    return n;
}

std::vector<std::string> Oracle(const std::string& script) {
    int status = 0;
    std::vector<std::string> lines = TestOracleLines("tests/Ui/SkillsItems/stylist_oracle.py", script, &status);
    EXPECT_EQ(status, 0) << "stylist_oracle.py failed";
    return lines;
}

class HairTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        f = Fakes{};
        f.own = Word(1, 0, 3, 4, 5, 6);
        GmDollSetModelOps(&kModel);
        GmHairSetNeighbours(Scripted());
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        GmHairSetNeighbours(nullptr);
        GmDollSetModelOps(nullptr);
        CtlTest::TearDown();
    }

    FrHandle Open() {
        window = FrFrameCreate(parent, 0x20, 32, GmHairStyleProc, 0, u"HairStyle");
        names[window] = "window";
        return window;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(window, id); }
    static GmDollState Doll(FrHandle frame) {
        GmDollState s{};
        FrFrameSend(frame, GM_DOLL_QUERY, FrParam(&s), 0);
        return s;
    }
    GmDollState Preview() const { return Doll(Child(GM_HAIR_PREVIEW)); }
    FrHandle Entry(u32 picker, u32 i) const {
        return CtlFrameListGetItem(CtlViewGetContent(FrFrameGetChild(Child(picker), 0)), i);
    }
    u32 Entries(u32 picker) const {
        u32 n = 0;
        while (Entry(picker, n))
            ++n;
        return n;
    }
    // The entry whose backdrop settled on the chosen colour; -1: none.
    i32 Chosen(u32 picker) const {
        i32 at = -1;
        for (u32 i = 0; const FrHandle e = Entry(picker, i); ++i) {
            float dt = 10.0f;
            FrCustomDrawRecord r{FrParam(&dt), 0, 0, 1, 1};
            FrMsgSendTop(FrHandleToRecord(e), FR_MSG_CUSTOM_DRAW, FrParam(&r), 0);
            if (Doll(e).backdrop[2] > 128) {
                EXPECT_EQ(at, -1) << "two chosen options in picker " << picker;
                at = i32(i);
            }
        }
        return at;
    }
    static std::u16string Source(FrHandle text) {
        TArray<char16_t> s;
        FrFrameSend(text, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&s));
        std::u16string out(s.Ptr(), s.Count());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::u16string Coded(const TextWord* w) { return std::u16string(w, w + TextCodedLen(w)); }
    bool ApplyShown() const { return FrFrameIsShown(Child(GM_HAIR_APPLY)) != 0; }
    bool CostEnabled() const { return FrFrameIsEnabled(Child(GM_HAIR_COST)) != 0; }
    std::u16string Cost() const { return Source(Child(GM_HAIR_COST)); }

public:
    void Press(u32 id) {
        const FrHandle c = Child(id);
        ASSERT_TRUE(c) << id;
        FrFrameSend(c, CTL_BTN_MSG_CLICK, 0, 0);
    }
    void Pick(u32 picker, u32 i) { FrFrameNotifyParent(Child(picker), 8, i, 0); }
    void Slide(u32 v, u32 code = 8) { FrFrameNotifyParent(Child(GM_HAIR_SIZE), code, v, 0); }
    static void Tick(FrHandle frame, u32 id, float seconds) {
        const FrTimerMessage t{id, seconds};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_TIMER, FrParam(&t), 0);
    }

    FrHandle parent = 0, window = 0;
};

TEST_F(HairTest, OpeningShowsTheCurrentLookWithNothingToApply) {
    const struct {
        u32 own;
    } cases[] = {{Word(1, 0, 3, 4, 5, 6, 9)}, {Word(8, 1, 2, 1, 9, 0, 7)}, {Word(3, 0, 0, 0, 4, 2)}};
    for (const auto& c : cases) {
        f.own = c.own;
        Open();
        ASSERT_TRUE(FrFrameIsValid(window));
        const u32 p = Get(GM_HAIR_FIELD_PROFESSION, c.own), s = Get(GM_HAIR_FIELD_SEX, c.own);
        EXPECT_EQ(Preview().appearance, c.own);
        EXPECT_FALSE(ApplyShown());
        EXPECT_FALSE(CostEnabled());
        EXPECT_EQ(Cost(), Coded(TextEncodeId(87541)));
        EXPECT_EQ(Source(Child(GM_HAIR_INFO)), Coded(TextEncodeIdArgs(87540, {TextArgNum(1, 3), TextArgNum(2, 1)})));
        const struct {
            u32 picker, field, count;
        } strips[] = {
            {GM_HAIR_STYLE_PICKER, GM_HAIR_FIELD_STYLE, ConstCharHairStyleCount(p, s)},
            {GM_HAIR_COLOR_PICKER, GM_HAIR_FIELD_COLOR, ConstCharHairColorCount(p)},
            {GM_HAIR_FACE_PICKER, GM_HAIR_FIELD_FACE, Faces(p, s)},
            {GM_HAIR_SKIN_PICKER, GM_HAIR_FIELD_SKIN, ConstCharSkinColorCount(p)},
        };
        for (const auto& strip : strips) {
            EXPECT_EQ(Entries(strip.picker), strip.count) << strip.picker;
            EXPECT_EQ(Chosen(strip.picker), i32(Get(strip.field, c.own))) << strip.picker;
            const u32 last = strip.count - 1;
            u32 want = Put(c.own, strip.field, last);
            if (strip.picker == GM_HAIR_COLOR_PICKER)
                want = GmHairColorSubstitute(want);
            EXPECT_EQ(Doll(Entry(strip.picker, last)).appearance, want) << strip.picker;
        }
        i32 size = -1;
        FrFrameSend(Child(GM_HAIR_SIZE), CTL_SLIDER_MSG_GET_VALUE, FrParam(&size), 0);
        EXPECT_EQ(size, i32((Get(GM_HAIR_FIELD_SIZE, c.own) - 8) & 15));
        // Both labels of id 8 were made.
        u32 labels = 0;
        for (FrHandle k = FrFrameGetRelative(window, 1, 0); k; k = FrFrameGetRelative(window, 5, k))
            labels += FrFrameGetId(k) == GM_HAIR_SCALE_LABEL ? 1 : 0;
        EXPECT_EQ(labels, 2u);
        FrFrameDestroy(window);
    }
}

TEST_F(HairTest, ChangesShowApplyAndTheCostOfTheirService) {
    const u32 own = f.own;  // style 5, colour 4, face 3, skin 6, size value 8
    const struct {
        const char* name;
        std::function<void(HairTest*)> act;
        bool changed;
        u32 cost;
    } cases[] = {
        {"the current style again", [](HairTest* t) { t->Pick(GM_HAIR_STYLE_PICKER, 5); }, false, 87541},
        {"another style", [](HairTest* t) { t->Pick(GM_HAIR_STYLE_PICKER, 6); }, true, 87541},
        {"another style and back",
         [](HairTest* t) {
             t->Pick(GM_HAIR_STYLE_PICKER, 6);
             t->Pick(GM_HAIR_STYLE_PICKER, 5);
         },
         false, 87541},
        {"another colour", [](HairTest* t) { t->Pick(GM_HAIR_COLOR_PICKER, 0); }, true, 87541},
        {"another face", [](HairTest* t) { t->Pick(GM_HAIR_FACE_PICKER, 7); }, true, 87541},
        {"another skin", [](HairTest* t) { t->Pick(GM_HAIR_SKIN_PICKER, 1); }, true, 87541},
        {"a moving slider", [](HairTest* t) { t->Slide(9, 7); }, true, 87541},
        {"the sex box alone", [](HairTest* t) { t->Press(GM_HAIR_SEX); }, true, 87542},
        {"the sex box ticked and unticked",
         [](HairTest* t) {
             t->Press(GM_HAIR_SEX);
             t->Press(GM_HAIR_SEX);
         },
         false, 87542},
        {"the helm box", [](HairTest* t) { t->Press(GM_HAIR_HELM); }, false, 87541},
    };
    for (const auto& c : cases) {
        f.own = own;
        Open();
        c.act(this);
        EXPECT_EQ(ApplyShown(), c.changed) << c.name;
        EXPECT_EQ(CostEnabled(), c.changed) << c.name;
        EXPECT_EQ(Cost(), Coded(TextEncodeId(c.cost))) << c.name;
        FrFrameDestroy(window);
    }
}

TEST_F(HairTest, ApplyAsksThenSendsTheComposedWordAndCloses) {
    const struct {
        bool sex;
        u32 text;
    } cases[] = {{false, 87543}, {true, 87544}};
    for (const auto& c : cases) {
        f.sent.clear();
        f.sounds.clear();
        Open();
        Pick(GM_HAIR_STYLE_PICKER, 7);
        Pick(GM_HAIR_FACE_PICKER, 1);
        Slide(10);
        if (c.sex)
            Press(GM_HAIR_SEX);
        Press(GM_HAIR_APPLY);
        const FrHandle box = Child(GM_HAIR_CONFIRM);
        ASSERT_TRUE(box);
        TArray<char16_t> text;
        const FrHandle view = FrFrameGetChild(box, DLG_MSG_TEXT);
        ASSERT_TRUE(view);
        FrFrameSend(CtlViewGetContent(view), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&text));
        EXPECT_EQ(std::u16string(text.Ptr()), Coded(TextEncodeId(c.text))) << c.sex;
        EXPECT_TRUE(f.sent.empty()) << "nothing goes before the confirmation";
        FrFrameNotifyParent(box, DLG_MSG_CLICKED_6, 0, 0);
        u32 want = Put(Put(Put(f.own, GM_HAIR_FIELD_STYLE, 7), GM_HAIR_FIELD_FACE, 1), GM_HAIR_FIELD_SIZE, 2);
        if (c.sex)
            want = Put(want, GM_HAIR_FIELD_SEX, 1);
        EXPECT_EQ(f.sent, std::vector<u32>{want}) << c.sex;
        EXPECT_EQ(f.sounds, std::vector<u32>{GM_HAIR_SOUND_APPLY});
        EXPECT_FALSE(FrFrameIsValid(window));
    }
}

// Profession 3, sex 0, style 4 is in the substitution table (shown as 3).
TEST_F(HairTest, TheColourStripShowsTheTableStyleAndTheWordKeepsTheChosenOne) {
    f.own = Word(3, 0, 1, 2, 4, 5);
    Open();
    for (u32 i : {0u, 7u})
        EXPECT_EQ(Get(GM_HAIR_FIELD_STYLE, Doll(Entry(GM_HAIR_COLOR_PICKER, i)).appearance), 3u) << i;
    EXPECT_EQ(Get(GM_HAIR_FIELD_STYLE, Doll(Entry(GM_HAIR_FACE_PICKER, 0)).appearance), 4u);
    Pick(GM_HAIR_COLOR_PICKER, 7);
    EXPECT_EQ(Get(GM_HAIR_FIELD_STYLE, Preview().appearance), 4u);
    Press(GM_HAIR_APPLY);
    ASSERT_TRUE(Child(GM_HAIR_CONFIRM));
    FrFrameNotifyParent(Child(GM_HAIR_CONFIRM), DLG_MSG_CLICKED_6, 0, 0);
    EXPECT_EQ(f.sent, std::vector<u32>{Put(f.own, GM_HAIR_FIELD_COLOR, 7)});
}

// Profession 1: sex 0 has 24 faces, sex 1 has 31.
TEST_F(HairTest, TheSexToggleWrapsValuesBeyondTheNewLast) {
    ASSERT_EQ(Faces(1, 0), 24u);
    ASSERT_EQ(Faces(1, 1), 31u);
    const struct {
        u32 face, after;
    } cases[] = {{23, 23}, {24, 0}, {25, 23}, {30, 23}};
    for (const auto& c : cases) {
        f.own = Word(1, 1, c.face, 4, 5, 6);
        Open();
        Press(GM_HAIR_SEX);
        EXPECT_EQ(Chosen(GM_HAIR_FACE_PICKER), i32(c.after)) << c.face;
        EXPECT_EQ(Entries(GM_HAIR_FACE_PICKER), 24u);
        EXPECT_EQ(Get(GM_HAIR_FIELD_FACE, Preview().appearance), c.after) << c.face;
        EXPECT_EQ(Get(GM_HAIR_FIELD_SEX, Preview().appearance), 0u);
        // The strips show the other sex.
        EXPECT_EQ(Get(GM_HAIR_FIELD_SEX, Doll(Entry(GM_HAIR_STYLE_PICKER, 0)).appearance), 0u);
        FrFrameDestroy(window);
    }
}

TEST_F(HairTest, HelmBoxDressesThePreviewAndSizeShowsAtOnce) {
    f.inventory = 9;
    f.items[0] = 101;
    f.items[kHelmSlot] = 102;
    f.items[7] = 107;
    f.items[8] = 108;
    f.flags = 0x20;
    Open();
    GmDollState d = Preview();
    EXPECT_EQ(d.items[0], 101u);
    EXPECT_EQ(d.items[kHelmSlot], 0u) << "no headgear without the box";
    EXPECT_EQ(d.items[7], 107u);
    EXPECT_EQ(d.items[8], 0u) << "the second costume slot needs flag 0x80";
    Press(GM_HAIR_HELM);
    EXPECT_EQ(Preview().items[kHelmSlot], 102u);
    EXPECT_FALSE(ApplyShown());
    Press(GM_HAIR_HELM);
    EXPECT_EQ(Preview().items[kHelmSlot], 0u);

    // The size goes on without a fade; a feature fades the preview in.
    Tick(Child(GM_HAIR_PREVIEW), 0, 2.0f);
    ASSERT_FLOAT_EQ(Preview().opacity, 1.0f);
    Slide(12, 7);
    EXPECT_EQ(Get(GM_HAIR_FIELD_SIZE, Preview().appearance), 4u);
    EXPECT_FLOAT_EQ(Preview().opacity, 1.0f);
    Pick(GM_HAIR_SKIN_PICKER, 2);
    EXPECT_EQ(Get(GM_HAIR_FIELD_SKIN, Preview().appearance), 2u);
    EXPECT_FLOAT_EQ(Preview().opacity, 0.0f);
}

TEST_F(HairTest, FadesStepByTheirTimerOverOneSecond) {
    Open();
    const FrHandle preview = Child(GM_HAIR_PREVIEW), strip = Child(GM_HAIR_COLOR_PICKER);
    Pick(GM_HAIR_STYLE_PICKER, 2);
    FrFrameSend(strip, GM_STYLIST_MSG_REFILL, 0, 0);
    const struct {
        u32 timer;
        float seconds, want;
    } steps[] = {{0, 0.5f, 0.5f}, {1, 0.25f, 0.5f}, {0, 0.25f, 0.75f}, {0, 0.5f, 1.0f}, {0, 0.5f, 1.0f}};
    for (const auto& s : steps) {
        Tick(preview, s.timer, s.seconds);
        Tick(strip, s.timer, s.seconds);
        EXPECT_FLOAT_EQ(Preview().opacity, s.want) << s.timer << " " << s.seconds;
        EXPECT_FLOAT_EQ(Doll(Entry(GM_HAIR_COLOR_PICKER, 3)).opacity, s.want) << s.timer << " " << s.seconds;
    }
}

TEST_F(HairTest, RandomDrawsTheFourFeaturesAndKeepsSizeAndSex) {
    const u32 own = Word(4, 1, 3, 4, 5, 6, 11);
    const u32 draws[][4] = {{7, 100, 31, 2}, {0, 0, 0, 0}, {1000003, 77, 4000000000u, 19}};
    std::ostringstream script;
    const auto n = [&](u32 feature) {
        u32 total = 0;
        for (u32 c = 0; c < 3; ++c)
            total += ConstCharAppearanceCount(feature, c, 4, 1);
        return total;
    };
    for (const auto& d : draws)
        script << "random " << own << " 0 " << n(0) << " " << n(1) << " " << n(2) << " " << n(7) << " " << d[0]
               << " " << d[1] << " " << d[2] << " " << d[3] << "\n";
    const std::vector<std::string> want = Oracle(script.str());
    ASSERT_EQ(want.size(), std::size(draws));
    for (u32 i = 0; i < std::size(draws); ++i) {
        f.own = own;
        Open();
        f.draws.assign(draws[i], draws[i] + 4);
        Press(GM_HAIR_RANDOM);
        const u32 word = Preview().appearance;
        std::ostringstream got;
        got << Get(GM_HAIR_FIELD_FACE, word) << " " << Get(GM_HAIR_FIELD_COLOR, word) << " "
            << Get(GM_HAIR_FIELD_STYLE, word) << " " << Get(GM_HAIR_FIELD_SKIN, word);
        EXPECT_EQ(got.str(), want[i]) << i;
        EXPECT_EQ(Get(GM_HAIR_FIELD_SIZE, word), 11u);
        EXPECT_EQ(Get(GM_HAIR_FIELD_SEX, word), 1u);
        EXPECT_TRUE(f.draws.empty());
        FrFrameDestroy(window);
    }
}

TEST_F(HairTest, AnUnknownProfessionClosesTheWindow) {
    for (u32 p : {0u, 11u, 15u}) {
        f.own = Word(1, 0, 3, 4, 5, 6);
        f.own = Put(f.own, GM_HAIR_FIELD_PROFESSION, p);
        Open();
        EXPECT_FALSE(FrFrameIsValid(window)) << p;
        EXPECT_TRUE(f.sent.empty());
    }
}

// For every profession and sex: the strips' lengths, the wrap, the composed
// word and the hair-colour strip's pictures against the oracle.
TEST_F(HairTest, RulesAgreeWithTheOracle) {
    std::ostringstream script;
    std::vector<std::string> ours;
    for (u32 p = 1; p <= 10; ++p)
        for (u32 s = 0; s < 2; ++s) {
            f.own = Word(p, s, 0, 0, 0, 0);
            Open();
            ASSERT_TRUE(FrFrameIsValid(window));
            script << "max " << p << " " << s << " " << Faces(p, s) << "\n";
            ours.push_back(std::to_string(Entries(GM_HAIR_FACE_PICKER) - 1) + " " +
                           std::to_string(Entries(GM_HAIR_STYLE_PICKER) - 1) + " " +
                           std::to_string(Entries(GM_HAIR_COLOR_PICKER) - 1) + " " +
                           std::to_string(Entries(GM_HAIR_SKIN_PICKER) - 1) + " 15");
            FrFrameDestroy(window);
            for (u32 h = 0; h < 34; ++h) {
                const u32 w = Word(p, s, 1, 2, h, 3, 5);
                script << "subst " << w << "\n";
                ours.push_back(std::to_string(GmHairColorSubstitute(w)));
            }
        }
    for (u32 m : {0u, 5u, 23u, 31u})
        for (u32 v : {0u, m, m + 1, m + 2, 63u, 0xFFFFFFFFu}) {
            script << "wrap " << v << " " << m << "\n";
            ours.push_back(std::to_string(GmHairWrap(v, m)));
        }
    const u32 words[] = {0, Word(3, 1, 31, 31, 63, 31, 15), Word(10, 0, 4, 5, 6, 7, 8), 0xFFFFFFFFu};
    const u32 values[][6] = {{0, 0, 0, 0, 0, 0},       {63, 31, 31, 31, 15, 1},     {64, 32, 32, 32, 16, 1},
                             {12, 3, 9, 17, 8, 0},     {0xFFFFFFFFu, 7, 0xFFFFFFFFu, 2, 0xFFFFFFFFu, 1}};
    for (u32 w : words)
        for (const auto& v : values) {
            script << "compose " << w;
            for (u32 x : v)
                script << " " << x;
            script << "\n";
            ours.push_back(std::to_string(GmHairComposeWord(w, v[0], v[1], v[2], v[3], v[4], v[5])));
        }
    const std::vector<std::string> want = Oracle(script.str());
    ASSERT_EQ(want.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], want[i]) << "query " << i;
}

// Apply through the real character client: the loopback game server
// decodes the request.
TEST_F(HairTest, ApplyReachesTheGameServer) {
    const auto dir = peer::FreshDir("tl_hairstyle_");
    std::ofstream(dir / "script.json") << R"({"send": []})";
    std::vector<std::string> got;
    {
        gamerun::GameRun run(dir, {CharMsgRegister});
        run.Connect();
        // The server takes requests once the client answered its frame-rate question.
        ASSERT_TRUE(run.PumpUntil([&] {
            return peer::ReadAll(dir / "transcript").find("frame rate") != std::string::npos;
        })) << run.Transcript();
        static GmHairNeighbours n;
        n = *Scripted();
        n.sendAppearance = GmHairDefaultNeighbours()->sendAppearance;
        GmHairSetNeighbours(&n);
        Open();
        Pick(GM_HAIR_COLOR_PICKER, 9);
        Press(GM_HAIR_APPLY);
        ASSERT_TRUE(Child(GM_HAIR_CONFIRM));
        FrFrameNotifyParent(Child(GM_HAIR_CONFIRM), DLG_MSG_CLICKED_6, 0, 0);
        EXPECT_FALSE(FrFrameIsValid(window));
        EXPECT_EQ(f.sounds, std::vector<u32>{GM_HAIR_SOUND_APPLY});
        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("HairStyle", 0) == 0)
                got.push_back(line);
    }
    EXPECT_EQ(got, std::vector<std::string>{"HairStyle value=" + std::to_string(Put(f.own, GM_HAIR_FIELD_COLOR, 9))})
        << peer::ReadAll(dir / "transcript");
}

}  // namespace
}  // namespace GmHairStyleTest
