// The completion celebration: a banner model played in its own perspective
// view, a title bubble near the top and a reward bubble near the bottom,
// and the same words in the chat. The window goes once nothing is left.
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/MdlModel.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmStage.h"
#include "Ui/Pregame/UiPregame.h"

// The reward arrays that come with the events are reinterpreted as GmRewardRecord in FromRecord
// and GmQuestCompleteRead, and SetRewards steps through them by index. The two layouts have to
// change together, or records[k] would land in the wrong place.
static_assert(sizeof(ChCliNotice) == sizeof(GmRewardRecord));

namespace {

constexpr u32 kClassStyle = 0x40;
constexpr u32 kTitleStyle = 0x20100, kRewardStyle = 256;
// A bubble's timer starts together with its fade-in, so a bubble fades in during the first second,
// stands until second 7 and is gone at about second 8.
constexpr float kBubbleSeconds = 7.0f, kFadeSeconds = 1.0f, kIdleCheck = 1.0f;
constexpr float kFieldOfView = 1.30899f, kFar = 1000.0f;
constexpr float kTitleGap = 70.0f, kRewardGap = 60.0f;
// Used when the current map has no record. It equals none of the map types GmQuestCompleteBanner
// compares, so events 0x10000150 and 0x10000151 then get no banner, while the other three do not
// look at the map type.
constexpr u32 kNoMapType = 0xffffffffu;

// A further event needs an entry here, an answer in kMessages and a case in both
// GmQuestCompleteRead and GmQuestCompleteBanner. Without the read case OnEvent drops it with a log
// line.
const u32 kEvents[] = {0x1000014E, 0x1000014F, 0x10000150, 0x10000151, 0x10000152};

// Returns true even when the record holds no reward; the count of 0 tells that. The rewards
// pointer is borrowed from the record, not copied.
bool FromRecord(const NoticeRecord* r, GmCompletePayload* out) {
    // The character client packs the one reward record {4, p, e, d}; no title.
    out->title = nullptr;
    // Both the present mark and the pointer are needed. A record with values but no present mark
    // gives count 0 and a non-null rewards pointer, so readers must test the count as well.
    out->count = r->present && r->values ? 1u : 0u;
    out->rewards = reinterpret_cast<const GmRewardRecord*>(r->values);
    return true;
}

// Each event replaces what the previous one put up. Four timers drive the rest: 0 ends the banner,
// 1 and 2 fade the title and the rewards, 3 looks whether anything is left. m_model, m_light and
// m_zone are set together by StartModel and dropped together by Release.
class Complete : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, ~0u);
        for (u32 e : kEvents)
            FrFrameSubscribe(frame, e);
        // The first idle check comes one second after attaching, so a window that has put up
        // nothing by then destroys itself. OnTimer arms the check again while something is
        // showing.
        FrFrameSetTimer(frame, 3, kIdleCheck);
        m_parts.SetChunk(64);
    }

    void OnDetach() override { Release(); }

    // Returns before touching the transform stacks when no banner plays, so that the pushes and
    // pops below stay balanced.
    void OnDraw(FrParam wparam) override {
        if (!m_model)
            return;
        // StartModel creates the light right after it sets m_model, and Release clears both, so a
        // model without a light means that pairing was broken.
        if (!m_light)
            AssertFatal("a banner without a light", "GmQuestComplete.cpp", __LINE__);
        const auto* rec = reinterpret_cast<const FrCustomDrawRecord*>(wparam);
        const FrGraphicsOps& gr = FrGr();
        // The banner's own projection and camera, put back for the frames
        // drawn after it.
        gr.transPush(0);
        gr.transPush(1);
        UiPregameScenePerspective(Frame(), kFieldOfView, kFar);
        gr.transIdentity(1);
        const float eye[3] = {0, 250, -35}, at[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        gr.transLookAt(1, eye, at, up);
        const HGrDevice device = gr.deviceDefault();
        gr.deviceClear(device, 2, 0);
        gr.lightEnable(m_light, 1);
        // The parts list is rebuilt for every picture: ModelUpdate fills it and the calls after it
        // work on that count and pointer. Emptying it first keeps the last picture's parts from
        // being drawn again.
        m_parts.Truncate(0);
        // The draw argument points at the picture's step in seconds.
        const float* step = rec ? reinterpret_cast<const float*>(rec->argument) : nullptr;
        // Without a draw record or argument the model is updated with a step of 0 seconds.
        const ModelTime time{step ? *step : 0.0f, 0};
        ModelUpdate(m_model, &m_parts, &time);
        gr.modelsSetView(m_parts.Count(), m_parts.Ptr());
        gr.modelsSetLightZone(m_parts.Count(), m_parts.Ptr(), m_zone);
        gr.deviceFogPush(device);
        gr.deviceSetFog(device, 0);
        gr.deviceSetHaze(device, 0);
        gr.deviceRenderModels(device, m_parts.Count(), m_parts.Ptr(), 0);
        gr.deviceFogPop(device);
        // The light is on just for the banner's own drawing; StartModel also leaves it off after
        // creating it.
        gr.lightEnable(m_light, 0);
        // The stacks are popped in the reverse order of the pushes, 1 before 0.
        gr.transPop(1, 1);
        gr.transPop(0, 1);
    }

    // Centres both bubbles and keeps them clear of the cinematic bars; the bottom bar's height
    // serves for the top as well. Vertical positions count upward: in a 1024 by 768 client without
    // bars, a title of 200 by 40 goes to x 412 and y 768 - 70 - 40 = 658, and the rewards to y 60.
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!r)
            return;
        const FrHandle frame = Frame();
        const float w = r->clientWidth, h = r->clientHeight, b = GmCinematicBarHeight(w, h).bottom;
        FrSize s{};
        if (const FrHandle title = FrFrameGetChild(frame, GM_COMPLETE_TITLE)) {
            FrFrameMeasure(&s, title, FrSize{w, h});
            FrFrameSetRect(title, FrPoint{(w - s.width) / 2, h - b - kTitleGap - s.height}, s);
        }
        if (const FrHandle rewards = FrFrameGetChild(frame, GM_COMPLETE_REWARDS)) {
            FrFrameMeasure(&s, rewards, FrSize{w, h});
            FrFrameSetRect(rewards, FrPoint{(w - s.width) / 2, b + kRewardGap}, s);
        }
    }

    // A bubble's size is known once its text is decoded and laid out.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->code == CTLTEXTML_LAID_OUT)
            FrFrameQueueLayout(Frame());
    }

    void OnTimer(FrParam wparam) override {
        const FrHandle frame = Frame();
        switch (reinterpret_cast<const FrTimerMessage*>(wparam)->id) {
        case 0:
            Release();
            break;
        // Timer id minus 1 is the child id, so the title must keep child id 0 and the rewards
        // child id 1, matching the timers 1 and 2 that SetTitle and SetRewards pass to Bubble.
        case 1:
        case 2:
            // Faded bubbles go with their fade, so that the idle check can
            // find nothing left.
            if (const FrHandle bubble = FrFrameGetChild(frame, reinterpret_cast<const FrTimerMessage*>(wparam)->id - 1))
                FrFrameFade(bubble, FR_FADE_DESTROY, 1.0f, 0.0f, kFadeSeconds);
            break;
        case 3:
            // A bubble still fading out counts as present because it remains a child until its
            // fade destroys it. The banner counts until timer 0 has released it.
            if (m_model || FrFrameGetChild(frame, GM_COMPLETE_TITLE) || FrFrameGetChild(frame, GM_COMPLETE_REWARDS))
                FrFrameSetTimer(frame, 3, kIdleCheck);
            else
                FrFrameDestroy(frame);
            break;
        default:
            break;
        }
    }

    // Handles all five events: reads the payload, starts or drops the banner, then replaces both
    // bubbles. An event without a banner still shows its words, and it ends a banner that was
    // playing.
    u32 OnEvent(u32 event, FrParam w) {
        GmCompletePayload p{};
        if (!GmQuestCompleteRead(event, w, &p)) {
            LogPrintfA(2, "GmQuestComplete: event 0x%x without a payload", event);
            return 0;
        }
        const GmStageNeighbours& n = GmStageN();
        const ConstMissionRecord* map = n.mapRecord(n.mapId());
        GmBanner banner{};
        if (GmQuestCompleteBanner(event, &p, n.partyFlags(), map ? map->mapType : kNoMapType, &banner)) {
            StartModel(banner);
        } else {
            LogPrintfA(2, "GmQuestComplete: no banner for event 0x%x (A %u, B %u)", event, p.wordA, p.wordB);
            Release();
        }
        // The steps above call out through the stage neighbours, so the frame is tested again
        // before children are created in it.
        if (!FrFrameIsValid(Frame()))
            return 0;
        SetTitle(p.title);
        // Rewards of event 0x1000014E appear in the bubble but are not repeated in the chat.
        SetRewards(p.rewards, p.count, event != 0x1000014E);
        // The two bits are independent: wordB 3 posts both lines, 1 posts text 1235 alone and 0
        // posts neither.
        if (event == 0x10000151) {
            if (p.wordB & 1)
                n.postChat(GM_COMPLETE_CHANNEL, TextEncodeId(1235));
            if (p.wordB & 2)
                n.postChat(GM_COMPLETE_CHANNEL, TextEncodeId(1236));
        }
        return 0;
    }
    // A message handler receives just its parameter, so these five wrappers put the event id back
    // for OnEvent.
    u32 On14E(FrParam w) { return OnEvent(0x1000014E, w); }
    u32 On14F(FrParam w) { return OnEvent(0x1000014F, w); }
    u32 On150(FrParam w) { return OnEvent(0x10000150, w); }
    u32 On151(FrParam w) { return OnEvent(0x10000151, w); }
    u32 On152(FrParam w) { return OnEvent(0x10000152, w); }

    static constexpr UiCtlMsgEntry<Complete> kMessages[] = {
        UiCtlAnswer(0x1000014E, &Complete::On14E), UiCtlAnswer(0x1000014F, &Complete::On14F),
        UiCtlAnswer(0x10000150, &Complete::On150), UiCtlAnswer(0x10000151, &Complete::On151),
        UiCtlAnswer(0x10000152, &Complete::On152),
    };

    // Null while no banner plays. OnDraw and the idle check both go by this pointer.
    HandleRecord* m_model = nullptr;

