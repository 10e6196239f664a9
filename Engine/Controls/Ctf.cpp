/*
 * Connects the program's edit box to the Windows Text Services Framework, so that input methods
 * can compose into it. CtfStart creates the framework's managers and the thread-wide sinks;
 * CtfAttachWindow then activates the thread and puts a text store behind a document context.
 * Services read and edit the store's text under a lock, and each finished edit is posted to the
 * input queue as a heap block holding a composition record. Candidate and reading windows travel
 * the same way instead of being drawn by the service. The state sits in the single Layer s_ctf,
 * which CtfStop takes down in a fixed order.
 */
#include "Engine/Controls/Ctf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/os/OsInput.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtfCompartment.h"
#include "Engine/Controls/CtfDataOjb.h"
#include "Engine/Controls/ImeInput.h"
#include "Platform/PlatTsf.h"

namespace {

constexpr u32 MSG_SELECTION = 0x8004, MSG_COMPOSITION = 0x8005, MSG_CANDIDATES_OPEN = 0x8006,
              MSG_CANDIDATES = 0x8007, MSG_CANDIDATES_CLOSE = 0x8008, MSG_READING = 0x8009,
              MSG_READING_CLOSE = 0x800A;
// Bounds the mirrored composition and, at one clause per unit in the worst case, the clause array
// in BuildComposition. kAttrSlots must not fall below it, because the attribute table is indexed
// there by position in the mirror.
constexpr u32 kCopyMax = 255;
constexpr u32 kAttrSlots = 256;
constexpr u32 kMaxText = 1u << 20;  // units a service may make the store hold

void NoTrace(const char*) {}
CtfTraceHook s_trace = NoTrace;

void Trace(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_trace(text);
}

template <class T>
void Drop(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// On success the caller owns one reference and must release it. A null source is allowed and
// reports kPlatPointer, which lets callers pass on the result of an earlier failed query.
template <class T>
T* Query(PlatUnknown* from, const PlatGuid& iid, PlatResult* result = nullptr) {
    T* out = nullptr;
    const PlatResult r = from ? from->QueryInterface(iid, reinterpret_cast<void**>(&out)) : kPlatPointer;
    if (result)
        *result = r;
    return PlatFailed(r) ? nullptr : out;
}

// Reads a range as start and length. On true both are at least 0, so callers may cast them to
// unsigned; on failure both are 0. The sum can still lie past the text, which callers have to
// check.
bool Extent(PlatUnknown* range, i32* start, i32* count) {
    *start = *count = 0;
    PlatTfRangeAcp* acp = Query<PlatTfRangeAcp>(range, kPlatTfRangeAcp);
    if (!acp)
        return false;
    const bool ok = !PlatFailed(acp->GetExtent(start, count));
    acp->Release();
    if (!ok || *start < 0 || *count < 0) {
        *start = *count = 0;
        return false;
    }
    return true;
}

class CoTextStoreACP;
class UiSink;
class ActivationSink;
class EditSink;

// State of the whole layer. The interface pointers hold references that CtfStop gives back, and
// the advised and activated flags record which steps succeeded and need undoing.
struct Layer {
    bool started = false;
    bool comInitialised = false;
    PlatTfThreadMgr* threadMgr = nullptr;
    PlatTfCategoryMgr* categoryMgr = nullptr;
    PlatTfKeystrokeMgr* keystrokeMgr = nullptr;
    PlatTfMessagePump* messagePump = nullptr;
    PlatTfDisplayAttributeMgr* attributeMgr = nullptr;
    PlatTfDocumentMgr* emptyDoc = nullptr;
    PlatTfDocumentMgr* doc = nullptr;
    UiSink* uiSink = nullptr;
    u32 uiCookie = 0;
    bool uiAdvised = false;
    PlatTfInputProcessorProfiles* profiles = nullptr;
    ActivationSink* activationSink = nullptr;
    u32 activationCookie = 0;
    bool activationAdvised = false;
    u32 clientId = 0;
    bool activated = false;
    CoTextStoreACP* store = nullptr;
    PlatTfContext* context = nullptr;
    u32 editCookie = 0;
    EditSink* editSink = nullptr;
    u32 editSinkCookie = 0;
    bool editAdvised = false;
    CtfCompartmentSink* compartments = nullptr;
    bool focused = false;
    bool shuttingDown = false;
    bool showOwnUi = false;
    u32 firstLabel = 1;
} s_ctf;

// Takes over data: while the layer shuts down the block is freed here, otherwise it goes into the
// input queue with the message. Callers must not touch it afterwards.
void Post(u32 message, void* data) {
    if (s_ctf.shuttingDown) {
        MemFree(data);
        return;
    }
    OsInputEntry e{0, message, 0, 0, data};
    OsInputPostMessage(&e);
}

// The record is copied to the heap because the message may be read after the caller's stack frame
// is gone. Selection and state records share this one message and differ in their first field.
void PostRecord(const OsInputRecord& r) {
    auto* block = static_cast<OsInputRecord*>(MEMALLOC(sizeof r, 0));
    *block = r;
    Post(MSG_SELECTION, block);
}

u32 CurrentLanguage() {
    u16 lang = 0;
    if (!s_ctf.profiles || PlatFailed(s_ctf.profiles->GetCurrentLanguage(&lang)))
        return 0;
    return lang;
}

// The open state of a language: Korean keeps its own compartment.
void PostState(u32 language) {
    if (s_ctf.shuttingDown)
        return;
    const u32 kind = ImeLanguageKindOf(language);
    i32 value = 0;
    u32 state;
    if (kind == IME_LANG_KOREAN)
        state = CtfCompartmentRead(s_ctf.compartments, kPlatTfCompartmentKorean, &value) && value == 1;
    else
        state = CtfCompartmentRead(s_ctf.compartments, kPlatTfCompartmentOpenClose, &value) ? u32(value) : 0;
    PostRecord(OsInputRecord{OS_INPUT_IME_STATE, 1, 0, state, kind, 0});
}

// While Korean is active, changes to other compartments are ignored, since PostState would read
// just the Korean one and repeat the same state.
void OnCompartmentChange(const PlatGuid& id) {
    const u32 language = CurrentLanguage();
    if (ImeLanguageKindOf(language) == IME_LANG_KOREAN && !(id == kPlatTfCompartmentKorean))
        return;
    PostState(language);
}

void WatchCompartments() {
    CtfCompartmentWatch(s_ctf.compartments, s_ctf.threadMgr, kPlatTfCompartmentOpenClose);
    CtfCompartmentWatch(s_ctf.compartments, s_ctf.threadMgr, kPlatTfCompartmentKorean);
}

struct SupportedAttr {
    u32 requested;  // 0 no, 1 with its value, 2 the GUID only
    PlatGuid id;
    PlatVariant value;
    PlatVariant byDefault;
};

// Holds the text that services edit, as UTF-16 units with a terminator, and the selection as
// positions counted in units. selStart_ <= selEnd_ <= Length() holds after each change. Reading
// and editing text or selection needs the lock, which a service gets through RequestLock and the
// program through Lock. Alongside runs a mirror of the current composition, which supplies the
// clauses of the record that OnEndEdit posts.
class CoTextStoreACP final : public PlatTextStoreAcp, public PlatTfContextOwnerCompositionSink {
  public:
    CoTextStoreACP(PlatWnd wnd, u32 nullAtom) : wnd_(wnd) {
        CtfLiveAdd(1);
        text_.SetChunk(256);
        text_.SetCount(1);
        text_[0] = 0;
        attrs_[0] = SupportedAttr{0, kPlatTfAttrInputScope, {}, {PLAT_VT_I4, i32(nullAtom)}};
        attrs_[1] = SupportedAttr{0, kPlatTfAttrFont, {}, {PLAT_VT_I4, 0}};
        attrs_[2] = SupportedAttr{0, kPlatTfAttrReadOnly, {}, {PLAT_VT_BOOL, 0}};
        copy_[0] = 0;
    }
    ~CoTextStoreACP() override {
        ASSERT_MSG(!sink_, "text store released with a sink");
        CtfLiveAdd(-1);
    }

    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfTextStore)
            *out = static_cast<PlatTextStoreAcp*>(this);
        else if (iid == kPlatTfOwnerCompositionSink)
            *out = static_cast<PlatTfContextOwnerCompositionSink*>(this);
        else
            return kPlatNoInterface;
        AddRef();
        return kPlatOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const u32 n = --refs_;
        if (!n)
            delete this;
        return n;
    }

    PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* sink, uint32_t mask) override {
        if (!sink)
            return kPlatInvalidArg;
        // COM identity is compared through IUnknown, as two interface pointers to one object may
        // differ. The same sink advised again just replaces the mask; a different one is refused
        // while the first is held.
        PlatUnknown* id = Query<PlatUnknown>(sink, kPlatIidUnknown);
        if (!id)
            return kPlatInvalidArg;
        if (sinkId_) {
            const bool same = id == sinkId_;
            id->Release();
            if (!same)
                return kPlatConnectAdviseLimit;
            mask_ = mask;
            return kPlatOk;
        }
        if (!(iid == kPlatTfTextStoreSink)) {
            id->Release();
            return kPlatInvalidArg;
        }
        sink_ = Query<PlatTextStoreAcpSink>(sink, kPlatTfTextStoreSink);
        if (!sink_) {
            id->Release();
            return kPlatInvalidArg;
        }
        sinkId_ = id;
        mask_ = mask;
        services_ = Query<PlatUnknown>(sink, kPlatTfStoreServices);
        return kPlatOk;
    }
    PlatResult UnadviseSink(PlatUnknown* sink) override {
        PlatUnknown* id = Query<PlatUnknown>(sink, kPlatIidUnknown);
        const bool same = id && id == sinkId_;
        Drop(id);
        if (!same)
            return kPlatTsInvalidPos;  // 0x80040200: not the advised sink
        // All three references go together; the destructor asserts that sink_ is gone, so a sink
        // must be unadvised before the last release of the store.
        Drop(sink_);
        Drop(sinkId_);
        Drop(services_);
        mask_ = 0;
        return kPlatOk;
    }

    // Free store: the lock is granted at once and the service does its work inside OnLockGranted,
    // so the lock is over when this returns. Store already locked: a synchronous request is
    // answered with kPlatTsSynchronous in the session, a write request under a read lock is put
    // off until Unlock, and other requests fail. One write request can wait at a time.
    PlatResult RequestLock(uint32_t flags, PlatResult* session) override {
        if (!sink_)
            return kPlatUnexpected;
        if (!session)
            return kPlatInvalidArg;
        if (!locked_) {
            locked_ = true;
            lockKind_ = flags & PLAT_TS_LF_READWRITE;
            AddRef();  // the service may let the store go inside
            *session = sink_->OnLockGranted(flags & ~PLAT_TS_LF_SYNC);
            Unlock();
            // May delete the store, so no member is read after it.
            Release();
            return kPlatOk;
        }
        if (flags & PLAT_TS_LF_SYNC) {
            *session = kPlatTsSynchronous;
            return kPlatOk;
        }
        if ((flags & PLAT_TS_LF_READWRITE) == PLAT_TS_LF_READWRITE && lockKind_ == PLAT_TS_LF_READ &&
            !pendingWrite_) {
            pendingWrite_ = true;
            *session = kPlatTsAsync;
            return kPlatOk;
        }
        *session = kPlatFail;
        return kPlatFail;
    }
    PlatResult GetStatus(PlatTsStatus* out) override {
        if (!out)
            return kPlatInvalidArg;
        *out = PlatTsStatus{0, 2};
        return kPlatOk;
    }
    PlatResult QueryInsert(int32_t start, int32_t end, uint32_t, int32_t* outStart,
                           int32_t* outEnd) override {
        if (!outStart || !outEnd || start < 0 || start > end || u32(end) > Length())
            return kPlatInvalidArg;
        *outStart = start;
        *outEnd = end;
        return kPlatOk;
    }
    PlatResult GetSelection(uint32_t index, uint32_t count, PlatTsSelection* out,
                            uint32_t* fetched) override {
        if (!out || !fetched)
            return kPlatInvalidArg;
        *fetched = 0;
        if (!locked_)
            return kPlatTsNoLock;
        if (count == 0)
            return kPlatOk;
        if (index != 0 && index != 1 && index != PLAT_TS_DEFAULT_SELECTION)
            return kPlatInvalidArg;
        // activeEnd_ tells which side of the selection moves. With 3..7 selected, 3 reports the
        // start and 7 the end; an empty selection at 5 reports the start, as both sides are equal.
        // An interim character has no active end.
        u32 ae = PLAT_TS_AE_END;
        if (interim_)
            ae = PLAT_TS_AE_NONE;
        else if (activeEnd_ == selStart_)
            ae = PLAT_TS_AE_START;
        out[0] = PlatTsSelection{i32(selStart_), i32(selEnd_), ae, interim_};
        *fetched = 1;
        return kPlatOk;
    }
    PlatResult SetSelection(uint32_t count, const PlatTsSelection* sel) override {
        if (!locked_)
            return kPlatTsNoLock;
        if (!count || !sel)
            return kPlatInvalidArg;
        const u32 len = Length();
        // A reversed or overlong range is put right, not refused: 8..3 in a text of 6 units
        // becomes 3..6.
        u32 a = u32(std::clamp<i32>(sel->start, 0, i32(len)));
        u32 b = u32(std::clamp<i32>(sel->end, 0, i32(len)));
        if (a > b)
            std::swap(a, b);
        selStart_ = a;
        selEnd_ = b;
        interim_ = sel->interim;
        activeEnd_ = sel->activeEnd == PLAT_TS_AE_START && !sel->interim ? a : b;
        // During a composition the selection goes out with the composition record after the edit,
        // so a separate message is left out.
        if (!composing_)
            PostSelection();
        return kPlatOk;
    }
    PlatResult GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize,
                       uint32_t* textOut, PlatTsRunInfo* runs, uint32_t runSize, uint32_t* runOut,
                       int32_t* next) override {
        if (!locked_)
            return kPlatTsNoLock;
        if (!textOut || !runOut || !next)
            return kPlatInvalidArg;
        *textOut = 0;
        *runOut = 0;
        *next = start;
        const u32 len = Length();
        if (start < 0 || u32(start) > len)
            return kPlatTsInvalidPos;
        if (u32(start) == len)
            return kPlatOk;
        // An end before the start, such as -1, means up to the end of the text. With 10 units,
        // start 2 and a buffer of 5, 8 units are wanted, 5 are copied and next becomes 7. A
        // textSize of 0 copies nothing but still reports the full 8, which GetFormattedText uses
        // to measure.
        const u32 stop = end < start ? len : std::min(u32(end), len);
        u32 n = stop - u32(start);
        if (textSize) {
            n = std::min(n, textSize);
            if (text && n)
                std::memcpy(text, text_.Ptr() + start, size_t(n) * 2);
        }
        *textOut = n;
        if (runs && runSize) {
            runs[0] = PlatTsRunInfo{n, 0};
            *runOut = 1;
        }
        *next = start + i32(n);
        return kPlatOk;
    }
    PlatResult SetText(uint32_t, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                       PlatTsTextChange* change) override {
        if (!locked_)
            return kPlatTsNoLock;
        // Replacing a range is done by selecting it and inserting over the selection, so the
        // selection afterwards covers the new text: 2 units over 2..5 leave 2..4 selected.
        const PlatTsSelection sel{start, end, PLAT_TS_AE_END, false};
        const u32 len = Length();
        selStart_ = u32(std::clamp<i32>(sel.start, 0, i32(len)));
        selEnd_ = std::max(selStart_, u32(std::clamp<i32>(sel.end, 0, i32(len))));
        interim_ = false;
        i32 s, e;
        return InsertTextAtSelection(PLAT_TS_IAS_NOQUERY, text, count, &s, &e, change);
    }
    PlatResult GetFormattedText(int32_t start, int32_t end, PlatUnknown** data) override {
        if (!data)
            return kPlatInvalidArg;
        *data = nullptr;
        if (!locked_)
            return kPlatTsNoLock;
        u32 n = 0, runCount = 0;
        i32 next = 0;
        PlatTsRunInfo run{};
        PlatResult r = GetText(start, end, nullptr, 0, &n, &run, 1, &runCount, &next);
        if (PlatFailed(r))
            return r;
        *data = CtfDataObjectCreate(n ? text_.Ptr() + start : nullptr, n);
        return kPlatOk;
    }
    PlatResult GetEmbedded(int32_t, const PlatGuid&, const PlatGuid&, PlatUnknown** out) override {
        if (out)
            *out = nullptr;
        Trace("CoTextStoreACP::GetEmbedded Not implemented");
        return kPlatNotImplemented;
    }
    PlatResult QueryInsertEmbedded(const PlatGuid*, const PlatFormatEtc*, bool* insertable) override {
        if (!insertable)
            return kPlatInvalidArg;
        *insertable = false;
        return kPlatOk;
    }
    PlatResult InsertEmbedded(uint32_t, int32_t, int32_t, PlatUnknown*, PlatTsTextChange*) override {
        Trace("CoTextStoreACP::InsertEmbedded Not implemented");
        return kPlatNotImplemented;
    }
    PlatResult InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count,
                                     int32_t* start, int32_t* end,
                                     PlatTsTextChange* change) override {
        if (((flags & PLAT_TS_IAS_NOQUERY) && !text) ||
            (flags & (PLAT_TS_IAS_NOQUERY | PLAT_TS_IAS_QUERYONLY)) ==
                (PLAT_TS_IAS_NOQUERY | PLAT_TS_IAS_QUERYONLY))
            return kPlatInvalidArg;
        if (!locked_)
            return kPlatTsNoLock;
        if (flags & PLAT_TS_IAS_QUERYONLY) {
            if (!start || !end)
                return kPlatInvalidArg;
            *start = i32(selStart_);
            *end = i32(selEnd_);
            return kPlatOk;
        }
        if (!text)
            count = 0;
        // Length and count are summed in 64 bits, so a huge count cannot wrap round and pass the
        // limit.
        const u32 len = Length();
        // The service's count is checked before the text grows.
        if (u64(len) - (selEnd_ - selStart_) + count > kMaxText)
            return kPlatInvalidArg;
        // The old end is needed for the change report after selEnd_ has moved: 2 units over 2..5
        // give start 2, old end 5, new end 4.
        const u32 oldEnd = selEnd_;
        Replace(selStart_, selEnd_, text, count);
        selEnd_ = selStart_ + count;
        activeEnd_ = selEnd_;
        if (start)
            *start = i32(selStart_);
        if (end)
            *end = i32(selEnd_);
        if (change)
            *change = PlatTsTextChange{i32(selStart_), i32(oldEnd), i32(selEnd_)};
        layoutChanged_ = true;
        return kPlatOk;
    }
    PlatResult InsertEmbeddedAtSelection(uint32_t, PlatUnknown*, int32_t*, int32_t*,
                                         PlatTsTextChange*) override {
        Trace("CoTextStoreACP::InsertEmbeddedAtSelection Not supported");
        return kPlatNotImplemented;
    }
    PlatResult RequestSupportedAttrs(uint32_t flags, uint32_t count, const PlatGuid* ids) override {
        return MarkAttrs(flags, count, ids);
    }
    PlatResult RequestAttrsAtPosition(int32_t pos, uint32_t count, const PlatGuid* ids,
                                      uint32_t flags) override {
        if (pos < 0 || u32(pos) > Length())
            return kPlatTsInvalidPos;
        return MarkAttrs(flags, count, ids);
    }
    PlatResult RequestAttrsTransitioningAtPosition(int32_t, uint32_t, const PlatGuid*, uint32_t) override {
        Trace("CoTextStoreACP::RequestAttrsTransitioningAtPosition Not implemented");
        return kPlatNotImplemented;
    }
    PlatResult FindNextAttrTransition(int32_t, int32_t, uint32_t, const PlatGuid*, uint32_t, int32_t*,
                                      bool*, int32_t*) override {
        Trace("CoTextStoreACP::FindNextAttrTransition Not implemented");
        return kPlatNotImplemented;
    }
    PlatResult RetrieveRequestedAttrs(uint32_t count, PlatTsAttrVal* out, uint32_t* fetched) override {
        if (!fetched || (count && !out))
            return kPlatInvalidArg;
        u32 n = 0;
        for (SupportedAttr& a : attrs_) {
            if (n >= count)
                break;
            if (!a.requested)
                continue;
            out[n++] = PlatTsAttrVal{a.id, 0, a.requested == 1 ? a.value : PlatVariant{}};
            a.requested = 0;
        }
        *fetched = n;
        return kPlatOk;
    }
    PlatResult GetEndACP(int32_t* out) override {
        if (!out)
            return kPlatInvalidArg;
        if (!locked_)
            return kPlatTsNoLock;
        // Text after the caret is not offered to the services.
        *out = i32(selEnd_);
        return kPlatOk;
    }
    PlatResult GetActiveView(uint32_t* view) override {
        if (!view)
            return kPlatInvalidArg;
        *view = 0;
        return kPlatOk;
    }
    PlatResult GetACPFromPoint(uint32_t, int32_t, int32_t, uint32_t, int32_t*) override {
        Trace("CoTextStoreACP::GetACPFromPoint Not implemented");
        return kPlatNotImplemented;
    }
    // Gives the caret rectangle for whatever range is asked. The store keeps it in client
    // coordinates: the answer is converted to the screen, while clipping is judged on the
    // unconverted values, because the client rectangle uses the same coordinates.
    PlatResult GetTextExt(uint32_t view, int32_t, int32_t, PlatRect* rect, bool* clipped) override {
        if (view != 0 || !rect || !clipped)
            return kPlatInvalidArg;
        if (!locked_)
            return kPlatTsNoLock;
        if (!wnd_) {
            Trace("CoTextStoreACP::GetTextExt Not supported");
            return kPlatTsNoLayout;
        }
        PlatRect r = caret_;
        PlatRect client{};
        if (!PlatWindowClientToScreen(wnd_, &r.left, &r.top) ||
            !PlatWindowClientToScreen(wnd_, &r.right, &r.bottom) ||
            !PlatWindowGetClientRect(wnd_, &client))
            return kPlatTsNoLayout;
        *rect = r;
        *clipped = !(caret_.left >= client.left && caret_.top >= client.top &&
                     caret_.right <= client.right && caret_.bottom <= client.bottom);
        return kPlatOk;
    }
    PlatResult GetScreenExt(uint32_t view, PlatRect* rect) override {
        if (view != 0 || !rect)
            return kPlatInvalidArg;
        if (!wnd_)
            return kPlatTsNoLayout;
        PlatRect r{};
        if (!PlatWindowGetClientRect(wnd_, &r) || !PlatWindowClientToScreen(wnd_, &r.left, &r.top) ||
            !PlatWindowClientToScreen(wnd_, &r.right, &r.bottom))
            return kPlatTsNoLayout;
        *rect = r;
        return kPlatOk;
    }
    PlatResult GetWnd(uint32_t view, PlatWnd* wnd) override {
        if (view != 0 || !wnd)
            return kPlatInvalidArg;
        *wnd = wnd_;
        return kPlatOk;
    }

    // A new composition must not show attributes left from the last one, so they are invalid until
    // ReadAttribute succeeds again. Setting ok lets the composition go ahead.
    PlatResult OnStartComposition(PlatTfCompositionView*, bool* ok) override {
        if (!composing_) {
            composing_ = true;
            attrsValid_ = false;
            interim_ = false;
        }
        if (ok)
            *ok = true;
        return kPlatOk;
    }
    PlatResult OnUpdateComposition(PlatTfCompositionView* view, PlatTfRange* range) override {
        if (!view)
            return kPlatOk;
        i32 oldStart = 0, oldCount = 0;
        PlatTfRange* old = nullptr;
        if (!PlatFailed(view->GetRange(&old)) && old) {
            Extent(old, &oldStart, &oldCount);
            old->Release();
        }
        if (!range)
            return kPlatOk;
        i32 start, count;
        if (!Extent(range, &start, &count))
            return kPlatOk;
        // The composition lost units at its front, as when its first clause is finished. The
        // active end is pushed at least to the new start: when the range goes from 4 with 6 units
        // to 6 with 4, an active end of 5 becomes 6.
        if (start > oldStart && count < oldCount)
            activeEnd_ = std::max(activeEnd_, u32(start));
        const u32 len = Length();
        const u32 from = std::min(u32(start), len);
        // Cut to the text that exists and to the mirror: 400 units claimed at 10 in a text of 300
        // give min(400, 290, 255) = 255.
        const u32 n = std::min({u32(count), len - from, kCopyMax});
        // Leaves early when the mirror already holds this text. A composition longer than kCopyMax
        // is copied each time, because its count differs from copyLen_.
        if (u32(count) == copyLen_ && n == copyLen_ && std::memcmp(copy_, text_.Ptr() + from, size_t(n) * 2) == 0)
            return kPlatOk;
        if (n)
            std::memcpy(copy_, text_.Ptr() + from, size_t(n) * 2);
        copy_[n] = 0;
        copyLen_ = n;
        copyStart_ = u32(start);
        copyEnd_ = copyStart_ + n;
        return kPlatOk;
    }
    PlatResult OnEndComposition(PlatTfCompositionView* view) override {
        i32 start = 0, count = 0;
        PlatTfRange* range = nullptr;
        if (view && !PlatFailed(view->GetRange(&range)) && range) {
            Extent(range, &start, &count);
            range->Release();
        }
        if (count != 0)
            activeEnd_ = selEnd_;
        composing_ = false;
        copyLen_ = 0;
        copy_[0] = 0;
        // Parks the empty mirror at the end of the finished text. With both bounds equal,
        // ReadAttribute finds no slot to fill until the next update sets them again.
        copyStart_ = copyEnd_ = u32(start) + u32(count);
        attrsValid_ = false;
        interim_ = false;
        return kPlatOk;
    }

    // The display attributes of the edited ranges, then the composition.
    void OnEndEdit(PlatTfContext* context, u32 editCookie, PlatTfEditRecord* record) {
        PlatTfEnumRanges* ranges = nullptr;
        PlatTfProperty* property = nullptr;
        // Each query depends on the one before, and any of them may fail; then the attribute
        // update is skipped and the composition record still goes out.
        if (record && context && s_ctf.categoryMgr && s_ctf.attributeMgr &&
            !PlatFailed(record->GetTextAndPropertyUpdates(0, &kPlatTfPropAttribute, 1, &ranges)) && ranges &&
            !PlatFailed(context->GetProperty(kPlatTfPropAttribute, &property)) && property) {
            PlatTfRange* range = nullptr;
            u32 fetched = 0;
            while (ranges->Next(1, &range, &fetched) == kPlatOk && fetched == 1 && range) {
                ReadAttribute(property, editCookie, range);
                range->Release();
                range = nullptr;
            }
        }
        Drop(property);
        Drop(ranges);
        if (!s_ctf.shuttingDown)
            Post(MSG_COMPOSITION, BuildComposition());
    }

    // The program's own lock: refused while the service holds one.
    bool Lock() {
        // A refusal means a session is under way; CtfSetText and CtfSetSelection then drop their
        // change. After true the caller must call Unlock.
        if (locked_)
            return false;
        locked_ = true;
        lockKind_ = PLAT_TS_LF_READWRITE;
        return true;
    }
    // Clears the lock first, so a waiting write request is granted straight away by RequestLock,
    // and pendingWrite_ before that, so it is served once. The nested session ends in its own
    // Unlock, which also sends the layout notice; the outer call then finds layoutChanged_ false
    // and does not send it again.
    void Unlock() {
        locked_ = false;
        lockKind_ = 0;
        if (pendingWrite_) {
            pendingWrite_ = false;
            PlatResult session;
            RequestLock(PLAT_TS_LF_READWRITE, &session);
        }
        if (layoutChanged_) {
            layoutChanged_ = false;
            if (sink_)
                sink_->OnLayoutChange(PLAT_TS_LC_CHANGE, 0);
        }
    }
    // The selection is cut to the new length, not reset: a caret at 8 goes to 5 in a text of 5
    // units and stays put in a longer one.
    void SetAll(const char16_t* text, u32 count) {
        Replace(0, Length(), text, count);
        const u32 len = Length();
        selStart_ = std::min(selStart_, len);
        selEnd_ = std::min(selEnd_, len);
        activeEnd_ = std::min(activeEnd_, len);
        layoutChanged_ = true;
    }
    void Select(u32 cursor, u32 a, u32 b) {
        const u32 len = Length();
        selStart_ = std::min(std::min(a, b), len);
        selEnd_ = std::min(std::max(a, b), len);
        activeEnd_ = std::min(cursor, len);
        interim_ = false;  // the box's own selection holds no interim character
    }
    void SetCaret(const PlatRect& r) { caret_ = r; }
    void EmptyCopy() {
        copy_[0] = 0;
        copyLen_ = 0;
    }

  private:
    u32 Length() const { return text_.Count() - 1; }

    // Puts count units in place of from..to and carries the tail, terminator included, along. For
    // "abcdef" with 2..4 replaced by "X", the tail "ef" moves from 4 to 3 and the result is
    // "abXef". The text must not point into text_, since the move shifts its contents before the
    // copy.
    void Replace(u32 from, u32 to, const char16_t* text, u32 count) {
        const u32 len = Length();
        from = std::min(from, len);
        to = std::clamp(to, from, len);
        const u32 tail = len - to;
        const u32 newLen = from + count + tail;
        // Growing comes before the move, to make room for the tail; shrinking comes after it, as
        // the tail would be cut off otherwise.
        if (newLen + 1 > text_.Count()) {
            text_.SetCount(newLen + 1);
            text_.Move(from + count, to, tail + 1);
        } else {
            text_.Move(from + count, to, tail + 1);
            text_.SetCount(newLen + 1);
        }
        if (count)
            std::memcpy(text_.Ptr() + from, text, size_t(count) * 2);
        text_[newLen] = 0;
    }

    PlatResult MarkAttrs(u32 flags, u32 count, const PlatGuid* ids) {
        if (count && !ids)
            return kPlatInvalidArg;
        for (u32 i = 0; i < count; ++i)
            for (SupportedAttr& a : attrs_)
                if (a.id == ids[i]) {
                    if (flags & PLAT_TS_ATTR_FIND_WANT_VALUE) {
                        a.requested = 2;
                    } else {
                        a.requested = 1;
                        a.value = a.byDefault;
                    }
                }
        return kPlatOk;
    }

    void PostSelection() {
        if (!s_ctf.focused || s_ctf.shuttingDown)
            return;
        PostRecord(OsInputRecord{11, activeEnd_, 0, selStart_, selEnd_, 0});
    }

    // Attributes are kept by position from the copy's start, so a
    // composition far into the text stays inside the table.
    void ReadAttribute(PlatTfProperty* property, u32 editCookie, PlatTfRange* range) {
        // The property value is an atom: the category manager turns it into a GUID, the GUID leads
        // to a display attribute object, and that gives the attribute. A failure at a step leaves
        // the table as it is.
        PlatVariant v;
        if (PlatFailed(property->GetValue(editCookie, range, &v)) || v.vt != PLAT_VT_I4)
            return;
        PlatGuid id{};
        if (PlatFailed(s_ctf.categoryMgr->GetGUID(u32(v.value), &id)))
            return;
        PlatTfDisplayAttributeInfo* info = nullptr;
        if (PlatFailed(s_ctf.attributeMgr->GetDisplayAttributeInfo(id, &info, nullptr)) || !info)
            return;
        PlatTfDisplayAttribute da{};
        const bool ok = !PlatFailed(info->GetAttributeInfo(&da));
        info->Release();
        if (!ok)
            return;
        const u8 value = da.attr >= 0 && da.attr <= 5 ? u8(da.attr) : 6;
        i32 start, count;
        // Ranges that reach past the mirrored text are dropped. The sum is taken in 64 bits so
        // that it cannot wrap.
        if (!Extent(range, &start, &count) || count == 0 || u64(start) + u64(count) > copyEnd_)
            return;
        // Units before the mirror are skipped. With copyStart_ 300, a range at 302 of 3 units
        // fills slots 2 to 4.
        for (u32 p = u32(start); p < u32(start) + u32(count); ++p)
            if (p >= copyStart_ && p - copyStart_ < kAttrSlots)
                attrTable_[p - copyStart_] = value;
        attrsValid_ = true;
    }

    void* BuildComposition() {
        CtlEditClause clauses[kCopyMax];
        u32 clauseCount = 0;
        if (attrsValid_) {
            // Neighbouring units with equal attributes form one clause: attributes 0 0 1 1 1 with
            // the mirror at 10 give 10..12 with 0 and 12..15 with 1. The array cannot overflow,
            // since copyLen_ is at most kCopyMax.
            for (u32 i = 0; i < copyLen_;) {
                u32 j = i + 1;
                while (j < copyLen_ && attrTable_[j] == attrTable_[i])
                    ++j;
                clauses[clauseCount++] = CtlEditClause{copyStart_ + i, copyStart_ + j, attrTable_[i]};
                i = j;
            }
        }
        // The text goes out with its terminator: 5 units take 12 bytes, and with 2 clauses of 12
        // bytes the block is 32 + 12 + 24 = 68 bytes. The text starts right behind the record, so
        // the 32 must match the size of ImeCompositionRecord.
        const u32 textBytes = text_.Count() * 2;
        const u32 clauseBytes = clauseCount * 12;
        auto* r = static_cast<ImeCompositionRecord*>(MEMALLOC(32 + textBytes + clauseBytes, 0));
        *r = ImeCompositionRecord{selStart_, selEnd_, activeEnd_, composing_ ? 1u : 0u,
                                  interim_ ? 1u : 0u, clauseCount, textBytes, clauseBytes};
        u8* p = reinterpret_cast<u8*>(r + 1);
        std::memcpy(p, text_.Ptr(), textBytes);
        if (clauseBytes)
            std::memcpy(p + textBytes, clauses, clauseBytes);
        return r;
    }

    u32 refs_ = 1;
    PlatWnd wnd_;
    PlatTextStoreAcpSink* sink_ = nullptr;
    PlatUnknown* sinkId_ = nullptr;
    PlatUnknown* services_ = nullptr;
    u32 mask_ = 0;
    bool locked_ = false;
    u32 lockKind_ = 0;
    bool pendingWrite_ = false;
    bool layoutChanged_ = false;
    SupportedAttr attrs_[3];
    bool composing_ = false;
    char16_t copy_[kCopyMax + 1];
    // copyStart_ and copyEnd_ are text positions of the mirror; copyEnd_ lies at most 255 units
    // after copyStart_.
    u32 copyLen_ = 0, copyStart_ = 0, copyEnd_ = 0;
    bool attrsValid_ = false;
    // Indexed from copyStart_, not from the start of the text; read only while attrsValid_ is set.
    u8 attrTable_[kAttrSlots] = {};
    TArray<char16_t> text_;
    u32 selStart_ = 0, selEnd_ = 0, activeEnd_ = 0;
    bool interim_ = false;
    PlatRect caret_{};
};

