/*
 * Declares the interfaces through which a text service and the program's edit field talk, and the
 * controls a test uses to play the service. The program activates a thread manager, makes a
 * document manager, creates a context around its PlatTextStoreAcp, pushes it and gives the
 * document focus. The service then reaches the text by asking the store for a lock and working
 * inside OnLockGranted, while compositions, finished edits, candidate windows and profile changes
 * come back through sinks the program has advised. Interfaces are pure virtual and travel as
 * counted PlatUnknown pointers, told apart by the GUIDs below. The PlatTsf functions at the end
 * work on one installed script and on its newest context.
 */
#pragma once
// The text services framework in the shape the input-method layer uses it:
// a thread manager with document managers and contexts, category and
// display-attribute managers, UI elements, compartments, input-processor
// profiles, keystroke manager and message pump, all reference counted, and
// movable global memory. The text store and the sinks are the program's.
//
// The only back end is a script: a text service that tests drive. Without
// a script the classes are not registered, so creating the thread manager
// fails and the layer stays with the classic input method.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/PlatCom.h"
#include "Platform/PlatWindow.h"

// Failures are written as unsigned words with the top bit set and turned into negative int32_t
// values, so they can be told from successes by sign.
constexpr PlatResult kPlatTsNoLock = int32_t(0x80040201u);
constexpr PlatResult kPlatTsInvalidPos = int32_t(0x80040200u);
constexpr PlatResult kPlatTsSynchronous = int32_t(0x80040208u);
// Positive, so a sign test takes it for success: the lock was not refused, it will be granted
// later. Code that needs the lock to have run already must compare with this value explicitly.
constexpr PlatResult kPlatTsAsync = 0x00040300;
constexpr PlatResult kPlatTsNoLayout = int32_t(0x80040206u);
// The same value as kPlatTsNoLock. The number alone cannot tell the two apart, so a caller has to
// know which call answered: a lock complaint from text access, a sink limit from an advise call.
// Both names cannot be cases of one switch.
constexpr PlatResult kPlatConnectAdviseLimit = int32_t(0x80040201u);
constexpr PlatResult kPlatUnexpected = int32_t(0x8000FFFFu);
constexpr PlatResult kPlatDvFormatEtc = int32_t(0x8004006Au);
constexpr PlatResult kPlatDvTymed = int32_t(0x80040069u);
constexpr PlatResult kPlatDvAspect = int32_t(0x8004006Bu);
constexpr PlatResult kPlatStgMediumFull = int32_t(0x80030070u);

// Lock kinds and flags.
constexpr uint32_t PLAT_TS_LF_SYNC = 0x1, PLAT_TS_LF_READ = 0x2, PLAT_TS_LF_READWRITE = 0x6;
// Passed as the index of GetSelection to ask for the current selection instead of a numbered one.
// As an unsigned index it is larger than any real count, so it must be handled before a range
// check on the index.
constexpr uint32_t PLAT_TS_DEFAULT_SELECTION = 0xFFFFFFFFu;
constexpr uint32_t PLAT_TS_IAS_NOQUERY = 0x1, PLAT_TS_IAS_QUERYONLY = 0x2;
constexpr uint32_t PLAT_TS_LC_CHANGE = 2;
constexpr uint32_t PLAT_TS_ATTR_FIND_WANT_VALUE = 0x8;
constexpr uint32_t PLAT_TF_TMAE_UIELEMENTENABLEDONLY = 4;
constexpr uint32_t PLAT_TF_CLUIE_PAGEINDEX = 0x8;
constexpr uint32_t PLAT_TF_PROFILETYPE_INPUTPROCESSOR = 1, PLAT_TF_IPSINK_FLAG_ACTIVE = 1;
constexpr uint16_t PLAT_CF_UNICODETEXT = 13;
constexpr uint32_t PLAT_TYMED_HGLOBAL = 1, PLAT_DVASPECT_CONTENT = 1;
constexpr uint32_t PLAT_PM_NOREMOVE = 0, PLAT_PM_REMOVE = 1;

// Which end of a selection moves when it is extended, normally the caret's side. Start and end
// stay in ascending order, so a backward selection from 8 to 3 is start 3, end 8 with
// PLAT_TS_AE_START.
enum PlatTsActiveEnd : uint32_t { PLAT_TS_AE_NONE = 0, PLAT_TS_AE_START = 1, PLAT_TS_AE_END = 2 };

