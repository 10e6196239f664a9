// The dependency table: which file id is the current version of each base id
// and which bases must be present with it. The list comes from the file
// servers, so it is checked whole before anything of it is used.
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Archive/Fc.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"

namespace {

struct DepRecord {
    u32 fileId;
    u32 first;  // index in s_ids
    u32 count;
};

CritSect s_lock;
std::unordered_map<u32, DepRecord> s_records;
std::vector<u32> s_order;  // base ids in the order of adding
std::vector<u32> s_ids;    // every dependency id, in file order

u32 Word(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Ids the client keeps itself, old-version slots and the dependency list's
// own bases never come from a list. The message-of-the-day profile (10) is
// server data whichever server brings it: file servers list it as a start file.
bool Forbidden(u32 id) {
    return id == 1 || id == 2 || id == 3 || (id & FC_OLD_VERSION_BIT) ||
           id == 0x1000 || id == FcBaseDependencies;
}

struct Parsed {
    u32 fileId;
    u32 baseId;
    u32 first;
    u32 count;
};

// Walks the words; the records point into `ids`.
u32 Parse(u32 size, const void* data, std::vector<Parsed>* out, std::vector<u32>* ids) {
    if (!data || size < 4)
        return FC_DEP_SHORT;
    const u8* p = static_cast<const u8*>(data);
    const u32 words = size / 4;
    if (Word(p) != 0)
        return FC_DEP_FIRST_WORD;
    u32 at = 1;
    while (at < words || (at == words && size % 4)) {
        if (words - at < 2)
            return FC_DEP_SHORT;
        const u32 fileId = Word(p + 4 * at), baseId = Word(p + 4 * (at + 1));
        if (!fileId)
            return FC_DEP_NO_FILE_ID;
        if (!baseId)
            return FC_DEP_NO_BASE_ID;
        at += 2;
        const u32 first = u32(ids->size());
        while (at < words && Word(p + 4 * at) != 0)
            ids->push_back(Word(p + 4 * at++));
        if (at >= words)
            return FC_DEP_UNTERMINATED;
        ++at;
        out->push_back({fileId, baseId, first, u32(ids->size()) - first});
    }
    return FC_DEP_OK;
}

// Checks what the plain format allows but the client must not accept.
u32 Validate(const std::vector<Parsed>& recs, const std::vector<u32>& ids) {
    std::unordered_map<u32, u32> index;  // base -> record
    for (u32 i = 0; i < recs.size(); ++i) {
        const Parsed& r = recs[i];
        if (Forbidden(r.baseId) || Forbidden(r.fileId))
            return FC_DEP_FORBIDDEN_ID;
        // Below its base the file would never count as present.
        if (r.fileId < r.baseId)
            return FC_DEP_FILE_ID_ORDER;
        if (!index.emplace(r.baseId, i).second)
            return FC_DEP_DUPLICATE_BASE;
    }
    for (const Parsed& r : recs)
        for (u32 k = 0; k < r.count; ++k) {
            const u32 dep = ids[r.first + k];
            if (Forbidden(dep))
                return FC_DEP_FORBIDDEN_ID;
            if (!index.count(dep))
                return FC_DEP_MISSING_DEPENDENCY;
        }
    // Depth-first colouring without recursion: 1 on the path, 2 finished.
    std::vector<u8> colour(recs.size(), 0);
    std::vector<std::pair<u32, u32>> stack;  // record, next dependency
    for (u32 start = 0; start < recs.size(); ++start) {
        if (colour[start])
            continue;
        colour[start] = 1;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            auto& [rec, next] = stack.back();
            if (next == recs[rec].count) {
                colour[rec] = 2;
                stack.pop_back();
                continue;
            }
            const u32 dep = index[ids[recs[rec].first + next++]];
            if (colour[dep] == 1)
                return FC_DEP_CYCLE;
            if (!colour[dep]) {
                colour[dep] = 1;
                stack.push_back({dep, 0});
            }
        }
    }
    return FC_DEP_OK;
}

}  // namespace

u32 FcDepInstall(u32 size, const void* data) {
    std::vector<Parsed> recs;
    std::vector<u32> ids;
    u32 error = Parse(size, data, &recs, &ids);
    if (!error)
        error = Validate(recs, ids);
    if (error)
        return error;
    CritSectLock lock(&s_lock);
    for (const Parsed& r : recs)
        if (s_records.count(r.baseId))
            return FC_DEP_DUPLICATE_BASE;  // a second list on top of the first
    const u32 offset = u32(s_ids.size());
    s_ids.insert(s_ids.end(), ids.begin(), ids.end());
    s_ids.shrink_to_fit();
    for (const Parsed& r : recs) {
        s_records.emplace(r.baseId, DepRecord{r.fileId, offset + r.first, r.count});
        s_order.push_back(r.baseId);
    }
    return FC_DEP_OK;
}

u32 FcDepParsePairs(u32 size, const void* data, TArray<FcPair>* out) {
    std::vector<Parsed> recs;
    std::vector<u32> ids;
    const u32 error = Parse(size, data, &recs, &ids);
    if (error)
        return error;
    for (const Parsed& r : recs)
        out->Push({r.fileId, r.baseId});
    return FC_DEP_OK;
}

void FcDepExpand(TArray<FcPair>* pairs, bool noDependencies) {
    struct Ref {
        u32 base;
        bool marked;
    };
    std::vector<Ref> stack;
    std::unordered_set<u32> output, expanding;
    std::vector<FcPair> order;
    {
        CritSectLock lock(&s_lock);
        for (u32 i = pairs->Count(); i-- > 0;) {
            const u32 base = (*pairs)[i].baseId;
            if (s_records.count(base))
                stack.push_back({base, noDependencies});
            // A base the list does not name is left out.
        }
        while (!stack.empty()) {
            const Ref ref = stack.back();
            stack.pop_back();
            const DepRecord& rec = s_records.at(ref.base);
            if (!ref.marked && rec.count && !output.count(ref.base)) {
                // Installed lists are acyclic; the guard keeps a bad table finite.
                if (!expanding.insert(ref.base).second)
                    continue;
                stack.push_back({ref.base, true});
                for (u32 k = 0; k < rec.count; ++k) {
                    const u32 dep = s_ids[rec.first + k];
                    if (s_records.count(dep) && !output.count(dep))
                        stack.push_back({dep, false});
                }
                continue;
            }
            expanding.erase(ref.base);
            if (output.insert(ref.base).second)
                order.push_back({rec.fileId, ref.base});
        }
    }
    pairs->Truncate(0);
    for (const FcPair& p : order)
        pairs->Push(p);
}

void FcDepAllPairs(TArray<FcPair>* out) {
    CritSectLock lock(&s_lock);
    for (u32 base : s_order)
        out->Push({s_records.at(base).fileId, base});
}

void FcDepClear() {
    CritSectLock lock(&s_lock);
    s_records.clear();
    s_order.clear();
    s_ids.clear();
}

u32 FcDepCount() {
    CritSectLock lock(&s_lock);
    return u32(s_order.size());
}
