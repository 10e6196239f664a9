#include "Platform/PlatTsf.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

uint32_t s_live = 0;

// Every framework object counts itself while it lives.
struct Counted {
    Counted() { ++s_live; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() { --s_live; }
};

// Objects of one interface stand on PlatComObject; those handing out several
// interfaces hold the count themselves, as only the most derived class can
// override every base's AddRef and Release.
#define TSF_REFS                                                                                   \
    uint32_t AddRef() override { return ++refs_; }                                                 \
    uint32_t Release() override {                                                                  \
        const uint32_t n = --refs_;                                                                \
        if (n == 0)                                                                                \
            delete this;                                                                           \
        return n;                                                                                  \
    }                                                                                              \
    uint32_t refs_ = 1;

template <class T>
void Drop(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

template <class T>
PlatResult Answer(T* object, void** out) {
    object->AddRef();
    *out = object;
    return kPlatOk;
}

class ThreadMgr;
class Context;

struct World {
    PlatTsfScript* script = nullptr;
    ThreadMgr* threadMgr = nullptr;  // weak
    Context* context = nullptr;      // newest live, weak
    std::vector<PlatGuid> atoms;     // atom n is atoms[n - 1]
    uint32_t nextElement = 1;
} w;

bool Fails(const char* call) {
    return w.script && w.script->failCall == call;
}

PlatResult FailResult() {
    return w.script ? w.script->failResult : kPlatFail;
}

void Tell(const std::string& what) {
    if (w.script)
        w.script->told.push_back(what);
}

// Display attributes are named by GUIDs that carry their value.
PlatGuid AttributeGuid(int32_t attr) {
    PlatGuid g{0xDA77A000u, uint16_t(attr + 0x100), 0x4A11, {0x8E, 0x21, 0, 0, 0, 0, 0, 0x01}};
    return g;
}

uint32_t AtomOf(const PlatGuid& id) {
    for (size_t i = 0; i < w.atoms.size(); ++i)
        if (w.atoms[i] == id)
            return uint32_t(i + 1);
    w.atoms.push_back(id);
    return uint32_t(w.atoms.size());
}

class Range final : public PlatTfRange, public PlatTfRangeAcp, Counted {
  public:
    Range(int32_t start, int32_t count) : start_(start), count_(count) {}
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfRange)
            return Answer(static_cast<PlatTfRange*>(this), out);
        if (iid == kPlatTfRangeAcp)
            return Answer(static_cast<PlatTfRangeAcp*>(this), out);
        return kPlatNoInterface;
    }
    TSF_REFS
    PlatResult GetExtent(int32_t* start, int32_t* count) override {
        *start = start_;
        *count = count_;
        return kPlatOk;
    }

  private:
    int32_t start_, count_;
};

class View final : public PlatComObject<PlatTfCompositionView>, Counted {
  public:
    View(int32_t start, int32_t count)
        : PlatComObject<PlatTfCompositionView>(kPlatTfCompositionView), start(start), count(count) {}
    PlatResult GetRange(PlatTfRange** out) override {
        *out = new Range(start, count);
        return kPlatOk;
    }
    int32_t start, count;
};

class EnumRanges final : public PlatComObject<PlatTfEnumRanges>, Counted {
  public:
    explicit EnumRanges(std::vector<PlatTsfRun> runs)
        : PlatComObject<PlatTfEnumRanges>(kPlatTfEnumRanges), runs_(std::move(runs)) {}
    PlatResult Next(uint32_t count, PlatTfRange** out, uint32_t* fetched) override {
        uint32_t n = 0;
        while (n < count && at_ < runs_.size()) {
            out[n++] = new Range(runs_[at_].start, runs_[at_].count);
            ++at_;
        }
        if (fetched)
            *fetched = n;
        return n == count ? kPlatOk : kPlatFalse;
    }

  private:
    std::vector<PlatTsfRun> runs_;
    size_t at_ = 0;
};

class EditRecord final : public PlatComObject<PlatTfEditRecord>, Counted {
  public:
    explicit EditRecord(std::vector<PlatTsfRun> runs)
        : PlatComObject<PlatTfEditRecord>(kPlatTfEditRecord), runs_(std::move(runs)) {}
    PlatResult GetTextAndPropertyUpdates(uint32_t, const PlatGuid* props, uint32_t count,
                                         PlatTfEnumRanges** out) override {
        *out = nullptr;
        if (count != 1 || !props || !(props[0] == kPlatTfPropAttribute))
            return kPlatInvalidArg;
        *out = new EnumRanges(runs_);
        return kPlatOk;
    }

