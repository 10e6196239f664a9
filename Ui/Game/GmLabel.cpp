// Labels over the world: the map title on arrival and the two-line notices
// of the client modules. A label fades in line by line, holds and fades
// out by itself; a new one first fades out those still open.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmStage.h"

namespace {

// Shows a title and an optional subtitle over a parent frame and takes them away again by timers.
// The two Show functions check their input and fill a GmLabelParams, and Create clears the labels
// still open before it makes the new frame. From then on the label runs on messages to
// GmLabelProc: attach builds both lines invisible and starts timer 0, whose handler starts the
// timers for the subtitle and the closing fade. The list behind Open() is the state shared by all
// labels; attach adds to it, detach and GmLabelRemoveAll take from it.
constexpr u32 kClassStyle = 0x80;
constexpr u32 kTextStyle = 0x9100;
constexpr u32 kSubtitleFont = 9, kGuildFont = 8;
constexpr float kGap = 12.0f;
constexpr float kTitleDelay = 3.0f, kTitleHold = 6.0f, kFade = 2.0f;
constexpr float kNoticeHold = 4.0f, kRemoveFade = 1.0f, kSubtitleDelay = 1.0f;
constexpr u32 kMapGuildText = 33061, kGuildText = 510;

// Sorted by handle.
std::vector<FrHandle>& Open() {
    static std::vector<FrHandle> open;
    return open;
}

// The old timer of this id is killed first, so a restart leaves no earlier one pending.
void Restart(FrHandle frame, u32 id, float seconds) {
    FrFrameKillTimer(frame, id);
    FrFrameSetTimer(frame, id, seconds);
}

// Rounds to the nearest second and clamps to 16 bits, because Attach packs two such values into
// one word: 2.5 becomes 3, 0.4 becomes 0.
u32 Whole(float seconds) {
    return u32(std::clamp(std::lround(double(seconds)), 0l, 0xffffl));
}

// The line starts at alpha 0 and stays unseen until Timer fades it in. The colour is sent as the
// address of this function's own parameter, so that address is good only during the call.
FrHandle MakeLine(FrHandle frame, u32 id, const TextWord* text, u32 font, u32 colour) {
    const FrHandle line = FrFrameCreate(frame, kTextStyle, id, CtlTextProc, FrParam(text), nullptr);
    if (!FrFrameIsValid(line))
        return 0;
    FrFrameSetFont(line, font);
    FrFrameSetAlpha(line, 0.0f);
    FrFrameSend(line, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    return line;
}

void Attach(FrHandle frame, const GmLabelParams* p) {
    FrFrameSetMouseMask(frame, 0, ~0u);
    auto& open = Open();
    // Inserting at the upper bound keeps the list sorted, which the binary search in Detach relies
    // on.
    open.insert(std::upper_bound(open.begin(), open.end(), frame), frame);
    if (!p || !p->title)
        AssertFatal("a label without a title", "GmLabel.cpp", __LINE__);
    // Hold goes in the high half and fade in the low half, as Timer unpacks them: 6 and 2 seconds
    // give 0x00060002. The parameters belong to the caller's stack, so what is needed later is
    // stored here.
    FrFrameSetUserData(frame, (Whole(p->hold) << 16) | Whole(p->fade));
    MakeLine(frame, 0, p->title, GM_LABEL_TITLE_FONT, p->colour);
    MakeLine(frame, 1, p->subtitle, p->subtitleFont, p->colour);
    Restart(frame, 0, p->firstDelay);
}

void Detach(FrHandle frame) {
    auto& open = Open();
    const auto at = std::lower_bound(open.begin(), open.end(), frame);
    // lower_bound may stop at a different, larger handle, hence the comparison. A label dropped
    // from the list by GmLabelRemoveAll is not found here, and nothing is erased.
    if (at != open.end() && *at == frame)
        open.erase(at);
}

// Centres the two lines as one block, with y growing upwards, so the title stands above the
// subtitle. With a height of 200, a title of 40 and a subtitle of 20, the subtitle sits at (200 -
// 72) / 2 = 64 and the title at 64 + 20 + 12 = 96. A missing line counts as height 0, but the gap
// is still included.
void Layout(FrHandle frame, const FrSizeRecord* r) {
    const FrHandle title = FrFrameGetChild(frame, 0), subtitle = FrFrameGetChild(frame, 1);
    const FrSize offered{r->clientWidth, r->clientHeight};
    FrSize s0{}, s1{};
    if (title)
        FrFrameMeasure(&s0, title, offered);
    if (subtitle)
        FrFrameMeasure(&s1, subtitle, offered);
    const float y1 = (r->clientHeight - (s0.height + s1.height + kGap)) / 2;
    if (subtitle)
        FrFrameSetRect(subtitle, FrPoint{(r->clientWidth - s1.width) / 2, y1}, s1);
    if (title)
        FrFrameSetRect(title, FrPoint{(r->clientWidth - s0.width) / 2, y1 + s1.height + kGap}, s0);
}

// Delays for the subtitle and the closing fade both count from the moment the title starts to
// appear. For a map title that is 3 seconds after attach, then the subtitle at 4 and the fade-out
// from 9 to 11.
void Timer(FrHandle frame, u32 id) {
    const u32 packed = FrFrameGetUserData(frame);
    const float fade = float(packed & 0xffff), hold = float(packed >> 16);
    switch (id) {
    case 0:
        if (const FrHandle title = FrFrameGetChild(frame, 0))
            FrFrameFade(title, 0, 0.0f, 1.0f, fade);
        Restart(frame, 1, kSubtitleDelay);
        Restart(frame, 2, hold);
        break;
    case 1:
        if (const FrHandle subtitle = FrFrameGetChild(frame, 1))
            FrFrameFade(subtitle, 0, 0.0f, 1.0f, fade);
        break;
    case 2:
        FrFrameFade(frame, FR_FADE_DESTROY, 1.0f, 0.0f, fade);
        break;
    default:
        break;
    }
}

// Older labels are removed before the new frame exists; in the other order the new label would be
// in the list and fade out with them.
FrHandle Create(FrHandle parent, u32 id, const GmLabelParams& p) {
    GmLabelRemoveAll();
    return FrFrameCreate(parent, 0, id, GmLabelProc, FrParam(&p), nullptr);
}

// A result of 0 means no subtitle. State 4 has no entry because GmLabelShowMapTitle builds its
// line from the guild's name and tag.
TextId SubtitleOf(u32 state) {
    switch (state) {
    case 0: return 819;
    case 1:
    case 12:
    case 15: return 23682;
    case 2:
    case 14: return 23681;
    case 5:
    case 6: return 31435;
    case 7: return 818;
    case 8: return 1213;
    case 9: return 820;
    case 10: return 32240;
    case 11: return 31434;
    case 13: return 32241;
    case 18: return 71287;
    case 19: return 77605;
    default: return 0;
    }
}

const TextWord* GuildLine(const char16_t* name, const char16_t* tag) {
    return TextEncodeIdArgs(kGuildText, {TextArgStr(7, name), TextArgStr(8, tag)});
}

}  // namespace

u32 GmLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        if (wparam)
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= kClassStyle;
        break;
    case FR_MSG_ATTACH:
        // wparam points to the slot that holds the creation parameter, so the label parameters are
        // reached in two steps.
        Attach(msg->frame, wparam ? reinterpret_cast<const GmLabelParams*>(*reinterpret_cast<const FrParam*>(wparam))
                                  : nullptr);
        break;
    case FR_MSG_DETACH:
        Detach(msg->frame);
        break;
    case FR_MSG_RESIZED:
        if (wparam)
            Layout(msg->frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_TIMER:
        if (wparam)
            Timer(msg->frame, reinterpret_cast<const FrTimerMessage*>(wparam)->id);
        break;
    default:
        break;
    }
    // Handled messages are passed on to the default procedure as well.
    return FrFrameDefProc(msg, wparam, lparam);
}

