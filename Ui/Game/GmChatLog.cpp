// The chat log and its lines.
#include "Ui/Game/GmChatLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Chat/CtFilter.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

// ---------------------------------------------------------------- neighbours

const GmChatLogNeighbours s_defaults = {
    AcctCliTemplateCodeKind,
    CtFilterText,
    PrGetBubbleMode,
    [](u32 player) -> const TextWord* { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; },
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [](u32 channel) { return CtChatLogIsChannelHidden(channel) ? 1u : 0u; },
    CtChatLogNextLine,
};
// Not null at any time: GmChatLogSetNeighbours turns a null argument into the defaults, so N() can
// dereference without a check.
const GmChatLogNeighbours* s_n = &s_defaults;
const GmChatLogNeighbours& N() {
    return *s_n;
}

// ---------------------------------------------------------------- colours

struct ChannelColours {
    u32 accent, text;
};
// Indexed directly by channel number, so the order of the pairs matters. There are fifteen, for
// channels 0 to 14.
constexpr ChannelColours kColours[] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF}, {0xFFFFFFFF, 0xFFFFFF80},
    {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC},
    {0xFF50FFDF, 0xFFCCCCCC}, {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
constexpr ChannelColours kOtherColours = {0xFFCCCCCC, 0xFFCCCCCC};

// The channel is unsigned, so one comparison covers the whole range; 15 and above get the grey
// pair. The reference points at static data and does not expire.
const ChannelColours& Colours(u32 channel) {
    return channel < std::size(kColours) ? kColours[channel] : kOtherColours;
}

// ---------------------------------------------------------------- rewrite

constexpr char16_t kQuote[] = u"<quote>";
// Lengths are in UTF-16 units without the terminating zero and must change together with their
// literals.
constexpr u32 kQuoteLen = 7;
constexpr char16_t kPara[] = u"<p>";
constexpr u32 kParaLen = 3;
// Link id 1 is the sender's name in ChatLine::OnLink, so template links are numbered from 2.
constexpr u32 kFirstLinkId = 2;
// Lines on channels 3 and 12 get no template links; channel 11 is the one whose quoted text is
// split at "<p>".
constexpr u32 kNoLinkChannelA = 3, kNoLinkChannelB = 12, kParagraphChannel = 11;
// A decoded line is far shorter; beyond this the rewritten text is not kept.
constexpr u64 kMaxRewrite = 1u << 20;

// Ends at the first zero or at Count, whichever comes first. The view borrows the array's memory,
// so it must not be used after the array is resized or stored to.
std::u16string_view View(const TArray<char16_t>& text) {
    const char16_t* p = text.Ptr();
    u32 n = 0;
    while (n < text.Count() && p[n])
        ++n;
    return {p, n};
}

// The stored count includes the terminating zero: "ab" gives a count of 3 and an empty string a
// count of 1.
void Store(TArray<char16_t>* out, const std::u16string& text) {
    out->SetCount(u32(text.size() + 1));
    std::memcpy(out->Ptr(), text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// The cast through u8 keeps a byte above 127 from being sign-extended into a wrong character.
void AppendAscii(std::u16string* out, const char* s) {
    for (; *s; ++s)
        out->push_back(char16_t(u8(*s)));
}

// Reads "=digits>" after a "<quote" at `at`; the count and the position
// past '>' or false.
bool CountedQuote(std::u16string_view t, size_t at, u64* count, size_t* after) {
    constexpr std::u16string_view kHead = u"<quote=";
    if (t.compare(at, kHead.size(), kHead) != 0)
        return false;
    size_t i = at + kHead.size();
    u64 n = 0;
    bool digits = false;
    // The bound on n keeps the u64 from overflowing on a long run of digits. Digits left over then
    // fail the '>' test below, so such a head is refused.
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && n < 0xFFFFFFFFu) {
        n = n * 10 + u64(t[i] - u'0');
        digits = true;
        ++i;
    }
    // "<quote=>" has no digits and is refused too. On failure the two outputs keep their old
    // values.
    if (!digits || i >= t.size() || t[i] != u'>')
        return false;
    *count = n;
    *after = i + 1;
    return true;
}

// The client's "<quote>": the first one that is not inside a counted quote
// (the paragraph pass quotes pieces a player typed, which may hold one).
size_t FindClientQuote(std::u16string_view t) {
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == u'<') {
            if (t.compare(i, kQuoteLen, kQuote) == 0)
                return i;
            u64 count = 0;
            size_t after = 0;
            if (CountedQuote(t, i, &count, &after)) {
                // The count is compared with what is left before it is added, so a huge count ends
                // the scan instead of overflowing. In "<quote=7><quote>x<quote>" the text starts
                // at 9, the scan resumes at 16, and the "<quote>" at 17 is returned, not the one
                // at 9.
                i = count >= t.size() - after ? t.size() : after + size_t(count);
                continue;
            }
        }
        ++i;
    }
    return std::u16string_view::npos;
}

