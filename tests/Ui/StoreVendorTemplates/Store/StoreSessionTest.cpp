// The store session: unit limits against a reference written from the
// rules, the cart's operations with the broadcasts they send, discounts,
// list prices and catalogue prices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Net/Login/GcReq.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "tests/TestOracle.h"

namespace storesessiontest {

namespace {

// One service the account holds. Id and count are 16 bits each, which gives the four-byte records
// that SetAccount writes.
struct Svc {
    u16 id, count;
};

// Writes each number low byte first, so id 91 with count 2 becomes 5B 00 02 00. The account is
// global state, not part of a session; zeros and an empty list reset it.
void SetAccount(u64 content, u64 features, const std::vector<Svc>& svc) {
    std::vector<u8> bytes;
    for (const Svc& s : svc)
        for (u32 v : {u32(s.id), u32(s.count)})
            bytes.insert(bytes.end(), {u8(v), u8(v >> 8)});
    GcAccountSetFlags(content, features, bytes.data(), u32(bytes.size()));
}

constexpr u32 kStoreBroadcasts[] = {STORE_BC_ADDED,    STORE_BC_PHONE,   STORE_BC_REMOVED,
                                    STORE_BC_QUANTITY, STORE_BC_VARIANT, STORE_BC_VARIANTS_DONE};

// "0x2000000B 37 2": a broadcast and its payload.
struct Broadcasts {
    // Proc is a plain callback, so it finds the current recorder's lines through this pointer.
    // Only one recorder can be active at a time, and null means nothing is recorded.
    static inline std::vector<std::string>* s_lines;
    std::vector<std::string> lines;
    FrFrameRecord* root = nullptr;

    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        // Smaller ids are the frame system's own messages and need the default handling, as does
        // everything that arrives while no recorder is active.
        if (m->id < 0x20000000 || !s_lines)
            return FrFrameDefProc(m, w, l);
        char text[48];
        if (m->id == STORE_BC_QUANTITY) {
            // Here the parameter is a pointer to a note that is read during the broadcast; the
            // plain broadcasts further down carry the number itself.
            const auto* n = reinterpret_cast<const StoreQuantityNote*>(w);
            std::snprintf(text, sizeof text, "0x%08x %u %u", m->id, n->record->id, n->quantity);
        } else if (m->id == STORE_BC_VARIANT) {
            const auto* n = reinterpret_cast<const StoreVariantNote*>(w);
            std::snprintf(text, sizeof text, "0x%08x %u %u", m->id, n->oldProduct, n->newProduct);
        } else if (m->id == STORE_BC_VARIANTS_DONE) {
            std::snprintf(text, sizeof text, "0x%08x", m->id);
        } else {
            // Printed as a signed number, so the all-ones value sent after emptying the cart reads
            // as -1.
            std::snprintf(text, sizeof text, "0x%08x %d", m->id, i32(u32(w)));
        }
        s_lines->push_back(text);
        return 0;
    }
    // The root and the child share one procedure, but only the child subscribes, so a broadcast
    // gives a single line.
    Broadcasts() {
        s_lines = &lines;
        root = FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        const FrHandle frame = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
        for (u32 id : kStoreBroadcasts)
            FrFrameSubscribe(frame, id);
    }
    ~Broadcasts() {
        // Cleared first, so messages sent while the frames go down take the default path and do
        // not add lines. The frames are then destroyed before the message and form systems they
        // use are shut down.
        s_lines = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
};

class StoreSessionTest : public ::testing::Test {
protected:
    // The price tables belong to no session: StoreSessionPrice is called without one. Without
    // clearing them, prices from one test would still be there in the next.
    void SetUp() override {
        ConstStoreIndexBuild();
        StoreSessionClearPriceTables();
        SetAccount(0, 0, {});
    }
    void TearDown() override { SetAccount(0, 0, {}); }

