// The mercenary roster: the account's eight mercenary slots as portraits,
// the selected slot's preview, registering the current character into an
// empty slot and removing a mercenary after its name is typed.
#include <algorithm>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"

namespace {

// Shows the mercenary slots as a row of portraits beside a large preview, and lets the player
// register the current character or remove a mercenary. The roster owns the selection: a click
// travels from portrait to picker to roster, which sends the slot back to picker and preview and
// then sets texts and buttons. Removal passes through a dialog whose OK button appears only when
// the typed name matches. All parts read the hero data anew when told to refresh and keep no copy
// of it. A send or a creation may destroy the frame, so its validity is tested between steps.
constexpr u32 kEquipmentChanged = 0x100000EC, kItemChanged = 0x100000EF;
constexpr u32 kFadeTimer = 0;
constexpr u32 kTextName = 8, kTextTaken = 93733, kTextFree = 93734;
constexpr u32 kTextApply = 93651, kTextCancel = 24, kTextRandom = 93650;
constexpr u32 kTextConfirm = 93646, kTextOk = 448;
constexpr u32 kNoVariant = 43;
constexpr u32 kNameUnits = 20;  // a hero record's name field
constexpr float kButtonMin = 120.0f, kConfirmWidth = 360.0f;

// The hero data of slot s, or null: a slot whose record has not arrived
// counts as empty.
const HeroData* MercSlotData(u32 slot) {
    return GmRosterN().heroData(ConstMercenaryHeroId(slot));
}
// Accepts null, so callers can pass the result of MercSlotData straight in. A record with
// appearance mode 0 is as empty as a missing one.
bool MercOccupied(const HeroData* d) {
    return d && d->appearanceMode != 0;
}
// The record's name, bounded by its field.
std::u16string MercName(const HeroData* d) {
    // A name that fills all 20 units has no terminator; find then returns the end of the field and
    // the whole field is taken.
    const char16_t* end = std::find(d->name, d->name + kNameUnits, u'\0');
    return std::u16string(d->name, end);
}

// Calls fn with model, variant and colour for each non-zero appearance word. The low half is the
// model and the high half the variant: 0x00020005 gives model 5, variant 2 and the colour at the
// same index.
template <class Fn>
void MercEachUsedWord(const HeroData* d, Fn fn) {
    for (u32 i = 0; i < 5; ++i)
        if (const u32 word = d->appearance[i])
            fn(word & 0xFFFF, word >> 16, d->colours[i]);
}

// A linear ramp driven by a timer that is set again after each unfinished step. The owner must
// pass its timer message's elapsed time to Step. Before Start the duration is 0, and Step would
// return the end value without setting a timer.
struct Fade {
    float duration = 0, elapsed = 0, from = 0, to = 0;

    void Start(FrHandle frame) {
        *this = Fade{1.0f, 0.0f, 0.0f, 1.0f};
        FrFrameKillTimer(frame, kFadeTimer);  // timers stack: one fade runs
        FrFrameSetTimer(frame, kFadeTimer, GM_MERC_FADE_STEP);
    }
    // The value after `seconds` more; sets the timer again while unfinished.
    float Step(FrHandle frame, float seconds) {
        // The clamp makes a late step end exactly on the target: 0.9 elapsed plus 0.3 becomes 1.0,
        // the value is 1 and no further timer is set.
        elapsed = std::clamp(elapsed + seconds, 0.0f, duration);
        const float value = duration > 0 ? from + (to - from) * elapsed / duration : to;
        if (elapsed < duration)
            FrFrameSetTimer(frame, kFadeTimer, GM_MERC_FADE_STEP);
        return value;
    }
};

// Passes the address of its own parameter, so the receiver has to read the value during the call
// and must not keep the pointer.
void MercSendOpacity(FrHandle frame, float value) {
    FrFrameSend(frame, GM_PREVIEW_OPACITY, FrParam(&value), 0);
}

// ---------------------------------------------------------------- picker item

struct MercPickerItem : CtlObject {
    // Set once at creation and reported to the parent on a click; the item does not look up hero
    // data itself.
    u32 slot = 0;
    bool selected = false;

    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        // wparam points at the creation parameter, in which the picker stored the slot number
        // itself and not a pointer.
        slot = u32(*reinterpret_cast<const FrParam*>(wparam));
        // The preview proc joins this same frame, so the portrait is its own preview and the
        // picker can send model and opacity messages directly to the item.
        FrFramePushProc(frame, GmRosterN().previewProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSend(frame, GM_PREVIEW_BACKGROUND, GM_MERC_UNSELECTED_COLOR, 0);
        const u32 view[3] = {0, 0, 0};
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_PREVIEW_VIEW, FrParam(view), 0);
    }

