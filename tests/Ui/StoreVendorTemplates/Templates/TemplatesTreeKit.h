#pragma once
// A template tree on disk for the window tests: a temporary documents
// folder the template service works on, its files written by the test, and
// a file layer that keeps the kits' archive streams while disk files go to
// the real disk.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "App/PrApi.h"
#include "Archive/InInstall.h"
#include "Base/os/FileDisk.h"
#include "Base/os/OsPath.h"
#include "Client/Account/AcctCli.h"
#include "tests/Base/os/OsTestInit.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"
#include "tests/ScopedEnv.h"

namespace templateskit {

// Archive streams stay with the kit's fake layer; files on disk go to the
// built-in layer, so the template service works on a real folder.
class DiskThrough : public FileLayer {
public:
    FileLayer* fake = nullptr;
    FileLayer* real = nullptr;
    std::set<const void*> ours;
    FileArchiveVolume* ArchiveOpen(const char16_t* p, u32 f, u32* e, FileProgressFn fn) override {
        return fake->ArchiveOpen(p, f, e, fn);
    }
    void ArchiveRelease(FileArchiveVolume* v) override { fake->ArchiveRelease(v); }
    bool HasStream(FileArchiveVolume* v, u32 id, u32 s) override { return fake->HasStream(v, id, s); }
    bool StreamOpen(FileArchiveVolume* v, u32 id, u32 s, u32 f, u32* t) override {
        return fake->StreamOpen(v, id, s, f, t);
    }
    void StreamRelease(FileArchiveVolume* v, u32 id, u32 s, u32* t) override { fake->StreamRelease(v, id, s, t); }
    bool StreamIsReady(FileArchiveVolume* v, u32 id, u32 s) override { return fake->StreamIsReady(v, id, s); }
    const void* StreamLock(FileArchiveVolume* v, u32 id, u32 s, u32* size) override {
        return fake->StreamLock(v, id, s, size);
    }
    void StreamWrite(FileArchiveVolume* v, u32 id, u32 s, const void* d, u32 size, u32 f, u32* t) override {
        fake->StreamWrite(v, id, s, d, size, f, t);
    }
    bool Delete(FileArchiveVolume* v, u32 id) override { return fake->Delete(v, id); }
    bool GetIdRange(FileArchiveVolume* v, u32 id, u32* lo, u32* hi) override { return fake->GetIdRange(v, id, lo, hi); }
    void SetAutoCommit(FileArchiveVolume* v, bool on) override { fake->SetAutoCommit(v, on); }
    FileDiskVolume* DiskOpen(const char16_t* p, u32 f, u32* e) override { return real->DiskOpen(p, f, e); }
    void DiskRelease(FileDiskVolume* v) override { real->DiskRelease(v); }
    bool DiskIsReady(FileDiskVolume* v) override { return real->DiskIsReady(v); }
    const void* DiskLock(FileDiskVolume* v, u32* size) override {
        const void* c = real->DiskLock(v, size);
        ours.insert(c);
        return c;
    }
    void DiskWrite(FileDiskVolume* v, const void* d, u32 size, bool safe) override { real->DiskWrite(v, d, size, safe); }
    bool DiskDelete(const char16_t* p, u32* e) override { return real->DiskDelete(p, e); }
    void Unlock(const void* c) override {
        if (ours.erase(c))
            real->Unlock(c);
        else
            fake->Unlock(c);
    }
};

// The documents folder and the preferences; Start after the kit's file
// layer is in place, end after the frames are gone.
struct DiskTree {
    // Of one length in every run: the lists show it.
    std::string root = [] {
        char name[32];
        std::snprintf(name, sizeof name, "tl-tpl-%08u", unsigned(::getpid()));
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    testenv::ScopedEnv env{"XDG_DOCUMENTS_DIR", root.c_str()};
    std::string docs;
    DiskThrough through;
    void Start(FileLayer* fake) {
        OsTestInit();
        through.real = FileDiskLayerGet();
        through.fake = fake;
        FileSetLayer(&through);
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
        char16_t folder[OS_MAX_PATH];
        InGetUserDocumentsFolder(folder, OS_MAX_PATH);
        docs = OsWideToUtf8(folder);
        // The dialog skin reads the preferences.
        static PrNeighbours pr = *PrDefaultNeighbours();
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
    }
    ~DiskTree() {
        PrSetNeighbours(nullptr);
        PrTestReset();
        InTestReset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A template file by its name below the type's root ("Arena/Build1").
    std::string File(u32 type, const std::string& rel) const {
        return docs + (type ? "/Templates/Equipment/" : "/Templates/Skills/") + rel + ".txt";
    }
    std::string Folder(u32 type, const std::string& rel) const {
        return docs + (type ? "/Templates/Equipment/" : "/Templates/Skills/") + rel;
    }
    static void Write(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void Skills(const std::string& rel, const AcctSkillTemplate& t) const {
        TArray<char16_t> code;
        AcctCliTemplateEncodeSkills(&t, &code);
        Write(File(0, rel), OsWideToUtf8(code.Ptr()));
    }
    void Equipment(const std::string& rel, const AcctEquipTemplate& t) const {
        TArray<char16_t> code;
        AcctCliTemplateEncodeEquipment(&t, &code);
        Write(File(1, rel), OsWideToUtf8(code.Ptr()));
    }
};

// The scripted world's neighbours with the template service's own entries,
// scan and reads; installed, and returned for more changes.
inline TemplatesNeighbours& UseTheService() {
    static TemplatesNeighbours n;
    n = TemplatesN();
    const TemplatesNeighbours& real = *TemplatesDefaultNeighbours();
    n.scan = real.scan;
    n.readSkills = real.readSkills;
    n.readEquipment = real.readEquipment;
    n.entryName = real.entryName;
    n.entryType = real.entryType;
    TemplatesSetNeighbours(&n);
    return n;
}

}  // namespace templateskit
