// Name plates and party markers.
#include "Ui/Game/AtName.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

// Runs two kinds of label over agents and a text control for player names. A name plate keeps two
// text children for its whole life, name and description, and a record fills them both at attach
// and at each later update; its opacity follows the camera distance. A party marker picks its
// children once, at attach, from the party size. In both, measuring and layout use matching
// margins, so a change to one needs the same change in the other.
constexpr u32 kChildStyle = 0x300;
constexpr u32 kPartyTextStyle = 0x29000;
constexpr u32 kPlayerNameStyle = 0x2B00;

// A null text and an empty one both count as no description.
bool HasText(const TextWord* coded) {
    return coded && TextCodedLen(coded) != 0;
}

// Steps 2 to 5 of set-up, also an update.
void Apply(AtName* item, const AtNameRecord* r) {
    ASSERT_MSG(r->name != nullptr, "name plate without a name");
    const FrHandle f = item->frame;
    const FrHandle name = FrFrameGetChild(f, 0), desc = FrFrameGetChild(f, 1);
    FrFrameSend(name, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(r->name), 0);
    // A colour whose top byte is zero is not sent, so an update carrying one leaves the child's
    // earlier colour in place.
    if (r->nameColour >> 24)
        FrFrameSend(name, CTLTEXTML_MSG_TEXT_COLOUR, r->nameColour, 0);
    FrFrameSend(name, CTLTEXTML_MSG_STYLE_FLAGS, r->nameFormat | 16, 0);
    FrFrameSetFont(name, r->nameFont);
    if (HasText(r->desc)) {
        // The child's enabled state is the record of whether there is a description: measuring,
        // layout and the background all read it. The child is switched off, not destroyed, because
        // measuring requires both children.
        FrFrameEnable(desc, 1);
        FrFrameSend(desc, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(r->desc), 0);
        if (r->descColour >> 24)
            FrFrameSend(desc, CTLTEXTML_MSG_TEXT_COLOUR, r->descColour, 0);
        FrFrameSetFont(desc, r->descFont);
    } else {
        FrFrameEnable(desc, 0);
    }
    FrFrameSetLayer(f, r->layer);
    // The three flags are cleared first so that an update can also take them away; the item's
    // other flags are kept.
    item->flags &= ~u32(AT_DARK | AT_BACKGROUND | AT_CLICKABLE);
    // Layer -2 and those above it count as dark; -3 does not.
    if (r->layer >= -2)
        item->flags |= AT_DARK;
    if (r->background)
        item->flags |= AT_BACKGROUND;
    if (r->clickable)
        item->flags |= AT_CLICKABLE;
}

bool DescShown(FrHandle f) {
    const FrHandle desc = FrFrameGetChild(f, 1);
    return desc && FrFrameIsEnabled(desc);
}

// Logs the ids of the children that do exist before the fatal assertion, so the log shows which
// one is absent.
[[noreturn]] void MissingChild(FrHandle f) {
    LogPrintfA(2, "AtName with no name or desc; child codes:");
    for (FrHandle c = FrFrameGetRelative(f, 0, 0); c; c = FrFrameGetRelative(f, 2, c))
        LogPrintfA(2, "%u", FrFrameGetId(c));
    AssertFatal("name plate child missing", TL_FILE, __LINE__);
}

FrSize Measure(FrHandle f, FrSize offered) {
    FrSize out{};
    FrFrameMeasure(&out, f, offered);
    return out;
}

void NameMeasure(FrHandle f, const FrMeasureRecord* m) {
    const FrHandle name = FrFrameGetChild(f, 0), desc = FrFrameGetChild(f, 1);
    if (!name || !desc)
        MissingChild(f);
    // An available width of 0 means no limit: the cap holds then too.
    const float aw = m->offeredWidth > 0 ? std::min(m->offeredWidth, AT_NAME_MAX_WIDTH) : AT_NAME_MAX_WIDTH;
    const FrSize offered{aw, m->offeredHeight};
    const FrSize n = Measure(name, offered);
    const FrSize d = FrFrameIsEnabled(desc) ? Measure(desc, offered) : FrSize{0, 0};
    // With a name 14 high and a description 12 high this gives 14 + 12 + 1 + 5 = 32; without a
    // description it is 15.
    float h = n.height + d.height + 1.0f;
    if (d.height != 0)
        h += 5.0f;
    *m->wanted = FrSize{std::max(n.width, d.width) + 2.0f, h};
}

void NameLayout(FrHandle f, const FrSizeRecord* s) {
    const float w = s->clientWidth, h = s->clientHeight;
    const FrHandle name = FrFrameGetChild(f, 0);
    if (!name)
        return;
    // Measured again because the frame may not have been given the size it asked for.
    const FrSize n = Measure(name, FrSize{std::min(w - 2.0f, AT_NAME_MAX_WIDTH), h - 1.0f});
    // y grows upwards, so the name sits at the top. For a height of 32 and a name 14 high it
    // starts at 17, and the description fills 1 to 13 below it.
    FrFrameSetRect(name, FrPoint{1, h - n.height - 1.0f}, n);
    if (DescShown(f))
        FrFrameSetRect(FrFrameGetChild(f, 1), FrPoint{1, 1}, FrSize{w - 2.0f, h - n.height - 1.0f - 5.0f});
}