constexpr uint16_t PLAT_VT_EMPTY = 0, PLAT_VT_I4 = 3, PLAT_VT_BOOL = 11;
// A tagged value: vt must be looked at before value means anything, and a fresh one is empty.
// Because true is stored as -1, a boolean should be tested against 0 and not compared with 1.
struct PlatVariant {
    uint16_t vt = PLAT_VT_EMPTY;
    int32_t value = 0;  // VT_BOOL: -1 true, 0 false
};

// Positions count UTF-16 units, with end exclusive; start equal to end is a bare caret. The fields
// have no defaults, so a local variable must be filled before it is handed on.
struct PlatTsSelection {
    int32_t start, end;
    uint32_t activeEnd;
    bool interim;
};
// Describes one replacement: the units from start to oldEnd became those from start to newEnd.
// Replacing three units at 5 with one gives 5, 8, 6, and text behind it moves by newEnd - oldEnd,
// here -2. A pure insertion has oldEnd equal to start, a pure deletion has newEnd equal to start.
struct PlatTsTextChange {
    int32_t start, oldEnd, newEnd;
};
struct PlatTsRunInfo {
    uint32_t count;
    uint32_t type;  // 0 plain
};
struct PlatTsStatus {
    uint32_t dynamicFlags, staticFlags;
};
struct PlatTsAttrVal {
    PlatGuid id;
    uint32_t overlapId;
    PlatVariant value;
};
struct PlatFormatEtc {
    uint16_t format;
    void* device;
    uint32_t aspect;
    int32_t index;
    uint32_t tymed;
};
// Tells who frees the block. By the COM convention, a null release leaves the global memory to the
// receiver, while a non-null one means the receiver releases that object instead and must not free
// the block itself.
struct PlatStgMedium {
    uint32_t tymed;
    uintptr_t global;
    PlatUnknown* release;
};
struct PlatTfDisplayAttribute {
    uint32_t lineStyle;
    bool boldLine;
    int32_t attr;  // 0 input .. 5 fixed converted, -1 other
};

