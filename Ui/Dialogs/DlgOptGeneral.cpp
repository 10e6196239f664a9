/*
 * Builds and runs the general options page, where a change in a control goes to the preferences or
 * the language hooks as soon as it is notified. OnAttach creates the children, loads the stored
 * values and requests each language's own name; both language lists stay disabled until
 * OnTextReady has the last of them. FillLanguages rebuilds the two lists through the hook table,
 * and OnChildNotify routes a user's choice to ChooseText, ChooseVoice or the matching preference.
 * Code that changes a list's selection sets m_filling first, so that the resulting notification is
 * not taken for a user's choice.
 */
#include "Ui/Dialogs/DlgOptGeneral.h"

#include "App/PrApi.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kCheckStyle = 0x2000;
constexpr u32 kRatingsFlag = 18, kAudioFollowsFlag = 19, kFloaterValue = 7;
constexpr u32 kTextLanguageValue = 10, kVoiceLanguageValue = 11;
constexpr u32 kRatingsRegion = 1;
constexpr u32 kHeaderText = 38702, kRatingsText = 73953, kLanguagesText = 1377,
              kAudioText = 56290, kFilterText = 1378, kFloaterText = 31686;
constexpr u32 kFilterModeText[3] = {1379, 1380, 1381};
constexpr u32 kSameAsText = 56291, kCode7Text = 2573, kWithOwnNameText = 71289;
constexpr u32 kRefusedText = 1382, kRefusedAccountText = 40930;
constexpr u32 kHeaderFont = 8;