    void OnPaintRequest(FrParam wparam) {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Only layer 7 carries the border. It is the layer that a selection change invalidates, so
        // the two bit numbers must stay equal.
        if (!(p->dirty & (1u << 7)))
            return;
        FrRect r = p->frame;
        // y grows upward, so lowering the bottom and raising the top both enlarge the border. A
        // selected item gets 4 more units on each side.
        if (selected)
            r = FrRect{r.left - 4, r.bottom - 4, r.right + 4, r.top + 4};
        const UiArtName art = UiArtFile(selected ? GM_MERC_ART_SELECTED : GM_MERC_ART);
        FrFrameAddNineGrid(Frame(), r, FrInsets{32, 32, 32, 32}, art.text, 128, 128, 7, 0, 7, nullptr);
    }

    void OnMouseDown(FrParam wparam) {
        // Only button 0 selects. The note goes to the list, which wraps it for the picker.
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0)
            FrFrameNotifyParent(Frame(), 8, slot, 0);
    }

    void OnMeasure(FrParam wparam) {
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{GM_MERC_ITEM_SIDE, GM_MERC_ITEM_SIDE};
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id != GM_MERC_MSG_ITEM_SELECTED)
            return;
        const FrHandle frame = Frame();
        selected = wparam != 0;
        FrFrameSend(frame, GM_PREVIEW_BACKGROUND, selected ? GM_MERC_SELECTED_COLOR : GM_MERC_UNSELECTED_COLOR, 0);
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_ADOLL_HIGHLIGHT, selected ? 1 : 0, 0);
        // Without this the border would keep the art of the former state, since the choice between
        // the two is made while painting.
        if (FrFrameIsValid(frame))
            FrFrameInvalidateLayers(frame, 1u << 7);
    }
};

// ---------------------------------------------------------------- picker

void MercRowLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    // MARGINS_CONSUME_WIDTH takes each item's width out of the rectangle, so the next item is
    // placed to the right of it.
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    for (u32 i = 0; i < items->Count(); ++i)
        MarginsPlace((*items)[i], MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, nullptr);
}
// Uses the same flags and item order as the layout; if the two differed, the view would scroll
// over a wrong width.
void MercRowMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* m) {
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    FrSize size{0, 0};
    for (u32 i = 0; i < items->Count(); ++i)
        MarginsMeasure((*items)[i], MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, &size, nullptr);
    *m->wanted = size;
}

// The row of portraits inside a scrolling view. It needs its count before anything else, since
// items exist only after SetCount, and SetCount also forgets the selection. It does not select on
// a click but passes the slot to the roster and waits for GM_MERC_MSG_SLOT.
struct MercPicker : CtlObject {
    // All bits set means that no slot is selected yet.
    u32 selected = ~0u;
    u32 count = 0;
    u32 stored = 0;
    Fade fade;

    FrHandle List() const {
        // The list is the content of the view, not a direct child of the picker, so it is reached
        // in two steps. The result is 0 while the view is missing, and callers test for that.
        const FrHandle view = FrFrameGetChild(Frame(), 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrHandle Item(u32 slot) const {
        const FrHandle list = List();
        return list ? CtlFrameListGetItem(list, slot) : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x2800, 0, UiCtlViewProc, FrParam(&content), u"Icons");
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(view))
            return;
        if (const FrHandle list = List()) {
            CtlFrameListSetLayoutProc(list, MercRowLayout);
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, FrParam(MercRowMeasure), 0);
        }
        FrFrameApplyForm(frame, u"GmView-StylistOptions");
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // A portrait's note arrives wrapped: the outer code says that it came from a list item,
        // and the first word points at the inner note with the item's own code and slot.
        if (n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (note->code != 8)
            return;
        ASSERT_MSG(u32(note->first) <= count, "GmMercenaryPicker: item beyond the count");
        FrFrameNotifyParent(Frame(), 8, note->first, 0);
    }

