// The score summary, the score boxes and their tray.
#include "Ui/PartyAgents/Competitive/ScoreBox.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"

namespace {

constexpr u32 kAllButtons = ~0u;
constexpr u32 kTextFlags = 8;
constexpr float kPulseMin = 24;

// A server text: null, empty or malformed counts as none; the copy is
// terminated even when the source fills its field.
std::vector<TextWord> Readable(const char16_t* text, size_t limit, const char* what) {
    std::vector<TextWord> out;
    if (!text)
        return out;
    size_t n = 0;
    // The limit is tested before the character is read, so a field filled to its end isn't read
    // past. With a limit of 4 and four non-zero characters, n stops at 4 and the copy holds five
    // words with its terminator.
    while (n < limit && text[n])
        ++n;
    if (!n)
        return out;
    out.assign(text, text + n);
    out.push_back(0);
    if (!TextIsValidCoded(out.data())) {
        LogPrintfA(2, "Score: malformed %s text left out", what);
        out.clear();
    }
    return out;
}

// The attach message carries a pointer to the creation parameter.
FrParam Creation(FrParam wparam) {
    // A null attach parameter becomes 0: ReadSummary turns that into an empty payload, while
    // Box::OnAttach asserts on it.
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

constexpr size_t kPointerText = 4096;  // a summary text longer than this is cut

// The summary's payload arrives from the game view as the character
// client's event.
struct SummaryPayload {
    u32 colour[2];
    std::vector<TextWord> text[2];
};

// The texts are copied out of the event, so the payload stays usable after the event is gone. A
// null event leaves both colours 0 and both texts empty, which Build handles as the headline form.
SummaryPayload ReadSummary(FrParam wparam) {
    SummaryPayload p{};
    if (const auto* e = reinterpret_cast<const Event193*>(wparam)) {
        p.colour[0] = e->a;
        p.colour[1] = e->b;
        p.text[0] = Readable(e->text1, kPointerText, "summary");
        p.text[1] = Readable(e->text2, kPointerText, "summary");
    }
    return p;
}

u32 LightColour(u32 index) {
    return ConstTeamColorLight(index ? index : 7);
}

// Returns child `id`, making it on first use; style, font and flags are applied only at creation,
// so an existing child keeps its own. A 0 result can mean that the parent went away during
// creation, so callers test the parent again before using it.
FrHandle TextChild(FrHandle parent, u32 id, u32 style, u32 font) {
    FrHandle t = FrFrameGetChild(parent, id);
    if (t)
        return t;
    t = FrFrameCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (!FrFrameIsValid(parent) || !FrFrameIsValid(t))
        return 0;
    FrFrameSetFont(t, font);
    FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
    return t;
}

// The message carries the address of this function's own parameter, which is valid only until the
// send returns.
void SetColour(FrHandle t, u32 argb) {
    FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&argb), 0);
}

void DestroyChild(FrHandle parent, u32 id) {
    if (const FrHandle c = FrFrameGetChild(parent, id))
        FrFrameDestroy(c);
}

// A missing child measures as 0 by 0, so layout code can add and compare heights without testing
// each handle.
FrSize MeasureChild(FrHandle f, FrSize offered) {
    FrSize s{};
    if (f)
        FrFrameMeasure(&s, f, offered);
    return s;
}

// Destroys child `id` and makes it anew as the pulse effect; null when the
// parent or the effect went away.
FrHandle Pulse(FrHandle parent, u32 id, u32 style, float size) {
    DestroyChild(parent, id);
    if (!FrFrameIsValid(parent))
        return 0;
    // The effect gets its size by address, so this local has to outlive the create call.
    const float param = size;
    const FrHandle e = FrFrameCreate(parent, style, id, ScoreNeighboursInUse().pulseProc, FrParam(&param), nullptr);
    return FrFrameIsValid(parent) && FrFrameIsValid(e) ? e : 0;
}

