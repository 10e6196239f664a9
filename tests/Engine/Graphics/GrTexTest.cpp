/*
 * Tests how textures get their pixels and how back ends learn of them: opening files through a
 * cache keyed by name, creation from memory, empty and target textures, and cubes. A disk file is
 * decoded during the open; an archive file not yet there leaves the texture pending until a later
 * file pass finds it. Meanwhile, and after a failure, pulls are answered with a small placeholder.
 * Once the real pixels arrive, each device that held the id is told to release it and has to pull
 * again. The tests play the back end through the recorded device callbacks, on files held by a
 * fake file layer.
 */
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

// The placeholder is one 4x4 DXT1 block, which takes 8 bytes, so comparing with this string covers
// its whole level 0.
const std::string kPlaceholder(8, '\xff');

TEST(GrTexFormat, AlternativesInOrder) {
    // No fixture is used here, so the format converters have to be registered by the test itself.
    ImgConvRegisterAll();
    // Each row starts with the texture's own format as candidate 0, followed by the formats
    // offered in its place, in order. AL88 is listed twice because candidates 0 and 1 are the same
    // for it.
    const std::vector<std::vector<ImgPixelFormat>> table = {
        {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_ARGB1555, IMG_FMT_ARGB4444, IMG_FMT_ARGB8888},
        {IMG_FMT_RGB888, IMG_FMT_ARGB8888, IMG_FMT_RGB565, IMG_FMT_RGB555, IMG_FMT_ARGB1555,
         IMG_FMT_ARGB4444},
        {IMG_FMT_RGB565, IMG_FMT_RGB555, IMG_FMT_ARGB1555, IMG_FMT_ARGB4444, IMG_FMT_RGB888,
         IMG_FMT_XRGB8888, IMG_FMT_ARGB8888},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB4444},
        {IMG_FMT_AL88, IMG_FMT_AL88, IMG_FMT_ARGB4444, IMG_FMT_ARGB8888},
        {IMG_FMT_DXTA, IMG_FMT_DXT5, IMG_FMT_ARGB4444, IMG_FMT_ARGB8888},
        {IMG_FMT_VU88},
    };
    for (const auto& seq : table) {
        SCOPED_TRACE(seq[0]);
        // Goes two steps past the end, because IMG_FMT_COUNT is the end mark and must keep coming
        // back, not just once.
        for (u32 n = 0; n <= seq.size() + 1; ++n)
            EXPECT_EQ(GrTextureFormatAlternative(seq[0], n),
                      n < seq.size() ? seq[n] : IMG_FMT_COUNT)
                << n;
    }
}

TEST_F(GrTexTest, CacheSharesByNameFoldingOnlyAToZ) {
    const std::string file = GrTexDds(IMG_FMT_ARGB8888, {4, 4}, 1);
    // The escaped bytes are the UTF-8 forms of U+00E9 and U+00C9, a small and a capital letter
    // that differ only in case.
    for (const char* p : {"/tex/a.dds", "/tex/\xc3\xa9.dds", "/tex/\xc3\x89.dds"})
        PutDisk(p, file);
    HGrTexture a = Keep(GrTextureOpenFile(u"/tex/a.dds", 0));
    HGrTexture upper = Keep(GrTextureOpenFile(u"/TEX/A.DDS", 0));
    // Opens that are not editable share even the ref, not just the data.
    EXPECT_EQ(Ref(a), Ref(upper));
    HGrTexture small = Keep(GrTextureOpenFile(u"/tex/\u00e9.dds", 0));
    HGrTexture capital = Keep(GrTextureOpenFile(u"/tex/\u00c9.dds", 0));
    // Folding stops at A to Z, so these two names stay two files.
    EXPECT_NE(Data(small), Data(capital));
    // The one-level flag is part of what tells cached files apart. The same path then has two
    // entries with 1 and 3 levels, which with the two accented names makes the four counted below.
    HGrTexture one = Keep(GrTextureOpenFile(u"/tex/a.dds", GR_TEX_ONE_LEVEL));
    EXPECT_NE(Data(one), Data(a));
    EXPECT_EQ(Data(one)->levelCount, 1u);
    EXPECT_EQ(Data(a)->levelCount, 3u);
    EXPECT_EQ(GrTextureFileCount(0), 4u);

    // Editable: two refs on the same data.
    HGrTexture e1 = Keep(GrTextureOpenFile(u"/tex/a.dds", GR_TEX_EDITABLE | GR_TEX_ONE_LEVEL));
    HGrTexture e2 = Keep(GrTextureOpenFile(u"/tex/a.dds", GR_TEX_EDITABLE | GR_TEX_ONE_LEVEL));
    EXPECT_EQ(Data(e1), Data(one));
    // Editable opens need refs of their own, so that a later edit can move one of them to other
    // data. Until then they share, and the one-level data have three users: one, e1 and e2.
    EXPECT_NE(Ref(e1), Ref(e2));
    EXPECT_EQ(Data(e1), Data(e2));
    EXPECT_EQ(Data(one)->users, 3u);
    EXPECT_TRUE(Log().empty());
}