// The boxes are created in this order. An id must be unique among the page's children, because
// OnChildNotify finds the row by it; 10 is left out here for the ratings box.
const DlgOptGeneralCheck kChecks[] = {
    {8, u"CheckMouseDisableWalk", 1393, 23, true},
    {9, u"CheckMouseInvertVertical", 1394, 22, false},
    {18, u"CheckWalkDoubleTap", 1415, 66, false},
    {7, u"CheckMouseDisableAction", 1392, 21, true},
    {14, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {15, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {16, u"CheckTargetHighlight", 1405, 59, false},
    {19, u"CheckWindowDisableClose", 55111, 69, false},
    {13, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {17, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {12, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {20, u"CheckFloaterSkillShowText", 56289, 17, false},
};
constexpr u32 kCheckCount = sizeof(kChecks) / sizeof(kChecks[0]);
// Kept apart from kChecks because it is created only in region 1; DlgOptGeneralCheckCount does not
// include it.
const DlgOptGeneralCheck kRatings = {DLG_OPTGEN_RATINGS, u"CheckShowKoreanRatings", kRatingsText,
                                     kRatingsFlag, false};

i32 DefaultSelection(u32 slot) {
    ASSERT_MSG(slot <= 1, "language slot");
    return i32(PrGetValue(slot == 0 ? kTextLanguageValue : kVoiceLanguageValue));
}
// The refusal pointer may be null: FillLanguages passes null when it only asks whether to list a
// language.
u32 DefaultCheck(u32, u32, u32* refusal) {
    if (refusal)
        *refusal = 0;
    return 1;
}
u32 DefaultSet(u32 code, u32 slot, u32* refusal) {
    if (refusal)
        *refusal = 0;
    PrSetValue(slot == 0 ? kTextLanguageValue : kVoiceLanguageValue, code);
    return 1;
}
FrHandle NoErrorDialog(FrHandle, u32, const TextWord*, u32, u32) {
    return 0;
}
u32 NoHomeRegion() {
    return 0;
}
const DlgOptGeneralHooks kDefaults = {DefaultSelection, DefaultCheck, DefaultSet, NoErrorDialog,
                                      NoHomeRegion};
// Held as a copy and read at each use. Hooks installed while a page is open serve its next call
// but do not refill its lists.
DlgOptGeneralHooks s_hooks = kDefaults;

const TextWord* LanguageName(u32 code) {
    return TextEncodeId(LangNameTextId(code));
}

class DlgOptGeneral : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override;
    void OnLanguageChanged(FrParam) override { FillLanguages(); }
    void OnChildNotify(FrParam wparam) override;
    void OnTextReady(FrParam wparam) override;

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void CreateCheck(const DlgOptGeneralCheck& c);
    void FillLanguages();
    const TextWord* ItemText(u32 code, u32 current) const;
    void Select(u32 list, u32 data);
    u32 ItemData(u32 list, i32 index) const;
    void Refused(u32 code, u32 refusal);
    void ChooseText(u32 code);
    void ChooseVoice(u32 data);

    // Indexed by language code and closed by a 0 unit: count 0 means not received, 1 an empty
    // name, 2 or more a usable one.
    TArray<char16_t> m_names[DLG_OPTGEN_LANGUAGE_NAMES];
    // While true, OnChildNotify ignores every notification. Select restores the former value
    // instead of clearing it, because FillLanguages calls it in the middle of its own fill.
    bool m_filling = false;
};

void DlgOptGeneral::CreateCheck(const DlgOptGeneralCheck& c) {
    const FrHandle box = FrFrameCreate(Frame(), kCheckStyle, c.id, UiCtlBtnProc,
                                       FrParam(TextEncodeId(c.text)), c.name);
    // Inversion is applied here and again in OnChildNotify, so the two cancel out. With flag 23 at
    // 1 the box gets true != true and is unchecked; checking it stores true != true, which is 0.
    const bool on = PrGetFlag(c.flag) != 0;
    FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, on != c.inverted, 0);
}

void DlgOptGeneral::OnAttach(FrParam wparam) {
    const FrParam param = *reinterpret_cast<const FrParam*>(wparam);
    const FrHandle self = Frame();
    auto text = [self](u32 id, u32 style, u32 textId, const char16_t* name) {
        return FrFrameCreate(self, style, id, UiCtlTextProc, FrParam(TextEncodeId(textId)), name);
    };
    FrFrameSetFont(text(DLG_OPTGEN_HEADER, 0, kHeaderText, u"HeaderText"), kHeaderFont);
    const u32 region = s_hooks.homeRegion();
    if (region == kRatingsRegion)
        CreateCheck(kRatings);
    text(DLG_OPTGEN_LANGUAGES_TEXT, 0x8000, kLanguagesText, u"LanguagesText");
    FrFrameCreate(self, FR_STYLE_DISABLED, DLG_OPTGEN_LANGUAGES, UiCtlDropListProc, 0,
                  u"LanguagesDropList");
    text(DLG_OPTGEN_AUDIO_TEXT, 0x8000, kAudioText, u"LanguagesAudioText");
    FrFrameCreate(self, FR_STYLE_DISABLED, DLG_OPTGEN_AUDIO, UiCtlDropListProc, 0,
                  u"LanguagesAudioDropList");
    text(DLG_OPTGEN_FILTER_TEXT, 0x8000, kFilterText, u"FilterText");
    // A locked list still receives its items and shows the stored mode; it is only created
    // disabled.
    const bool filterLocked = param != 0 || region == 5 || region == 6;
    const FrHandle filter = FrFrameCreate(self, filterLocked ? u32(FR_STYLE_DISABLED) : 0u, DLG_OPTGEN_FILTER,
                                          UiCtlDropListProc, 0, u"FilterDropList");
    for (const DlgOptGeneralCheck& c : kChecks)
        CreateCheck(c);
    text(DLG_OPTGEN_FLOATER_LABEL, 0, kFloaterText, u"FloaterScaleLabel");
    const FrHandle slider =
        FrFrameCreate(self, 0, DLG_OPTGEN_FLOATER, UiCtlSliderSkinProc, 0, u"FloaterScaleSlider");
    FrFrameSubscribe(self, FR_MSG_LANGUAGE);
    FrFrameApplyForm(self, u"Options-General");
    const CtlSliderRange range{0, 100};
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_VALUE, FrParam(PrGetValue(kFloaterValue)), 0);

    // Each language's own name, decoded in that language.
    const u32 current = TextGetLanguage();
    // The text system is switched to each language in turn, 10 down to 0, so that the name is
    // requested in that language. The code doubles as the tag under which OnTextReady files the
    // answer.
    for (u32 code = DLG_OPTGEN_LANGUAGE_NAMES; code-- > 0;) {
        TextSetLanguage(code);
        FrFrameRequestText(self, LanguageName(code), code);
    }
    // Without this the text system would stay in language 0, the last one visited.
    TextSetLanguage(current);

    // Selecting the stored mode must not reach OnChildNotify, which would store it again and
    // broadcast the filter event.
    m_filling = true;
    for (u32 mode = 0; mode < 3; ++mode)
        CtlDropListAddItem(filter, TextEncodeId(kFilterModeText[mode]), mode);
    const u32 mode = PrGetBubbleMode();
    // A stored mode above 2 has no row and shows as the last one: 5 selects row 2.
    FrFrameSend(filter, CTL_DROP_MSG_SELECT, mode > 2 ? 2 : mode, 0);
    m_filling = false;
    FillLanguages();
}

const TextWord* DlgOptGeneral::ItemText(u32 code, u32 current) const {
    const TextWord* name = LanguageName(code);
    if (code == 7)
        name = TextEncodeIdArgs(kCode7Text, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
    // The current language keeps its plain name. The range test must precede the index into
    // m_names, and a count of 1 is only the closing 0, which would add an empty own name.
    if (code != current && code < DLG_OPTGEN_LANGUAGE_NAMES && m_names[code].Count() > 1)
        name = TextEncodeIdArgs(kWithOwnNameText, {TextArgCoded(TEXT_ARG_CODED_FIRST, name),
                                                   TextArgStr(TEXT_ARG_STR_FIRST + 1, m_names[code].Ptr())});
    return name;
}

u32 DlgOptGeneral::ItemData(u32 list, i32 index) const {
    CtlDropListData d{index, 0};
    FrFrameSend(Child(list), CTL_DROP_MSG_GET_DATA, FrParam(&d), 0);
    return d.data;
}

// Searches by item data because row numbers depend on which languages the hook admits. Without a
// match the selection stays as it was.
void DlgOptGeneral::Select(u32 list, u32 data) {
    const FrHandle f = Child(list);
    const u32 count = CtlDropListGetCount(f);
    for (u32 i = 0; i < count; ++i) {
        if (ItemData(list, i32(i)) == data) {
            const bool was = m_filling;
            m_filling = true;
            FrFrameSend(f, CTL_DROP_MSG_SELECT, i, 0);
            m_filling = was;
            return;
        }
    }
}

void DlgOptGeneral::FillLanguages() {
    const u32 text = u32(s_hooks.languageGetSelection(0));
    const FrHandle textList = Child(DLG_OPTGEN_LANGUAGES);
    const FrHandle voiceList = Child(DLG_OPTGEN_AUDIO);
    m_filling = true;
    FrFrameSend(textList, CTL_DROP_MSG_CLEAR, 0, 0);
    FrFrameSend(voiceList, CTL_DROP_MSG_CLEAR, 0, 0);
    // Added first so that it is row 0 whatever languages follow; this method and ChooseVoice
    // select it by that index.
    CtlDropListAddItem(voiceList, TextEncodeId(kSameAsText), DLG_OPTGEN_SAME_AS_TEXT);
    for (u32 i = 0; i < LangListCount(); ++i) {
        const u32 code = LangListGet(i);
        if (LangIsTextLanguage(code) && s_hooks.languageCheck(code, 0, nullptr))
            CtlDropListAddItem(textList, ItemText(code, text), code);
    }
    for (u32 i = 0; i < LangListCount(); ++i) {
        const u32 code = LangListGet(i);
        if (LangIsAudioLanguage(code) && s_hooks.languageCheck(code, 1, nullptr))
            CtlDropListAddItem(voiceList, ItemText(code, text), code);
    }
    Select(DLG_OPTGEN_LANGUAGES, text);
    if (PrGetFlag(kAudioFollowsFlag))
        FrFrameSend(voiceList, CTL_DROP_MSG_SELECT, 0, 0);
    else
        Select(DLG_OPTGEN_AUDIO, u32(s_hooks.languageGetSelection(1)));
    m_filling = false;
}

// Refusal 3 has its own text and other values share the general one. Both name the language that
// was refused, not the one still in force.
void DlgOptGeneral::Refused(u32 code, u32 refusal) {
    const u32 id = refusal == 3 ? kRefusedAccountText : kRefusedText;
    s_hooks.errorDialog(Frame(), 0,
                        TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, LanguageName(code))}),
                        0, 0);
}