// ---------------------------------------------------------------- summary

class Summary : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const SummaryPayload p = ReadSummary(Creation(wparam));
        Build(p);
        // Building creates child frames, so the frame is tested again before the members are
        // written.
        if (!FrFrameIsValid(Frame()))
            return;
        m_copy[0] = p.text[0];
        m_copy[1] = p.text[1];
        FrFrameSetMouseMask(Frame(), 0, kAllButtons);
    }

    // Shows the new texts first, then compares them with the copies of the previous ones to choose
    // which team pulses, and stores the new copies last. Storing them earlier would make the
    // comparison always equal and no team would pulse.
    u32 OnUpdate64(FrParam wparam) {
        const SummaryPayload p = ReadSummary(wparam);
        // The handle is taken into a local so that it can still be tested after Build without
        // going through the object.
        const FrHandle frame = Frame();
        Build(p);
        if (!FrFrameIsValid(frame))
            return 0;
        if (p.colour[0] || p.colour[1])
            for (u32 k = 0; k < 2; ++k)
                if (!p.text[k].empty() && !m_copy[k].empty() && p.text[k] != m_copy[k]) {
                    PulseTeam(k);
                    if (!FrFrameIsValid(frame))
                        return 0;
                }
        m_copy[0] = p.text[0];
        m_copy[1] = p.text[1];
        FrFrameQueueLayout(frame);
        return 0;
    }

    // The headline lies at y = 0 and the two team texts sit side by side from y = h4 on, each half
    // the width. Both get the taller one's height: 20 and 30 make two rectangles 30 high. Missing
    // children count as height 0.
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float W = r->clientWidth, H = r->clientHeight;
        const FrHandle c0 = FrFrameGetChild(frame, SCORE_SUMMARY_TEAM_0);
        const FrHandle c1 = FrFrameGetChild(frame, SCORE_SUMMARY_TEAM_1);
        const FrHandle c4 = FrFrameGetChild(frame, SCORE_SUMMARY_HEADLINE);
        const FrSize offered{W, H};
        const float h0 = MeasureChild(c0, offered).height, h1 = MeasureChild(c1, offered).height;
        const float h4 = MeasureChild(c4, offered).height;
        if (c4)
            FrFrameSetRect(c4, FrPoint{0, 0}, FrSize{W, h4});
        const float h = std::max(h0, h1);
        if (c0)
            FrFrameSetRect(c0, FrPoint{0, h4}, FrSize{W / 2, h});
        if (c1)
            FrFrameSetRect(c1, FrPoint{W / 2, h4}, FrSize{W / 2, h});
    }

    // Must add up the same heights as OnResized, or the summary would ask for a different height
    // than it lays out. The width wanted is the width offered.
    void Measure(const FrMeasureRecord* m) const {
        const FrHandle frame = Frame();
        const FrSize offered{m->offeredWidth, m->offeredHeight};
        const float h0 = MeasureChild(FrFrameGetChild(frame, SCORE_SUMMARY_TEAM_0), offered).height;
        const float h1 = MeasureChild(FrFrameGetChild(frame, SCORE_SUMMARY_TEAM_1), offered).height;
        const float h4 = MeasureChild(FrFrameGetChild(frame, SCORE_SUMMARY_HEADLINE), offered).height;
        *m->wanted = FrSize{m->offeredWidth, h4 + std::max(h0, h1)};
    }

    static constexpr UiCtlMsgEntry<Summary> kMessages[] = {
        UiCtlAnswer(64, &Summary::OnUpdate64),
    };