    void SetCount(u32 n) {
        const FrHandle list = List();
        if (!list)
            return;
        // The old items go first, so calling this again with another number rebuilds the row
        // rather than extending it.
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        count = 0;
        selected = ~0u;
        for (u32 slot = 0; slot < n && FrFrameIsValid(list); ++slot) {
            // The slot serves twice: as the item's id, by which Item finds it later, and as the
            // creation parameter that the portrait stores.
            const CtlFrameListItem item{0x440, slot, GmMercenaryPickerItemProc, FrParam(slot)};
            if (CtlFrameListAddItem(list, &item))
                ++count;
        }
    }

    void Select(u32 slot) {
        // The old portrait is released only when the slot really changes. Selecting the same slot
        // again just repeats the highlight, which is needed after its item has been rebuilt.
        if (const FrHandle old = selected != slot ? Item(selected) : 0)
            FrFrameSend(old, GM_MERC_MSG_ITEM_SELECTED, 0, 0);
        selected = slot;
        if (const FrHandle item = Item(slot))
            FrFrameSend(item, GM_MERC_MSG_ITEM_SELECTED, 1, 0);
    }

    // Sends each portrait its data at opacity 0 and then starts one fade for the whole row. Empty
    // slots get appearance 0 and stay transparent.
    void Refresh() {
        for (u32 slot = 0; slot < count; ++slot) {
            const FrHandle item = Item(slot);
            if (!item)
                continue;
            const HeroData* d = MercSlotData(slot);
            if (MercOccupied(d)) {
                FrFrameSend(item, GM_PREVIEW_APPEARANCE, d->appearanceMode, 0);
                MercEachUsedWord(d, [&](u32 model, u32 variant, u32 dye) {
                    const u32 words[3] = {model, variant, dye};
                    if (FrFrameIsValid(item))
                        FrFrameSend(item, GM_PREVIEW_MODEL, FrParam(words), 0);
                });
                if (FrFrameIsValid(item))
                    MercSendOpacity(item, 0.0f);
                if (FrFrameIsValid(item))
                    FrFrameSend(item, GM_PREVIEW_PRESET, 0, 0);
            } else {
                FrFrameSend(item, GM_PREVIEW_APPEARANCE, 0, 0);
                if (FrFrameIsValid(item))
                    MercSendOpacity(item, 0.0f);
            }
            // The sends above may have closed the picker; stopping here keeps the fade from
            // setting a timer on a destroyed frame.
            if (!FrFrameIsValid(Frame()))
                return;
        }
        fade.Start(Frame());
    }

    void OnTimer(FrParam wparam) {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id != kFadeTimer)
            return;
        const float value = fade.Step(Frame(), t->elapsed);
        // One value drives all portraits, but occupancy is looked up at each step, so a slot
        // emptied during the fade drops to 0 at once.
        for (u32 slot = 0; slot < count; ++slot)
            if (const FrHandle item = Item(slot))
                MercSendOpacity(item, MercOccupied(MercSlotData(slot)) ? value : 0.0f);
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        // The same message id has two meanings: a portrait takes it as its highlight switch, while
        // the picker is sent it by the roster after a request and redraws all portraits.
        case GM_MERC_MSG_ITEM_SELECTED:
            stored = u32(wparam);
            Refresh();
            break;
        case GM_MERC_MSG_SLOT: Select(u32(wparam)); break;
        case GM_MERC_MSG_COUNT: SetCount(u32(wparam)); break;
        case GM_MERC_MSG_REFRESH: Refresh(); break;
        default: break;
        }
    }
};

// ---------------------------------------------------------------- preview

