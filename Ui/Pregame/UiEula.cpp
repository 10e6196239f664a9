// The agreement dialog: the agreement's text in the current text language,
// wrapped into one row per line in a scroll view, with accept and decline.
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"

namespace {

// Loads one agreement's text, measures it into lines and shows each line as a row frame in a
// scrolled list. Load opens and locks the file, Layout wraps the text to the current width, and
// Unload drops the rows before it gives the text back. Attaching only loads; the rows come with a
// resize or a language change. A row copies its line record, but the characters stay in the locked
// text, so rows must not outlive it. A click on either button is reported to the parent, with the
// version on accept.
constexpr u32 kTitleText = 82, kAcceptText = 83, kDeclineText = 84;
constexpr u32 kTitleFont = 8;
constexpr u32 kViewStyle = 0x8000, kAcceptStyle = 0x9000, kDeclineStyle = 0x8800;
constexpr u32 kOpenFlags = 1;
constexpr u32 kLineChunk = 9;
constexpr char16_t kBom = 0xFEFF;

FrParam Coded(u32 id) {
    return reinterpret_cast<FrParam>(TextEncodeId(id));
}

// Either no file is held, or a file without text because the lock failed, or both. m_text is never
// set without m_file, which Unload relies on when it passes both to FileUnlock.
class Eula : public UiCtlBase {
public:
    // wparam points to the creation value, which is itself a pointer to the agreement's number.
    void OnAttach(FrParam wparam) override {
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* number = reinterpret_cast<const u32*>(param ? *param : 0);
        ASSERT_MSG(number, "agreement dialog without its number");
        ASSERT_MSG(*number < ACT_EULA_AGREEMENTS, "agreement number out of range");
        m_number = i32(*number);
        const FrHandle f = Frame();
        if (const FrHandle title =
                FrFrameCreate(f, 0, ACT_EULA_TITLE, CtlTextProc, Coded(kTitleText), u"TxtTitle"))
            FrFrameSetFont(title, kTitleFont);
        const CtlViewContent content{0, CtlFrameListProc, 0};
        FrFrameCreate(f, kViewStyle, ACT_EULA_TEXT, UiCtlViewProc, reinterpret_cast<FrParam>(&content), u"TxtEula");
        FrFrameCreate(f, kAcceptStyle, ACT_EULA_ACCEPT, UiCtlBtnProc, Coded(kAcceptText), u"BtnAccept");
        FrFrameCreate(f, kDeclineStyle, ACT_EULA_DECLINE, UiCtlBtnProc, Coded(kDeclineText), u"BtnDecline");
        // The dialog may be gone after its children are created; stopping here means no file has
        // been opened yet.
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"ActDlgEula");
        FrFrameSubscribe(f, FR_MSG_LANGUAGE);
        Load();
    }

    void OnDetach() override { Unload(); }

    void OnLanguageChanged(FrParam) override {
        // Load asserts that nothing is held, so Unload has to come first. The width has not
        // changed and no resize need follow, so the new rows are laid out from here.
        Unload();
        Load();
        FrSize size{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &size, nullptr, nullptr);
        Layout(size.width);
    }

    void OnResized(FrParam wparam) override {
        if (const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam))
            Layout(size->clientWidth);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code != CTL_BTN_CLICKED || (n->senderId != ACT_EULA_ACCEPT && n->senderId != ACT_EULA_DECLINE))
            return;
        const FrHandle f = Frame();
        // Both buttons go dead before the parent hears of the click, so a second click cannot send
        // a second answer. Nothing in the dialog is touched after the notification.
        for (u32 id : {ACT_EULA_ACCEPT, ACT_EULA_DECLINE})
            if (const FrHandle b = FrFrameGetChild(f, id))
                FrFrameEnable(b, 0);
        if (n->senderId == ACT_EULA_ACCEPT)
            FrFrameNotifyParent(f, 6, m_version, 0);
        else
            FrFrameNotifyParent(f, 7, 0, 0);
    }