// Reference counting of the sinks: released while advised is a fault.
template <class Interface>
class CtfSink : public Interface {
  public:
    CtfSink(const PlatGuid& iid) : iid_(iid) { CtfLiveAdd(1); }
    ~CtfSink() override { CtfLiveAdd(-1); }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (!(iid == kPlatIidUnknown) && !(iid == iid_))
            return kPlatNoInterface;
        AddRef();
        *out = static_cast<Interface*>(this);
        return kPlatOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const u32 n = --refs_;
        if (!n) {
            ASSERT_MSG(!advised, "sink released while advised");
            delete this;
        }
        return n;
    }
    bool advised = false;

  private:
    PlatGuid iid_;
    u32 refs_ = 1;
};

// Passes the end of an edit on to the store. It holds a reference to the store, so the store lives
// at least as long as a sink the framework may still call.
class EditSink final : public CtfSink<PlatTfTextEditSink> {
  public:
    using Callback = void (*)(CoTextStoreACP* store, PlatTfContext* context, u32 editCookie,
                              PlatTfEditRecord* record);
    EditSink(Callback callback, CoTextStoreACP* store)
        : CtfSink(kPlatTfTextEditSink), callback_(callback), store_(store) {
        store_->AddRef();
    }
    ~EditSink() override { store_->Release(); }
    PlatResult OnEndEdit(PlatTfContext* context, uint32_t editCookie, PlatTfEditRecord* record) override {
        callback_(store_, context, editCookie, record);
        return kPlatOk;
    }

