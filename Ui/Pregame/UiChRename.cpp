// The delete, rename and paid-rename dialogs of the selection screen. The
// delete dialog only confirms the typed name; the rename dialogs send their
// request themselves and report a completed rename.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"

namespace {

// Buffer length in UTF-16 units, terminator included, so a name holds at most 19 units once the
// last one is forced to zero.
constexpr u32 kNameChars = 20;
constexpr u32 kFont = 8;
constexpr u32 kPlaceLine = 276, kPlaceEdit = 304, kPlaceRow = 137;
enum : u32 {
    kTextDeleteAsk = 469,
    kTextDelete = 448,
    kTextCancel = 24,
    kTextRenameCancel = 444,
    kTextRename = 445,
    kTextRenameAsk = 446,
    kTextPaidAsk = 87530,
    kTextPaidOld = 87531,
    kTextPaidNew = 87532,
    kTextLeftNone = 87733,
    kTextLeftSome = 87734,
    kTextTypedWrong = 87735,
    kTextTypedRight = 87736,
    kTextConfirm = 87755,
    kTextYes = 25,
    kTextNo = 26,
};
constexpr u32 kImageFile = 157942;
constexpr u32 kImagePassed = 1, kImageFailed = 3;
constexpr u32 kConfirmStyle = 0x95000;
// Tells the login layer which requests to cancel. Both rename dialogs share it, although each
// waits for its own completion event.
constexpr u32 kRequestRename = 0x13;

// Shared by all paid rename dialogs rather than owned by one: UiChPaidRenameProc fills it when the
// class registers and empties it when the class unregisters.
struct {
    bool live = false;
    HFrameImageList list = nullptr;
} s_images;

const UiChPartsOps& N() {
    return UiChPartsOpsCurrent();
}

const char16_t* CreationName(FrParam wparam) {
    // The parameter points at a slot that holds the name pointer, hence the second dereference.
    // The result still belongs to whoever created the dialog, so the callers copy it while
    // attaching.
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    ASSERT_MSG(param && *param, "character dialog without a name");
    return reinterpret_cast<const char16_t*>(*param);
}

FrParam Coded(const TextWord* text) {
    return reinterpret_cast<FrParam>(text);
}

bool SameName(const char16_t* a, const char16_t* b) {
    // An exact, case-sensitive comparison that stops at the first terminator. It is bounded at 20
    // units, so two full buffers without a terminator compare equal instead of being read past
    // their end.
    for (u32 i = 0; i < kNameChars; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// The typed text, tidied as names are.
void Normalised(FrHandle edit, char16_t out[kNameChars]) {
    // Clearing first means a missing edit control yields an empty name, which cannot match a real
    // one.
    std::memset(out, 0, kNameChars * sizeof(char16_t));
    if (edit)
        CtlEditGetText(edit, kNameChars, out);
    // The terminator has to be in place before the tidying, which gets no length and so depends on
    // finding the end itself.
    out[kNameChars - 1] = 0;
    GmNameNormalize(out);
}

// A row of two buttons along the bottom, as high as the taller one.
void PlaceButtons(FrHandle f, u32 first, u32 second, float width, FrRect* rect, bool apply, FrSize* size) {
    float tallest = 0;
    // Laying out works on a copy, so rect itself shrinks once, at the end, by the tallest button.
    // With buttons 28 and 32 high, the bottom moves in by 32.
    FrRect row = *rect;
    for (u32 id : {first, second}) {
        const FrHandle b = FrFrameGetChild(f, id);
        if (!b)
            continue;
        MarginsSizeSpec spec{MARGINS_WIDTH_MIN, width, 0, 0, 0, 0, 0};
        MarginsLayout(b, kPlaceRow, &row, &spec, apply);
        tallest = std::max(tallest, spec.resultHeight);
        // Widths add up because the buttons share a row, while the height counts once. Both are
        // added to what size already holds, so callers pass a zeroed one.
        if (size)
            size->width += spec.resultWidth;
    }
    if (size)
        size->height += tallest;
    MarginsInsetRect(MARGINS_BOTTOM, rect, tallest);
}

// ------------------------------------------------------------ delete

class Delete : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        // Kept as a copy because OnChildNotify compares against it long after the creation
        // parameter has gone.
        StrCopyW(m_name, CreationName(wparam), kNameChars);
        FrFrameSetFont(f, kFont);
        FrFrameCreate(f, 0x300, UI_CHDEL_TEXT, UiCtlTextProc,
                      Coded(TextEncodeIdArgs(kTextDeleteAsk, {TextArgStr(TEXT_ARG_STR_FIRST, m_name)})), nullptr);
        const FrHandle edit = FrFrameCreate(f, 0xB300, UI_CHDEL_EDIT, UiCtlEditProc, 0, nullptr);
        // The button starts disabled and is enabled once the typed text equals the name. Nothing
        // has been typed yet, so no first check is needed here.
        if (const FrHandle b = FrFrameCreate(f, 0x9300, UI_CHDEL_DELETE, UiCtlBtnProc, Coded(TextEncodeId(kTextDelete)),
                                             nullptr))
            FrFrameEnable(b, 0);
        FrFrameCreate(f, 0x8B00, UI_CHDEL_CANCEL, UiCtlBtnProc, Coded(TextEncodeId(kTextCancel)), nullptr);
        if (edit && FrFrameIsValid(edit))
            FrFrameSetFocus(edit);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle f = Frame();
        if (n->senderId == UI_CHDEL_EDIT && n->code == CTL_EDIT_CHANGED) {
            // Only the typed side is tidied before the comparison; m_name is used as it was handed
            // in. Every change re-evaluates the button, so editing a matching name disables it
            // again.
            char16_t typed[kNameChars];
            Normalised(FrFrameGetChild(f, UI_CHDEL_EDIT), typed);
            if (const FrHandle b = FrFrameGetChild(f, UI_CHDEL_DELETE))
                FrFrameEnable(b, SameName(typed, m_name));
        } else if (n->senderId == UI_CHDEL_DELETE && n->code == CTL_BTN_CLICKED) {
            // The parent gets a stack copy, which stays readable even if the parent destroys this
            // dialog while handling the notification. It ends with this block, so the receiver
            // must copy the name if it needs it later.
            char16_t name[kNameChars];
            StrCopyW(name, m_name, kNameChars);
            FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(name), 0);
            // The parent may already have destroyed the dialog in response, so the handle is
            // checked before it is destroyed here.
            if (FrFrameIsValid(f))
                FrFrameDestroy(f);
        } else if (n->senderId == UI_CHDEL_CANCEL && n->code == CTL_BTN_CLICKED) {
            // Code 7 reports a cancelled dialog and carries no data, while code 6 above carries
            // the confirmed name.
            FrFrameNotifyParent(f, 7, 0, 0);
            if (FrFrameIsValid(f))
                FrFrameDestroy(f);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        Walk(FrRect{0, 0, r->clientWidth, r->clientHeight}, true, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize size{0, 0};
        // Measures against a fixed width of 300, not the offered one, and then asks for at least
        // 240. A content width of 180 therefore becomes 240, and 280 stays 280.
        Walk(FrRect{0, 0, 300, m->offeredHeight}, false, &size);
        *m->wanted = FrSize{std::max(size.width, 240.0f), size.height};
    }

private:
    void Walk(FrRect rect, bool apply, FrSize* size) {
        const FrHandle f = Frame();
        // One routine both measures and places, so the wanted size and the real layout follow the
        // same steps. Each line is followed by a gap of half the font height: with a font height
        // of 16, a text of 20, an edit of 24 and buttons of 30 give 20 + 8 + 24 + 8 + 30 = 90.
        const float gap = FrFrameGetFontHeight(f) / 2;
        FrSize widest{0, 0};
        for (u32 id : {UI_CHDEL_TEXT, UI_CHDEL_EDIT}) {
            const FrHandle c = FrFrameGetChild(f, id);
            if (!c)
                continue;
            // This stays zero when placing, so the totals mean something in a measuring pass only.
            // OnResized passes a null size for that reason.
            FrSize line{0, 0};
            if (apply)
                MarginsPlace(c, id == UI_CHDEL_TEXT ? kPlaceLine : kPlaceEdit, &rect, nullptr);
            else
                MarginsMeasure(c, id == UI_CHDEL_TEXT ? kPlaceLine : kPlaceEdit, &rect, &line, nullptr);
            widest.width = std::max(widest.width, line.width);
            widest.height += line.height;
            MarginsInsetRect(MARGINS_TOP, &rect, gap);
            widest.height += gap;
        }
        FrSize buttons{0, 0};
        PlaceButtons(f, UI_CHDEL_CANCEL, UI_CHDEL_DELETE, 120, &rect, apply, &buttons);
        if (size)
            *size = FrSize{std::max(widest.width, buttons.width), widest.height + buttons.height};
    }

    char16_t m_name[kNameChars] = {};
};

// ------------------------------------------------------------ rename

// What both rename dialogs share: the old name, the request and its
// completion.
class RenameBase : public UiCtlBase {
public:
    void OnEnable(FrParam) override {
        // Runs whenever the dialog's enabled state changes, including when Start disables it for
        // the wait box. The buttons and the name entry then follow the dialog's own state.
        Validate();
        if (const FrHandle entry = FrFrameGetChild(Frame(), EntryId()))
            FrFrameEnable(entry, FrFrameIsEnabled(Frame()));
    }

    void OnPostedEvent(FrParam wparam) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        // Completions are posted to every subscriber, so another event code, or one that arrives
        // while this dialog has no request running, is ignored. Clearing m_pending right after
        // makes a second completion for the same request fall through here too.
        if (!e || e->code != Event() || !m_pending)
            return;
        m_pending = false;
        const FrHandle f = Frame();
        if (const FrHandle wait = FrFrameGetChild(f, UI_CHREN_WAIT))
            FrFrameDestroy(wait);
        // Destroying the wait box can run other handlers, so the dialog is checked again before it
        // is touched.
        if (!FrFrameIsValid(f))
            return;
        FrFrameEnable(f, 1);
        // Enabling the dialog enabled all its buttons: they follow the
        // names again.
        Validate();
        GcRenameResult r{};
        // A missing or short payload leaves the zeroed record unused and is reported below as a
        // failure. Without this test, its zero result would read as success.
        const bool whole = e->extra && e->size >= sizeof r;
        if (whole)
            std::memcpy(&r, e->extra, sizeof r);
        // The names come from the payload, so their ends are forced before anything compares them.
        r.oldName[kNameChars - 1] = r.newName[kNameChars - 1] = 0;
        // A completion for other names is not this dialog's rename: report
        // it as failed and let the player try again.
        if (!whole || !SameName(r.oldName, m_old) || !SameName(r.newName, m_new)) {
            LogPrintfA(2, "Rename completion %u does not match the dialog's names", Event());
            N().errorForEvent(f, UI_CHREN_ERROR, Event(), nullptr, 0);
            return;
        }
        if (r.result == 0) {
            // Must come before the notification: the selection screen re-reads the number of used
            // renames while handling it, and a paid rename has to be counted by then.
            Succeeded();
            // The pair lives on this stack frame and is valid only while the notification runs.
            UiChRenamePair pair{};
            StrCopyW(pair.oldName, m_old, kNameChars);
            StrCopyW(pair.newName, m_new, kNameChars);
            FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(&pair), 0);
            if (FrFrameIsValid(f))
                FrFrameDestroy(f);
        } else if (r.result != GC_RESULT_CANCELLED) {
            // A cancelled request shows no error. The dialog stays open in both cases, and with
            // m_pending cleared the player can start another attempt.
            N().errorForEvent(f, UI_CHREN_ERROR, Event(), e->extra, e->size);
        }
    }

protected:
    // The wait box's button: the request ends as cancelled (result 1).
    bool WaitCancelled(const FrNotifyRecord* n) {
        if (n->senderId != UI_CHREN_WAIT || n->code != 7)
            return false;
        // The wait box is not closed here. That happens in OnPostedEvent when the cancelled
        // request's completion arrives, so m_pending must stay set until then.
        if (m_pending)
            N().cancelRequests(kRequestRename);
        return true;
    }