// The count is in UTF-16 units and must equal the length of the piece exactly, as FindClientQuote
// skips by it. An empty piece gives "<quote=0>".
void AppendCountedQuote(std::u16string* out, std::u16string_view piece) {
    char head[24];
    std::snprintf(head, sizeof head, "<quote=%u>", unsigned(piece.size()));
    AppendAscii(out, head);
    out->append(piece);
}

}  // namespace

u32 GmChatChannelAccentColour(u32 channel) {
    return Colours(channel).accent;
}

u32 GmChatChannelTextColour(u32 channel) {
    return Colours(channel).text;
}

// Works on channel 11 alone; elsewhere it just clears the links. Each piece that ends in a "<p>"
// becomes a counted quote and the mark is dropped: "A<quote>hi<p>you" turns into
// "A<quote=2>hi<quote>you".
void GmChatLineStripParagraphs(TArray<char16_t>* text, u32 channel, std::vector<GmChatLink>* links) {
    ASSERT(text && links);
    links->clear();
    const std::u16string_view t = View(*text);
    const size_t q = FindClientQuote(t);
    if (q == std::u16string_view::npos || channel != kParagraphChannel)
        return;
    std::u16string out(t.substr(0, q));
    const std::u16string_view rest = t.substr(q + kQuoteLen);
    size_t pos = 0;
    for (size_t p = rest.find(kPara, pos); p != std::u16string_view::npos; p = rest.find(kPara, pos)) {
        AppendCountedQuote(&out, rest.substr(pos, p - pos));
        pos = p + kParaLen;
    }
    // The last piece keeps the plain "<quote>", because GmChatLineRewrite looks for it to know
    // where the player's text begins.
    out.append(kQuote, kQuoteLen);
    out.append(rest.substr(pos));
    Store(text, out);
}