    // Puts entries straight into the cart, past the limits and the broadcasts. This allows carts
    // that adding would refuse, but themeProduct is not updated.
    static void Fill(StoreSession& s, const std::vector<std::pair<u32, u32>>& cart) {
        for (const auto& [p, q] : cart)
            s.cart.push_back({ConstStoreGet(p), q});
    }
    // Lists the entries in cart order, as in "37x2 19x1", so a comparison checks the order as well
    // as the quantities.
    static std::string Cart(const StoreSession& s) {
        std::string out;
        for (const StoreCartEntry& e : s.cart)
            out += (out.empty() ? "" : " ") + std::to_string(e.record->id) + "x" + std::to_string(e.quantity);
        return out;
    }
};

// ---------------------------------------------------------------------------

std::string SvcText(const std::vector<Svc>& svc) {
    std::string out;
    for (const Svc& s : svc)
        out += (out.empty() ? "" : ",") + std::to_string(s.id) + ":" + std::to_string(s.count);
    // The dash keeps the field present for an empty list; the state lines are separated by blanks,
    // and an empty field would shift those after it.
    return out.empty() ? "-" : out;
}

// Generates 400 accounts with carts, sends them to the reference script in one run and compares
// its answers for all 100 products with the session's. Products whose rules interact, such as
// bundles and their parts, meet in random combinations here; LimitEdgeCases names the important
// ones.
TEST_F(StoreSessionTest, LimitsEqualTheReferenceOverAccountsAndCarts) {
    // Services the rules read, and features and campaigns in the masks they test.
    const u16 kServices[] = {1,   15,  17,  18,  28,  29,  30,  31,  32,  33,  87,  88,  89,  90,  91,  92,
                             93,  98,  99,  101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 112, 114, 115,
                             117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 129, 130, 131, 132, 0};
    const u64 kFeatures[] = {0, 0x20000, 0x10000, 0x80, 0x2000, 0x40000, u64(1) << 32, u64(2) << 32, u64(4) << 32};
    // The fixed seed gives the same states on every run, so a state number in a failure message
    // can be reproduced.
    std::mt19937 rng(315);
    struct State {
        u64 content, features;
        std::vector<Svc> svc;
        std::vector<std::pair<u32, u32>> cart;
    };
    std::vector<State> states;
    for (u32 n = 0; n < 400; ++n) {
        State st;
        // The lowest three bits are always random; in about a quarter of the states the six bits
        // above them are too.
        st.content = rng() % 8 | (rng() % 4 == 0 ? u64(rng() % 64) << 3 : 0);
        st.features = 0;
        // Runs zero to two times. Drawing the same feature twice changes nothing, as the bits are
        // combined with or.
        for (u32 k = rng() % 3; k--;)
            st.features |= kFeatures[rng() % std::size(kFeatures)];
        std::vector<bool> used(200);
        for (u32 k = rng() % 10; k--;) {
            const u16 id = kServices[rng() % std::size(kServices)];
            // A service is listed at most once per account. The 200 slots cover the highest id in
            // the list, 132.
            if (!used[id]) {
                used[id] = true;
                // Most counts are 1 or 2, but a quarter of the draws range from 0 to 11, so listed
                // services with a count of zero occur too.
                st.svc.push_back({id, u16(rng() % 4 == 0 ? rng() % 12 : 1 + rng() % 2)});
            }
        }
        std::vector<bool> inCart(100);
        // Every tenth state draws 20 products at quantity 7, up to 140 units, to reach the cart's
        // total limit of 128. Repeated draws are dropped, so some of these carts stay below it.
        const u32 entries = n % 10 == 0 ? 20 : rng() % 6;
        for (u32 k = 0; k < entries; ++k) {
            const u32 p = rng() % 100;
            if (!inCart[p]) {
                inCart[p] = true;
                st.cart.push_back({p, n % 10 == 0 ? 7 : 1 + rng() % 4});
            }
        }
        states.push_back(st);
    }
    // The first line gives the script the maximum count of each product; after that comes one line
    // per state with content, features, services and cart.
    std::ostringstream in;
    in << "max";
    for (u32 p = 0; p < 100; ++p)
        in << " " << StoreRecordMaxCount(ConstStoreGet(p));
    in << "\n";
    for (const State& st : states) {
        std::string cart;
        for (const auto& [p, q] : st.cart)
            cart += (cart.empty() ? "" : ",") + std::to_string(p) + ":" + std::to_string(q);
        in << "state " << st.content << " " << st.features << " " << SvcText(st.svc) << " "
           << (cart.empty() ? "-" : cart) << "\n";
    }
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/StoreVendorTemplates/Store/store_limits_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    // The script answers with four lines per state, in the order sent. The comparison below
    // indexes up to 4 * n + 3 and depends on this count.
    ASSERT_EQ(want.size(), 4 * states.size());
    for (size_t n = 0; n < states.size(); ++n) {
        const State& st = states[n];
        SetAccount(st.content, st.features, st.svc);
        StoreSession s;
        Fill(s, st.cart);
        // One group per product: remaining units counting the cart, remaining units without it,
        // and the answer to whether it can be added. A one-time product such as 27, with nothing
        // held or carted, reads "1/1/0".
        std::string got;
        for (u32 p = 0; p < 100; ++p)
            got += (p ? " " : "") + std::to_string(StoreSessionRemaining(s, p, true)) + "/" +
                   std::to_string(StoreSessionRemaining(s, p, false)) + "/" +
                   std::to_string(StoreSessionCanAdd(s, p));
        // The four lines of a state are joined with blanks to match the single line built here.
        // The first mismatch ends the test and prints the whole state.
        ASSERT_EQ(got, want[4 * n] + " " + want[4 * n + 1] + " " + want[4 * n + 2] + " " + want[4 * n + 3]) << "state " << n << ": " << st.content << " " << st.features << " "
                                << SvcText(st.svc) << " cart " << Cart(s);
    }
}

// ---------------------------------------------------------------------------

struct CartCase {
    const char* name;
    std::vector<Svc> svc;
    const char* steps;  // "add P", "set P Q", "remove P", "empty", "variant V", "phone P"
    std::vector<std::string> broadcasts;
    const char* cart;
    // The theme product after the last step; 100 stands for none.
    u32 theme;
    u32 kind = 0;  // the account kind afterwards
};

TEST_F(StoreSessionTest, CartOperationsAndTheirBroadcasts) {
    // Some rows show what is not sent. Setting or removing a product outside the cart leaves no
    // line and no change. "set 37 50" reports 20, the quantity stored, not the one asked for.
    // Emptying sends a removal for each entry and then a final one with -1. A variant change turns
    // 0 into 2 and 7 into 9 but leaves 56 alone, and closes with 0x2000000f even for an empty
    // cart.
    const CartCase kCases[] = {
        {"a second add raises the quantity", {}, "add 37; add 37", {"0x20000000 37", "0x2000000b 37 2"}, "37x2", 100},
        {"a quantity above the limit stores the limit", {}, "add 37; set 37 50",
         {"0x20000000 37", "0x2000000b 37 20"}, "37x20", 100},
        {"a held service lowers the limit", {{91, 2}}, "add 58; set 58 9", {"0x20000000 58", "0x2000000b 58 3"},
         "58x3", 100},
        {"emptying three entries", {}, "add 0; add 37; add 19; empty",
         {"0x20000000 0", "0x20000000 37", "0x20000000 19", "0x2000000a 0", "0x2000000a 37", "0x2000000a 19",
          "0x2000000a -1"},
         "", 100},
        {"removal keeps the order", {}, "add 0; add 37; add 19; remove 37",
         {"0x20000000 0", "0x20000000 37", "0x20000000 19", "0x2000000a 37"}, "0x1 19x1", 100},
        {"the theme product follows the priority order", {}, "add 31; add 7; add 14; remove 14",
         {"0x20000000 31", "0x20000000 7", "0x20000000 14", "0x2000000a 14"}, "31x1 7x1", 7},
        {"emptying a theme cart without a purchase", {}, "add 7; empty",
         {"0x20000000 7", "0x2000000a 7", "0x2000000a -1"}, "", 100, 2},
        {"emptying a theme cart after a purchase", {}, "add 7; bought 0; bought 5; empty",
         {"0x20000000 7", "0x2000000a 7", "0x2000000a -1"}, "", 100, 0},
        {"the theme product goes with the last theme entry", {}, "add 31; remove 31",
         {"0x20000000 31", "0x2000000a 31"}, "", 100},
        {"a product outside the cart is left alone", {}, "add 37; set 19 3; remove 19",
         {"0x20000000 37"}, "37x1", 100},
        {"a row still fading out after its removal sends its edit", {},
         "add 37; add 19; remove 37; set 37 4; remove 37", {"0x20000000 37", "0x20000000 19", "0x2000000a 37"},
         "19x1", 100},
        {"the row of a swapped variant sends its edit", {}, "add 7; variant 3; set 7 1; remove 7",
         {"0x20000000 7", "0x2000000e 7 9", "0x2000000f"}, "9x1", 9},
        {"a language change swaps every entry", {}, "add 0; add 7; add 56; variant 3",
         {"0x20000000 0", "0x20000000 7", "0x20000000 56", "0x2000000e 0 2", "0x2000000e 7 9", "0x2000000f"},
         "2x1 9x1 56x1", 9},
        {"no swap when the first entry carries the variant", {}, "add 2; variant 3", {"0x20000000 2"}, "2x1", 100},
        {"an empty cart still tells the pages", {}, "variant 2", {"0x2000000f"}, "", 100},
        {"the phone route", {}, "phone 19", {"0x20000008 19"}, "", 100},
    };
    for (const CartCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Limits are read from the account while the steps run, so it is set before the first of
        // them.
        SetAccount(0, 0, c.svc);
        Broadcasts rec;
        StoreSession s;
        // Steps are split at semicolons and then into words. A number that is absent stays 0, so
        // "add 37" runs with b equal to 0.
        std::istringstream steps(c.steps);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::istringstream words(step);
            std::string verb;
            u32 a = 0, b = 0;
            words >> verb >> a >> b;
            if (verb == "add")
                StoreSessionAdd(s, a);
            else if (verb == "set")
                StoreSessionSetQuantity(s, a, b);
            else if (verb == "remove")
                StoreSessionRemove(s, a);
            else if (verb == "empty")
                StoreSessionEmpty(s);
            else if (verb == "variant")
                StoreSessionPickVariantsFor(s, a);
            else if (verb == "phone")
                StoreSessionChoosePhone(s, a);
            else if (verb == "bought") {
                // "bought A" builds a purchase record with A as a float at offset 24. "bought 0;
                // bought 5" followed by emptying leaves account kind 0, whereas emptying a theme
                // cart with no purchase leaves kind 2.
                u8 record[36] = {};
                const float amount = float(a);
                std::memcpy(record + 24, &amount, sizeof amount);
                StoreSessionOnPurchase(s, record, sizeof record);
            }
            else
                FAIL() << verb;
        }
        // The whole list is compared, so an extra broadcast fails a case just as a missing or
        // misplaced one does.
        EXPECT_EQ(rec.lines, c.broadcasts);
        EXPECT_EQ(Cart(s), c.cart);
        EXPECT_EQ(s.themeProduct, c.theme);
        EXPECT_EQ(s.accountKind, c.kind);
    }
}

// ---------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::vector<Svc> svc;
    std::vector<std::pair<u32, u32>> cart;
    u32 product;
    u32 remaining;  // counting the cart
    // In these cases 0 means the product can be added, 1 that its own limit is reached and 5 that
    // the cart as a whole is full.
    u32 canAdd;
};