TEST_F(GrTexTest, MissingPathLogsShowsPlaceholderAndIsTriedAgain) {
    HGrTexture t = Keep(GrTextureOpenFile(u"/tex/missing.dds", 0));
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"Texture '/tex/missing.dds' file not found"});
    // A failed open leaves no entry in the cache, which is why a later open of the same name looks
    // at the disk again.
    EXPECT_EQ(GrTextureFileCount(0), 0u);
    EXPECT_EQ(Data(t)->hasContent, 0u);
    EXPECT_EQ(Data(t)->format, IMG_FMT_DXT1);

    HGrDevice d = Create();
    GrTexPulled p;
    // A pull succeeds even without a file. The back end gets the 4x4 placeholder and needs no
    // error path.
    ASSERT_TRUE(GrTexPull(Index(d), Id(t), 0, &p));
    EXPECT_EQ(p.size.width, 4u);
    EXPECT_EQ(p.level[0], kPlaceholder);

    PutDisk("/tex/missing.dds", GrTexDds(IMG_FMT_ARGB8888, {8, 8}, 2));
    HGrTexture again = Keep(GrTextureOpenFile(u"/tex/missing.dds", 0));
    // The second open makes new data; the first handle is not repaired and keeps its placeholder.
    // The log still holds only the message of the first open.
    EXPECT_NE(Data(again), Data(t));
    EXPECT_EQ(Data(again)->size.width, 8u);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(GrTexTest, FileSizesOutsideTheBlockRulesGiveThePlaceholder) {
    // 3x3 breaks both rules and reports the size, so the minimum is tested before the power of
    // two. 2x2 is a power of two but less than the 4 needed, and 48x32 fails because of 48.
    struct Case {
        std::string file;
        const char16_t* message;  // null: accepted
    } cases[] = {
        {GrTexTga(3, 3), u"Texture '/tex/f.tga' dimensions too small"},
        {GrTexTga(48, 32), u"Texture '/tex/f.tga' dimensions not a power of two"},
        {GrTexTga(2, 2), u"Texture '/tex/f.tga' dimensions too small"},
        {GrTexTga(4, 4), nullptr},
        {std::string("not an image at all"), u"Texture '/tex/f.tga' format unrecognized"},
        {std::string(), u"Texture '/tex/f.tga' format unrecognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.size());
        GrTexLogLines().clear();
        PutDisk("/tex/f.tga", c.file);
        HGrTexture t = GrTextureOpenFile(u"/tex/f.tga", 0);
        if (c.message) {
            EXPECT_EQ(Log(), std::vector<std::u16string>{c.message});
            EXPECT_EQ(Data(t)->hasContent, 0u);
            EXPECT_EQ(Data(t)->format, IMG_FMT_DXT1);
            EXPECT_EQ(Data(t)->size.width, 4u);
        } else {
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(Data(t)->hasContent, 1u);
            EXPECT_EQ(Data(t)->format, IMG_FMT_ARGB8888);
        }
        // Ready also after a failure: it says that there is nothing left to wait for, while
        // hasContent tells real pixels from the placeholder.
        EXPECT_TRUE(Data(t)->ready);
        // The last handle has to go before the next round, or the accepted file could be served
        // from the cache under the same path.
        HandleClose(t);
    }
}

TEST_F(GrTexTest, FilePassStopsPastItsByteBudgetAndWaitsTenPasses) {
    // 20 archive files that are open but still arriving; the third is large.
    std::vector<HGrTexture> t;
    const std::string small = GrTexDds(IMG_FMT_ARGB8888, {4, 4}, 3);
    // A single level of 128 * 128 * 4 = 65536 bytes, which on its own goes past the 65535 checked
    // below.
    const std::string big = GrTexDds(IMG_FMT_ARGB8888, {128, 128}, 4, 1);
    ASSERT_GT(big.size(), 65535u);
    for (u32 i = 0; i < 20; ++i) {
        PutArchive(100 + i, i == 2 ? big : small);
        // The file can be opened but its bytes are not there yet, unlike a file missing from the
        // archive.
        m_files.notReady.insert(100 + i);
        t.push_back(Keep(GrTextureOpenFile(ArchiveName(100 + i).c_str(), 0)));
    }
    EXPECT_EQ(GrTexturePendingCount(0), 20u);
    m_files.notReady.clear();
    // The files are ready now, but pending ones are not looked at again before the tenth pass.
    Passes(9);
    EXPECT_EQ(GrTexturePendingCount(0), 20u);
    Passes(1);
    // The tenth pass takes files in the order they were opened and stops once past its byte
    // budget: two small ones and the large one, so 20 - 3 = 17 stay.
    EXPECT_EQ(GrTexturePendingCount(0), 17u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(Data(t[i])->ready, i < 3 ? 1u : 0u) << i;
    // The files left over are taken in the very next pass; they do not wait another ten.
    Passes(1);
    EXPECT_EQ(GrTexturePendingCount(0), 0u);

    // One file that never gets ready: polled once every ten passes.
    PutArchive(200, small);
    m_files.notReady.insert(200);
    // Opening the file may poll it too, so the list is emptied only before counting starts and
    // sizes are compared pass by pass.
    m_files.polls.clear();
    Keep(GrTextureOpenFile(ArchiveName(200).c_str(), 0));
    std::vector<u32> pollPasses;
    for (u32 pass = 1; pass <= 35; ++pass) {
        size_t before = m_files.polls.size();
        Passes(1);
        if (m_files.polls.size() != before)
            pollPasses.push_back(pass);
    }
    // 35 passes give three polls and not a fourth, so the wait starts over after each poll that
    // finds nothing.
    EXPECT_EQ(pollPasses, (std::vector<u32>{10, 20, 30}));
}

TEST_F(GrTexTest, LateArchiveFileReachesEveryDeviceThatHeldIt) {
    HGrDevice d1 = Create(), d2 = Create(), d3 = Create();
    HGrTexture t = Keep(GrTextureOpenFile(ArchiveName(300).c_str(), 0));
    EXPECT_EQ(GrTexturePendingCount(0), 1u);
    GrTexPulled p;
    // The second device is left out on purpose: it never held the id and must hear nothing later.
    for (HGrDevice d : {d1, d3}) {
        ASSERT_TRUE(GrTexPull(Index(d), Id(t), 0, &p));
        EXPECT_EQ(p.size.width, 4u);
        EXPECT_EQ(p.size.height, 4u);
        EXPECT_EQ(p.levels, 1u);
        EXPECT_EQ(p.level[0], kPlaceholder);
    }
    Passes(30);  // still absent from the archive: stays pending, no message
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(GrTexturePendingCount(0), 1u);

    // 16x8 in its full chain has five levels, against the placeholder's one, so a stale answer
    // cannot pass the checks at the end.
    ImgHolder src = ImgNoise(IMG_FMT_RGB565, {16, 8}, 5, 0);
    PutArchive(300, ImgEncode(u"x.dds", src));
    // The 30 passes before were three full rounds, so the next look at the archive comes on the
    // tenth pass from here.
    Passes(10);
    EXPECT_EQ(GrTexturePendingCount(0), 0u);
    GrRec().Clear();
    for (HGrDevice d : {d1, d2, d3})
        GrDeviceFlush(d);
    // The id stays the same, but what the devices built from the placeholder is out of date. Each
    // holder is sent one release, in device order, naming the kind and the id.
    auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].device, Index(d1));
    EXPECT_EQ(released[1].device, Index(d3));
    for (const auto& r : released) {
        EXPECT_EQ(r.buffer, 0u);
        EXPECT_EQ(r.words, (std::vector<u32>{GR_ID_TEXTURE, Id(t)}));
    }
    // The new size and levels reach a device only through a fresh pull.
    ASSERT_TRUE(GrTexPull(Index(d1), Id(t), 0, &p));
    EXPECT_EQ(p.size.width, 16u);
    EXPECT_EQ(p.size.height, 8u);
    EXPECT_EQ(p.levels, 5u);
    for (u32 l = 0; l < src.levels; ++l)
        EXPECT_EQ(p.level[l], GrTexExpect(src.px, src.fmt, src.size, l, IMG_FMT_RGB565)) << l;
}