  private:
    std::vector<PlatTsfRun> runs_;
};

struct AttrRun {
    int32_t start, count;
    uint32_t atom;
};

class Property final : public PlatComObject<PlatTfProperty>, Counted {
  public:
    explicit Property(std::vector<AttrRun> runs)
        : PlatComObject<PlatTfProperty>(kPlatTfProperty), runs_(std::move(runs)) {}
    PlatResult GetValue(uint32_t, PlatTfRange* range, PlatVariant* out) override {
        *out = PlatVariant{};
        PlatTfRangeAcp* acp = nullptr;
        if (!range || PlatFailed(range->QueryInterface(kPlatTfRangeAcp, reinterpret_cast<void**>(&acp))))
            return kPlatInvalidArg;
        int32_t start = 0, count = 0;
        acp->GetExtent(&start, &count);
        acp->Release();
        for (const AttrRun& r : runs_)
            if (r.start == start && r.count == count) {
                out->vt = PLAT_VT_I4;
                out->value = int32_t(r.atom);
            }
        return kPlatOk;
    }

  private:
    std::vector<AttrRun> runs_;
};

class StoreSink final : public PlatComObject<PlatTextStoreAcpSink>, Counted {
  public:
    StoreSink() : PlatComObject<PlatTextStoreAcpSink>(kPlatTfTextStoreSink, kPlatTfStoreServices) {}
    PlatResult OnTextChange(uint32_t, const PlatTsTextChange* c) override {
        Tell("TextChange " + std::to_string(c->start) + " " + std::to_string(c->oldEnd) + " " +
             std::to_string(c->newEnd));
        return kPlatOk;
    }
    PlatResult OnSelectionChange() override {
        Tell("SelectionChange");
        return kPlatOk;
    }
    PlatResult OnLayoutChange(uint32_t code, uint32_t view) override {
        Tell("Layout " + std::to_string(code) + " " + std::to_string(view));
        return kPlatOk;
    }
    PlatResult OnLockGranted(uint32_t flags) override {
        Tell("Lock " + std::to_string(flags));
        if (w.script && w.script->onLock)
            w.script->onLock(flags);
        return kPlatOk;
    }
};

class Context final : public PlatTfContext,
                      public PlatTfSource,
                      public PlatTfContextOwnerCompositionServices,
                      Counted {
  public:
    Context(PlatTextStoreAcp* store, StoreSink* sink, PlatTfContextOwnerCompositionSink* owner)
        : store(store), sink(sink), owner(owner) {}
    ~Context() override {
        for (View*& v : views)
            Drop(v);
        Drop(editSink);
        Drop(owner);
        if (store && sink)
            store->UnadviseSink(static_cast<PlatTextStoreAcpSink*>(sink));
        Drop(sink);
        Drop(store);
        if (w.context == this)
            w.context = nullptr;
    }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfContext)
            return Answer(static_cast<PlatTfContext*>(this), out);
        if (iid == kPlatTfSource)
            return Answer(static_cast<PlatTfSource*>(this), out);
        if (iid == kPlatTfCompositionServices)
            return Answer(static_cast<PlatTfContextOwnerCompositionServices*>(this), out);
        return kPlatNoInterface;
    }
    TSF_REFS
    PlatResult GetProperty(const PlatGuid& id, PlatTfProperty** out) override {
        *out = nullptr;
        if (!(id == kPlatTfPropAttribute))
            return kPlatInvalidArg;
        *out = new Property(attrs);
        return kPlatOk;
    }
    PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* s, uint32_t* cookie) override {
        if (!(iid == kPlatTfTextEditSink) || !s || editSink)
            return kPlatInvalidArg;
        if (Fails("AdviseTextEditSink"))
            return FailResult();
        PlatResult r = s->QueryInterface(kPlatTfTextEditSink, reinterpret_cast<void**>(&editSink));
        if (PlatFailed(r))
            return r;
        *cookie = 1;
        return kPlatOk;
    }
    PlatResult UnadviseSink(uint32_t cookie) override {
        if (cookie != 1 || !editSink)
            return kPlatInvalidArg;
        Drop(editSink);
        return kPlatOk;
    }
    PlatResult TerminateComposition(PlatTfCompositionView* view) override {
        Tell("Terminate");
        if (view)
            return kPlatInvalidArg;
        while (!views.empty()) {
            View* v = views.back();
            views.pop_back();
            if (owner)
                owner->OnEndComposition(v);
            v->Release();
        }
        return kPlatOk;
    }

    PlatTextStoreAcp* store;
    StoreSink* sink;
    PlatTfContextOwnerCompositionSink* owner;
    PlatTfTextEditSink* editSink = nullptr;
    std::vector<View*> views;
    std::vector<AttrRun> attrs;
};

