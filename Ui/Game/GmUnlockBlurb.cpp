// Unlock notices of the "UnlockBlurb" queue: a hero, an item, a map or a
// skill the account unlocked, announced in a bubble and in the chat.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliHero.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmHud.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kHeadStyle = 0x20300, kDescriptionStyle = 768;
constexpr u32 kTitleFont = 9, kNameFont = 8, kDescriptionFont = 0;
constexpr u32 kAccent = 0xFFFFEAB8;
constexpr u32 kDollStyle = 0x3400, kPictureStyle = 2048;
// Item pictures are 52 by 64; the other kinds use a 64 by 64 square.
constexpr float kItemWidth = 52.0f, kPictureSide = 64.0f;
constexpr float kDescriptionMinWidth = 200.0f;

struct KindTexts {
    TextId title, chat;
};
// Indexed by the notice kind, as is kPictureChild below, so both tables must keep the order of the
// kind values.
constexpr KindTexts kTexts[4] = {{55785, 55786}, {1154, 1157}, {1155, 1158}, {1156, 1159}};
constexpr u32 kPictureChild[4] = {GM_UNLOCK_DOLL, GM_UNLOCK_PICTURE, GM_UNLOCK_MAP_PICTURE, GM_UNLOCK_SKILL_ICON};

// What a notice shows, read from its payload; false when the payload names
// nothing the tables know (the ids come from the server).
struct Content {
    const TextWord* name = nullptr;
    const TextWord* description = nullptr;  // null: none, a fixed time
    // Filled for heroes, maps and skills; items leave it 0 and set the item pointer instead.
    u32 id = 0;
    // Points into the payload and is good only as long as the payload is.
    const GmUnlockItem* item = nullptr;
};

// Folds a null and an unreadable coded text into one null result, so callers have a single case to
// test.
const TextWord* Valid(const TextWord* t) {
    return t && TextIsValidCoded(t) ? t : nullptr;
}

// Fills the content for one kind. An item brings its own texts in the payload, while the other
// kinds bring an id that is looked up in the constant tables.
bool Read(u32 kind, const void* payload, Content* c) {
    if (kind == GM_UNLOCK_ITEM) {
        c->item = static_cast<const GmUnlockItem*>(payload);
        c->name = Valid(c->item->name);
        if (!c->name) {
            LogPrintfA(2, "GmUnlockBlurb: item %u without a readable name", c->item->id);
            return false;
        }
        // An empty description counts as none, just like an unreadable one; the item is still
        // announced, with the fixed display time.
        c->description = c->item->description && TextCodedLen(c->item->description) ? Valid(c->item->description)
                                                                                      : nullptr;
        return true;
    }
    const auto* w = static_cast<const GmUnlockWords*>(payload);
    c->id = w->id;
    switch (kind) {
    case GM_UNLOCK_HERO:
        // The bound is tested before the table is read. A break leads to the log line after the
        // switch and a false result.
        if (c->id >= CH_HERO_COUNT)
            break;
        c->name = TextEncodeId(ConstHeroGet(c->id)->texts[0]);
        c->description = TextEncodeId(ConstHeroGet(c->id)->texts[1]);
        return true;
    case GM_UNLOCK_MAP:
        if (c->id >= CONST_MISSION_COUNT)
            break;
        c->name = TextEncodeId(ConstMissionGet(c->id)->name);
        c->description = TextEncodeId(ConstMissionGet(c->id)->description);
        return true;
    case GM_UNLOCK_SKILL:
        if (c->id >= CONST_SKILL_COUNT)
            break;
        c->name = TextEncodeId(ConstSkillGet(c->id)->name);
        c->description = GmHudN().skillTypeText(c->id);
        return true;
    default:
        LogPrintfA(2, "GmUnlockBlurb: unknown kind %u", kind);
        return false;
    }
    LogPrintfA(2, "GmUnlockBlurb: kind %u names id %u beyond its table", kind, c->id);
    return false;
}

