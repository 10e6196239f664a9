/*
 * Offers the player a choice of map district, region and language through two controls: a compact
 * drop list, and a modal picker with separate lists for groups, languages and districts. Both read
 * game and server state through one replaceable table of services. The selector keeps the location
 * it was given apart from the one being chosen, and rebuilds its entries from both; each entry
 * carries its meaning packed into a 32-bit code. A choice is reported at once, confirmed first, or
 * handed to the picker. Opening a district list without ready counts closes it, requests them, and
 * opens it again when the counts event arrives.
 */
#include "Ui/Controls/UiCtlDistrict.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

// ------------------------------------------------------------------ services

const UiDistrictServices kDefaults = {
    [](u32, i32) -> u32 { return 0; },
    [](u32, i32, u32) -> u32 { return 0; },
    [](u32, i32) {},
    [](u32 slot) -> i32 {
        // Only slots 0 and 1 are accepted. With the answer -1, Selector::Fill finds no text
        // language to offer and adds just language 0 beside the current one.
        ASSERT_MSG(slot <= 1, "language slot");
        return -1;
    },
    []() -> u32 { return u32(DISTRICT_MAP_NONE); },
    []() -> u32 { return 0; },
    []() -> u32 { return 0; },
    GcGetHomeRegion,
    GcGetCurrentRegion,
    PrGetValue,
    [](u32 map) -> u32 { return map < CONST_MISSION_COUNT ? ConstMissionGet(map)->mapType : 0; },
};
// Never null: UiDistrictSetServices puts the defaults back when it is given null, so S() can
// dereference it unchecked.
const UiDistrictServices* s_services = &kDefaults;

const UiDistrictServices& S() {
    return *s_services;
}

// ------------------------------------------------------------------ tables

constexpr TextId kTextNoNumber = 68155;
constexpr TextId kTextNumber = 68157;
constexpr TextId kTextEntry = 68159;
constexpr TextId kTextRegion = 68160;
constexpr TextId kTextOther = 68165;
constexpr TextId kTextInternational = 3;
constexpr TextId kTextOk = 35, kTextTravel = 687, kTextCancel = 24;
constexpr TextId kTextConfirm = 1144, kTextYes = 25, kTextNo = 26;
// Indexed by group number, not by region. Groups 1, 2 and 3 share one text, so only the language
// added by DistrictRegionText or shown in the language list tells them apart.
constexpr TextId kGroupTexts[DISTRICT_GROUP_COUNT] = {68161, 68162, 68162, 68162, 68163, 68164};

// The order in which the picker offers its groups.
constexpr u32 kGroupOrder[DISTRICT_GROUP_COUNT] = {0, 4, 3, 1, 2, 5};
// The regions in the order the "no other choice" test walks them.
constexpr i32 kChoiceOrder[] = {0, 2, 1, 4, 3, 6, 5, -2};

constexpr u32 kListStyle = 0x300;
constexpr float kPopupHeight = 150;
constexpr u32 kOkStyle = 0x9300, kCancelStyle = 0x8B00;
constexpr u32 kConfirmStyle = 0x95000;
// The highest language number, inclusive: arrays indexed by language need kLanguageMax + 1 places.
constexpr u32 kLanguageMax = 10;
// The largest number that fits the 12 district bits of an item code. DistrictItemPack also uses it
// as the mask, so it must stay a run of low one bits.
constexpr u32 kDistrictMax = 0xFFF;

bool LanguageListed(i32 region, i32 language) {
    // Negative values are refused before the unsigned comparison below.
    if (language < 0)
        return false;
    u32 n = 0;
    const u32* list = DistrictRegionLanguages(region, &n);
    for (u32 i = 0; i < n; ++i)
        if (list[i] == u32(language))
            return true;
    return false;
}

// A count from the servers, as many districts as an entry can name.
u32 Count(u32 fromServer) {
    // A count of 0 becomes 1, so district 1 is listed even then; 5000 becomes 4095, because a
    // higher number would lose bits in DistrictItemPack.
    return std::clamp(fromServer, 1u, kDistrictMax);
}

bool Same(const DistrictLocation& a, const DistrictLocation& b) {
    return a.map == b.map && a.region == b.region && a.language == b.language &&
           a.district == b.district;
}

// Locations from the servers: the ranges the lists and item codes hold.
bool LocationIsSound(const DistrictLocation& l) {
    // The region is tested before the language, because the language list is looked up by region.
    // District 0 passes: it means a region and language without a district number.
    return l.map >= 0 && l.map < DISTRICT_MAP_NONE && DistrictRegionIsKnown(l.region) &&
           LanguageListed(l.region, l.language) && l.district >= 0 &&
           u32(l.district) <= kDistrictMax;
}

void LogRejected(const char* who, const DistrictLocation& l) {
    LogPrintfA(2, "%s: location map %d region %d language %d district %d out of range, ignored",
               who, l.map, l.region, l.language, l.district);
}

// ------------------------------------------------------------------ list helpers

void Add(FrHandle list, const TextWord* text, u32 data) {
    CtlDropListAddItem(list, text, data);
}

i32 FindData(FrHandle list, u32 data) {
    // Searches from the end, so the last of several entries with the same data wins. Returns -1
    // for an empty list or when nothing matches.
    for (i32 i = i32(CtlDropListGetCount(list)) - 1; i >= 0; --i)
        if (CtlDropListGetItemData(list, i) == data)
            return i;
    return -1;
}

void Select(FrHandle list, i32 index) {
    FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(index), 0);
}

bool SelectData(FrHandle list, u32 data) {
    const i32 i = FindData(list, data);
    if (i < 0)
        return false;
    Select(list, i);
    return true;
}

// The selected item's data, or `none` without a selection.
i32 SelectedData(FrHandle list, i32 none) {
    // The caller chooses `none`, because data 0 is itself valid: it is the entry without a number
    // in the district list and a language in the language list.
    const i32 s = CtlDropListGetSelection(list);
    return s < 0 ? none : i32(CtlDropListGetItemData(list, s));
}

FrHandle MakeList(FrHandle parent, u32 id) {
    const FrHandle list = FrFrameCreate(parent, kListStyle, id, UiCtlDropListProc, 0, nullptr);
    if (FrFrameIsValid(list))
        CtlDropListSetPopupHeight(list, kPopupHeight);
    return list;
}

// ------------------------------------------------------------------ picker

class Picker : public UiCtlBase {
public:
    // Puts the dialog procedure underneath the picker and adds the window style to whatever style
    // the creator passed.
    static void ClassQuery(FrParam w) {
        auto* q = reinterpret_cast<FrClassQuery*>(w);
        q->base = UiCtlDlgProc;
        *q->style |= FR_STYLE_WINDOW;
    }
    u32 OnSetLocation(FrParam l);
    u32 OnCounts(FrParam w);
    u32 OnChildNote(FrParam w);
    u32 OnLayout(FrParam w);
    u32 OnMeasureSize(FrParam w);

