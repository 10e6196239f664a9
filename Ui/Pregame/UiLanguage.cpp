// The interface's text and audio languages: which codes the current screen
// and account allow, the selection with its preferences, the temporary
// language of the held hotkey, and the string files of every language.
#include "Base/rtl/Assert.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiState.h"

namespace {

// A value of -1 means no code. While temporary holds a valid code it covers selected without
// replacing it.
struct Slot {
    i32 selected = -1;
    i32 temporary = -1;
};
Slot s_slots[2];

constexpr u32 kValueLanguage = 10;
constexpr u32 kValueAudioLanguage = 11;
constexpr u32 kScreenLogin = 1, kScreenStore = 6, kScreenNoController = 10;
constexpr u32 kFileRequestFlags = 16;
// Rows in the order their files are wanted.
constexpr u32 kFileRows[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

const UiStateNeighbours& N() {
    return *UiStateNeighboursInUse();
}

bool Valid(i32 code) {
    return code >= 0 && code < i32(UI_LANGUAGE_CODES);
}

// The reason pointer may be null, for callers that need the yes or no alone.
u32 Refuse(u32* reason, u32 why) {
    if (reason)
        *reason = why;
    return 0;
}

u32 Allow(u32* reason) {
    if (reason)
        *reason = 0;
    return 1;
}

// A code beyond the table or an unknown slot fits nothing, so UiLanguageIsAllowed can be asked
// about any numbers without an assertion.
bool KindFits(u32 code, u32 slot) {
    if (code >= UI_LANGUAGE_CODES)
        return false;
    if (slot == UI_LANGUAGE_TEXT)
        return LangIsTextLanguage(code) != 0;
    if (slot == UI_LANGUAGE_AUDIO)
        return LangIsAudioLanguage(code) != 0;
    return false;
}

void ShowText(u32 code, u32 flags) {
    N().textSetLanguage(code);
    N().frameLanguage(code, flags);
}

}  // namespace

i32 UiLanguageGetSelection(u32 slot) {
    ASSERT_MSG(slot <= 1, "language slot");
    return s_slots[slot].selected;
}

i32 UiLanguageGetEffective(u32 slot) {
    ASSERT_MSG(slot <= 1, "language slot");
    const Slot& s = s_slots[slot];
    return Valid(s.temporary) ? s.temporary : s.selected;
}

// The rules run in a fixed order and the first that applies decides: the kind of language, the
// screens before login, the mission flag, the store, and last the home region.
u32 UiLanguageIsAllowed(u32 code, u32 slot, u32* reason) {
    if (!KindFits(code, slot))
        return Refuse(reason, UI_LANGUAGE_REASON_KIND);
    const u32 mode = N().screenMode();
    if (mode == kScreenLogin || mode == kScreenNoController) {
        const i32 territory = N().territory();
        if (territory != 5 && territory != 6)
            return Allow(reason);
        // Before login these territories keep to the two codes their
        // installations speak.
        if (code == 7 || (slot == UI_LANGUAGE_AUDIO && code == 0))
            return Allow(reason);
        // Reason 0 is also what Allow writes, so the return value and not the reason tells a
        // refusal.
        return Refuse(reason, 0);
    }
    // This flag lifts the store and home region rules below it, but not the kind test or the login
    // rules above.
    if (N().missionFlag3())
        return Allow(reason);
    if (mode == kScreenStore && (code >= 11 || code == 6))
        return Refuse(reason, UI_LANGUAGE_REASON_STORE);
    const i32 home = N().homeRegion();
    if (home == 5 || home == 6) {
        if (code == 7 || (slot == UI_LANGUAGE_AUDIO && code == 0))
            return Allow(reason);
        return Refuse(reason, UI_LANGUAGE_REASON_HOME_REGION);
    }
    // Home regions 5 and 6 have returned by now, so code 7 is refused for the other home regions.
    if (code == 7)
        return Refuse(reason, UI_LANGUAGE_REASON_REGION_CODE);
    return Allow(reason);
}

void UiLanguageSelect(u32 code, u32 slot) {
    ASSERT_MSG(code < UI_LANGUAGE_CODES, "language code");
    ASSERT_MSG(slot <= 1, "language slot");
    Slot& s = s_slots[slot];
    // Selecting the current code again does nothing at all: no preference is written and a
    // temporary language stays in force.
    if (s.selected == i32(code))
        return;
    // The slot is changed before the neighbours are told, so one that asks back for the effective
    // language gets the new code. Clearing temporary lets the selection show at once.
    s.selected = i32(code);
    s.temporary = -1;
    const UiStateNeighbours& n = N();
    if (slot == UI_LANGUAGE_TEXT) {
        n.prSetValue(kValueLanguage, code);
        n.textSetLanguage(code);
        n.loginSetLanguage(code);
        n.urlSetLanguage(code);
        n.missionSetLanguage(code);
        n.frameLanguage(code, 0);
    } else {
        n.missionSetAudioLanguage(code);
        n.prSetValue(kValueAudioLanguage, code);
    }
}

u32 UiLanguageSelectIfAllowed(u32 code, u32 slot, u32* reason) {
    if (!UiLanguageIsAllowed(code, slot, reason))
        return 0;
    UiLanguageSelect(code, slot);
    return 1;
}

// Tries the system's language, then the lowest allowed code from 0 to 10. At login in territory 5
// with locale 0, code 0 is refused for text and the search goes on to 7. If nothing is allowed,
// the locale is returned all the same.
u32 UiLanguageDefault() {
    const u32 locale = N().localeLanguage();
    if (UiLanguageIsAllowed(locale, UI_LANGUAGE_TEXT, nullptr))
        return locale;
    for (u32 code = 0; code <= 10; ++code)
        if (UiLanguageIsAllowed(code, UI_LANGUAGE_TEXT, nullptr))
            return code;
    return locale;
}

// Follows the selected text language and ignores a temporary one. Code 0 is the last resort.
u32 UiLanguageDefaultAudio() {
    const i32 text = s_slots[UI_LANGUAGE_TEXT].selected;
    if (Valid(text) && LangIsAudioLanguage(u32(text)))
        return u32(text);
    const u32 locale = N().localeLanguage();
    if (locale < UI_LANGUAGE_CODES && LangIsAudioLanguage(locale))
        return locale;
    return 0;
}

void UiLanguageResetToDefaults() {
    // Text goes first because the audio default is derived from the text selection.
    UiLanguageSelect(UiLanguageDefault(), UI_LANGUAGE_TEXT);
    UiLanguageSelect(UiLanguageDefaultAudio(), UI_LANGUAGE_AUDIO);
}

// Works as a switch between a and b: with a 0 and b 2, an effective 2 gives 0 and an effective 0
// gives 2. If both are already in effect, nothing changes and b is returned. A refused code
// returns 0 and leaves the slot alone.
u32 UiLanguageSetTemporary(u32 a, u32 b, u32 slot) {
    ASSERT_MSG(a < UI_LANGUAGE_CODES && b < UI_LANGUAGE_CODES, "language code");
    ASSERT_MSG(slot <= 1, "language slot");
    const i32 effective = UiLanguageGetEffective(slot);
    u32 chosen = a;
    if (i32(a) == effective) {
        if (i32(b) == effective)
            return b;
        chosen = b;
    }
    if (!UiLanguageIsAllowed(chosen, slot, nullptr))
        return 0;
    s_slots[slot].temporary = i32(chosen);
    // The flags are 3 for code 0 and 2 for the others; a lasting selection sends 0 instead.
    if (slot == UI_LANGUAGE_TEXT)
        ShowText(chosen, 2 | (chosen == 0 ? 1 : 0));
    return chosen;
}

u32 UiLanguageToggleEnglish() {
    return UiLanguageSetTemporary(0, UiLanguageDefault(), UI_LANGUAGE_TEXT);
}

u32 UiLanguageSetTemporaryDefault() {
    const u32 code = UiLanguageDefault();
    return UiLanguageSetTemporary(code, code, UI_LANGUAGE_TEXT);
}

void UiLanguageClearTemporary(u32 slot) {
    ASSERT_MSG(slot <= 1, "language slot");
    Slot& s = s_slots[slot];
    // The temporary language is kept if there is no selection to return to, or if the current
    // screen does not allow that selection.
    if (!Valid(s.temporary) || !Valid(s.selected) || !UiLanguageIsAllowed(u32(s.selected), slot, nullptr))
        return;
    s.temporary = -1;
    if (slot == UI_LANGUAGE_TEXT)
        ShowText(u32(s.selected), 2);
}

void UiLanguageRestore() {
    UiLanguageClearTemporary(UI_LANGUAGE_TEXT);
    UiLanguageClearTemporary(UI_LANGUAGE_AUDIO);
}

// Later requests for a string file come back through UiLanguageRequestFile, which adds the request
// flags.
void UiLanguageRegisterFiles() {
    const UiStateNeighbours& n = N();
    n.textSetFileLoader(UiLanguageRequestFile, TEXT_STRINGS_PER_FILE);
    for (u32 row : kFileRows) {
        u32 count = 0;
        const char16_t* const* names = ConstTextFiles(row, &count);
        n.textSetLanguageFiles(row, count, names);
    }
}

void UiLanguageRequestFile(u32 fileId) {
    N().requestFile(fileId, kFileRequestFlags);
}

// Forgets both slots without writing preferences or telling the neighbours.
void UiLanguageReset() {
    s_slots[0] = s_slots[1] = Slot{};
}
