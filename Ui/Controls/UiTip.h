#pragma once
// Tooltip contents: the frames the tooltip system creates inside the
// skinned tooltip frame. UiTipProc shows a fixed coded text; UiTipProc2 a
// text that a provider object keeps up to date.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Style bits of the tooltip window: the widest a text may grow.
constexpr u32 UI_TIP_NARROW = 0x400;  // 200 units
constexpr u32 UI_TIP_WIDE = 0x800;    // 600 units; else 400

class UiTipTextProvider {
public:
    virtual ~UiTipTextProvider() = default;  // when the tooltip closes
    virtual const TextWord* GetText() = 0;
    // Every message of the tooltip frame the procedure does not handle
    // itself, the subscribed broadcasts among them; non-zero when the text
    // changed.
    virtual u32 OnMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) = 0;
    // The broadcast ids to subscribe to.
    virtual void GetSubscriptions(TArray<u32>* ids) = 0;
};
// A new provider (made with new), owned by the tooltip from then on.
using UiTipProviderFactory = UiTipTextProvider* (*)();

// Creation parameter: the coded text (not null).
u32 UiTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the UiTipProviderFactory itself (not null).
u32 UiTipProc2(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The widest a tooltip of this window style may grow.
float UiTipMaxWidth(u32 style);