  private:
    Callback callback_;
    CoTextStoreACP* store_;
};

void StoreEdited(CoTextStoreACP* store, PlatTfContext* context, u32 editCookie, PlatTfEditRecord* record) {
    store->OnEndEdit(context, editCookie, record);
}

PlatUnknown* Element(u32 id) {
    PlatTfUIElementMgr* mgr = Query<PlatTfUIElementMgr>(s_ctf.threadMgr, kPlatTfUIElementMgr);
    if (!mgr)
        return nullptr;
    PlatUnknown* e = nullptr;
    if (PlatFailed(mgr->GetUIElement(id, &e)))
        e = nullptr;
    mgr->Release();
    return e;
}

// Keeps services from drawing their own candidate and reading windows and sends the contents as
// messages instead. BeginUIElement only counts a candidate list, the first UpdateUIElement posts
// the opening message with the content, and EndUIElement posts the closing one when the last
// counted list ends. With showOwnUi set, Begin and Update leave the window to the service.
class UiSink final : public CtfSink<PlatTfUIElementSink> {
  public:
    UiSink() : CtfSink(kPlatTfUIElementSink) {}
    PlatResult BeginUIElement(uint32_t id, bool* show) override {
        if (s_ctf.showOwnUi)
            return kPlatOk;
        PlatUnknown* e = Element(id);
        if (!e)
            return kPlatOk;
        if (auto* list = Query<PlatTfCandidateListUIElement>(e, kPlatTfCandidateListElement)) {
            if (show)
                *show = false;
            current_ = id;
            ++open_;
            vertical_ = Vertical(list);
            list->Release();
        } else if (auto* reading = Query<PlatTfReadingInformationUIElement>(e, kPlatTfReadingElement)) {
            if (show)
                *show = false;
            reading->Release();
        }
        e->Release();
        return kPlatOk;
    }
    PlatResult UpdateUIElement(uint32_t id) override {
        if (s_ctf.showOwnUi)
            return kPlatOk;
        PlatUnknown* e = Element(id);
        if (!e)
            return kPlatOk;
        if (auto* list = Query<PlatTfCandidateListUIElement>(e, kPlatTfCandidateListElement)) {
            UpdateList(list);
            list->Release();
        } else if (auto* reading = Query<PlatTfReadingInformationUIElement>(e, kPlatTfReadingElement)) {
            UpdateReading(reading);
            reading->Release();
        }
        e->Release();
        return kPlatOk;
    }
    PlatResult EndUIElement(uint32_t id) override {
        PlatUnknown* e = Element(id);
        if (!e)
            return kPlatOk;
        if (auto* list = Query<PlatTfCandidateListUIElement>(e, kPlatTfCandidateListElement)) {
            list->Release();
            // Lists begun while showOwnUi was set were not counted, so the count is tested before
            // it is lowered; otherwise it would wrap below 0.
            if (open_ && --open_ == 0) {
                opened_ = false;
                Post(MSG_CANDIDATES_CLOSE, nullptr);
            }
        } else if (auto* reading = Query<PlatTfReadingInformationUIElement>(e, kPlatTfReadingElement)) {
            reading->Release();
            Post(MSG_READING_CLOSE, nullptr);
        }
        e->Release();
        return kPlatOk;
    }
    u32 Current() const { return current_; }

