/*
 * Ranks two rows by their leading codes first and compares names just when neither code is in the
 * lead table.
 */
#include "Ui/StoreVendorTemplates/Store/StoreAddress.h"

#include "Base/rtl/Str.h"

namespace {

constexpr u32 kLeadCount = 8;

// The leading codes' rank; every other code ranks after them.
u32 LeadRank(const char* code) {
    static const char kLead[kLeadCount][3] = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
    if (!code)
        return kLeadCount;
    for (u32 i = 0; i < kLeadCount; ++i)
        if (code[0] == kLead[i][0] && code[1] == kLead[i][1])
            return i;
    return kLeadCount;
}

}  // namespace

bool StoreAddressBefore(const char* codeA, const char16_t* nameA, const char* codeB, const char16_t* nameB) {
    const u32 a = LeadRank(codeA), b = LeadRank(codeB);
    if (a != b)
        return a < b;
    // Two rows of equal lead rank carry the same code, so neither sorts first, as a strict
    // ordering for sorting needs.
    if (a < kLeadCount)
        return false;
    return StrCmpIW(nameA ? nameA : u"", nameB ? nameB : u"") < 0;
}
