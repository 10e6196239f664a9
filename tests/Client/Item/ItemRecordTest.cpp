// Item records through the real channel decoder: base and name data, their
// repetition, colours, modifiers, the extra files of type 43, values,
// quantities, custom texts, the text table, replacement, and what the
// handlers refuse from the server.
#include "tests/Client/Item/ItemTestKit.h"

#include "Client/Item/ItCliFileTable.h"
#include "Text/ConstItem.h"

namespace {

using namespace itemtest;

// Members are built in this order and destroyed in reverse, so the world is there before the
// channel and outlives it. GoogleTest makes a new fixture for each test; loops inside a test have
// to call ItCliReset themselves.
class ItemRecords : public ::testing::Test {
protected:
    World world;
    Events events;
    Trace trace;
    LogCapture log;
    Channel channel;

    ItCliContext* Ctx() { return world.Items(); }
    // A result of 1 means the decoder accepted the format, even if the handler then refuses the
    // contents; a broken format gives 0. The ASSERT leaves just this helper, so the calling test
    // goes on after a failure.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    // The ids are copied in list order, so comparisons check the order of registration as well.
    std::vector<u32> Files() {
        std::vector<u32> out;
        for (const ItemClient::CFileTable::FileDef* d : Ctx()->files.files)
            out.push_back(d->fileId);
        return out;
    }
};

// Messages 352 and 355 update a known item in place. What ties it to the rest of the client (bag,
// slot, weapon sets, value) has to survive, while names, modifiers and custom text are replaced or
// dropped.
TEST_F(ItemRecords, RepeatedBaseDataKeepsMembershipAndValueAndDropsNames) {
    struct Case {
        const char* what;
        Wire repeat;
        u32 quantity;
        bool named;
    };
    Base again;
    again.type = 5;
    again.baseValue = 40;
    Names fewer;
    fewer.quantity = 3;
    fewer.mods = {Mod(603, 0x800)};
    // Message 352 brings no names, so the quantity falls back to 1 and the named flag goes; 355
    // brings its own quantity of 3 and stays named.
    const Case cases[] = {
        {"352", MsgBase(352, again), 1, false},
        {"355", MsgBaseNames(355, again, fewer), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Names names;
        names.mods = {Mod(590, 7), Mod(647, 12)};
        Feed(MsgBaseNames(355, Base{}, names));
        // The value arrives in a message of its own, so neither kind of base data may overwrite
        // the 66.
        Feed(Wire().Id(343).U32(1).U32(66));
        // Held in slot 4 of bag 7.
        Feed(Wire().Id(325).U16(1).U8(0));
        Feed(Wire().Id(320).U16(1).U8(1).U8(0).U16(7).U8(8).U32(0));
        Feed(Wire().Id(319).U16(1).U32(1).U16(7).U8(4));
        CItem* item = ItCliItemGet(1);
        ItemClient::CBag* bag = ItCliBagFind(7);
        ASSERT_TRUE(bag);
        // Set directly on the record, to show that the repeat leaves this field alone too.
        item->weaponSets = 2;
        ItCliItemSetCustomText(1, u"mine");
        // Discards the events of the setup, so that the last check of the loop sees those of the
        // repeated message alone.
        events.Take();

        Feed(c.repeat);
        // The address must not change, because the bag and other holders would otherwise be left
        // with a stale pointer.
        ASSERT_EQ(ItCliItemFind(1), item) << "the same record";
        EXPECT_EQ(item->flags, ITCLI_HELD | (c.named ? u32(ITCLI_NAMED) : 0u));
        EXPECT_EQ(item->holdingBag, bag);
        EXPECT_EQ(item->slot, 4);
        EXPECT_EQ(item->weaponSets, 2);
        EXPECT_EQ(item->nameValue, 66u);
        EXPECT_EQ(item->quantity, c.quantity);
        EXPECT_EQ(item->data.itemType, 5);
        EXPECT_EQ(item->data.baseValue, 40u);
        EXPECT_EQ(item->customText, nullptr);
        if (c.named) {
            // One modifier was sent; the stored list adds the end word, which makes 2.
            EXPECT_EQ(item->modifierCount, 2u);
            // The first names held 647 with value 12. Getting the default 33 back shows that the
            // new list replaced the old one and was not merged with it.
            EXPECT_EQ(ItCliModifierValue(item, 647, 33), 33u) << "the old modifiers are gone";
            EXPECT_NE(item->data.nameForm1, nullptr);
            EXPECT_NE(item->data.nameForm2, nullptr);
        } else {
            EXPECT_EQ(item->modifiers, nullptr);
            EXPECT_EQ(item->data.nameData, nullptr);
            EXPECT_EQ(item->data.nameForm1, nullptr);
            EXPECT_EQ(item->data.nameForm2, nullptr);
            EXPECT_EQ(item->data.nameForm3, nullptr);
        }
        EXPECT_EQ(events.Take(), Lines{"0x10000103 1"});
        // Removes item and bag, so the second case again starts from a new item.
        ItCliReset();
    }
}

// The colour travels plus one, so 5 is stored as 4 and 0xFFFF as 0xFFFE. A 0 means no colour was
// given: the record then gets 1513, and the colour byte becomes 0 although 9 was sent.
TEST_F(ItemRecords, NewItemsStartFromTheBaseDataAlone) {
    struct Case {
        u32 colourPlusOne, colourByte;
        u16 colour;
        u8 colourByteWant;
    };
    for (const Case& c : {Case{0, 9, 1513, 0}, Case{1, 9, 0, 9}, Case{5, 200, 4, 200}, Case{0xFFFF, 1, 0xFFFE, 1}}) {
        SCOPED_TRACE(c.colourPlusOne);
        Base b;
        b.item = 70;
        // Bit 31 is a request to register the file and no part of the id, so the record has to
        // hold plain 555.
        b.modelFile = 0x80000000u | 555;
        b.colourPlusOne = c.colourPlusOne;
        b.colourByte = c.colourByte;
        b.typeByte2 = 0xFE;
        b.baseWord = 0xBEEF;
        // The composite flag must stay clear here, since it would suppress the registration this
        // case expects.
        b.itemFlags = 0xFFFFFFFB;  // every flag but the composite one
        Feed(MsgBase(352, b));
        const CItem* item = ItCliItemGet(70);
        EXPECT_EQ(item->colour, c.colour);
        EXPECT_EQ(item->colourByte, c.colourByteWant);
        EXPECT_EQ(item->data.modelFileId, 555u);
        EXPECT_EQ(item->data.typeByte2, 0xFE);
        EXPECT_EQ(item->data.baseWord, 0xBEEF);
        EXPECT_EQ(item->data.itemFlags, 0xFFFFFFFBu);
        EXPECT_EQ(item->kind, ITCLI_KIND_NONE);
        EXPECT_EQ(item->quantity, 1);
        EXPECT_EQ(item->flags, 0u);
        EXPECT_EQ(Files(), std::vector<u32>{555}) << "bit 31 registers the model file";
        EXPECT_TRUE(events.Take().empty()) << "a new item is not announced";
        ItCliReset();
    }
    EXPECT_EQ(Ctx()->items.Count(), 0u);
    // A composite model, or bit 31 clear, registers nothing.
    Base composite;
    // Bit 31 is set here, so the composite flag alone has to prevent the registration; the next
    // item tests the clear bit.
    composite.modelFile = 0x80000000u | 556;
    composite.itemFlags = ITCLI_IF_COMPOSITE;
    Feed(MsgBase(352, composite));
    Base plain;
    plain.item = 2;
    plain.modelFile = 557;
    Feed(MsgBase(352, plain));
    EXPECT_TRUE(Files().empty());
    // The table is indexed by item id: ids 1 and 2 need three entries, and entry 0 stays null.
    EXPECT_EQ(Ctx()->items.Count(), 3u) << "grown to the largest id + 1";
    EXPECT_EQ(Ctx()->items[0], nullptr);
}

TEST_F(ItemRecords, ModifierQueriesAndTheirDefaults) {
    Names n;
    // A modifier word holds an id and a value of up to 18 bits. The argument is the value without
    // its low 8 bits: 0x2A55 gives 0x2A, and 0x3FFFF gives 0x3FF. Id 590 occurs twice to show that
    // the first one wins.
    n.mods = {Mod(590, 0x3FFFF), Mod(603, 0x2A00 | 0x55), Mod(590, 5), Mod(0, 3)};
    Feed(MsgBaseNames(355, Base{}, n));
    const CItem* item = ItCliItemGet(1);
    // Four modifiers plus the end word.
    ASSERT_EQ(item->modifierCount, 5u);
    EXPECT_EQ(item->modifiers[4], ITCLI_MOD_END);
    EXPECT_EQ(ItCliModifierValue(item, 590, 0), 0x3FFFFu) << "the first word with the id";
    EXPECT_EQ(ItCliModifierArg(item, 590, 0), 0x3FFu);
    EXPECT_EQ(ItCliModifierArg(item, 603, 46), 0x2Au);
    EXPECT_EQ(ItCliModifierValue(item, 603, 46), 0x2A55u);
    EXPECT_EQ(ItCliModifierValue(item, 647, 33), 33u);
    // An id that is missing from the list returns the caller's default, here 41.
    EXPECT_EQ(ItCliModifierArg(item, 592, 41), 41u);
    EXPECT_EQ(ItCliModifierValue(item, 0, 99), 3u) << "id 0 is a modifier, the end word is not";
    Names none;
    // Message 354 swaps the names of the existing record, so the item pointer stays usable. An
    // empty list still stores the end word, hence a count of 1, and id 0 now falls back to the
    // default.
    Feed(MsgNames(1, none));
    EXPECT_EQ(ItCliModifierValue(item, 0, 99), 99u);
    EXPECT_EQ(item->modifierCount, 1u);
}

TEST_F(ItemRecords, Type43RegistersTheFilesOfItsBookRow) {
    const u32* row = ConstItemSeven(2);
    std::vector<u32> want;
    // Entry 0 of a row is not treated as a file, and zeros among entries 1 to 6 are skipped.
    for (u32 i = 1; i <= 6; ++i)
        if (row[i])
            want.push_back(row[i]);
    // With an empty row 2 the case below would pass without registering anything.
    ASSERT_FALSE(want.empty());
    struct Case {
        const char* what;
        std::vector<u32> mods;
        std::vector<u32> files;
        bool logs;
    };
    // The value of modifier 647 picks the row. A missing modifier and row 33 both give no files in
    // silence; 34 is the first value that is refused with a log line, and 0x3FFFF is the largest a
    // modifier can carry.
    const Case cases[] = {
        {"no modifier 647", {Mod(590, 2)}, {}, false},
        {"row 33: none", {Mod(647, 33)}, {}, false},
        {"row 2", {Mod(647, 2)}, want, false},
        {"row 34 is beyond the table", {Mod(647, 34)}, {}, true},
        {"row 0x3FFFF", {Mod(647, 0x3FFFF)}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Base b;
        b.type = 43;
        Names n;
        n.mods = c.mods;
        log.Take();
        Feed(MsgBaseNames(355, b, n));
        EXPECT_EQ(Files(), c.files);
        EXPECT_EQ(log.Take().size(), c.logs ? 1u : 0u);
        // The file list would otherwise carry over, and the next case would see the files of this
        // one.
        ItCliReset();
    }
    // Another type names no book.
    Names n;
    // The same modifier on the default type must register nothing, which shows that the type is
    // tested and not just the modifier.
    n.mods = {Mod(647, 2)};
    Feed(MsgBaseNames(355, Base{}, n));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ItemRecords, ValuesQuantitiesTextsAndKindsChangeTheRecord) {
    Feed(MsgBaseNames(355, Base{}, Names{}));
    CItem* item = ItCliItemGet(1);
    // The texts are copied now, because the quantity message below rebuilds form 1 and the old
    // pointer could not be compared.
    const std::string form1 = Str(item->data.nameForm1);
    const std::string form2 = Str(item->data.nameForm2);
    events.Take();

    Feed(Wire().Id(314).U32(1).U32(0x1FF));  // low byte 255
    EXPECT_EQ(item->quantity, 255);
    EXPECT_NE(Str(item->data.nameForm1), form1) << "a quantity shows in form 1";
    EXPECT_EQ(Str(item->data.nameForm2), form2) << "form 2 is kept";
    // The longest text the format lets through: 31 units pass, while 32 drop the connection in
    // BreachesDropTheConnection.
    Feed(Wire().Id(315).U32(1).Str(31, u'q'));
    EXPECT_EQ(item->customText, std::u16string(31, u'q'));
    Feed(Wire().Id(315).U32(1).Str(0));
    // Null stands for no custom text, so an empty one has to be a real string that holds just the
    // terminator.
    ASSERT_NE(item->customText, nullptr) << "an empty text is kept";
    EXPECT_EQ(item->customText[0], 0);
    Feed(Wire().Id(343).U32(1).U32(12345));
    EXPECT_EQ(item->nameValue, 12345u);
    Feed(Wire().Id(344).U32(1));
    EXPECT_EQ(item->nameValue, 0u);
    Feed(Wire().Id(348).U32(1).U8(4));
    EXPECT_EQ(item->kind, 4);
    // Six messages were fed but five lines are wanted, so one of these changes goes unannounced.
    EXPECT_EQ(events.Take(), (Lines{"0x10000103 1", "0x10000103 1", "0x10000103 1", "0x10000103 1",
                                    "0x10000103 1"}));
    // An item in the world has its view refreshed; the composites hear of it.
    item->agentId = 9;
    trace.Take();
    Feed(Wire().Id(343).U32(1).U32(1));
    EXPECT_EQ(trace.Take(), (Lines{"AvItemRebuild agent=9", "CompositeItemChanged item=1"}));
    // Takes the made-up agent back before the fixture is torn down.
    item->agentId = 0;
}

// Unlike 352 and 355, messages 353 and 356 keep nothing of the old record: the value 66 and the
// held flag are both lost, and no event tells of it.
TEST_F(ItemRecords, ReplacingBaseDataMakesAFreshRecordSilently) {
    for (u32 id : {353u, 356u}) {
        SCOPED_TRACE(id);
        Feed(MsgBaseNames(355, Base{}, Names{}));
        Feed(Wire().Id(343).U32(1).U32(66));
        // The flag is set by hand, without a bag, because the test needs just something that must
        // not survive.
        ItCliItemGet(1)->flags |= ITCLI_HELD;
        events.Take();
        Base b;
        b.baseValue = 41;
        Feed(id == 353 ? MsgBase(id, b) : MsgBaseNames(id, b, Names{}));
        // Looked up again, because a pointer taken before the replacement may belong to the old
        // record.
        const CItem* item = ItCliItemGet(1);
        EXPECT_EQ(item->nameValue, 0u);
        // Message 356 carries names and so sets the named flag; 353 leaves no flag at all.
        EXPECT_EQ(item->flags, id == 356 ? ITCLI_NAMED : 0u);
        EXPECT_EQ(item->data.baseValue, 41u);
        EXPECT_TRUE(events.Take().empty());
        ItCliReset();
    }
    // For an item that does not exist they create it, also silently.
    Feed(MsgBase(353, Base{}));
    EXPECT_NE(ItCliItemFind(1), nullptr);
    EXPECT_TRUE(events.Take().empty());
}

TEST_F(ItemRecords, TheTextTableGrowsByCell) {
    const char16_t* out[4];
    EXPECT_EQ(ItCliTextTableGet(0, 0, out), 0u);
    // Row 3, column 2, then four texts. Seven units is the longest a cell text may be; eight drop
    // the connection.
    Feed(Wire().Id(313).U32(3).U8(2).Str(1, u'a').Str(7, u'b').Str(0).Str(2, u'd'));
    ASSERT_EQ(ItCliTextTableGet(3, 2, out), 1u);
    EXPECT_EQ(std::u16string(out[0]), u"a");
    EXPECT_EQ(std::u16string(out[1]), u"bbbbbbb");
    EXPECT_EQ(std::u16string(out[2]), u"");
    EXPECT_EQ(std::u16string(out[3]), u"dd");
    // Writing column 2 created columns 0 and 1 as well. Their texts are null, unlike the empty
    // string that was sent for the third text above.
    ASSERT_EQ(ItCliTextTableGet(3, 0, out), 1u) << "earlier cells of the row exist, empty";
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(ItCliTextTableGet(3, 3, out), 0u);
    EXPECT_EQ(out[0], nullptr);
    // Rows grow differently from columns: row 2 lies below the written row 3, yet it has no column
    // 0 to return.
    EXPECT_EQ(ItCliTextTableGet(2, 0, out), 0u) << "an earlier row has no cells";
    EXPECT_EQ(ItCliTextTableGet(4, 0, out), 0u);
    // Writing to an existing cell replaces its texts.
    Feed(Wire().Id(313).U32(3).U8(2).Str(1, u'z').Str(0).Str(0).Str(0));
    ItCliTextTableGet(3, 2, out);
    EXPECT_EQ(std::u16string(out[0]), u"z");
    // The highest row and the highest column a byte can hold are both accepted; the limit itself
    // is the first row refused.
    Feed(Wire().Id(313).U32(ITCLI_TEXT_ROW_LIMIT - 1).U8(255).Str(0).Str(0).Str(0).Str(0));
    EXPECT_EQ(ItCliTextTableGet(ITCLI_TEXT_ROW_LIMIT - 1, 255, out), 1u);
    ItCliReset();
    EXPECT_EQ(ItCliTextTableGet(3, 2, out), 1u) << "the reset keeps the text table";
}

// Server messages the client cannot use are logged and change nothing; the
// connection stays.
TEST_F(ItemRecords, RefusedServerDataLeavesNothingHalfBuilt) {
    Base zero;
    zero.modelFile = 0;
    // Without bit 31 the id is 0, so this has to be refused just like a plain 0.
    Base flagOnly;
    flagOnly.modelFile = 0x80000000u;
    flagOnly.type = 7;
    Base far;
    // Ids run from 0 to the limit minus one, which makes this the first one out of range.
    far.item = ITCLI_ITEM_ID_LIMIT;
    Names endWord;
    // The end word is added by the client when it stores the list, so a list that already ends in
    // it is refused.
    endWord.mods = {Mod(590, 1), ITCLI_MOD_END};
    Names notCoded;
    // Plain letters, properly terminated, but not in the coded form that name data must have.
    notCoded.nameData = {'A', 'b', 0};
    Names empty;
    // The terminator alone: there is nothing in it to decode, so it counts as not coded.
    empty.nameData = {0};
    struct Case {
        const char* what;
        Wire wire;
        std::string line;
    };
    // Each case gives the message and the one log line it must cause. The unknown-item cases use a
    // different id each, so a line can be matched to its message.
    const Case cases[] = {
        {"352 model file 0", MsgBase(352, zero), "FileId=0, type=2"},
        {"353 model file 0", MsgBase(353, flagOnly), "FileId=0, type=7"},
        {"355 model file 0", MsgBaseNames(355, zero, Names{}), "FileId=0, item name=77. type=2"},
        {"356 model file 0", MsgBaseNames(356, flagOnly, Names{}), "FileId=0, item name=77. type=7"},
        {"352 item id beyond the limit", MsgBase(352, far), "ItCliMsg: message 352: item id 1048576 beyond the limit 1048576"},
        {"355 modifiers ending in the end word", MsgBaseNames(355, Base{}, endWord),
         "ItCliMsg: message 355: modifiers of item 1 end in the end word"},
        {"355 name data that is no coded string", MsgBaseNames(355, Base{}, notCoded),
         "ItCliMsg: message 355: name data of item 1 is no coded string"},
        {"356 empty name data", MsgBaseNames(356, Base{}, empty),
         "ItCliMsg: message 356: name data of item 1 is no coded string"},
        {"354 unknown item", MsgNames(5, Names{}), "ItCliMsg: message 354 names item 5, which was never announced"},
        {"310 unknown item", Wire().Id(310).U32(6).U16(1).U32(0), "ItCliMsg: message 310 names item 6, which was never announced"},
        {"314 unknown item", Wire().Id(314).U32(7).U32(1), "ItCliMsg: message 314 names item 7, which was never announced"},
        {"315 unknown item", Wire().Id(315).U32(8).Str(1), "ItCliMsg: message 315 names item 8, which was never announced"},
        {"343 unknown item", Wire().Id(343).U32(9).U32(1), "ItCliMsg: message 343 names item 9, which was never announced"},
        {"344 unknown item", Wire().Id(344).U32(10), "ItCliMsg: message 344 names item 10, which was never announced"},
        {"347 unknown item", Wire().Id(347).U32(11).U16(1), "ItCliMsg: message 347 names item 11, which was never announced"},
        {"348 unknown item", Wire().Id(348).U32(12).U8(1), "ItCliMsg: message 348 names item 12, which was never announced"},
        {"313 row beyond the limit", Wire().Id(313).U32(ITCLI_TEXT_ROW_LIMIT).U8(0).Str(0).Str(0).Str(0).Str(0),
         "ItCliMsg: text row 1024 beyond the limit 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(c.wire);
        EXPECT_EQ(log.Take(), Lines{c.line});
        // The table must not even have grown: refusal has to come before an entry is made for the
        // id, or a huge id could claim memory.
        EXPECT_EQ(Ctx()->items.Count(), 0u);
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(events.Take().empty());
        const char16_t* out[4];
        EXPECT_EQ(ItCliTextTableGet(ITCLI_TEXT_ROW_LIMIT, 0, out), 0u);
    }
    // Without name data, the name messages are refused too.
    Feed(MsgBase(352, Base{}));
    log.Take();
    Feed(Wire().Id(310).U32(1).U16(1).U32(0));
    Feed(Wire().Id(314).U32(1).U32(1));
    EXPECT_EQ(log.Take(), (Lines{"ItCliMsg: message 310 names item 1, which has no name data",
                                 "ItCliMsg: message 314 names item 1, which has no name data"}));
    // The refused messages leave the record as the base data made it: no flags, and still the
    // starting quantity of 1.
    EXPECT_EQ(ItCliItemGet(1)->flags, 0u);
    EXPECT_EQ(ItCliItemGet(1)->quantity, 1);
}

// What breaks a format never reaches a handler: the connection drops.
TEST(ItemFormats, BreachesDropTheConnection) {
    World world;
    Events events;
    Names many;
    // One more than the list may hold, which the decoder has to catch before a handler copies
    // anything.
    many.mods.assign(ITCLI_MOD_MAX + 1, Mod(590, 1));
    Names longName;
    // Of the 65 words the last is the terminator, so 64 units of text remain.
    longName.nameData.assign(65, TextWord(0x150));
    longName.nameData.back() = 0;
    struct Case {
        const char* what;
        Wire wire;
    };
    // The text and cell cases sit one unit above lengths that other tests send successfully, 31
    // and 7. Messages 331 and 340 fail for another reason: no format is registered for them.
    const Case cases[] = {
        {"315 text of 32 units", Wire().Id(315).U32(1).Str(32)},
        {"313 cell of 8 units", Wire().Id(313).U32(1).U8(0).Str(8).Str(0).Str(0).Str(0)},
        {"354 with 65 modifiers", MsgNames(1, many)},
        {"355 name data of 64 units", MsgBaseNames(355, Base{}, longName)},
        {"357 with four values", Wire().Id(357).U16(1).U32(2).Words({1, 2, 3, 4})},
        {"331 has no format", Wire().Id(331).U32(0)},
        {"340 has no format", Wire().Id(340).U32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A breach ends the connection, so each case needs a channel of its own; the world is
        // shared, and its item table must still be empty after each one.
        Channel channel;
        EXPECT_EQ(channel.Feed(c.wire), 0u);
        EXPECT_EQ(world.Items()->items.Count(), 0u);
        EXPECT_TRUE(events.Take().empty());
    }
}

// Bad data from the server is logged and dropped, but the same mistakes in a direct call are
// errors in the client and end the process.
TEST_F(ItemRecords, OwnCallersBreakingTheRulesAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Base data alone: the item exists, yet has no names, which the quantity check below relies
    // on.
    Feed(MsgBase(352, Base{}));
    CItem* item = ItCliItemGet(1);
    const u32 endWord[2] = {Mod(590, 1), ITCLI_MOD_END};
    const u32 many[ITCLI_MOD_MAX + 1] = {};
    // Each statement dies in a child process, so the item stays valid here for the next one.
    EXPECT_DEATH(ItCliModifierSet(item, 2, endWord), "ItCliItem");
    EXPECT_DEATH(ItCliModifierSet(item, ITCLI_MOD_MAX + 1, many), "ItCliItem");
    EXPECT_DEATH(ItCliItemGet(2), "ItCliItem");
    // Item 1 was made by the message above, so creating it again is a duplicate; replacing a
    // record goes through other messages.
    EXPECT_DEATH(ItCliItemCreate(1), "ItCliItem");
    EXPECT_DEATH(ItCliItemCreate(ITCLI_ITEM_ID_LIMIT), "ItCliItem");
    EXPECT_DEATH(ItCliItemSetQuantity(1, 2), "ItCliItem") << "no name data";
    EXPECT_DEATH(ItCliItemDestroy(2), "ItCliItem");
}

}  // namespace