void DlgOptGeneral::ChooseText(u32 code) {
    const u32 current = u32(s_hooks.languageGetSelection(0));
    if (code == current)
        return;
    u32 refusal = 0;
    // The list already shows the new row, so the old one is put back before the error box opens.
    if (!s_hooks.languageSet(code, 0, &refusal)) {
        Select(DLG_OPTGEN_LANGUAGES, current);
        Refused(code, refusal);
        return;
    }
    // While the voice follows the text, the voice slot is set to the same code; a refusal of that
    // second step opens no box.
    if (PrGetFlag(kAudioFollowsFlag)) {
        u32 voiceRefusal = 0;
        s_hooks.languageSet(code, 1, &voiceRefusal);
    }
}

void DlgOptGeneral::ChooseVoice(u32 data) {
    const bool first = data == DLG_OPTGEN_SAME_AS_TEXT;
    if (first && PrGetFlag(kAudioFollowsFlag))
        return;
    // Stored before the hook is asked, so that after a refusal the flag tells which row to show:
    // row 0 for same as text, otherwise the language the voice slot still reports.
    PrSetFlag(kAudioFollowsFlag, first);
    const u32 code = first ? u32(s_hooks.languageGetSelection(0)) : data;
    u32 refusal = 0;
    if (s_hooks.languageSet(code, 1, &refusal))
        return;
    if (PrGetFlag(kAudioFollowsFlag)) {
        const bool was = m_filling;
        m_filling = true;
        FrFrameSend(Child(DLG_OPTGEN_AUDIO), CTL_DROP_MSG_SELECT, 0, 0);
        m_filling = was;
    } else {
        Select(DLG_OPTGEN_AUDIO, u32(s_hooks.languageGetSelection(1)));
    }
    Refused(code, refusal);
}

