// The new-account pages: their section rules on a fake clock, the markers
// and reports they raise, and the account record against a writer of its
// layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace storenewaccounttest {

namespace {

// 2026-02-28 12:00 UTC: a common year's last day of February.
u64 s_now = 0;

class StoreNewAccountTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        OsDateParts d{};
        d.year = 2026;
        d.month = 2;
        d.day = 28;
        // Noon keeps the local date on the 28th in time zones less than twelve hours ahead of UTC.
        d.hour = 12;
        s_now = OsDateToFileTime(&d);
        // Only the second source is replaced. The function captures nothing and reads the static
        // s_now, so the page sees the same fixed time for the whole test.
        TimeSetSources(nullptr, [] { return s_now; });
    }
    void TearDown() override {
        TimeSetSources(nullptr, nullptr);
        CtlTest::TearDown();
    }
    static OsDateParts Today() {
        OsDateParts d{};
        // The local date, taken from the same clock the page reads, so birth dates built from it
        // agree with the age rule.
        OsFileTimeToLocalDate(&d, s_now);
        return d;
    }
    FrHandle Page(FrMsgProc proc, const char* name) {
        const FrHandle p = Control(Parent(), proc, 0, 0, name, {10, 900, 810, 10});
        // Notes raised while the page is created are thrown away, so a test sees only what its own
        // steps cause.
        TakeNotes();
        return p;
    }
    // The id names a labelled edit, and the text field itself is a child of it, hence two lookups.
    static FrHandle Edit(FrHandle page, u32 id) { return FrFrameGetChild(FrFrameGetChild(page, id), UI_LEDIT_EDIT); }
    static void Type(FrHandle page, u32 id, const std::u16string& text) {
        const FrHandle edit = Edit(page, id);
        CtlEditSetText(edit, text.c_str());
        // The change note is raised by hand after the text is set, and from the inner edit, so it
        // takes the same way up to the page as typing would.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    static std::u16string Text(FrHandle page, u32 id) {
        // Zeroed first, so an edit that writes nothing reads as empty text.
        char16_t buf[300] = {};
        CtlEditGetText(Edit(page, id), 300, buf);
        return buf;
    }
    static void Pick(FrHandle page, u32 id, i32 row) {
        const FrHandle list = FrFrameGetChild(page, id);
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(row), 0);
        // Like Type, this changes the control first and reports second, so the page already finds
        // the new row when it handles the note.
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(row), 0);
    }
    static i32 RowOf(FrHandle page, u32 id, const char* code) {
        const FrHandle list = FrFrameGetChild(page, id);
        // A row's item data packs its two-letter code with the first letter in the low byte, so
        // "US" is 0x55 | 0x53 << 8, or 0x5355.
        const u32 want = u32(u8(code[0])) | u32(u8(code[1])) << 8;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i32(i)) == want)
                return i32(i);
        // Also used by tests to prove that a row is absent.
        return -1;
    }
    // The demo tables carry neither "US" nor the state row "Ot": both are
    // added as the full tables list them.
    static void AddUsRows(FrHandle page) {
        CtlDropListAddItem(FrFrameGetChild(page, STORE_NEW_COUNTRY), TextEncodeId(1), u32('U') | u32('S') << 8);
        // Added at the end of the list, and the state name test relies on finding "Ot" in the last
        // row.
        CtlDropListAddItem(FrFrameGetChild(page, STORE_NEW_STATE), TextEncodeId(1), u32('O') | u32('t') << 8);
    }
    static void Birth(FrHandle page, u32 year, u32 month, u32 day) {
        // Rows count from zero and the years begin at 1900, so 17 May 1990 is rows 90, 4 and 16.
        // Each pick reports to the page by itself, so it passes through mixed dates on the way.
        Pick(page, STORE_NEW_BIRTH_YEAR, i32(year - 1900));
        Pick(page, STORE_NEW_BIRTH_MONTH, i32(month - 1));
        Pick(page, STORE_NEW_BIRTH_DAY, i32(day - 1));
    }
    static inline int s_writes = 0;
    // Counts and then passes the message on, so the edit still takes the text.
    static u32 CountWrites(const FrMessage* m, FrParam w, FrParam l) {
        if (m->id == CTL_EDIT_MSG_SET_TEXT)
            ++s_writes;
        return FrFrameDefProc(m, w, l);
    }
    // Each marker's cell: "x" incomplete, "." complete.
    static std::string Markers(FrHandle page, u32 first, u32 count) {
        std::string s;
        for (u32 i = 0; i < count; ++i) {
            const FrHandle image = FrFrameGetChild(FrFrameGetChild(page, first + i), 0);
            // A marker without an image keeps cell 0 and comes out as "?", as does any cell other
            // than 3 and 1, so a missing marker can't look complete.
            i32 cell = 0;
            if (image)
                FrFrameSend(image, CTL_IMAGELIST_MSG_GET_INDEX, 0, reinterpret_cast<FrParam>(&cell));
            s += cell == 3 ? "x" : cell == 1 ? "." : "?";
        }
        return s;
    }
};