void NameBackground(AtBase* item, const FrMessage* msg, FrParam w, FrParam l) {
    const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
    if (!(item->flags & AT_BACKGROUND) || !(p->dirty & 1))
        return;
    // A plate with only a name leaves its background to the base procedure; the frame texture is
    // used only when a description is enabled.
    if (!DescShown(msg->frame)) {
        AtBaseDefProc(msg, w, l);
        return;
    }
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(AT_NAME_FRAME_FILE, name);
    // The frame reaches outside the client area by 7 at each side and 9 above and below, so a
    // client area of 100 by 32 gets a frame of 114 by 50.
    const FrRect r{p->client.left - 7, p->client.bottom - 9, p->client.right + 7, p->client.top + 9};
    FrFrameAddNineGridThirds(msg->frame, r, name, 32, 32, 7, 0, 0, nullptr);
}

// A marker has either the size text, id 4, or the player name, id 5, so whichever is found is the
// one to measure and place.
FrHandle TextChild(FrHandle f) {
    const FrHandle t = FrFrameGetChild(f, 4);
    return t ? t : FrFrameGetChild(f, 5);
}

}  // namespace

// Takes the squared distance, which spares a square root. Up to 1000 units (1,000,000 squared) the
// result is 1; from 3000 units (9,000,000) it stays at 0.55. Between them it falls evenly with the
// square: 5,000,000 gives 0.775.
float AtNameFadeAlpha(float d2) {
    const float c = (d2 - 1000000.0f) * 1.25e-7f;
    const float f = c >= 1.0f ? 0.0f : 1.0f - std::max(c, 0.0f);
    return 0.55f + 0.45f * f;
}

void AtNameFade(AtBase* item) {
    const AtAgentOps& a = AtAgents();
    // With the preference set, the plate stays fully opaque and needs no ticks. Otherwise the tick
    // subscription brings control back here, so the alpha follows the camera and the agent as they
    // move.
    if (a.prefFlag(AT_NAME_FADE_PREF)) {
        FrFrameUnsubscribe(item->frame, FR_MSG_TICK);
        FrFrameSetAlpha(item->frame, 1.0f);
        return;
    }
    FrFrameSubscribe(item->frame, FR_MSG_TICK);
    float eye[3] = {0, 0, 0}, pos[3] = {0, 0, 0};
    a.cameraEye(eye);
    if (a.isLive(item->agent))
        a.position(item->agent, pos);
    const float dx = eye[0] - pos[0], dy = eye[1] - pos[1], dz = eye[2] - pos[2];
    FrFrameSetAlpha(item->frame, AtNameFadeAlpha(dx * dx + dy * dy + dz * dz));
}

u32 AtNameProc(const FrMessage* msg, FrParam w, FrParam l) {
    AtName* item = static_cast<AtName*>(AtItemOf(msg));
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const AtNameRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "name plate without a record");
        item = new AtName(msg->frame, r->agent);
        *msg->instance = item;
        item->agent = r->agent;
        // Both children must exist before the record is applied, since applying looks them up by
        // these ids.
        for (u32 id = 0; id < 2; ++id) {
            const FrHandle c = FrFrameCreate(msg->frame, kChildStyle, id, CtlTextMlProc, 0, nullptr);
            FrFrameSetMouseMask(c, 0, ~0u);
        }
        Apply(item, r);
        AtBaseHide(item);
        // Needs the agent stored above, whose position it reads.
        AtNameFade(item);
        FrFrameSubscribe(msg->frame, AT_NAME_UPDATE);
        FrFrameSubscribe(msg->frame, AT_PREF_CHANGED);
        return 1;
    }
    case FR_MSG_DETACH:
        delete item;
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_PAINT_REQUEST:
        if (item)
            NameBackground(item, msg, w, l);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // A child may go only while the plate itself is closing; measuring a plate without one is
        // fatal.
        ASSERT_MSG(n->code != FR_NOTIFY_DESTROYED || FrFrameIsClosing(msg->frame), "name plate child destroyed");
        return FrFrameDefProc(msg, w, l);
    }
    case FR_MSG_RESIZED:
        NameLayout(msg->frame, reinterpret_cast<const FrSizeRecord*>(w));
        return 0;
    case FR_MSG_MEASURE:
        NameMeasure(msg->frame, reinterpret_cast<const FrMeasureRecord*>(w));
        return 1;
    case FR_MSG_TICK:
        if (item)
            AtNameFade(item);
        return FrFrameDefProc(msg, w, l);
    case AT_NAME_UPDATE:
        // An update replaces texts, colours, fonts, layer and flags, but the plate stays with the
        // agent it was created for.
        if (item && w) {
            Apply(item, reinterpret_cast<const AtNameRecord*>(w));
            FrFrameInvalidateLayers(msg->frame, 1);
        }
        return 1;
    case AT_PREF_CHANGED:
        // The first word of the parameter tells which preference changed; others do not concern
        // the plate.
        if (item && w && reinterpret_cast<const u32*>(w)[0] == AT_NAME_FADE_PREF)
            AtNameFade(item);
        return 1;
    default:
        return AtBaseDefProc(msg, w, l);
    }
}