// One notice in the queue. Attaching builds it fully transparent; the display time comes from the
// laid-out description, or is the minimum when there is none. Show fades the notice in, posts the
// chat line and starts timer 0, and that timer's end fades it out and tells the queue it is done.
class UnlockBlurb : public GmHudQueueItem {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // The message carries the address of the creation parameter, which is itself a pointer to
        // the GmUnlockParam, hence the two casts.
        const auto* p = reinterpret_cast<const GmUnlockParam*>(*reinterpret_cast<const FrParam*>(wparam));
        Content c;
        if (!p || !p->payload) {
            LogPrintfA(2, "GmUnlockBlurb: no payload");
            Finish();
            return;
        }
        if (!Read(p->kind, p->payload, &c)) {
            Finish();
            return;
        }
        // Stored only after Read has accepted the kind, so it can index the text and picture
        // tables from here on.
        m_kind = p->kind;
        // A false result means this frame went away while a child was being created, so nothing of
        // the object may be touched after it.
        if (!Text(GM_UNLOCK_TITLE, kHeadStyle, TextEncodeId(kTexts[m_kind].title), kTitleFont) ||
            !Text(GM_UNLOCK_NAME, kHeadStyle, c.name, kNameFont) ||
            !Text(GM_UNLOCK_DESCRIPTION, kDescriptionStyle, c.description, kDescriptionFont))
            return;
        if (const FrHandle name = FrFrameGetChild(frame, GM_UNLOCK_NAME)) {
            FrFrameSend(name, CTLTEXTML_MSG_TEXT_COLOUR, kAccent, 0);
            FrFrameSetUserData(name, m_kind);
        }
        // Set before the picture is added, because AddDoll copies this opacity to the doll. The
        // notice stays unseen until Show fades it in.
        FrFrameSetAlpha(frame, 0.0f);
        switch (m_kind) {
        case GM_UNLOCK_HERO: AddDoll(); break;
        case GM_UNLOCK_ITEM: AddPicture(c.item->pictureFile); break;
        case GM_UNLOCK_MAP: FrFrameCreate(frame, kPictureStyle, GM_UNLOCK_MAP_PICTURE, UiCtlMissionImageProc, c.id, nullptr); break;
        default: AddSkillIcon(c.id); break;
        }
        // Without a description there is no text to time, so the minimum is set here and
        // OnChildNotify leaves it alone.
        if (FrFrameIsValid(frame) && !c.description)
            m_seconds = GM_UNLOCK_MIN_SECONDS;
    }

    // Works out the display time once the description has been laid out, since the reading time is
    // taken from the displayed characters and not from the coded source.
    void OnChildNotify(FrParam wparam) override {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Once a time is set, later layouts of the same text, for instance after a resize, neither
        // change it nor call Show again.
        if (n->senderId != GM_UNLOCK_DESCRIPTION || n->code != CTLTEXTML_LAID_OUT || m_seconds > 0)
            return;
        const FrHandle frame = Frame();
        TArray<char16_t> shown;
        FrFrameSend(n->sender, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
        // The reading-time function gets a bare pointer, so the text must end in a zero; an empty
        // array becomes an empty string.
        if (shown.Count() == 0 || shown[shown.Count() - 1] != 0)
            shown.Push(0);
        m_seconds = std::max(GmTextReadingTime(shown.Ptr()), GM_UNLOCK_MIN_SECONDS);
        u32 now = 0;
        // The queue writes its answer through the pointer. If this notice already has its turn, it
        // was waiting for its time and is shown now. The frame is checked again because the parent
        // ran in between.
        FrFrameNotifyParent(frame, UI_QUEUE_IS_ACTIVE, FrParam(&now), 0);
        if (now && FrFrameIsValid(frame))
            Show();
    }

    void OnMouseDown(FrParam wparam) override {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // A double click with the left button removes the notice at once, without the fade or the
        // done notice of Hide.
        if (m && m->button == 0 && (m->doubleClick & 1))
            FrFrameDestroy(Frame());
    }

    // Passes the frame's current opacity on to the doll at each tick so that both fade together.
    // Notices without a doll do nothing here.
    void OnTick(FrParam) override {
        if (const FrHandle doll = FrFrameGetChild(Frame(), GM_UNLOCK_DOLL)) {
            const float alpha = FrFrameGetAlpha(Frame());
            FrFrameSend(doll, GM_DOLL_OPACITY, FrParam(&alpha), 0);
        }
    }

    void OnTimer(FrParam wparam) override {
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            Hide(true);
    }

    // Lays out the children by passing one rectangle through the calls in turn: picture, 8-unit
    // gap, title, 2-unit gap, name, one font height, description. The order of the calls is
    // therefore the layout, and Measure must allow for the same gaps.
    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        MarginsSizeSpec spec{};
        if (const FrHandle picture = Picture(&spec))
            MarginsPlace(picture, 148, &rect, &spec);
        MarginsInsetRect(0x04, &rect, 8);
        if (const FrHandle title = FrFrameGetChild(frame, GM_UNLOCK_TITLE))
            MarginsPlace(title, 304, &rect, nullptr);
        MarginsInsetRect(0x01, &rect, 2);
        if (const FrHandle name = FrFrameGetChild(frame, GM_UNLOCK_NAME))
            MarginsPlace(name, 304, &rect, nullptr);
        MarginsInsetRect(0x01, &rect, FrFrameGetFontHeight(frame));
        if (const FrHandle description = FrFrameGetChild(frame, GM_UNLOCK_DESCRIPTION))
            MarginsPlace(description, 96, &rect, nullptr);
    }

    // Width is the widest text plus the picture plus 8; height is the larger of the picture and
    // the stacked texts. Texts 120, 150 and 200 wide beside a 64-unit picture ask for 272. Heights
    // 16, 14 and 30 with a line of 12 stack to 76, which beats the picture's 64.
    void Measure(const FrMeasureRecord* m) {
        const FrHandle frame = Frame();
        MarginsSizeSpec spec{};
        const FrSize picture = Picture(&spec) ? FrSize{spec.width, spec.height} : FrSize{0, 0};
        FrSize title{}, name{}, description{};
        if (const FrHandle t = FrFrameGetChild(frame, GM_UNLOCK_TITLE))
            FrFrameMeasure(&title, t, FrSize{m->offeredWidth, m->offeredHeight});
        if (const FrHandle n = FrFrameGetChild(frame, GM_UNLOCK_NAME))
            FrFrameMeasure(&name, n, FrSize{m->offeredWidth, m->offeredHeight});
        // The description wraps, so it is measured with at least 200 units even when less is
        // offered.
        if (const FrHandle d = FrFrameGetChild(frame, GM_UNLOCK_DESCRIPTION))
            FrFrameMeasure(&description, d,
                           FrSize{std::max(m->offeredWidth, kDescriptionMinWidth), m->offeredHeight});
        const float line = FrFrameGetFontHeight(frame);
        *m->wanted = FrSize{std::max({title.width, name.width, description.width}) + picture.width + 8,
                            std::max(picture.height, title.height + name.height + 4 + line + description.height)};
    }