// Class identifiers end in Class and name what to create; the others name an interface to query
// for, or a category, attribute, property or compartment. They are inline, so every source file
// including the header shares one object for each.
inline const PlatGuid kPlatTfThreadMgrClass = {0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
inline const PlatGuid kPlatTfThreadMgr = {0xAA80E801, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
inline const PlatGuid kPlatTfCategoryMgrClass = {0xA4B544A1, 0x438D, 0x4B41, {0x93, 0x25, 0x86, 0x95, 0x23, 0xE2, 0xD6, 0xC7}};
inline const PlatGuid kPlatTfCategoryMgr = {0xC3ACEFB5, 0xF69D, 0x4905, {0x93, 0x8F, 0xFC, 0xAD, 0xCF, 0x4B, 0xE8, 0x30}};
inline const PlatGuid kPlatTfKeystrokeMgr = {0xAA80E7F0, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
inline const PlatGuid kPlatTfMessagePump = {0x8F1B8AD8, 0x0B6B, 0x4874, {0x90, 0xC5, 0xBD, 0x76, 0x01, 0x1E, 0x8F, 0x7C}};
inline const PlatGuid kPlatTfDisplayAttributeMgrClass = {0x3CE74DE4, 0x53D3, 0x4D74, {0x8B, 0x83, 0x43, 0x1B, 0x38, 0x28, 0xBA, 0x53}};
inline const PlatGuid kPlatTfDisplayAttributeMgr = {0x8DED7393, 0x5DB1, 0x475C, {0x9E, 0x71, 0xA3, 0x91, 0x11, 0xB0, 0xFF, 0x67}};
inline const PlatGuid kPlatTfProfilesClass = {0x33C53A50, 0xF456, 0x4884, {0xB0, 0x49, 0x85, 0xFD, 0x64, 0x3E, 0xCF, 0xED}};
inline const PlatGuid kPlatTfProfiles = {0x1F02B6C5, 0x7842, 0x4EE6, {0x8A, 0x0B, 0x9A, 0x24, 0x18, 0x3A, 0x95, 0xCA}};
inline const PlatGuid kPlatTfStoreServices = {0xAA80E901, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
inline const PlatGuid kPlatTfAttrInputScope = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
inline const PlatGuid kPlatTfAttrFont = {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
inline const PlatGuid kPlatTfAttrReadOnly = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
inline const PlatGuid kPlatTfUIElementSink = {0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
inline const PlatGuid kPlatTfProfileActivationSink = {0x71C6E74E, 0x0F28, 0x11D8, {0xA8, 0x2A, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
inline const PlatGuid kPlatTfCompartmentEventSink = {0x743ABD5F, 0xF26D, 0x48DF, {0x8C, 0xC5, 0x23, 0x84, 0x92, 0x41, 0x9B, 0x64}};
inline const PlatGuid kPlatTfCandidateBehavior = {0x85FAD185, 0x58CE, 0x497A, {0x94, 0x60, 0x35, 0x53, 0x66, 0xB6, 0x4B, 0x9A}};
inline const PlatGuid kPlatTfCompositionServices = {0x86462810, 0x593B, 0x4916, {0x97, 0x64, 0x19, 0xC0, 0x8E, 0x9C, 0xE1, 0x10}};
inline const PlatGuid kPlatTfSource = {0x4EA48A35, 0x60AE, 0x446F, {0x8F, 0xD6, 0xE6, 0xA8, 0xD8, 0x24, 0x59, 0xF7}};
inline const PlatGuid kPlatTfThreadMgrEx = {0x3E90ADE3, 0x7594, 0x4CB0, {0xBB, 0x58, 0x69, 0x62, 0x8F, 0x5F, 0x45, 0x8C}};
inline const PlatGuid kPlatTfTextEditSink = {0x8127D409, 0xCCD3, 0x4683, {0x96, 0x7A, 0xB4, 0x3D, 0x5B, 0x48, 0x2B, 0xF7}};
inline const PlatGuid kPlatTfCompartmentOpenClose = {0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
inline const PlatGuid kPlatTfCompartmentKorean = {0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};
inline const PlatGuid kPlatTfRangeAcp = {0x057A6296, 0x029B, 0x4154, {0xB7, 0x9A, 0x0D, 0x46, 0x1D, 0x4E, 0xA9, 0x4C}};
inline const PlatGuid kPlatTfPropAttribute = {0x34B45670, 0x7526, 0x11D2, {0xA1, 0x47, 0x00, 0x10, 0x5A, 0x27, 0x99, 0xB5}};
inline const PlatGuid kPlatTfUIElementMgr = {0xEA1EA135, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
inline const PlatGuid kPlatTfCandidateListElement = {0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
inline const PlatGuid kPlatTfCandidatePinyinElement = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
inline const PlatGuid kPlatTfReadingElement = {0xEA1EA139, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
inline const PlatGuid kPlatTfKeyboardCategory = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
inline const PlatGuid kPlatTfProfileNoLabel = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};
inline const PlatGuid kPlatTfCompartmentMgr = {0x7DCF57AC, 0x18AD, 0x438B, {0x82, 0x4D, 0x97, 0x9B, 0xFF, 0xB7, 0x4B, 0x7C}};
// From here on the identifiers form one series, in which the low digits of the first field and the
// last byte rise together from 00 to 0D. A new entry needs an unused number, since two interfaces
// with equal identifiers could not be told apart in a query.
inline const PlatGuid kPlatTfTextStore = {0x7D5F0000, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x00}};
inline const PlatGuid kPlatTfTextStoreSink = {0x7D5F0001, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x01}};
inline const PlatGuid kPlatTfOwnerCompositionSink = {0x7D5F0002, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x02}};
inline const PlatGuid kPlatTfCompositionView = {0x7D5F0003, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x03}};
inline const PlatGuid kPlatTfRange = {0x7D5F0004, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x04}};
inline const PlatGuid kPlatTfEnumRanges = {0x7D5F0005, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x05}};
inline const PlatGuid kPlatTfEditRecord = {0x7D5F0006, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x06}};
inline const PlatGuid kPlatTfProperty = {0x7D5F0007, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x07}};
inline const PlatGuid kPlatTfContext = {0x7D5F0008, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x08}};
inline const PlatGuid kPlatTfDocumentMgr = {0x7D5F0009, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x09}};
inline const PlatGuid kPlatTfCompartment = {0x7D5F000A, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x0A}};
inline const PlatGuid kPlatTfDisplayAttributeInfo = {0x7D5F000B, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x0B}};
inline const PlatGuid kPlatTfUIElement = {0x7D5F000C, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x0C}};
inline const PlatGuid kPlatTfDataObject = {0x7D5F000D, 0x1C2B, 0x4E3A, {0x9F, 0x10, 0x6C, 0x21, 0x5A, 0x00, 0x00, 0x0D}};