    // The hooks a dialog supplies: which child holds the new name, which completion event to wait
    // for, how to refresh the buttons, and how to send the request. Request runs with m_old and
    // m_new both filled.
    virtual u32 EntryId() const = 0;
    virtual u32 Event() const = 0;
    virtual void Validate() = 0;
    virtual void Request() = 0;
    // Runs once the completion is known to be a success for these names, before the parent hears
    // of it. The free rename has nothing to add.
    virtual void Succeeded() {}

    void Attach(FrParam wparam) {
        // Derived dialogs call this before they build any text from m_old or run Validate, since
        // Proposed compares against it.
        StrCopyW(m_old, CreationName(wparam), kNameChars);
        m_old[kNameChars - 1] = 0;
        FrFrameSetFont(Frame(), kFont);
        // Without this subscription the completion would not reach OnPostedEvent, and the wait box
        // would stay up.
        FrFrameSubscribe(Frame(), FR_MSG_APP_EVENT);
    }
    void Buttons() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x88B00, UI_CHREN_CANCEL, UiCtlBtnProc, Coded(TextEncodeId(kTextRenameCancel)), nullptr);
        FrFrameCreate(f, 0x89300, UI_CHREN_RENAME, UiCtlBtnProc, Coded(TextEncodeId(kTextRename)), nullptr);
    }
    FrHandle Entry(u32 id, u32 style) {
        return FrFrameCreate(Frame(), style, id, N().nameEntry, UI_NAME_CHARACTER, nullptr);
    }
    void ShowChild(u32 id, bool shown) {
        // Changes whether the child takes input, not whether it is drawn. A missing child is
        // skipped.
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameEnable(c, shown);
    }
    // The proposed new name and whether it may go: acceptable and not the
    // old one.
    bool Proposed(u32 id, char16_t out[kNameChars]) {
        // The buffer is cleared before the entry is looked up, so out holds an empty name when the
        // result is false for want of an entry.
        std::memset(out, 0, kNameChars * sizeof(char16_t));
        const FrHandle entry = FrFrameGetChild(Frame(), id);
        if (!entry)
            return false;
        u32 acceptable = 0;
        FrFrameSend(entry, UI_NAME_MSG_GET_TEXT, kNameChars, reinterpret_cast<FrParam>(out));
        FrFrameSend(entry, UI_NAME_MSG_IS_VALID, 0, reinterpret_cast<FrParam>(&acceptable));
        out[kNameChars - 1] = 0;
        // The comparison is exact, so a new name that differs from the old one only in letter case
        // passes this test.
        return acceptable && !SameName(out, m_old);
    }
    // The dialog stays drawn under its own wait box but takes no input.
    void Start(u32 entryId) {
        const FrHandle f = Frame();
        char16_t proposed[kNameChars];
        // Checked again at the moment of sending, because the text that enabled the button is read
        // afresh here. In the paid dialog a confirmation box has also been up in between.
        if (!Proposed(entryId, proposed))
            return;
        // Remembered so that OnPostedEvent can match the completion against the names that were
        // really sent.
        StrCopyW(m_new, proposed, kNameChars);
        FrFrameEnable(f, 0);
        FrFrameCreate(f, 0, UI_CHREN_WAIT, N().waitBox, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // Set after the wait box exists, since creating it may have destroyed the dialog, and
        // before the request goes out, so that a completion arriving at once is still recognised.
        m_pending = true;
        Request();
    }
    void Cancel() {
        const FrHandle f = Frame();
        FrFrameNotifyParent(f, 7, 0, 0);
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    }
    void Walk(const u32* ids, u32 count, FrRect rect, bool apply, FrSize* size) {
        const FrHandle f = Frame();
        // Works through ids from top to bottom, taking each line and a gap off the top of rect. A
        // missing child takes neither height nor gap.
        const float gap = FrFrameGetFontHeight(f) / 2;
        FrSize sum{0, 0};
        for (u32 k = 0; k < count; ++k) {
            const FrHandle c = FrFrameGetChild(f, ids[k]);
            if (!c)
                continue;
            FrSize line{0, 0};
            MarginsSizeSpec wide{MARGINS_WIDTH_FIXED, 250, 0, 0, 0, 0, 0};
            // Only the paid dialog's old-name edit gets a fixed width of 250; the other lines are
            // sized from their content and the room left.
            MarginsSizeSpec* spec = ids[k] == UI_CHREN_PAID_OLD && m_paid ? &wide : nullptr;
            FrRect row = rect;
            if (IsCheckImage(ids[k])) {
                // The check's text starts 32 units further right on the same line.
                const FrHandle text = FrFrameGetChild(f, ids[k] + 1);
                MarginsSizeSpec image{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, 32, 32, 0, 0, 0, 0};
                MarginsLayout(c, 0x014, &row, &image, apply);
                FrRect right = rect;
                MarginsInsetRect(MARGINS_LEFT, &right, 32);
                if (text) {
                    if (apply)
                        MarginsPlace(text, kPlaceLine, &right, nullptr);
                    else
                        MarginsMeasure(text, kPlaceLine, &right, &line, nullptr);
                }
                // The line is at least as high as its image: a text that takes 20 still uses 32,
                // and one that takes 44 uses 44.
                const float used = std::max(32.0f, rect.top - right.top);
                line.width += 32;
                line.height = std::max(line.height, 32.0f);
                MarginsInsetRect(MARGINS_TOP, &rect, used);
                ++k;  // the text went with its image
            } else if (apply) {
                MarginsPlace(c, kPlaceLine, &rect, spec);
            } else {
                MarginsMeasure(c, kPlaceLine, &rect, &line, spec);
            }
            sum.width = std::max(sum.width, line.width);
            sum.height += line.height + gap;
            MarginsInsetRect(MARGINS_TOP, &rect, gap);
        }
        FrSize buttons{0, 0};
        PlaceButtons(f, UI_CHREN_CANCEL, UI_CHREN_RENAME, 100, &rect, apply, &buttons);
        // Wide content is capped, so a measured width of 520 is reported as 450. The height has no
        // such limit.
        if (size)
            *size = FrSize{std::min(std::max(sum.width, buttons.width), 450.0f), sum.height + buttons.height};
    }
    bool IsCheckImage(u32 id) const {
        return m_paid && (id == UI_CHREN_PAID_LEFT_IMAGE || id == UI_CHREN_PAID_MATCH_IMAGE);
    }

    // The name as it was when the dialog opened. It is not changed afterwards, and both the
    // request and the check of its completion use it.
    char16_t m_old[kNameChars] = {};
    // Filled by Start and meaningful from then on; before that it is empty.
    char16_t m_new[kNameChars] = {};
    // True from just before the request is sent until its completion arrives, a cancelled one
    // included.
    bool m_pending = false;
    // Turns on the check images and the fixed edit width in the shared layout.
    bool m_paid = false;
};