  private:
    // Returns 1 for a vertical list, judged by the low ten bits of the language. 0x404 and 0xC04
    // reduce to 0x04 and are vertical; 0x804 is vertical too unless the list carries
    // kPlatTfCandidatePinyinElement; 0x411 reduces to 0x11 and is vertical; 0x409 reduces to 0x09
    // and is not.
    static u32 Vertical(PlatTfCandidateListUIElement* list) {
        const u32 lang = CurrentLanguage();
        if ((lang & 0x3FF) == 0x04) {
            if (lang != 0x804)
                return 1;
            PlatGuid g{};
            return !PlatFailed(list->GetGUID(&g)) && g == kPlatTfCandidatePinyinElement ? 0 : 1;
        }
        return (lang & 0x3FF) == 0x11 ? 1 : 0;
    }

    // Asks twice: first for the number of pages, then for their start positions. No pages, an
    // error or more than 65536 pages give an empty array, which UpdateList treats as a single page
    // over the whole list.
    static TArray<u32> Pages(PlatTfCandidateListUIElement* list) {
        TArray<u32> pages;
        u32 n = 0;
        if (PlatFailed(list->GetPageIndex(nullptr, 0, &n)) || n == 0 || n > 0x10000)
            return pages;
        pages.SetCount(n);
        u32 got = 0;
        if (PlatFailed(list->GetPageIndex(pages.Ptr(), n, &got)))
            pages.Truncate(0);
        return pages;
    }

