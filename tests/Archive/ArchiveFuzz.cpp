// Archive load and repair over arbitrary file bytes. The first input byte
// picks the mode; bit 0 recomputes the stored CRCs after the mutation so that
// damaged tables and directories get past their checksums.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveTestKit.h"

using namespace archive_test;

namespace {

void FixCrcs(Image* img) {
    if (img->size() < 32)
        return;
    ArchiveHeader h = Get<ArchiveHeader>(*img, 0);
    h.headerCrc = Crc(&h, 12);
    Put(img, 0, h);
    // The size must cover at least 16 entries of 24 bytes, which also makes t[2] below exist.
    // Checking the offset first keeps the subtraction from wrapping: in a 1000-byte image with
    // offset 700, a size of 384 exceeds the 300 left, and only the header CRC is renewed.
    if (h.tableSize < 384 || h.tableSize % 24 || h.tableOffset > img->size() ||
        h.tableSize > img->size() - h.tableOffset)
        return;
    std::vector<MftEntry> t(h.tableSize / 24);
    memcpy(t.data(), img->data() + h.tableOffset, h.tableSize);
    const MftEntry& d = t[2];
    // The directory's CRC lives in its table entry, so it has to be renewed before the table is
    // copied and stored.
    if (d.offset <= img->size() && d.size <= img->size() - d.offset)
        t[2].crc = Crc(img->data() + d.offset, d.size);
    Stored s;
    s.tableOffset = h.tableOffset;
    s.table = t;
    StoreTable(img, s);
}

void Exercise(MemOwner* o) {
    TArray<ArchiveEnumRecord> list;
    ExeArchiveEnumerate(o->archive, &list);
    std::vector<u8> buffer;
    for (const ArchiveEnumRecord& r : list) {
        u32 index, size, trailer;
        if (!ExeArchiveGetEntry(o->archive, r.highestId, r.stream, &index, &size, &trailer))
            continue;
        // The extra byte gives an empty stream a real buffer to pass.
        buffer.resize(size + 1);
        u32 crc;
        ExeArchiveRead(o->archive, index, buffer.data(), &crc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    u8 mode = data[0];
    Image img(data + 1, data + size);
    if (mode & 1)
        FixCrcs(&img);
    {
        // The read-only pass works on its own copy of the image, so the writable open below starts
        // from the same bytes.
        MemOwner o;
        o.disk = img;
        if (o.Open(false, false)) {
            Exercise(&o);
            o.Close();
        }
    }
    MemOwner o;
    o.disk = img;
    if (!o.Open(true))
        return 0;
    o.Pump();
    Exercise(&o);
    // Changes come after the surviving streams have been read, so that writing, aliasing and
    // deleting also run on top of damaged input.
    ExeArchiveWrite(o.archive, 77, 1, "fuzz", 4, 0);
    ExeArchiveAlias(o.archive, 78, 77);
    TArray<ArchiveEnumRecord> list;
    ExeArchiveEnumerate(o.archive, &list);
    if (list.Count())
        ExeArchiveDelete(o.archive, list[0].lowestId);
    o.Close();
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MemOwner o;
    o.Open(true);
    o.Pump();
    const char* names[] = {"alpha", "", "a somewhat longer stream of bytes", "z"};
    for (u32 i = 0; i < 4; ++i) {
        std::string d(names[i]);
        d.append(i * 300, char('a' + i));
        ExeArchiveWrite(o.archive, 10 + i, i % 2, d.data(), u32(d.size()), 0);
        o.Pump();
    }
    ExeArchiveWrite(o.archive, 11, 3, "second stream", 13, 2);
    ExeArchiveAlias(o.archive, 20, 10);
    o.Pump();
    o.Close();
    for (char mode : {'\0', '\1'}) {
        // Built with a length because mode 0 is a NUL byte; the same image is seeded once for each
        // setting of the CRC bit.
        std::string s(1, mode);
        s.append(o.disk.begin(), o.disk.end());
        seeds->push_back(s);
    }
}
