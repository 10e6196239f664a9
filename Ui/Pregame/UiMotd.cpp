// The message of the day: collapsible entries from the archive's profile
// (filtered by text language and the login server's territory), the yearly
// dated announcements and the two weekly rotations.
#include <cstdio>
#include <cstring>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"

namespace {

// Fills a panel with expandable entries and keeps it invisible until there is something to show.
// Motd::Build needs the login server's territory; if that is not known it subscribes to app events
// and runs again on the greeting. It then hands the profile text, the viewer's mask and the time
// to ActMotdCollect, which selects the entries, and adds one Entry row for each. A row copies
// nothing but its texts into child controls, toggles its body on a click and sends links through
// ActMotdOpenLink. A language change rebuilds the list.
constexpr u32 kAnnounceText = 33250, kAnnounceFont = 8;
constexpr u32 kViewStyle = 0x8000;
constexpr u32 kHeaderStyle = 768, kBodyStyle = 769, kHeaderOption = 272;
constexpr u32 kLiteralText = 8;
constexpr u32 kBackground = 192406, kBackgroundCell = 128;
constexpr float kBackgroundMargin = 16;
constexpr float kFadeSeconds = 0.25f;
constexpr u32 kEventGreeting = 10;
constexpr u32 kStandardCursor = 1;
constexpr float kMeasureWidth = 310, kIndent = 20, kGap = 10, kButtonSize = 16, kButtonRaise = 3;
constexpr u32 kNotePress = 5, kNoteLink = 7;
// Seconds between the start of 1601, where file time begins, and the start of 1970, where Unix
// time begins.
constexpr i64 kUnixToFileTime = 11644473600ll;

struct FlagToken {
    const char16_t* name;
    u32 bit;
};
// The names allowed in a section's exact and partial values. Language n owns bit n and territory n
// owns bit 16 + n, the same layout ActMotdViewerMask builds; LangGerman is 0x8 for language 3,
// LocEurope 0x40000 for territory 2.
constexpr FlagToken kFlagTokens[] = {
    {u"LangEnglish", 0x1},      {u"LangKorean", 0x2},      {u"LangFrench", 0x4},     {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},    {u"LangCHT", 0x40},       {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},        {u"LangPolish", 0x200},    {u"LangRussian", 0x400},  {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},     {u"LocEurope", 0x40000},   {u"LocCHT", 0x80000},     {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},      {u"LocCHN", 0x400000},
};

// A yearly period. endNextYear is added to the current year for the end date, so 1 marks a period
// that runs over New Year.
struct Dated {
    u32 startMonth, startDay, startHour;
    u32 endNextYear, endMonth, endDay, endHour;
    u32 header, body;
};
// The period over New Year needs two rows with the same texts. The year is taken from the current
// time, so in January the row starting December 12 lies ahead again, and the row from January 1 to
// January 2 covers the rest.
constexpr Dated kDated[14] = {
    {1, 24, 20, 0, 2, 7, 20, 99835, 99836},   {6, 20, 19, 0, 7, 4, 19, 99845, 99846},
    {10, 11, 19, 0, 11, 2, 20, 99855, 99856}, {12, 12, 20, 1, 1, 2, 20, 99859, 99860},
    {1, 1, 0, 0, 1, 2, 20, 99859, 99860},     {3, 7, 19, 0, 3, 21, 19, 99837, 99838},
    {4, 1, 7, 0, 4, 2, 7, 99839, 99840},      {4, 3, 19, 0, 4, 17, 19, 99841, 99842},
    {4, 15, 19, 0, 5, 6, 19, 99843, 99844},   {7, 17, 19, 0, 7, 31, 19, 99847, 99848},
    {8, 18, 19, 0, 9, 1, 19, 99849, 99850},   {9, 6, 19, 0, 9, 20, 19, 99851, 99852},
    {10, 1, 7, 0, 11, 1, 8, 99853, 99854},    {11, 14, 20, 0, 11, 28, 20, 99857, 99858},
};

struct Rotation {
    u32 key, header, body;
};
// Looked up by the key ConstWeeklyRotationA returns. The row count is passed to Find as a literal,
// so a row added here has to be counted there too; the same goes for the second table.
constexpr Rotation kRotationA[] = {
    {12, 100069, 100070}, {130, 100071, 100072}, {25, 100073, 100074}, {24, 100075, 100076},
    {131, 100077, 100078}, {129, 100079, 100080}, {23, 100081, 100082}, {132, 100083, 100084},
    {128, 100085, 100086},
};
constexpr Rotation kRotationB[] = {
    {28, 100057, 100058}, {6, 100059, 100060}, {30, 100061, 100062},
    {14, 100063, 100064}, {9, 100065, 100066}, {92, 100067, 100068},
};

// Days since 1970-01-01 of a proleptic Gregorian date.
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // Years are counted from March, which puts the leap day at the end. January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted first to get the era below.
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const u32 yoe = u32(y - era * 400);
    // For January 1 this is (153 * 10 + 2) / 5 + 0 = 306, the days from March 1. With year 1969,
    // era 4 and 369 years into it, the sum is 584388 + 135080 - 719468 = 0, as 1970-01-01 should
    // be.
    const u32 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const u32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + i64(doe) - 719468;
}