private:
    // Either colour being non-zero selects the two-team form; both zero selects the headline,
    // which shows the first text and ignores the second. An empty text leaves what the child
    // already shows, and a zero colour in the two-team form leaves that child's colour.
    void Build(const SummaryPayload& p) {
        const FrHandle frame = Frame();
        if (p.colour[0] || p.colour[1]) {
            static constexpr u32 kStyle[2] = {0x28B00, 0x2A300};
            for (u32 k = 0; k < 2; ++k) {
                // The loop index doubles as the child id, and PulseTeam relies on the same
                // numbering, with its effects at k + 2.
                const FrHandle t = TextChild(frame, k, kStyle[k], 10);
                if (!FrFrameIsValid(frame))
                    return;
                if (!t)
                    continue;
                if (!p.text[k].empty())
                    CtlTextSetText(t, p.text[k].data());
                if (p.colour[k])
                    SetColour(t, LightColour(p.colour[k]));
            }
            return;
        }
        DestroyChild(frame, SCORE_SUMMARY_TEAM_0);
        DestroyChild(frame, SCORE_SUMMARY_TEAM_1);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle t = TextChild(frame, SCORE_SUMMARY_HEADLINE, 0x29300, 8);
        if (!t)
            return;
        if (!p.text[0].empty())
            CtlTextSetText(t, p.text[0].data());
        SetColour(t, 0xFFFFFFFF);
    }

    // Centres the effect 12 units inside the team text's outer edge: for a text at x = 100 and 200
    // wide, team 0 gets x = 112 and team 1 gets x = 288. The effect's size is twice the text
    // height, taken as at least 24, so a height of 18 gives 48 and one of 30 gives 60.
    void PulseTeam(u32 k) {
        const FrHandle frame = Frame();
        const FrHandle t = FrFrameGetChild(frame, k);
        if (!t)
            return;
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(t, &pos, &size, nullptr, nullptr);
        const FrHandle e = Pulse(frame, k + 2, 0x20, 2 * std::max(size.height, kPulseMin));
        if (!e)
            return;
        const float x = k == 0 ? pos.x + 12 : pos.x + size.width - 12;
        FrFrameSetRect(e, FrPoint{x, pos.y + size.height / 2}, FrSize{1, 1});
    }

    std::vector<TextWord> m_copy[2];
};


// ---------------------------------------------------------------- box

HFrameImageList s_icons = nullptr;

constexpr u32 kIconCells = 18;
constexpr float kIcon = 52;
constexpr float kCellW = 150, kCellH = 100, kGap = 8;
constexpr u32 kIconOp = 7, kIconStage = 18, kIconFlags = 992;

// Cells 11 to 13 and 15 are left out although they lie within the list; Icon removes the icon
// child for them.
bool IconShown(u32 icon) {
    return icon <= 10 || icon == 14 || icon == 16 || icon == 17;
}

// Makes a material for one icon cell, tinted with the team's colour adjustment, and fills in where
// the cell lies in its texture. The caller owns the result and must close it; null means no icon
// list, a cell out of range or no texture.
HGrMaterial IconMaterial(u32 icon, u32 team, FrSize* uvSize, FrPoint* uvOrigin) {
    if (!s_icons || icon >= kIconCells)
        return nullptr;
    const FrGraphicsOps& gr = FrGr();
    HGrTexture t = FrImageListGetImageRect(s_icons, icon, uvSize, uvOrigin);
    if (!t)
        return nullptr;
    ColorAdjust adj{};
    ConstTeamColorAdjust(team ? team : 7, &adj);  // 0 is not a team colour: the grey one's
    // The brightness travels as its raw bits in an integer argument; an ordinary conversion would
    // change the value.
    gr.textureAddLevel(t, std::bit_cast<u32>(adj.brightness), adj.contrast, adj.hue, adj.saturation,
                       adj.lightness);
    HGrMaterial m = gr.materialCreate(1, &t, &kIconOp, &kIconStage, nullptr, nullptr, kIconFlags, 0);
    // Gives up this function's own texture handle once the material has been made from it.
    HandleClose(t);
    return m;
}