    static constexpr UiCtlMsgEntry<Picker> kMessages[] = {
        UiCtlObserveFn<Picker>(FR_MSG_CLASS_QUERY, &Picker::ClassQuery),
        UiCtlAnswer(DISTRICT_MSG_SET_LOCATION, &Picker::OnSetLocation, UI_CTL_LPARAM),
        UiCtlFilter(DISTRICT_EVENT_COUNTS, &Picker::OnCounts),
        UiCtlFilter(FR_MSG_CHILD_NOTIFY, &Picker::OnChildNote),
        UiCtlAnswer(FR_MSG_RESIZED, &Picker::OnLayout),
        UiCtlAnswer(FR_MSG_MEASURE, &Picker::OnMeasureSize),
    };

    void OnAttach(FrParam) override;
    void OnDetach() override { FrFrameUnsubscribe(Frame(), DISTRICT_EVENT_COUNTS); }

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // Narrower than DistrictRegionIsKnown: the international region does not count as a home.
    static bool HomeIsKnown(i32 home) { return home >= 0 && home <= 6; }
    // A home region the login servers gave out of range shares no group
    // with anything: the current region, or region 0, stands in for it.
    static i32 Home() {
        // For example, home 9 with current region 2 gives 2, and home 9 with the international
        // region as current gives 0.
        const i32 home = S().homeRegion(), current = S().currentRegion();
        return HomeIsKnown(home) ? home : HomeIsKnown(current) ? current : 0;
    }
    DistrictLocation Selection() const;
    bool FillGroups(i32 region);
    bool FillLanguages(u32 wanted);
    void FillDistricts();
    void UpdateLists();
    bool Report(u32 code);
    void OnDistrictsOpening();

    // Running maxima raised by OnMeasureSize and read by OnLayout as minimum widths. The index
    // order must match the id arrays in both methods.
    float m_widths[3] = {0, 0, 0};  // districts, languages, groups
    // Stays at DISTRICT_MAP_NONE until a location with a valid map arrives. Report asserts that it
    // has been set.
    i32 m_map = DISTRICT_MAP_NONE;
    i32 m_keep = 0;  // the district of message 64, listed even above the count
    // Set from the request for counts until the matching counts event. UpdateLists keeps all three
    // lists disabled meanwhile, so the region being waited for cannot be changed by the player.
    bool m_waiting = false;
};

// Builds the buttons and the lists. Creating a child can end with the picker itself destroyed, so
// the handle is tested again before each further step, and the event subscription comes last.
void Picker::OnAttach(FrParam) {
    const FrHandle self = Frame();
    const TextWord* ok = TextEncodeId(FrFrameTestStyle(self, DISTRICT_PICKER_TRAVEL) ? kTextTravel
                                                                                     : kTextOk);
    FrFrameCreate(self, kOkStyle, DISTRICT_PICKER_OK, UiCtlBtnProc, FrParam(ok), nullptr);
    if (!FrFrameIsValid(self))
        return;
    FrFrameCreate(self, kCancelStyle, DISTRICT_PICKER_CANCEL, UiCtlBtnProc,
                  FrParam(TextEncodeId(kTextCancel)), nullptr);
    for (u32 id : {DISTRICT_PICKER_DISTRICTS, DISTRICT_PICKER_LANGUAGES, DISTRICT_PICKER_GROUPS}) {
        if (!FrFrameIsValid(self))
            return;
        MakeList(self, id);
    }
    if (FrFrameIsValid(self))
        FrFrameSubscribe(self, DISTRICT_EVENT_COUNTS);
}

// Turns the three list selections into a location in server terms. Parts that cannot be determined
// keep their NONE values, so callers must be ready for an incomplete result.
DistrictLocation Picker::Selection() const {
    const i32 group = SelectedData(Child(DISTRICT_PICKER_GROUPS), DISTRICT_GROUP_NONE);
    const i32 language = SelectedData(Child(DISTRICT_PICKER_LANGUAGES), DISTRICT_LANGUAGE_NONE);
    const i32 district = SelectedData(Child(DISTRICT_PICKER_DISTRICTS), DISTRICT_NUMBER_NONE);
    DistrictLocation l{m_map, DISTRICT_REGION_NONE, DISTRICT_LANGUAGE_NONE, district};
    // Both lists are needed because a group can hold several regions: in group 3, language 6 leads
    // to region 3 and language 8 to region 4.
    if (group != i32(DISTRICT_GROUP_NONE) && language != DISTRICT_LANGUAGE_NONE)
        l.region = DistrictRegionOfGroup(u32(group), u32(language));
    // The list holds display languages, so the selected one is converted into the language the
    // region itself uses. This can only follow once the region is known.
    if (l.region != DISTRICT_REGION_NONE && language != DISTRICT_LANGUAGE_NONE)
        l.language = i32(DistrictRegionLanguage(l.region, u32(language)));
    return l;
}

// Returns false when the region's group (or, failing it, the current
// region's) is not offered: the first group is selected then.
bool Picker::FillGroups(i32 region) {
    const FrHandle list = Child(DISTRICT_PICKER_GROUPS);
    const i32 home = Home();
    bool marked[DISTRICT_GROUP_COUNT] = {};
    // Walks regions 6 down to 0, then jumps over -1 to -2. Marking groups first keeps a group from
    // being listed twice when several of its regions qualify, as regions 1, 3 and 4 all mark group
    // 3.
    for (i32 r = 6; r >= -2; r = r == 0 ? -2 : r - 1)
        if (DistrictRegionsShareGroup(home, r))
            marked[DistrictGroupOfRegion(r)] = true;
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 g : kGroupOrder)
        if (marked[g])
            Add(list, DistrictGroupText(g), g);
    // The known-region test must come first, since DistrictGroupOfRegion is fatal for any other
    // value.
    if (DistrictRegionIsKnown(region) && SelectData(list, DistrictGroupOfRegion(region)))
        return true;
    // Even when the current region's group can be selected, the result is false: the caller then
    // knows that the requested language no longer applies.
    const i32 current = S().currentRegion();
    if (!DistrictRegionIsKnown(current) || !SelectData(list, DistrictGroupOfRegion(current)))
        Select(list, 0);
    return false;
}