// The reverse of DaysFromCivil, kept to the year. Time 0 gives day 719468, era 4, year 1969
// counted from March, and month 1, which adds one to make 1970.
i64 YearOf(i64 unixTime) {
    // Rounds down for times before 1970, where plain division would land on the following day.
    i64 days = unixTime / 86400 - (unixTime % 86400 < 0 ? 1 : 0);
    days += 719468;
    const i64 era = (days >= 0 ? days : days - 146096) / 146097;
    const u32 doe = u32(days - era * 146097);
    const u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const u32 mp = (5 * doy + 2) / 153;
    const u32 m = mp < 10 ? mp + 3 : mp - 9;
    return i64(yoe) + era * 400 + (m <= 2);
}

// Pure calendar arithmetic, with no time zone or daylight saving applied to the hour.
i64 UnixAt(i64 year, u32 month, u32 day, u32 hour) {
    return DaysFromCivil(year, month, day) * 86400 + i64(hour) * 3600;
}

// The keys are expected to be complete. An unknown key trips the assertion, and the first row is
// the fallback behind it.
const Rotation& Find(const Rotation* table, u32 count, u32 key) {
    for (u32 i = 0; i < count; ++i)
        if (table[i].key == key)
            return table[i];
    ASSERT_MSG(false, "rotation key without texts");
    return table[0];
}

// Takes the texts by value and moves them in. The entry that finds the list empty is marked as
// first and starts expanded, so the order of calls decides which one is open.
void Add(std::vector<ActMotdEntry>* out, std::u16string header, std::u16string body, u32 headerId, u32 bodyId) {
    out->push_back(ActMotdEntry{std::move(header), std::move(body), headerId, bodyId, out->empty() ? 1u : 0u});
}

// A key's whole value: the profile splits values at commas.
std::u16string Value(HProfile profile, const char16_t* section, const char16_t* key) {
    // Joins the pieces again with the commas they were split at: pieces a, empty and b give
    // "a,,b". Reading ends when two indexes in a row have no value, and a missing key gives an
    // empty string.
    std::u16string out;
    for (u32 i = 0;; ++i) {
        const char16_t* v = ProfileGetString(profile, section, key, nullptr, i);
        if (!v) {
            // An empty value in the middle still separates the others.
            if (!ProfileGetString(profile, section, key, nullptr, i + 1))
                break;
            v = u"";
        }
        if (i)
            out += u',';
        out += v;
    }
    return out;
}

void Fade(FrHandle frame, float from, float to) {
    FrFrameFade(frame, FR_FADE_RESTART, from, to, kFadeSeconds);
}

// Profile entries carry their own words, dated and weekly ones a text id. The literal id wraps the
// words as an argument of a fixed text, so both kinds end up as encoded text.
const TextWord* EntryText(u32 id, const std::u16string& literal) {
    if (id == ACT_MOTD_TEXT_LITERAL)
        return TextEncodeIdArgs(kLiteralText, {TextArgStr(7, literal.c_str())});
    return TextEncodeId(id);
}