class DocumentMgr final : public PlatComObject<PlatTfDocumentMgr>, Counted {
  public:
    explicit DocumentMgr(uint32_t number)
        : PlatComObject<PlatTfDocumentMgr>(kPlatTfDocumentMgr), number(number) {}
    ~DocumentMgr() override {
        for (Context*& c : stack)
            Drop(c);
    }
    PlatResult CreateContext(uint32_t, uint32_t, PlatUnknown* unknown, PlatTfContext** out,
                             uint32_t* editCookie) override {
        *out = nullptr;
        if (Fails("CreateContext"))
            return FailResult();
        PlatTextStoreAcp* store = nullptr;
        if (!unknown ||
            PlatFailed(unknown->QueryInterface(kPlatTfTextStore, reinterpret_cast<void**>(&store))))
            return kPlatInvalidArg;
        auto* sink = new StoreSink;
        const PlatResult r = store->AdviseSink(kPlatTfTextStoreSink,
                                               static_cast<PlatTextStoreAcpSink*>(sink), 0xFFFF);
        if (PlatFailed(r)) {
            sink->Release();
            store->Release();
            return r;
        }
        PlatTfContextOwnerCompositionSink* owner = nullptr;
        unknown->QueryInterface(kPlatTfOwnerCompositionSink, reinterpret_cast<void**>(&owner));
        auto* c = new Context(store, sink, owner);
        w.context = c;
        *out = c;
        *editCookie = 1;
        return kPlatOk;
    }
    PlatResult Push(PlatTfContext* context) override {
        if (Fails("Push"))
            return FailResult();
        auto* c = static_cast<Context*>(context);
        c->AddRef();
        stack.push_back(c);
        return kPlatOk;
    }
    PlatResult Pop(uint32_t flags) override {
        if (stack.empty())
            return kPlatFail;
        do {
            stack.back()->Release();
            stack.pop_back();
        } while ((flags & 1) && !stack.empty());
        return kPlatOk;
    }

    uint32_t number;
    std::vector<Context*> stack;
};

class Compartment final : public PlatTfCompartment, public PlatTfSource, Counted {
  public:
    explicit Compartment(const PlatGuid& id) : id_(id) {}
    ~Compartment() override {
        for (auto& s : sinks_)
            s.second->Release();
    }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfCompartment)
            return Answer(static_cast<PlatTfCompartment*>(this), out);
        if (iid == kPlatTfSource)
            return Answer(static_cast<PlatTfSource*>(this), out);
        return kPlatNoInterface;
    }
    TSF_REFS
    PlatResult SetValue(uint32_t, const PlatVariant* value) override {
        value_ = *value;
        // The sinks may unadvise while told.
        std::vector<PlatTfCompartmentEventSink*> told;
        for (auto& s : sinks_) {
            s.second->AddRef();
            told.push_back(s.second);
        }
        for (PlatTfCompartmentEventSink* s : told) {
            s->OnChange(id_);
            s->Release();
        }
        return kPlatOk;
    }
    PlatResult GetValue(PlatVariant* out) override {
        *out = value_;
        return kPlatOk;
    }
    PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* s, uint32_t* cookie) override {
        if (!(iid == kPlatTfCompartmentEventSink) || !s)
            return kPlatInvalidArg;
        PlatTfCompartmentEventSink* sink = nullptr;
        const PlatResult r = s->QueryInterface(iid, reinterpret_cast<void**>(&sink));
        if (PlatFailed(r))
            return r;
        *cookie = next_++;
        sinks_[*cookie] = sink;
        return kPlatOk;
    }
    PlatResult UnadviseSink(uint32_t cookie) override {
        auto it = sinks_.find(cookie);
        if (it == sinks_.end())
            return kPlatInvalidArg;
        it->second->Release();
        sinks_.erase(it);
        return kPlatOk;
    }
    size_t SinkCount() const { return sinks_.size(); }

  private:
    PlatGuid id_;
    PlatVariant value_;
    std::map<uint32_t, PlatTfCompartmentEventSink*> sinks_;
    uint32_t next_ = 1;
};