// Returns false when `wanted` is not listed (the first entry is selected).
bool Picker::FillLanguages(u32 wanted) {
    const FrHandle list = Child(DISTRICT_PICKER_LANGUAGES);
    const i32 group = SelectedData(Child(DISTRICT_PICKER_GROUPS), DISTRICT_GROUP_NONE);
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    u32 n = 0;
    // The international group gets a single entry with its own text, whose data is the first
    // language of that region. UpdateLists hides the language list for this group.
    if (group == i32(DISTRICT_GROUP_INTERNATIONAL)) {
        const u32* langs = DistrictRegionLanguages(SERVER_REGION_INTERNATIONAL, &n);
        ASSERT_MSG(n > 0, "international districts without a language");
        Add(list, TextEncodeId(kTextInternational), langs[0]);
    } else {
        const i32 home = Home();
        bool marked[kLanguageMax + 1] = {};
        for (i32 r = 6; r >= 0; --r) {
            // A region must belong to the selected group and also be open to the home region; the
            // second test mirrors the one that decided which groups are listed.
            if (i32(DistrictGroupOfRegion(r)) != group || !DistrictRegionsShareGroup(home, r))
                continue;
            const u32* langs = DistrictRegionLanguages(r, &n);
            for (u32 i = 0; i < n; ++i) {
                // Languages are listed as the player sees them, and marking them removes repeats.
                // Region 5, for instance, yields just language 7 whatever its own list holds.
                const u32 shown = DistrictDisplayLanguage(r, langs[i]);
                // Guards the array index on the next line; a language above 10 would write past
                // the end of `marked`.
                ASSERT(shown <= kLanguageMax);
                marked[shown] = true;
            }
        }
        for (u32 l = 0; l <= kLanguageMax; ++l)
            if (marked[l])
                Add(list, TextEncodeId(LangNameTextId(l)), l);
    }
    ASSERT_MSG(CtlDropListGetCount(list) > 0, "a region group without languages");
    if (SelectData(list, wanted))
        return true;
    Select(list, 0);
    return false;
}

void Picker::FillDistricts() {
    const FrHandle list = Child(DISTRICT_PICKER_DISTRICTS);
    // Must be read before the list is cleared. An empty list gives 0, the entry without a number.
    const i32 keep = SelectedData(list, 0);
    const DistrictLocation s = Selection();
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    Add(list, TextEncodeId(kTextNoNumber), 0);
    // Without any counts from the server, only district 1 is offered beside the entry without a
    // number.
    u32 count = 1;
    if (s.region != DISTRICT_REGION_NONE && S().countsState(u32(m_map), s.region) != 0)
        count = Count(S().countsGet(u32(m_map), s.region, u32(s.language)));
    for (u32 n = 1; n <= count; ++n)
        Add(list, DistrictNumberText(n), n);
    // With a count of 3 and m_keep 7 the list reads no number, 1, 2, 3, 7. A kept district within
    // the count is already there and is not added again.
    if (m_keep > 0 && u32(m_keep) > count)
        Add(list, DistrictNumberText(u32(m_keep)), u32(m_keep));
    if (!SelectData(list, u32(keep)))
        Select(list, 0);
}

// Brings enabled and shown states into line with the contents, so it has to run after the lists
// are filled. A list with fewer than two entries offers no choice and is disabled.
void Picker::UpdateLists() {
    const FrHandle self = Frame();
    for (u32 id : {DISTRICT_PICKER_DISTRICTS, DISTRICT_PICKER_LANGUAGES, DISTRICT_PICKER_GROUPS}) {
        const FrHandle list = Child(id);
        FrFrameEnable(list, !m_waiting && CtlDropListGetCount(list) >= 2);
        if (!FrFrameIsValid(self))
            return;
    }
    const FrHandle languages = Child(DISTRICT_PICKER_LANGUAGES);
    const bool show = SelectedData(Child(DISTRICT_PICKER_GROUPS), DISTRICT_GROUP_NONE) !=
                      i32(DISTRICT_GROUP_INTERNATIONAL);
    // OnLayout skips hidden lists, so a change here needs a new layout to hand the freed width to
    // the group list, or to take it back.
    if (bool(FrFrameIsShown(languages)) != show) {
        FrFrameShow(languages, show);
        if (FrFrameIsValid(self))
            FrFrameQueueLayout(self);
    }
}

// Loads a location from outside into the lists. Bad or unavailable parts do not stop the picker:
// it falls back to entries it can offer and logs the rejected location.
u32 Picker::OnSetLocation(FrParam l) {
    ASSERT_MSG(l != 0, "location");
    const DistrictLocation loc = *reinterpret_cast<const DistrictLocation*>(l);
    // The map is checked on its own: a picker may be fed one without a map.
    const bool sound = LocationIsSound(DistrictLocation{0, loc.region, loc.language, loc.district});
    // Set before the lists are filled, because FillDistricts asks for the counts of m_map.
    m_map = loc.map >= 0 && loc.map < DISTRICT_MAP_NONE ? loc.map : DISTRICT_MAP_NONE;
    if (!HomeIsKnown(S().homeRegion()))
        LogPrintfA(2, "District picker: home region %d out of range", S().homeRegion());
    m_keep = sound ? loc.district : 0;
    // The order is groups, languages, districts, since each fill depends on the selection made by
    // the one before.
    bool found = FillGroups(sound ? loc.region : DISTRICT_REGION_NONE);
    const u32 language = sound ? DistrictDisplayLanguage(loc.region, u32(loc.language))
                               : u32(DISTRICT_LANGUAGE_NONE);
    // FillLanguages stands left of `&&` so that it runs even when the group was not found;
    // otherwise the list would keep the languages of the former group.
    found = FillLanguages(found ? language : u32(DISTRICT_LANGUAGE_NONE)) && found;
    const FrHandle districts = Child(DISTRICT_PICKER_DISTRICTS);
    // Emptied first so that FillDistricts finds no earlier selection to carry over into the new
    // location.
    FrFrameSend(districts, CTL_DROP_MSG_CLEAR, 0, 0);
    FillDistricts();
    // Tried only when group and language matched, because a district number means nothing in
    // another region.
    if (found && !SelectData(districts, u32(loc.district)))
        found = false;
    if (!found)
        LogRejected("District picker", loc);
    UpdateLists();
    return 0;
}

// Sends the selected location to the parent. The record is a local, so the receiver must copy what
// it wants to keep. Returns false if the picker did not survive the notification.
bool Picker::Report(u32 code) {
    const DistrictLocation l = Selection();
    ASSERT_MSG(l.map != DISTRICT_MAP_NONE && l.region != DISTRICT_REGION_NONE &&
                   l.language != DISTRICT_LANGUAGE_NONE && l.district != DISTRICT_NUMBER_NONE,
               "an incomplete location reported");
    const FrHandle self = Frame();
    FrFrameNotifyParent(self, code, FrParam(&l), 0);
    return FrFrameIsValid(self);
}

