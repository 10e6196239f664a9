// The login layer's notifications 29-31 in any size and order, resume
// records of any content (and well-formed ones of any age), and the
// connection's operations in between: nothing faults, the connection state
// keeps to its bits, and a record is followed only when it is valid.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "App/Evt.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCli.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Text/TextContext.h"
#include "tests/Base/os/FileFake.h"

namespace {

constexpr u32 kStateBits = 0x2FF;  // bits 0-7 and 9

// Counts calls of the third operation in kOps, which is how StoreRecord sees whether a resume
// really led to a connect.
u32 s_connects = 0;
void Nothing() {}

// The entries are matched by position, so their order must follow MsCliConnOps.
const MsCliConnOps kOps = {
    Nothing,
    [](u32, u32, u32, i32, const char16_t*, const u8*, const u8*, i32) {},
    [](u32, u32, const u8*, u32, u32, u32) { ++s_connects; },
    Nothing,
    [](u32) {},
    [](i32) {},
    [] { return 0u; },
    Nothing,
    Nothing,
    [] { return 1u; },
    [](u32 map) { return ConstMissionGet(map)->mapType; },
    Nothing,
    Nothing,
    Nothing,
};

FakeFileLayer* s_layer;
MsCliNeighbours s_neighbours;

bool Setup() {
    // The fake layer has to be in place before the archive is opened, or the open would go to the
    // real files. The archive is writable because StoreRecord puts its record there.
    s_layer = new FakeFileLayer;
    FileSetLayer(s_layer);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    MsCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsCliSetConnOps(&kOps);
    // Leaving the game resets no other module here; the server kinds cover
    // the kinds beyond 16 too.
    s_neighbours = *MsCliDefaultNeighbours();
    s_neighbours.acctReset = Nothing;
    s_neighbours.commReset = Nothing;
    s_neighbours.chLeaveGame = Nothing;
    s_neighbours.itReset = Nothing;
    s_neighbours.trdReset = Nothing;
    // Gives 0 to 19 depending on both arguments: town 2 with type 5 gives 19.
    s_neighbours.serverKind = [](u32 town, u32 type) { return (town * 7 + type) % 20; };
    MsCliSetNeighbours(&s_neighbours);
    // The clock stands still at minute 13000000 after the epoch, with 600000000 units to the
    // minute, so the age of a stored record is exact and a run can be repeated.
    TimeSetSources([] { return 5000000u; }, []() -> u64 { return TIME_EPOCH_2001 + 13000000ull * 600000000ull; });
    return true;
}

void Fail(const char* what, u32 value) {
    std::fprintf(stderr, "mission connection: %s (%u)\n", what, value);
    std::abort();
}

// Reading past the end yields zeros, so callers need no length checks and a truncated input still
// forms complete operations.
struct Input {
    const u8* p;
    size_t n;
    u8 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() {
        u32 v = 0;
        // The lowest byte comes first: 0x11, 0x12, 0x13, 0x14 read as 0x14131211.
        for (u32 i = 0; i < 4; ++i)
            v |= u32(Byte()) << (8 * i);
        return v;
    }
    std::vector<u8> Bytes(size_t count) {
        std::vector<u8> out(count);
        for (u8& b : out)
            b = Byte();
        return out;
    }
};

void Notify(u32 code, const std::vector<u8>& data) {
    // A 12-byte head of code, zero and data length comes before the data, so 84 bytes of data make
    // a record of 96.
    std::vector<u8> record(12 + data.size());
    const u32 head[3] = {code, 0, u32(data.size())};
    std::memcpy(record.data(), head, 12);
    if (!data.empty())
        std::memcpy(record.data() + 12, data.data(), data.size());
    u32 stop = 0;
    EvtCallRecord call{EVT_MODE_LIVE, EvtIdPost, u32(record.size()), &stop, nullptr, nullptr};
    MsCliOnGameNotify(&call, record.data());
}

// Random bytes as archive file 11; with the low bit of `form` set, a
// well-formed record (version, build and CRC right) of some age.
void StoreRecord(Input* in) {
    const u8 form = in->Byte();
    // An odd form takes exactly the record's size; an even one takes 0 to 95 bytes, which covers
    // empty, short and overlong files.
    std::vector<u8> bytes = in->Bytes(form & 1 ? MSCLI_RESUME_BYTES : in->Byte() % 96);
    if (form & 1) {
        MsCliResumeRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        r.version = 1;
        r.buildId = AppGetBuildId();
        // Runs from two minutes ahead of the clock to 13 behind it: form 1 gives 13000002, form 7
        // gives 12999999 and form 31 gives 12999987.
        r.minutes = 13000000u - (form >> 1) % 16 + 2;
        // Computed last, since it covers every field in front of the closing four bytes that hold
        // it.
        r.crc = Crc32(0, &r, MSCLI_RESUME_BYTES - 4);
        std::memcpy(bytes.data(), &r, sizeof r);
    }
    HFile f = FileOpenById(MSCLI_RESUME_FILE, FILE_WRITE, nullptr);
    if (!f)
        Fail("archive file 11 cannot be written", 0);
    // Gives the write a non-null pointer even when there are no bytes.
    static const u8 kNone = 0;
    FileWrite(f, bytes.empty() ? &kNone : bytes.data(), u32(bytes.size()));
    HandleClose(f);
    MsCliResumeRecord r;
    const bool valid = MsCliReadResumeRecord(&r);
    const u32 age = 13000000u - r.minutes;
    // A minute ahead of the clock would wrap the unsigned age, so it is tested on its own as well.
    if (valid && (bytes.size() != MSCLI_RESUME_BYTES || r.minutes > 13000000u || age > MSCLI_RESUME_MINUTES))
        Fail("a record out of its shape or age was taken", u32(bytes.size()));
    const u32 before = s_connects;
    // The resume must agree with the reader: a valid record returns 1 and makes exactly one
    // connect, any other returns 0 and makes none.
    if (MsCliResume() != (valid ? 1u : 0u) || s_connects != before + (valid ? 1u : 0u))
        Fail("the resume disagrees with the reader", valid);
    u8 key[MSCLI_KEY_BYTES];
    MsCliGetSavedConnectKey(key);
    MsCliSavedRecordMatches(r.characterId);
}

void Operation(Input* in) {
    const u8 key[16] = {};
    switch (in->Byte() % 10) {
        case 0: MsCliCancelConnect(); break;
        case 1: MsCliCancelRequests(); break;
        case 2: MsCliRetryRequest(); break;
        case 3: MsCliOnResumeTimer(); break;
        case 4: MsCliSaveResumeRecord(); break;
        case 5: MsCliRequestPlay(in->Byte() & 1); break;
        case 6: MsCliRequestTransfer(in->Byte(), key); break;
        case 7: RedirectMission(in->Word(), in->Word() & 0x3FF, i32(in->Word()), in->Word(), -1); break;
        case 8: OnErrorRedirect(in->Word() & 0x3FF); break;
        case 9: MsCliLeaveGame(); break;
    }
}

void Check() {
    const MsCliContext* c = MsCliGetContext();
    if (c->connectionState & ~kStateBits)
        Fail("connection state bits beyond the known", c->connectionState);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A reply, a connect, a resume start-free close and a fresh record.
    std::string s;
    auto add = [&](std::initializer_list<u8> bytes) { s.append(bytes.begin(), bytes.end()); };
    // The seed follows the reading order of the loop below: the first byte selects notification 29
    // and the second gives it 84 bytes of data.
    add({0, 84, 0, 1, 0, 0, 100, 0, 0, 0});
    s.append(74, '\x01');
    add({1, 48, 0});
    s.append(48, '\0');
    add({2, 4, 7, 0, 0, 0, 3, 1});
    s.append(73, '\x02');
    add({4, 5, 0x11, 0x12, 0x13, 0x14, 0x15, 8});
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    Input in{data, size};
    // Each round takes at least its operation byte, so the loop ends with the input.
    while (in.n) {
        const u8 op = in.Byte();
        switch (op % 6) {
            case 0:
            case 1:
            // Operations 0, 1 and 2 become codes 29, 30 and 31 with up to 99 bytes; operation 5
            // sends an arbitrary code with up to 15.
            case 2: Notify(29 + op % 6, in.Bytes(in.Byte() % 100)); break;
            case 3: StoreRecord(&in); break;
            case 4: Operation(&in); break;
            case 5: Notify(in.Word(), in.Bytes(in.Byte() % 16)); break;
        }
        Check();
    }
    // The context and the fake archive outlive a single input, so the connection state and the
    // saved record are cleared here; otherwise a result could depend on the inputs that ran
    // before.
    MsCliLeaveGame();
    MsCliContextReset();
    MsCliDeleteSavedRecord();
    return 0;
}
