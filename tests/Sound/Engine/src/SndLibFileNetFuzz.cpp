// Fuzz target: a server's bytes into the network file, from the status line
// through the headers and redirects to the body with its chunks and metadata
// blocks. First byte: the URL's ending (format hint) and the read sizes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibFileNet.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibTag.h"

namespace {

// These three are shared by all links of one run. The position lives here and not in the link, so
// a new connection goes on where the last one stopped.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_at = 0;

// Every connection, redirects included, reads on in the same bytes.
class FakeLink final : public SndLibNetLink {
public:
    // The request is dropped; only what comes back is under test.
    SndLibResult Send(const void*, uint32_t) override { return kSndLibOk; }
    SndLibResult Receive(void* buffer, uint32_t size, uint32_t* received) override {
        *received = 0;
        if (g_at >= g_size)
            return kSndLibErrFileEof;
        // Uneven pieces, as a network gives them.
        const uint32_t n = uint32_t(std::min<size_t>({size, g_size - g_at, size_t(g_data[g_at] % 61) + 1}));
        // The next byte itself sets the piece size, from 1 to 61: a 72 gives 72 % 61 + 1 = 12
        // bytes, less if the buffer or the data ends sooner.
        std::memcpy(buffer, g_data + g_at, n);
        g_at += n;
        *received = n;
        return kSndLibOk;
    }
};

// Host and port are ignored. The new link passes to the caller.
SndLibResult Connect(const char*, uint16_t, SndLibNetLink** link) {
    *link = SndLibNew<FakeLink>(__FILE__, __LINE__);
    return *link ? kSndLibOk : kSndLibErrMemory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    SndLibFileNetSetConnector(Connect);
    g_data = data + 1;
    g_size = size - 1;
    g_at = 0;
    static const char* const kUrls[] = {"http://fuzz/a.mp3", "http://user:pw@fuzz:81/a.ogg", "http://fuzz/a"};
    const char* url = kUrls[data[0] % 3];
    SndLibNetFile* f = SndLibNew<SndLibNetFile>(__FILE__, __LINE__);
    if (f && f->Open(url, 0, false, nullptr) == kSndLibOk) {
        uint8_t buffer[5000];
        // The upper six bits set the read size, from 1 to 63 * 61 + 1 = 3844 bytes, so it always
        // fits the buffer.
        const uint32_t piece = uint32_t(data[0] >> 2) * 61 + 1;
        for (int i = 0; i < 4096; ++i) {
            uint32_t got = 0;
            const SndLibResult r = f->Read(buffer, 1, std::min<uint32_t>(piece, sizeof buffer), &got);
            // A count above the buffer's size means the file wrote or claimed too much, so the run
            // stops there as a crash.
            if (got > sizeof buffer)
                __builtin_trap();
            if (r != kSndLibOk)
                break;
            if (i == 3)
                f->Seek(int32_t(piece * 7), 1);
            // Tags are taken out after every read, and each one belongs to the caller, who frees
            // it.
            SndLibTag* tag = nullptr;
            while (f->GetTag(&tag) == kSndLibOk)
                SndLibTagFree(tag);
        }
    }
    SndLibFileFree(f);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The text has 34 characters and is padded to 48, because metadata comes in units of 16 bytes;
    // its length byte is then 3. The zero after the second run of audio is an empty block.
    std::string meta = "StreamTitle='A - B';StreamUrl='u';";
    meta.resize((meta.size() + 15) / 16 * 16, '\0');
    std::string icy = "ICY 200 OK\r\nicy-name: n\r\nicy-metaint: 16\r\n\r\n" + std::string(16, 'a');
    icy += char(meta.size() / 16) + meta + std::string(16, 'b') + '\0' + std::string(10, 'c');
    const std::string seedsText[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n1\r\nd\r\n0\r\nT: 1\r\n\r\n",
        icy,
        "HTTP/1.0 302 Found\r\nLocation: ../b.mp3\r\n\r\nHTTP/1.1 200 OK\r\nice-name: i\r\n\r\nbody",
        "HTTP/1.1 302 Found\r\nLocation: http://other:8000/x\r\n\r\nHTTP/1.1 404 No\r\n\r\n",
    };
    // The first bytes give read sizes of 1, 62 and 977 bytes, so each answer is tried in tiny,
    // small and large reads.
    for (const std::string& s : seedsText)
        for (char first : {'\x00', '\x05', '\x42'})
            seeds->push_back(first + s);
}