struct MercPreview : CtlObject {
    // The slot on show. It starts at 0, so OnCreate can show something before the roster sends its
    // first choice.
    u32 slot = 0;
    Fade fade;

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        // The background proc is pushed before the preview proc, and both share this frame. The
        // messages below can be answered only once the preview proc is in place.
        FrFramePushProc(frame, UiCtlBackgroundProc, 0);
        if (FrFrameIsValid(frame))
            FrFramePushProc(frame, GmRosterN().previewProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        Show();
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetMouseMask(frame, 9, 0);
        FrFrameSend(frame, GM_PREVIEW_BACKGROUND, GM_MERC_PREVIEW_COLOR, 0);
        const u32 view[3] = {1, 1, 6};
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_PREVIEW_VIEW, FrParam(view), 0);
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_PREVIEW_PRESET, 6, 1);
        if (!FrFrameIsValid(frame))
            return;
        // An empty slot shows the player's own character, so a change of equipment must redraw it.
        // These events arrive in OnMessage under their own numbers.
        FrFrameSubscribe(frame, kEquipmentChanged);
        FrFrameSubscribe(frame, kItemChanged);
    }

    // Rebuilds the preview from nothing: a mercenary's stored look for an occupied slot, otherwise
    // the current character with its worn items. Clearing first keeps pieces of the previous
    // figure from remaining.
    void Show() {
        const FrHandle frame = Frame();
        const GmRosterNeighbours& n = GmRosterN();
        FrFrameSend(frame, GM_PREVIEW_CLEAR, 0, 0);
        const HeroData* d = MercSlotData(slot);
        if (MercOccupied(d)) {
            FrFrameSend(frame, GM_PREVIEW_APPEARANCE, d->appearanceMode, 0);
            // Sends item 0 for all nine slots, so that only the models from the record dress the
            // figure.
            for (u32 s = 0; s < 9 && FrFrameIsValid(frame); ++s) {
                const u32 words[3] = {0, s, 0};
                FrFrameSend(frame, GM_PREVIEW_SLOT, FrParam(words), 0);
            }
            MercEachUsedWord(d, [&](u32 model, u32 variant, u32 dye) {
                // Variant 0 is replaced by 43 here, while the picker passes it on unchanged. A
                // word of 5 with colour 2 gives {5, 43, 2}.
                const u32 words[3] = {model, variant ? variant : kNoVariant, dye};
                if (FrFrameIsValid(frame))
                    FrFrameSend(frame, GM_PREVIEW_MODEL, FrParam(words), 0);
            });
        } else {
            FrFrameSend(frame, GM_PREVIEW_APPEARANCE, n.ownAppearance(), 0);
            // The weapons never show; the two costume slots follow the
            // character's visibility flags.
            if (const u32 inventory = n.inventory()) {
                const u32 flags = n.characterFlags();
                for (u32 s = 2; s < 9 && FrFrameIsValid(frame); ++s) {
                    // Each costume slot has its own bit: flags of 0x40 show slot 8 and leave out
                    // slot 7, and slots 2 to 6 do not depend on the flags.
                    if ((s == 7 && !(flags & 0x10)) || (s == 8 && !(flags & 0x40)))
                        continue;
                    const u32 words[3] = {n.equippedItem(inventory, s), s, 0};
                    FrFrameSend(frame, GM_PREVIEW_SLOT, FrParam(words), 0);
                }
            }
        }
        if (!FrFrameIsValid(frame))
            return;
        // Set before the fade starts, because its first value comes only with the first timer step
        // and the new figure would otherwise be visible until then.
        MercSendOpacity(frame, 0.0f);
        if (FrFrameIsValid(frame))
            fade.Start(frame);
    }

    void OnTimer(FrParam wparam) {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id == kFadeTimer)
            MercSendOpacity(Frame(), fade.Step(Frame(), t->elapsed));
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case GM_MERC_MSG_SLOT:
            // The assertion is the only range check here, so senders must pass an index below
            // GM_MERC_SLOTS; the roster does this by limiting its selection.
            ASSERT_MSG(wparam < GM_MERC_SLOTS, "GmMercenaryPreview: slot beyond 7");
            slot = u32(wparam);
            Show();
            break;
        case kEquipmentChanged:
        case kItemChanged: Show(); break;
        default: break;
        }
    }
};