class CompartmentMgr final : public PlatComObject<PlatTfCompartmentMgr>, Counted {
  public:
    CompartmentMgr() : PlatComObject<PlatTfCompartmentMgr>(kPlatTfCompartmentMgr) {}
    ~CompartmentMgr() override {
        for (auto& c : all)
            c.second->Release();
    }
    PlatResult GetCompartment(const PlatGuid& id, PlatTfCompartment** out) override {
        *out = nullptr;
        if (Fails("Compartment"))
            return FailResult();
        Compartment*& c = all[id];
        if (!c)
            c = new Compartment(id);
        c->AddRef();
        *out = c;
        return kPlatOk;
    }
    std::map<PlatGuid, Compartment*> all;
};

class CandidateElement final : public PlatTfCandidateListUIElement,
                               public PlatTfCandidateListUIElementBehavior,
                               Counted {
  public:
    explicit CandidateElement(const PlatTsfCandidates& list) : list(list) {}
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfUIElement || iid == kPlatTfCandidateListElement)
            return Answer(static_cast<PlatTfCandidateListUIElement*>(this), out);
        if (iid == kPlatTfCandidateBehavior)
            return Answer(static_cast<PlatTfCandidateListUIElementBehavior*>(this), out);
        return kPlatNoInterface;
    }
    TSF_REFS
    PlatResult GetGUID(PlatGuid* out) override {
        *out = list.kind;
        return kPlatOk;
    }
    PlatResult Show(bool s) override {
        shown = s;
        return kPlatOk;
    }
    PlatResult IsShown(bool* out) override {
        *out = shown;
        return kPlatOk;
    }
    PlatResult GetUpdatedFlags(uint32_t* out) override {
        *out = list.updatedFlags;
        return kPlatOk;
    }
    PlatResult GetCount(uint32_t* out) override {
        *out = uint32_t(list.items.size());
        return kPlatOk;
    }
    PlatResult GetSelection(uint32_t* out) override {
        *out = list.selection;
        return kPlatOk;
    }
    PlatResult GetString(uint32_t index, std::u16string* out) override {
        if (index >= list.items.size())
            return kPlatInvalidArg;
        *out = list.items[index];
        return kPlatOk;
    }
    PlatResult GetPageIndex(uint32_t* pages, uint32_t size, uint32_t* count) override {
        *count = uint32_t(list.pages.size());
        if (pages)
            for (uint32_t i = 0; i < size && i < list.pages.size(); ++i)
                pages[i] = list.pages[i];
        return kPlatOk;
    }
    PlatResult SetPageIndex(const uint32_t* pages, uint32_t count) override {
        list.pages.assign(pages, pages + count);
        std::string s = "SetPageIndex";
        for (uint32_t p : list.pages)
            s += " " + std::to_string(p);
        Tell(s);
        return kPlatOk;
    }
    PlatResult GetCurrentPage(uint32_t* out) override {
        *out = list.currentPage;
        return kPlatOk;
    }
    PlatResult SetSelection(uint32_t index) override {
        Tell("SetSelection " + std::to_string(index));
        return kPlatOk;
    }
    PlatResult Finalize() override {
        Tell("Finalize");
        return kPlatOk;
    }
    PlatResult Abort() override {
        Tell("Abort");
        return kPlatOk;
    }
    PlatTsfCandidates list;
    bool shown = true;
};

class ReadingElement final : public PlatComObject<PlatTfReadingInformationUIElement>, Counted {
  public:
    explicit ReadingElement(const PlatTsfReading& r)
        : PlatComObject<PlatTfReadingInformationUIElement>(kPlatTfReadingElement, kPlatTfUIElement),
          reading(r) {}
    PlatResult GetGUID(PlatGuid* out) override {
        *out = kPlatTfReadingElement;
        return kPlatOk;
    }
    PlatResult Show(bool s) override {
        shown = s;
        return kPlatOk;
    }
    PlatResult IsShown(bool* out) override {
        *out = shown;
        return kPlatOk;
    }
    PlatResult GetUpdatedFlags(uint32_t* out) override {
        *out = 0;
        return kPlatOk;
    }
    PlatResult GetString(std::u16string* out) override {
        *out = reading.text;
        return kPlatOk;
    }
    PlatResult GetErrorIndex(uint32_t* out) override {
        *out = reading.errorIndex;
        return kPlatOk;
    }
    PlatResult IsVerticalOrderPreferred(bool* out) override {
        *out = reading.vertical;
        return kPlatOk;
    }
    PlatTsfReading reading;
    bool shown = true;
};

