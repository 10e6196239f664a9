// The character record's value rows: the value each line type shows, the
// zero text of type 3, and the rows following the record's broadcasts.
#include <gtest/gtest.h>

#include <string>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/PartyAgents/Competitive/AttribValueLine.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace AttribValueLineTest {

// Creates one row per line type under a shared parent, broadcasts character records and compares
// the text each row stores with the expected coded text. A record travels from Broadcast through
// the frame system to the rows, and Shown reads the result back from the value part of a row's
// stat control. Words makes a comparable string of a coded text, with null giving an empty one.
// Rows have to exist before a broadcast, since that is how the record reaches them.
std::u16string Words(const TextWord* w) {
    return w ? std::u16string(w, w + TextCodedLen(w)) : u"";
}

class ValueLine : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        CtlTest::TearDown();
    }
    // The type is at once the index into types, the child id and the position: type 2 sits at 60,
    // and rows 24 high at steps of 30 do not overlap. The parameter points into the fixture, so it
    // stays valid until TearDown has destroyed the rows.
    FrHandle Row(u32 type) {
        types[type] = type;
        const FrHandle r = FrFrameCreate(parent, 0x300, type, AttribValueLineProc, FrParam(&types[type]), nullptr);
        FrFrameSetRect(r, {0, float(type) * 30}, {300, 24});
        return r;
    }
    static std::u16string Shown(FrHandle row) {
        const FrHandle stat = FrFrameGetChild(row, 0);
        const FrHandle value = stat ? FrFrameGetChild(stat, UI_STAT_VALUE) : 0;
        TArray<char16_t> stored;
        if (value)
            FrFrameSend(value, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&stored));
        return stored.Count() ? std::u16string(stored.Ptr()) : u"";
    }
    // The record lives on the stack, so its address is good only while the broadcast runs.
    static void Broadcast(u32 event, const u32 (&values)[6]) {
        ChCliSummary s{};
        s.name = u"Rin";
        for (u32 i = 0; i < 6; ++i)
            s.values[i] = values[i];
        FrMsgBroadcast(event, FrParam(&s), 0);
    }

    FrHandle parent = 0;
    u32 types[ATTRIB_VALUE_LINE_TYPES] = {};
};

TEST_F(ValueLine, EachTypeShowsItsValueFromTheRecordsBroadcasts) {
    FrHandle rows[ATTRIB_VALUE_LINE_TYPES];
    for (u32 t = 0; t < ATTRIB_VALUE_LINE_TYPES; ++t)
        rows[t] = Row(t);
    Paint();
    for (u32 t = 0; t < ATTRIB_VALUE_LINE_TYPES; ++t) {
        EXPECT_EQ(Shown(rows[t]), u"") << "no record yet: type " << t;
        EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(rows[t], 0))) << t;
    }
    // The distinct values of the first step pin the mapping: types 0 to 5 show values[4], [1],
    // [5], [3], [2] and [0].
    const struct {
        const char* what;
        u32 event;
        u32 values[6];
        i32 shown[6];  // per type; -1: text 63456
    } steps[] = {
        {"created", NOTICE_EVENT_SUMMARY_CREATED, {10, 20, 30, 40, 50, 60}, {50, 20, 60, 40, 30, 10}},
        {"values: type 3 at 0 shows the text, type 1 at 0 the number",
         NOTICE_EVENT_SUMMARY_VALUES,
         {1, 0, 3, 0, 5, 0},
         {5, 0, 0, -1, 3, 1}},
        {"beyond the signed range", NOTICE_EVENT_SUMMARY_VALUES, {7, 7, 7, 0xFFFFFFFF, 7, 7}, {7, 7, 7, -2, 7, 7}},
    };
    for (const auto& s : steps) {
        Broadcast(s.event, s.values);
        for (u32 t = 0; t < ATTRIB_VALUE_LINE_TYPES; ++t) {
            // -2 stands for the number text of -1, as -1 itself already marks text 63456;
            // 0xFFFFFFFF taken as signed is -1.
            const std::u16string want = s.shown[t] == -1   ? Words(TextEncodeId(63456))
                                        : s.shown[t] == -2 ? Words(UiCtlStatNumberText(-1))
                                                           : Words(UiCtlStatNumberText(s.shown[t]));
            EXPECT_EQ(Shown(rows[t]), want) << s.what << ", type " << t;
        }
    }
    FrMsgBroadcast(NOTICE_EVENT_SUMMARY_VALUES, 0, 0);  // no record: nothing changes
    FrSize m{};
    FrFrameMeasure(&m, rows[0], FrSize{300, 100});
    EXPECT_GT(m.height, 0);
}

}  // namespace AttribValueLineTest