// ------------------------------------------------------------ entry row

class Entry : public UiCtlBase {
public:
    // Reads the record at once and keeps no pointer to it, because it lies in a vector local to
    // Motd::Build.
    void OnAttach(FrParam wparam) override {
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* e = reinterpret_cast<const ActMotdEntry*>(param ? *param : 0);
        ASSERT_MSG(e, "message-of-the-day entry without its record");
        const FrHandle f = Frame();
        const FrHandle button = FrFrameCreate(f, 0, ACT_MOTD_ENTRY_EXPAND, UiCtlBtnExpandProc, 0, nullptr);
        const FrHandle header = FrFrameCreate(f, kHeaderStyle, ACT_MOTD_ENTRY_HEADER, CtlTextMlProc,
                                              reinterpret_cast<FrParam>(EntryText(e->headerId, e->header)), nullptr);
        FrFrameCreate(f, kBodyStyle, ACT_MOTD_ENTRY_BODY, CtlTextMlProc,
                      reinterpret_cast<FrParam>(EntryText(e->bodyId, e->body)), nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (button)
            FrFrameSetCursor(button, kStandardCursor);
        if (header) {
            FrFrameSetCursor(header, kStandardCursor);
            const bool cht = UiLoginN().textLanguage() == ACT_MOTD_LANGUAGE_CHT;
            FrFrameSetFont(header, cht ? ACT_MOTD_HEADER_FONT_CHT : ACT_MOTD_HEADER_FONT);
            FrFrameSend(header, CTLTEXTML_MSG_TEXT_COLOUR, cht ? ACT_MOTD_HEADER_COLOUR_CHT : ACT_MOTD_HEADER_COLOUR,
                        0);
            FrFrameSend(header, CTLTEXTML_MSG_STYLE_FLAGS, kHeaderOption, 0);
        }
        // Comes last, since it needs the body and button created above to show the starting state.
        Set(e->first != 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The button and the header both toggle the entry, and a link in the header counts as a
        // click on it. Links in the body are opened instead.
        const bool toggle = (n->senderId == ACT_MOTD_ENTRY_EXPAND && (n->code == kNotePress || n->code == CTL_BTN_CLICKED)) ||
                            (n->senderId == ACT_MOTD_ENTRY_HEADER && (n->code == kNotePress || n->code == kNoteLink));
        if (toggle) {
            UiPlaySound(UiArtFile(ACT_MOTD_SOUND).text, 0);
            // Tested after the sound call, before the entry's own state is used again.
            if (FrFrameIsValid(Frame()))
                Set(!m_expanded);
        } else if (n->senderId == ACT_MOTD_ENTRY_BODY && n->code == kNoteLink) {
            OpenLink(i32(n->first));
        }
    }

    // Places the children for the current state. An open body of height 40 sits at 10 and moves a
    // header of height 14 to 10 + 40 + 10 = 60; closed, the header is at 10. OnMeasure has to add
    // up the same gaps.
    void OnResized(FrParam wparam) override {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!size || size->clientWidth == 0 || size->clientHeight == 0)
            return;
        const FrSize header = Measure(ACT_MOTD_ENTRY_HEADER), body = Measure(ACT_MOTD_ENTRY_BODY);
        float headerY = kGap;
        if (m_expanded) {
            Place(ACT_MOTD_ENTRY_BODY, FrPoint{kIndent, kGap}, body);
            headerY = kGap + body.height + kGap;
        }
        Place(ACT_MOTD_ENTRY_HEADER, FrPoint{kIndent, headerY}, header);
        // Lines the button up with the header's upper edge, raised by 3. For the header at 60 with
        // height 14 that is 77, so the button starts at 61.
        const float top = headerY + header.height + kButtonRaise;
        Place(ACT_MOTD_ENTRY_EXPAND, FrPoint{0, top - kButtonSize}, FrSize{kButtonSize, kButtonSize});
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        const FrSize header = Measure(ACT_MOTD_ENTRY_HEADER);
        // Header 14 and body 40 give 34 closed and 84 open, which matches the positions set in
        // OnResized.
        float height = header.height + 2 * kGap;
        if (m_expanded)
            height += Measure(ACT_MOTD_ENTRY_BODY).height + kGap;
        *m->wanted = FrSize{header.width, height};
    }

private:
    FrSize Measure(u32 id) const {
        // Stays 0 by 0 when the child does not exist. The width is fixed, so heights do not depend
        // on the current size of the row.
        FrSize out{0, 0};
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameMeasure(&out, c, FrSize{kMeasureWidth, 0});
        return out;
    }

    void Place(u32 id, FrPoint at, FrSize size) const {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameSetRect(c, at, size);
    }

    void Set(bool expanded) {
        // Set before the layout update below, because OnMeasure and OnResized read it to work out
        // the new height and positions.
        m_expanded = expanded;
        const FrHandle f = Frame();
        if (const FrHandle body = FrFrameGetChild(f, ACT_MOTD_ENTRY_BODY))
            FrFrameShow(body, expanded ? 1 : 0);
        if (!FrFrameIsValid(f))
            return;
        FrFrameUpdateLayout(f);
        if (const FrHandle button = FrFrameGetChild(f, ACT_MOTD_ENTRY_EXPAND))
            FrFrameSend(button, CTL_BTN_MSG_SET_CHECKED, expanded ? 1 : 0, 0);
    }

    void OpenLink(i32 link) const {
        const FrHandle body = FrFrameGetChild(Frame(), ACT_MOTD_ENTRY_BODY);
        if (!body)
            return;
        // One character more than the control is told about, so the terminator written after the
        // call always fits.
        char16_t target[ACT_MOTD_LINK_CHARS + 1] = {};
        const CtlTextMlLinkText ask{link, ACT_MOTD_LINK_CHARS};
        FrFrameSend(body, CTLTEXTML_MSG_LINK_TEXT, reinterpret_cast<FrParam>(&ask), reinterpret_cast<FrParam>(target));
        target[ACT_MOTD_LINK_CHARS] = 0;
        ActMotdOpenLink(target);
    }

    bool m_expanded = false;
};

// ------------------------------------------------------------ panel

class Motd : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle announce = FrFrameCreate(f, 0, ACT_MOTD_ANNOUNCE, CtlTextProc,
                                                    reinterpret_cast<FrParam>(TextEncodeId(kAnnounceText)),
                                                    u"Announce"))
            FrFrameSetFont(announce, kAnnounceFont);
        FrFrameCreate(f, kViewStyle, ACT_MOTD_LIST, UiCtlViewProc, 0, u"List");
        if (!FrFrameIsValid(f))
            return;
        // Starts invisible; Build fades the panel in once the rows are there.
        FrFrameSetAlpha(f, 0);
        FrFrameSubscribe(f, FR_MSG_LANGUAGE);
        Build();
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, u"Motd");
    }

    void OnLanguageChanged(FrParam) override { Build(); }

    void OnPostedEvent(FrParam wparam) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        if (!e || e->code != kEventGreeting)
            return;
        // The subscription was made to wait for this one event. Build subscribes again if the
        // territory is still not known.
        FrFrameUnsubscribe(Frame(), FR_MSG_APP_EVENT);
        Build();
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p || !(p->dirty & 1))
            return;
        const UiArtName n = UiArtFile(kBackground);
        FrFrameAddNineGrid(Frame(), p->frame,
                           FrInsets{kBackgroundMargin, kBackgroundMargin, kBackgroundMargin, kBackgroundMargin}, n.text,
                           kBackgroundCell, kBackgroundCell, 7, 0, 0, nullptr);
    }