class OtherElement final : public PlatComObject<PlatTfUIElement>, Counted {
  public:
    OtherElement() : PlatComObject<PlatTfUIElement>(kPlatTfUIElement) {}
    PlatResult GetGUID(PlatGuid* out) override {
        *out = kPlatTfUIElement;
        return kPlatOk;
    }
    PlatResult Show(bool s) override {
        shown = s;
        return kPlatOk;
    }
    PlatResult IsShown(bool* out) override {
        *out = shown;
        return kPlatOk;
    }
    bool shown = true;
};

class ThreadMgr final : public PlatTfThreadMgr,
                        public PlatTfThreadMgrEx,
                        public PlatTfKeystrokeMgr,
                        public PlatTfMessagePump,
                        public PlatTfSource,
                        public PlatTfUIElementMgr,
                        Counted {
  public:
    ThreadMgr() { w.threadMgr = this; }
    ~ThreadMgr() override {
        for (auto& e : elements)
            e.second->Release();
        Drop(focus);
        Drop(uiSink);
        Drop(activationSink);
        Drop(compartments);
        if (w.threadMgr == this)
            w.threadMgr = nullptr;
    }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfThreadMgr)
            return Answer(static_cast<PlatTfThreadMgr*>(this), out);
        if (iid == kPlatTfThreadMgrEx)
            return Fails("ThreadMgrEx") ? FailResult() : Answer(static_cast<PlatTfThreadMgrEx*>(this), out);
        if (iid == kPlatTfKeystrokeMgr)
            return Fails("KeystrokeMgr") ? FailResult() : Answer(static_cast<PlatTfKeystrokeMgr*>(this), out);
        if (iid == kPlatTfMessagePump)
            return Fails("MessagePump") ? FailResult() : Answer(static_cast<PlatTfMessagePump*>(this), out);
        if (iid == kPlatTfSource)
            return Answer(static_cast<PlatTfSource*>(this), out);
        if (iid == kPlatTfUIElementMgr)
            return Answer(static_cast<PlatTfUIElementMgr*>(this), out);
        return kPlatNoInterface;
    }
    TSF_REFS
    PlatResult Activate(uint32_t* clientId) override { return ActivateEx(clientId, 0); }
    PlatResult ActivateEx(uint32_t* clientId, uint32_t flags) override {
        if (Fails("ActivateEx"))
            return FailResult();
        Tell("Activate " + std::to_string(flags));
        *clientId = 7;
        return kPlatOk;
    }
    PlatResult Deactivate() override {
        Tell("Deactivate");
        Drop(focus);
        return kPlatOk;
    }
    PlatResult CreateDocumentMgr(PlatTfDocumentMgr** out) override {
        *out = nullptr;
        ++documents;
        if (Fails(documents == 1 ? "EmptyDocumentMgr" : "DocumentMgr"))
            return FailResult();
        *out = new DocumentMgr(documents);
        return kPlatOk;
    }
    PlatResult SetFocus(PlatTfDocumentMgr* doc) override {
        if (doc)
            doc->AddRef();
        Drop(focus);
        focus = static_cast<DocumentMgr*>(doc);
        Tell("Focus " + std::to_string(focus ? focus->number : 0));
        return kPlatOk;
    }
    PlatResult GetGlobalCompartment(PlatTfCompartmentMgr** out) override {
        if (!compartments)
            compartments = new CompartmentMgr;
        return Answer(compartments, reinterpret_cast<void**>(out));
    }
    PlatResult TestKeyDown(uintptr_t wParam, intptr_t, bool* eaten) override {
        *eaten = Wanted(wParam);
        return kPlatOk;
    }
    PlatResult TestKeyUp(uintptr_t wParam, intptr_t, bool* eaten) override {
        *eaten = Wanted(wParam);
        return kPlatOk;
    }
    PlatResult KeyDown(uintptr_t wParam, intptr_t, bool* eaten) override {
        Tell("KeyDown " + std::to_string(wParam));
        *eaten = true;
        return kPlatOk;
    }
    PlatResult KeyUp(uintptr_t wParam, intptr_t, bool* eaten) override {
        Tell("KeyUp " + std::to_string(wParam));
        *eaten = true;
        return kPlatOk;
    }
    PlatResult PeekMessageA(PlatMsg* msg, PlatWnd wnd, uint32_t, uint32_t, uint32_t remove,
                            bool* result) override {
        // The message queue cannot be looked into without taking.
        *result = remove == PLAT_PM_REMOVE && PlatPeekMessage(msg, wnd);
        return kPlatOk;
    }
    PlatResult GetMessageA(PlatMsg* msg, PlatWnd wnd, uint32_t, uint32_t, bool* result) override {
        *result = PlatGetMessage(msg, wnd);
        return kPlatOk;
    }
    PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* s, uint32_t* cookie) override {
        if (!s)
            return kPlatInvalidArg;
        if (iid == kPlatTfUIElementSink && !uiSink) {
            if (Fails("AdviseUIElementSink"))
                return FailResult();
            *cookie = 1;
            return s->QueryInterface(iid, reinterpret_cast<void**>(&uiSink));
        }
        if (iid == kPlatTfProfileActivationSink && !activationSink) {
            if (Fails("AdviseActivationSink"))
                return FailResult();
            *cookie = 2;
            return s->QueryInterface(iid, reinterpret_cast<void**>(&activationSink));
        }
        return kPlatInvalidArg;
    }
    PlatResult UnadviseSink(uint32_t cookie) override {
        if (cookie == 1 && uiSink)
            Drop(uiSink);
        else if (cookie == 2 && activationSink)
            Drop(activationSink);
        else
            return kPlatInvalidArg;
        return kPlatOk;
    }
    PlatResult GetUIElement(uint32_t id, PlatUnknown** out) override {
        *out = nullptr;
        auto it = elements.find(id);
        if (it == elements.end())
            return kPlatInvalidArg;
        return Answer(it->second, reinterpret_cast<void**>(out));
    }

    bool Wanted(uintptr_t vk) const {
        if (!w.script)
            return false;
        const auto& k = w.script->wantedKeys;
        return std::find(k.begin(), k.end(), uint32_t(vk)) != k.end();
    }

    DocumentMgr* focus = nullptr;
    PlatTfUIElementSink* uiSink = nullptr;
    PlatTfProfileActivationSink* activationSink = nullptr;
    CompartmentMgr* compartments = nullptr;
    std::map<uint32_t, PlatTfUIElement*> elements;
    uint32_t documents = 0;
};

