/*
 * Turns a link kind and its values into a web address, and runs a control whose text button opens
 * that address. The setter messages go through SetLink, which checks the values, stores them in
 * the frame's WebLink and refreshes the button's tooltip. The address is not stored: tooltip and
 * click both rebuild it through UiWebLinkAddress, so they agree. The button is child 0 and is
 * looked up on each use, because it may be missing.
 */
#include "Ui/Controls/UiCtlWebLink.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Controls/UiTip.h"

namespace {

constexpr u32 kQuests = 1440, kLastMap = 876, kSkills = 3410, kLastProfession = 10;
constexpr u32 kDefaultAddress = 4;
constexpr TextId kDefaultLabel = 3;
constexpr u32 kButtonStyle = FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;

// State of one control, allocated on attach and freed on detach. The guild array holds a
// terminated copy of the name for a guild link and is empty for the other kinds.
struct WebLink {
    FrHandle frame = 0;
    u32 ready = 1;
    u32 kind = UI_LINK_NONE;
    TArray<char16_t> guild;
    u32 first = 0, second = 0;
};

// UI_LINK_NONE falls into the default case and asserts, which is why RefreshTip and Open return
// early for it. Map and profession limits are inclusive, quest and skill limits exclusive: map 876
// passes, quest 1440 does not.
void CheckLink(const UiWebLink& l) {
    switch (l.kind) {
    case UI_LINK_ADDRESS:
        ASSERT_MSG(l.first >= 1 && l.first <= OS_URL_ENTRIES, "web link address number");
        break;
    case UI_LINK_QUEST:
        ASSERT_MSG(l.first < kQuests, "web link quest");
        break;
    case UI_LINK_GUILD:
        ASSERT_MSG(l.guild && l.guild[0], "web link guild name");
        break;
    case UI_LINK_MAP:
        ASSERT_MSG(l.first <= kLastMap && l.second <= 1, "web link map");
        break;
    case UI_LINK_SKILL:
        ASSERT_MSG(l.first < kSkills, "web link skill");
        break;
    case UI_LINK_PROFESSION:
        ASSERT_MSG(l.first <= kLastProfession, "web link profession");
        break;
    default:
        ASSERT_MSG(false, "web link kind");
    }
}

// Spaces become underscores before the escaping, so "My Guild" reaches the encoder as "My_Guild".
// The final print cuts to the buffer: with 256 bytes, the six-character prefix and the terminator
// leave 249 for the escaped name.
void GuildPage(const char16_t* name, char* out, u32 size) {
    std::u16string spaced(name);
    for (char16_t& c : spaced)
        if (c == u' ')
            c = u'_';
    // Surrogate pairs become one four-byte character.
    const std::string utf8 = OsWideToUtf8(spaced);
    char escaped[UI_WEBLINK_ADDRESS_SIZE];
    OsUrlEncode(utf8.c_str(), sizeof escaped, escaped);
    std::snprintf(out, size, "Guild:%s", escaped);
}

// The result borrows the guild pointer, so it holds only until the array next changes. Use it at
// once and don't keep it.
UiWebLink LinkOf(const WebLink* w) {
    return UiWebLink{w->kind, w->guild.Count() ? w->guild.Ptr() : u"", w->first, w->second};
}

void RefreshTip(WebLink* w) {
    const FrHandle button = FrFrameGetChild(w->frame, 0);
    if (!button || w->kind == UI_LINK_NONE)
        return;
    char address[UI_WEBLINK_ADDRESS_SIZE];
    UiWebLinkAddress(LinkOf(w), address);
    char shown[UI_WEBLINK_ADDRESS_SIZE];
    UiWebLinkTipText(address, shown, sizeof shown);
    // Escaped addresses are plain ASCII.
    char16_t wide[UI_WEBLINK_ADDRESS_SIZE];
    u32 i = 0;
    // Going through u8 stops sign extension where char is signed: byte 0xC3 would otherwise become
    // 0xFFC3. The text is never longer than the address, so the equally sized wide buffer has room
    // for the terminator.
    for (; shown[i]; ++i)
        wide[i] = char16_t(u8(shown[i]));
    wide[i] = 0;
    const TextWord* coded =
        TextEncodeIdArgs(UI_WEBLINK_TIP_TEXT, {TextArgStr(TEXT_ARG_STR_FIRST, wide)});
    // The size is in bytes and includes the terminating word, hence the + 1 before the
    // multiplication.
    FrFrameSetTip(button, UI_WEBLINK_TIP_STYLE, UiTipProc, coded,
                  (TextCodedLen(coded) + 1) * sizeof(TextWord));
}

// The values are checked before a field changes. For a guild link, guild must not point into
// w->guild, which is emptied before the copy is made; other kinds may pass null.
void SetLink(WebLink* w, u32 kind, const char16_t* guild, u32 first, u32 second) {
    CheckLink(UiWebLink{kind, guild, first, second});
    // A new kind starts from nothing.
    w->kind = kind;
    w->guild.SetCount(0);
    w->first = first;
    w->second = second;
    if (kind == UI_LINK_GUILD) {
        w->guild.SetChunk(128);
        for (const char16_t* p = guild; *p; ++p)
            w->guild.Push(*p);
        // The terminator lets LinkOf hand the array out as a plain string.
        w->guild.Push(0);
    }
    RefreshTip(w);
}

void Open(WebLink* w) {
    if (w->kind == UI_LINK_NONE)
        return;
    char address[UI_WEBLINK_ADDRESS_SIZE];
    UiWebLinkAddress(LinkOf(w), address);
    UiSvc().openUrlString(address);
}

WebLink* Of(const FrMessage* msg) {
    auto* w = static_cast<WebLink*>(*msg->instance);
    ASSERT_MSG(w, "web link without controller");
    return w;
}

}  // namespace