// Answers the opening of the district popup. The popup is closed first, because its entries are
// about to be replaced; it opens again here when the counts are ready, and otherwise from
// OnCounts.
void Picker::OnDistrictsOpening() {
    ASSERT_MSG(!m_waiting, "district popup opened while waiting for counts");
    const FrHandle self = Frame();
    const FrHandle list = Child(DISTRICT_PICKER_DISTRICTS);
    const i32 region = Selection().region;
    const u32 state = S().countsState(u32(m_map), region);
    CtlDropListClose(list);
    if (!FrFrameIsValid(self))
        return;
    // State 1 alone means the counts can be used as they are. FillDistricts is less strict and
    // reads counts in any state but 0, so a list can show numbers while newer ones are requested.
    if (state != 1) {
        S().countsRequest(u32(m_map), region);
        m_waiting = true;
        UpdateLists();
        return;
    }
    FillDistricts();
    UpdateLists();
    if (FrFrameIsValid(self) && FrFrameIsValid(list))
        CtlDropListOpen(list);
}

u32 Picker::OnCounts(FrParam w) {
    const i32* key = reinterpret_cast<const i32*>(w);
    // The event goes to all subscribers, and its record starts with map and region. Counts for
    // another place, or ones this picker did not wait for, must not pop the list open.
    if (!m_waiting || !key || key[0] != m_map || key[1] != Selection().region)
        return 1;
    // Cleared before UpdateLists, which would otherwise leave the lists disabled.
    m_waiting = false;
    FillDistricts();
    UpdateLists();
    const FrHandle list = Child(DISTRICT_PICKER_DISTRICTS);
    if (FrFrameIsValid(Frame()) && FrFrameIsValid(list))
        CtlDropListOpen(list);
    return 1;
}

// Handles the picker's own buttons and lists. After a Report the parent may have destroyed the
// picker, so no member is touched from then on.
u32 Picker::OnChildNote(FrParam w) {
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
    const FrHandle self = Frame();
    switch (n->senderId) {
    case DISTRICT_PICKER_OK:
    case DISTRICT_PICKER_CANCEL:
        if (n->code != CTL_BTN_CLICKED)
            return 1;
        if (n->senderId == DISTRICT_PICKER_OK)
            Report(DISTRICT_PICKER_CHOSEN);
        else
            FrFrameNotifyParent(self, DISTRICT_PICKER_CANCELLED, 0, 0);
        FrFrameDestroy(self);  // dead handles are ignored
        return 0;
    case DISTRICT_PICKER_DISTRICTS:
        if (n->code == CTL_DROP_SELECTED)
            Report(DISTRICT_PICKER_CHANGED);
        else if (n->code == CTL_DROP_OPENED)
            OnDistrictsOpening();
        break;
    case DISTRICT_PICKER_LANGUAGES:
        if (n->code != CTL_DROP_SELECTED)
            return 1;
        // In group 3 another language means another region and so other counts, which is why the
        // districts are rebuilt.
        FillDistricts();
        UpdateLists();
        if (FrFrameIsValid(self))
            Report(DISTRICT_PICKER_CHANGED);
        break;
    case DISTRICT_PICKER_GROUPS: {
        if (n->code != CTL_DROP_SELECTED)
            return 1;
        // Read before FillLanguages empties the list. The language stays selected if the new group
        // offers it too; otherwise the first entry is taken.
        const i32 language = SelectedData(Child(DISTRICT_PICKER_LANGUAGES), DISTRICT_LANGUAGE_NONE);
        FillLanguages(u32(language));
        FillDistricts();
        UpdateLists();
        if (FrFrameIsValid(self))
            Report(DISTRICT_PICKER_CHANGED);
        break;
    }
    default:
        break;
    }
    return 1;
}

// Places the buttons at the bottom right, Cancel outermost, then divides the space above them:
// districts at the right, languages next, and groups across what is left.
u32 Picker::OnLayout(FrParam w) {
    const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
    FrRect rect{0, 0, r->clientWidth, r->clientHeight};
    float tallest = 0;
    for (u32 id : {DISTRICT_PICKER_CANCEL, DISTRICT_PICKER_OK}) {
        MarginsSizeSpec spec{};
        MarginsPlace(Child(id), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &rect, &spec);
        tallest = std::max(tallest, spec.resultHeight);
    }
    // Placing the buttons used up width in `rect`, so the lists start again from the full client
    // area, less the height of the taller button.
    rect = FrRect{0, 0, r->clientWidth, r->clientHeight};
    MarginsInsetRect(MARGINS_BOTTOM, &rect, tallest);
    const u32 ids[2] = {DISTRICT_PICKER_DISTRICTS, DISTRICT_PICKER_LANGUAGES};
    for (u32 i = 0; i < 2; ++i) {
        const FrHandle list = Child(ids[i]);
        if (!FrFrameIsShown(list))
            continue;
        MarginsSizeSpec spec{MARGINS_WIDTH_MIN, m_widths[i], 0, 0, 0, 0, 0};
        MarginsPlace(list, MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &rect, &spec);
    }
    MarginsPlace(Child(DISTRICT_PICKER_GROUPS), MARGINS_TOP | MARGINS_FILL_WIDTH, &rect, nullptr);
    return 0;
}

// Asks for the wider of the button row and the list row. With buttons of 90 and 90 and lists of
// 60, 80 and 100, the width is max(180, 240) = 240.
u32 Picker::OnMeasureSize(FrParam w) {
    const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
    const FrSize offered{m->offeredWidth, m->offeredHeight};
    const u32 lists[3] = {DISTRICT_PICKER_DISTRICTS, DISTRICT_PICKER_LANGUAGES,
                          DISTRICT_PICKER_GROUPS};
    float tallestList = 0;
    for (u32 i = 0; i < 3; ++i) {
        FrSize s{};
        FrFrameMeasure(&s, Child(lists[i]), offered);
        // Widths only grow, so the columns do not jump when a list is refilled with shorter texts.
        m_widths[i] = std::max(m_widths[i], s.width);
        tallestList = std::max(tallestList, s.height);
    }
    FrSize ok{}, cancel{};
    FrFrameMeasure(&ok, Child(DISTRICT_PICKER_OK), offered);
    FrFrameMeasure(&cancel, Child(DISTRICT_PICKER_CANCEL), offered);
    *m->wanted = FrSize{std::max(ok.width + cancel.width, m_widths[0] + m_widths[1] + m_widths[2]),
                        tallestList + std::max(ok.height, cancel.height)};
    return 0;
}

// ------------------------------------------------------------------ compact selector