TEST_F(StoreSessionTest, LimitEdgeCases) {
    // 20 units of each of 37-42, then 8 or 7 of 43: 128 or 127 in all.
    std::vector<std::pair<u32, u32>> full, nearly;
    for (u32 p = 37; p <= 42; ++p)
        full.push_back({p, 20});
    nearly = full;
    full.push_back({43, 8});
    nearly.push_back({43, 7});
    // The first two rows differ only in the cart's total. Product 19 has 6 units left in both, yet
    // 128 units give 5 and 127 give 0. Held services have their own numbers, distinct from
    // products: holding service 15 is what blocks product 27, and service 102 blocks bundle 73.
    const LimitCase kCases[] = {
        {"128 units fill the cart", {}, full, 19, 6, 5},
        {"127 units leave room", {}, nearly, 19, 6, 0},
        {"127 units and a product at its limit", {}, nearly, 42, 0, 1},
        {"a one-time product in the cart", {}, {{27, 1}}, 27, 0, 1},
        {"a one-time product the account holds", {{15, 1}}, {}, 27, 0, 1},
        {"a one-time product neither held nor carted", {}, {}, 27, 1, 0},
        {"a part in the cart shuts its bundle", {}, {{71, 1}}, 73, 0, 1},
        {"a bundle in the cart shuts its part", {}, {{73, 1}}, 71, 0, 1},
        {"a held part shuts its bundle", {{102, 1}}, {}, 73, 0, 1},
        {"a held bundle shuts its part", {{104, 1}}, {}, 72, 0, 1},
        {"one part leaves a bundle of the complete set", {}, {{68, 1}}, 70, 1, 0},
        {"both parts shut a bundle of the complete set", {{98, 1}}, {{69, 1}}, 70, 0, 1},
        {"the complete set shuts a part", {}, {{99, 1}}, 77, 0, 1},
        {"a carted part shuts the complete set", {}, {{96, 1}}, 99, 0, 1},
        {"two held bundles and two parts hold the complete set", {{101, 1}, {110, 1}, {129, 1}, {130, 1}}, {}, 99,
         0, 1},
        {"products without a rule are never sold", {}, {}, 84, 0, 1},
    };
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetAccount(0, 0, c.svc);
        StoreSession s;
        // The entries are placed directly, because several of these carts matter for their
        // contents and not for the way they were filled.
        Fill(s, c.cart);
        EXPECT_EQ(StoreSessionRemaining(s, c.product, true), c.remaining);
        EXPECT_EQ(StoreSessionCanAdd(s, c.product), c.canAdd);
    }
}

