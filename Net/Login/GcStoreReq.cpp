// Store requests: the catalogue, the purchase with its encrypted
// credentials, and the smaller store exchanges.
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/crypt/QrxEncrypt.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr auto Read32 = GcReqRead32;
constexpr auto P = GcReqPtr;

// Message 30: eight values, the sixth a float kept negated.
void TakeValues(const u8* m, u32 values[8], bool skipSecond) {
    // The values start at offset 8, behind the message id and the serial. With skipSecond,
    // values[1] keeps what it had.
    for (u32 i = 0; i < 8; ++i) {
        if (skipSecond && i == 1)
            continue;
        values[i] = Read32(m + 8 + 4 * i);
    }
    // Flips only the sign bit: 0x3F800000 (1.0) becomes 0xBF800000 (-1.0).
    values[5] ^= 0x80000000u;
}


// Posts the bare four-byte result under GC_EVENT_STORE, while StoreValueRequest posts eight bytes
// under the same event; a receiver must not read a value here.
struct Store1CRequest final : GcRequest {
    u32 value = 0;
    Store1CRequest() : GcRequest(0x1C) {}
    void Send() override { GcReqSend({29, serial, value}); }
    void Complete() override { GcPost(0, GC_EVENT_STORE, &result, 4); }
};

// The catalogue arrives one entry per message and is gathered in r; message 29 brings the two
// overall values and ends the request.
struct CatalogueRequest final : GcRequest {
    GcCatalogueResult r{};
    u32 message;
    explicit CatalogueRequest(u32 messageId) : GcRequest(0x1D), message(messageId) {}
    void Send() override { GcReqSend({message, serial}); }
    void OnMessage(const u8* m) override {
        if (Read32(m) == 29) {
            r.values[0] = Read32(m + 8);
            r.values[1] = Read32(m + 12);
            GcTransactionFinish(serial, 0);
            return;
        }
        // Tested before the increment, so the index stays within 0..127. The 128 entries already
        // taken remain in the posted block.
        if (r.count == GC_CATALOGUE_MAX) {
            GcTransactionFinish(serial, GC_RESULT_CATALOGUE_FULL);
            return;
        }
        const u32 i = r.count++;
        // In the record the value lies at 8, the three 16-byte blocks at 12, 28 and 44, and the
        // text at 60.
        r.entryValues[i] = Read32(m + 8);
        for (u32 b = 0; b < 3; ++b)
            std::memcpy(r.blocks[b][i], m + 12 + 16 * b, 16);
        // Each entry keeps its own text.
        std::memcpy(r.texts[i], m + 60, sizeof r.texts[i]);
        // The copy takes 16 characters as they come, so the last is overwritten to end the text;
        // at most 15 remain.
        r.texts[i][15] = 0;
    }
    void Complete() override {
        // The whole block is posted whatever the result; count tells how many entries are filled.
        r.result = result;
        GcPost(0, GC_EVENT_CATALOGUE, &r, sizeof r);
    }
};

// Kinds 0x1E and 0x1F: the reply's value (message 28).
struct StoreValueRequest final : GcRequest {
    GcValueResult r{};
    u32 values[5]{};
    // Each row has the width of the longest text, 256 characters; the real limits are applied by
    // the functions that fill them.
    char16_t texts[16][256]{};
    explicit StoreValueRequest(u32 kindNumber) : GcRequest(kindNumber) {}
    void Send() override {
        // One type serves both kinds, and the low 16 bits of the kind pick the message. Kind 0x1F
        // uses only the first two texts and none of the values.
        if ((kind & 0xFFFF) == 0x1F) {
            GcReqSend({36, serial, P(texts[0]), P(texts[1])});
            return;
        }
        const u32* v = values;
        GcReqSend({31, serial, v[0], v[1], v[2], v[3], v[4], P(texts[0]), P(texts[1]), P(texts[2]),
                   P(texts[3]), P(texts[4]), P(texts[5]), P(texts[6]), P(texts[7]), P(texts[8]),
                   P(texts[9]), P(texts[10]), P(texts[11]), P(texts[12]), P(texts[13]), P(texts[14]),
                   P(texts[15])});
    }
    // The value stays 0 when the request ends without this message.
    void OnMessage(const u8* m) override { r.value = Read32(m + 8); }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_STORE, &r, sizeof r);
    }
};

// In the order of the texts given to GcStorePurchase. No entry may exceed 64, the row width of
// PurchaseRequest::texts.
constexpr u32 kPurchaseChars[12] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};