class Selector : public UiCtlBase {
public:
    u32 OnSetLocation(FrParam l);
    u32 OnChildNote(FrParam w);
    u32 OnTravelEnded(FrParam w);
    u32 OnPartyState(FrParam w);
    u32 OnCounts(FrParam w);
    u32 OnLayout(FrParam w);
    u32 OnMeasureSize(FrParam w);

    // A party change and the end of a travel share one handler, since both end the travel wait and
    // drop the pending choice.
    static constexpr UiCtlMsgEntry<Selector> kMessages[] = {
        UiCtlAnswer(DISTRICT_MSG_SET_LOCATION, &Selector::OnSetLocation, UI_CTL_LPARAM),
        UiCtlFilter(FR_MSG_CHILD_NOTIFY, &Selector::OnChildNote),
        UiCtlFilter(DISTRICT_EVENT_PARTY_CHANGED, &Selector::OnTravelEnded),
        UiCtlFilter(DISTRICT_EVENT_TRAVEL_ENDED, &Selector::OnTravelEnded),
        UiCtlFilter(DISTRICT_EVENT_PARTY_STATE, &Selector::OnPartyState),
        UiCtlFilter(DISTRICT_EVENT_COUNTS, &Selector::OnCounts),
        UiCtlAnswer(FR_MSG_RESIZED, &Selector::OnLayout),
        UiCtlAnswer(FR_MSG_MEASURE, &Selector::OnMeasureSize),
    };
    // Used for both subscribing and unsubscribing, so an event added here is also released in
    // OnDetach.
    static constexpr u32 kEvents[] = {DISTRICT_EVENT_PARTY_CHANGED, DISTRICT_EVENT_PARTY_STATE,
                                      DISTRICT_EVENT_COUNTS, DISTRICT_EVENT_TRAVEL_ENDED};

    void OnAttach(FrParam) override;
    void OnDetach() override;
    // The list follows the selector's own enabled state as well as m_busy, so it is worked out
    // again when the former changes.
    void OnEnable(FrParam) override { UpdateEnabled(); }

    u32 Busy() const { return m_busy; }
    const DistrictLocation& Current() const { return m_current; }
    const DistrictLocation& Pending() const { return m_pending; }

private:
    FrHandle List() const { return FrFrameGetChild(Frame(), DISTRICT_SELECTOR_LIST); }
    bool Travel() const { return FrFrameTestStyle(Frame(), DISTRICT_SELECTOR_TRAVEL); }
    void SetBusy(u32 bit, bool on);
    void UpdateEnabled();
    u32 DistrictCount() const;
    bool NoOtherChoice(i32 home) const;
    void Fill();
    void SelectEntryOf(const DistrictLocation& l);
    void SetPending(const DistrictLocation& l);
    bool Report(const DistrictLocation& l);
    void OnChoice(i32 index);
    void OpenPicker();
    void OnListOpening();

    // The last sound location set from outside. Choices by the player never change it; they go to
    // m_pending.
    DistrictLocation m_current{DISTRICT_MAP_NONE, 0, 0, 0};
    // The choice in progress. It goes back to m_current when the picker is cancelled, the
    // confirmation is declined or a travel ends.
    DistrictLocation m_pending{DISTRICT_MAP_NONE, 0, 0, 0};
    // One bit for each DISTRICT_BUSY_ reason; the list is usable only while all of them are clear.
    u32 m_busy = 0;
};