void DlgOptGeneral::OnChildNotify(FrParam wparam) {
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
    // The parent test drops notifications from deeper frames, whose ids could equal those of the
    // page's own children.
    if (m_filling || FrFrameGetParent(n->sender) != Frame())
        return;
    switch (n->senderId) {
    case DLG_OPTGEN_LANGUAGES:
        if (n->code == CTL_DROP_SELECTED)
            ChooseText(ItemData(DLG_OPTGEN_LANGUAGES, i32(n->first)));
        return;
    case DLG_OPTGEN_AUDIO:
        if (n->code == CTL_DROP_SELECTED)
            ChooseVoice(ItemData(DLG_OPTGEN_AUDIO, i32(n->first)));
        return;
    case DLG_OPTGEN_FILTER:
        if (n->code == CTL_DROP_SELECTED) {
            const u32 mode = ItemData(DLG_OPTGEN_FILTER, i32(n->first));
            PrSetBubbleMode(mode);
            FrMsgBroadcast(DLG_OPTGEN_FILTER_EVENT, mode, 0);
        }
        return;
    case DLG_OPTGEN_FLOATER:
        // The value is stored when the slider is let go, not at each step of a drag.
        if (n->code == CTL_SLIDER_RELEASED)
            PrSetValue(kFloaterValue, u32(n->first));
        return;
    default:
        break;
    }
    if (n->code != CTL_BTN_CHECKED && n->code != CTL_BTN_UNCHECKED)
        return;
    const bool checked = n->code == CTL_BTN_CHECKED;
    auto apply = [checked](const DlgOptGeneralCheck& c) { PrSetFlag(c.flag, checked != c.inverted); };
    if (n->senderId == kRatings.id) {
        apply(kRatings);
        return;
    }
    for (const DlgOptGeneralCheck& c : kChecks)
        if (c.id == n->senderId)
            apply(c);
}

void DlgOptGeneral::OnTextReady(FrParam wparam) {
    const auto* r = reinterpret_cast<const FrTextReady*>(wparam);
    ASSERT_MSG(r->tag < DLG_OPTGEN_LANGUAGE_NAMES, "DlgOptGeneral: language name tag");
    TArray<char16_t>& name = m_names[r->tag];
    name.SetChunk(128);
    // Emptied first, so a name delivered again replaces the earlier one.
    name.SetCount(0);
    for (const char16_t* p = r->text; p && *p; ++p)
        name.Push(*p);
    name.Push(0);
    // One name that is missing or empty keeps both lists disabled; the arrival that completes all
    // eleven enables and refills them.
    for (const TArray<char16_t>& n : m_names)
        if (n.Count() < 2)
            return;
    FrFrameEnable(Child(DLG_OPTGEN_LANGUAGES), 1);
    FrFrameEnable(Child(DLG_OPTGEN_AUDIO), 1);
    FillLanguages();
}

}  // namespace

u32 DlgOptGeneralCheckCount() {
    return kCheckCount;
}

const DlgOptGeneralCheck* DlgOptGeneralCheckGet(u32 index) {
    ASSERT(index < kCheckCount);
    return &kChecks[index];
}

void DlgOptGeneralSetHooks(const DlgOptGeneralHooks* hooks) {
    // Each member of a given table must be set, since the page calls them without testing for
    // null.
    s_hooks = hooks ? *hooks : kDefaults;
}

u32 DlgOptGeneralProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<DlgOptGeneral>(msg, wparam, lparam);
}
