// Any file content in a template file is read without a fault: a code is
// loaded (and saves and loads again to the same template), anything else is
// refused with result 0 or, beyond the size of a code, 2.
// Seeds: tools/account/template_files.py seeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Archive/InInstall.h"
#include "Base/os/ExeIo.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextContext.h"

namespace {

// The documents folder inside the temporary directory, without a final slash. Setup fills it once;
// Write and LoadOne build their paths from it.
std::string s_docs;

bool Setup() {
    ExeIoInit();
    const std::string temp = (std::filesystem::temp_directory_path() / "tl-acct-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy with its own
    // terminator.
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back(0);
    if (!mkdtemp(pattern.data()))
        std::abort();
    // Set before InInitialize and the folder query, so that the lookup leads to the temporary
    // directory and not to the user's own documents.
    setenv("XDG_DOCUMENTS_DIR", pattern.data(), 1);
    InInitialize(nullptr, kInGameGuid);
    char16_t docs[OS_MAX_PATH];
    InGetUserDocumentsFolder(docs, OS_MAX_PATH);
    s_docs = OsWideToUtf8(docs);
    // Removes the parent of the documents folder at exit, which relies on that folder lying one
    // level inside the directory made above.
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(s_docs).parent_path()); });
    AgWorldRegisterSlot();
    TextRegisterSlot();
    ItCliRegisterSlot();
    AcctCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    return true;
}

// An id of 0 means that the scan listed nothing.
u32 FirstId(u32 kind) {
    u32 cursor = 0;
    return AcctCliTemplateNext(kind, 0, &cursor) ? cursor : 0;
}

void Write(const std::string& rel, const uint8_t* data, size_t size) {
    const std::filesystem::path path = s_docs + "/" + rel;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // scan opens it. Earlier content is cut off.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Runs one template kind through scan, load, save and reload. The load and save functions must
// belong to the given kind, which also selects the folder.
template <class T>
void LoadOne(u32 kind, size_t size, u32 (*load)(u32, T*, u32*), u32 (*save)(u32, const char16_t*, const T*, u32*)) {
    AcctCliTemplateScan(kind);
    // The scan goes by file names, so F.txt must be listed whatever its content is.
    const u32 id = FirstId(kind);
    if (!id)
        std::abort();
    T t;
    // 9 is no valid result, so a load that forgets to write one fails the range check below.
    u32 result = 9;
    const u32 ok = load(id, &t, &result);
    // Success and the done result must agree, a load never reports a bad name, and an oversized
    // file must give exactly 2.
    if (ok != (result == ACCTCLI_TEMPLATE_DONE) || result > ACCTCLI_TEMPLATE_DONE ||
        result == ACCTCLI_TEMPLATE_BAD_NAME || (size > ACCTCLI_TEMPLATE_FILE_MAX && result != 2))
        std::abort();
    if (ok) {
        if (!save(0, u"Again", &t, &result))
            std::abort();
        T back;
        // The saved record keeps the data: the file must decode to it too.
        AcctCliTemplateUnload(kind);
        AcctCliTemplateScan(kind);
        // The id is looked up by name, since the scan after the unload hands out ids anew.
        u32 again = 0;
        for (u32 c = 0; AcctCliTemplateNext(kind, 0, &c);)
            if (std::u16string(AcctCliTemplateName(c)) == u"Again")
                again = c;
        // The comparison covers the whole structure, so unused array elements must come back equal
        // as well.
        if (!again || !load(again, &back, &result) || std::memcmp(&t, &back, sizeof t))
            std::abort();
        // Again.txt must be gone before the next input, or FirstId could pick it instead of F.txt.
        std::filesystem::remove(s_docs + (kind ? "/Templates/Equipment/Again.txt" : "/Templates/Skills/Again.txt"));
    }
    // A kind that is already scanned ignores another scan, so without this the next input would
    // meet the old record.
    AcctCliTemplateUnload(kind);
}

}  // namespace

// Each seed of the file: a 4-byte little-endian length and the content.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::ifstream in(TEMPLATE_FUZZ_SEEDS, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 4 <= all.size();) {
        u32 n;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        // Compares with the bytes left instead of adding n to at. An entry cut short ends the
        // reading, and the seeds before it are kept.
        if (n > all.size() - at)
            break;
        seeds->push_back(all.substr(at, n));
        at += n;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    // Both kinds get the same bytes, so a code of one kind is also tried as the other.
    Write("Templates/Skills/F.txt", data, size);
    Write("Templates/Equipment/F.txt", data, size);
    LoadOne<AcctSkillTemplate>(0, size, AcctCliLoadSkillTemplate, AcctCliSaveSkillTemplate);
    LoadOne<AcctEquipTemplate>(1, size, AcctCliLoadEquipmentTemplate, AcctCliSaveEquipmentTemplate);
    TextBuffersRecycle();
    return 0;
}