void Selector::OnAttach(FrParam) {
    const FrHandle self = Frame();
    FrFrameSetMouseMask(self, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
    MakeList(self, DISTRICT_SELECTOR_LIST);
    if (!FrFrameIsValid(self))
        return;
    for (u32 id : kEvents)
        FrFrameSubscribe(self, id);
}

void Selector::OnDetach() {
    for (u32 id : kEvents)
        FrFrameUnsubscribe(Frame(), id);
}

// `bit` is a position, not a mask: 2 sets the value 4. Reasons can overlap, so clearing one leaves
// the list disabled while another remains, and the list is touched only when the set becomes empty
// or stops being so.
void Selector::SetBusy(u32 bit, bool on) {
    ASSERT_MSG(bit <= DISTRICT_BUSY_CONFIRM, "busy bit");
    const u32 before = m_busy;
    m_busy = on ? m_busy | (1u << bit) : m_busy & ~(1u << bit);
    if (bool(before) != bool(m_busy))
        UpdateEnabled();
}

void Selector::UpdateEnabled() {
    if (const FrHandle list = List())
        FrFrameEnable(list, FrFrameIsEnabled(Frame()) && !m_busy);
}

u32 Selector::DistrictCount() const {
    if (S().countsState(u32(m_current.map), m_current.region) == 0)
        return 1;
    return Count(S().countsGet(u32(m_current.map), m_current.region, u32(m_current.language)));
}

// Tells whether the player has nothing to choose beyond the current region and language, in which
// case Fill leaves out the region switch and the entry that opens the picker.
bool Selector::NoOtherChoice(i32 home) const {
    if (m_current.map < DISTRICT_MAP_NONE &&
        S().mapType(u32(m_current.map)) == DISTRICT_MAP_TYPE_FIXED &&
        DistrictRegionsShareGroup(home, SERVER_REGION_INTERNATIONAL))
        return true;
    for (i32 r : kChoiceOrder) {
        if (!DistrictRegionsShareGroup(home, r))
            continue;
        // One permitted region other than the current one is already a choice. For the current
        // region itself, a second language is needed.
        if (r != m_current.region)
            return false;
        u32 n = 0;
        const u32* langs = DistrictRegionLanguages(r, &n);
        for (u32 i = 0; i < n; ++i)
            if (langs[i] != u32(m_current.language))
                return false;
    }
    return true;
}

// Rebuilds all entries from m_current, m_pending and the player's settings, then restores the
// former selection if its entry still exists. Needed after any change to those locations or to the
// counts.
void Selector::Fill() {
    const FrHandle list = List();
    const i32 was = CtlDropListGetSelection(list);
    const bool hadSelection = was >= 0;
    // Decoded before the list is cleared, while the entry's data can still be read.
    const DistrictItem before = hadSelection ? DistrictItemUnpack(CtlDropListGetItemData(list, was))
                                             : DistrictItem{};
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    // The same code serves as the entry's data and as the source of its text, so the label cannot
    // disagree with what OnChoice decodes.
    auto add = [&](u32 kind, i32 region, i32 language, u32 district) {
        const u32 code = DistrictItemPack(kind, region, language, district);
        Add(list, DistrictItemText(code), code);
    };
    const DistrictLocation& c = m_current;
    // Always present, so a current location with district 0 has an entry to select.
    add(DISTRICT_ITEM_REGION, c.region, c.language, 0);
    const u32 n = DistrictCount();
    for (u32 d = 1; d <= n; ++d)
        add(DISTRICT_ITEM_DISTRICT, c.region, c.language, d);
    // A current district beyond the count still gets an entry; the final SelectEntryOf relies on
    // it. With 4 districts and current district 6, the list holds 1 to 4 and then 6.
    if (c.district > 0 && u32(c.district) > n)
        add(DISTRICT_ITEM_DISTRICT, c.region, c.language, u32(c.district));

    // The pending location gets its own entry only if the ones above do not cover it: another
    // region or language, or a number above the count that is not the current district. SetPending
    // needs this entry to exist.
    const DistrictLocation& p = m_pending;
    if (p.map != DISTRICT_MAP_NONE &&
        (p.region != c.region || p.language != c.language ||
         (p.district > 0 && u32(p.district) > n && p.district != c.district)))
        add(p.district != 0 ? DISTRICT_ITEM_DISTRICT : DISTRICT_ITEM_REGION, p.region, p.language,
            u32(p.district));

    // Of the region's other languages only language 0 and the player's text language are offered.
    // If the region has 0, 2, 3 and 5, the current one is 5 and the text language is 2, then 0 and
    // 2 are added.
    const i32 text = S().languageSelection(0);
    u32 count = 0;
    const u32* langs = DistrictRegionLanguages(c.region, &count);
    for (u32 i = 0; i < count; ++i)
        if (langs[i] != u32(c.language) && (langs[i] == 0 || i32(langs[i]) == text))
            add(DISTRICT_ITEM_REGION, c.region, i32(langs[i]), 0);

    const i32 home = S().homeRegion();
    if (!NoOtherChoice(home)) {
        // From the international region the way back leads to the saved region and language. Saved
        // values count only if the region is known, open to the home region and has that language;
        // otherwise the entry uses the home region with the text language.
        if (c.region == SERVER_REGION_INTERNATIONAL) {
            const i32 region = i32(S().prValue(DISTRICT_PREF_REGION));
            const u32 language = S().prValue(DISTRICT_PREF_LANGUAGE);
            if (DistrictRegionIsKnown(region) && language <= kLanguageMax &&
                DistrictRegionsShareGroup(home, region) &&
                DistrictRegionLanguage(region, language) == language)
                add(DISTRICT_ITEM_REGION, region, i32(language), 0);
            else
                add(DISTRICT_ITEM_REGION, home, i32(DistrictRegionLanguage(home, u32(text))), 0);
        } else if (DistrictRegionsShareGroup(home, SERVER_REGION_INTERNATIONAL)) {
            add(DISTRICT_ITEM_REGION, SERVER_REGION_INTERNATIONAL,
                i32(DistrictRegionLanguage(SERVER_REGION_INTERNATIONAL, 0)), 0);
        }
        // Carries no location of its own. OnChoice starts the picker from the current region and
        // language instead.
        add(DISTRICT_ITEM_OTHER, 0, 0, 0);
    }

    // Entries are matched by meaning, not by index, because the rebuild may have moved them. The
    // district matters only for district entries, and the \"other\" entry matches by kind alone.
    if (hadSelection) {
        for (i32 i = i32(CtlDropListGetCount(list)) - 1; i >= 0; --i) {
            const DistrictItem e = DistrictItemUnpack(CtlDropListGetItemData(list, i));
            if (e.kind != before.kind)
                continue;
            if (e.kind != DISTRICT_ITEM_OTHER &&
                (e.region != before.region || e.language != before.language))
                continue;
            if (e.kind == DISTRICT_ITEM_DISTRICT && e.district != before.district)
                continue;
            Select(list, i);
            return;
        }
    }
    SelectEntryOf(m_current);
}

// Requires an entry for the location, so a location that Fill has not seen must go through
// SetPending.
void Selector::SelectEntryOf(const DistrictLocation& l) {
    const u32 kind = l.district != 0 ? DISTRICT_ITEM_DISTRICT : DISTRICT_ITEM_REGION;
    const bool found = SelectData(List(), DistrictItemPack(kind, l.region, l.language, u32(l.district)));
    ASSERT_MSG(found, "the location has no entry");
}

// A changed choice forces a rebuild, because it may need an entry of its own. Selecting happens
// even without a change, as the player may have moved the selection to another entry, such as the
// one that opens the picker.
void Selector::SetPending(const DistrictLocation& l) {
    if (!Same(l, m_pending)) {
        m_pending = l;
        Fill();
    }
    SelectEntryOf(m_pending);
}

// District 0 where the counts say the language has no districts.
bool Selector::Report(const DistrictLocation& where) {
    // Works on a copy, so setting the district to 0 leaves m_pending alone and handlers that
    // change m_pending cannot alter the record being sent.
    DistrictLocation l = where;
    const u32 state = S().countsState(u32(l.map), l.region);
    // In state 0 there are no counts to judge by and the chosen number stands. The language range
    // is checked before it is used to look up a count.
    if (state != 0 && l.language >= 0 && u32(l.language) <= kLanguageMax &&
        S().countsGet(u32(l.map), l.region, u32(l.language)) == 0)
        l.district = 0;
    const FrHandle self = Frame();
    if (Travel()) {
        FrMsgBroadcast(DISTRICT_EVENT_TRAVEL, FrParam(&l), 0);
        if (!FrFrameIsValid(self))
            return false;
        // Holds the list disabled until OnTravelEnded clears the bit.
        SetBusy(DISTRICT_BUSY_TRAVEL, true);
    } else {
        FrFrameNotifyParent(self, DISTRICT_SELECTOR_CHOSEN, FrParam(&l), 0);
    }
    return FrFrameIsValid(self);
}

// Opens the picker on the pending location. Its choices come back through OnChildNote, first as
// changes and finally as chosen or cancelled.
void Selector::OpenPicker() {
    const FrHandle self = Frame();
    ASSERT_MSG(!FrFrameGetChild(self, DISTRICT_SELECTOR_PICKER), "a second district picker");
    // The travel style is handed on, so the picker's button reads as travel rather than as a plain
    // confirmation.
    const u32 style = FR_STYLE_MODAL | (Travel() ? DISTRICT_PICKER_TRAVEL : 0);
    const FrHandle picker = FrFrameCreate(self, style, DISTRICT_SELECTOR_PICKER,
                                          UiCtlDistrictPickerProc, 0, nullptr);
    if (!FrFrameIsValid(self) || !FrFrameIsValid(picker))
        return;
    const DistrictLocation l = m_pending;
    FrFrameSend(picker, DISTRICT_MSG_SET_LOCATION, 0, FrParam(&l));
    if (FrFrameIsValid(self))
        SetBusy(DISTRICT_BUSY_PICKER, true);
}

void Selector::OnChoice(i32 index) {
    const FrHandle self = Frame();
    // Decoded first: SetPending may rebuild the list, after which `index` can point at a different
    // entry.
    const DistrictItem e = DistrictItemUnpack(CtlDropListGetItemData(List(), index));
    const DistrictLocation& c = m_current;
    bool picker = false;
    switch (e.kind) {
    case DISTRICT_ITEM_REGION:
    case DISTRICT_ITEM_REGION_PICKER:
        SetPending({c.map, e.region, e.language, 0});
        picker = e.kind == DISTRICT_ITEM_REGION_PICKER;
        break;
    case DISTRICT_ITEM_OTHER:
        // Gives the picker a starting point and moves the selection off the \"other\" entry onto a
        // real location.
        SetPending({c.map, c.region, c.language, 0});
        picker = true;
        break;
    case DISTRICT_ITEM_DISTRICT:
        SetPending({c.map, e.region, e.language, i32(e.district)});
        break;
    default:
        AssertFatal("entry kind", TL_FILE, __LINE__);
    }
    if (picker) {
        OpenPicker();
        return;
    }
    if (!Travel()) {
        Report(m_pending);
        return;
    }
    // Compared with the instance the player is in, not with m_current. Choosing the place where
    // one already is needs neither a question nor a travel.
    const DistrictLocation running{i32(S().instanceMap()), S().currentRegion(),
                                   i32(S().instanceLanguage()), i32(S().instanceDistrict())};
    if (Same(m_pending, running))
        return;
    const FrHandle box = FrFrameCreate(self, kConfirmStyle, DISTRICT_SELECTOR_CONFIRM, UiDlgMsgProc,
                                       FrParam(TextEncodeId(kTextConfirm)), nullptr);
    if (!FrFrameIsValid(self) || !FrFrameIsValid(box))
        return;
    // Button 6 is Yes and button 4 is No; OnChildNote depends on this pairing.
    FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kTextYes)), 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kTextNo)), 0);
    if (FrFrameIsValid(self))
        SetBusy(DISTRICT_BUSY_CONFIRM, true);
}

