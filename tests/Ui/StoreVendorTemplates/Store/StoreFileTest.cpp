// The store image cache over a recording file layer: file-server requests,
// readiness polls, the broadcast of an arrival, handles kept or closed, and
// the buckets growing under many ids.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "tests/Base/os/FileFake.h"

namespace storefiletest {

namespace {

// Files arrive when the test says so; opens and closes are counted.
class RecordingLayer : public FakeFileLayer {
public:
    // Readiness is kept apart from the stream contents, so a test can hold a file in the state
    // between present and readable.
    std::set<u32> ready;
    int opens = 0;
    int closes = 0;
    bool StreamOpen(FileArchiveVolume* vol, u32 id, u32 stream, u32 flags, u32* token) override {
        // Counted before forwarding, so an open that fails is counted as well.
        ++opens;
        return FakeFileLayer::StreamOpen(vol, id, stream, flags, token);
    }
    void StreamRelease(FileArchiveVolume* vol, u32 id, u32 stream, u32* token) override {
        ++closes;
        FakeFileLayer::StreamRelease(vol, id, stream, token);
    }
    bool StreamIsReady(FileArchiveVolume*, u32 id, u32) override { return ready.count(id) != 0; }
};

// The requester and the frame procedure are plain functions, so they reach the fixture's vectors
// through static pointers that SetUp sets for each test.
std::vector<u32>* s_storeRequests;
void RecordRequest(u32 count, const u32* ids, u32 flags) {
    EXPECT_EQ(flags, 0x10u);
    for (u32 i = 0; i < count; ++i)
        s_storeRequests->push_back(ids[i]);
}

std::vector<u32>* s_storeArrivals;
// Makes the procedure empty the cache while the request that raised the broadcast is still
// running.
bool s_storeClearOnArrival;
u32 ArrivalProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_FILE_READY) {
        s_storeArrivals->push_back(u32(w));
        if (s_storeClearOnArrival)
            StoreFileClear();  // the store window closes from the broadcast
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

class StoreFileTest : public ::testing::Test {
protected:
    RecordingLayer layer;
    HArchive archive = nullptr;
    std::vector<u32> requests, arrivals;

    void SetUp() override {
        ConstStoreIndexBuild();
        // The fake layer must be in place before the archive is opened, so that the opening
        // already goes through it.
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        s_storeRequests = &requests;
        s_storeArrivals = &arrivals;
        StoreFileSetRequester(RecordRequest);
        // The root record comes first and the subscribing frame second. TearDown destroys the
        // root.
        FrFrameRecordCreate(nullptr, 0, 0, ArrivalProc, 0, nullptr);
        FrFrameSubscribe(FrFrameCreate(0, 0, 1, ArrivalProc, 0, nullptr), STORE_BC_FILE_READY);
    }
    void TearDown() override {
        // A static outlives the fixture, so it is reset here or the next test would clear its
        // cache on every arrival.
        s_storeClearOnArrival = false;
        // Emptying the cache closes the kept handles, which needs the archive and the layer still
        // in place. The layer is removed last, because closing the archive may use it.
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
    }
    // The file servers deliver a file.
    void Arrive(u32 id) {
        FakeFileLayer::Archive(FileGetVolume(archive))->streams[{id, 0}] = "image";
        layer.ready.insert(id);
    }
};

TEST_F(StoreFileTest, AFileIsAskedOnceAndAnnouncedOnce) {
    // Id 0 stands for no file: it makes no entry and sends no request.
    EXPECT_EQ(StoreFileRequest(0, 0), 0u);
    EXPECT_EQ(StoreFileEntryCount(), 0u);
    EXPECT_TRUE(requests.empty());

    EXPECT_EQ(StoreFileRequest(700, 0), 0u);
    EXPECT_EQ(StoreFileRequest(700, 0), 0u);  // still coming
    EXPECT_EQ(requests, std::vector<u32>{700});

    // In the archive but not yet readable.
    FakeFileLayer::Archive(FileGetVolume(archive))->streams[{700, 0}] = "image";
    EXPECT_EQ(StoreFileRequest(700, 0), 0u);
    EXPECT_TRUE(arrivals.empty());
    layer.ready.insert(700);
    // Nothing pushes the arrival. The request itself polls the layer, finds the file readable,
    // broadcasts and returns 1.
    EXPECT_EQ(StoreFileRequest(700, 0), 1u);
    EXPECT_EQ(StoreFileRequest(700, 1), 1u);
    // The second successful request, made with the other flag, adds no second broadcast.
    EXPECT_EQ(arrivals, std::vector<u32>{700});
    EXPECT_EQ(requests, std::vector<u32>{700});
    const int opens = layer.opens;
    for (int k = 0; k < 10; ++k)
        StoreFileRequest(700, 0);
    EXPECT_EQ(layer.opens, opens) << "a loaded entry never reaches the file layer";

    // An emptied cache asks again.
    StoreFileClear();
    EXPECT_EQ(StoreFileEntryCount(), 0u);
    // The file is readable already, yet the emptied cache sends a new request and announces it
    // again, all within this one call.
    EXPECT_EQ(StoreFileRequest(700, 1), 1u);
    EXPECT_EQ(requests, (std::vector<u32>{700, 700}));
    EXPECT_EQ(arrivals, (std::vector<u32>{700, 700}));
}

TEST_F(StoreFileTest, HandlesAreKeptUntilClearedOrClosedAtOnce) {
    Arrive(801);
    Arrive(802);
    EXPECT_EQ(StoreFileRequest(801, 0), 1u);
    EXPECT_EQ(layer.closes, 0);
    // This call closes its handle before it returns, so the clear below has only the handle of 801
    // left to close: one close, then two.
    EXPECT_EQ(StoreFileRequestRelease(802), 1u);
    EXPECT_EQ(layer.closes, 1);
    StoreFileClear();
    EXPECT_EQ(layer.closes, 2);

    // Emptied from the arrival's own broadcast, with either flag.
    s_storeClearOnArrival = true;
    // The broadcast removes the entry in the middle of the request. The call must still return 1,
    // close its handle exactly once and leave no entry behind, so the closes go from 2 to 4 over
    // both calls.
    EXPECT_EQ(StoreFileRequest(801, 0), 1u);
    EXPECT_EQ(StoreFileRequest(802, 1), 1u);
    EXPECT_EQ(StoreFileEntryCount(), 0u);
    EXPECT_EQ(layer.closes, 4);
}

TEST_F(StoreFileTest, ManyIdsStayReachableAcrossTheDoublings) {
    // The products are all distinct and the largest, 39,595,000, fits in 32 bits. No file arrives
    // here, so each entry stays pending.
    for (u32 id = 1; id <= 5000; ++id)
        StoreFileRequest(id * 7919, 0);
    EXPECT_EQ(StoreFileEntryCount(), 5000u);
    // 5000 entries in 1024 slots is nearly five per slot, so the slots must hold several entries
    // each and the growth ends below one slot per id.
    EXPECT_EQ(StoreFileSlotCount(), 1024u);
    EXPECT_EQ(requests.size(), 5000u);
    // A second request goes out only for an id that was lost when the slots were doubled, so the
    // count must stay at 5000.
    for (u32 id = 1; id <= 5000; ++id)
        StoreFileRequest(id * 7919, 0);
    EXPECT_EQ(requests.size(), 5000u) << "every id was found again";
}

TEST_F(StoreFileTest, APreloadTakesTheImagesOfTheVariant) {
    StoreFilePreloadGroupFor(0, 3);
    // A set, because the order of the requests and repeated ids don't matter here.
    std::set<u32> asked(requests.begin(), requests.end());
    for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
        const ConstStoreRecord* r = ConstStoreGet(p);
        const u32 v = StoreRecordVariant(r);
        const bool wanted = StoreRecordGroup(r) == 0 && (v == 0 || v == 3);
        // Checked in both directions: a missing image fails, and so does an image of another group
        // or variant that was asked for. An image shared by a wanted and an unwanted product would
        // fail too.
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(asked.count(StoreRecordImage(r, k)) != 0, wanted) << "product " << p << " image " << k;
    }
}

}  // namespace

}  // namespace storefiletest