// One score box: an optional panel, a clock, a main text, an icon and a sub text, each present or
// absent according to the last record. Apply creates and removes these parts, Arrange both
// measures and places them, and Clock keeps the time current through timer 0.
class Box : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        FrFrameSetMouseMask(Frame(), 0, kAllButtons);
        const auto* e = reinterpret_cast<const MsCliScoreEvent*>(Creation(wparam));
        ASSERT_MSG(e && e->fields, "ScoreBox: no record");
        // The id has to be set before Apply, because Clock asks for the time by it.
        m_id = e->index;
        Apply(*e->fields, false);
    }

    // An update replaces the id as well as the contents, and a changed main text may pulse here,
    // which it doesn't on attach. An event without fields is ignored.
    u32 OnUpdate64(FrParam wparam) {
        const auto* e = reinterpret_cast<const MsCliScoreEvent*>(wparam);
        if (!e || !e->fields)
            return 0;
        m_id = e->index;
        Apply(*e->fields, true);
        return 0;
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t && t->id == 0)
            Clock(false);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        Arrange(&rect, nullptr);
    }

    // Passing a size makes Arrange add up what the parts need without moving any of them.
    void Measure(const FrMeasureRecord* m) {
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Arrange(&rect, &size);
        *m->wanted = size;
    }

    static constexpr UiCtlMsgEntry<Box> kMessages[] = {
        UiCtlAnswer(64, &Box::OnUpdate64),
    };