TEST_F(GrTexTest, ArchiveNamesAreShownByTheirId) {
    // The bytes are already in the archive, so the open itself tries to decode them and logs the
    // failure without a file pass. The id is shown as six hex digits.
    PutArchive(0x1234, "garbage");
    Keep(GrTextureOpenFile(ArchiveName(0x1234).c_str(), 0));
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"Texture '" + Hex(0x1234) + u"' format unrecognized"});
    EXPECT_EQ(Hex(0x1234), u"0x001234");
}

TEST_F(GrTexTest, BackEndPullsEveryLevelInEveryCandidateFormat) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    // The sizes include non-square ones, and levelsGiven is in most rows less than the full chain,
    // so both copied and generated levels are compared.
    struct Case {
        ImgPixelFormat format;
        ImgSize size;
        u32 levelsGiven;
        u32 flags;
    } cases[] = {
        {IMG_FMT_ARGB8888, {16, 8}, 5, 0},
        {IMG_FMT_RGB565, {8, 8}, 1, 0},  // missing levels generated
        {IMG_FMT_DXT1, {16, 16}, 5, 0},
        {IMG_FMT_DXT5, {8, 4}, 2, GR_TEX_OWN},
        {IMG_FMT_AL88, {4, 4}, 1, GR_TEX_ONE_LEVEL},
        {IMG_FMT_ARGB4444, {32, 4}, 3, GR_TEX_LEVELS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ImgHolder src = ImgNoise(c.format, c.size, c.format + 7, 0);
        // The reference: the given levels, the rest the library's mips.
        ImgMipGenerate(src.px, src.fmt, src.size, nullptr, c.levelsGiven, src.levels);
        ImgLevelTable* handed = src.px;
        // An owning texture takes the block it is given, so it gets one from the image allocator
        // while src stays behind as the reference.
        if (c.flags & GR_TEX_OWN) {
            handed = GrImageAlloc(c.format, c.size, 0, nullptr);
            ImgBltLevels(handed, nullptr, c.format, nullptr, src.px, nullptr, c.format, nullptr,
                         c.size, src.levels, 0, nullptr);
        }
        HGrTexture t = Keep(GrTextureCreate(handed, c.format, c.size, c.levelsGiven, c.flags));
        if (c.flags & GR_TEX_OWN) {
            // Taken over, not copied: the texture must point at the very same block.
            EXPECT_EQ(Data(t)->pixels, handed);
        }
        // One level when asked for one, the given count with GR_TEX_LEVELS, otherwise the full
        // chain. The 32x4 texture given 3 levels therefore keeps 3, although its chain could have
        // 6.
        const u32 expectLevels = (c.flags & GR_TEX_ONE_LEVEL) ? 1
                                 : (c.flags & GR_TEX_LEVELS)  ? c.levelsGiven
                                                              : src.levels;
        u32 n = 0;
        GrTexPulled p;
        // Plays the back end that tries candidate after candidate until the cache has no more to
        // offer. The number n left at the end is how many there were.
        for (; GrTexPull(dev, Id(t), n, &p); ++n) {
            ImgPixelFormat f = GrTextureFormatAlternative(c.format, n);
            ASSERT_EQ(p.levels, expectLevels);
            for (u32 l = 0; l < p.levels; ++l)
                ASSERT_EQ(p.level[l], GrTexExpect(src.px, c.format, c.size, l, f)) << n << " " << l;
        }
        // At least the texture's own format and one other, so the loop above cannot have passed
        // without running.
        EXPECT_GE(n, 2u);

        // A rectangle of every level through callback 32.
        ImgRect rect{0, 0, 4, 4};
        ImgSize dstSize{8, 8};
        ImgLevelTable* dst = GrImageAlloc(IMG_FMT_ARGB8888, dstSize, 0, nullptr);
        ImgLevelTable* want = GrImageAlloc(IMG_FMT_ARGB8888, dstSize, 0, nullptr);
        // An 8x8 chain has four levels. Both blocks are zeroed in full, so the pixels around the
        // copied rectangle compare equal unless the callback writes outside it.
        for (u32 l = 0; l < 4; ++l) {
            const size_t bytes = size_t(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, dstSize, l));
            std::memset(dst[l], 0, bytes);
            std::memset(want[l], 0, bytes);
        }
        // Two levels where the texture has them; the one-level texture can give only one.
        const u32 count = std::min(2u, expectLevels);
        GrRec().Callback<GrCbTextureBltRect>(dev, GR_CB_TEXTURE_BLT_RECT)(
            Id(t), dst, IMG_FMT_ARGB8888, 4, 4, &dstSize, nullptr, &rect, count);
        ImgBltRect(want, nullptr, IMG_FMT_ARGB8888, 4, 4, dstSize, nullptr, src.px, nullptr,
                   c.format, rect, c.size, nullptr, count, 0, nullptr);
        for (u32 l = 0; l < count; ++l)
            EXPECT_EQ(0, std::memcmp(dst[l], want[l], size_t(ImgCalcFormatLevelBytes(
                                                          IMG_FMT_ARGB8888, dstSize, l))));
        GrImageFree(dst);
        GrImageFree(want);
    }
    EXPECT_EQ(GrRec().Callback<GrCbTextureGetKind>(dev, GR_CB_TEXTURE_GET_KIND)(Id(m_textures[0])),
              GR_TEX_KIND_2D);
    EXPECT_EQ(GrRec().Callback<GrCbTextureExists>(dev, GR_CB_TEXTURE_EXISTS)(Id(m_textures[0])), 1u);
    // Id 0 belongs to no texture and 999 was never given out. Both must answer 0.
    EXPECT_EQ(GrRec().Callback<GrCbTextureExists>(dev, GR_CB_TEXTURE_EXISTS)(0), 0u);
    EXPECT_EQ(GrRec().Callback<GrCbTextureExists>(dev, GR_CB_TEXTURE_EXISTS)(999), 0u);
}