class Rename : public RenameBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        Attach(wparam);
        Buttons();
        const FrHandle entry = Entry(UI_CHREN_ENTRY, 0x300);
        FrFrameCreate(f, 0x300, UI_CHREN_TEXT, UiCtlTextProc,
                      Coded(TextEncodeIdArgs(kTextRenameAsk, {TextArgStr(TEXT_ARG_STR_FIRST, m_old)})), nullptr);
        if (entry && FrFrameIsValid(entry))
            FrFrameSetFocus(entry);
        // Gives the Rename button its first state, after the entry and both buttons exist.
        Validate();
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (WaitCancelled(n))
            return;
        if (n->senderId == UI_CHREN_ENTRY && n->code == UI_NAME_CHANGED)
            Validate();
        else if (n->senderId == UI_CHREN_CANCEL && n->code == CTL_BTN_CLICKED)
            Cancel();
        else if (n->senderId == UI_CHREN_RENAME && n->code == CTL_BTN_CLICKED)
            Start(UI_CHREN_ENTRY);
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        Walk(kOrder, 2, FrRect{0, 0, r->clientWidth, r->clientHeight}, true, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            Walk(kOrder, 2, FrRect{0, 0, m->offeredWidth, m->offeredHeight}, false, m->wanted);
    }

protected:
    u32 EntryId() const override { return UI_CHREN_ENTRY; }
    u32 Event() const override { return GC_EVENT_RENAME_CHARACTER; }
    void Validate() override {
        // The dialog's own state wins: while it is disabled under the wait box both buttons are
        // off, however good the proposed name is.
        const bool shown = FrFrameIsEnabled(Frame());
        char16_t proposed[kNameChars];
        const bool go = Proposed(UI_CHREN_ENTRY, proposed);
        ShowChild(UI_CHREN_CANCEL, shown);
        ShowChild(UI_CHREN_RENAME, shown && go);
    }
    void Request() override { N().rename(m_old, m_new); }