// Holds the two protected texts in the clear only from GcStorePurchase until Send; the destructor
// wipes them for a request that ends unsent.
struct PurchaseRequest final : GcRequest {
    GcStoreValuesResult r{};
    u32 values[5]{};
    char16_t protected1[32]{};
    char16_t protected2[6]{};
    char16_t texts[12][64]{};
    u32 count = 0;
    u32 array1[GC_STORE_ARRAY_MAX]{};
    u32 array2[GC_STORE_ARRAY_MAX]{};

    PurchaseRequest() : GcRequest(0x20) {}
    ~PurchaseRequest() override { Forget(); }

    // Runs on both ways through Send and again in the destructor; a repeat only wipes empty areas.
    // After it the object can't encrypt the credentials again.
    void Forget() {
        CptWipe(protected1, sizeof protected1);
        CptWipe(protected2, sizeof protected2);
    }
    void Send() override {
        u8 block[QRX_BLOCK_BYTES];
        // Without the service's key the texts would leave unprotected.
        if (!QrxEncryptCredentials(sizeof block, block, protected1, protected2)) {
            LogPrintfA(2, "Store purchase refused: no credential key");
            Forget();
            result = GC_RESULT_CANCELLED;
            return;
        }
        char16_t field[QRX_FIELD_CHARS];
        // The field is made from protected1, so this has to come before Forget.
        QrxProtectedTextField(protected1, field);
        Forget();
        const u32* v = values;
        // The count appears twice because each array slot is preceded by its own length. Block and
        // field are locals, passed by address for this call only.
        GcReqSend({54, serial, v[0], v[1], v[2], v[3], v[4], P(block), P(field), P(texts[0]), P(texts[1]),
                   P(texts[2]), P(texts[3]), P(texts[4]), P(texts[5]), P(texts[6]), P(texts[7]),
                   P(texts[8]), P(texts[9]), P(texts[10]), P(texts[11]), count, P(array1), count,
                   P(array2)});
        // The field derives from a protected text, so it is wiped as well once the message has
        // been handed over.
        CptWipe(field, sizeof field);
    }
    void OnMessage(const u8* m) override {
        // Message 28 brings a single value, kept in values[0]; the other answer fills all eight
        // and overwrites that one if it comes later.
        if (Read32(m) == 28)
            r.values[0] = Read32(m + 8);
        else
            TakeValues(m, r.values, false);
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_PURCHASE, &r, sizeof r);
    }
};

struct Store21Request final : GcRequest {
    GcStoreValuesResult r{};
    u32 v[3]{};
    char16_t text[18]{};
    Store21Request() : GcRequest(0x21) {}
    void Send() override { GcReqSend({51, serial, v[0], v[1], v[2], P(text)}); }
    void OnMessage(const u8* m) override { TakeValues(m, r.values, false); }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_STORE_21, &r, sizeof r);
    }
};

struct Store22Request final : GcRequest {
    // The packed layout from v1 on mirrors the message from offset 8, so one copy of 88 bytes (92
    // less the result) fills it. A changed field order or size would shift all that follows.
    GcStore22Result r{};
    u32 a = 0, b = 0;
    Store22Request() : GcRequest(0x22) {}
    void Send() override { GcReqSend({52, serial, a, b}); }
    // Two values and the three texts, terminated in their areas.
    void OnMessage(const u8* m) override { std::memcpy(&r.v1, m + 8, sizeof r - 4); }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_STORE_22, &r, sizeof r);
    }
};

// Takes two kinds of answer into one result: message 30 fills the eight values, the other one the
// value and both arrays.
struct Store23Request final : GcRequest {
    GcStore23Result r{};
    u32 count = 0;
    u32 array1[GC_STORE_ARRAY_MAX]{};
    u32 array2[GC_STORE_ARRAY_MAX]{};
    Store23Request() : GcRequest(0x23) {}
    void Send() override { GcReqSend({43, serial, count, P(array1), count, P(array2)}); }
    void OnMessage(const u8* m) override {
        if (Read32(m) == 30) {
            // The second value is skipped here, so values[1] stays 0 in the posted result.
            TakeValues(m, r.values, true);
            return;
        }
        // Record: the serial that names the request, count, 16 slots, count,
        // 16 slots. The serial only routes the answer: the result's value is
        // the number of entries, which the store reads as its type count.
        const u32 n1 = Read32(m + 8);
        // The first count is at 8 and its 16 slots fill 12 to 75, which puts the second count at
        // 76 and its slots at 80.
        const u32 n2 = Read32(m + 76);
        // Unequal counts, or more than the 16 slots of the result, leave r as it was.
        if (n1 != n2 || n1 > 16)
            return;
        r.value = n1;
        // Clearing first keeps entries of an earlier, longer answer from showing: with a count of
        // 3, slots 3 to 15 are 0.
        std::memset(r.array1, 0, sizeof r.array1);
        std::memset(r.array2, 0, sizeof r.array2);
        std::memcpy(r.array1, m + 12, 4 * n1);
        std::memcpy(r.array2, m + 80, 4 * n2);
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_STORE_23, &r, sizeof r);
    }
};