FrHandle GmLabelShowMapTitle(FrHandle view) {
    const GmStageNeighbours& n = GmStageN();
    const u32 map = n.mapId();
    if (map == GM_LABEL_NO_TITLE_MAP)
        return 0;
    const ConstMissionRecord* record = n.mapRecord(map);
    if (!record) {
        LogPrintfA(2, "GmLabel: map %u has no record, no title", map);
        return 0;
    }
    const u32 state = n.mapState(map);
    // When the instance type is not 0, just states 2, 14 and 18 get a title.
    if (n.instanceType() != 0 && state != 2 && state != 14 && state != 18)
        return 0;
    const TextWord* subtitle = nullptr;
    u32 font = kSubtitleFont;
    if (state == 4) {
        // The guild data come from the server and may follow the map.
        const char16_t *name = nullptr, *tag = nullptr;
        if (n.guildHall(&name, &tag)) {
            subtitle = GuildLine(name, tag);
            font = kGuildFont;
        } else {
            LogPrintfA(2, "GmLabel: guild hall %u without a known guild, no subtitle", map);
        }
    } else if (const TextId id = SubtitleOf(state)) {
        subtitle = TextEncodeId(id);
    }
    const char16_t *name = nullptr, *tag = nullptr;
    // A guild known for the map is joined to the subtitle found so far: the subtitle becomes
    // argument 10 and the guild line argument 11. Without a subtitle argument 10 is left out.
    if (record->listIndex != 0 && n.mapGuild(map, &name, &tag)) {
        const TextWord* guild = GuildLine(name, tag);
        subtitle = subtitle ? TextEncodeIdArgs(kMapGuildText, {TextArgCoded(10, subtitle), TextArgCoded(11, guild)})
                            : TextEncodeIdArgs(kMapGuildText, {TextArgCoded(11, guild)});
        font = kGuildFont;
    }
    const GmLabelParams p{TextEncodeId(record->name), subtitle, font, 0, kTitleDelay, kTitleHold, kFade};
    return Create(view, 0, p);
}