TEST_F(GrTexTest, EmptyAndTargetTexturesAnswerWithoutPixels) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrTexture e = Keep(GrTextureCreateEmpty(IMG_FMT_ARGB8888, {64, 32}, 0, 0));
    // Neither flag was asked for: a texture created without pixels gets them from the cache, since
    // it is meant to be filled by edits and has no file to be read from again.
    EXPECT_TRUE(Data(e)->flags & GR_TEX_EDITABLE);
    EXPECT_TRUE(Data(e)->flags & GR_TEX_KEEP);
    GrTexPulled p;
    ASSERT_TRUE(GrTexPull(dev, Id(e), 0, &p));
    // Until something is drawn into it, the back end sees the placeholder's 4x4 size and not the
    // 64x32 of the texture.
    EXPECT_EQ(p.size.width, 4u);
    EXPECT_EQ(p.levels, 1u);
    EXPECT_EQ(p.level[0], kPlaceholder);
    // The placeholder at a smaller level is cut to the level's size.
    std::string two(2 * 2 * 4, '\0');
    // Level 1 of the 4x4 placeholder is 2x2, so the row pitch is 2 * 4 = 8 bytes and 16 bytes are
    // written. Writing the full 4x4 here would run past the buffer.
    GrRec().Callback<GrCbTextureBlt>(dev, GR_CB_TEXTURE_BLT)(Id(e), two.data(), IMG_FMT_ARGB8888, 8, 1);
    ImgLevelTable* ph = GrTexPlaceholderLevels();
    EXPECT_EQ(two, GrTexExpect(ph, IMG_FMT_DXT1, {2, 2}, 0, IMG_FMT_ARGB8888));

    HGrTexture rt = Keep(GrTextureCreateTarget({128, 64}, 1));
    EXPECT_EQ(Data(rt)->flags, 0x10130u);
    u32 fmt = 0, bits = 0;
    GrRec().Callback<GrCbTextureGetFormat>(dev, GR_CB_TEXTURE_GET_FORMAT)(Id(rt), 0, &fmt, &bits);
    EXPECT_EQ(fmt, IMG_FMT_ARGB8888);
    ImgSize size;
    u32 levels, flags;
    GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(Id(rt), &size, &levels, &flags);
    EXPECT_EQ(size.width, 128u);
    EXPECT_EQ(levels, 1u);
    // Marks the device as a holder without pulling pixels, which is enough to be told of changes.
    GrRec().Callback<GrCbMarkUsed>(dev, GR_CB_MARK_USED)(dev, GR_ID_TEXTURE, Id(rt));
    // The resize keeps the id, so the device has to be told to drop what it built at the old size.
    // The next info call then gives 256.
    GrTextureResizeTarget(rt, {256, 256}, IMG_FMT_XRGB8888);
    GrRec().Clear();
    GrDeviceFlush(d);
    EXPECT_EQ(GrRec().Opcode(GR_DDI_RELEASE_ID).size(), 1u);
    GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(Id(rt), &size, &levels, &flags);
    EXPECT_EQ(size.width, 256u);
    HGrTexture rtx = Keep(GrTextureCreateTargetEx({16, 16}, IMG_FMT_RGB565, 1));
    EXPECT_EQ(Data(rtx)->flags, 0x10330u);
}

