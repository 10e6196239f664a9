#include "Client/Item/ItCliMarket.h"

// No list holds an entry until the market messages are handled.
void ItCliMarketRemoveItem(u32) {}