FrHandle GmLabelShow(FrHandle parent, u32 id, const GmLabelNotice* notice) {
    // The texts come from server messages.
    if (!notice || !notice->text || !TextIsValidCoded(notice->text)) {
        LogPrintfA(2, "GmLabel: a notice without a readable title, dropped");
        return 0;
    }
    const TextWord* subtitle = notice->subtitle;
    // An unreadable subtitle costs just the subtitle, while an unreadable title drops the whole
    // notice.
    if (subtitle && !TextIsValidCoded(subtitle)) {
        LogPrintfA(2, "GmLabel: a notice's subtitle is not readable, left out");
        subtitle = nullptr;
    }
    const bool hasSubtitle = subtitle && subtitle[0] != 0;
    const float seconds = notice->seconds;
    // Zero, negative, infinite and NaN times fall back to 4 seconds; this also keeps them away
    // from the rounding in Whole.
    const float hold = seconds > 0.0f && std::isfinite(seconds) ? seconds : kNoticeHold;
    const GmLabelParams p{notice->text, subtitle, hasSubtitle && notice->flag ? kGuildFont : kSubtitleFont,
                          notice->colour, 0.0f, hold, kFade};
    return Create(parent, id, p);
}

void GmLabelRemoveAll() {
    // Destroying a frame takes it out of the array: work on a copy.
    const std::vector<FrHandle> open = std::move(Open());
    // The list is empty before the fades begin, so the loop runs over the copy whatever Detach
    // does meanwhile, and GmLabelOpenCount no longer counts these labels.
    Open().clear();
    for (const FrHandle frame : open) {
        // Pending timers must go first, or one could start a new fade on a label that is already
        // fading out.
        for (u32 id : {0u, 1u, 2u})
            FrFrameKillTimer(frame, id);
        FrFrameFade(frame, FR_FADE_DESTROY, 1.0f, 0.0f, kRemoveFade);
    }
}

u32 GmLabelOpenCount() {
    return u32(Open().size());
}