private:
    // Brings the box in line with a record: flag 4 adds the panel, flag 2 the clock and flag 1
    // picks font 10 instead of 0 for the main text. Creating or destroying a part is followed by a
    // test of the frame, since the rest must not run on a box that has gone.
    void Apply(const MsCliScoreFields& f, bool pulse) {
        const FrHandle frame = Frame();
        // 1. The panel.
        if ((f.flags & 4) && !m_panel) {
            // The push returns the index that the later pop needs. Testing m_panel keeps repeated
            // records with flag 4 from stacking a second panel.
            m_panelIndex = FrFramePushProc(frame, UiCtlTipProc, 0);
            m_panel = true;
            FrFrameQueueLayout(frame);
        } else if (!(f.flags & 4) && m_panel) {
            FrFramePopProc(frame, m_panelIndex);
            m_panel = false;
            FrFrameQueueLayout(frame);
        }
        // 2. The clock.
        FrFrameKillTimer(frame, 0);
        if (f.flags & 2) {
            m_shown = 0;
            if (!TextChild(frame, SCORE_BOX_CLOCK, 0x20300, 8) || !FrFrameIsValid(frame))
                return;
            Clock(true);
        } else {
            DestroyChild(frame, SCORE_BOX_CLOCK);
        }
        if (!FrFrameIsValid(frame))
            return;
        // 3. The main text.
        const std::vector<TextWord> main = Readable(f.text2, std::size(f.text2), "score box");
        if (!main.empty()) {
            FrHandle t = FrFrameGetChild(frame, SCORE_BOX_MAIN);
            // A newly made text counts as changed; an existing one is compared with its stored
            // text below, which has to happen before CtlTextSetText replaces it.
            bool changed = !t;
            if (!t) {
                t = FrFrameCreate(frame, 0x8300, SCORE_BOX_MAIN, CtlTextProc, 0, nullptr);
                if (!FrFrameIsValid(frame))
                    return;
                if (!FrFrameIsValid(t))
                    t = 0;
                else
                    FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
            } else {
                TArray<char16_t> stored;
                FrFrameSend(t, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&stored));
                // The size of `main` includes its terminator, so the stored count matches only if
                // it includes one too. Comparing the counts first also keeps std::equal from
                // reading past the stored text.
                changed = stored.Count() != main.size() ||
                          !std::equal(main.begin(), main.end(), reinterpret_cast<const TextWord*>(stored.Ptr()));
            }
            if (t) {
                CtlTextSetText(t, main.data());
                SetColour(t, f.values[0]);
                const u32 font = (f.flags & 1) ? 10 : 0;
                FrFrameSetFont(t, font);
                if (pulse && changed) {
                    // The effect is only created here, at twice the font's height; Arrange gives
                    // it its rectangle during the layout that the tray queues after passing on a
                    // record.
                    const FrHandle p = Pulse(frame, SCORE_BOX_PULSE, 0x100, 2 * FrFontGetHeight(font));
                    if (!FrFrameIsValid(frame))
                        return;
                    if (p)
                        FrFrameSetLayer(p, 1);
                }
            }
        } else {
            DestroyChild(frame, SCORE_BOX_MAIN);
        }
        if (!FrFrameIsValid(frame))
            return;
        // 4. The icon.
        Icon(f.values[1], f.values[2]);
        if (!FrFrameIsValid(frame))
            return;
        // 5. The sub text.
        const std::vector<TextWord> sub = Readable(f.text1, std::size(f.text1), "score box");
        if (!sub.empty()) {
            if (const FrHandle t = TextChild(frame, SCORE_BOX_SUB, 0x1300, 8)) {
                CtlTextSetText(t, sub.data());
                SetColour(t, f.value);
            }
        } else {
            DestroyChild(frame, SCORE_BOX_SUB);
        }
    }

    // The material is made before the child is looked up, so an icon that can't be shown removes
    // the child instead of leaving the previous picture. The local material handle is closed on
    // both paths that obtain one.
    void Icon(u32 icon, u32 team) {
        const FrHandle frame = Frame();
        FrSize uvSize{};
        FrPoint uvOrigin{};
        HGrMaterial m = IconShown(icon) ? IconMaterial(icon, team, &uvSize, &uvOrigin) : nullptr;
        if (!m) {
            DestroyChild(frame, SCORE_BOX_ICON);
            return;
        }
        FrHandle img = FrFrameGetChild(frame, SCORE_BOX_ICON);
        if (!img) {
            img = FrFrameCreate(frame, 0x300, SCORE_BOX_ICON, CtlImgProc, 0, nullptr);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(img)) {
                HandleClose(m);
                return;
            }
        }
        // The record carries the cell's size and origin within the texture, with a fixed drawn
        // size of 52 by 52.
        const CtlImgRecord r{m, {uvSize.width, uvSize.height}, {uvOrigin.x, uvOrigin.y}, {kIcon, kIcon}};
        FrFrameSend(img, CTL_IMG_MSG_SET_IMAGE, FrParam(&r), 0);
        HandleClose(m);
    }

    // Milliseconds are cut to whole seconds, so 61999 gives 61. The text is rewritten only when
    // that number changes; `force` covers a new clock whose time is 0 seconds, which equals the
    // reset m_shown.
    void Clock(bool force) {
        const FrHandle frame = Frame();
        const u32 seconds = ScoreNeighboursInUse().boxTimeMs(m_id) / 1000;
        if (force || seconds != m_shown) {
            m_shown = seconds;
            if (const FrHandle t = FrFrameGetChild(frame, SCORE_BOX_CLOCK))
                CtlTextSetText(t, ConstTimeFormatHms(seconds));
        }
        // Each run sets the timer again, so the time is polled about twice a second until Apply
        // kills the timer.
        if (FrFrameIsValid(frame))
            FrFrameSetTimer(frame, 0, 0.5f);
    }

    // Placement, or with `size` the measure of the same arrangement.
    void Arrange(FrRect* rect, FrSize* size) {
        // The sub text takes its strip first, and the main text or clock shares what remains with
        // the icon. The measuring branches must follow the placing ones, or the size reported
        // won't match the layout.
        const FrHandle frame = Frame();
        const FrHandle sub = FrFrameGetChild(frame, SCORE_BOX_SUB);
        const FrHandle main = FrFrameGetChild(frame, SCORE_BOX_MAIN);
        // The main text takes the clock's place when both exist, and the pulse is looked up only
        // with a main text, as it is drawn around that.
        const FrHandle text = main ? main : FrFrameGetChild(frame, SCORE_BOX_CLOCK);
        const FrHandle icon = FrFrameGetChild(frame, SCORE_BOX_ICON);
        const FrHandle pulse = main ? FrFrameGetChild(frame, SCORE_BOX_PULSE) : 0;
        if (sub) {
            if (size) {
                MarginsMeasure(sub, 0x130, rect, size, nullptr);
                MarginsInsetRectSum(0x10, rect, 4, size);
            } else {
                MarginsPlace(sub, 0x130, rect, nullptr);
                MarginsInsetRect(0x10, rect, 4);
            }
        }
        MarginsSizeSpec square{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kIcon, kIcon, 0, 0, 0, 0};
        if (size) {
            if (text && icon) {
                // The text is measured in a copy narrowed by the icon's 52 units, leaving the
                // caller's rectangle as it was. A text of 60 by 20 then adds 52 to the height and
                // needs a width of 112.
                FrRect r = *rect;
                MarginsInsetRect(4, &r, kIcon);
                FrSize m{};
                MarginsMeasure(text, 0x14, &r, &m, nullptr);
                size->height += std::max(m.height, kIcon);
                size->width = std::max(size->width, m.width + kIcon);
            } else if (text) {
                MarginsMeasure(text, 0x112, rect, size, nullptr);
            } else if (icon) {
                size->height += kIcon;
                size->width = std::max(size->width, kIcon);
            }
            return;
        }
        if (!text) {
            if (icon)
                MarginsPlace(icon, 0x112, rect, &square);
            return;
        }
        const float w = rect->right - rect->left, h = rect->top - rect->bottom;
        if (icon) {
            // With a panel the text is measured in the width left beside the icon, never below 0;
            // without one it is offered a zero size.
            const FrSize offered = m_panel ? FrSize{std::max(0.0f, w - kIcon), h} : FrSize{0, 0};
            const FrSize m = MeasureChild(text, offered);
            // With w = 150 and a text 60 wide the cut is 45, which centres the text alone. The
            // panel takes off another 26, giving 19, half of the 38 units that text and icon
            // together leave free, so the pair is centred.
            float cut = (w - m.width) / 2;
            if (m_panel)
                cut -= kIcon / 2;
            // A text wider than the box overhangs both sides alike.
            MarginsInsetRect(4, rect, cut);
            MarginsSizeSpec ts{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, m.width, m.height, 0, 0, 0, 0};
            // Text and icon are placed through one working copy, in that order, while `rect` keeps
            // the full area for the inset by the taller of the two.
            FrRect line = *rect;
            MarginsPlace(text, 0x94, &line, &ts);
            // Placing the text fills in the position and resulting size in `ts`, so the pulse can
            // be laid over it only afterwards.
            if (pulse)
                FrFrameSetRect(pulse, FrPoint{ts.x, ts.y}, FrSize{ts.resultWidth, ts.resultHeight});
            MarginsPlace(icon, 0x94, &line, &square);
            MarginsInsetRect(0x10, rect, std::max(ts.resultHeight, kIcon));
            return;
        }
        const FrSize offered = m_panel ? FrSize{w, h} : FrSize{0, 0};
        const FrSize m = MeasureChild(text, offered);
        MarginsSizeSpec ts{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, m.width, m.height, 0, 0, 0, 0};
        MarginsPlace(text, 0x112, rect, &ts);
        if (pulse)
            FrFrameSetRect(pulse, FrPoint{ts.x, ts.y}, FrSize{ts.resultWidth, ts.resultHeight});
    }

    // OnAttach overwrites this before the first use.
    u32 m_id = 6;
    u32 m_shown = 0;
    bool m_panel = false;
    // Meaningful only while m_panel is true.
    u32 m_panelIndex = 0;
};