// The age rule alone, on calendar edges.
TEST(StoreNewAccountRules, AgeAndLoginRules) {
    // A difference of 13 in the years is not enough: the month and day must be reached too, so 1
    // March 2013 fails on 28 February 2026. A birth year after today's must count as too young and
    // not wrap to a huge age.
    const struct {
        StoreDate birth, today;
        bool old;
    } kAges[] = {
        {{2013, 2, 28}, {2026, 2, 28}, true},    // exactly 13 years
        {{2013, 3, 1}, {2026, 2, 28}, false},    // one day later
        {{2012, 2, 29}, {2025, 2, 28}, false},   // born on 29 February: not yet on the 28th
        {{2012, 2, 29}, {2025, 3, 1}, true},
        {{2013, 12, 31}, {2026, 12, 31}, true},
        {{2027, 1, 1}, {2026, 12, 31}, false},   // born after today
    };
    for (const auto& c : kAges)
        EXPECT_EQ(StoreOldEnough(c.birth, c.today), c.old) << c.birth.year << "-" << c.birth.month << "-" << c.birth.day;

    // "1abcd" is long enough and fails only for its leading digit. "abcd" and "abcde" mark the
    // limit of five characters, and "Zx9_1" shows that digits and an underscore are allowed after
    // the first letter.
    const struct {
        const char16_t* name;
        bool valid;
    } kNames[] = {{u"abcd", false}, {u"1abcd", false}, {u"abcde", true}, {u"Zx9_1", true}, {u"", false}};
    for (const auto& c : kNames)
        EXPECT_EQ(StoreLoginNameValid(c.name), c.valid) << std::string(c.name, c.name + std::u16string(c.name).size());

    // A password needs eight characters, a letter first, something other than a letter, and a
    // matching repeat. Each false row breaks just one of these and meets the others, so a failure
    // points at the rule.
    const struct {
        const char16_t *a, *b;
        bool valid;
    } kPasswords[] = {
        {u"Secret12", u"sECRET12", true},      // letter case alone differs
        {u"Secretxy", u"Secretxy", false},     // letters only
        {u"1ecret12", u"1ecret12", false},     // a digit first
        {u"Secre12", u"Secre12", false},       // seven characters
        {u"Secret12", u"Secret13", false},     // not equal
        {u"S\u00e9cret12", u"S\u00c9cret12", false},  // only A-Z fold
        {u"Abcdefg\u00e9", u"Abcdefg\u00e9", true},   // a non-letter beyond A-Z
    };
    for (const auto& c : kPasswords)
        EXPECT_EQ(StorePasswordValid(c.a, c.b), c.valid) << std::string(c.a, c.a + std::u16string(c.a).size());
}