    void UpdateList(PlatTfCandidateListUIElement* list) {
        u32 flags = 0, count = 0;
        list->GetUpdatedFlags(&flags);
        if (PlatFailed(list->GetCount(&count)))
            count = 0;
        if (flags & PLAT_TF_CLUIE_PAGEINDEX) {
            TArray<u32> pages = Pages(list);
            // Pages are laid out anew with 9 entries, or 10 if a page of the service already holds
            // 10 or more. Starts 0, 5, 10 with 12 entries become 0, 9; starts 0, 10, 20 with 25
            // entries stay 0, 10, 20.
            u32 size = 9;
            for (u32 i = 0; i < pages.Count(); ++i) {
                const u32 end = i + 1 < pages.Count() ? pages[i + 1] : count;
                if (end >= pages[i] && end - pages[i] >= 10)
                    size = 10;
            }
            // The service's count is its own: the pages stop at 65536.
            TArray<u32> fresh;
            for (u64 s = 0; s < count && fresh.Count() < 0x10000; s += size)
                fresh.Push(u32(s));
            if (fresh.Count())
                list->SetPageIndex(fresh.Ptr(), fresh.Count());
        }
        u32 selection = IME_NONE, page = 0;
        if (PlatFailed(list->GetSelection(&selection)))
            selection = IME_NONE;
        list->GetCurrentPage(&page);
        TArray<u32> pages = Pages(list);
        u32 start = page < pages.Count() ? pages[page] : 0;
        u32 end = page + 1 < pages.Count() ? pages[page + 1] : count;
        // The service's numbers need not agree with each other. After both cuts start <= end <=
        // count, so the subtraction cannot wrap. Pages 0, 9 with 14 entries and page 1 give start
        // 9, end 14 and 5 strings.
        end = std::min(end, count);
        start = std::min(start, end);
        const u32 shown = std::min(end - start, 10u);

        auto* rec = static_cast<ImeCandidateRecord*>(MEMALLOC(IME_CANDIDATE_RECORD_SIZE, MEM_FLAG_ZERO));
        rec->vertical = vertical_;
        rec->total = count;
        rec->firstLabel = s_ctf.firstLabel;
        rec->selected = selection;
        rec->pageStart = start;
        u16* out = reinterpret_cast<u16*>(rec + 1);
        const u32 capacity = (IME_CANDIDATE_RECORD_SIZE - 32) / 2;
        u32 at = 0, strings = 0;
        std::u16string s;
        // Strings lie one after the other, each ended by a 0. A string stops at 255 units or when
        // the block is nearly full, and units up to 32, spaces and control characters, are left
        // out: "a b" is stored as "ab".
        for (u32 i = start; i < start + shown; ++i) {
            s.clear();
            list->GetString(i, &s);
            u32 kept = 0;
            for (char16_t unit : s) {
                if (kept >= 255 || at + kept + 1 >= capacity)
                    break;
                if (unit > 32)
                    out[at + kept++] = unit;
            }
            out[at + kept] = 0;
            at += kept + 1;
            ++strings;
        }
        // At least 9, so that a short last page does not shrink the page size reported.
        rec->pageSize = std::max(strings, 9u);
        rec->stringCount = strings;
        rec->stringBytes = at * 2;
        Post(opened_ ? MSG_CANDIDATES : MSG_CANDIDATES_OPEN, rec);
        opened_ = true;
    }