// Turns the player's text after the client's "<quote>" into counted quotes, and each "[name;code]"
// in it into a link. A line without that mark is left as it is, with no links. The text is
// replaced at the very end, so the views into it stay valid throughout.
void GmChatLineRewrite(TArray<char16_t>* text, u32 channel, std::vector<GmChatLink>* links, GmChatLabelFn label,
                       void* user) {
    ASSERT(text && links);
    links->clear();
    const std::u16string_view t = View(*text);
    const size_t q = FindClientQuote(t);
    if (q == std::u16string_view::npos)
        return;
    const u32 mode = N().filterMode();
    std::u16string out(t.substr(0, q));
    // Characters this pass writes as markup keep their value through the
    // filter: a masked tag would let the quoted text be read as markup.
    std::vector<bool> markup(out.size(), false);
    // resize gives the flag to the newly added elements alone, so each helper marks just what it
    // appended. Text must be added through these helpers, or markup and out would differ in length
    // and the filter loop at the end would go wrong.
    auto tag = [&](const std::u16string& s) {
        out += s;
        markup.resize(out.size(), true);
    };
    auto plain = [&](std::u16string_view s) {
        out.append(s);
        markup.resize(out.size(), false);
    };
    auto ascii = [](const char* s) {
        std::u16string r;
        AppendAscii(&r, s);
        return r;
    };
    auto quoted = [&](std::u16string_view s) {
        char head[24];
        std::snprintf(head, sizeof head, "<quote=%u>", unsigned(s.size()));
        tag(ascii(head));
        plain(s);
    };

    size_t pos = q + kQuoteLen;
    u32 id = kFirstLinkId;
    // On the two channels without links the whole rest of the line becomes one counted quote
    // below.
    if (channel != kNoLinkChannelA && channel != kNoLinkChannelB) {
        for (;;) {
            // A bracket that does not form a link ends the search rather than being skipped, so
            // everything from there on, later links included, is quoted as plain text. An empty
            // name as in "[;C]" or an empty code as in "[N;]" counts as such a bracket.
            const size_t open = t.find(u'[', pos);
            if (open == std::u16string_view::npos)
                break;
            const size_t semi = t.find(u';', open + 1);
            if (semi == std::u16string_view::npos || semi == open + 1)
                break;
            const size_t close = t.find(u']', semi + 1);
            if (close == std::u16string_view::npos || close == semi + 1)
                break;
            // Copied because templateKind needs a zero-terminated string and the link keeps the
            // code after the line's text has been replaced.
            std::u16string code(t.substr(semi + 1, close - semi - 1));
            const u32 kind = N().templateKind(code.c_str());
            // 0 and 1 are the two template kinds; any higher answer means the code is not a
            // template.
            if (kind > 1)
                break;
            std::u16string name(t.substr(open + 1, semi - open - 1));
            // The name is filtered on its own here because the link keeps it, and ChatLine::OnLink
            // later sends it out apart from the line.
            N().filter(name.data(), mode);
            TArray<char16_t> labelText;
            if (label)
                label(kind, &labelText, user);
            const std::u16string_view labelView = View(labelText);
            // View stops at the terminating zero, so the array must hold at least one unit more
            // than the view. An empty label therefore still needs its zero, which ChatLine::Label
            // supplies.
            ASSERT_MSG(labelText.Count() > labelView.size(), "GmChatLog: unterminated label");

            quoted(t.substr(pos, open - pos));
            char head[64];
            std::snprintf(head, sizeof head, "<a=%u color=@Quest>[", id);
            tag(ascii(head) + std::u16string(labelView) + u"</a>");
            // The opening bracket with the label, the name and the closing bracket are three
            // anchors with one id, so a click on any of them finds the same link. The name is
            // quoted so that markup typed into it is shown and not obeyed.
            std::snprintf(head, sizeof head, "<a=%u color=%u>", id, GmChatChannelAccentColour(channel));
            tag(ascii(head));
            quoted(name);
            tag(u"</a>");
            std::snprintf(head, sizeof head, "<a=%u color=@Quest>]</a>", id);
            tag(ascii(head));
            // code and name are moved from here, so nothing after this line may read them.
            links->push_back(GmChatLink{id, std::move(code), std::move(name), kind});
            ++id;
            pos = close + 1;
        }
    }
    // Nothing is added when the line ends with a link or right after the "<quote>".
    if (pos < t.size())
        quoted(t.substr(pos));
    // Nothing has been stored yet, so the text is still what the caller passed in. The links must
    // go, since their ids do not occur in that text.
    if (u64(out.size()) + 1 > kMaxRewrite) {
        LogPrintfA(2, "GmChatLog: rewritten line too long, shown as received");
        links->clear();
        return;
    }
    // The filter sees a copy of the whole line, so it can judge words in their surroundings, and
    // just the unmarked positions are taken back. This relies on the filter replacing characters
    // in place without shifting them.
    if (mode != 0) {
        std::u16string filtered = out;
        N().filter(filtered.data(), mode);
        for (size_t i = 0; i < out.size(); ++i)
            if (!markup[i])
                out[i] = filtered[i];
    }
    Store(text, out);
}