private:
    // Also runs when nothing is playing, from OnDetach and before every new banner. The fields are
    // nulled so that a second call does not close the same handles again.
    void Release() {
        // A timer left from the previous banner would otherwise cut the next one short.
        FrFrameKillTimer(Frame(), 0);
        if (m_model)
            GmStageN().bannerRelease(m_model);
        m_model = nullptr;
        HandleCloseSafe(m_light);
        HandleCloseSafe(m_zone);
        m_light = nullptr;
        m_zone = nullptr;
    }

    // The old banner goes first, so a model that fails to open or play leaves no banner at all.
    // The bubbles do not depend on the result.
    void StartModel(const GmBanner& banner) {
        Release();
        const GmStageNeighbours& n = GmStageN();
        // The model is archive data: missing or not yet downloaded.
        HandleRecord* model = n.bannerCreate(banner.file);
        if (!model) {
            LogPrintfA(2, "GmQuestComplete: banner model %u does not open, none shown", banner.file);
            return;
        }
        float seconds = 0;
        // m_model is not set yet at this point, so Release would not find the model and it has to
        // be given back here.
        if (!n.bannerPlay(model, banner.key, &seconds)) {
            LogPrintfA(2, "GmQuestComplete: banner model %u has no sequence 0x%08x, none shown", banner.file,
                       banner.key);
            n.bannerRelease(model);
            return;
        }
        m_model = model;
        const FrGraphicsOps& gr = FrGr();
        const u8 white[3] = {255, 255, 255};
        const float direction[3] = {1, -1, 1};
        m_zone = gr.lightZoneCreate(1);
        m_light = gr.lightCreateInZone(m_zone, white, 1.0f);
        gr.lightSetDirection(m_light, direction);
        gr.lightSetColor2(m_light, white, 0.5f);
        gr.lightEnable(m_light, 0);
        // A length that is not finite or not above 0 becomes 0, so the banner is released by the
        // timer at once instead of staying. A length of 4.5 is used as it is.
        FrFrameSetTimer(Frame(), 0, std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f);
    }

    // The caller must Remove the old bubble with the same id first. The timer is set on the
    // window, not on the bubble, because OnTimer starts the fade-out. Returns 0 when the frame
    // could not be created.
    FrHandle Bubble(u32 id, u32 style, const TextWord* text, u32 timer) {
        const FrHandle frame = Frame();
        const FrHandle bubble = FrFrameCreate(frame, style, id, CtlTextMlProc, 0, nullptr);
        if (!FrFrameIsValid(bubble))
            return 0;
        FrFrameSetMouseMask(bubble, 0, ~0u);
        FrFramePushProc(bubble, UiCtlTipProc, 0);
        FrFrameSend(bubble, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
        // Starts invisible, so the bubble does not flash at full strength before the fade-in takes
        // hold.
        FrFrameSetAlpha(bubble, 0.0f);
        FrFrameFade(bubble, 0, 0.0f, 1.0f, kFadeSeconds);
        FrFrameSetTimer(frame, timer, kBubbleSeconds);
        return bubble;
    }

    // Kills the timer even if the bubble is already gone; otherwise a timer started for the old
    // bubble would fade its successor too early.
    void Remove(u32 id, u32 timer) {
        const FrHandle frame = Frame();
        FrFrameKillTimer(frame, timer);
        if (const FrHandle child = FrFrameGetChild(frame, id))
            FrFrameDestroy(child);
    }

    void SetTitle(const TextWord* title) {
        Remove(GM_COMPLETE_TITLE, 1);
        if (!title)
            return;
        // The title comes from the event as coded text. One that does not validate is kept out of
        // both the bubble and the chat.
        if (!TextIsValidCoded(title)) {
            LogPrintfA(2, "GmQuestComplete: a title that does not read, left out");
            return;
        }
        Bubble(GM_COMPLETE_TITLE, kTitleStyle, title, 1);
        GmStageN().postChat(GM_COMPLETE_CHANNEL, title);
    }

    // Picks the text by which values are non-zero. With p 500, e 0 and d 20 it is text 64899 with
    // arguments 500 and 20; with p 0 it is text 3, whatever e and d hold.
    static const TextWord* Single(const GmRewardRecord& r) {
        const u32 p = r.value1, e = r.value2, d = r.value3;
        if (!p)
            return TextEncodeId(3);
        if (e && d)
            return TextEncodeIdArgs(61803, {TextArgNum(1, p), TextArgNum(2, e), TextArgNum(3, d)});
        if (e)
            return TextEncodeIdArgs(61802, {TextArgNum(1, p), TextArgNum(2, e)});
        if (d)
            return TextEncodeIdArgs(64899, {TextArgNum(1, p), TextArgNum(2, d)});
        return TextEncodeIdArgs(1237, {TextArgNum(1, p)});
    }

    static bool KnownKind(const GmRewardRecord& r) {
        if (r.kind >= 1 && r.kind <= 3)
            return true;
        LogPrintfA(2, "GmQuestComplete: reward kind %u left out", r.kind);
        return false;
    }

    // The old bubble goes even when there is nothing new to show. A first record of kind 4 is told
    // in one text; otherwise a heading is followed by a line for each record of kind 1 to 3.
    void SetRewards(const GmRewardRecord* records, u32 count, bool toChat) {
        Remove(GM_COMPLETE_REWARDS, 2);
        if (!count || !records)
            return;
        const GmStageNeighbours& n = GmStageN();
        if (records[0].kind == 4) {
            // One record tells it all; any further ones are not read.
            const TextWord* text = Single(records[0]);
            m_text.Truncate(0);
            TextBufAppendCoded(&m_text, text);
            Bubble(GM_COMPLETE_REWARDS, kRewardStyle, m_text.Ptr(), 2);
            if (toChat)
                n.postChat(GM_COMPLETE_CHANNEL, m_text.Ptr());
            return;
        }
        m_text.Truncate(0);
        TextBufEncodeId(&m_text, 33631);
        for (u32 k = 0; k < count; ++k) {
            const GmRewardRecord& r = records[k];
            if (!KnownKind(r))
                continue;
            TextBufAppendId(&m_text, 2);
            TextBufAppendIdArgs(&m_text, 33630,
                                {TextArgNum(1, r.value1), TextArgNum(2, r.value2), TextArgNum(3, r.value3),
                                 TextArgCoded(10, TextEncodeId(ConstCharKindText(r.kind)))});
        }
        // Here the chat lines depend on the bubble having been created, unlike in the
        // single-record form above.
        if (!FrFrameIsValid(Bubble(GM_COMPLETE_REWARDS, kRewardStyle, m_text.Ptr(), 2)) || !toChat)
            return;
        const ConstMissionRecord* map = n.mapRecord(n.mapId());
        const TextWord* mapName = TextEncodeId(map ? map->name : 0);
        for (u32 k = 0; k < count; ++k) {
            const GmRewardRecord& r = records[k];
            // Repeats the range test without KnownKind, which has already logged the left-out
            // kinds while the bubble text was built.
            if (r.kind < 1 || r.kind > 3)
                continue;
            n.postChat(GM_COMPLETE_CHANNEL,
                       TextEncodeIdArgs(33632, {TextArgNum(1, r.value1), TextArgNum(2, r.value2),
                                                TextArgNum(3, r.value3),
                                                TextArgCoded(10, TextEncodeId(ConstCharKindText(r.kind))),
                                                TextArgCoded(11, mapName)}));
        }
    }

    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    TArray<HandleRecord*> m_parts;
    TArray<TextWord> m_text;
};

}  // namespace