private:
    static constexpr u32 kOrder[] = {UI_CHREN_TEXT, UI_CHREN_ENTRY};
};

// Adds three conditions to the plain rename: the player types the old name again, a paid rename
// must be left, and a confirmation box has to be accepted before Start runs.
class PaidRename : public RenameBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        m_paid = true;
        Attach(wparam);
        Buttons();
        const FrHandle old = FrFrameCreate(f, 0xB300, UI_CHREN_PAID_OLD, UiCtlEditProc, 0, nullptr);
        Entry(UI_CHREN_PAID_ENTRY, 0x300);
        const u32 left = UiChRenamesLeft();
        FrFrameCreate(f, 0x300, UI_CHREN_PAID_TEXT, CtlTextMlProc,
                      Coded(TextEncodeIdArgs(kTextPaidAsk, {TextArgStr(TEXT_ARG_STR_FIRST, m_old),
                                                            TextArgNum(TEXT_ARG_NUM_FIRST, left)})),
                      nullptr);
        // Ids 7 and 8 are the captions above the two inputs. They appear as the same plain numbers
        // in kOrder, so both places must change together.
        FrFrameCreate(f, 0x300, 7, UiCtlTextProc, Coded(TextEncodeId(kTextPaidOld)), nullptr);
        FrFrameCreate(f, 0x300, 8, UiCtlTextProc, Coded(TextEncodeId(kTextPaidNew)), nullptr);
        Image(UI_CHREN_PAID_LEFT_IMAGE, left ? kImagePassed : kImageFailed);
        FrFrameCreate(f, 0x8300, UI_CHREN_PAID_LEFT_TEXT, UiCtlTextProc,
                      Coded(TextEncodeId(left ? kTextLeftSome : kTextLeftNone)), nullptr);
        // Starts as failed because nothing has been typed yet. Validate changes the image and its
        // text together from then on.
        Image(UI_CHREN_PAID_MATCH_IMAGE, kImageFailed);
        FrFrameCreate(f, 0x8300, UI_CHREN_PAID_MATCH_TEXT, UiCtlTextProc, Coded(TextEncodeId(kTextTypedWrong)),
                      nullptr);
        if (old && FrFrameIsValid(old))
            FrFrameSetFocus(old);
        Validate();
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (WaitCancelled(n))
            return;
        switch (n->senderId) {
        case UI_CHREN_PAID_OLD:
            if (n->code == CTL_EDIT_CHANGED)
                Validate();
            break;
        case UI_CHREN_PAID_ENTRY:
            if (n->code == UI_NAME_CHANGED)
                Validate();
            break;
        case UI_CHREN_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                Cancel();
            break;
        case UI_CHREN_RENAME:
            if (n->code == CTL_BTN_CLICKED)
                Confirm();
            break;
        case UI_CHREN_PAID_CONFIRM:
            // Button 6 is the one Confirm labels Yes. The other button needs no case here, since
            // declining sends nothing.
            if (n->code == DLG_MSG_CLICKED_6)
                Start(UI_CHREN_PAID_ENTRY);
            break;
        default:
            break;
        }
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        Walk(kOrder, std::size(kOrder), FrRect{0, 0, r->clientWidth, r->clientHeight}, true, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            Walk(kOrder, std::size(kOrder), FrRect{0, 0, m->offeredWidth, m->offeredHeight}, false, m->wanted);
    }

