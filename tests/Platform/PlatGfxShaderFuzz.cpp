// Fuzz target over the shader token reader and the older vertex declaration
// reader: any input is refused or read without touching memory outside it.
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/PlatGfxShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: reading past it is a finding.
    std::vector<uint32_t> tokens(size / 4);
    // An input under four bytes makes an empty vector, whose data() may be null, and memcpy must
    // not be given a null pointer even for zero bytes. One to three trailing bytes are dropped.
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    const uint32_t* t = tokens.empty() ? nullptr : tokens.data();
    PlatGfxShaderLimits limits;
    // The low byte of the input length moves the constant limit between 96 and 351: a 100-byte
    // input gets 196, a 256-byte one 96 again.
    limits.vertexConstants = 96 + (size & 0xFF);
    PlatGfxShaderProgram program;
    std::string error;
    bool ok = PlatGfxShaderRead(t, tokens.size(), limits, &program, &error);
    if (ok)
        (void)PlatGfxShaderDisassemble(program);
    (void)PlatGfxShaderDisassembleRaw(t, tokens.size());
    (void)PlatGfxShaderLength(t, tokens.size());
    PlatGfxVsDeclaration declaration;
    // Matching needs both structures filled, so it runs when the same words were accepted as a
    // declaration and as a vertex shader.
    if (PlatGfxVsDeclRead(t, tokens.size(), &declaration, &error) && ok && !program.pixel)
        (void)PlatGfxVsDeclMatch(declaration, program, &error);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* form : {"/d3d9", "/d3d8"}) {
        std::string dir = std::string(TL_SHADER_SEEDS) + form;
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The size test keeps the subtraction from wrapping on short names such as "." and
            // "..", which readdir also returns.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) {
                std::ifstream in(dir + "/" + name, std::ios::binary);
                seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        closedir(d);
    }
    // Added after the directory scan, so this seed exists even when neither directory opens.
    const uint32_t declaration[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(3, 2),
                                    PlatGfxVsdSkip(2),   PlatGfxVsdReg(5, 4), PLATGFX_VSD_END};
    seeds->emplace_back(reinterpret_cast<const char*>(declaration), sizeof declaration);
}
