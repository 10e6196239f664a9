// How many units of a product the account may still buy.
#include <algorithm>

#include "Ui/StoreVendorTemplates/Store/StoreSession.h"

// clang-format off
const StoreLimitRule g_storeLimitRules[STORE_LIMIT_RULES] = {
    {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 2}, {1, 0, 0, 0, 0, 3},
    {1, 0, 0, 0, 0, 4}, {1, 0, 0, 0, 0, 5}, {1, 0, 0, 0, 0, 6},
    {2, 0, 0, 0, 0, 7}, {2, 0, 0, 0, 0, 8}, {2, 0, 0, 0, 0, 9}, {2, 0, 0, 0, 0, 10},
    {2, 0, 0, 0, 0, 11}, {2, 0, 0, 0, 0, 12}, {2, 0, 0, 0, 0, 13},
    {4, 0, 0, 0, 0, 14}, {4, 0, 0, 0, 0, 15},
    {1, 0, 0x3F80, 0, 0, 31}, {1, 0, 0x3F80, 0, 0, 32}, {1, 0, 0x3F80, 0, 0, 33},
    {1, 0, 0x3F80, 0, 0, 34}, {1, 0, 0x3F80, 0, 0, 35}, {1, 0, 0x3F80, 0, 0, 36},
    {1, 0, 0x3F80, 0, 0, 43}, {1, 0, 0x3F80, 0, 0, 44}, {1, 0, 0x3F80, 0, 0, 45},
    {1, 0, 0x3F80, 0, 0, 46}, {1, 0, 0x3F80, 0, 0, 47}, {1, 0, 0x3F80, 0, 0, 48},
    {0, 0, 0x3F80, 0, 0, 37}, {0, 0, 0x3F80, 0, 0, 38}, {0, 0, 0x3F80, 0, 0, 39},
    {0, 0, 0x3F80, 0, 0, 40}, {0, 0, 0x3F80, 0, 0, 41}, {0, 0, 0x3F80, 0, 0, 42},
    {0, 0, 0x20000, 0, 0, 17}, {1, 0, 0x20000, 0, 0, 18}, {0, 0, 0x10000, 0, 0, 16},
    {7, 0, 0, 0, 0, 63},
    {1, 0, 0x20000, 0, 0, 64}, {2, 0, 0x20000, 0, 0, 65}, {4, 0, 0x20000, 0, 0, 66},
    {7, 0, 0x20000, 0, 0, 67},
    {0, 0, 0, 2, 0, 56},
    {0, 0, 0, 0, 1, 19}, {0, 0, 0, 0, 15, 27}, {0, 0, 0, 0, 17, 28}, {0, 0, 0, 0, 18, 29},
    {0, 0, 0, 0, 28, 49}, {0, 0, 0, 0, 29, 50}, {0, 0, 0, 0, 30, 51}, {0, 0, 0, 0, 31, 52},
    {0, 0, 0, 0, 32, 53}, {0, 0, 0, 0, 88, 54}, {0, 0, 0, 0, 33, 55},
    {0, 0, 0, 0, 87, 57}, {0, 0, 0, 0, 91, 58}, {0, 0, 0, 0, 92, 59}, {0, 0, 0, 0, 89, 60},
    {0, 0, 0, 0, 90, 61}, {0, 0, 0, 0, 93, 62},
    {0, 0, 0, 0, 98, 68}, {0, 0, 0, 0, 99, 69}, {0, 0, 0, 0, 101, 70}, {0, 0, 0, 0, 102, 71},
    {0, 0, 0, 0, 103, 72}, {0, 0, 0, 0, 104, 73}, {0, 0, 0, 0, 105, 74}, {0, 0, 0, 0, 106, 75},
    {0, 0, 0, 0, 107, 76}, {0, 0, 0, 0, 108, 77}, {0, 0, 0, 0, 109, 78}, {0, 0, 0, 0, 110, 79},
    {0, 0, 0, 0, 112, 80}, {0, 0, 0, 0, 114, 81}, {0, 0, 0, 0, 115, 82}, {0, 0, 0, 0, 117, 83},
    {0, 0, 0, 0, 118, 87}, {0, 0, 0, 0, 119, 88}, {0, 0, 0, 0, 120, 89}, {0, 0, 0, 0, 121, 90},
    {0, 0, 0, 0, 122, 91}, {0, 0, 0, 0, 123, 92}, {0, 0, 0, 0, 124, 93}, {0, 0, 0, 0, 125, 94},
    {0, 0, 0, 0, 126, 95}, {0, 0, 0, 0, 129, 96}, {0, 0, 0, 0, 130, 97}, {0, 0, 0, 0, 131, 98},
    {0, 0, 0, 0, 132, 99},
};
// clang-format on