// The five markers stand for name, birth date, address, phone and e-mail, in that order. The test
// completes them one at a time and reads the whole string, so a section that disturbs another one
// shows up.
TEST_F(StoreNewAccountTest, PersonalDetailsSectionsMarkersAndReport) {
    const FrHandle page = Page(StoreNewAccountPageProc, "new");
    AddUsRows(page);
    // Sections start incomplete.
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), "xxxxx");
    const OsDateParts today = Today();

    Type(page, STORE_NEW_FIRST_NAME, u"Mira");
    // While a section is incomplete the page still reports each change, but without a value. The
    // value 1 appears once all five are complete.
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"new6"});
    Type(page, STORE_NEW_LAST_NAME, u"Tosk");
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), ".xxxx");

    // Birth date, by today's date: 13 years to the day, then a day short.
    Birth(page, today.year - 13, today.month, today.day);
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), "..xxx");
    // Rows count from zero, so the row with today's day number is one day later than today.
    Pick(page, STORE_NEW_BIRTH_DAY, i32(today.day));  // the day after
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), ".xxxx");
    // Puts the valid birth date back, as the checks below expect the second marker to stay
    // complete.
    Pick(page, STORE_NEW_BIRTH_DAY, i32(today.day - 1));

    // Phone: kept as written, or stripped of letters other than X and x at
    // once; the edit is written again only when something went.
    const struct {
        // The count includes the write Type makes itself, so 1 means the page left the text alone
        // and 2 that it wrote a stripped text back. "555a12b3c456x7" loses a, b and c but keeps
        // the x; in "ext. 12345678" the full stop goes too. The numbers with eight digits stay
        // incomplete, those with ten or more are complete.
        const char16_t *typed, *shown;
        bool complete;
        int writes;
    } kPhones[] = {
        {u"+1 (555) 123-4567", u"+1 (555) 123-4567", true, 1},
        {u"12345678", u"12345678", false, 1},
        {u"555a12b3c456x7", u"555123456x7", true, 2},
        {u"0123/456\\789 X12", u"0123/456\\789 X12", true, 1},
        {u"ext. 12345678", u"x 12345678", false, 2},
    };
    // Pushed onto the inner edit, the frame that receives the set-text message both from Type and
    // from the page.
    FrFramePushProc(Edit(page, STORE_NEW_PHONE), CountWrites, 0);
    for (const auto& p : kPhones) {
        s_writes = 0;
        Type(page, STORE_NEW_PHONE, p.typed);
        EXPECT_EQ(Text(page, STORE_NEW_PHONE), p.shown);
        EXPECT_EQ(s_writes, p.writes) << p.complete;
        EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5)[3], p.complete ? '.' : 'x') << p.complete;
    }
    // The last case left the phone incomplete, so a good number is typed again before the other
    // sections are tested.
    Type(page, STORE_NEW_PHONE, u"+1 (555) 123-4567");

    Type(page, STORE_NEW_EMAIL, u"mira@example.com");
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), "..x..");
    Type(page, STORE_NEW_EMAIL, u"mira");
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), "..x.x");
    Type(page, STORE_NEW_EMAIL, u"mira@example.com");

    // Address: the country decides the state list and the state name.
    Type(page, STORE_NEW_STREET1, u"1 Main St");
    Type(page, STORE_NEW_CITY, u"Town");
    Type(page, STORE_NEW_POSTAL, u"12345");
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), "..x..") << "no country yet";
    // Without a country the state list stays disabled.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_STATE)));
    TakeNotes();
    Pick(page, STORE_NEW_COUNTRY, RowOf(page, STORE_NEW_COUNTRY, "US"));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_STATE)));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_LABEL_STATE)));
    // The chosen state is not "Ot", so even in the US there is no name to ask for.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_STATE_NAME)));
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5), ".....");
    // The country was the last thing missing, so this is the first report with the value 1.
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"new6=1"});
    Pick(page, STORE_NEW_COUNTRY, 0);  // "__"
    // Going back to the placeholder row takes the completeness away again, and the report loses
    // its value.
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"new6"});
    Pick(page, STORE_NEW_COUNTRY, RowOf(page, STORE_NEW_COUNTRY, "DE"));
    // Outside the US no state is needed: the list is disabled and the page is complete all the
    // same.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_STATE)));
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"new6=1"});
}