void UiWebLinkPageName(const UiWebLink& link, char* out, u32 size) {
    ASSERT(out && size);
    CheckLink(link);
    switch (link.kind) {
    case UI_LINK_QUEST:
        std::snprintf(out, size, "Game_link:Quest_%u", link.first);
        break;
    case UI_LINK_GUILD:
        GuildPage(link.guild, out, size);
        break;
    // The second value picks the page family, and the map's own type then splits it. Map 5 with
    // second 0 gives "Game_link:Outpost_5"; with second 1 it gives Explorable_5 for map type 2 and
    // Mission_5 for other types.
    case UI_LINK_MAP:
        if (!link.second)
            std::snprintf(out, size, "Game_link:Outpost_%u", link.first);
        else if (UiSvc().missionGet(link.first)->mapType == 2)
            std::snprintf(out, size, "Game_link:Explorable_%u", link.first);
        else
            std::snprintf(out, size, "Game_link:Mission_%u", link.first);
        break;
    case UI_LINK_SKILL:
        std::snprintf(out, size, "Game_link:Skill_%u", link.first);
        break;
    case UI_LINK_PROFESSION:
        std::snprintf(out, size, "Game_link:Skills_for_profession_%u", link.first);
        break;
    // An address number has no page name, so the result is an empty string.
    default:
        out[0] = 0;
        break;
    }
}

// The output must hold UI_WEBLINK_ADDRESS_SIZE bytes, as no size is passed. Page links are
// range-checked inside UiWebLinkPageName, so only the numbered branch checks here.
void UiWebLinkAddress(const UiWebLink& link, char* out) {
    if (link.kind == UI_LINK_ADDRESS) {
        CheckLink(link);
        OsUrlGet(link.first, UI_WEBLINK_ADDRESS_SIZE, out);
    } else {
        char page[UI_WEBLINK_ADDRESS_SIZE];
        UiWebLinkPageName(link, page, sizeof page);
        OsUrlFormat(OS_URL_WIKI, page, UI_WEBLINK_ADDRESS_SIZE, out);
    }
    ASSERT_MSG(out[0], "empty web address");
}

void UiWebLinkTipText(const char* address, char* out, u32 size) {
    ASSERT(address && out && size);
    // Our table's addresses are https; either scheme is left off.
    const char* p = address;
    if (std::strncmp(p, "http://", 7) == 0)
        p += 7;
    else if (std::strncmp(p, "https://", 8) == 0)
        p += 8;
    size_t n = std::strlen(p);
    // The wiki test gets the full address, but the slash search starts after the scheme; otherwise
    // it would stop at the scheme's own slashes. "host/page" is cut to "host".
    if (UiSvc().urlIsWiki(address))
        if (const char* slash = std::strchr(p, '/'))
            n = size_t(slash - p);
    // Overlong text is cut to leave room for the terminator.
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, p, n);
    out[n] = 0;
}