// ---------------------------------------------------------------- confirmation

struct MercConfirm : CtlObject {
    // A copy made at creation, because the roster passes a pointer into a local string that ends
    // when its Confirm returns. Typed compares against this copy.
    std::u16string name;

    static void OnClassQuery(FrClassQuery* q) { q->base = CtlDefGroupProc; }

    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        const auto* typed = reinterpret_cast<const char16_t*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(typed != nullptr, "GmMercenaryConfirm: no name");
        name = typed;
        FrFrameCreate(frame, 0, GM_MCONF_TEXT, CtlTextMlProc,
                      FrParam(TextEncodeIdArgs(kTextConfirm, {TextArgStr(7, name.c_str())})), nullptr);
        const FrHandle edit = FrFrameIsValid(frame) ? FrFrameCreate(frame, 0xB300, GM_MCONF_EDIT, UiCtlEditProc, 0, nullptr) : 0;
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(edit))
            FrFrameSetFocus(edit);
        const FrHandle ok = FrFrameCreate(frame, 0x9300, GM_MCONF_OK, UiCtlBtnProc, FrParam(TextEncodeId(kTextOk)), nullptr);
        // Hidden from the start; Typed shows it once the text matches the name and hides it again
        // when a further edit breaks the match.
        if (FrFrameIsValid(ok))
            FrFrameShow(ok, 0);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x8B00, GM_MCONF_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kTextCancel)), nullptr);
        if (FrFrameIsValid(frame))
            FrFrameSetFont(frame, 8);
    }

    void Typed(FrHandle edit) {
        char16_t text[64] = {};
        FrFrameSend(edit, CTL_EDIT_MSG_GET_TEXT, 64, FrParam(text));
        // Ends the text within the buffer even if all 64 units were filled, since the normalising
        // and the comparison both run to the terminator.
        text[63] = 0;
        // Only the typed text is normalised; the stored name is compared as it stands.
        GmNameNormalize(text);
        if (const FrHandle ok = FrFrameGetChild(Frame(), GM_MCONF_OK))
            FrFrameShow(ok, name == text ? 1 : 0);
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        // Code 6 serves the edit's change and both buttons' clicks alike, so the sender's id
        // decides what happened.
        if (n->code != 6)
            return;
        if (n->senderId == GM_MCONF_EDIT) {
            Typed(n->sender);
        } else if (n->senderId == GM_MCONF_OK) {
            const std::u16string confirmed = name;  // the dialog goes before the copy would
            // To the roster, code 6 from this dialog means confirmed and starts the removal.
            // Cancel sends 7, which the roster does not act on.
            FrFrameNotifyParent(frame, 6, FrParam(confirmed.c_str()), 0);
            FrFrameDestroy(frame);
        } else if (n->senderId == GM_MCONF_CANCEL) {
            FrFrameNotifyParent(frame, 7, 0, 0);
            FrFrameDestroy(frame);
        }
    }

    // y grows upward: the text from the top, a line, the edit, a line; the
    // buttons along the bottom from the right, Cancel rightmost.
    void Arrange(float width, float height, bool apply, FrSize* size) {
        // One routine both places and measures, so the two cannot drift apart. With apply set the
        // children are moved and size may be null; without it only size is filled in.
        FrSize unused{0, 0};
        if (!size)
            size = &unused;
        const FrHandle frame = Frame();
        const float font = FrFrameGetFontHeight(frame);
        auto put = [&](u32 id, u32 flags, FrRect* r, MarginsSizeSpec* spec) {
            const FrHandle c = FrFrameGetChild(frame, id);
            // A missing child is passed over and takes no room, so a dialog that was only partly
            // created can still be arranged.
            if (!c)
                return;
            if (apply)
                MarginsPlace(c, flags, r, spec);
            else
                MarginsMeasure(c, flags, r, size, spec);
        };
        FrRect r{0, 0, width, height};
        put(GM_MCONF_TEXT, 0x114, &r, nullptr);
        MarginsInsetRectSum(MARGINS_TOP, &r, font, size);
        put(GM_MCONF_EDIT, 0x130, &r, nullptr);
        MarginsInsetRectSum(MARGINS_TOP, &r, font, size);
        // The buttons use up a copy of the remaining rectangle. They stand side by side in it, and
        // r loses their height just once, below.
        FrRect row = r;
        FrSize buttons{0, 0};
        float tallest = 0;
        for (u32 id : {GM_MCONF_CANCEL, GM_MCONF_OK}) {
            const FrHandle c = FrFrameGetChild(frame, id);
            // A hidden OK button takes no room. Cancel comes first in the loop and so keeps its
            // place at the right whether OK is shown or not.
            if (!c || !FrFrameIsShown(c))
                continue;
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonMin, 0, 0, 0, 0, 0};
            if (apply)
                MarginsPlace(c, 0x89, &row, &spec);
            else
                MarginsMeasure(c, 0x89, &row, &buttons, &spec);
            // The height of the row is that of its tallest button: heights 24 and 28 add 28 to the
            // dialog, not 52.
            tallest = std::max(tallest, spec.resultHeight);
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, tallest);
        // Widths compete while heights add up: a text 300 wide over buttons 250 wide needs 300.
        size->width = std::max(size->width, buttons.width);
        size->height += tallest;
    }

    void OnResized(FrParam wparam) {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        Arrange(s->clientWidth, s->clientHeight, true, nullptr);
    }

    // As the message boxes measure: their width, the height of the parts.
    void OnMeasure(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize size{0, 0};
        // Measures at the fixed width of 360 rather than the offered one, because the text's
        // height depends on the width at which it wraps. Wider parts can still enlarge the result.
        Arrange(kConfirmWidth, m->offeredHeight, false, &size);
        *m->wanted = FrSize{std::max(size.width, kConfirmWidth), size.height};
    }
};