TEST_F(GrTexTest, DiscardedDataComeBackFromTheFile) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    ImgHolder first = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 21, 0);
    // Another seed gives other pixels, so the test can tell a second read of the file from pixels
    // that were never dropped.
    ImgHolder second = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 22, 0);
    PutDisk("/tex/d.dds", ImgEncode(u"x.dds", first));
    HGrTexture t = Keep(GrTextureOpenFile(u"/tex/d.dds", GR_TEX_DISCARDABLE));
    GrTexPulled p;
    ASSERT_TRUE(GrTexPull(dev, Id(t), 0, &p));
    EXPECT_EQ(p.level[0], GrTexExpect(first.px, first.fmt, first.size, 0, IMG_FMT_ARGB8888));
    GrRec().Callback<GrCbTextureDiscard>(dev, GR_CB_TEXTURE_DISCARD)(Id(t));
    EXPECT_EQ(Data(t)->pixels, nullptr);
    // The file changed meanwhile: the read shows it was read again.
    PutDisk("/tex/d.dds", ImgEncode(u"x.dds", second));
    std::string level0(8 * 8 * 4, '\0');
    // The data are read back inside the callback, since the back end expects its pixels on return.
    // That is why nothing is pending afterwards. The pitch is 8 * 4 = 32.
    GrRec().Callback<GrCbTextureBlt>(dev, GR_CB_TEXTURE_BLT)(Id(t), level0.data(), IMG_FMT_ARGB8888,
                                                             32, 0);
    EXPECT_EQ(level0, GrTexExpect(second.px, second.fmt, second.size, 0, IMG_FMT_ARGB8888));
    EXPECT_EQ(GrTexturePendingCount(0), 0u);

    // Discarded again, and the file is gone: placeholder and the message.
    GrRec().Callback<GrCbTextureDiscard>(dev, GR_CB_TEXTURE_DISCARD)(Id(t));
    m_files.disk.erase("/tex/d.dds");
    // The pull still succeeds when the file cannot be read again: the data turn into the
    // placeholder and the usual message is logged.
    ASSERT_TRUE(GrTexPull(dev, Id(t), 0, &p));
    EXPECT_EQ(p.level[0], kPlaceholder);
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"Texture '/tex/d.dds' file not found"});
    EXPECT_EQ(GrTexturePendingCount(0), 0u);
    // A placeholder has no file to come back from: discarding it keeps it.
    GrRec().Callback<GrCbTextureDiscard>(dev, GR_CB_TEXTURE_DISCARD)(Id(t));
    ASSERT_TRUE(GrTexPull(dev, Id(t), 0, &p));
    EXPECT_EQ(p.level[0], kPlaceholder);

    // Reopened as editable: a discardable texture stops being one.
    PutDisk("/tex/k.dds", ImgEncode(u"x.dds", first));
    HGrTexture k = Keep(GrTextureOpenFile(u"/tex/k.dds", GR_TEX_DISCARDABLE));
    GrRec().Callback<GrCbTextureDiscard>(dev, GR_CB_TEXTURE_DISCARD)(Id(k));
    // Opening the same file with GR_TEX_KEEP finds the same ref and takes the discardable flag
    // from the data all handles share.
    HGrTexture k2 = Keep(GrTextureOpenFile(u"/tex/k.dds", GR_TEX_KEEP));
    EXPECT_EQ(Ref(k), Ref(k2));
    EXPECT_FALSE(Data(k)->flags & GR_TEX_DISCARDABLE);
    // The pixels had been discarded and must now be held, so the file is queued to be read again
    // and not read during the open. The passes below finish it.
    EXPECT_EQ(Data(k)->ready, 0u);
    EXPECT_EQ(GrTexturePendingCount(0), 1u);
    Passes(10);
    ASSERT_NE(Data(k)->pixels, nullptr);
    EXPECT_EQ(0, std::memcmp(Data(k)->pixels[0], first.px[0], 8 * 8 * 4));
}

TEST_F(GrTexTest, SampleAlphaReadsTheClampedLevel) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT5, {16, 16}, 31, 0);
    PutDisk("/tex/a.dds", ImgEncode(u"x.dds", src));
    m_files.notReady.clear();
    HGrTexture t = Keep(GrTextureOpenFile(u"/tex/a.dds", GR_TEX_DISCARDABLE));
    const float uv[2] = {0.5f, 0.25f};
    // A 16x16 chain ends at level 4, so a request for level 9 must read level 4, which is 1x1.
    for (u32 level : {0u, 2u, 4u, 9u}) {
        u32 l = std::min(level, 4u);
        ImgSize s{std::max(1u, 16u >> l), std::max(1u, 16u >> l)};
        EXPECT_EQ(GrTextureSampleAlpha(t, uv, level), ImgSampleAlpha(src.px[l], IMG_FMT_DXT5, &s, uv))
            << level;
    }
    // The device serves only to reach the discard callback.
    HGrDevice d = Create();
    GrRec().Callback<GrCbTextureDiscard>(Index(d), GR_CB_TEXTURE_DISCARD)(Id(t));
    ImgSize s0{16, 16};
    // Sampling needs the pixels as well, so it reads discarded data back from the file first.
    EXPECT_EQ(GrTextureSampleAlpha(t, uv, 0), ImgSampleAlpha(src.px[0], IMG_FMT_DXT5, &s0, uv));
    // Not a DXT5 texture (a missing file's placeholder): opaque.
    HGrTexture m = Keep(GrTextureOpenFile(u"/tex/none.dds", 0));
    EXPECT_EQ(GrTextureSampleAlpha(m, uv, 0), 255u);
}