// Same sequence as in the picker: close, then either request counts and wait for OnCounts, or
// refill and reopen. The counts are those of m_current, whatever choice is pending.
void Selector::OnListOpening() {
    ASSERT_MSG(!(m_busy & (1u << DISTRICT_BUSY_COUNTS)), "district popup opened while waiting");
    const FrHandle self = Frame();
    const FrHandle list = List();
    const u32 state = S().countsState(u32(m_current.map), m_current.region);
    CtlDropListClose(list);
    if (!FrFrameIsValid(self))
        return;
    if (state != 1) {
        S().countsRequest(u32(m_current.map), m_current.region);
        SetBusy(DISTRICT_BUSY_COUNTS, true);
        return;
    }
    Fill();
    if (FrFrameIsValid(self) && FrFrameIsValid(list))
        CtlDropListOpen(list);
}

u32 Selector::OnSetLocation(FrParam l) {
    ASSERT_MSG(l != 0, "location");
    const DistrictLocation loc = *reinterpret_cast<const DistrictLocation*>(l);
    if (!LocationIsSound(loc)) {
        LogRejected("District selector", loc);
        return 0;
    }
    // Being told the same location again changes nothing, so a choice in progress is kept.
    if (Same(loc, m_current))
        return 0;
    m_current = loc;
    const FrHandle self = Frame();
    CtlDropListClose(List());
    if (!FrFrameIsValid(self))
        return 0;
    Fill();
    // While the list is disabled, for instance behind the picker or the confirmation, the pending
    // choice is left as it is. A later Yes then still reports what the player picked, not the
    // location that just arrived.
    if (FrFrameIsEnabled(List()))
        SetPending(m_current);
    return 0;
}

u32 Selector::OnChildNote(FrParam w) {
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
    switch (n->senderId) {
    case DISTRICT_SELECTOR_LIST:
        // A negative index means that nothing is selected and must not reach OnChoice.
        if (n->code == CTL_DROP_SELECTED && i32(n->first) >= 0)
            OnChoice(i32(n->first));
        else if (n->code == CTL_DROP_OPENED)
            OnListOpening();
        break;
    case DISTRICT_SELECTOR_PICKER: {
        // Points at a location only for the chosen and changed codes. A cancelled picker sends 0
        // here, so that branch must not read it.
        const auto* l = reinterpret_cast<const DistrictLocation*>(n->first);
        if (n->code == DISTRICT_PICKER_CHOSEN) {
            // Cleared before Report, which may set the travel bit or end with the selector
            // destroyed; nothing follows the Report for the same reason.
            SetBusy(DISTRICT_BUSY_PICKER, false);
            Report(*l);
        } else if (n->code == DISTRICT_PICKER_CANCELLED) {
            SetBusy(DISTRICT_BUSY_PICKER, false);
            SetPending(m_current);
        } else if (n->code == DISTRICT_PICKER_CHANGED) {
            // Follows the picker while it is open, so the compact list shows each change and a
            // cancel has to restore m_current.
            SetPending(*l);
        }
        break;
    }
    case DISTRICT_SELECTOR_CONFIRM:
        if (n->code == DLG_MSG_CLICKED_4) {
            SetBusy(DISTRICT_BUSY_CONFIRM, false);
            SetPending(m_current);
        } else if (n->code == DLG_MSG_CLICKED_6) {
            SetBusy(DISTRICT_BUSY_CONFIRM, false);
            Report(m_pending);
        }
        break;
    default:
        break;
    }
    return 1;
}

u32 Selector::OnTravelEnded(FrParam) {
    SetBusy(DISTRICT_BUSY_TRAVEL, false);
    SetPending(m_current);
    return 1;
}

u32 Selector::OnPartyState(FrParam w) {
    const u32* record = reinterpret_cast<const u32*>(w);
    // Only a record whose first word is 0 ends the travel; a null record or another value is
    // passed over.
    if (record && record[0] == 0)
        OnTravelEnded(0);
    return 1;
}

u32 Selector::OnCounts(FrParam w) {
    const i32* key = reinterpret_cast<const i32*>(w);
    if (!key || key[0] != m_current.map || key[1] != m_current.region)
        return 1;
    // Read before SetBusy clears the bit. Counts that arrive unasked still refresh the entries,
    // but leave the popup closed.
    const bool waited = m_busy & (1u << DISTRICT_BUSY_COUNTS);
    SetBusy(DISTRICT_BUSY_COUNTS, false);
    Fill();
    // Only a popup the player asked for opens again.
    const FrHandle list = List();
    if (waited && FrFrameIsValid(Frame()) && FrFrameIsValid(list))
        CtlDropListOpen(list);
    return 1;
}