namespace {

// ---------------------------------------------------------------- line

constexpr u32 kLineTextStyle = 0x200;
constexpr u32 kLineStyleFlags = 24;
constexpr u32 kLineFormat = 24;
constexpr u32 kLineHover = 0xFFFF0000;
constexpr u32 kChannelInitial = 3;
constexpr u32 kAllButtons = 0xFFFFFFFF;
constexpr u32 kNameChars = 255;
constexpr TextId kChannel13Prefix = 57736;

// One line of the log, with a multi-line text control as child 0. The coded text goes down to the
// control; the decoded text comes back in a notification and is rewritten in place. The links
// found then are kept for later clicks.
class ChatLine : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const FrHandle text = FrFrameCreate(frame, kLineTextStyle, 0, CtlTextMlProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(text))
            return;
        FrFrameSetMouseMask(text, 0, kAllButtons);
        FrFrameSend(text, CTLTEXTML_MSG_FILTER, 1, 0);
        FrFrameSend(text, CTLTEXTML_MSG_STYLE_FLAGS, kLineStyleFlags, 0);
        FrFrameSend(text, CTLTEXTML_MSG_FORMAT_FLAGS, kLineFormat, 0);
        FrFrameSend(text, CTLTEXTML_MSG_HOVER_COLOUR, kLineHover, 0);
        FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    }

    void OnMargins(FrParam lparam) override {
        const u32 lang = TextGetLanguage();
        // The larger top margin applies to languages 1, 6, 7 and 8. It is worked out at each
        // margins message, which is why a change of language needs a new layout.
        const float top = (lang == 1 || lang == 6 || lang == 7 || lang == 8) ? 6.0f : 2.0f;
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, top};
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            FrFrameSetRect(text, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
    }

    // The height of a line is that of its text, so the question is passed to the child. Without a
    // child the wanted size stays untouched.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle text = FrFrameGetChild(Frame(), 0);
        if (m && m->wanted && text)
            FrFrameMeasure(m->wanted, text, FrSize{m->offeredWidth, m->offeredHeight});
    }

    // The margin depends on the language, so the layout is queued and then carried out at once.
    void OnLanguageChanged(FrParam) override {
        FrFrameQueueLayout(Frame());
        FrFrameUpdateLayout(Frame());
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != 0)
            return;
        if (n->code == CTLTEXTML_LINK_CLICK)
            OnLink(u32(n->first));
        else if (n->code == CTLTEXTML_FILTER && n->first)
            OnDecoded(reinterpret_cast<TArray<char16_t>*>(n->first));
    }

    // Has the control go through its filter step again. The log asks for this when a label or the
    // filter mode changes, because both are already worked into the rewritten text.
    u32 OnRedecode(FrParam) {
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            FrFrameSend(text, CTLTEXTML_MSG_REFILTER, 1, 0);
        return 0;
    }
    u32 OnGetOld(FrParam wparam) {
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = m_old;
        return 0;
    }
    u32 OnSetOld(FrParam wparam) {
        m_old = wparam ? 1 : 0;
        return 0;
    }
    u32 OnSetText(FrParam wparam) {
        const auto* t = reinterpret_cast<const GmChatLineText*>(wparam);
        if (t && t->coded)
            SetText(t->coded, t->channel);
        return 0;
    }

    static constexpr UiCtlMsgEntry<ChatLine> kMessages[] = {
        UiCtlAnswer(GM_CHAT_LINE_MSG_REDECODE, &ChatLine::OnRedecode),
        UiCtlAnswer(GM_CHAT_LINE_MSG_GET_OLD, &ChatLine::OnGetOld),
        UiCtlAnswer(GM_CHAT_LINE_MSG_SET_OLD, &ChatLine::OnSetOld),
        UiCtlAnswer(GM_CHAT_LINE_MSG_SET_TEXT, &ChatLine::OnSetText),
    };

private:
    void SetText(const TextWord* coded, u32 channel) {
        const TextWord* shown = channel == 13 ? TextConcat(TextEncodeId(kChannel13Prefix), coded) : coded;
        // Set before the text is sent, because OnDecoded reads it to decide on paragraphs, links
        // and colours.
        m_channel = channel;
        const FrHandle text = FrFrameGetChild(Frame(), 0);
        if (!text)
            return;
        // The accent colours the text, the text colour the links (the sender).
        FrFrameSend(text, CTLTEXTML_MSG_TEXT_COLOUR, GmChatChannelAccentColour(channel), 0);
        FrFrameSend(text, CTLTEXTML_MSG_LINK_COLOUR, GmChatChannelTextColour(channel), 0);
        FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(shown), 0);
    }

    // A plain function, since GmChatLineRewrite takes a function pointer; user is the address of
    // the line's frame handle. The parent fills the array while the notification runs. If nobody
    // does, the zero pushed here makes it a valid empty label.
    static void Label(u32 kind, TArray<char16_t>* out, void* user) {
        FrFrameNotifyParent(*static_cast<FrHandle*>(user), GM_CHAT_LINE_LABEL, kind, FrParam(out));
        if (out->Count() == 0)
            out->Push(0);
    }

    void OnDecoded(TArray<char16_t>* text) {
        if (text->Count() == 0 || (*text)[text->Count() - 1] != 0)
            text->Push(0);
        // The order matters: the rewrite turns the plain "<quote>" into counted ones, after which
        // the paragraph pass would not find it. Both passes clear m_links first, so the list ends
        // up matching the text from this decoding.
        GmChatLineStripParagraphs(text, m_channel, &m_links);
        FrHandle frame = Frame();
        GmChatLineRewrite(text, m_channel, &m_links, Label, &frame);
    }

    void OnLink(u32 id) {
        const FrHandle frame = Frame();
        // Id 1 is the sender's name. Its text is read back from the control, as m_links holds
        // template links alone.
        if (id == 1) {
            char16_t name[kNameChars + 1] = {};
            const CtlTextMlLinkText q{1, kNameChars};
            FrFrameSend(FrFrameGetChild(frame, 0), CTLTEXTML_MSG_LINK_TEXT, FrParam(&q), FrParam(name));
            // Ends the name even if the control filled all 255 places. The buffer is on the stack,
            // so the receiver must copy the name if it wants to keep it.
            name[kNameChars] = 0;
            FrFrameNotifyParent(frame, GM_CHAT_LINE_NAME_CLICKED, FrParam(name), 0);
            return;
        }
        // An id that is not in the list is ignored.
        for (const GmChatLink& link : m_links) {
            if (link.id != id)
                continue;
            ASSERT_MSG(link.kind < 2, "GmChatLog: link without a template kind");
            TArray<char16_t> code;
            Store(&code, link.code);
            // The event points at the local copy of the code and at the name inside m_links, so
            // receivers may use both during the broadcast but must copy what they keep. Returning
            // right after it means the loop does not touch m_links again.
            const GmChatTemplateEvent e{0, link.kind, &code, link.name.c_str()};
            FrMsgBroadcast(GM_CHAT_TEMPLATE_EVENT, FrParam(&e), 0);
            return;
        }
    }

    u32 m_channel = kChannelInitial;
    // 1 once the line's time has run out, or from the start for a line taken from the history. The
    // log hides such lines while it is not interactive.
    u32 m_old = 0;
    std::vector<GmChatLink> m_links;
};