class CategoryMgr final : public PlatComObject<PlatTfCategoryMgr>, Counted {
  public:
    CategoryMgr() : PlatComObject<PlatTfCategoryMgr>(kPlatTfCategoryMgr) {}
    PlatResult RegisterGUID(const PlatGuid& id, uint32_t* atom) override {
        *atom = AtomOf(id);
        return kPlatOk;
    }
    PlatResult GetGUID(uint32_t atom, PlatGuid* out) override {
        if (atom == 0 || atom > w.atoms.size())
            return kPlatInvalidArg;
        *out = w.atoms[atom - 1];
        return kPlatOk;
    }
};

class AttributeInfo final : public PlatComObject<PlatTfDisplayAttributeInfo>, Counted {
  public:
    explicit AttributeInfo(int32_t attr)
        : PlatComObject<PlatTfDisplayAttributeInfo>(kPlatTfDisplayAttributeInfo), attr_(attr) {}
    PlatResult GetAttributeInfo(PlatTfDisplayAttribute* out) override {
        *out = PlatTfDisplayAttribute{0, false, attr_};
        return kPlatOk;
    }

  private:
    int32_t attr_;
};

class AttributeMgr final : public PlatComObject<PlatTfDisplayAttributeMgr>, Counted {
  public:
    AttributeMgr() : PlatComObject<PlatTfDisplayAttributeMgr>(kPlatTfDisplayAttributeMgr) {}
    PlatResult GetDisplayAttributeInfo(const PlatGuid& id, PlatTfDisplayAttributeInfo** out,
                                       PlatGuid* owner) override {
        *out = nullptr;
        const int32_t attr = int32_t(id.data2) - 0x100;
        if (!(AttributeGuid(attr) == id))
            return kPlatFail;
        if (owner)
            *owner = PlatGuid{};
        *out = new AttributeInfo(attr);
        return kPlatOk;
    }
};

class Profiles final : public PlatComObject<PlatTfInputProcessorProfiles>, Counted {
  public:
    Profiles() : PlatComObject<PlatTfInputProcessorProfiles>(kPlatTfProfiles) {}
    PlatResult GetCurrentLanguage(uint16_t* out) override {
        if (!w.script || w.script->language == 0)
            return kPlatFail;
        *out = w.script->language;
        return kPlatOk;
    }
};