const u32 g_storeThemeGroup[STORE_THEME_GROUP_SIZE] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};

// Linear search that returns the first row for the product. Some products have no row, 20 and 30
// for example; they get null, which StoreSessionRemaining turns into 0 units left.
const StoreLimitRule* StoreLimitRuleOf(u32 product) {
    for (const StoreLimitRule& r : g_storeLimitRules)
        if (r.product == product)
            return &r;
    return nullptr;
}

// Maps a product to its server id by finding the span that holds it. With step 0 the whole span
// shares one id, so 31 to 36 give 18. With step 1 the id grows along with the product, so 22 in
// {19, 28, 3, 1} gives 3 + (22 - 19) = 6.
u32 StoreProductServerId(u32 p) {
    struct Span {
        u8 first, last, server, step;  // step 1: the server ids run on
    };
    // The spans are ordered, do not overlap and leave no gap from 0 to 99. A new product needs its
    // own span here, or it falls through to the fallback id below.
    static const Span kSpans[] = {
        {0, 5, 1, 0},     {6, 6, 15, 0},    {7, 12, 2, 0},    {13, 13, 16, 0},  {14, 14, 13, 0},
        {15, 15, 17, 0},  {16, 16, 23, 0},  {17, 17, 21, 0},  {18, 18, 32, 0},  {19, 28, 3, 1},
        {29, 29, 14, 0},  {30, 30, 22, 0},  {31, 36, 18, 0},  {37, 42, 19, 0},  {43, 48, 20, 0},
        {49, 55, 24, 1},  {56, 56, 33, 0},  {57, 57, 35, 0},  {58, 58, 38, 0},  {59, 59, 39, 0},
        {60, 60, 36, 0},  {61, 61, 37, 0},  {62, 62, 41, 0},  {63, 63, 40, 0},  {64, 70, 42, 1},
        {71, 71, 50, 0},  {72, 72, 49, 0},  {73, 79, 51, 1},  {80, 80, 59, 0},  {81, 81, 61, 0},
        {82, 82, 62, 0},  {83, 83, 64, 0},  {84, 84, 58, 0},  {85, 85, 60, 0},  {86, 86, 63, 0},
        {87, 95, 65, 1},  {96, 96, 75, 0},  {97, 97, 74, 0},  {98, 98, 76, 0},  {99, 99, 77, 0},
    };
    for (const Span& s : kSpans)
        if (p >= s.first && p <= s.last)
            return s.server + (s.step ? p - s.first : 0);
    // Reached for products of 100 and up; no span yields 31, so it can't be confused with the id
    // of a listed product.
    return 31;
}

bool StoreIsThemeProduct(u32 product) {
    return std::find(std::begin(g_storeThemeGroup), std::end(g_storeThemeGroup), product) !=
           std::end(g_storeThemeGroup);
}

namespace {

// Subtraction that stops at 0. With plain unsigned arithmetic 1 - 2 would wrap to 4294967295 and
// read as a huge allowance.
u32 StoreSub0(u32 a, u32 b) { return a > b ? a - b : 0; }

bool StoreCartHas(const StoreSession& s, u32 product) { return StoreSessionIndexOf(s, product) >= 0; }

// The inputs of one limit calculation, built on the stack by StoreSessionRemaining. It keeps a
// reference to the session, so it must not outlive that call. Leaving the cart out zeroes r alone:
// units of other products are still read from the session.
struct StoreLimitContext {
    const StoreSession& s;
    u32 product;
    u32 r;  // the product's own units, when the cart counts