// Gives the list its measured size at the top left. With the full-width style it takes the client
// width and keeps the measured height.
u32 Selector::OnLayout(FrParam w) {
    const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
    const FrHandle list = List();
    FrSize s{};
    FrFrameMeasure(&s, list, FrSize{r->clientWidth, r->clientHeight});
    if (FrFrameTestStyle(Frame(), DISTRICT_SELECTOR_FULL_WIDTH))
        s.width = r->clientWidth;
    FrRect rect{0, 0, r->clientWidth, r->clientHeight};
    MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, s.width, s.height, 0, 0, 0, 0};
    MarginsPlace(list, MARGINS_TOP | MARGINS_LEFT, &rect, &spec);
    return 0;
}

// Claims all the width offered and only the list's height, so it is the parent that decides how
// wide the selector becomes.
u32 Selector::OnMeasureSize(FrParam w) {
    const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
    FrSize s{};
    FrFrameMeasure(&s, List(), FrSize{m->offeredWidth, m->offeredHeight});
    *m->wanted = FrSize{m->offeredWidth, s.height};
    return 0;
}

// Finds the selector object behind a frame by looking through its procedure chain for
// UiCtlDistrictProc with an instance. Any other frame is a fatal error, so the public queries
// below need a live district selector.
Selector* SelectorOf(FrHandle frame) {
    FrFrameRecord* rec = FrHandleToRecord(frame);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i) {
        const FrProcEntry& e = rec->chain.entries[i];
        if (e.proc == UiCtlDistrictProc && e.instance)
            return static_cast<Selector*>(static_cast<UiCtlBase*>(e.instance));
    }
    AssertFatal("not a district selector", TL_FILE, __LINE__);
}

}  // namespace

// ------------------------------------------------------------------ public

const UiDistrictServices* UiDistrictDefaultServices() {
    return &kDefaults;
}

// Keeps the pointer, not a copy: the table must outlive its use. Null restores the defaults.
void UiDistrictSetServices(const UiDistrictServices* services) {
    s_services = services ? services : &kDefaults;
}

// From the top: 8 bits region, 8 language, 4 kind, 12 district. Kind 1, region 2, language 5 and
// district 7 give 0x02051007. Values too large are cut, so district 4096 would come out as 0.
u32 DistrictItemPack(u32 kind, i32 region, i32 language, u32 district) {
    return (u32(region) & 0xFF) << 24 | (u32(language) & 0xFF) << 16 | (kind & 0xF) << 12 |
           (district & kDistrictMax);
}

DistrictItem DistrictItemUnpack(u32 code) {
    // Region and language go through i8 to get their sign back: a region byte of 0xFE becomes -2
    // again.
    return DistrictItem{(code >> 12) & 0xF, i32(i8(u8(code >> 24))), i32(i8(u8(code >> 16))),
                        code & kDistrictMax};
}

u32 DistrictRegionIsKnown(i32 region) {
    return (region >= 0 && region <= 6) || region == SERVER_REGION_INTERNATIONAL;
}

// Several regions can share a group, as 1, 3 and 4 share group 3. Values DistrictRegionIsKnown
// refuses are fatal, so unchecked regions must be tested first.
u32 DistrictGroupOfRegion(i32 region) {
    switch (region) {
    case 0: return 0;
    case 1:
    case 3:
    case 4: return 3;
    case 2: return 4;
    case 5: return 2;
    case 6: return 1;
    case SERVER_REGION_INTERNATIONAL: return DISTRICT_GROUP_INTERNATIONAL;
    default: AssertFatal("unknown region", TL_FILE, __LINE__);
    }
}

// The reverse of DistrictGroupOfRegion. Group 3 needs the display language to tell its regions
// apart, and any language but 1, 6 or 8 gives no region there. The pairs must agree with
// DistrictDisplayLanguage.
i32 DistrictRegionOfGroup(u32 group, u32 language) {
    switch (group) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : DISTRICT_REGION_NONE;
    case 4: return 2;
    case 5: return SERVER_REGION_INTERNATIONAL;
    default: return DISTRICT_REGION_NONE;
    }
}

// Some regions show one fixed language whatever they are asked for: region 3 always gives 6. The
// other regions show the language unchanged.
u32 DistrictDisplayLanguage(i32 region, u32 language) {
    switch (region) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5:
    case 6: return 7;
    default: return language;
    }
}

const TextWord* DistrictGroupText(u32 group) {
    ASSERT_MSG(group < DISTRICT_GROUP_COUNT, "region group");
    return TextEncodeId(kGroupTexts[group]);
}

const TextWord* DistrictRegionText(i32 region, u32 language) {
    const u32 group = DistrictGroupOfRegion(region);
    const TextWord* name = DistrictGroupText(group);
    // The international region is named by its group alone, without a language.
    if (group == DISTRICT_GROUP_INTERNATIONAL)
        return name;
    const TextWord* lang = TextEncodeId(LangNameTextId(DistrictDisplayLanguage(region, language)));
    return TextEncodeIdArgs(kTextRegion, {TextArgCoded(10, name), TextArgCoded(11, lang)});
}

const TextWord* DistrictNumberText(u32 district) {
    return TextEncodeIdArgs(kTextNumber, {TextArgNum(1, district)});
}

const TextWord* DistrictItemText(u32 code) {
    const DistrictItem e = DistrictItemUnpack(code);
    switch (e.kind) {
    case DISTRICT_ITEM_REGION:
    case DISTRICT_ITEM_DISTRICT: {
        const TextWord* region = DistrictRegionText(e.region, u32(e.language));
        // An entry without a district uses the same text as the first entry of the picker's
        // district list.
        const TextWord* second = e.kind == DISTRICT_ITEM_REGION ? TextEncodeId(kTextNoNumber)
                                                                : DistrictNumberText(e.district);
        return TextEncodeIdArgs(kTextEntry, {TextArgCoded(10, region), TextArgCoded(11, second)});
    }
    case DISTRICT_ITEM_OTHER:
        return TextEncodeId(kTextOther);
    default:
        AssertFatal("entry kind without a text", TL_FILE, __LINE__);
    }
}

u32 UiCtlDistrictPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Picker>(msg, wparam, lparam);
}

u32 UiCtlDistrictProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Selector>(msg, wparam, lparam);
}

// Returns the set of DISTRICT_BUSY_ bits; 0 means that nothing is being waited for.
u32 UiCtlDistrictBusy(FrHandle selector) {
    return SelectorOf(selector)->Busy();
}

DistrictLocation UiCtlDistrictCurrent(FrHandle selector) {
    return SelectorOf(selector)->Current();
}

// Returned by value, so the result stays usable after the selector changes or is destroyed.
DistrictLocation UiCtlDistrictPending(FrHandle selector) {
    return SelectorOf(selector)->Pending();
}