// ---------------------------------------------------------------- log

constexpr u32 kViewStyle = 0x24880;
constexpr u32 kViewMouseSet = 17, kViewMouseClear = 40;
constexpr TextId kLabelSkills = 75648, kLabelEquipment = 75647;
constexpr TextId kChatLine = 1643, kObserverLine = 1644, kGuildLine = 36304, kNameWithTag = 2067;
constexpr u32 kGuildChannel = 1, kObserverChannel = 11;
constexpr u32 kMsgChatText = 0x1000007E, kMsgChatValue = 0x1000007F, kMsgChatName = 0x10000080,
              kMsgChatPlayer = 0x10000081, kMsgFilterMode = 0x1000013C, kMsgPref = 0x1000013D;
// Both ends are included: a change to preferences 4 to 10 makes the log check again which channels
// are hidden.
constexpr u32 kFirstHidePref = 4, kLastHidePref = 10;

// Sits on top of the list's own procedure to indent the lines by 12. Other messages must be passed
// on, or the list would stop working.
u32 ContentMarginsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MARGINS && lparam) {
        *reinterpret_cast<FrRect*>(lparam) = FrRect{12, 0, 0, 0};
        return 0;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The last scroll position is max - page + 1: with max 100 and page 20 it is 81. A page of 0
// counts as the end.
bool AtEnd(const CtlViewBarState& s) {
    return s.page == 0 || s.pos >= s.max - i32(s.page) + 1;
}

// Holds a view whose content is a list of ChatLine items, at most GM_CHAT_LOG_ITEMS of them; after
// that the oldest is used again. An item's id is also the id of its timer, and its user data is
// its channel. When not interactive, lines fade out with age; when interactive, they all show
// unless their channel is hidden.
class ChatLog : public UiCtlBase {
public:
    void OnAttach(FrParam) override { Build(); }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != 0)
            return;
        if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note->code == GM_CHAT_LINE_LABEL)
                GiveLabel(u32(note->first), reinterpret_cast<TArray<char16_t>*>(note->second));
            else if (note->code == GM_CHAT_LINE_NAME_CLICKED && note->first)
                FrFrameNotifyParent(Frame(), GM_CHAT_LOG_NAME_CLICKED, note->first, 0);
        } else if (n->code == CTL_VIEW_CONTENT_SIZE && n->first) {
            const auto* c = reinterpret_cast<const CtlViewSizeChange*>(n->first);
            // Follows new lines if the log stood at its end before the size changed, which is why
            // the old bar state is tested. With page 20 and max growing from 100 to 130, position
            // 81 moves to 111; position 50 would stay.
            if (AtEnd(c->vBefore))
                CtlViewSetScrollY(View(), c->vAfter.max - i32(c->vAfter.page) + 1);
        }
    }

    void OnTextReady(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrTextReady*>(wparam);
        if (!r || r->tag > 1 || !r->text)
            return;
        m_labels[r->tag] = r->text;
        // Lines rewritten earlier carry the previous label, or an empty one, and need another
        // pass.
        RelayLines();
    }

    void OnTimer(FrParam wparam) override {
        const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
        const FrHandle item = Item(id);
        if (!item)
            return;
        FrFrameSend(item, GM_CHAT_LINE_MSG_SET_OLD, 1, 0);
        // While interactive, the line is just marked old; SetInteractive(0) hides it later.
        if (!m_interactive && FrFrameIsValid(item))
            FrFrameFade(item, 0, 1.0f, 0.0f, GM_CHAT_FADE_SECONDS);
    }

    void OnLanguageChanged(FrParam) override { RequestLabels(); }

    u32 OnAdd(FrParam wparam) {
        if (const auto* a = reinterpret_cast<const GmChatLogAdd*>(wparam))
            AddLine(a->channel, a->coded, a->old);
        return 0;
    }
    u32 OnInteractive(FrParam wparam) {
        SetInteractive(wparam ? 1 : 0);
        return 0;
    }
    void OnChatText(FrParam w) {
        const auto* p = reinterpret_cast<const UiChatText*>(w);
        if (p && p->text)
            AddLine(p->channel, p->text, 0);
    }
    void OnChatValue(FrParam w) {
        const auto* p = reinterpret_cast<const UiChatValue*>(w);
        // Argument 10 is the sender and 11 the message. Both are tested before they are put
        // together, since AddLine sees the finished line alone.
        if (p && Readable(p->value) && Readable(p->text))
            AddLine(p->channel, TextEncodeIdArgs(kChatLine, {TextArgCoded(10, p->text), TextArgCoded(11, p->value)}),
                    0);
    }
    void OnChatName(FrParam w) {
        const auto* p = reinterpret_cast<const UiChatName*>(w);
        if (!p || !Readable(p->value) || !p->name)
            return;
        // With a prefix, name and prefix are first joined into a coded text, which then takes the
        // sender's place as argument 10. Without one, the name goes in as a plain string, argument
        // 7.
        if (p->prefix && p->prefix[0]) {
            const TextWord* who = TextEncodeIdArgs(kNameWithTag, {TextArgStr(7, p->name), TextArgStr(8, p->prefix)});
            AddLine(p->channel, TextEncodeIdArgs(kChatLine, {TextArgCoded(10, who), TextArgCoded(11, p->value)}), 0);
        } else {
            AddLine(p->channel, TextEncodeIdArgs(kChatLine, {TextArgStr(7, p->name), TextArgCoded(11, p->value)}), 0);
        }
    }
    void OnChatPlayer(FrParam w) {
        const auto* p = reinterpret_cast<const UiChatPlayer*>(w);
        if (!p || !Readable(p->value))
            return;
        // Channel 11 gets the observer wording just while observing; otherwise it falls through to
        // the ordinary one.
        const TextId text = p->channel == kObserverChannel && N().observing() ? kObserverLine
                            : p->channel == kGuildChannel                    ? kGuildLine
                                                                             : kChatLine;
        const TextWord* name = N().playerName(p->player);
        if (!name)
            return;
        AddLine(p->channel, TextEncodeIdArgs(text, {TextArgCoded(10, name), TextArgCoded(11, p->value)}), 0);
    }
    // The filter's result is stored in the rewritten text, so a new mode takes effect only by
    // decoding the lines again.
    void OnFilterMode(FrParam) { RelayLines(); }
    void OnPref(FrParam w) {
        const auto* p = reinterpret_cast<const u32*>(w);
        if (!p || p[0] < kFirstHidePref || p[0] > kLastHidePref)
            return;
        ForEachItem([](FrHandle item) {
            FrFrameFade(item, FR_FADE_RESTART, 1.0f, 1.0f, 0.0f);
            FrFrameEnable(item, N().channelHidden(FrFrameGetUserData(item)) ? 0 : 1);
        });
    }

    static constexpr UiCtlMsgEntry<ChatLog> kMessages[] = {
        UiCtlAnswer(GM_CHAT_LOG_MSG_INTERACTIVE, &ChatLog::OnInteractive),
        UiCtlAnswer(GM_CHAT_LOG_MSG_ADD, &ChatLog::OnAdd),
        UiCtlObserve(kMsgChatText, &ChatLog::OnChatText),
        UiCtlObserve(kMsgChatValue, &ChatLog::OnChatValue),
        UiCtlObserve(kMsgChatName, &ChatLog::OnChatName),
        UiCtlObserve(kMsgChatPlayer, &ChatLog::OnChatPlayer),
        UiCtlObserve(kMsgFilterMode, &ChatLog::OnFilterMode),
        UiCtlObserve(kMsgPref, &ChatLog::OnPref),
    };

    // The chat's texts come from the server: one that is not a coded text
    // is left out, not composed into a line.
    static bool Readable(const TextWord* coded) {
        // A missing text is dropped silently; one that is present but not valid is logged.
        if (!coded)
            return false;
        if (TextIsValidCoded(coded))
            return true;
        LogPrintfA(2, "Chat log: a line whose text is not a coded text is left out");
        return false;
    }

    void AddLine(u32 channel, const TextWord* coded, u32 old) {
        if (!LangIsTextLanguage(channel) || !Readable(coded))
            return;
        // The channel comes with the server's line.
        if (channel >= CT_CHANNEL_COUNT) {
            LogPrintfA(2, "Chat log: a line on channel %u, which does not exist, is left out", channel);
            return;
        }
        const FrHandle list = List();
        if (!list)
            return;
        ASSERT_MSG(m_items <= GM_CHAT_LOG_ITEMS, "GmChatLog: too many items");
        FrHandle item = 0;
        u32 id = 0;
        if (m_items < GM_CHAT_LOG_ITEMS) {
            // Ids run from 0 to m_items - 1 without gaps. The count goes up after the item is
            // known to be valid, so a failed attempt leaves its id free for the next line.
            id = m_items;
            const CtlFrameListItem add{0, id, GmChatLineProc, 0};
            item = CtlFrameListAddItem(list, &add);
            if (!item || !FrFrameIsValid(item))
                return;
            FrFrameSetMouseMask(item, 0, kAllButtons);
            ++m_items;
        } else {
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
            ASSERT_MSG(item != 0, "GmChatLog: no first item to reuse");
            CtlViewBarState s{};
            CtlViewGetScrollY(View(), &s);
            if (m_interactive && FrFrameIsEnabled(item) && !AtEnd(s)) {
                FrSize size{};
                FrFrameGetGeometry(item, nullptr, &size, nullptr, nullptr);
                CtlViewSetScrollY(View(), s.pos - i32(std::lround(size.height)));
            }
            // The item keeps its id and moves behind the newest line, so the first item in the
            // list stays the oldest.
            CtlFrameListMoveItem(list, id, CTL_FRAMELIST_LAST, 0);
        }
        const GmChatLineText text{coded, channel};
        FrFrameSend(item, GM_CHAT_LINE_MSG_SET_TEXT, FrParam(&text), 0);
        // Must be set each time, because a reused item still has the flag of its former line.
        FrFrameSend(item, GM_CHAT_LINE_MSG_SET_OLD, old, 0);
        // A line on a hidden channel is added all the same, so that it can appear when the
        // preference changes.
        FrFrameEnable(item, N().channelHidden(channel) ? 0 : 1);
        // Lines from the history start out invisible and show once the log becomes interactive.
        const float alpha = old ? 0.0f : 1.0f;
        FrFrameFade(item, FR_FADE_RESTART, alpha, alpha, 0.0f);
        if (!m_interactive) {
            CtlViewBarState s{};
            CtlViewGetScrollY(View(), &s);
            CtlViewSetScrollY(View(), s.max);
        }
        // OnPref and SetInteractive read the channel back from here to look up whether it is
        // hidden.
        FrFrameSetUserData(item, channel);
        FrFrameSetTimer(Frame(), id, GM_CHAT_LINE_SECONDS);
    }

    void SetInteractive(u32 interactive) {
        // Set first, because OnTimer and AddLine choose between fading and staying visible by it.
        m_interactive = interactive;
        const FrHandle view = View();
        const FrHandle list = List();
        if (view && list) {
            if (interactive) {
                FrFrameSetMouseMask(view, kViewMouseSet, kViewMouseClear);
                FrFrameSetMouseMask(list, kViewMouseSet, kViewMouseClear);
            } else {
                FrFrameSetMouseMask(list, 0, kAllButtons);
                FrFrameSetMouseMask(view, 0, kAllButtons);
            }
            FrFrameSend(view, CTL_VIEW_MSG_SHOW_BARS, interactive, 0);
        }
        ForEachItem([interactive](FrHandle item) {
            const bool hidden = N().channelHidden(FrFrameGetUserData(item)) != 0;
            if (interactive) {
                FrFrameFade(item, FR_FADE_RESTART, 1.0f, 1.0f, 0.0f);
                FrFrameEnable(item, hidden ? 0 : 1);
            } else {
                u32 old = 0;
                // The age flag is kept in the line itself, which writes it through the pointer
                // before the send returns.
                FrFrameSend(item, GM_CHAT_LINE_MSG_GET_OLD, FrParam(&old), 0);
                FrFrameEnable(item, !old && !hidden ? 1 : 0);
            }
        });
    }

    FrHandle View() const { return FrFrameGetChild(Frame(), 0); }
    FrHandle List() const {
        const FrHandle view = View();
        return view ? CtlViewGetContent(view) : 0;
    }