TEST_F(GrTexTest, DeviceCallsSendTextureIds) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    // A 16x16 cursor: logged, left without data.
    PutDisk("/tex/c16.dds", GrTexDds(IMG_FMT_ARGB8888, {16, 16}, 41));
    HGrTexture bad = Keep(GrTextureOpenFile(u"/tex/c16.dds", GR_TEX_CURSOR));
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"Cursor dimensions must be 32x32"});
    // Cursors of a wrong size end differently from other bad files: no placeholder, no pixels, and
    // ready stays 0.
    EXPECT_EQ(Data(bad)->pixels, nullptr);
    EXPECT_EQ(Data(bad)->ready, 0u);
    EXPECT_EQ(Data(bad)->flags & 0x30u, 0x30u);

    // A cursor whose file is open but still arriving is finished first.
    PutArchive(500, GrTexDds(IMG_FMT_ARGB8888, {32, 32}, 42));
    m_files.notReady.insert(500);
    HGrTexture cursor = Keep(GrTextureOpenFile(ArchiveName(500).c_str(), GR_TEX_CURSOR));
    EXPECT_EQ(Data(cursor)->ready, 0u);
    const i32 hot[2] = {1, 2};
    // File 500 is still marked as not ready. Setting the cursor has to finish the load itself,
    // without waiting for a file pass.
    GrDeviceSetCursor(d, cursor, hot);
    EXPECT_EQ(Data(cursor)->ready, 1u);
    ASSERT_NE(Data(cursor)->pixels, nullptr);

    HGrTexture target = Keep(GrTextureCreateTarget({64, 64}, 0));
    GrDeviceSetRenderTarget(d, target, 1);
    // Going back to no target leaves a second record behind, so the check below looks at the first
    // one.
    GrDeviceSetRenderTarget(d, nullptr, 1);
    HGrTexture copy = Keep(GrTextureCreateTarget({64, 64}, 1));
    GrDeviceCopyToTexture(d, copy);
    HGrTexture pre = Keep(GrTextureCreateEmpty(IMG_FMT_ARGB8888, {8, 8}, 0, 0));
    HandleRecord* list[2] = {pre, cursor};
    GrDevicePreloadTextures(d, 2, list);
    GrDeviceFlush(d);
    // Gives 0 when nothing was recorded. No texture has id 0, so a missing call fails the
    // comparison instead of reading an empty list.
    auto first = [](const std::vector<GrRecEntry>& v) { return v.empty() ? 0u : v[0].words[0]; };
    EXPECT_EQ(first(GrRec().Opcode(GR_DDI_CURSOR)), Id(cursor));
    EXPECT_EQ(first(GrRec().Opcode(GR_DDI_RENDER_TARGET)), Id(target));
    EXPECT_EQ(first(GrRec().Opcode(GR_DDI_COPY_TO_TEXTURE)), Id(copy));
    auto wanted = GrRec().Opcode(GR_DDI_WANTED_TEXTURES);
    // Preloading flushes at once: the one list with words set.
    u32 bits = 0;
    // Lists without a second word count as empty. Each texture is one bit, and with a single word
    // compared the ids here must be below 32: ids 3 and 5 would give 8 + 32 = 40.
    for (const auto& w : wanted)
        bits |= w.words.size() > 1 ? w.words[1] : 0;
    EXPECT_EQ(bits, (1u << Id(pre)) | (1u << Id(cursor)));
    (void)dev;
    // The device holds its cursor and target until they are replaced.
    GrDeviceSetCursor(d, nullptr, hot);
}

TEST_F(GrTexTest, LastHandleFreesTheDataAndReleasesTheIdEverywhere) {
    HGrDevice d1 = Create(), d2 = Create();
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 51, 0);
    HGrTexture t = GrTextureCreate(src.px, IMG_FMT_ARGB8888, {8, 8}, src.levels, 0);
    HGrTexture dup = GrTextureDuplicate(t);
    // A texture that is not editable is duplicated by sharing the ref, so data and id live until
    // both handles are closed.
    EXPECT_EQ(Ref(t), Ref(dup));
    // Saved now, because the id cannot be asked for once the last handle is closed.
    const u32 id = Id(t);
    GrTexPulled p;
    ASSERT_TRUE(GrTexPull(Index(d1), id, 0, &p));
    ASSERT_TRUE(GrTexPull(Index(d2), id, 0, &p));
    EXPECT_EQ(GrTextureLiveCount(), 1u);
    HandleClose(t);
    EXPECT_EQ(GrTextureLiveCount(), 1u);
    HandleClose(dup);
    EXPECT_EQ(GrTextureLiveCount(), 0u);
    GrRec().Clear();
    GrDeviceFlush(d1);
    GrDeviceFlush(d2);
    // Both devices pulled the texture, so both must be told, and the callback must no longer know
    // the id.
    auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].words, (std::vector<u32>{GR_ID_TEXTURE, id}));
    EXPECT_EQ(GrRec().Callback<GrCbTextureExists>(Index(d1), GR_CB_TEXTURE_EXISTS)(id), 0u);

    // Editable duplicates are separate refs on one data object; the release
    // callback of a ref runs before its data lose the user.
    HGrTexture e = GrTextureCreateEmpty(IMG_FMT_ARGB8888, {8, 8}, 0, 0);
    HGrTexture e2 = GrTextureDuplicate(e);
    EXPECT_NE(Ref(e), Ref(e2));
    // Two refs on one data object make two users, each with its own release callback.
    EXPECT_EQ(Data(e), Data(e2));
    // Static so that the lambda can write to it without a capture. It is set to zero below because
    // a repeated run would otherwise start with the old value.
    static u32 usersSeen;
    usersSeen = 0;
    Ref(e2)->onRelease = [](CIGrTextureRef* ref, void* arg) {
        usersSeen = ref->data->users;
        EXPECT_EQ(arg, reinterpret_cast<void*>(7));
    };
    Ref(e2)->releaseArg = reinterpret_cast<void*>(7);
    HandleClose(e2);
    // The count still includes the ref being released, so a callback can rely on the data being
    // there.
    EXPECT_EQ(usersSeen, 2u);
    HandleClose(e);
}