private:
    // Drawn still, but it cannot be pressed.
    void HideAccept() {
        if (const FrHandle b = FrFrameGetChild(Frame(), ACT_EULA_ACCEPT))
            FrFrameEnable(b, 0);
    }

    // On failure the accept button is disabled and m_text stays null, which makes Layout do
    // nothing. A file that opens but is not text stays open until Unload closes it.
    void Load() {
        ASSERT_MSG(!m_file && !m_text, "agreement loaded twice");
        const u32 id = ActDlgEulaFileId(u32(m_number), UiLoginN().textLanguage());
        u32 error = 0;
        m_file = FileOpenById(id, kOpenFlags, &error);
        if (!m_file) {
            // Nothing to read is nothing to accept.
            LogPrintfA(2, "Agreement %d: file %u cannot be opened (%u)", m_number, id, error);
            HideAccept();
            return;
        }
        m_text = FileLockText(m_file, &m_size);
        m_version = ConstEulaGet(u32(m_number))->pages;
        if (!m_text) {
            LogPrintfA(2, "Agreement %d: file %u is not text", m_number, id);
            HideAccept();
        }
    }

    // Rows go first, then the lock, then the handle the lock belongs to. With nothing loaded it
    // only clears the view.
    void Unload() {
        Clear();
        if (m_text) {
            FileUnlock(m_file, m_text);
            m_text = nullptr;
        }
        if (m_file) {
            HandleClose(m_file);
            m_file = nullptr;
        }
        m_size = 0;
    }

    // The rows point into the text: they go before it does.
    void Clear() {
        if (const FrHandle view = FrFrameGetChild(Frame(), ACT_EULA_TEXT))
            FrFrameSend(view, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
    }

    // Rebuilds all rows for the given width. The old rows are cleared before the width is tested,
    // so a width no larger than the margin leaves the view empty.
    void Layout(float width) {
        if (!m_text)
            return;
        Clear();
        const FrHandle view = FrFrameGetChild(Frame(), ACT_EULA_TEXT);
        const FrHandle list = view ? CtlViewGetContent(view) : 0;
        if (!list)
            return;
        u32 length = 0;
        // m_size counts bytes and the text is in 16-bit units, hence the half: 2001 bytes give
        // 1000 units.
        const char16_t* text = ActDlgEulaTextStart(m_text, m_size / 2, &length);
        const float available = width - ACT_EULA_MARGIN;
        if (!length || !(available > 0))
            return;
        const FrRect rect{0, 0, available, ACT_EULA_MEASURE_HEIGHT};
        FrTextOutput output;
        output.flags = FR_OUT_LINES;
        output.lines.SetChunk(kLineChunk);
        FrSize measured{0, 0};
        FrFrameMeasureText(&measured, Frame(), text, length, &rect, 0, -1, 0, &output);
        for (u32 i = 0; i < output.lines.Count(); ++i) {
            // The row is handed the address of a record in a local array; ActEulaLineProc copies
            // it on attach, so the array may go when Layout returns.
            const CtlFrameListItem row{0, i, ActEulaLineProc, reinterpret_cast<FrParam>(&output.lines[i])};
            CtlFrameListAddItem(list, &row);
            if (!FrFrameIsValid(list))
                return;
        }
    }

    HFile m_file = nullptr;
    i32 m_number = -1;
    const char16_t* m_text = nullptr;
    u32 m_size = 0;
    u32 m_version = 0;
};

struct LineState {
    FrTextLine line;
};

}  // namespace

// Languages 0 to 10 have their own entry and anything above falls back to entry 0, so 11 reads
// languages[0].
u32 ActDlgEulaFileId(u32 agreement, u32 language) {
    const ConstEulaRecord* record = ConstEulaGet(agreement);
    return record->languages[language <= 10 ? language : 0];
}

// Skips leading marks and stops at the first zero or at the end of the units. For mark, mark, A,
// B, 0, C it returns the address of A and a length of 2; text made only of marks gives length 0.
const char16_t* ActDlgEulaTextStart(const char16_t* text, u32 units, u32* length) {
    u32 start = 0;
    // A UTF-8 file with its own mark reads as two marks.
    while (start < units && text[start] == kBom)
        ++start;
    u32 end = start;
    while (end < units && text[end])
        ++end;
    *length = end - start;
    return text + start;
}

u32 ActDlgEulaProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Eula>(msg, wparam, lparam);
}

// Class messages return before any state is needed. Attach and detach also go on to the default
// handler, while the get and measure messages are answered here alone.
u32 ActEulaLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    auto* s = msg->instance ? static_cast<LineState*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* line = reinterpret_cast<const FrTextLine*>(param ? *param : 0);
        ASSERT_MSG(line, "agreement line without its record");
        ASSERT_MSG(!s, "agreement line attached twice");
        s = static_cast<LineState*>(MEMALLOC(sizeof(LineState), MEM_FLAG_ZERO));
        s->line = *line;
        *msg->instance = s;
        break;
    }
    case FR_MSG_DETACH:
        if (s) {
            *msg->instance = nullptr;
            MemFree(s);
        }
        break;
    case ACT_EULA_LINE_MSG_GET:
        if (s && wparam)
            *reinterpret_cast<FrTextLine*>(wparam) = s->line;
        return 0;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Top is the larger coordinate, so height is top minus bottom, plus 2 units of spacing:
        // top 100 and bottom 86 give 16.
        if (s && m && m->wanted)
            *m->wanted = FrSize{s->line.rect.right - s->line.rect.left, s->line.rect.top - s->line.rect.bottom + 2};
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // An empty line draws nothing but is still measured, so blank lines keep their height.
        if (s && p && (p->dirty & 1) && s->line.count) {
            const FrRect rect{0, 0, s->line.rect.right - s->line.rect.left, s->line.rect.top - s->line.rect.bottom};
            FrFrameAddText(frame, s->line.start, s->line.count, &rect, FR_TEXT_SINGLE_LINE, -1, 0, 0, nullptr,
                           nullptr, 0);
        }
        break;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
