#pragma once
// The one-time offer of concise skill descriptions: an explanation and one
// example skill in both forms, each with a button that chooses it. The
// choice goes to the preferences and the offer is not made again.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

u32 ActDlgConciseSkillTextOfferProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    UI_SKILL_OFFER_CONCISE = 0,
    UI_SKILL_OFFER_FULL = 1,
    UI_SKILL_OFFER_TEXT = 2,
    UI_SKILL_OFFER_CONCISE_EXAMPLE = 3,
    UI_SKILL_OFFER_FULL_EXAMPLE = 4,
};
constexpr u32 UI_SKILL_OFFER_SKILL = 345;
constexpr u32 UI_SKILL_OFFER_PREF_CONCISE = 50;  // flag preference: concise descriptions
constexpr u32 UI_SKILL_OFFER_PREF_OFFER = 37;    // flag preference: make the offer
constexpr float UI_SKILL_OFFER_MIN_TEXT_WIDTH = 400.0f;

// A skill's description as a coded string (concise 1, full 0). The skill
// windows install theirs; null restores the stand-in, which codes the text
// ids of the skill's record.
using UiSkillDescriptionFn = const TextWord* (*)(u32 skill, u32 concise);
void UiSkillOfferSetDescription(UiSkillDescriptionFn fn);
UiSkillDescriptionFn UiSkillOfferDescriptionInUse();
