// A folder of 2,000 templates opened in the browser list (names with digit
// runs, a third not loadable on the agent, every file already read by the
// template service), beside the anchor: glibc's strverscmp sorting the same
// names with std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <string.h>
#include <unistd.h>

#include "Archive/InInstall.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

// Measures how long the templates list takes to open a folder of 2,000 files, next to a bare
// std::sort of the same names. BenchWorld sets up the frame system, the account and text services
// and a temporary documents folder, writes the files, then creates the list and opens the folder
// once as a warm-up. The fill benchmark then alternates Open, which is timed, with Up, which is
// not. World builds all this on first use, before the timed loop starts.
constexpr u32 kTemplates = 2000, kAgent = 5, kPrimary = 3;

u32 BenchRootProc(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

void BenchNoLoader(u32) {}

std::vector<std::string> BenchNames() {
    std::vector<std::string> names;
    // 7919 shares no factor with 2000, so the products modulo 2000 hit each number once, in
    // scrambled order, and the names stay distinct though the r part repeats. For i = 1 the name
    // is "Build 1919 r1", for i = 2 "Build 1838 r2".
    for (u32 i = 0; i < kTemplates; ++i)
        names.push_back("Build " + std::to_string((i * 7919) % kTemplates) + " r" + std::to_string(i % 17));
    return names;
}

struct BenchWorld {
    std::string docs;
    std::vector<std::string> names = BenchNames();
    FrHandle list = 0;
    u32 folder = 0;

    BenchWorld() {
        frtest::FrTestIoInit();
        frtest::InstallRecorder();
        FrFrameRecordCreate(nullptr, 0, 0, BenchRootProc, 0, nullptr);
        FrScreenSetSize(1600, 1200);
        const char16_t* faces[] = {u"Body"};
        const FrFontRange ranges[] = {{0, 0xFFFF}};
        FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
        AcctCliRegisterSlot();
        TextRegisterSlot();
        PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
        TextSetFileLoader(BenchNoLoader, TEXT_STRINGS_PER_FILE);

        // The process id keeps runs at the same time out of each other's folders. The variable is
        // set before InInitialize and before the template root is asked for.
        docs = (std::filesystem::temp_directory_path() / ("tl-tpl-bench-" + std::to_string(::getpid()))).string();
        ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
        InInitialize(nullptr, kInGameGuid);
        char16_t root[OS_MAX_PATH];
        AcctCliTemplateRootPath(0, root);
        const std::string big = OsWideToUtf8(root) + "/Big/";
        std::filesystem::create_directories(big);
        for (u32 i = 0; i < kTemplates; ++i) {
            AcctSkillTemplate t{};
            t.primary = i % 3 ? kPrimary : kPrimary + 1;
            TArray<char16_t> code;
            AcctCliTemplateEncodeSkills(&t, &code);
            std::ofstream(big + names[i] + ".txt", std::ios::binary) << OsWideToUtf8(code.Ptr());
        }

        // Static, so the table outlives the constructor, as TemplatesSetNeighbours is given its
        // address. It starts as a copy of the defaults, and only the entries below are replaced.
        static TemplatesNeighbours n = *TemplatesDefaultNeighbours();
        n.observing = [] { return 0u; };
        n.instanceType = [] { return 0u; };
        n.playerAgent = [] { return 0u; };
        n.primary = [](u32) { return kPrimary; };
        n.secondaryBits = [](u32) { return 0u; };
        TemplatesSetNeighbours(&n);
        list = FrFrameCreate(0, 0, 1, TemplatesList, 0, nullptr);
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, kAgent, 0);
        FrFrameSend(list, TEMPLATES_LIST_MSG_TYPE, 0, 0);
        // Walks the folders at the root and keeps the last cursor value that came with a hit. Big
        // is the one folder created here.
        for (u32 cursor = 0; AcctCliTemplateFolderNext(0, u"", &cursor);)
            folder = cursor;
        // The service reads each file once; later fills find it read.
        Open();
        // Leaves the list out of the folder, so the first timed Open starts from the same state as
        // the later ones.
        Up();
    }
    ~BenchWorld() {
        std::error_code ec;
        std::filesystem::remove_all(docs, ec);
    }
    void Open() {
        const TemplatesListSelection s{folder, 0};
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&s), 0);
        FrFrameSend(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    }
    // Sends the same pair of messages as Open, selection first, but with folder 0.
    void Up() {
        const TemplatesListSelection s{0, 0};
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&s), 0);
        FrFrameSend(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    }
};

BenchWorld& World() {
    static BenchWorld* w = new BenchWorld;  // lives until exit
    return *w;
}

void BM_TemplatesListFill2000(benchmark::State& state) {
    BenchWorld& w = World();
    for (auto _ : state) {
        w.Open();
        state.PauseTiming();
        w.Up();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTemplates);
}
BENCHMARK(BM_TemplatesListFill2000)->Unit(benchmark::kMillisecond);

void BM_StrverscmpSortAnchor(benchmark::State& state) {
    const std::vector<std::string> names = BenchNames();
    std::vector<const char*> order;
    for (auto _ : state) {
        state.PauseTiming();
        // Refilled off the clock on each pass, because sorting an already sorted vector would
        // measure something else. The pointers stay good as names outlives the loop.
        order.clear();
        for (const std::string& s : names)
            order.push_back(s.c_str());
        state.ResumeTiming();
        // Digit runs compare as numbers, so "Build 9" sorts before "Build 10", which strcmp would
        // reverse.
        std::sort(order.begin(), order.end(), [](const char* a, const char* b) { return ::strverscmp(a, b) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * kTemplates);
}
BENCHMARK(BM_StrverscmpSortAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