private:
    // Fades out, replaces the list and fades in again. It runs on attach, on a language change and
    // after the greeting; an early return leaves the panel faded out.
    void Build() {
        const FrHandle f = Frame();
        Fade(f, 1, 0);
        i32 territory = -1;
        if (UiLoginN().serverTerritory(&territory) == -1) {
            FrFrameSubscribe(f, FR_MSG_APP_EVENT);
            return;
        }
        const FrHandle view = FrFrameGetChild(f, ACT_MOTD_LIST);
        if (!view)
            return;
        const CtlViewContent content{0, CtlFrameListProc, 0};
        // Gives the view a new list, so rows from an earlier run do not mix with the new ones.
        CtlViewSetContent(view, &content);
        const FrHandle list = CtlViewGetContent(view);
        if (!list || !FrFrameIsValid(f))
            return;
        std::vector<ActMotdEntry> entries;
        const u32 mask = ActMotdViewerMask(UiLoginN().textLanguage(), territory);
        // File time counts in units of 100 nanoseconds; ten million of them make a second.
        const i64 now = i64(TimeGetFileTime() / 10000000ull) - kUnixToFileTime;
        u32 error = 0;
        const HFile file = FileOpenById(ACT_MOTD_PROFILE_FILE, 1, &error);
        const char16_t* text = nullptr;
        u32 size = 0;
        if (file)
            text = FileLockText(file, &size);
        // The lock reports bytes, while the collector counts 16-bit characters. If the file could
        // not be opened, text is null and size 0, and the dated and weekly entries are still
        // collected.
        ActMotdCollect(text, size / 2, mask, now, TimeGetMinutes(), &entries);
        // Can be released here because the entries hold their own copies of the strings.
        if (text)
            FileUnlock(file, text);
        if (file)
            HandleClose(file);
        for (u32 i = 0; i < entries.size(); ++i) {
            // The row gets a pointer into the vector, so the vector must not grow during this loop
            // and the row has to read the record while it is added, as Entry::OnAttach does.
            const CtlFrameListItem row{0, i, ActMotdEntryProc, reinterpret_cast<FrParam>(&entries[i])};
            CtlFrameListAddItem(list, &row);
            if (!FrFrameIsValid(f) || !FrFrameIsValid(list))
                return;
        }
        if (!entries.empty())
            Fade(f, 0, 1);
    }
};

}  // namespace