// The state code "Ot" asks for a state name, but only in the US.
TEST_F(StoreNewAccountTest, TheStateNameRuleAndTheRecordsStateFields) {
    const FrHandle page = Page(StoreNewAccountPageProc, "new");
    AddUsRows(page);
    const FrHandle states = FrFrameGetChild(page, STORE_NEW_STATE);
    // AddUsRows put "Ot" at the end, so it is the last row.
    const i32 other = i32(CtlDropListGetCount(states)) - 1;
    Type(page, STORE_NEW_STREET1, u"1 Main St");
    Type(page, STORE_NEW_CITY, u"Town");
    Type(page, STORE_NEW_POSTAL, u"12345");
    // The name stays in the edit through all the cases. Where the record's state name is empty,
    // the page left it out by rule and not for want of text.
    Type(page, STORE_NEW_STATE_NAME, u"Far Isles");

    struct Case {
        const char* country;
        i32 stateRow;  // -1: the row chosen at creation
        bool nameEnabled, addressComplete;
        // A null code means the expected one is read from the chosen row of the list.
        const char16_t *stateCode, *stateName;
    };
    // A row's own code is recorded only for the US. With DE, row 3 still gives "Ot". The typed
    // name is recorded only for the US together with "Ot": the same row under DE records an empty
    // name.
    const Case kCases[] = {
        {"US", 3, false, true, nullptr, u""},
        {"US", other, true, true, u"Ot", u"Far Isles"},
        {"DE", other, false, true, u"Ot", u""},
        {"DE", 3, false, true, u"Ot", u""},
        {"GB", -1, false, true, u"Ot", u""},
    };
    for (const Case& c : kCases) {
        Pick(page, STORE_NEW_COUNTRY, RowOf(page, STORE_NEW_COUNTRY, c.country));
        if (c.stateRow >= 0)
            Pick(page, STORE_NEW_STATE, c.stateRow);
        EXPECT_EQ(bool(FrFrameIsEnabled(FrFrameGetChild(page, STORE_NEW_STATE_NAME))), c.nameEnabled) << c.country;
        // A fresh zeroed record for each case, so nothing from the case before can satisfy a
        // check.
        StoreAccountRecord record{};
        FrFrameSend(page, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
        std::u16string want = c.stateCode ? c.stateCode : u"";
        if (!c.stateCode) {
            const u32 data = CtlDropListGetItemData(states, c.stateRow);
            // Unpacks the item data the way RowOf packs it, low byte first.
            want = {char16_t(data & 0xFF), char16_t(data >> 8)};
        }
        EXPECT_EQ(std::u16string(record.stateCode), want) << c.country;
        EXPECT_EQ(std::u16string(record.stateName), c.stateName) << c.country;
        EXPECT_EQ(std::u16string(record.countryCode), std::u16string(c.country, c.country + 2));
    }
    // US with "Ot" needs the name.
    Pick(page, STORE_NEW_COUNTRY, RowOf(page, STORE_NEW_COUNTRY, "US"));
    Pick(page, STORE_NEW_STATE, other);
    Type(page, STORE_NEW_STATE_NAME, u"");
    // Index 2 is the address marker. With the name cleared the address is incomplete although all
    // its other fields are filled.
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5)[2], 'x');
    Type(page, STORE_NEW_STATE_NAME, u"Far Isles");
    EXPECT_EQ(Markers(page, STORE_NEW_MARKER_FIRST, 5)[2], '.');

    // A new language refills the lists and keeps the choice.
    Pick(page, STORE_NEW_COUNTRY, RowOf(page, STORE_NEW_COUNTRY, "DE"));
    Language(1);
    // The row is looked up again after the refill, since another language may order the countries
    // differently. What must survive is the choice of "DE", not its row number.
    EXPECT_EQ(CtlDropListGetSelection(FrFrameGetChild(page, STORE_NEW_COUNTRY)), RowOf(page, STORE_NEW_COUNTRY, "DE"));
    // The refilled list has no placeholder row once a country has been chosen.
    EXPECT_LT(RowOf(page, STORE_NEW_COUNTRY, "__"), 0);
}