// Turns the three payload layouts into one. The output is cleared first, so a false return leaves
// it empty. Title and rewards point into the payload, so the result may be used just as long as
// the event's data lives.
bool GmQuestCompleteRead(u32 event, FrParam payload, GmCompletePayload* out) {
    *out = GmCompletePayload{};
    if (!payload)
        return false;
    switch (event) {
    case 0x1000014E:
    case 0x1000014F:
    case 0x10000152:
        return FromRecord(reinterpret_cast<const NoticeRecord*>(payload), out);
    case 0x10000151: {
        const auto* r = reinterpret_cast<const NoticeRecord151*>(payload);
        FromRecord(&r->record, out);
        out->wordA = r->a;
        out->wordB = r->b;
        return true;
    }
    case 0x10000150: {
        const auto* r = reinterpret_cast<const NoticeListEvent*>(payload);
        out->title = reinterpret_cast<const TextWord*>(r->text);
        // A null list forces the count to 0, whatever count the event carries.
        out->count = r->notices ? r->count : 0;
        out->rewards = reinterpret_cast<const GmRewardRecord*>(r->notices);
        out->wordA = r->kind;
        return true;
    }
    default:
        return false;
    }
}

// Chooses model file and sequence key. When it returns false, the output has not been written.
bool GmQuestCompleteBanner(u32 event, const GmCompletePayload* p, u32 partyFlags, u32 mapType, GmBanner* out) {
    const bool party = (partyFlags & 4) != 0;
    switch (event) {
    case 0x1000014E: *out = {301094, 0x35E6AE29}; return true;
    case 0x1000014F: *out = {301107, 0x35E6AE29}; return true;
    case 0x10000152: *out = {293044, 0xD08981E2}; return true;
    case 0x10000150: {
        const u32 level = p->wordA;
        // Guards the kLevelKeys index: level 1 reads entry 0 and level 3 entry 2, while 0 or 4
        // gives no banner.
        if (level < 1 || level > 3)
            return false;
        static const u32 kLevelKeys[3] = {0x31E4DA33, 0x36375250, 0x3000A470};
        const bool typed = mapType == 2 || mapType == 4 || mapType == 5;
        if (!typed)
            return false;
        // The party form uses one model for all three map types and its own key for level 1;
        // levels 2 and 3 share their keys with the other form.
        if (party) {
            *out = {293044, level == 1 ? 0xEED59343u : kLevelKeys[level - 1]};
            return true;
        }
        *out = {mapType == 2 ? 175190u : 229493u, kLevelKeys[level - 1]};
        return true;
    }
    case 0x10000151: {
        if (mapType != 0 && mapType != 1)
            return false;
        // In the party form a and b count alike: a 1 with b 2 gives both bits and key 0x36375250.
        // Otherwise b decides whether there is a banner and a just varies the key: b 2 with a 1
        // gives 0xB23844D1, and b 0 gives none even if a is set.
        const u32 a = p->wordA, b = p->wordB, both = a | b;
        if (party) {
            const bool bit0 = both & 1, bit1 = both & 2;
            if (bit0 && bit1)
                *out = {293044, 0x36375250};
            else if (bit0)
                *out = {293044, 0xEED59343};
            else if (bit1)
                *out = {293044, 0xEFFC3528};
            else
                return false;
            return true;
        }
        if (b & 1)
            *out = {9179, (a & 2) ? 0xCB8A2E7Fu : 0xEED59343u};
        else if (b & 2)
            *out = {9179, (a & 1) ? 0xB23844D1u : 0xEFFC3528u};
        else
            return false;
        return true;
    }
    default:
        return false;
    }
}

// The class style is added to what is already there, and the query still goes on to the instance
// proc like every other message.
u32 GmQuestCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY && wparam)
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= kClassStyle;
    return UiCtlInstanceProc<Complete>(msg, wparam, lparam);
}