protected:
    u32 EntryId() const override { return UI_CHREN_PAID_ENTRY; }
    u32 Event() const override { return GC_EVENT_RENAME_CHARACTER2; }
    void Validate() override {
        const FrHandle f = Frame();
        const bool shown = FrFrameIsEnabled(f);
        ShowChild(UI_CHREN_CANCEL, shown);
        bool go = false;
        // The match image and text are refreshed only while the dialog takes input, so under the
        // wait box they keep their last state.
        if (shown) {
            char16_t typed[kNameChars];
            Normalised(FrFrameGetChild(f, UI_CHREN_PAID_OLD), typed);
            const bool match = SameName(typed, m_old);
            SetImage(UI_CHREN_PAID_MATCH_IMAGE, match ? kImagePassed : kImageFailed);
            if (const FrHandle t = FrFrameGetChild(f, UI_CHREN_PAID_MATCH_TEXT))
                FrFrameSend(t, CTL_TEXT_MSG_SET_TEXT, Coded(TextEncodeId(match ? kTextTypedRight : kTextTypedWrong)),
                            0);
            char16_t proposed[kNameChars];
            go = Proposed(UI_CHREN_PAID_ENTRY, proposed) && match;
        }
        // The number of renames left is read again on each check instead of reusing the one shown
        // at attach, so the button follows the current count.
        ShowChild(UI_CHREN_RENAME, go && UiChRenamesLeft() > 0);
    }
    void Request() override { N().renamePaid(m_old, m_new); }
    void Succeeded() override { N().renamesUsedAdd(); }

