#pragma once
// The market lists of the merchant windows.
#include "Base/rtl/Types.h"

// Removes the item from every market list that holds it.
void ItCliMarketRemoveItem(u32 itemId);