    static u32 Svc(u32 id) { return GcGetAccountServiceCount(id); }
    // Units of another product: the account's and the cart's.
    u32 CartUnits(u32 p) const { return p == product ? r : StoreSessionUnits(s, p); }
    // Owned by the account or waiting in the cart; either one is enough to block whatever
    // conflicts with it.
    bool Present(u32 service, u32 p) const { return Svc(service) > 0 || CartUnits(p) > 0; }
    // For services sold once: 1 while the account has none and the product's own counted units are
    // 0, otherwise 0.
    u32 OneTime(u32 service) const { return Svc(service) == 0 && r == 0 ? 1 : 0; }
};

// Ties the parts of a set to the bundle that sells them together, so that StorePartsRemaining can
// refuse overlapping purchases.
struct StorePartsBundle {
    u32 parts[3][2];  // {service, product}; service 0 ends the list
    // In the same {service, product} order as a part.
    u32 bundle[2];
    // Set when the parts also belong to the complete set (service 132), which then competes with
    // both the parts and the bundle.
    bool inCompleteSet;
};
// clang-format off
constexpr StorePartsBundle kStoreBundles[] = {
    {{{98, 68}, {99, 69}, {0, 0}}, {101, 70}, true},
    {{{102, 71}, {103, 72}, {0, 0}}, {104, 73}, false},
    {{{105, 74}, {106, 75}, {0, 0}}, {107, 76}, false},
    {{{108, 77}, {109, 78}, {0, 0}}, {110, 79}, true},
    {{{112, 80}, {114, 81}, {115, 82}}, {117, 83}, false},
    {{{121, 90}, {122, 91}, {0, 0}}, {123, 92}, false},
    {{{124, 93}, {125, 94}, {0, 0}}, {126, 95}, false},
    {{{129, 96}, {130, 97}, {0, 0}}, {131, 98}, true},
};
// clang-format on
constexpr u32 kStoreCompleteService = 132, kStoreCompleteProduct = 99;

// Parts, bundles and the complete set; -1 when the service is none of them.
i32 StorePartsRemaining(const StoreLimitContext& c, u32 s) {
    const bool completePresent = c.Present(kStoreCompleteService, kStoreCompleteProduct);
    // The complete set is sold once, and is refused as soon as a part or bundle of a flagged set
    // lies in the cart. What the account already owns is weighed by points instead.
    if (s == kStoreCompleteService) {
        if (c.Svc(s) > 0 || c.r > 0)
            return 0;
        u32 held = 0;
        for (const StorePartsBundle& b : kStoreBundles) {
            if (!b.inCompleteSet)
                continue;
            if (StoreCartHas(c.s, b.bundle[1]))
                return 0;
            // An owned bundle weighs 2 and an owned part 1. The three flagged bundles have two
            // parts apiece, so 6 points mean there is nothing left to gain. Owning bundle 101 and
            // part 108 makes 3 points, and the set is still offered.
            held += c.Svc(b.bundle[0]) > 0 ? 2 : 0;
            for (u32 k = 0; k < 2; ++k) {
                if (StoreCartHas(c.s, b.parts[k][1]))
                    return 0;
                held += c.Svc(b.parts[k][0]) > 0 ? 1 : 0;
            }
        }
        return held < 6 ? 1 : 0;
    }
    for (const StorePartsBundle& b : kStoreBundles) {
        u32 partsPresent = 0, partCount = 0;
        bool isPart = false;
        for (const auto& part : b.parts) {
            // Leaving before the comparison matters: products whose rule has service 0 also come
            // through here, and would otherwise match the {0, 0} end marker as if it were a part.
            if (!part[0])
                break;
            ++partCount;
            isPart |= part[0] == s;
            // Counts the parts present other than s itself. The bundle branches below decide by
            // this number.
            partsPresent += c.Present(part[0], part[1]) && part[0] != s ? 1 : 0;
        }
        const bool own = c.Svc(s) > 0 || c.r > 0;
        // A part can be bought once, and not beside its bundle. In a flagged set the complete set
        // rules it out too.
        if (isPart) {
            if (own || c.Present(b.bundle[0], b.bundle[1]))
                return 0;
            return b.inCompleteSet && completePresent ? 0 : 1;
        }
        if (s != b.bundle[0])
            continue;
        if (own)
            return 0;
        // The bundle of three stays on sale with one part present and is refused from the second
        // on.
        if (partCount == 3)  // the bundle of three parts
            return partsPresent < 2 ? 1 : 0;
        // A flagged bundle of two may still be bought with one part present, but not with both and
        // not beside the complete set.
        if (b.inCompleteSet)
            return completePresent || partsPresent == partCount ? 0 : 1;
        // For the remaining bundles a single part present is enough to refuse.
        return partsPresent > 0 ? 0 : 1;
    }
    // Distinct from 0, which means the service is known here but has nothing left to sell.
    return -1;
}

u32 StoreServiceRemaining(const StoreLimitContext& c, u32 s, u32 max) {
    const u32 r = c.r;
    switch (s) {
    case 1: {
        const u32 owned = u32(GcGetAccountContentBits(0) & 0x3F);
        // Campaign bits 0 to 2 each stand for two units of service 1 that are not counted as
        // bought; without feature bit 0x20000 one campaign fewer is counted. With two campaigns,
        // the feature and a service count of 5, free is 2 and bought is 5 - 4 = 1.
        u32 free = ((owned & 1) != 0) + ((owned & 2) != 0) + ((owned & 4) != 0);
        if (!(GcGetAccountFeatureBits(0) & 0x20000))
            free = StoreSub0(free, 1);
        const u32 bought = StoreSub0(c.Svc(1), 2 * free);
        // Widened to 64 bits so the sum can't wrap. Passing the test also proves bought is below
        // max, so the subtraction can't go below 0.
        return u64(r) + bought < max ? max - bought : 0;
    }
    case 89: case 90: case 91: case 92: case 93:
        return u64(r) + c.Svc(s) < max ? max - c.Svc(s) : 0;
    case 15: case 17: case 18: case 32: case 33:
        return c.OneTime(s);
    case 27: case 88: {
        // Looks at the account alone. Services 27 and 88 are refused once 15 or 29, 17 or 30, 18
        // or 31, and also 32 are owned, since nothing in them would then be new.
        const auto held = [&](u32 a, u32 b) { return c.Svc(a) > 0 || c.Svc(b) > 0; };
        if (held(15, 29) && held(17, 30) && held(18, 31) && c.Svc(32) > 0)
            return 0;
        return c.OneTime(s);
    }
    // Owning 15, 17 or 18 rules out 28, while the three cases below pair one service with one: 29
    // with 15, 30 with 17, 31 with 18.
    case 28:
        return c.Svc(15) > 0 || c.Svc(17) > 0 || c.Svc(18) > 0 ? 0 : c.OneTime(s);
    case 29: return c.Svc(15) > 0 ? 0 : c.OneTime(s);
    case 30: return c.Svc(17) > 0 ? 0 : c.OneTime(s);
    case 31: return c.Svc(18) > 0 ? 0 : c.OneTime(s);
    // Three services share one pool. Two owned units of 118 and one product 88 in the cart make a
    // total of 2 + 3 = 5: product 87 then has max - 5 left and product 88 has 1. Service 120
    // excludes the other two, and they exclude it.
    case 118: case 119: case 120: {
        // Product 88 (service 119) counts three units of 118 a unit.
        const u64 total = u64(c.Svc(118)) + c.CartUnits(87) + 3 * (u64(c.Svc(119)) + c.CartUnits(88));
        const bool p120 = c.Present(120, 89);
        if (s == 118)
            return p120 ? 0 : total < 9 ? StoreSub0(max, u32(total)) : 0;
        // The steps follow the weight of three: 2 units below a total of 3, 1 from 3 to 5, none
        // from 6.
        if (s == 119)
            return p120 ? 0 : total < 3 ? 2 : total < 6 ? 1 : 0;
        if (c.Present(118, 87) || c.Present(119, 88))
            return 0;
        return c.Present(120, 89) ? 0 : 1;
    }
    default: {
        // The sign has to be tested before the cast, because -1 as u32 would be a huge allowance.
        // Services that are no part, bundle or set get max less the cart's units.
        const i32 parts = StorePartsRemaining(c, s);
        return parts >= 0 ? u32(parts) : StoreSub0(max, r);
    }
    }
}

}  // namespace