struct PlainStoreRequest final : GcRequest {
    PlainStoreRequest() : GcRequest(0x24) {}
    void Send() override { GcReqSend({45, serial}); }
    void Complete() override { GcPost(0, GC_EVENT_STORE_24, &result, 4); }
};

}  // namespace

void GcStoreRequest1C(u32 value) {
    auto* t = new Store1CRequest;
    t->value = value;
    GcReqRun(t);
}

// Both catalogue calls share kind, parsing and event; only the message that asks differs.
void GcGetStoreCatalogue() { GcReqRun(new CatalogueRequest(39)); }
void GcGetStoreCatalogue2() { GcReqRun(new CatalogueRequest(48)); }

// Sizes and texts pair up by index, and that index is also the slot order in Send, so the caller's
// order must match kChars.
void GcStoreRequest1E(const u32 values[5], const char16_t* const texts[16]) {
    static constexpr u32 kChars[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
    auto* t = new StoreValueRequest(0x1E);
    std::memcpy(t->values, values, sizeof t->values);
    for (u32 i = 0; i < 16; ++i)
        GcCopyText(t->texts[i], kChars[i], texts[i]);
    GcReqRun(t);
}

void GcStoreRequest1F(const char16_t* text64, const char16_t* text16) {
    auto* t = new StoreValueRequest(0x1F);
    GcCopyText(t->texts[0], 64, text64);
    GcCopyText(t->texts[1], 16, text16);
    GcReqRun(t);
}

void GcStorePurchase(u32 count, const u32* array1, const u32* array2, const u32 values[5],
                     const char16_t* protected1, const char16_t* const texts[12], const char16_t* protected2) {
    // Null arrays are allowed only with a count of 0. The bound matches the fixed arrays of the
    // request, which the copies below rely on.
    ASSERT(count <= GC_STORE_ARRAY_MAX && (count == 0 || (array1 && array2)));
    auto* t = new PurchaseRequest;
    t->count = count;
    // With no entries the pointers may be null, and memcpy must not be given null even for zero
    // bytes.
    if (count) {
        std::memcpy(t->array1, array1, 4 * count);
        std::memcpy(t->array2, array2, 4 * count);
    }
    std::memcpy(t->values, values, sizeof t->values);
    GcCopyText(t->protected1, 32, protected1);
    GcCopyText(t->protected2, 6, protected2);
    for (u32 i = 0; i < 12; ++i)
        GcCopyText(t->texts[i], kPurchaseChars[i], texts[i]);
    // "1/27" goes out as "01/27".
    char16_t* date = t->texts[6];
    // Only a one-digit first part has the slash in second place, so "12/27" and an empty text pass
    // unchanged.
    if (date[0] && date[1] == u'/') {
        char16_t copy[8];
        // Shifting right by one overlaps its own source, so the text is read from a copy: "1/27"
        // is written behind the new "0".
        std::memcpy(copy, date, sizeof copy);
        date[0] = u'0';
        GcCopyText(date + 1, 7, copy);
    }
    GcReqRun(t);
}

void GcStoreRequest21(u32 v1, u32 v2, u32 v3, const char16_t* text) {
    auto* t = new Store21Request;
    t->v[0] = v1;
    t->v[1] = v2;
    t->v[2] = v3;
    GcCopyText(t->text, 18, text);
    GcReqRun(t);
}

void GcStoreRequest22(u32 v1, u32 v2) {
    auto* t = new Store22Request;
    t->a = v1;
    t->b = v2;
    GcReqRun(t);
}

// Up to 128 entries can be sent, while an answer is taken with at most 16. The arrays are copied,
// so the caller's need not outlive the call.
void GcStoreRequest23(u32 count, const u32* array1, const u32* array2) {
    ASSERT(count <= GC_STORE_ARRAY_MAX && (count == 0 || (array1 && array2)));
    auto* t = new Store23Request;
    t->count = count;
    if (count) {
        std::memcpy(t->array1, array1, 4 * count);
        std::memcpy(t->array2, array2, 4 * count);
    }
    GcReqRun(t);
}

void GcStoreRequest24() { GcReqRun(new PlainStoreRequest); }