// Turns a list of names into bits: "LangGerman LocEurope" gives 0x40008. Names are separated by
// blanks or tabs, may be quoted, and compare without regard to case. An empty or null text is
// valid and gives 0; an unknown name fails the whole list, so the section is left out and not
// shown to the wrong viewers.
u32 ActMotdParseFlags(const char16_t* text, u32* bits) {
    *bits = 0;
    const char16_t* p = text ? text : u"";
    for (;;) {
        while (*p == u' ' || *p == u'\t')
            ++p;
        if (!*p)
            return 1;
        char16_t token[ACT_MOTD_TOKEN_CHARS + 1];
        u32 n = 0;
        const bool quoted = *p == u'"';
        if (quoted)
            ++p;
        while (*p && (quoted ? *p != u'"' : (*p != u' ' && *p != u'\t'))) {
            // Characters beyond the limit are dropped but still consumed, so the next token starts
            // in the right place.
            if (n < ACT_MOTD_TOKEN_CHARS)
                token[n++] = *p;
            ++p;
        }
        if (quoted && *p == u'"')
            ++p;
        token[n] = 0;
        u32 bit = 0;
        for (const FlagToken& t : kFlagTokens)
            if (StrCmpIW(token, t.name) == 0)
                bit = t.bit;
        if (!bit) {
            // A 16-bit character takes at most three bytes in UTF-8; the other 64 bytes hold the
            // fixed words and the terminator.
            char line[ACT_MOTD_TOKEN_CHARS * 3 + 64];
            std::snprintf(line, sizeof line, "Unknown flag token '%s' in MotD file", OsWideToUtf8(token).c_str());
            UiLoginN().log(2, line);
            *bits = 0;
            return 0;
        }
        *bits |= bit;
    }
}