// A list price depends on currency and sale price together: 4.99 gives 9.99 in currency 1 but 0 in
// currency 2, where 4.49 belongs to 8.99. Zero means there is no list price to show, which is also
// the answer for currency 4.
TEST_F(StoreSessionTest, ListPricesCompareTheStoredFloats) {
    struct Row {
        u32 currency;
        float sale, list;
    };
    const Row kRows[] = {
        {0, 4.95f, 9.95f}, {1, 4.99f, 9.99f}, {1, 7.49f, 9.99f}, {2, 4.99f, 0.0f}, {2, 4.49f, 8.99f},
        {2, 6.74f, 8.99f}, {3, 2.99f, 5.99f}, {3, 4.49f, 5.99f}, {0, 4.990001f, 0.0f}, {4, 4.99f, 0.0f},
    };
    for (const Row& r : kRows) {
        StoreSession s;
        s.currency = r.currency;
        EXPECT_EQ(StoreSessionListPrice(s, r.sale), r.list) << r.currency << " " << r.sale;
    }
}

TEST_F(StoreSessionTest, DiscountsFollowPromotionsAccountKindAndTheme) {
    struct Row {
        u32 flags, kind;
        std::vector<u32> cart;  // added in order, so the theme product follows
        u32 product, second, want;
    };
    // With flag 4, account kind and cart decide together. For kind 2 and theme product 7, product
    // 7 is discounted and 31 is not. For kind 0 it is the other way round: 7 itself gets nothing,
    // while 32 does as long as 7 is alone in the cart. Once 31 is there too, 31 has the discount
    // and 32 loses it.
    const Row kRows[] = {
        {16, 0, {}, 31, 1, 1},       {4, 0, {}, 31, 0, 1},        {4, 2, {7}, 7, 1, 1},
        {4, 2, {7}, 31, 1, 0},       {4, 2, {}, 31, 1, 1},        {4, 0, {7}, 7, 1, 0},
        {4, 0, {7, 31}, 31, 1, 1},   {4, 0, {7, 31}, 32, 1, 0},   {4, 0, {7}, 32, 1, 1},
        {4, 0, {}, 32, 1, 0},        {0, 2, {}, 31, 1, 0},        {0x800, 0, {}, 14, 0, 0},
        {16, 0, {}, 17, 0, 1},       {16, 0, {}, 63, 0, 1},       {4, 0, {}, 17, 0, 0},
        {0x800, 0, {}, 49, 0, 1},    {0x800, 0, {}, 87, 0, 1},    {0x800, 0, {}, 54, 0, 0},
        {8, 0, {}, 61, 0, 1},        {0x2000, 0, {}, 61, 0, 1},   {0x2000, 0, {}, 19, 0, 1},
        {8, 0, {}, 19, 0, 0},        {0x1000, 0, {}, 70, 0, 1},   {0x1000, 0, {}, 98, 0, 1},
        {0x1000, 0, {}, 71, 0, 0},   {0xFFFF, 0, {}, 0, 0, 0},
    };
    Broadcasts rec;
    for (const Row& r : kRows) {
        StoreSession s;
        s.promotionFlags = r.flags;
        s.accountKind = r.kind;
        // The real add is used because it maintains themeProduct, which the discount depends on;
        // Fill would leave it at its initial value.
        for (u32 p : r.cart)
            StoreSessionAdd(s, p);
        EXPECT_EQ(StoreSessionDiscount(s, r.product, r.second), r.want)
            << "flags " << r.flags << " kind " << r.kind << " theme " << s.themeProduct << " product "
            << r.product << " second " << r.second;
    }
}

