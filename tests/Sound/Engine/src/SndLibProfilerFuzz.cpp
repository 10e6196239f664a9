// Fuzz target: bytes from a tool into the profiler server's request reader,
// in up to three pieces with ticks between them. First byte: where the
// pieces split.
#include <cstdint>
#include <cstdlib>

#include "Platform/PlatListen.h"
#include "Platform/PlatSocket.h"
#include "Sound/Engine/src/SndLibProfiler.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

struct Server {
    SndLibSystem* system = SndLibSystem::Create();
    uint16_t port = 0;
    Server() {
        // Opening and closing a listener finds a free loopback port, which the profiler server
        // then takes over.
        const int l = PlatListenLoopback(&port);
        PlatSocketClose(l);
        if (!system || SndLibProfilerStart(port) != kSndLibOk)
            std::abort();
    }
};

void Tick(Server& s) {
    SndLibProfilerUpdate(s.system, 50);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    if (size < 1 || size > 4096)
        return 0;
    const int tool = PlatSocketConnect(0x0100007F, server.port, 2000);
    if (tool < 0)
        std::abort();
    PlatSocketSetNoDelay(tool);
    Tick(server);
    const size_t body = size - 1;
    // The low four bits place the first cut and the high four, times 3, the distance to the
    // second; the modulo keeps both within 0 to body. With 0x25 and 18 body bytes the pieces hold
    // 5, 6 and 7.
    const size_t cut1 = body ? (data[0] & 0x0F) % (body + 1) : 0;
    const size_t cut2 = body ? (cut1 + (data[0] >> 4) * 3) % (body + 1) : 0;
    const size_t cuts[] = {0, cut1, cut2 > cut1 ? cut2 : cut1, body};
    for (int i = 0; i < 3; ++i) {
        if (cuts[i + 1] > cuts[i])
            PlatSocketSendAll(tool, data + 1 + cuts[i], cuts[i + 1] - cuts[i], 2000);
        Tick(server);
    }
    PlatSocketClose(tool);
    // The server outlives this input, so it gets up to four ticks to drop the connection before
    // the next one.
    for (int i = 0; i < 4 && SndLibProfilerConnections() > 0; ++i)
        Tick(server);
    return 0;
}