// ---------------------------------------------------------------- tray

class Tray : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        FrFrameSetMouseMask(Frame(), 0, kAllButtons);
        FrFrameSubscribe(Frame(), MSCLI_EVENT_SCORE_ADDED);
        FrFrameSubscribe(Frame(), MSCLI_EVENT_SCORE_REMOVED);
    }

    // The event's index is the box's child id. An existing box gets the record as message 64, and
    // otherwise the same pointer becomes the new box's creation parameter, so Box reads one record
    // type either way.
    void OnAdded(FrParam wparam) {
        const auto* e = reinterpret_cast<const MsCliScoreEvent*>(wparam);
        if (!e || !e->fields)
            return;
        const FrHandle frame = Frame();
        if (const FrHandle box = FrFrameGetChild(frame, e->index)) {
            FrFrameSend(box, 64, wparam, 0);
        } else {
            FrFrameCreate(frame, 0x100, e->index, ScoreBoxProc, wparam, nullptr);
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    // The parameter points at the index alone. No layout is queued, because a box's cell depends
    // on its id and the tray's flags, not on which other boxes exist.
    void OnRemoved(FrParam wparam) {
        if (!wparam)
            return;
        DestroyChild(Frame(), *reinterpret_cast<const u32*>(wparam));
    }

    // Works out on which side of the screen the tray's centre lies and whether the tray is taller
    // than wide. With y growing upwards, a centre at (1500, 200) on a 1920 by 1080 screen sets the
    // right and lower flags. A square tray counts as a row.
    void OnPlaced(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        if (!p)
            return;
        FrPoint centre{};
        FrFramePointToFrame(&centre, Frame(), FrPoint{p->width / 2, p->height / 2}, 0);
        FrSize screen{};
        FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
        u32 flags = 0;
        if (centre.x > screen.width / 2)
            flags |= SCORE_TRAY_RIGHT;
        if (centre.y < screen.height / 2)
            flags |= SCORE_TRAY_LOWER;
        if (p->height > p->width)
            flags |= SCORE_TRAY_COLUMN;
        // Comparing with the stored flags avoids queueing a layout for a move that leaves the
        // arrangement as it is.
        if (flags == m_flags)
            return;
        m_flags = flags;
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        for (u32 id = 0; id < SCORE_TRAY_BOXES; ++id) {
            const FrHandle box = FrFrameGetChild(Frame(), id);
            FrPoint cell{};
            if (!box || !ScoreTrayCell(id, m_flags, r->clientWidth, r->clientHeight, &cell))
                continue;
            const float h = MeasureChild(box, FrSize{kCellW, kCellH}).height;
            // A box shorter than its cell is aligned to the cell's top: with h = 60 it starts 40
            // above the cell's bottom.
            FrFrameSetRect(box, FrPoint{cell.x, cell.y + kCellH - h}, FrSize{kCellW, h});
        }
    }

    // The sizes follow from the 150 by 100 cells and 8 unit gaps: a row needs 3 * 150 + 2 * 8 =
    // 466 by 2 * 100 + 8 = 208, a column 2 * 150 + 8 = 308 by 3 * 100 + 2 * 8 = 316. Changing a
    // cell constant means changing these too.
    void Measure(const FrMeasureRecord* m) const {
        *m->wanted = m->offeredHeight > m->offeredWidth ? FrSize{308, 316} : FrSize{466, 208};
    }

    u32 Flags() const { return m_flags; }

    static constexpr UiCtlMsgEntry<Tray> kMessages[] = {
        UiCtlObserve(MSCLI_EVENT_SCORE_ADDED, &Tray::OnAdded),
        UiCtlObserve(MSCLI_EVENT_SCORE_REMOVED, &Tray::OnRemoved),
    };

private:
    u32 m_flags = 0;
};

// A box uses the same number for its update; the tray answers it in its own procedure, so the two
// don't meet.
constexpr u32 kTrayFlagsQuery = 64;  // wparam: u32* (for tests)

// Class messages stay with the class; the measure runs after the slots.
template <class T>
u32 MeasuredProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const u32 r = UiCtlInstanceProc<T>(msg, wparam, lparam);
    // The instance and frame are tested after the dispatch, since handling the message may have
    // ended either of them.
    if (msg->id == FR_MSG_MEASURE && wparam && msg->instance && *msg->instance && msg->frame &&
        FrFrameIsValid(msg->frame))
        UiCtlInstanceGet<T>(msg)->Measure(reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}

}  // namespace