// ---- cube textures

std::string CubeFile(const ImgHolder& face0, u32 faceBits) {
    std::string file = ImgEncode(u"x.dds", face0);
    // Writes the header's capability word, lowest byte first. With all six faces it is 0x200 |
    // 0xFC00 = 0xFE00, giving the bytes 00 FE 00 00.
    for (u32 i = 0; i < 4; ++i)
        file[112 + i] = char((0x200 | faceBits) >> (8 * i));
    // The pixel data start after the 128 bytes of signature and header; only they are repeated for
    // the other faces.
    std::string data = file.substr(128);
    // Face i is face 0 with i added to each byte, wrapping at 256, so a mixed-up face shows in the
    // comparison and the tests can work out the expected bytes.
    for (u32 i = 1; i < 6; ++i) {
        std::string face = data;
        for (char& c : face)
            c = char(c + i);
        file += face;
    }
    return file;
}

TEST_F(GrTexTest, CubeFilesAndTheirPlaceholder) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    ImgHolder face = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 61, 0);
    PutDisk("/tex/cube.dds", CubeFile(face, 0xFC00));
    HGrTextureCube c = Keep(GrTextureCubeOpenFile(u"/tex/cube.dds", 0));
    HGrTextureCube c2 = Keep(GrTextureCubeOpenFile(u"/TEX/CUBE.DDS", 0));
    // Cube files are shared by folded name just as 2D files are.
    EXPECT_EQ(Ref(c), Ref(c2));
    const u32 id = Id(c);
    EXPECT_EQ(GrRec().Callback<GrCbTextureGetKind>(dev, GR_CB_TEXTURE_GET_KIND)(id), GR_TEX_KIND_CUBE);
    ImgSize size;
    u32 levels, flags;
    GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    EXPECT_EQ(size.width, 8u);
    EXPECT_EQ(levels, 4u);
    for (u32 f = 0; f < 6; ++f)
        for (u32 l = 0; l < levels; ++l) {
            // The chain of an 8x8 face is 8, 4, 2 and 1, and rows are packed, so the pitch is side
            // * 4.
            u32 side = 8u >> l;
            std::string got(size_t(side) * side * 4, '\0');
            GrRec().Callback<GrCbTextureCubeBlt>(dev, GR_CB_TEXTURE_CUBE_BLT)(
                id, f, got.data(), IMG_FMT_ARGB8888, side * 4, l);
            std::string want = face.Bytes(l);
            for (char& ch : want)
                ch = char(ch + f);
            ASSERT_EQ(got, want) << f << " " << l;
        }
    EXPECT_TRUE(Log().empty());

    // Five face bits, or a 2D file: unrecognised, the six-face placeholder.
    struct Bad {
        std::string file;
    } bad[] = {{CubeFile(face, 0xFC00 & ~0x8000u)}, {ImgEncode(u"x.dds", face)}};
    for (const Bad& b : bad) {
        GrTexLogLines().clear();
        PutDisk("/tex/bad.dds", b.file);
        HGrTextureCube h = GrTextureCubeOpenFile(u"/tex/bad.dds", 0);
        EXPECT_EQ(Log(), std::vector<std::u16string>{u"Cube texture '/tex/bad.dds' format unrecognized"});
        GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(Id(h), &size, &levels, &flags);
        EXPECT_EQ(size.width, 4u);
        // The file's own faces must not show through: each of the six gives the same placeholder
        // block.
        for (u32 f = 0; f < 6; ++f) {
            std::string got(8, '\0');
            GrRec().Callback<GrCbTextureCubeBlt>(dev, GR_CB_TEXTURE_CUBE_BLT)(
                Id(h), f, got.data(), IMG_FMT_DXT1, 8, 0);
            EXPECT_EQ(got, kPlaceholder);
        }
        HandleClose(h);
    }
    GrTexLogLines().clear();
    Keep(GrTextureCubeOpenFile(u"/tex/nocube.dds", 0));
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"Cube texture '/tex/nocube.dds' file not found"});
}