TEST_F(StoreNewAccountTest, LoginDetailsReportOnlyWhileShown) {
    const FrHandle page = Page(StoreLoginDetailsPageProc, "login");
    // A hidden page must still take in the text. The login name typed now shows up as complete as
    // soon as the page is shown, without another change.
    FrFrameShow(page, 0);
    Type(page, STORE_LOGIN_NAME, u"mirat");
    EXPECT_TRUE(TakeNotes().empty());
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(page, STORE_LOGIN_MARKER_FIRST)));
    FrFrameShow(page, 1);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(page, STORE_LOGIN_MARKER_FIRST)));
    EXPECT_EQ(Markers(page, STORE_LOGIN_MARKER_FIRST, 3), ".xx");

    struct Step {
        u32 id;
        const char16_t* text;
        const char* markers;
        std::vector<std::string> notes;
    };
    // The steps build on each other. The first password alone leaves its section incomplete, as
    // the repeat is still empty; "SECRET12" then matches, because letter case is ignored. The
    // third section needs both question and answer, and "Pe" is too short where "Pet" is accepted.
    // Only the step that completes the last section reports 1.
    const Step kSteps[] = {
        {STORE_LOGIN_NAME, u"1mira", "xxx", {"login6"}},
        {STORE_LOGIN_NAME, u"mira5", ".xx", {"login6"}},
        {STORE_LOGIN_PASSWORD, u"Secret12", ".xx", {"login6"}},
        {STORE_LOGIN_PASSWORD_AGAIN, u"SECRET12", "..x", {"login6"}},
        {STORE_LOGIN_QUESTION, u"Pet", "..x", {"login6"}},
        {STORE_LOGIN_ANSWER, u"Rex", "...", {"login6=1"}},
        {STORE_LOGIN_QUESTION, u"Pe", "..x", {"login6"}},
    };
    for (const Step& s : kSteps) {
        Type(page, s.id, s.text);
        EXPECT_EQ(Markers(page, STORE_LOGIN_MARKER_FIRST, 3), s.markers) << s.markers;
        EXPECT_EQ(TakeNotes(), s.notes) << s.markers;
    }
}