// All exact bits must be in the viewer's mask, and at least one partial bit if there are any. For
// mask 0x40008, exact 0x8 with partial 0x60000 matches, while exact 0x9 does not. Two empty sets
// match everyone.
u32 ActMotdMatch(u32 mask, u32 exact, u32 partial) {
    return (exact & mask) == exact && (partial == 0 || (partial & mask) != 0) ? 1 : 0;
}

// Builds the viewer's side of the comparison. An unknown territory of -1 counts as 0, and a
// language above 10 or a territory outside 0 to 6 adds no bit, so sections that ask for one do not
// match.
u32 ActMotdViewerMask(u32 language, i32 territory) {
    if (territory == -1)
        territory = 0;
    u32 mask = language <= 10 ? 1u << language : 0;
    if (territory >= 0 && territory <= 6)
        mask |= 0x10000u << territory;
    return mask;
}

// Clears the output and fills it in display order: matching profile sections, running dated
// periods, then one entry from each weekly rotation. The first one added is the one shown open.
void ActMotdCollect(const char16_t* text, u32 length, u32 mask, i64 unixTime, u32 minutes,
                    std::vector<ActMotdEntry>* out) {
    out->clear();
    // The profile part is skipped unless the text starts with the UTF-16 byte order mark.
    if (text && length && text[0] == 0xFEFF) {
        const HProfile profile = ProfileCreate();
        u32 n = 0;
        // Stops at a terminator or at the given length, whichever comes first, as the locked text
        // need not end in a zero.
        while (n < length && text[n])
            ++n;
        ProfileParse(profile, text, n);
        const HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const char16_t* section = ProfileSectionEnumNext(sections)) {
            if (StrCmpIW(section, u"ChatFilter") == 0)
                continue;
            u32 exact = 0, partial = 0;
            // The second list is not parsed once the first has failed.
            if (!ActMotdParseFlags(Value(profile, section, u"exact").c_str(), &exact) ||
                !ActMotdParseFlags(Value(profile, section, u"partial").c_str(), &partial))
                continue;
            if (ActMotdMatch(mask, exact, partial))
                Add(out, Value(profile, section, u"header"), Value(profile, section, u"text"), ACT_MOTD_TEXT_LITERAL,
                    ACT_MOTD_TEXT_LITERAL);
        }
        ProfileClose(sections);
        ProfileClose(profile);
    }
    const i64 year = YearOf(unixTime);
    for (const Dated& d : kDated) {
        const i64 start = UnixAt(year, d.startMonth, d.startDay, d.startHour);
        const i64 end = UnixAt(year + d.endNextYear, d.endMonth, d.endDay, d.endHour);
        // Both ends are exclusive: an announcement appears after its starting second and is gone
        // at its end.
        if (start < unixTime && unixTime < end)
            Add(out, u"", u"", d.header, d.body);
    }
    const Rotation& a = Find(kRotationA, 9, ConstWeeklyRotationA(minutes));
    Add(out, u"", u"", a.header, a.body);
    const Rotation& b = Find(kRotationB, 6, ConstWeeklyRotationB(minutes));
    Add(out, u"", u"", b.header, b.body);
}

// Passes an address to the system only if it begins with http or https, compared without regard to
// case. Other text, including null or empty, is logged and returns 0, so a link in the profile
// cannot start a program or open a file through another scheme.
u32 ActMotdOpenLink(const char16_t* address) {
    const std::string utf8 = address ? OsWideToUtf8(address) : std::string();
    const bool web = StrCmpIA(utf8.c_str(), "http://", 7) == 0 || StrCmpIA(utf8.c_str(), "https://", 8) == 0;
    if (!web) {
        char line[320];
        // Cuts the address at 256 bytes, which together with the fixed words stays within the 320
        // of the buffer.
        std::snprintf(line, sizeof line, "MotD link ignored: '%.256s' is not a web address", utf8.c_str());
        UiLoginN().log(2, line);
        return 0;
    }
    return OsShellOpen(utf8.c_str());
}

u32 ActMotdProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Motd>(msg, wparam, lparam);
}

u32 ActMotdEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Entry>(msg, wparam, lparam);
}