u32 AtPartyProc(const FrMessage* msg, FrParam w, FrParam l) {
    AtParty* item = static_cast<AtParty*>(AtItemOf(msg));
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const AtPartyRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "party marker without a record");
        // The agent is looked up once, here; the marker keeps it from then on.
        const AgentId agent = AtAgents().playerAgent(r->player);
        item = new AtParty(msg->frame, agent);
        *msg->instance = item;
        item->agent = agent;
        item->colour = r->colour;
        // From two members on, the marker shows an icon and the party size; below that it shows
        // the player's name.
        if (r->size >= 2) {
            const CtlImageRef cell{AtPartyIconList(), 0};
            FrFrameCreate(msg->frame, 0x300, 6, CtlImageListProc, reinterpret_cast<FrParam>(&cell), nullptr);
            const TextWord* text = TextEncodeIdArgs(AT_PARTY_SIZE_TEXT, {TextArgNum(1, r->size)});
            const FrHandle t = FrFrameCreate(msg->frame, kPartyTextStyle, 4, CtlTextProc,
                                             reinterpret_cast<FrParam>(text), nullptr);
            FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&r->colour), 0);
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        } else {
            // The procedure comes from the agent operations table, so whichever one is installed
            // must understand the three messages sent below. The colour is passed by address, the
            // player and the format as values.
            const FrHandle n = FrFrameCreate(msg->frame, kPlayerNameStyle, 5, AtAgents().playerNameProc, 0, nullptr);
            FrFrameSend(n, AT_PLAYER_NAME_SET_PLAYER, r->player, 0);
            FrFrameSend(n, AT_PLAYER_NAME_SET_COLOUR, reinterpret_cast<FrParam>(&r->colour), 0);
            FrFrameSend(n, AT_PLAYER_NAME_SET_FORMAT, 16, 0);
        }
        FrFrameSetFont(msg->frame, 0);
        AtBaseHide(item);
        item->flags |= AT_BACKGROUND | AT_CLICKABLE | AT_ABOVE_HEAD;
        return 1;
    }
    case FR_MSG_DETACH:
        delete item;
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        const FrHandle t = TextChild(msg->frame);
        FrSize s = t ? Measure(t, FrSize{m->offeredWidth, m->offeredHeight}) : FrSize{0, 0};
        if (FrFrameGetChild(msg->frame, 6)) {
            // The 17 is the 16 unit icon and a gap of 1. A text 40 wide makes the marker 61 wide:
            // text from 2 to 42, icon from 43 to 59, and 2 left over at the right.
            s.width += 17.0f;
            s.height = std::max(s.height, 16.0f);
        }
        *m->wanted = FrSize{s.width + 4.0f, s.height + 4.0f};
        return 1;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        const float width = s->clientWidth, h = s->clientHeight;
        const FrHandle t = TextChild(msg->frame);
        float tw = 0;
        if (t) {
            const FrSize m = Measure(t, FrSize{width, h});
            tw = m.width;
            FrFrameSetRect(t, FrPoint{2, (h - m.height) * 0.5f}, m);
        }
        // Without a text child the icon takes the text's place at the left margin.
        if (const FrHandle icon = FrFrameGetChild(msg->frame, 6))
            FrFrameSetRect(icon, FrPoint{t ? tw + 3.0f : 2.0f, (h - 16.0f) * 0.5f}, FrSize{16, 16});
        return 0;
    }
    default:
        return AtBaseDefProc(msg, w, l);
    }
}

u32 AtPlayerNameStandInProc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case AT_PLAYER_NAME_SET_PLAYER: {
        // Names are asked for only when there is a client context. Without one, or when the player
        // has no name, the text is set to empty.
        const char16_t* name = ChCliGetContext() ? ChCliGetPlayerNameString(u32(w)) : nullptr;
        CtlTextSetPlainText(msg->frame, name ? name : u"");
        return 1;
    }
    // The static text's own numbers for these differ: call it with them.
    case AT_PLAYER_NAME_SET_COLOUR:
    case AT_PLAYER_NAME_SET_FORMAT: {
        // The message is const, so a copy carries the translated id; its other fields stay the
        // same and the text control acts on the same frame.
        FrMessage m = *msg;
        m.id = msg->id == AT_PLAYER_NAME_SET_COLOUR ? CTL_TEXT_MSG_SET_COLOUR : CTL_TEXT_MSG_SET_FLAGS;
        return CtlTextProc(&m, w, l);
    }
    default:
        return CtlTextProc(msg, w, l);
    }
}