// The program's text store, in slot order after the three basic methods.
class PlatTextStoreAcp : public PlatUnknown {
  public:
    // The mask selects which notifications the sink wants. The sink is also the key for removal:
    // UnadviseSink takes the same object back, unlike PlatTfSource, which hands out a cookie.
    virtual PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* sink, uint32_t mask) = 0;
    virtual PlatResult UnadviseSink(PlatUnknown* sink) = 0;
    // Two results come back. The return value says whether the request itself was handled; session
    // carries what OnLockGranted answered, or kPlatTsSynchronous or kPlatTsAsync when it did not
    // run now. READWRITE contains the READ bit, so write access must be tested as (flags & 6) ==
    // 6: SYNC with READ is 3, and 3 & 6 is 2, which is read only.
    virtual PlatResult RequestLock(uint32_t flags, PlatResult* session) = 0;
    virtual PlatResult GetStatus(PlatTsStatus* out) = 0;
    virtual PlatResult QueryInsert(int32_t start, int32_t end, uint32_t count, int32_t* outStart,
                                   int32_t* outEnd) = 0;
    // The out array has room for count entries, and fetched says how many were written. Reading
    // the selection needs a read lock, otherwise the answer is kPlatTsNoLock.
    virtual PlatResult GetSelection(uint32_t index, uint32_t count, PlatTsSelection* out,
                                    uint32_t* fetched) = 0;
    virtual PlatResult SetSelection(uint32_t count, const PlatTsSelection* sel) = 0;
    // An end of -1 means up to the end of the document. Text and runs have separate capacities,
    // either of which may be 0, and the text is not terminated, so textOut is the only measure of
    // it. When a buffer is too small the caller goes on from next.
    virtual PlatResult GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize,
                               uint32_t* textOut, PlatTsRunInfo* runs, uint32_t runSize,
                               uint32_t* runOut, int32_t* next) = 0;
    // Needs a read-write lock. The change is reported to the caller through the last parameter, so
    // the store does not also send OnTextChange for it; that notification is for edits the program
    // makes itself.
    virtual PlatResult SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text,
                               uint32_t count, PlatTsTextChange* change) = 0;
    virtual PlatResult GetFormattedText(int32_t start, int32_t end, PlatUnknown** data) = 0;
    virtual PlatResult GetEmbedded(int32_t pos, const PlatGuid& service, const PlatGuid& iid,
                                   PlatUnknown** out) = 0;
    virtual PlatResult QueryInsertEmbedded(const PlatGuid* service, const PlatFormatEtc* format,
                                           bool* insertable) = 0;
    virtual PlatResult InsertEmbedded(uint32_t flags, int32_t start, int32_t end, PlatUnknown* data,
                                      PlatTsTextChange* change) = 0;
    // With PLAT_TS_IAS_QUERYONLY the text stays as it is and only the range that an insertion
    // would affect is reported in start and end. With PLAT_TS_IAS_NOQUERY the text is inserted and
    // those two outputs are not needed.
    virtual PlatResult InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count,
                                             int32_t* start, int32_t* end,
                                             PlatTsTextChange* change) = 0;
    virtual PlatResult InsertEmbeddedAtSelection(uint32_t flags, PlatUnknown* data, int32_t* start,
                                                 int32_t* end, PlatTsTextChange* change) = 0;
    // The first half of a two-step exchange: the request makes the store remember the attributes,
    // and RetrieveRequestedAttrs later hands them over. PLAT_TS_ATTR_FIND_WANT_VALUE asks for the
    // values as well as the identifiers.
    virtual PlatResult RequestSupportedAttrs(uint32_t flags, uint32_t count, const PlatGuid* ids) = 0;
    virtual PlatResult RequestAttrsAtPosition(int32_t pos, uint32_t count, const PlatGuid* ids,
                                              uint32_t flags) = 0;
    virtual PlatResult RequestAttrsTransitioningAtPosition(int32_t pos, uint32_t count,
                                                           const PlatGuid* ids, uint32_t flags) = 0;
    virtual PlatResult FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count,
                                              const PlatGuid* ids, uint32_t flags, int32_t* next,
                                              bool* found, int32_t* offset) = 0;
    virtual PlatResult RetrieveRequestedAttrs(uint32_t count, PlatTsAttrVal* out,
                                              uint32_t* fetched) = 0;
    virtual PlatResult GetEndACP(int32_t* out) = 0;
    virtual PlatResult GetActiveView(uint32_t* view) = 0;
    virtual PlatResult GetACPFromPoint(uint32_t view, int32_t x, int32_t y, uint32_t flags,
                                       int32_t* out) = 0;
    // Answers in screen coordinates, which is how a service places its candidate window. If the
    // text has not been laid out yet the answer is kPlatTsNoLayout, and OnLayoutChange tells the
    // service when to ask again. Clipped reports that part of the range is not visible.
    virtual PlatResult GetTextExt(uint32_t view, int32_t start, int32_t end, PlatRect* rect,
                                  bool* clipped) = 0;
    virtual PlatResult GetScreenExt(uint32_t view, PlatRect* rect) = 0;
    virtual PlatResult GetWnd(uint32_t view, PlatWnd* wnd) = 0;
};