// Both pages fill one record, against a Python writer of its offsets and
// cuts.
TEST_F(StoreNewAccountTest, TheAccountRecordMatchesAWriterOfItsLayout) {
    const FrHandle parent = Parent();
    const FrHandle details = Control(parent, StoreNewAccountPageProc, 0, 0, "new", {10, 900, 810, 10});
    const FrHandle login = Control(parent, StoreLoginDetailsPageProc, 0, 0, "login", {10, 900, 810, 10});
    AddUsRows(details);
    // Longer than the record's fields, to show where each text is cut.
    const std::string kLong(300, 'w');
    struct Case {
        std::string first, last, street1, street2, city, postal, phone, email, stateName;
        const char* country;
        u32 year, month, day, check6;
        std::string name, password, question, answer;
        u32 check1;
    };
    // The second case takes the ends of the date lists, 1900 being the first year row, and swaps
    // both check boxes, so each box is recorded set and clear. It also moves to a country without
    // a state choice.
    const Case kCases[] = {
        {"Mira", "Tosk", "1 Main St", "", "Town", "12345", "+1 555 1234567", "m@x.org", "Isles", "US", 1990, 5, 17, 1,
         "mira5", "Secret12", "Pet?", "Rex", 0},
        {kLong, kLong, kLong, kLong, kLong, kLong, std::string(30, '7'), kLong, kLong, "DE", 1900, 12, 31, 0, kLong, kLong, kLong, kLong,
         1},
    };
    // Both strings collect one line per case, so the Python writer runs once for all of them.
    std::string input, got;
    static const char kHex[] = "0123456789abcdef";
    for (const Case& c : kCases) {
        // Widens each character by itself, which is right for these plain ASCII texts.
        auto u = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
        Type(details, STORE_NEW_FIRST_NAME, u(c.first));
        Type(details, STORE_NEW_LAST_NAME, u(c.last));
        Type(details, STORE_NEW_STREET1, u(c.street1));
        Type(details, STORE_NEW_STREET2, u(c.street2));
        Type(details, STORE_NEW_CITY, u(c.city));
        Type(details, STORE_NEW_POSTAL, u(c.postal));
        Type(details, STORE_NEW_PHONE, u(c.phone));
        Type(details, STORE_NEW_EMAIL, u(c.email));
        Type(details, STORE_NEW_STATE_NAME, u(c.stateName));
        Pick(details, STORE_NEW_COUNTRY, RowOf(details, STORE_NEW_COUNTRY, c.country));
        Pick(details, STORE_NEW_STATE, 2);
        Birth(details, c.year, c.month, c.day);
        // Set in every case, even to 0, because the pages are reused and would keep the state of
        // the case before.
        FrFrameSend(FrFrameGetChild(details, STORE_NEW_CHECK_SENT), CTL_BTN_MSG_SET_CHECKED, c.check6, 0);
        Type(login, STORE_LOGIN_NAME, u(c.name));
        Type(login, STORE_LOGIN_PASSWORD, u(c.password));
        Type(login, STORE_LOGIN_QUESTION, u(c.question));
        Type(login, STORE_LOGIN_ANSWER, u(c.answer));
        FrFrameSend(FrFrameGetChild(login, STORE_LOGIN_CHECK), CTL_BTN_MSG_SET_CHECKED, c.check1, 0);
        // Read from the list and not written down here, so the test follows the state table.
        const u32 stateData = CtlDropListGetItemData(FrFrameGetChild(details, STORE_NEW_STATE), 2);
        // Outside the US the record carries "Ot" whatever row is picked.
        const std::string state = std::string(c.country) == "US"
                                      ? std::string{char(stateData & 0xFF), char(stateData >> 8)}
                                      : "Ot";
        // The order of these fields is an agreement with the script and must change on both sides
        // together. The empty field is the state name: one was typed, but neither case is the US
        // with "Ot", so none may be recorded.
        for (const std::string& f : {std::to_string(c.year), std::to_string(c.month), std::to_string(c.day),
                                     std::to_string(c.check6), c.name, c.password, c.question, c.answer, c.first, c.last,
                                     c.street1, c.street2, c.city, state, std::string(""), std::string(c.country),
                                     c.postal, c.phone, c.email, std::to_string(c.check1)})
            input += f + "\t";
        // Turns the last tab into the line end. Tabs and line ends separate fields and cases, so
        // no value may contain them.
        input.back() = '\n';

        // Zeroed once and then passed to both pages in turn. Each must fill only its own fields,
        // or it would spoil what the other wrote.
        StoreAccountRecord record{};
        FrFrameSend(details, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
        FrFrameSend(login, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
        // The whole record is compared byte by byte, gaps and unused tails included, so a shifted
        // field, a wrong cut or a stray write all show up.
        for (size_t i = 0; i < sizeof record; ++i) {
            const u8 b = reinterpret_cast<const u8*>(&record)[i];
            // High half first, so a byte of 0x4D becomes "4d". The script has to print the same
            // lower-case form.
            got += kHex[b >> 4];
            got += kHex[b & 15];
        }
        got += "\n";
    }
    std::string want;
    // The script must end with code 0 before its output is compared; otherwise whatever it printed
    // is shown as the failure message.
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) +
                             "/tests/Ui/StoreVendorTemplates/Store/store_account_oracle.py"},
                            input, &want),
              0)
        << want;
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace storenewaccounttest