// Computes a cell's corner as a position along the tray's long axis and one across it, swapping
// the two for a column. In a row 466 wide the centre is 233: boxes 1, 0 and 2 start at 0, 158 and
// 316, and box 3 lies behind box 0 in the second line. Box 4 starts at 79 and the remaining one at
// 237, a pair centred with a gap of 8. Returns false and leaves `out` alone for an id outside the
// tray.
bool ScoreTrayCell(u32 box, u32 flags, float width, float height, FrPoint* out) {
    if (box >= SCORE_TRAY_BOXES)
        return false;
    const bool column = flags & SCORE_TRAY_COLUMN;
    const float L = column ? kCellH : kCellW;
    const float c = column ? height / 2 : width / 2;
    float q = 0, d = 0;
    if (!column) {
        // `q` is the line nearest the screen's edge and `d` the step inwards to the second line.
        // For a row 208 high in the upper half, q = 108 and d = -108, which puts box 3 at y = 0.
        q = (flags & SCORE_TRAY_LOWER) ? 0 : height - kCellH;
        d = (flags & SCORE_TRAY_LOWER) ? kCellH + kGap : -(kCellH + kGap);
    } else {
        q = (flags & SCORE_TRAY_RIGHT) ? width - kCellW : 0;
        d = (flags & SCORE_TRAY_RIGHT) ? -(kCellW + kGap) : kCellW + kGap;
    }
    float along = 0, cross = q;
    switch (box) {
    case 0: along = c - 0.5f * L; break;
    case 1: along = c - 1.5f * L - kGap; break;
    case 2: along = c + 0.5f * L + kGap; break;
    case 3:
        along = c - L / 2;
        cross = q + d;
        break;
    case 4: along = c - L - 4; break;
    default: along = c + 4; break;
    }
    *out = column ? FrPoint{cross, along} : FrPoint{along, cross};
    return true;
}