// What a text service hands the store.
class PlatTextStoreAcpSink : public PlatUnknown {
  public:
    // Sent for changes the program makes on its own. Not to be sent for the service's own edits
    // under a lock, which already got their change record.
    virtual PlatResult OnTextChange(uint32_t flags, const PlatTsTextChange* change) = 0;
    virtual PlatResult OnSelectionChange() = 0;
    virtual PlatResult OnLayoutChange(uint32_t code, uint32_t view) = 0;
    // The store calls this from RequestLock, or later for a request it deferred. The lock holds
    // just for the length of the call, and the result goes back to the requester as the session
    // result.
    virtual PlatResult OnLockGranted(uint32_t flags) = 0;
};

// Opaque by itself. To learn its position, query it for kPlatTfRangeAcp; PlatTfRangeAcp is not
// derived from this class, so a cast between the two would be wrong.
class PlatTfRange : public PlatUnknown {};
class PlatTfRangeAcp : public PlatUnknown {
  public:
    // Gives a length and not an end: start 4 with count 3 covers units 4 to 6, so the exclusive
    // end is 7.
    virtual PlatResult GetExtent(int32_t* start, int32_t* count) = 0;
};
class PlatTfCompositionView : public PlatUnknown {
  public:
    virtual PlatResult GetRange(PlatTfRange** out) = 0;
};
// The store's side of a composition. A false ok in OnStartComposition turns the composition down;
// OnUpdateComposition brings the new range.
class PlatTfContextOwnerCompositionSink : public PlatUnknown {
  public:
    virtual PlatResult OnStartComposition(PlatTfCompositionView* view, bool* ok) = 0;
    virtual PlatResult OnUpdateComposition(PlatTfCompositionView* view, PlatTfRange* range) = 0;
    virtual PlatResult OnEndComposition(PlatTfCompositionView* view) = 0;
};
class PlatTfEnumRanges : public PlatUnknown {
  public:
    virtual PlatResult Next(uint32_t count, PlatTfRange** out, uint32_t* fetched) = 0;
};
class PlatTfEditRecord : public PlatUnknown {
  public:
    virtual PlatResult GetTextAndPropertyUpdates(uint32_t flags, const PlatGuid* props,
                                                 uint32_t count, PlatTfEnumRanges** out) = 0;
};
// First step of finding how a range is drawn. The property kPlatTfPropAttribute yields a
// PLAT_VT_I4 atom, PlatTfCategoryMgr::GetGUID turns the atom into a GUID, and
// PlatTfDisplayAttributeMgr finds the info object whose GetAttributeInfo fills the
// PlatTfDisplayAttribute. A PLAT_VT_EMPTY value means the range has no attribute, and the chain
// stops there.
class PlatTfProperty : public PlatUnknown {
  public:
    virtual PlatResult GetValue(uint32_t editCookie, PlatTfRange* range, PlatVariant* out) = 0;
};
class PlatTfContext : public PlatUnknown {
  public:
    virtual PlatResult GetProperty(const PlatGuid& id, PlatTfProperty** out) = 0;
};
class PlatTfContextOwnerCompositionServices : public PlatUnknown {
  public:
    // Null: every composition of the context.
    virtual PlatResult TerminateComposition(PlatTfCompositionView* view) = 0;
};
class PlatTfTextEditSink : public PlatUnknown {
  public:
    // The edit cookie is good for reading during this call only, so property values must be
    // fetched here and not kept for later.
    virtual PlatResult OnEndEdit(PlatTfContext* context, uint32_t editCookie,
                                 PlatTfEditRecord* record) = 0;
};
class PlatTfSource : public PlatUnknown {
  public:
    // The cookie is the only key UnadviseSink accepts, so it must be kept as long as the sink is
    // advised. The source holds a reference to the sink until then, which can keep both sides
    // alive if it is forgotten.
    virtual PlatResult AdviseSink(const PlatGuid& iid, PlatUnknown* sink, uint32_t* cookie) = 0;
    virtual PlatResult UnadviseSink(uint32_t cookie) = 0;
};
class PlatTfDocumentMgr : public PlatUnknown {
  public:
    // The context is not in use until it is pushed. The client id is the one Activate or
    // ActivateEx gave, and the edit cookie returned here identifies the context's edits to the
    // calls that need one.
    virtual PlatResult CreateContext(uint32_t clientId, uint32_t flags, PlatUnknown* store,
                                     PlatTfContext** out, uint32_t* editCookie) = 0;
    virtual PlatResult Push(PlatTfContext* context) = 0;
    virtual PlatResult Pop(uint32_t flags) = 0;
};
class PlatTfCompartment : public PlatUnknown {
  public:
    virtual PlatResult SetValue(uint32_t clientId, const PlatVariant* value) = 0;
    virtual PlatResult GetValue(PlatVariant* out) = 0;
};
class PlatTfCompartmentMgr : public PlatUnknown {
  public:
    virtual PlatResult GetCompartment(const PlatGuid& id, PlatTfCompartment** out) = 0;
};
class PlatTfCompartmentEventSink : public PlatUnknown {
  public:
    // Carries the identifier but not the value; the receiver fetches the compartment and calls
    // GetValue.
    virtual PlatResult OnChange(const PlatGuid& id) = 0;
};
class PlatTfThreadMgr : public PlatUnknown {
  public:
    // Must succeed before a client id exists for CreateContext or PlatTfCompartment::SetValue, and
    // each successful activation is to be matched by one Deactivate.
    virtual PlatResult Activate(uint32_t* clientId) = 0;
    virtual PlatResult Deactivate() = 0;
    virtual PlatResult CreateDocumentMgr(PlatTfDocumentMgr** out) = 0;
    virtual PlatResult SetFocus(PlatTfDocumentMgr* doc) = 0;
    virtual PlatResult GetGlobalCompartment(PlatTfCompartmentMgr** out) = 0;
};
class PlatTfThreadMgrEx : public PlatUnknown {
  public:
    // Takes the place of Activate when flags are needed, such as
    // PLAT_TF_TMAE_UIELEMENTENABLEDONLY. This interface is obtained by query, and Deactivate is
    // still called on PlatTfThreadMgr.
    virtual PlatResult ActivateEx(uint32_t* clientId, uint32_t flags) = 0;
};
class PlatTfKeystrokeMgr : public PlatUnknown {
  public:
    // The Test calls only ask whether the service would take the key; KeyDown and KeyUp deliver
    // it. A program asks first and delivers on a true answer, and a key that comes back eaten must
    // not be handled again as ordinary input.
    virtual PlatResult TestKeyDown(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual PlatResult TestKeyUp(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual PlatResult KeyDown(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual PlatResult KeyUp(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
};
class PlatTfMessagePump : public PlatUnknown {
  public:
    // The returned PlatResult tells whether the call worked, while result holds what the classic
    // message function would have returned. Both have to be looked at.
    virtual PlatResult PeekMessageA(PlatMsg* msg, PlatWnd wnd, uint32_t min, uint32_t max,
                                    uint32_t remove, bool* result) = 0;
    virtual PlatResult GetMessageA(PlatMsg* msg, PlatWnd wnd, uint32_t min, uint32_t max,
                                   bool* result) = 0;
};
class PlatTfCategoryMgr : public PlatUnknown {
  public:
    virtual PlatResult RegisterGUID(const PlatGuid& id, uint32_t* atom) = 0;
    virtual PlatResult GetGUID(uint32_t atom, PlatGuid* out) = 0;
};
class PlatTfDisplayAttributeInfo : public PlatUnknown {
  public:
    virtual PlatResult GetAttributeInfo(PlatTfDisplayAttribute* out) = 0;
};
class PlatTfDisplayAttributeMgr : public PlatUnknown {
  public:
    virtual PlatResult GetDisplayAttributeInfo(const PlatGuid& id, PlatTfDisplayAttributeInfo** out,
                                               PlatGuid* owner) = 0;
};
class PlatTfUIElementMgr : public PlatUnknown {
  public:
    virtual PlatResult GetUIElement(uint32_t id, PlatUnknown** out) = 0;
};
class PlatTfUIElement : public PlatUnknown {
  public:
    virtual PlatResult GetGUID(PlatGuid* out) = 0;
    virtual PlatResult Show(bool show) = 0;
    virtual PlatResult IsShown(bool* out) = 0;
};
class PlatTfCandidateListUIElement : public PlatTfUIElement {
  public:
    virtual PlatResult GetUpdatedFlags(uint32_t* out) = 0;
    virtual PlatResult GetCount(uint32_t* out) = 0;
    virtual PlatResult GetSelection(uint32_t* out) = 0;
    virtual PlatResult GetString(uint32_t index, std::u16string* out) = 0;
    // size 0: the page count only.
    virtual PlatResult GetPageIndex(uint32_t* pages, uint32_t size, uint32_t* count) = 0;
    virtual PlatResult SetPageIndex(const uint32_t* pages, uint32_t count) = 0;
    virtual PlatResult GetCurrentPage(uint32_t* out) = 0;
};
// Lets the program act on the list, where PlatTfCandidateListUIElement mainly reads it.
// SetSelection only moves the mark, Finalize accepts the marked candidate and Abort drops the
// list. It is a separate interface, reached by query, and an element need not support it.
class PlatTfCandidateListUIElementBehavior : public PlatUnknown {
  public:
    virtual PlatResult SetSelection(uint32_t index) = 0;
    virtual PlatResult Finalize() = 0;
    virtual PlatResult Abort() = 0;
};
class PlatTfReadingInformationUIElement : public PlatTfUIElement {
  public:
    virtual PlatResult GetUpdatedFlags(uint32_t* out) = 0;
    virtual PlatResult GetString(std::u16string* out) = 0;
    virtual PlatResult GetErrorIndex(uint32_t* out) = 0;
    virtual PlatResult IsVerticalOrderPreferred(bool* out) = 0;
};
class PlatTfUIElementSink : public PlatUnknown {
  public:
    // The sink writes show: false means the program draws the element itself and the service keeps
    // its own window hidden. The id stays good until EndUIElement and is turned into an object
    // with PlatTfUIElementMgr::GetUIElement.
    virtual PlatResult BeginUIElement(uint32_t id, bool* show) = 0;
    virtual PlatResult UpdateUIElement(uint32_t id) = 0;
    virtual PlatResult EndUIElement(uint32_t id) = 0;
};
class PlatTfInputProcessorProfiles : public PlatUnknown {
  public:
    virtual PlatResult GetCurrentLanguage(uint16_t* out) = 0;
};
class PlatTfProfileActivationSink : public PlatUnknown {
  public:
    // Called for profiles going out as well as coming in, so the handler has to test flags for
    // PLAT_TF_IPSINK_FLAG_ACTIVE before it takes the profile as current.
    virtual PlatResult OnActivated(uint32_t type, uint16_t language, const PlatGuid& clsid,
                                   const PlatGuid& category, const PlatGuid& profile,
                                   uint32_t layout, uint32_t flags) = 0;
};
class PlatDataObject : public PlatUnknown {
  public:
    // Here the object supplies the storage and the caller releases the medium afterwards; in
    // GetDataHere the caller brings the storage and keeps it.
    virtual PlatResult GetData(const PlatFormatEtc* format, PlatStgMedium* medium) = 0;
    virtual PlatResult GetDataHere(const PlatFormatEtc* format, PlatStgMedium* medium) = 0;
    virtual PlatResult QueryGetData(const PlatFormatEtc* format) = 0;
    virtual PlatResult GetCanonicalFormatEtc(const PlatFormatEtc* in, PlatFormatEtc* out) = 0;
    // With release true a successful call passes the medium to the object, and the caller must not
    // free it. With false the caller still owns it.
    virtual PlatResult SetData(const PlatFormatEtc* format, PlatStgMedium* medium, bool release) = 0;
    virtual PlatResult EnumFormatEtc(uint32_t direction, PlatUnknown** out) = 0;
    virtual PlatResult DAdvise(const PlatFormatEtc* format, uint32_t flags, PlatUnknown* sink,
                               uint32_t* cookie) = 0;
    virtual PlatResult DUnadvise(uint32_t cookie) = 0;
    virtual PlatResult EnumDAdvise(PlatUnknown** out) = 0;
};

// Movable global memory: 0 for none (or when a test made the next one fail).
constexpr uint32_t PLAT_GMEM_MOVEABLE = 0x2, PLAT_GMEM_SHARE = 0x2000;
// The result is a handle and not an address. The memory is reached through PlatGlobalLock, and the
// pointer is to be used only until the matching PlatGlobalUnlock.
uintptr_t PlatGlobalAlloc(uint32_t flags, size_t bytes);
void* PlatGlobalLock(uintptr_t block);
void PlatGlobalUnlock(uintptr_t block);
// Windows may round a block up, so this is a capacity; a text's length should come from its
// terminator or a separate count.
size_t PlatGlobalSize(uintptr_t block);
void PlatGlobalFree(uintptr_t block);
uint32_t PlatGlobalLive();
void PlatGlobalFailNext();

// The scripted text service.
struct PlatTsfCandidates {
    std::vector<std::u16string> items;
    std::vector<uint32_t> pages;  // page starts
    uint32_t selection = 0;
    uint32_t currentPage = 0;
    uint32_t updatedFlags = 0;
    PlatGuid kind = kPlatTfCandidateListElement;  // what GetGUID answers
};
// The default errorIndex is the largest unsigned value, beyond any character of the text, and so
// marks no character as wrong.
struct PlatTsfReading {
    std::u16string text;
    uint32_t errorIndex = 0xFFFFFFFFu;
    bool vertical = false;
};
// An attr of -1 and one of -2 differ: the first is a range with an attribute of the kind "other",
// the second a range for which the attribute lookup finds nothing.
struct PlatTsfRun {
    int32_t start, count;
    int32_t attr;  // a display attribute value; -2: the range carries no attribute
};

struct PlatTsfScript {
    // The call that fails ("ThreadMgr", "CategoryMgr", "KeystrokeMgr",
    // "MessagePump", "DisplayAttributeMgr", "EmptyDocumentMgr", "DocumentMgr",
    // "AdviseUIElementSink", "Profiles", "AdviseActivationSink", "ThreadMgrEx",
    // "ActivateEx", "CreateContext", "Push", "AdviseTextEditSink",
    // "Compartment") and what it answers.
    std::string failCall;
    // Separate from the call's name, so a test can check that a particular code is passed on or
    // treated differently from a general failure.
    PlatResult failResult = kPlatFail;
    uint16_t language = 0x0411;
    std::vector<uint32_t> wantedKeys;  // virtual keys the service eats
    // Runs inside each lock the store grants to the service.
    std::function<void(uint32_t flags)> onLock;
    // Told: "Activate", "KeyDown 65", "SetPageIndex 0 9 18", "SetSelection 3",
    // "Abort", "Terminate", "Focus 2", "Show 0", "Layout"...
    std::vector<std::string> told;
};

// Installs the script (null: none, and the classes are unregistered). The
// script is the caller's.
void PlatTsfUseScript(PlatTsfScript* script);
// Framework objects alive (the stand-in's own; the program counts its own).
uint32_t PlatTsfLiveObjects();
// The store of the newest live context (no reference given), null for none.
PlatTextStoreAcp* PlatTsfStore();
// A lock asked for by the service through the context's sink.
PlatResult PlatTsfRequestLock(uint32_t flags, PlatResult* session);
// A second service's sink (one reference for the caller), and the one the
// newest context advised (no reference given).
PlatUnknown* PlatTsfNewStoreSink();
// As no reference is given, the pointer must not be released by the caller, nor used once the
// context has let go of the sink. The result of PlatTsfNewStoreSink is the opposite case and must
// be released.
PlatUnknown* PlatTsfContextSink();
// Which document manager has the focus: 0 none, else its creation number.
uint32_t PlatTsfFocusedDocument();
// Compositions of the newest context: the owner is told of each step; an
// edit then reports the ranges with their display attributes.
void PlatTsfStartComposition(int32_t start, int32_t count);
// Belongs between PlatTsfStartComposition and PlatTsfEndComposition, and takes a start and a
// count, not an end.
void PlatTsfUpdateComposition(int32_t start, int32_t count);
void PlatTsfEndComposition();
void PlatTsfEndEdit(const std::vector<PlatTsfRun>& runs);
// UI elements: ids from 1.
uint32_t PlatTsfBeginCandidates(const PlatTsfCandidates& list);
uint32_t PlatTsfBeginReading(const PlatTsfReading& reading);
// An element that is neither a candidate list nor a reading, for testing that the program copes
// with a kind it does not draw.
uint32_t PlatTsfBeginOther();
// Gives access to the element's own data, so a test can change items or selection in place, set
// updatedFlags to match and then call PlatTsfUpdateElement to have the sink told.
PlatTsfCandidates* PlatTsfCandidateData(uint32_t id);
void PlatTsfUpdateElement(uint32_t id);
void PlatTsfEndElement(uint32_t id);
bool PlatTsfElementShown(uint32_t id);
// Profiles and compartments.
void PlatTsfActivateProfile(uint32_t type, uint16_t language, const PlatGuid& category,
                            const PlatGuid& profile, uint32_t flags);
void PlatTsfSetCompartment(const PlatGuid& id, int32_t value);
