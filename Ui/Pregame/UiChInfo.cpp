// The information panel of the selection screen: a stack of lines about the
// selected character, read from its summary, and the answers other parts
// ask of it.
#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/CharData.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"

namespace {

// Size of m_name in characters, and the limit StrCopyW is given when a name is copied into it.
constexpr u32 kNameChars = 20;
// Lies above 10, so UiChProfessionsText treats it as no profession in either position.
constexpr u32 kNoProfession = 11;
constexpr u32 kNameFont = 8;
// kLeftCut is taken off the left edge before lines are placed or measured, and OnMeasure adds it
// back to the width.
constexpr float kLeftCut = 15, kMinWidth = 256, kMinHeight = 140;
constexpr u32 kPlace = 276;
// Creation and stacking order.
constexpr u32 kStack[] = {UI_CHINFO_LINE_NAME, UI_CHINFO_LINE_PROFESSIONS, UI_CHINFO_LINE_TYPE,
                          UI_CHINFO_LINE_CAMPAIGN, UI_CHINFO_LINE_LEVEL, UI_CHINFO_LINE_LOCATION,
                          UI_CHINFO_LINE_INVALID};
enum : u32 {
    kTextName = 8,
    kTextMale = 10,
    kTextFemale = 11,
    kTextLocation = 455,
    kTextNormal = 456,
    kTextOther = 457,
    kTextLevel = 458,
    kTextInvalid = 460,
    kTextLocationKey = 511,
};

// Show does the work: it looks up the character, fills the child lines and caches campaign,
// professions and flags. The query messages answer from those cached fields without decoding
// again, so they reflect the last name shown.
class Info : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        // wparam points to a word that in turn holds the name pointer, hence the double check.
        // OnName differs: it gets the name pointer directly.
        const auto* param = reinterpret_cast<const FrParam*>(wparam);
        ASSERT_MSG(param && *param, "information panel without a name");
        // The lines must exist before Show runs, because SetText silently skips a line it can't
        // find and its text would be lost.
        for (u32 id : kStack) {
            const FrHandle line = FrFrameCreate(f, id == UI_CHINFO_LINE_INVALID ? 0 : 0x300, id, UiCtlTextProc, 0,
                                                nullptr);
            if (line && id == UI_CHINFO_LINE_NAME)
                FrFrameSetFont(line, kNameFont);
        }
        Show(reinterpret_cast<const char16_t*>(*param));
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float gap = FrFrameGetFontHeight(Frame()) / 2;
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        MarginsInsetRect(MARGINS_LEFT, &rect, kLeftCut);
        // Hidden lines take neither gap nor height, so the lines below move up. OnMeasure walks
        // the same list with the same skips; the two must stay in step or the measured height
        // won't match the placement.
        for (u32 id : kStack) {
            const FrHandle c = FrFrameGetChild(Frame(), id);
            if (!c || !FrFrameIsShown(c))
                continue;
            MarginsInsetRect(MARGINS_TOP, &rect, gap);
            MarginsPlace(c, kPlace, &rect, nullptr);
        }
    }

    // Measures as OnResized places, with half a font height above each shown line and one more
    // below the last: two shown lines take three gaps. The result never falls below 256 by 140; a
    // content width of 250 gives 265 with the left cut, while 200 gives 215 and is raised to 256.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        const float gap = FrFrameGetFontHeight(Frame()) / 2;
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        MarginsInsetRect(MARGINS_LEFT, &rect, kLeftCut);
        bool any = false;
        for (u32 id : kStack) {
            const FrHandle c = FrFrameGetChild(Frame(), id);
            if (!c || !FrFrameIsShown(c))
                continue;
            MarginsInsetRectSum(MARGINS_TOP, &rect, gap, &size);
            MarginsMeasure(c, kPlace, &rect, &size, nullptr);
            any = true;
        }
        // With no line shown there is no closing gap either, and the minimum size is the answer.
        if (any)
            MarginsInsetRectSum(MARGINS_TOP, &rect, gap, &size);
        *m->wanted = FrSize{std::max(size.width + kLeftCut, kMinWidth), std::max(size.height, kMinHeight)};
    }