// Tells how many more units of p may be bought. The checks run from special products to general
// rules and the first that applies returns, so their order is part of the result. With countCart
// false the product's own units in the cart are not deducted.
u32 StoreSessionRemaining(const StoreSession& s, u32 p, bool countCart) {
    const StoreLimitRule* row = StoreLimitRuleOf(p);
    // Must come before ConstStoreGet, so that an id past the catalogue is not looked up.
    if (!row || p >= STORE_PRODUCTS)
        return 0;
    const u32 max = StoreRecordMaxCount(ConstStoreGet(p));
    const u32 r = countCart ? StoreSessionUnits(s, p) : 0;
    const u32 owned = u32(GcGetAccountContentBits(0) & 0x3F);
    const StoreLimitContext c{s, p, r};
    const u32 svc = GcGetAccountServiceCount(row->service);

    // These two are still sold to an account with one campaign. Their rule's mask is 7, so the
    // campaign test further down would refuse them after the first; hence they are settled here.
    if (p == 63 || p == 67) {
        const u32 campaigns = ((owned & 1) != 0) + ((owned & 2) != 0) + ((owned & 4) != 0);
        if (campaigns >= 2 || StoreSessionHolds(s, STORE_GROUP_2 | STORE_GROUP_4 | STORE_GROUP_8))
            return 0;
        return StoreSub0(max, r);
    }
    // The same exclusion for what is in the cart: mask bits 1, 2 and 4 go with groups 2, 4 and 8.
    // Product 7 has mask 2 and is refused while the session holds STORE_GROUP_4.
    if (((row->campaigns & 1) && StoreSessionHolds(s, STORE_GROUP_2)) ||
        ((row->campaigns & 2) && StoreSessionHolds(s, STORE_GROUP_4)) ||
        ((row->campaigns & 4) && StoreSessionHolds(s, STORE_GROUP_8)))
        return 0;
    if (row->campaigns & owned)
        return 0;

    // Returns ahead of the feature test, so the 0x3F80 in the rows of 31 to 36 does not limit
    // them.
    if (p >= 31 && p <= 36)
        return StoreSub0(max, r);
    if (p == 57)
        return StoreSessionHolds(s, 2 | 4 | 8 | 16) || svc > 0 ? 0 : StoreSub0(max, r);
    if (p == 64 || p == 66) {
        const u32 group = p == 64 ? STORE_GROUP_2 : STORE_GROUP_8;
        return StoreCartHas(s, 17) || StoreSessionHolds(s, group) || svc > 0 ? 0 : StoreSub0(max, r);
    }
    if (p == 65)
        return StoreCartHas(s, 17) || StoreSessionHolds(s, STORE_GROUP_4) || svc > 0 ? 0 : StoreSub0(max, r);

    const u64 features = GcGetAccountFeatureBits(0);
    // The mask picks which feature bits count, and one match is enough to refuse. Product 37 is
    // barred by any of bits 7 to 13, product 56 by bit 33, which is bit 1 of the high word.
    if ((u32(features) & 0x33F80 & row->featureLow) || (u32(features >> 32) & 3 & row->featureHigh))
        return 0;
    // The other side of the checks on 18 and 64 to 66: whichever of them enters the cart first
    // keeps 17 out, and 17 keeps them out.
    if (p == 17) {
        for (u32 other : {18u, 64u, 65u, 66u, 67u})
            if (StoreCartHas(s, other))
                return 0;
    }
    if (p == 18 && (StoreCartHas(s, 17) || StoreSessionHolds(s, STORE_GROUP_2)))
        return 0;
    // Rows without bits 7 to 13 are decided by their service. That leaves 37 to 48 for the lines
    // below.
    if (!(row->featureLow & 0x3F80))
        return StoreServiceRemaining(c, row->service, max);
    if (p >= 43 && p <= 48 && StoreCartHas(s, 18))
        return 0;
    return StoreSub0(max, r);
}