private:
    // Payloads that name nothing leave the queue at once.
    void Finish() { GmHudLeave(Frame(), UI_QUEUE_DONE_SHOWN); }

    // Returns false only when the notice's own frame is gone. A child that could not be made still
    // gives true, and the notice goes on without it.
    bool Text(u32 id, u32 style, const TextWord* text, u32 font) {
        const FrHandle frame = Frame();
        const FrHandle child = FrFrameCreate(frame, style, id, CtlTextMlProc, FrParam(text), nullptr);
        if (!FrFrameIsValid(frame))
            return false;
        if (FrFrameIsValid(child)) {
            FrFrameSetMouseMask(child, 0, kButtons);
            FrFrameSetFont(child, font);
        }
        return true;
    }

    void AddDoll() {
        const FrHandle frame = Frame();
        const FrHandle doll = FrFrameCreate(frame, kDollStyle, GM_UNLOCK_DOLL, GmDollProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(doll))
            return;
        FrFramePushProc(doll, UiCtlBackgroundProc, 1);
        const float alpha = FrFrameGetAlpha(frame);
        FrFrameSend(doll, GM_DOLL_OPACITY, FrParam(&alpha), 0);
        const i32 colour[2] = {-1, 1};
        FrFrameSend(doll, 66, FrParam(colour), 0);
        const u32 view[3] = {0, 0, 14};
        FrFrameSend(doll, GM_DOLL_VIEW, FrParam(view), 0);
        FrFrameSend(doll, GM_DOLL_PRESET, 3, 1);
        // The tick drives OnTick, which keeps the doll's opacity in step; other kinds do not need
        // it and do not subscribe.
        FrFrameSubscribe(frame, FR_MSG_TICK);
    }

    void AddPicture(u32 fileId) {
        // A picture that does not open is logged, but the child is created all the same and
        // Picture still reserves its space.
        const HGrMaterial material = GmHudN().itemMaterial(fileId);
        if (!material)
            LogPrintfA(2, "GmUnlockBlurb: item picture %u does not open", fileId);
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{kItemWidth, kPictureSide}};
        FrFrameCreate(Frame(), kPictureStyle, GM_UNLOCK_PICTURE, CtlImgProc, FrParam(&image), nullptr);
        // Closes the reference obtained above once the image control has been created from it.
        HandleCloseSafe(material);
    }

    void AddSkillIcon(u32 skill) {
        const FrHandle icon = FrFrameCreate(Frame(), 0, GM_UNLOCK_SKILL_ICON, GmCtlSkImageProc, 0, nullptr);
        if (FrFrameIsValid(icon))
            FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
    }

    // Gives the picture child and its fixed size. Until a payload has been accepted the kind is
    // out of range, and the result is 0 with the spec untouched, so measuring and resizing work on
    // an empty notice too.
    FrHandle Picture(MarginsSizeSpec* spec) const {
        if (m_kind > GM_UNLOCK_SKILL)
            return 0;
        const float width = m_kind == GM_UNLOCK_ITEM ? kItemWidth : kPictureSide;
        *spec = MarginsSizeSpec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, width, kPictureSide, 0, 0, 0, 0};
        return FrFrameGetChild(Frame(), kPictureChild[m_kind]);
    }

    // Ends the notice without the done message, for when the queue itself asks for the end.
    void EndQuietly() override { Hide(false); }
    void Show() override {
        const FrHandle frame = Frame();
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 0, 0.0f, 1.0f, 1.0f);
        // The extra second covers the one-second fade-in: a 6-second text gets a 7-second timer.
        FrFrameSetTimer(frame, 0, m_seconds + 1.0f);
        TArray<char16_t> source;
        // The name is read back from its child because the payload's content is not kept after
        // attaching.
        if (const FrHandle name = FrFrameGetChild(frame, GM_UNLOCK_NAME))
            FrFrameSend(name, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        if (source.Count() == 0 || source[source.Count() - 1] != 0)
            source.Push(0);
        const auto* name = reinterpret_cast<const TextWord*>(source.Ptr());
        // An unreadable name falls back to the chat text without its argument.
        GmHudN().postChat(GM_HUD_CHAT_CHANNEL,
                          TextIsValidCoded(name) ? TextEncodeIdArgs(kTexts[m_kind].chat, {TextArgCoded(10, name)})
                                                 : TextEncodeId(kTexts[m_kind].chat));
        // Posting to the chat runs other code, so the frame is checked before it is activated.
        if (FrFrameIsValid(frame))
            FrFrameActivate(frame);
    }

    void Hide(bool notify) {
        const FrHandle frame = Frame();
        // Stops the running timer so that a notice hidden early is not hidden a second time.
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 0, 1.0f, 0.0f, 1.0f);
        if (notify)
            FrFrameNotifyParent(frame, UI_QUEUE_DONE_SHOWN, 0, 0);
    }

    // One past the last kind, meaning no content yet; Picture relies on it.
    u32 m_kind = GM_UNLOCK_SKILL + 1;
};

}  // namespace

u32 GmUnlockBlurbProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmHudNoticeProc<UnlockBlurb, UiCtlTipProc>(msg, wparam, lparam);
}