// Reads the file straight over the structure, so the fixture has to match its size and layout. A
// short or absent file is reported as a failure, but the caller still receives the partly filled
// or zeroed record.
GcCatalogueResult ReadCatalogue(const char* name) {
    GcCatalogueResult c{};
    std::ifstream f(std::string(TL_TEST_BUILD_DIR) + "/tests/Ui/StoreVendorTemplates/Store/fixtures/" + name,
                    std::ios::binary);
    f.read(reinterpret_cast<char*>(&c), sizeof c);
    EXPECT_EQ(f.gcount(), std::streamsize(sizeof c)) << name;
    return c;
}

// The %g format drops trailing zeros, which is why the expected texts say "3" and not "3.00". No
// session is needed, as store prices are kept outside it.
std::string Prices(u32 product) {
    float v[STORE_CURRENCIES];
    StoreSessionPrice(product, v);
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g %g", v[0], v[1], v[2], v[3]);
    return text;
}

// The phone price is looked up for the session's selected product, so this changes selectedProduct
// in the session passed in.
std::string PhonePrices(StoreSession& s, u32 product, u32 method) {
    s.selectedProduct = product;
    float v[STORE_CURRENCIES];
    StoreSessionPhonePrice(s, method, v);
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g %g", v[0], v[1], v[2], v[3]);
    return text;
}