u32 UiCtlWebLinkProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second web link controller");
        auto* w = new (MEMALLOC(sizeof(WebLink), MEM_FLAG_ZERO)) WebLink();
        w->frame = frame;
        *msg->instance = w;
        // The instance is set before passing on, so messages arriving meanwhile find it. Passing
        // on or creating the button may destroy the frame, and detach then frees w; each validity
        // check must therefore come before w is used again.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameCreate(frame, kButtonStyle, 0, CtlTextBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kDefaultLabel)), nullptr);
        if (!FrFrameIsValid(frame))
            return r;
        // Must follow the button's creation: RefreshTip sets the tooltip on child 0 and does
        // nothing without it.
        SetLink(w, UI_LINK_ADDRESS, nullptr, kDefaultAddress, 0);
        FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
        return r;
    }
    case FR_MSG_DETACH: {
        auto* w = CtlTakeInstance<WebLink>(msg, "web link without controller");
        // The object was built by placement new in MEMALLOC memory, so the destructor, which
        // releases the guild array, and the free are separate steps.
        w->~WebLink();
        MemFree(w);
        break;
    }
    case FR_MSG_LANGUAGE:
        RefreshTip(Of(msg));
        break;
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Notes from other senders are left to the base.
        if (n->sender != FrFrameGetChild(frame, 0))
            break;
        if (n->code == CTL_TEXTBTN_CLICKED) {
            Open(Of(msg));
            return 0;
        }
        // The button's note is sent on to the parent under this control's own code, with its first
        // value kept.
        if (n->code == CTL_TEXTBTN_DISPLAYED) {
            FrFrameNotifyParent(frame, UI_WEBLINK_OPENED_NOTE, n->first, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (const FrHandle button = FrFrameGetChild(frame, 0)) {
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            MarginsPlace(button, MARGINS_LEFT | MARGINS_FILL_HEIGHT | MARGINS_CONSUME_WIDTH, &r,
                         nullptr);
        }
        break;
    }
    // The control wants what its button wants, plus 8 in height when style bit 0x400 is set.
    // Without a button the wanted size is left untouched.
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (const FrHandle button = FrFrameGetChild(frame, 0)) {
            FrFrameMeasure(m->wanted, button, FrSize{m->offeredWidth, m->offeredHeight});
            if (msg->style & 0x400)
                m->wanted->height += 8;
        }
        return 0;
    }
    case UI_WEBLINK_MSG_ADDRESS:
        SetLink(Of(msg), UI_LINK_ADDRESS, nullptr, u32(wparam), 0);
        return 0;
    case UI_WEBLINK_MSG_QUEST:
        SetLink(Of(msg), UI_LINK_QUEST, nullptr, u32(wparam), 0);
        return 0;
    case UI_WEBLINK_MSG_GUILD:
        SetLink(Of(msg), UI_LINK_GUILD, reinterpret_cast<const char16_t*>(wparam), 0, 0);
        return 0;
    case UI_WEBLINK_MSG_MAP:
        SetLink(Of(msg), UI_LINK_MAP, nullptr, u32(wparam), u32(lparam));
        return 0;
    case UI_WEBLINK_MSG_SKILL:
        SetLink(Of(msg), UI_LINK_SKILL, nullptr, u32(wparam), 0);
        return 0;
    case UI_WEBLINK_MSG_PROFESSION:
        SetLink(Of(msg), UI_LINK_PROFESSION, nullptr, u32(wparam), 0);
        return 0;
    // The caller's array ends up terminated in both cases: a three-character label gives a count
    // of 4, a missing button a count of 1.
    case UI_WEBLINK_MSG_GET_LABEL: {
        auto* out = reinterpret_cast<TArray<char16_t>*>(wparam);
        ASSERT(out);
        out->SetCount(0);
        if (const FrHandle button = FrFrameGetChild(frame, 0)) {
            const u32 n = CtlTextBtnGetLength(button);
            out->SetCount(n + 1);
            CtlTextBtnGetText(button, out->Ptr(), n + 1);
        } else {
            out->Push(0);
        }
        return 0;
    }
    case UI_WEBLINK_MSG_GET_READY:
        *reinterpret_cast<u32*>(wparam) = Of(msg)->ready;
        return 0;
    case UI_WEBLINK_MSG_SET_LABEL:
        if (const FrHandle button = FrFrameGetChild(frame, 0))
            CtlTextBtnSetText(button, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