    // Sends at most 255 units, each in a 4-byte slot whose second half stays 0 from the zeroed
    // allocation: 2 units make a block of 16 + 2 * 4 = 24 bytes.
    void UpdateReading(PlatTfReadingInformationUIElement* reading) {
        std::u16string s;
        reading->GetString(&s);
        u32 cursor = IME_NONE;
        if (PlatFailed(reading->GetErrorIndex(&cursor)))
            cursor = IME_NONE;
        bool vertical = false;
        reading->IsVerticalOrderPreferred(&vertical);
        const u32 n = std::min<u32>(u32(s.size()), 255);
        auto* r = static_cast<ImeReadingRecord*>(MEMALLOC(16 + n * 4, MEM_FLAG_ZERO));
        *r = ImeReadingRecord{vertical ? 0u : 1u, n, cursor, n * 4};
        u16* units = reinterpret_cast<u16*>(r + 1);
        for (u32 i = 0; i < n; ++i)
            units[i * 2] = s[i];
        Post(MSG_READING, r);
    }

    u32 current_ = 0;
    bool opened_ = false;
    u32 open_ = 0;
    u32 vertical_ = 0;
};

class ActivationSink final : public CtfSink<PlatTfProfileActivationSink> {
  public:
    ActivationSink() : CtfSink(kPlatTfProfileActivationSink) {}
    PlatResult OnActivated(uint32_t type, uint16_t language, const PlatGuid&, const PlatGuid& category,
                           const PlatGuid& profile, uint32_t, uint32_t flags) override {
        if (!(flags & PLAT_TF_IPSINK_FLAG_ACTIVE) || !(category == kPlatTfKeyboardCategory))
            return kPlatOk;
        if (type != PLAT_TF_PROFILETYPE_INPUTPROCESSOR) {
            PostState(0);
        } else {
            PostState(language);
            s_ctf.firstLabel = profile == kPlatTfProfileNoLabel ? 0 : 1;
        }
        WatchCompartments();
        return kPlatOk;
    }
};

PlatTfSource* ThreadSource() {
    return Query<PlatTfSource>(s_ctf.threadMgr, kPlatTfSource);
}

void Unadvise(PlatUnknown* on, u32 cookie) {
    if (PlatTfSource* source = Query<PlatTfSource>(on, kPlatTfSource)) {
        source->UnadviseSink(cookie);
        source->Release();
    }
}

bool Fail(const char* format, PlatResult r) {
    Trace(format, r);
    return false;
}

// Builds the thread-wide part in order, storing each object in s_ctf as soon as it exists. On
// false the finished part stays there for CtfStop to take down.
bool StartSteps() {
    Layer& c = s_ctf;
    PlatResult r = PlatComInitialize();
    c.comInitialised = true;
    r = PlatComCreateInstance(kPlatTfThreadMgrClass, nullptr, 1, kPlatTfThreadMgr,
                              reinterpret_cast<void**>(&c.threadMgr));
    if (PlatFailed(r))
        return Fail("Creating CLSID_TF_ThreadMgr failed (%d)", r);
    r = PlatComCreateInstance(kPlatTfCategoryMgrClass, nullptr, 1, kPlatTfCategoryMgr,
                              reinterpret_cast<void**>(&c.categoryMgr));
    if (PlatFailed(r))
        return Fail("Creating CLSID_TF_CategoryMgr failed (%d)", r);
    c.keystrokeMgr = Query<PlatTfKeystrokeMgr>(c.threadMgr, kPlatTfKeystrokeMgr, &r);
    if (!c.keystrokeMgr)
        Trace("Creating KeyMgr failed (%d)", r);
    c.messagePump = Query<PlatTfMessagePump>(c.threadMgr, kPlatTfMessagePump, &r);
    if (!c.messagePump)
        return Fail("Creating MsgPump failed (%d)", r);
    r = PlatComCreateInstance(kPlatTfDisplayAttributeMgrClass, nullptr, 1, kPlatTfDisplayAttributeMgr,
                              reinterpret_cast<void**>(&c.attributeMgr));
    if (PlatFailed(r))
        return Fail("Create Display AttrMgr failed (%d)", r);
    r = c.threadMgr->CreateDocumentMgr(&c.emptyDoc);
    if (PlatFailed(r))
        return Fail("Create Empty DocumentMgr failed (%d)", r);
    r = c.threadMgr->CreateDocumentMgr(&c.doc);
    if (PlatFailed(r)) {
        c.doc = nullptr;
        Trace("Create DocumentMgr failed (%d)", r);
    }
    c.uiSink = new UiSink;
    PlatTfSource* source = ThreadSource();
    // A missing source becomes an error here, so source is known to be non-null at the second
    // advise.
    r = source ? source->AdviseSink(kPlatTfUIElementSink, c.uiSink, &c.uiCookie) : kPlatNoInterface;
    if (PlatFailed(r)) {
        Drop(source);
        return Fail("UIElementSink failed (%d)", r);
    }
    // Set only after success, since CtfStop calls Unadvise with the cookie wherever the flag is
    // set.
    c.uiSink->advised = c.uiAdvised = true;
    r = PlatComCreateInstance(kPlatTfProfilesClass, nullptr, 1, kPlatTfProfiles,
                              reinterpret_cast<void**>(&c.profiles));
    if (PlatFailed(r)) {
        Drop(source);
        return Fail("Create CLSID_TF_InputProcessorProfiles failed (%d)", r);
    }
    c.activationSink = new ActivationSink;
    r = source->AdviseSink(kPlatTfProfileActivationSink, c.activationSink, &c.activationCookie);
    Drop(source);
    if (PlatFailed(r))
        return Fail("Create ITfInputProcessorProfileActivationSink Advise failed (%d)", r);
    c.activationSink->advised = c.activationAdvised = true;
    return true;
}

}  // namespace

void CtfSetTraceHook(CtfTraceHook hook) {
    s_trace = hook ? hook : NoTrace;
}

u32 CtfStart() {
    if (s_ctf.started)
        return 1;
    s_ctf = Layer{};
    if (!StartSteps()) {
        // CtfStop returns at once while started is false, hence the flag is set before the
        // clean-up.
        s_ctf.started = true;  // what was made goes as at shut-down
        CtfStop();
        return 0;
    }
    s_ctf.started = true;
    return 1;
}

u32 CtfIsStarted() {
    return s_ctf.started ? 1 : 0;
}

// Needs a started layer and works once per start. On failure the parts made so far stay until
// CtfStop; when the store is among them, a further call returns 0 at once.
u32 CtfAttachWindow(PlatWnd wnd) {
    Layer& c = s_ctf;
    if (!c.started || c.store)
        return 0;
    PlatResult r;
    PlatTfThreadMgrEx* ex = Query<PlatTfThreadMgrEx>(c.threadMgr, kPlatTfThreadMgrEx, &r);
    if (!ex)
        return Fail("Creating ThreadMgrEx failed (%d)", r), 0;
    r = ex->ActivateEx(&c.clientId, PLAT_TF_TMAE_UIELEMENTENABLEDONLY);
    ex->Release();
    if (PlatFailed(r))
        return Fail("Activate ThreadMgr failed (%d)", r), 0;
    c.activated = true;
    u32 nullAtom = 0;
    // The atom becomes the default value of the store's input scope attribute, so it is fetched
    // before the store is made.
    c.categoryMgr->RegisterGUID(PlatGuid{}, &nullAtom);
    c.store = new CoTextStoreACP(wnd, nullAtom);
    r = c.doc ? c.doc->CreateContext(c.clientId, 0, static_cast<PlatTextStoreAcp*>(c.store), &c.context,
                                     &c.editCookie)
              : kPlatUnexpected;
    if (PlatFailed(r)) {
        c.context = nullptr;
        return Fail("CreateContext failed (%d)", r), 0;
    }
    r = c.doc->Push(c.context);
    if (PlatFailed(r))
        return Fail("Push context failed (%d)", r), 0;
    c.editSink = new EditSink(StoreEdited, c.store);
    PlatTfSource* source = Query<PlatTfSource>(c.context, kPlatTfSource, &r);
    if (source) {
        r = source->AdviseSink(kPlatTfTextEditSink, c.editSink, &c.editSinkCookie);
        source->Release();
    }
    if (!source || PlatFailed(r))
        return Fail("Create TextEditNotifySink Advise failed (%d)", r), 0;
    c.editSink->advised = c.editAdvised = true;
    c.compartments = CtfCompartmentCreate(OnCompartmentChange);
    WatchCompartments();
    return 1;
}