template <class T>
PlatResult Make(const char* call, const PlatGuid& iid, void** out) {
    *out = nullptr;
    if (Fails(call))
        return FailResult();
    T* object = new T;
    const PlatResult r = object->QueryInterface(iid, out);
    object->Release();
    return r;
}

PlatResult MakeThreadMgr(const PlatGuid& iid, void** out) { return Make<ThreadMgr>("ThreadMgr", iid, out); }
PlatResult MakeCategoryMgr(const PlatGuid& iid, void** out) { return Make<CategoryMgr>("CategoryMgr", iid, out); }
PlatResult MakeAttributeMgr(const PlatGuid& iid, void** out) {
    return Make<AttributeMgr>("DisplayAttributeMgr", iid, out);
}
PlatResult MakeProfiles(const PlatGuid& iid, void** out) { return Make<Profiles>("Profiles", iid, out); }

Context* CurrentContext() {
    return w.context;
}

struct GlobalBlock {
    std::vector<uint8_t> bytes;
    uint32_t locks = 0;
};
std::map<uintptr_t, GlobalBlock> s_global;
uintptr_t s_nextGlobal = 0x10000;
bool s_failGlobal = false;

}  // namespace

void PlatTsfUseScript(PlatTsfScript* script) {
    w.script = script;
    if (script) {
        PlatComRegisterClass(kPlatTfThreadMgrClass, MakeThreadMgr);
        PlatComRegisterClass(kPlatTfCategoryMgrClass, MakeCategoryMgr);
        PlatComRegisterClass(kPlatTfDisplayAttributeMgrClass, MakeAttributeMgr);
        PlatComRegisterClass(kPlatTfProfilesClass, MakeProfiles);
    } else {
        PlatComUnregisterClass(kPlatTfThreadMgrClass);
        PlatComUnregisterClass(kPlatTfCategoryMgrClass);
        PlatComUnregisterClass(kPlatTfDisplayAttributeMgrClass);
        PlatComUnregisterClass(kPlatTfProfilesClass);
    }
}

uint32_t PlatTsfLiveObjects() {
    return s_live;
}

PlatTextStoreAcp* PlatTsfStore() {
    return CurrentContext() ? CurrentContext()->store : nullptr;
}

PlatResult PlatTsfRequestLock(uint32_t flags, PlatResult* session) {
    PlatTextStoreAcp* store = PlatTsfStore();
    return store ? store->RequestLock(flags, session) : kPlatUnexpected;
}

PlatUnknown* PlatTsfNewStoreSink() {
    return new StoreSink;
}

PlatUnknown* PlatTsfContextSink() {
    return CurrentContext() ? static_cast<PlatTextStoreAcpSink*>(CurrentContext()->sink) : nullptr;
}

uint32_t PlatTsfFocusedDocument() {
    return w.threadMgr && w.threadMgr->focus ? w.threadMgr->focus->number : 0;
}

void PlatTsfStartComposition(int32_t start, int32_t count) {
    Context* c = CurrentContext();
    if (!c || !c->owner)
        return;
    auto* v = new View(start, count);
    bool ok = false;
    c->owner->OnStartComposition(v, &ok);
    if (ok)
        c->views.push_back(v);
    else
        v->Release();
}

void PlatTsfUpdateComposition(int32_t start, int32_t count) {
    Context* c = CurrentContext();
    if (!c || !c->owner || c->views.empty())
        return;
    View* v = c->views.back();
    auto* r = new Range(start, count);
    c->owner->OnUpdateComposition(v, static_cast<PlatTfRange*>(r));
    static_cast<PlatTfRange*>(r)->Release();
    v->start = start;
    v->count = count;
}

void PlatTsfEndComposition() {
    Context* c = CurrentContext();
    if (!c || !c->owner || c->views.empty())
        return;
    View* v = c->views.back();
    c->views.pop_back();
    c->owner->OnEndComposition(v);
    v->Release();
}

void PlatTsfEndEdit(const std::vector<PlatTsfRun>& runs) {
    Context* c = CurrentContext();
    if (!c)
        return;
    c->attrs.clear();
    for (const PlatTsfRun& r : runs)
        if (r.attr != -2)
            c->attrs.push_back(AttrRun{r.start, r.count, AtomOf(AttributeGuid(r.attr))});
    if (!c->editSink)
        return;
    auto* record = new EditRecord(runs);
    c->AddRef();
    c->editSink->OnEndEdit(static_cast<PlatTfContext*>(c), 1, record);
    record->Release();
    c->Release();
}

