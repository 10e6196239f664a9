#pragma once
// The order of the store's country and state lists.
#include "Base/rtl/Types.h"

// True when row a sorts before row b: the codes "__", "CA", "FR", "DE",
// "IT", "ES", "GB", "US" lead in that order; all other rows follow by their
// displayed names, A-Z folded. Only a code's first two bytes are read;
// names are zero-terminated; either may be null.
bool StoreAddressBefore(const char* codeA, const char16_t* nameA, const char* codeB, const char16_t* nameB);