// A tray that isn't valid gives 0, the same answer as a row in the upper left.
u32 ScoreTrayFlags(FrHandle tray) {
    u32 flags = 0;
    if (FrFrameIsValid(tray))
        FrFrameSend(tray, kTrayFlagsQuery, FrParam(&flags), 0);
    return flags;
}

u32 ScoreSummaryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return MeasuredProc<Summary>(msg, wparam, lparam);
}

// The icon list is shared by the boxes, made when the class is registered and released when it is
// unregistered; those two messages are answered here and don't reach a Box instance.
u32 ScoreBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!s_icons, "ScoreBox: icon list made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(SCORE_BOX_ICON_FILE, name);
        s_icons = FrImageListCreateFromFile(2, 7, 0, 52, 52, 512, 128, name, kIconCells);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icons);
        // Clearing the pointer lets a later registration pass the assertion and makes IconMaterial
        // return null meanwhile.
        s_icons = nullptr;
        return 0;
    default:
        return MeasuredProc<Box>(msg, wparam, lparam);
    }
}

u32 ScoreBoxTrayProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The query is answered before the normal dispatch and needs a live instance, because the
    // flags are kept there.
    if (msg->id == kTrayFlagsQuery && msg->instance && *msg->instance) {
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = UiCtlInstanceGet<Tray>(msg)->Flags();
        return 0;
    }
    return MeasuredProc<Tray>(msg, wparam, lparam);
}
