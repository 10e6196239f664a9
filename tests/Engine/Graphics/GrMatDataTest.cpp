/*
 * Drives the loading of material data through a fake disk and a fake archive, and directly from
 * memory images. A load returns a reference-counted GrMatData at once; archive content that isn't
 * ready stays pending until GrMaterialLoadPending or a chunk lookup brings it in. Records are
 * shared by name and embedded images by content, so the tests compare pointers and watch the
 * record, pending and live counts. Every reference a test takes must be released before TearDown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Engine/Graphics/GrMatFile.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

std::string Image(const char* name) {
    std::ifstream f(std::string(AMAT_FIXTURE_DIR) + "/" + name + ".amat", std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class GrMatDataTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMaterialInit();
    }
    void TearDown() override {
        GrTexTest::TearDown();
        // These three counts turn a forgotten Release into a failure of the test that forgot it,
        // before the leftover can disturb a later test's counts.
        EXPECT_EQ(GrMatDataLiveCount(), 0u);
        EXPECT_EQ(GrMatFileRecordCount(), 0u);
        EXPECT_EQ(GrMatFilePendingCount(), 0u);
    }
};

}  // namespace

TEST_F(GrMatDataTest, LoadOutcomes) {
    struct Case {
        const char* fixture;  // null: no such file
        bool archive;
        const char* log;      // the level-2 line, or null
        bool keepsRecord;
    } cases[] = {
        {"good", false, nullptr, true},
        {"good", true, nullptr, true},
        {"short7", false, "Failed to load material from '/m/f.amat': No or insufficient data", true},
        {"badsig", true, "Failed to load material from '0x000321': Incorrect signature", true},
        {"version3", false, "Failed to load material from '/m/f.amat': Incorrect version", true},
        {nullptr, false, "Material '/m/f.amat' file not found", false},
        {nullptr, true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture ? c.fixture : "missing") + (c.archive ? " archive" : ""));
        GrTexLogLines().clear();
        m_files.disk.clear();
        const u32 id = 0x321;
        // Both stores are emptied for each case, so a null fixture really finds nothing and no
        // case reads its predecessor's bytes.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams.clear();
        if (c.fixture) {
            if (c.archive)
                PutArchive(id, Image(c.fixture));
            else
                PutDisk("/m/f.amat", Image(c.fixture));
        }
        // The archive name encodes the id, which the log prints back as six hex digits: 0x321
        // appears as '0x000321'.
        std::u16string name = c.archive ? ArchiveName(id) : u"/m/f.amat";
        GrMatData* d = GrMatDataFromFile(name.c_str());
        EXPECT_EQ(GrMatFilePendingCount(), 0u);
        // Unusable content still leaves a record, and so does an absent archive entry; an absent
        // disk file leaves none.
        EXPECT_EQ(GrMatFileRecordCount(), c.keepsRecord ? 1u : 0u);
        const bool good = c.fixture && !std::strcmp(c.fixture, "good");
        // A failed load still returns an object, just with size 0, so d can be used and released
        // in every case.
        EXPECT_EQ(d->Size(), good ? Image("good").size() : 0u);
        std::vector<std::u16string> want;
        if (c.log)
            want.push_back(U16(c.log));
        EXPECT_EQ(Log(), want);
        // Dropping the one reference brings the record count back to zero, which the next case's
        // exact count relies on.
        d->Release();
    }
}

TEST_F(GrMatDataTest, OneRecordOneReadAndLateArrival) {
    PutArchive(0x500, Image("good"));
    m_files.notReady.insert(0x500);
    std::u16string name = ArchiveName(0x500);
    GrMatData* a = GrMatDataFromFile(name.c_str());
    GrMatData* b = GrMatDataFromFile(name.c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(GrMatFileRecordCount(), 1u);
    EXPECT_EQ(GrMatFilePendingCount(), 1u);
    EXPECT_EQ(a->Size(), 0u);
    // Not ready: the frame pass waits; once ready it copies the content.
    GrMaterialLoadPending();
    EXPECT_EQ(GrMatFilePendingCount(), 1u);
    m_files.notReady.clear();
    GrMaterialLoadPending();
    EXPECT_EQ(GrMatFilePendingCount(), 0u);
    EXPECT_EQ(a->Size(), Image("good").size());
    // A different name is a second record.
    PutArchive(0x501, Image("good"));
    GrMatData* c = GrMatDataFromFile(ArchiveName(0x501).c_str());
    EXPECT_NE(c, a);
    EXPECT_EQ(GrMatFileRecordCount(), 2u);
    c->Release();
    // a and b are one object with two references, so this release must leave its record in place;
    // the release through b then removes it, as TearDown confirms.
    a->Release();
    EXPECT_EQ(GrMatFileRecordCount(), 1u);
    b->Release();
}

TEST_F(GrMatDataTest, ChunkFindForcesTheRead) {
    PutArchive(0x600, Image("good"));
    m_files.notReady.insert(0x600);
    GrMatData* d = GrMatDataFromFile(ArchiveName(0x600).c_str());
    EXPECT_EQ(d->Size(), 0u);
    // The id is still marked not ready here, yet the lookup returns the chunk and empties the
    // pending list without a frame pass.
    EXPECT_NE(GrMatDataChunkFind(d, GR_MAT_CHUNK_GRSN), nullptr);
    EXPECT_EQ(GrMatFilePendingCount(), 0u);
    d->Release();
}

TEST_F(GrMatDataTest, EmbeddedImagesSharedByContent) {
    std::string good = Image("good"), other = Image("code6");
    GrMatData* a = GrMatDataFromImage(u32(good.size()), good.data());
    // The copy lives at another address, so a and b can only be equal if the bytes are compared,
    // not the pointers.
    std::string copy = good;
    GrMatData* b = GrMatDataFromImage(u32(copy.size()), copy.data());
    GrMatData* c = GrMatDataFromImage(u32(other.size()), other.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->Name(), nullptr);
    // Three references but two objects: a and b share one, c has its own.
    EXPECT_EQ(GrMatDataLiveCount(), 2u);
    EXPECT_NE(GrMatDataChunkFind(a, GR_MAT_CHUNK_DX9S), nullptr);
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(GrMatDataTest, EndOfFrameRunsThePendingPass) {
    EXPECT_EQ(GrDeviceGetHooks()->materialLoadPending, &GrMaterialLoadPending);
}