TEST_F(StoreSessionTest, CataloguePricesReachEveryVariant) {
    StoreSession s;
    ASSERT_TRUE(StoreSessionSetPrices(s, ReadCatalogue("catalogue_a.bin")));
    EXPECT_EQ(s.currency, 2u);
    EXPECT_EQ(s.accountKind, 1u);
    // Products 0 to 5 share server id 1, so one catalogue entry has to reach all six. Each phone
    // method has a price row of its own, separate from the store price.
    for (u32 p = 0; p <= 5; ++p) {
        EXPECT_EQ(Prices(p), "0 1.5 2.25 3") << p;
        EXPECT_EQ(PhonePrices(s, p, 0), "10 11 12 13") << p;
        EXPECT_EQ(PhonePrices(s, p, 1), "20 21 22 23") << p;
    }
    for (u32 p = 31; p <= 36; ++p)
        EXPECT_EQ(Prices(p), "4.99 4.99 4.49 2.99") << p;
    EXPECT_EQ(Prices(19), "5 6 7 8");
    // Product 7 has no price in this catalogue and reads zero in each currency.
    EXPECT_EQ(Prices(7), "0 0 0 0");
    float half[STORE_CURRENCIES];
    StoreSessionHalfPrice(1, half);
    // Half of 2.25, the price of product 1 in currency 2.
    EXPECT_EQ(half[2], 1.125f);
    EXPECT_EQ(StoreSessionListPrice(s, 4.49f), 8.99f);

    // The next catalogue lacks server 1: its store prices read 0, its phone
    // prices stay.
    ASSERT_TRUE(StoreSessionSetPrices(s, ReadCatalogue("catalogue_b.bin")));
    EXPECT_EQ(s.currency, 0u);
    EXPECT_EQ(Prices(3), "0 0 0 0");
    EXPECT_EQ(PhonePrices(s, 3, 0), "10 11 12 13");
    EXPECT_EQ(Prices(36), "1 2 3 4");
    EXPECT_EQ(PhonePrices(s, 36, 1), "80 81 82 83");

    // Out of range: nothing is taken.
    for (const u32 field : {1u, 2u, 3u}) {
        // Each round starts from a valid catalogue and spoils one field: either of the two values
        // becomes 4, or the count becomes 79. Currency 0 and "1 2 3 4" belong to the second
        // catalogue. Had anything of the first been taken, they would read 2 and "4.99 4.99 4.49
        // 2.99".
        GcCatalogueResult bad = ReadCatalogue("catalogue_a.bin");
        (field == 1 ? bad.values[0] : field == 2 ? bad.values[1] : bad.count) = field == 3 ? 79 : 4;
        EXPECT_FALSE(StoreSessionSetPrices(s, bad)) << field;
        EXPECT_EQ(s.currency, 0u);
        EXPECT_EQ(Prices(36), "1 2 3 4");
    }
}

// Several store products map to one server id, as 0 and 5 both give 1. The rows mostly sit at the
// edges of such runs, where a shifted boundary would show: 5 still gives 1 and 6 already gives 15.
// Number 100, the value for no product, is answered too, with 31.
TEST_F(StoreSessionTest, ProductsShareServerIdsAsRegionalVariants) {
    const u32 kRows[][2] = {{0, 1},   {5, 1},   {6, 15},  {12, 2},  {19, 3},  {28, 12}, {36, 18}, {42, 19},
                            {48, 20}, {55, 30}, {62, 41}, {63, 40}, {70, 48}, {71, 50}, {72, 49}, {79, 57},
                            {83, 64}, {86, 63}, {95, 73}, {96, 75}, {99, 77}, {100, 31}};
    for (const auto& r : kRows)
        EXPECT_EQ(StoreProductServerId(r[0]), r[1]) << r[0];
    // The three results are combined with or, so the check passes only if all of them are zero for
    // the product.
    for (u32 p = 0; p < 100; ++p)
        EXPECT_EQ(StoreSessionSoldInRegion(p) | StoreSessionPhoneMethod0(p) | StoreSessionDetailsTest(p), 0u);
}

}  // namespace

}  // namespace storesessiontest