private:
    FrHandle Line(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void SetText(u32 id, const TextWord* text) {
        if (const FrHandle c = Line(id))
            FrFrameSend(c, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    }

    // Runs at attach and again for each new name, so every branch has to set visibility and cached
    // fields afresh rather than rely on what the previous character left.
    void Show(const char16_t* name) {
        StrCopyW(m_name, name, kNameChars);
        GcCharacter record{};
        const u32 found = Ops().characterFind(m_name, &record);
        ASSERT_MSG(found, "information panel for a character the login layer lacks");
        UiChSummary s;
        UiChSummaryInit(&s);
        u32 converted = 0;
        // A summary that decodes but reports a conversion counts as invalid too.
        const bool valid = UiChSummaryDecode(&s, record.dataSize, record.data, &converted) && !converted;
        // Taken before the valid check because the text of the invalid line needs the gender as
        // well.
        const TextId gender = CharDataUnpack(6, s.appearance) ? kTextMale : kTextFemale;
        SetText(UI_CHINFO_LINE_NAME, TextEncodeIdArgs(kTextName, {TextArgStr(TEXT_ARG_STR_FIRST, m_name)}));
        // These five lines and the invalid line exclude each other; the name line is outside the
        // switch and stays as it is.
        for (u32 id : {UI_CHINFO_LINE_CAMPAIGN, UI_CHINFO_LINE_LEVEL, UI_CHINFO_LINE_LOCATION,
                       UI_CHINFO_LINE_PROFESSIONS, UI_CHINFO_LINE_TYPE})
            if (const FrHandle c = Line(id))
                FrFrameShow(c, valid);
        if (const FrHandle c = Line(UI_CHINFO_LINE_INVALID))
            FrFrameShow(c, !valid);
        if (!valid) {
            // Resets the cached answers, so that queries don't report the previous character's
            // campaign or professions.
            m_campaign = -1;
            m_primary = m_secondary = kNoProfession;
            m_flags = 0;
            SetText(UI_CHINFO_LINE_INVALID, TextAppendId(TextEncodeId(kTextInvalid), gender));
        } else {
            m_campaign = i32(s.campaign);
            m_primary = UiChSummaryPrimaryProfession(&s);
            m_secondary = s.secondary;
            // Bit 0 is the low bit of typeFlag, bit 1 marks a valid summary, bit 2 is the low bit
            // of itemFlag. With both flags at 1 the value is 2 + 1 + 4 = 7; with both at 0 it is
            // 2.
            m_flags = 2 | (s.typeFlag & 1) | (s.itemFlag & 1) << 2;
            Location(s, gender);
            if (s.typeFlag) {
                SetText(UI_CHINFO_LINE_TYPE, TextAppendId(TextEncodeId(kTextOther), gender));
                // Must follow the loop above, which has just shown this line. A later character
                // without typeFlag gets it back through the same loop.
                if (const FrHandle c = Line(UI_CHINFO_LINE_CAMPAIGN))
                    FrFrameShow(c, 0);
            } else {
                SetText(UI_CHINFO_LINE_TYPE, TextAppendId(TextEncodeId(kTextNormal), gender));
                if (s.campaign >= 1 && s.campaign <= 5)
                    SetText(UI_CHINFO_LINE_CAMPAIGN,
                            TextAppendId(TextEncodeId(ConstChapterText2(s.campaign)), gender));
            }
            SetText(UI_CHINFO_LINE_LEVEL,
                    TextAppendId(TextEncodeIdArgs(kTextLevel, {TextArgNum(TEXT_ARG_NUM_FIRST, s.level)}), gender));
            SetText(UI_CHINFO_LINE_PROFESSIONS, TextAppendId(UiChProfessionsText(m_primary, m_secondary, false), gender));
        }
        // The set of shown lines may have changed, and placement depends on it, so a new layout is
        // needed along with the redraw.
        FrFrameInvalidateContent(Frame());
        FrFrameQueueLayout(Frame());
    }

    // A location key takes precedence over the map id. Whichever text is found becomes the coded
    // argument of the location sentence.
    void Location(const UiChSummary& s, TextId gender) {
        const TextWord* nested = nullptr;
        if (UiChSummaryHasLocationKey(&s)) {
            nested = TextEncodeId(kTextLocationKey);
        } else if (s.mapId) {
            const ConstMissionRecord* map = Ops().missionGet(s.mapId);
            if (!map)
                return;  // a map the tables do not know keeps the line
            nested = TextEncodeId(map->name);
        } else {
            return;
        }
        SetText(UI_CHINFO_LINE_LOCATION,
                TextAppendId(TextEncodeIdArgs(kTextLocation, {TextArgCoded(TEXT_ARG_CODED_FIRST, nested)}), gender));
    }

    static const UiChPartsOps& Ops() { return UiChPartsOpsCurrent(); }

    // The value goes through the caller's word; the return value is 0 whatever the answer.
    u32 Answer(FrParam out, i32 value) {
        ASSERT_MSG(out, "information panel query without an answer word");
        *reinterpret_cast<i32*>(out) = value;
        return 0;
    }
    u32 OnCampaign(FrParam out) { return Answer(out, m_campaign); }
    u32 OnType(FrParam out) { return Answer(out, i32(m_flags & 1)); }
    u32 OnPrimary(FrParam out) { return Answer(out, i32(m_primary)); }
    u32 OnSecondary(FrParam out) { return Answer(out, i32(m_secondary)); }
    // Shifts bit 1 down so the answer is 1 or 0: flags of 6 give 3, and 3 & 1 is 1.
    u32 OnValid(FrParam out) { return Answer(out, (m_flags >> 1) & 1); }
    u32 OnName(FrParam name) {
        ASSERT_MSG(name, "information panel without a name");
        Show(reinterpret_cast<const char16_t*>(name));
        return 0;
    }

    char16_t m_name[kNameChars] = {};
    // -1 until a valid summary has been shown, and again after an invalid one.
    i32 m_campaign = -1;
    u32 m_flags = 0;
    u32 m_primary = kNoProfession;
    u32 m_secondary = kNoProfession;

public:
    static constexpr UiCtlMsgEntry<Info> kMessages[] = {
        UiCtlAnswer(UI_CHINFO_CAMPAIGN, &Info::OnCampaign, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHINFO_TYPE, &Info::OnType, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHINFO_PRIMARY, &Info::OnPrimary, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHINFO_SECONDARY, &Info::OnSecondary, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHINFO_VALID, &Info::OnValid, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHINFO_SET_NAME, &Info::OnName),
    };
};

}  // namespace

u32 UiChInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Info>(msg, wparam, lparam);
}

// A primary above 10 counts as 0. A secondary of 0 or above 10 leaves just the primary's name, or
// text 3 if that is 0 too: (1, 11) gives the name of 1, (11, 11) gives text 3, and (1, 2) gives
// text 767 with both names as arguments.
const TextWord* UiChProfessionsText(u32 primary, u32 secondary, bool abbreviated) {
    const u32 p = primary > 10 ? 0 : primary;
    auto name = [abbreviated](u32 profession) {
        return abbreviated ? ConstProfessionAbbrev(profession) : ConstProfessionName(profession);
    };
    if (secondary == 0 || secondary > 10)
        return TextEncodeId(p == 0 ? 3 : name(p));
    return TextEncodeIdArgs(767, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(name(p))),
                                  TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(name(secondary)))});
}