private:
    void Image(u32 id, u32 index) {
        // The reference is a local, so its address is good only during the create call.
        const CtlImageRef ref{s_images.list, i32(index)};
        FrFrameCreate(Frame(), 0x300, id, CtlImageListProc, reinterpret_cast<FrParam>(&ref), nullptr);
    }
    void SetImage(u32 id, u32 index) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameSend(c, CTL_IMAGELIST_MSG_SET_INDEX, index, 0);
    }
    void Confirm() {
        const FrHandle f = Frame();
        // One confirmation at a time: a second click while the box is up does nothing.
        if (FrFrameGetChild(f, UI_CHREN_PAID_CONFIRM))
            return;
        const FrHandle box =
            FrFrameCreate(f, kConfirmStyle, UI_CHREN_PAID_CONFIRM, UiDlgMsgProc, Coded(TextEncodeId(kTextConfirm)),
                          nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        // Each call on the box may end up destroying it, so the handle is checked before every
        // further use.
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, Coded(TextEncodeId(kTextYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, Coded(TextEncodeId(kTextNo)), 0);
    }

    // Top to bottom order for Walk. Each check image must be followed directly by its text, and
    // the captions 7 and 8 stand before the inputs they belong to.
    static constexpr u32 kOrder[] = {UI_CHREN_PAID_TEXT,        UI_CHREN_PAID_LEFT_IMAGE, UI_CHREN_PAID_LEFT_TEXT,
                                     7,                         UI_CHREN_PAID_OLD,        UI_CHREN_PAID_MATCH_IMAGE,
                                     UI_CHREN_PAID_MATCH_TEXT,  8,                        UI_CHREN_PAID_ENTRY};
};

template <class T>
u32 GroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Class messages are answered here because they concern the class and not a dialog instance.
    // The query names the group control as base; everything else goes to the instance of T.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

}  // namespace

u32 UiChDeleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GroupProc<Delete>(msg, wparam, lparam);
}

u32 UiChRenameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GroupProc<Rename>(msg, wparam, lparam);
}

u32 UiChPaidRenameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        // The image list belongs to the class: it is loaded once at registration, so every paid
        // dialog shares it, and closed at unregistration. Clearing the handle afterwards keeps a
        // stale one from being used.
        UiArtClaim(&s_images.live, "UiChPaidRename", __LINE__);
        s_images.list = UiArtImageList(kImageFile, 32, 32, 64, 64, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_images.live, "UiChPaidRename", __LINE__);
        HandleCloseSafe(s_images.list);
        s_images.list = nullptr;
        return 0;
    default:
        return GroupProc<PaidRename>(msg, wparam, lparam);
    }
}

u32 UiChRenamesLeft() {
    const u32 bought = N().serviceCount(UI_CHREN_SERVICE_RENAMES);
    const u32 used = N().renamesUsed();
    // The counts are unsigned, so the subtraction is guarded: 5 bought and 2 used leave 3, while 2
    // bought and 3 used give 0 instead of wrapping to a huge number.
    return used > bought ? 0 : bought - used;
}