private:
    void Build() {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, kViewStyle, 0, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(view))
            return;
        if (const FrHandle list = CtlViewGetContent(view))
            FrFramePushProc(list, ContentMarginsProc, 0);
        u32 cursor = 0, channel = 0;
        while (const TextWord* line = N().nextLine(&cursor, &channel)) {
            AddLine(channel, line, 1);
            // Adding a line runs other frames' code. If the log's frame has gone meanwhile,
            // neither it nor this object may be used further.
            if (!FrFrameIsValid(frame))
                return;
        }
        // The history was added before the labels were known; OnTextReady has those lines
        // rewritten once the labels arrive. Subscribing comes last, so live lines land behind the
        // history.
        RequestLabels();
        for (u32 id : {u32(FR_MSG_LANGUAGE), kMsgChatText, kMsgChatValue, kMsgChatName, kMsgChatPlayer,
                       kMsgFilterMode, kMsgPref})
            FrFrameSubscribe(frame, id);
    }

    void RequestLabels() {
        // The tags 1 and 0 are the template kinds and the places in m_labels, so the three must
        // agree.
        FrFrameRequestText(Frame(), TextEncodeId(kLabelEquipment), 1);
        FrFrameRequestText(Frame(), TextEncodeId(kLabelSkills), 0);
    }

    void GiveLabel(u32 kind, TArray<char16_t>* out) {
        ASSERT_MSG(kind <= 1 && out, "GmChatLog: label request");
        // Before the label's text has arrived this stores an empty, zero-terminated string, which
        // GmChatLineRewrite accepts.
        Store(out, m_labels[kind]);
    }

    template <class F>
    void ForEachItem(F f) {
        const FrHandle list = List();
        if (!list)
            return;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            f(item);
            FrHandle next = 0;
            // Steps from the current id to the following item and updates the id on the way. The
            // callback has already run by then, so it must not remove or move its item. next
            // starts at 0, which ends the loop after the last item.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
    }

    void RelayLines() {
        ForEachItem([](FrHandle item) { FrFrameSend(item, GM_CHAT_LINE_MSG_REDECODE, 0, 0); });
    }

    FrHandle Item(u32 id) {
        const FrHandle list = List();
        // The check against m_items turns away ids that no line has yet.
        return list && id < m_items ? CtlFrameListGetItem(list, id) : 0;
    }

    u32 m_items = 0;
    u32 m_interactive = 0;
    std::u16string m_labels[2];
};

}  // namespace

const GmChatLogNeighbours* GmChatLogDefaultNeighbours() {
    return &s_defaults;
}

// The table is kept by pointer and not copied, so it must stay alive until another one, or null,
// is set.
void GmChatLogSetNeighbours(const GmChatLogNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

u32 GmChatLogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ChatLog>(msg, wparam, lparam);
}

u32 GmChatLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ChatLine>(msg, wparam, lparam);
}

// The record lives on the stack for the length of the send. A null text is dropped by the log.
void GmChatLogAddLine(FrHandle log, u32 channel, const TextWord* coded, u32 old) {
    const GmChatLogAdd add{channel, coded, old};
    FrFrameSend(log, GM_CHAT_LOG_MSG_ADD, FrParam(&add), 0);
}

void GmChatLogSetInteractive(FrHandle log, u32 interactive) {
    FrFrameSend(log, GM_CHAT_LOG_MSG_INTERACTIVE, interactive, 0);
}

FrHandle GmChatLogView(FrHandle log) {
    return log ? FrFrameGetChild(log, 0) : 0;
}

FrHandle GmChatLogList(FrHandle log) {
    const FrHandle view = GmChatLogView(log);
    return view ? CtlViewGetContent(view) : 0;
}