// ---------------------------------------------------------------- roster

struct MercRoster : CtlObject {
    // -1 until the first ShowSlot, afterwards an index below count. The request methods test for
    // the negative value because it would otherwise be converted to a huge slot number.
    i32 selected = -1;
    // Index of the chosen chatter, from 0 to GM_MERC_CHATTERS - 1. It is kept when the slot
    // changes and is sent along with a registration.
    i32 chatter = 0;
    u32 count = 0;

    static void OnClassQuery(FrClassQuery* q) { q->base = CtlDefGroupProc; }

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        struct Row {
            u32 id;
            FrMsgProc proc;
            u32 style;
            const char16_t* name;
            u32 text;
        };
        const Row rows[] = {
            {GM_MERC_APPLY, UiCtlBtnProc, 0x8000, u"Apply", kTextApply},
            {GM_MERC_CANCEL, UiCtlBtnProc, 0x8000, u"Cancel", kTextCancel},
            {GM_MERC_REGISTER, UiCtlBtnProc, 0x8000, u"Random", kTextRandom},
            {GM_MERC_PREVIEW, GmMercenaryPreviewProc, 0x440, u"Preview", 0},
            {GM_MERC_SPINNER, UiCtlScrollProc, 0x2000, u"SpinnerChatter", 0},
            {GM_MERC_CHATTER, CtlTextMlProc, 0, u"CostText", 0},
            {GM_MERC_INFO, CtlTextMlProc, 0, u"InfoText", 0},
            {GM_MERC_PICKER, GmMercenaryPickerProc, 0, u"RosterPicker", 0},
        };
        // A text id of 0 means no creation parameter, which is why the preview, the picker and the
        // empty text fields carry 0.
        for (const Row& r : rows) {
            FrFrameCreate(frame, r.style, r.id, r.proc, r.text ? FrParam(TextEncodeId(r.text)) : 0, r.name);
            if (!FrFrameIsValid(frame))
                return;
        }
        const CtlScrollRange range{0, 10};
        if (const FrHandle spinner = Child(GM_MERC_SPINNER))
            FrFrameSend(spinner, CTL_SCROLL_MSG_SET_RANGE, FrParam(&range), 0);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameApplyForm(frame, u"GmView-MercenaryRoster");
        // Must be set before ShowSlot, which limits the index by it, and before OwnIsMercenary,
        // which loops up to it. The picker gets it before the slot because SetCount clears the
        // selection.
        count = GM_MERC_SLOTS;
        if (const FrHandle picker = Child(GM_MERC_PICKER))
            FrFrameSend(picker, GM_MERC_MSG_COUNT, count, 0);
        if (!FrFrameIsValid(frame))
            return;
        ShowSlot(0);
        ShowChatter();
        // Comes last, when the portraits exist; SetCount creates them without any hero data.
        if (const FrHandle picker = FrFrameIsValid(frame) ? Child(GM_MERC_PICKER) : 0)
            FrFrameSend(picker, GM_MERC_MSG_REFRESH, 0, 0);
    }

    void SetText(u32 id, const TextWord* coded) {
        if (const FrHandle t = Child(id))
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, FrParam(coded), 0);
    }

    void ShowChatter() { SetText(GM_MERC_CHATTER, TextEncodeId(GmMercChatterText(u32(chatter)))); }

    // Compares the character's name with each occupied slot's name, exactly and over all slots.
    // Without an own name the answer is false.
    bool OwnIsMercenary() const {
        const char16_t* own = GmRosterN().ownName();
        if (!own)
            return false;
        for (u32 s = 0; s < count; ++s) {
            const HeroData* d = MercSlotData(s);
            if (MercOccupied(d) && MercName(d) == own)
                return true;
        }
        return false;
    }

    void SendSlot() {
        // The picker answers by moving its highlight, the preview by rebuilding its figure and
        // fading it in.
        for (u32 id : {GM_MERC_PREVIEW, GM_MERC_PICKER})
            if (const FrHandle c = FrFrameIsValid(Frame()) ? Child(id) : 0)
                FrFrameSend(c, GM_MERC_MSG_SLOT, u32(selected), 0);
    }

    // The one place where the selection changes. It informs the two views first and then chooses
    // between three states: an occupied slot, an empty slot open for registering, and an empty
    // slot while the character is already a mercenary.
    void ShowSlot(u32 index) {
        const FrHandle frame = Frame();
        // An index beyond the last slot falls back to the first: 8 of 8 gives 0.
        selected = i32(index >= count ? 0 : index);
        SendSlot();
        if (!FrFrameIsValid(frame))
            return;
        const HeroData* d = MercSlotData(u32(selected));
        const auto show = [&](u32 id, bool on) {
            if (const FrHandle c = Child(id))
                FrFrameShow(c, on ? 1 : 0);
        };
        const auto enable = [&](u32 id, bool on) {
            if (const FrHandle c = Child(id))
                FrFrameEnable(c, on ? 1 : 0);
        };
        if (MercOccupied(d)) {
            // The name is copied into a terminated string first, since the record's field may lack
            // a terminator.
            const std::u16string name = MercName(d);
            SetText(GM_MERC_INFO, TextEncodeIdArgs(kTextName, {TextArgStr(7, name.c_str())}));
            show(GM_MERC_APPLY, true);
            show(GM_MERC_REGISTER, false);
            enable(GM_MERC_SPINNER, false);
            enable(GM_MERC_CHATTER, false);
            return;
        }
        // A character can be registered once only, so a match in any slot hides the register
        // button and disables the chatter controls even though this slot is empty.
        const bool taken = OwnIsMercenary();
        SetText(GM_MERC_INFO, TextEncodeId(taken ? kTextTaken : kTextFree));
        enable(GM_MERC_SPINNER, !taken);
        enable(GM_MERC_CHATTER, !taken);
        show(GM_MERC_REGISTER, !taken);
        show(GM_MERC_APPLY, false);
    }

    void StepChatter(i32 delta) {
        // Adding the count before the remainder keeps it from going negative: from 0, a step of -1
        // gives the last index, and a step of 1 from the last gives 0.
        chatter = (chatter + delta + i32(GM_MERC_CHATTERS)) % i32(GM_MERC_CHATTERS);
        ShowChatter();
    }

    // Makes every part read the hero data again after a registration or removal. The slot itself
    // is unchanged, but its occupancy may not be, so the buttons and texts are chosen anew as
    // well.
    void AfterRequest() {
        const FrHandle frame = Frame();
        if (const FrHandle p = Child(GM_MERC_PREVIEW))
            FrFrameSend(p, GM_MERC_MSG_SLOT, u32(selected), 0);
        // Not GM_MERC_MSG_SLOT, which would only move the highlight; this message makes the picker
        // reload its portraits.
        if (const FrHandle p = FrFrameIsValid(frame) ? Child(GM_MERC_PICKER) : 0)
            FrFrameSend(p, GM_MERC_MSG_ITEM_SELECTED, u32(selected), 0);
        if (FrFrameIsValid(frame))
            ShowSlot(u32(selected));
    }

    void Register() {
        ASSERT_MSG(chatter >= 0, "GmMercenaryRoster: negative chatter");
        if (selected < 0)
            return;
        GmRosterN().registerMercenary(ConstMercenaryHeroId(u32(selected)), u32(chatter));
        // The request itself may have closed the roster, so its children are touched only if the
        // frame survived.
        if (FrFrameIsValid(Frame()))
            AfterRequest();
    }

    // Called only when the dialog reports a confirmed name. It acts on the slot selected at that
    // moment.
    void Remove() {
        if (selected < 0)
            return;
        GmRosterN().removeMercenary(ConstMercenaryHeroId(u32(selected)));
        if (FrFrameIsValid(Frame()))
            AfterRequest();
    }

    void Confirm() {
        const HeroData* d = selected >= 0 ? MercSlotData(u32(selected)) : nullptr;
        // Nothing opens for an empty slot, and a dialog that is already open blocks a second one
        // under the same child id.
        if (!MercOccupied(d) || Child(GM_MERC_CONFIRM))
            return;
        const std::u16string name = MercName(d);
        const FrHandle dlg = FrFrameCreate(Frame(), 0x30, GM_MERC_CONFIRM, GmMercenaryConfirmProc, FrParam(name.c_str()), nullptr);
        // The dialog's window proc goes on top after creation, once the confirmation has read the
        // name and made its children.
        if (FrFrameIsValid(dlg))
            FrFramePushProc(dlg, UiCtlDlgProc, 0);
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        case GM_MERC_APPLY:
            if (n->code == CTL_BTN_CLICKED)
                Confirm();
            break;
        case GM_MERC_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameDestroy(Frame());
            break;
        case GM_MERC_REGISTER:
            if (n->code == CTL_BTN_CLICKED)
                Register();
            break;
        case GM_MERC_SPINNER:
            // The spinner is used only for its step notes, 7 forward and 6 back; its own position
            // is not read, because chatter holds the index and wraps.
            if (n->code == 7)
                StepChatter(1);
            else if (n->code == 6)
                StepChatter(-1);
            break;
        case GM_MERC_PICKER:
            if (n->code == 8)
                ShowSlot(u32(n->first));
            break;
        case GM_MERC_CONFIRM:
            if (n->code == 6)
                Remove();
            break;
        default: break;
        }
    }
};

}  // namespace

u32 GmMercChatterText(u32 index) {
    static constexpr u32 kLast[4] = {93927, 93943, 93895, 93911};
    ASSERT_MSG(index < GM_MERC_CHATTERS, "GmMercChatterText");
    // The first ten texts lie 16 apart, so index 9 gives 93735 + 144 = 93879. The last four keep
    // that spacing but not the order: 10 gives 93927 and 12 gives 93895, hence the table. An index
    // beyond the table must not reach this line.
    return index < 10 ? 93735 + 16 * index : kLast[index - 10];
}

u32 GmMercenaryRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<MercRoster>(msg, wparam, lparam);
}
u32 GmMercenaryPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<MercPicker>(msg, wparam, lparam);
}
// Visible outside the namespace, as the picker hands it to the list as the proc of every portrait.
u32 GmMercenaryPickerItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<MercPickerItem>(msg, wparam, lparam);
}
u32 GmMercenaryPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<MercPreview>(msg, wparam, lparam);
}
u32 GmMercenaryConfirmProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<MercConfirm>(msg, wparam, lparam);
}