void CtfStop() {
    Layer& c = s_ctf;
    if (!c.started)
        return;
    // First of all, so that notifications raised during the steps below free their blocks instead
    // of posting them.
    c.shuttingDown = true;
    // Unadvise comes before Drop, as the sink asserts when its last reference goes while advised
    // is set. The sink also holds a reference to the store.
    if (c.editAdvised) {
        Unadvise(c.context, c.editSinkCookie);
        c.editSink->advised = c.editAdvised = false;
    }
    Drop(c.editSink);
    if (c.context && c.doc)
        c.doc->Pop(0);
    Drop(c.context);
    Drop(c.store);
    Drop(c.attributeMgr);
    Drop(c.emptyDoc);
    if (c.doc)
        c.doc->Pop(1);
    Drop(c.doc);
    Drop(c.messagePump);
    Drop(c.keystrokeMgr);
    Drop(c.categoryMgr);
    // These sinks are registered with the thread manager, so it has to be alive here; it is
    // released further down.
    if (c.uiAdvised) {
        Unadvise(c.threadMgr, c.uiCookie);
        c.uiSink->advised = c.uiAdvised = false;
    }
    if (c.activationAdvised) {
        Unadvise(c.threadMgr, c.activationCookie);
        c.activationSink->advised = c.activationAdvised = false;
    }
    Drop(c.uiSink);
    Drop(c.activationSink);
    CtfCompartmentStop(c.compartments);
    CtfCompartmentRelease(c.compartments);
    c.compartments = nullptr;
    Drop(c.profiles);
    if (c.threadMgr && c.activated)
        c.threadMgr->Deactivate();
    Drop(c.threadMgr);
    // Last, after the interface pointers are released; COM objects must not be used once it is
    // shut down.
    if (c.comInitialised)
        PlatComUninitialize();
    s_ctf = Layer{};
}

void CtfSetFocus() {
    Layer& c = s_ctf;
    if (!c.threadMgr || !c.doc)
        return;
    c.threadMgr->SetFocus(c.doc);
    c.focused = true;
    PostState(CurrentLanguage());
}

void CtfKillFocus() {
    Layer& c = s_ctf;
    if (!c.threadMgr)
        return;
    // No context is pushed on emptyDoc, so services find no text to edit there.
    c.threadMgr->SetFocus(c.emptyDoc);
    c.focused = false;
}

void CtfOnWindowFocus() {
    Layer& c = s_ctf;
    if (c.threadMgr)
        c.threadMgr->SetFocus(c.focused && c.doc ? c.doc : c.emptyDoc);
}

// Dropped silently when the store is locked, so a call from inside a service's session has no
// effect.
void CtfSetText(const char16_t* text, u32 count) {
    CoTextStoreACP* store = s_ctf.store;
    if (!store || !store->Lock())
        return;
    u32 n = 0;
    // count is the size of the buffer with its terminator: "hello" with count 6 gives 5 units,
    // with count 5 only 4. The copy also ends at a 0 unit or at kMaxText, and a null text empties
    // the store.
    while (text && n + 1 < count && text[n] && n < kMaxText)
        ++n;
    store->SetAll(text, n);
    store->Unlock();
}

u32 CtfSetSelection(u32 cursor, u32 a, u32 b) {
    CoTextStoreACP* store = s_ctf.store;
    if (!store || !store->Lock())
        return 0;
    store->Select(cursor, a, b);
    store->Unlock();
    return 1;
}

void CtfSetCaretRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (s_ctf.store)
        s_ctf.store->SetCaret(PlatRect{left, top, right, bottom});
}

namespace {

// Finds the control interface of the list begun last. The caller releases the result; null when no
// list was begun or the element is gone or offers no such interface.
PlatTfCandidateListUIElementBehavior* Behaviour() {
    if (!s_ctf.uiSink || !s_ctf.uiSink->Current())
        return nullptr;
    PlatUnknown* e = Element(s_ctf.uiSink->Current());
    auto* b = Query<PlatTfCandidateListUIElementBehavior>(e, kPlatTfCandidateBehavior);
    Drop(e);
    return b;
}

}  // namespace

void CtfSelectCandidate(u32 index) {
    if (auto* b = Behaviour()) {
        b->SetSelection(index);
        b->Release();
    }
}

void CtfCloseCandidates() {
    if (auto* b = Behaviour()) {
        b->Abort();
        b->Release();
    }
}

void CtfEndComposition() {
    Layer& c = s_ctf;
    if (!c.store || !c.context)
        return;
    // The mirror is emptied before the composition is ended, so records built on the way carry no
    // clauses unless an update fills it again.
    c.store->EmptyCopy();
    if (auto* services = Query<PlatTfContextOwnerCompositionServices>(c.context, kPlatTfCompositionServices)) {
        services->TerminateComposition(nullptr);
        services->Release();
    }
}

void CtfSetShowOwnUi(bool show) {
    s_ctf.showOwnUi = show;
}

// Messages are fetched through the framework's pump so that services can act on them. False means
// no message, no pump or a failed call alike.
bool CtfPeekMessage(PlatMsg* out, u32 remove) {
    bool result = false;
    if (!s_ctf.messagePump || PlatFailed(s_ctf.messagePump->PeekMessageA(out, 0, 0, 0, remove, &result)))
        return false;
    return result;
}

bool CtfGetMessage(PlatMsg* out) {
    bool result = false;
    if (!s_ctf.messagePump || PlatFailed(s_ctf.messagePump->GetMessageA(out, 0, 0, 0, &result)))
        return false;
    return result;
}

// Asks with TestKeyDown whether a service wants the key and delivers it only then. On 1 the key
// was used up and the caller should not handle it itself.
u32 CtfKeyDown(const PlatMsg& m) {
    bool eaten = false;
    if (!s_ctf.keystrokeMgr || PlatFailed(s_ctf.keystrokeMgr->TestKeyDown(m.wParam, m.lParam, &eaten)) || !eaten)
        return 0;
    eaten = false;
    s_ctf.keystrokeMgr->KeyDown(m.wParam, m.lParam, &eaten);
    return eaten ? 1 : 0;
}

// Same order for the release. It is tested on its own, as a service may take a key's press but not
// its release.
u32 CtfKeyUp(const PlatMsg& m) {
    bool eaten = false;
    if (!s_ctf.keystrokeMgr || PlatFailed(s_ctf.keystrokeMgr->TestKeyUp(m.wParam, m.lParam, &eaten)) || !eaten)
        return 0;
    eaten = false;
    s_ctf.keystrokeMgr->KeyUp(m.wParam, m.lParam, &eaten);
    return eaten ? 1 : 0;
}