TEST_F(GrTexTest, CubeNotArrivedSendsThePlaceholderForEveryFaceAndLevel) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrTextureCube c = Keep(GrTextureCubeOpenFile(ArchiveName(700).c_str(), 0));
    const u32 id = Id(c);
    ImgSize size;
    u32 levels, flags;
    GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(levels, 1u);
    u32 fmt = 0, bits = 0;
    GrRec().Callback<GrCbTextureGetFormat>(dev, GR_CB_TEXTURE_GET_FORMAT)(id, 0, &fmt, &bits);
    EXPECT_EQ(fmt, IMG_FMT_DXT1);
    ImgLevelTable* ph = GrTexPlaceholderLevels();
    // Only one level is reported, yet reads of levels 1 and 2 must also be answered, at sizes 2
    // and 1, without writing past the smaller buffers.
    for (u32 f = 0; f < 6; ++f)
        for (u32 l = 0; l < 3; ++l) {
            u32 side = 4u >> l;
            std::string got(size_t(side) * side * 4, '\0');
            GrRec().Callback<GrCbTextureCubeBlt>(dev, GR_CB_TEXTURE_CUBE_BLT)(
                id, f, got.data(), IMG_FMT_ARGB8888, side * 4, l);
            EXPECT_EQ(got, GrTexExpect(ph, IMG_FMT_DXT1, {side, side}, 0, IMG_FMT_ARGB8888));
        }
    // Makes the device a holder, so that the arrival of the file sends it the one release checked
    // below.
    GrRec().Callback<GrCbMarkUsed>(dev, GR_CB_MARK_USED)(dev, GR_ID_TEXTURE, id);
    ImgHolder face = ImgNoise(IMG_FMT_RGB565, {4, 4}, 71, 0);
    PutArchive(700, CubeFile(face, 0xFC00));
    // Cubes have a file pass and a pending count of their own. One pass is not enough even though
    // the file is there; with the nine that follow the tenth pass reads it.
    GrTextureCubeFilePass();
    EXPECT_EQ(GrTexturePendingCount(1), 1u);
    for (u32 i = 0; i < 9; ++i)
        GrTextureCubeFilePass();
    EXPECT_EQ(GrTexturePendingCount(1), 0u);
    GrRec().Clear();
    GrDeviceFlush(d);
    EXPECT_EQ(GrRec().Opcode(GR_DDI_RELEASE_ID).size(), 1u);
    GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    EXPECT_EQ(levels, 3u);

    // From pixels: the block is taken when it is laid out as the library would.
    ImgLevelTable** cube = ImgMemCreateCube(IMG_FMT_ARGB8888, {4, 4}, 0);
    HGrTextureCube made = Keep(GrTextureCubeCreate(cube, IMG_FMT_ARGB8888, {4, 4}, 3, GR_TEX_OWN));
    // The same pointer shows that the block was adopted, so the test must not free it.
    EXPECT_EQ(static_cast<CIGrTextureCubeData*>(Ref(made)->data)->cube, cube);
}


// Formats without a mip filter keep the levels their file has: 2D and cube.
TEST_F(GrTexTest, FileLevelsKeptWhereNoMipFilterExists) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    // A full 16x8 chain would have five levels. These files hold 1, 2 or 3, and the cache can
    // neither generate the rest nor may it claim to have them.
    struct Case {
        ImgPixelFormat format;
        u32 levels;
    } cases[] = {{IMG_FMT_DXTN, 2}, {IMG_FMT_DXTN, 1}, {IMG_FMT_VU88, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.levels);
        const ImgSize size{16, 8};
        ImgHolder src = ImgNoise(c.format, size, 90 + c.levels, c.levels);
        PutDisk("/tex/n.dds", ImgEncode(u"x.dds", src));
        PutDisk("/tex/cn.dds", CubeFile(src, 0xFC00));
        HGrTexture t = GrTextureOpenFile(u"/tex/n.dds", 0);
        HGrTextureCube cube = GrTextureCubeOpenFile(u"/tex/cn.dds", 0);
        GrTexPulled p;
        ASSERT_TRUE(GrTexPull(dev, Id(t), 0, &p));
        EXPECT_EQ(p.levels, c.levels);
        for (u32 l = 0; l < p.levels; ++l)
            EXPECT_EQ(p.level[l], src.Bytes(l)) << l;
        ImgSize cs;
        u32 levels = 0, flags = 0;
        GrRec().Callback<GrCbTextureGetInfo>(dev, GR_CB_TEXTURE_GET_INFO)(Id(cube), &cs, &levels,
                                                                         &flags);
        EXPECT_EQ(levels, c.levels);
        for (u32 f = 0; f < 6; ++f)
            for (u32 l = 0; l < levels; ++l) {
                std::string want = src.Bytes(l);
                for (char& ch : want)
                    ch = char(ch + f);
                std::string got(want.size(), '\0');
                // The row pitch depends on the width of the level and on the format, so it is
                // worked out for each level and not taken as four bytes a pixel.
                const u32 w = std::max(1u, size.width >> l);
                GrRec().Callback<GrCbTextureCubeBlt>(dev, GR_CB_TEXTURE_CUBE_BLT)(
                    Id(cube), f, got.data(), c.format, GrTexPackedPitch(c.format, w), l);
                ASSERT_EQ(got, want) << f << " " << l;
            }
        // An edited copy of such a file keeps the same levels.
        PutDisk("/tex/e.dds", ImgEncode(u"x.dds", src));
        HGrTexture e = GrTextureOpenFile(u"/tex/e.dds", GR_TEX_EDITABLE);
        HGrTexture copy = GrTextureDuplicate(e);
        // The copy shares its data with e until this blit, which has to separate them first. The
        // new data must take over the short level count, or the pull would offer levels that
        // nobody filled.
        GrTextureBlt(copy, 0, 0, e, 0);
        ASSERT_TRUE(GrTexPull(dev, Id(copy), 0, &p));
        EXPECT_NE(Id(copy), Id(e));
        EXPECT_EQ(p.levels, c.levels);
        for (u32 l = 0; l < p.levels; ++l)
            EXPECT_EQ(p.level[l], src.Bytes(l)) << l;
        EXPECT_TRUE(Log().empty());
        // The next round writes other files to the same paths. A handle left open would keep the
        // old ones in the cache.
        for (HandleRecord* h : {t, cube, e, copy})
            HandleClose(h);
    }
}

}  // namespace
