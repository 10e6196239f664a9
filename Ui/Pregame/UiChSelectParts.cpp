// The selection screen's neighbours as linked: the login layer, the
// preferences, the controls and the screen's parts.
#include <cstring>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiError.h"

namespace {

constexpr u32 kClickSound = 175328;
constexpr u32 kBackingFile = 296984;

// The default case hands out the plain button, so a child of another kind needs a case of its own
// here.
FrMsgProc ChildProc(u32 id) {
    switch (id) {
    case UI_CHSEL_TITLE:
    case UI_CHSEL_SLOT_COUNT:
        return UiCtlTextProc;
    case UI_CHSEL_STATUS:
        return CtlDropListProc;
    case UI_CHSEL_SORT:
        return UiCharSortProc;
    case UI_CHSEL_SELECTOR:
        return UiChSelectorProc;
    case UI_CHSEL_INFO:
        return UiChInfoProc;
    case UI_CHSEL_DELETE_DIALOG:
        return UiChDeleteProc;
    case UI_CHSEL_RENAME_DIALOG:
        return UiChPaidRenameProc;
    case UI_CHSEL_RENAME_REQUIRED:
        return UiChRenameProc;
    case UI_CHSEL_WAIT_DELETE:
    case UI_CHSEL_WAIT_SWITCH:
        return DlgNetCancelProc;
    case UI_CHSEL_PURCHASE:
        return UiChPromoProc;
    default:
        return UiCtlBtnProc;
    }
}

// Unpacks the string that OrderSet stored, two bytes to a character, low byte first. A character
// with a zero high byte ends the order. The loop goes on only while two bytes still fit, and a
// null string gives 0. The ending 0 is not written to `out`, so callers must go by the returned
// count.
u32 OrderGet(u8* out, u32 capacity) {
    const char16_t* text = PrGetString(1);
    u32 n = 0;
    for (; text && *text && n + 1 < capacity; ++text) {
        out[n++] = u8(*text);
        if (!(*text >> 8))
            break;
        out[n++] = u8(*text >> 8);
    }
    return n;
}

void OrderSet(const u8* bytes, u32 size) {
    // Bytes 1, 2, 3, 0 become the characters 0x0201 and 0x0003, which OrderGet reads back as 1, 2,
    // 3. The spare zero characters end the string. An odd last byte is not stored; when it is the
    // order's ending 0, the zero fill stands in for it.
    std::vector<char16_t> text(size / 2 + 2, 0);
    for (u32 i = 0; i + 1 < size; i += 2)
        text[i / 2] = char16_t(bytes[i] | bytes[i + 1] << 8);
    PrSetString(1, text.data());
}

void PlayClick() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kClickSound, name);
    UiPlaySound(name, 0);
}

void ErrorForEvent(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size) {
    UiErrorEvent e{};
    // Only the first four bytes of the payload are used, as the code. A null or shorter payload
    // leaves the code at its initial value.
    if (payload && size >= 4)
        std::memcpy(&e.code, payload, 4);
    UiErrorShowEvent(parent, childId, event, &e);
}

// Filled by position, so the entries must keep the field order of UiChSelectOps. Neighbours such
// as characterSelect and characterDelete have the same signature, and swapping them would still
// compile.
const UiChSelectOps s_defaults = {
    GcGetCharacter,
    GcFindCharacter,
    GcSelectCharacter,
    GcDeleteCharacter,
    GcCancelRequests,
    GcGetAccountServiceCount,
    GcGetAccountCounter,
    GcGetHomeRegion,
    GcRequest25,
    [] { return PrGetChoice(0); },
    [](i32 mode) { PrSetChoice(0, mode); },
    OrderGet,
    OrderSet,
    ChildProc,
    PlayClick,
    UiOpenUrl,
    [](FrHandle parent, u32 childId, u32 code) { UiErrorShowCode(parent, childId, code); },
    ErrorForEvent,
    FrMsgBroadcast,
    [] { return UiChModelCreate(); },
    [](CUiChModel* model) { UiChModelRelease(model); },
};

}  // namespace

const UiChSelectOps* UiChSelectDefaultOps() {
    return &s_defaults;
}

u32 UiCharInfoBackingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_PAINT_REQUEST) {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (paint->dirty & 1) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kBackingFile, name);
            const FrRect& r = paint->frame;
            // The picture reaches 36 units below the panel's own bottom edge.
            FrFrameAddTexturedQuad(msg->frame, FrRect{r.left, r.bottom - 36, r.right, r.top}, name, 128, 128,
                                   FrTexelPoint{0, 0}, FrTexelPoint{128, 128}, 7, 0, UI_LAYER_ART, nullptr);
        }
    }
    // The message is passed on even after painting, so the panel's own handling still runs.
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiChSelectorItemName(FrHandle selector, u32 index, char16_t out[20]) {
    // The name starts empty and OnName leaves it alone for an index past the end, so `out` is then
    // an empty string and the result 0.
    UiChSelectorNameQuery query{index, {}};
    const u32 found = FrFrameSend(selector, UI_CHSELECTOR_MSG_NAME, reinterpret_cast<FrParam>(&query), 0);
    StrCopyW(out, query.name, 20);
    return found;
}