namespace {

uint32_t Begin(PlatTfUIElement* e) {
    ThreadMgr* tm = w.threadMgr;
    const uint32_t id = w.nextElement++;
    if (!tm) {
        e->Release();
        return id;
    }
    tm->elements[id] = e;
    if (tm->uiSink) {
        bool show = true;
        tm->uiSink->BeginUIElement(id, &show);
        e->Show(show);
    }
    return id;
}

}  // namespace

uint32_t PlatTsfBeginCandidates(const PlatTsfCandidates& list) {
    return Begin(new CandidateElement(list));
}

uint32_t PlatTsfBeginReading(const PlatTsfReading& reading) {
    return Begin(new ReadingElement(reading));
}

uint32_t PlatTsfBeginOther() {
    return Begin(new OtherElement);
}

PlatTsfCandidates* PlatTsfCandidateData(uint32_t id) {
    if (!w.threadMgr)
        return nullptr;
    auto it = w.threadMgr->elements.find(id);
    if (it == w.threadMgr->elements.end())
        return nullptr;
    PlatTfCandidateListUIElement* c = nullptr;
    if (PlatFailed(it->second->QueryInterface(kPlatTfCandidateListElement, reinterpret_cast<void**>(&c))))
        return nullptr;
    c->Release();
    return &static_cast<CandidateElement*>(c)->list;
}

void PlatTsfUpdateElement(uint32_t id) {
    if (w.threadMgr && w.threadMgr->uiSink && w.threadMgr->elements.count(id))
        w.threadMgr->uiSink->UpdateUIElement(id);
}

void PlatTsfEndElement(uint32_t id) {
    ThreadMgr* tm = w.threadMgr;
    if (!tm)
        return;
    auto it = tm->elements.find(id);
    if (it == tm->elements.end())
        return;
    if (tm->uiSink)
        tm->uiSink->EndUIElement(id);
    it = tm->elements.find(id);
    if (it != tm->elements.end()) {
        it->second->Release();
        tm->elements.erase(it);
    }
}

bool PlatTsfElementShown(uint32_t id) {
    if (!w.threadMgr)
        return false;
    auto it = w.threadMgr->elements.find(id);
    bool shown = false;
    if (it != w.threadMgr->elements.end())
        it->second->IsShown(&shown);
    return shown;
}

void PlatTsfActivateProfile(uint32_t type, uint16_t language, const PlatGuid& category,
                            const PlatGuid& profile, uint32_t flags) {
    if (w.script && type == PLAT_TF_PROFILETYPE_INPUTPROCESSOR && (flags & PLAT_TF_IPSINK_FLAG_ACTIVE))
        w.script->language = language;
    if (w.threadMgr && w.threadMgr->activationSink)
        w.threadMgr->activationSink->OnActivated(type, language, PlatGuid{}, category, profile, 0,
                                                 flags);
}

void PlatTsfSetCompartment(const PlatGuid& id, int32_t value) {
    ThreadMgr* tm = w.threadMgr;
    if (!tm)
        return;
    if (!tm->compartments)
        tm->compartments = new CompartmentMgr;
    Compartment*& c = tm->compartments->all[id];
    if (!c)
        c = new Compartment(id);
    const PlatVariant v{PLAT_VT_I4, value};
    c->SetValue(0, &v);
}

uintptr_t PlatGlobalAlloc(uint32_t, size_t bytes) {
    if (s_failGlobal) {
        s_failGlobal = false;
        return 0;
    }
    const uintptr_t h = s_nextGlobal++;
    s_global[h].bytes.assign(bytes, 0);
    return h;
}

void* PlatGlobalLock(uintptr_t block) {
    auto it = s_global.find(block);
    if (it == s_global.end())
        return nullptr;
    ++it->second.locks;
    return it->second.bytes.empty() ? static_cast<void*>(&it->second) : it->second.bytes.data();
}

void PlatGlobalUnlock(uintptr_t block) {
    auto it = s_global.find(block);
    if (it != s_global.end() && it->second.locks)
        --it->second.locks;
}

size_t PlatGlobalSize(uintptr_t block) {
    auto it = s_global.find(block);
    return it == s_global.end() ? 0 : it->second.bytes.size();
}

void PlatGlobalFree(uintptr_t block) {
    s_global.erase(block);
}

uint32_t PlatGlobalLive() {
    return uint32_t(s_global.size());
}

void PlatGlobalFailNext() {
    s_failGlobal = true;
}
