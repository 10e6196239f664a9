/*
 * Keeps a registry of keys and typed values in two text files, one per root, in a single folder.
 * Every operation goes through WithTree, which locks the folder, reads and parses the whole file,
 * runs the operation on the tree and, after a change, writes the file anew. No tree is kept
 * between calls, so changes by other processes are seen at the next call. Lookups use case-folded
 * names, while the spelling as written is stored beside them.
 */
#include "Platform/PlatRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>

namespace {

// Guards the folder name and the read-only flags between threads. The files themselves are guarded
// by the lock taken in WithTree.
std::mutex s_folderLock;
std::string s_folder;
// Index 0 is the machine root, 1 the user root.
bool s_readOnly[2] = {false, false};

// Only the field that matches type carries data; the other keeps its empty or zero default, which
// PlatRegRead hands out as it is.
struct Value {
    std::u16string name;
    PlatRegType type = kPlatRegNone;
    std::u16string text;
    uint32_t dword = 0;
};

// The path keeps its written spelling. It has the same length as the folded path used as map key,
// and PlatRegEnumKey relies on that.
struct Key {
    std::u16string path;
    std::map<std::u16string, Value> values;  // by folded name
};

using Tree = std::map<std::u16string, Key>;  // by folded path

// Folds ASCII and the Latin-1 capitals, whose small letters lie 0x20 higher: 0xC0 becomes 0xE0.
// 0xD7 is the multiplication sign and has no small form. Letters beyond Latin-1 stay
// case-sensitive. Changing this changes which stored names count as equal.
char16_t Fold(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string FoldAll(const std::u16string& s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = Fold(c);
    return out;
}

// Drops empty parts so "A\\B\" and "A\B" name one key. Empty: no valid key.
std::u16string Normalise(const std::u16string& path) {
    std::u16string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string::npos)
            j = path.size();
        if (j > i) {
            if (!out.empty())
                out += u'\\';
            out.append(path, i, j - i);
        }
        i = j + 1;
    }
    return out;
}

// Printable ASCII stays; everything else and the separators become %XXXX.
std::string Escape(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c > 0x20 && c < 0x7F && c != u'%' && c != u'=') {
            out += static_cast<char>(c);
        } else {
            // Holds the percent sign, four hex digits and the terminator; a 16-bit unit never
            // needs more digits. "a=b" is written as "a%003Db".
            char buf[6];
            std::snprintf(buf, sizeof(buf), "%%%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Reverses Escape and also takes lower-case hex digits. False means a broken escape, and out then
// holds only the part decoded so far.
bool Unescape(const std::string& s, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out->push_back(static_cast<unsigned char>(s[i]));
            continue;
        }
        // All four digits must be present: "%0041" has size 5, so at i = 0 the last digit, at
        // index 4, still fits.
        if (i + 4 >= s.size())
            return false;
        unsigned v = 0;
        for (size_t k = 1; k <= 4; ++k) {
            char h = s[i + k];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<unsigned>(h - '0');
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<unsigned>(h - 'A' + 10);
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<unsigned>(h - 'a' + 10);
            else
                return false;
        }
        out->push_back(static_cast<char16_t>(v));
        i += 4;
    }
    return true;
}

// The first variable that is set and not empty wins. Without HOME the path is relative to the
// working directory.
std::string DefaultFolder() {
    if (const char* dir = std::getenv("TL_REGISTRY_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tolvanir/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/tolvanir/registry";
}

// Makes each level in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the empty name
// before a leading slash.
bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file, so the end result has to be checked for
    // being a folder.
    struct stat st{};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RootFile(PlatRegRoot root) {
    return PlatRegGetFolder() + (root == PlatRegRoot::Machine ? "/machine.reg" : "/user.reg");
}

// Reads one record per line: K opens a key, and the S and D lines after it add string and number
// values to that key. A key met twice is merged under its later spelling, and a repeated value
// name keeps the last value. The "TLREG 1" heading has no space in second place and so is skipped
// like a malformed line.
void Parse(const std::string& text, Tree* tree) {
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 2 || line[1] != ' ')
            continue;  // malformed lines are skipped
        std::string body = line.substr(2);
        if (line[0] == 'K') {
            std::u16string path;
            // Cleared first, so the values under an unreadable key line are dropped rather than
            // added to the key before it.
            current = nullptr;
            if (!Unescape(body, &path) || (path = Normalise(path)).empty())
                continue;
            Key& key = (*tree)[FoldAll(path)];
            key.path = path;
            current = &key;
            continue;
        }
        if (!current || (line[0] != 'S' && line[0] != 'D'))
            continue;
        // Escape turns "=" inside names into %003D, so the first one found is the separator. An
        // empty name is accepted.
        size_t eq = body.find('=');
        Value v;
        if (eq == std::string::npos || !Unescape(body.substr(0, eq), &v.name))
            continue;
        std::string data = body.substr(eq + 1);
        if (line[0] == 'S') {
            if (!Unescape(data, &v.text))
                continue;
            v.type = kPlatRegString;
        } else {
            char* stop = nullptr;
            errno = 0;
            unsigned long n = std::strtoul(data.c_str(), &stop, 16);
            // Refuses an empty number, trailing text and anything above 32 bits, which unsigned
            // long can hold on 64-bit systems.
            if (data.empty() || *stop || errno || n > 0xFFFFFFFFul)
                continue;
            v.type = kPlatRegDword;
            v.dword = static_cast<uint32_t>(n);
        }
        current->values[FoldAll(v.name)] = v;
    }
}

// Writes keys in folded order, so the same tree gives the same bytes as long as its spellings do
// not change. A number of 1000 becomes "000003E8", which Parse reads back as hex.
std::string Serialise(const Tree& tree) {
    std::string out = "TLREG 1\n";
    for (const auto& [folded, key] : tree) {
        out += "K " + Escape(key.path) + "\n";
        for (const auto& [vf, v] : key.values) {
            if (v.type == kPlatRegString) {
                out += "S " + Escape(v.name) + "=" + Escape(v.text) + "\n";
            } else {
                char buf[16];
                std::snprintf(buf, sizeof(buf), "%08X", static_cast<unsigned>(v.dword));
                out += "D " + Escape(v.name) + "=" + buf + "\n";
            }
        }
    }
    return out;
}

bool ReadAll(const std::string& file, std::string* text) {
    text->clear();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as an empty store, so the first write can start from an empty tree.
    if (fd < 0)
        return errno == ENOENT;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        text->append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

// Readers see either the old file or the new one, as the rename swaps them in one step. The fixed
// temporary name works because WithTree admits one writer at a time.
bool WriteAtomically(const std::string& file, const std::string& text) {
    std::string temp = file + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave an empty store under the
    // real name.
    bool ok = fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Runs op on the root's tree under the store's folder lock; a changed tree is
// written back. False when the store cannot be read or written.
bool WithTree(PlatRegRoot root, bool write, const std::function<bool(Tree*)>& op) {
    // The braces matter: the mutex must be released before PlatRegGetFolder takes it again, since
    // std::mutex is not recursive.
    if (write) {
        std::lock_guard<std::mutex> lock(s_folderLock);
        if (s_readOnly[root == PlatRegRoot::Machine ? 0 : 1])
            return false;
    }
    const std::string folder = PlatRegGetFolder();
    // Only a write creates the folder; a read of a store that does not exist just fails below.
    if (write ? !MakeFolders(folder) : false)
        return false;
    const std::string file = RootFile(root);
    // The folder itself is the lock: no lock file is left behind, and the
    // store's files are replaced by renames under it.
    int lockFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0)
        return false;  // nothing was ever written, or no access
    // A flock belongs to the opened descriptor, and each call opens its own, so threads of this
    // process exclude each other as well. For the same reason op must not start a write through
    // this store: it would wait for the lock its own caller holds.
    while (flock(lockFd, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
    std::string text;
    Tree tree;
    bool ok = ReadAll(file, &text);
    if (ok) {
        Parse(text, &tree);
        // For a write, true means the tree changed; for a read, it means the item was found. False
        // skips the file write and becomes the result either way.
        bool changed = op(&tree);
        if (write && changed)
            ok = WriteAtomically(file, Serialise(tree));
        else
            ok = changed;
    }
    close(lockFd);  // releases the lock
    return ok;
}

}  // namespace

// Null or an empty text brings back the default, worked out from the environment at the next use.
void PlatRegSetFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(s_folderLock);
    s_folder = folder ? folder : "";
}

void PlatRegSetReadOnly(PlatRegRoot root, bool readOnly) {
    std::lock_guard<std::mutex> lock(s_folderLock);
    s_readOnly[root == PlatRegRoot::Machine ? 0 : 1] = readOnly;
}

std::string PlatRegGetFolder() {
    std::lock_guard<std::mutex> lock(s_folderLock);
    // The default is worked out once and kept, so later changes to the environment have no effect
    // until the folder is set again.
    if (s_folder.empty())
        s_folder = DefaultFolder();
    return s_folder;
}

bool PlatRegKeyExists(PlatRegRoot root, const std::u16string& key) {
    const std::u16string path = FoldAll(Normalise(key));
    if (path.empty())
        return false;
    return WithTree(root, false, [&](Tree* tree) { return tree->count(path) != 0; });
}

// Creates every missing parent too: "A\B\C" adds "A", "A\B" and "A\B\C". Keys already there keep
// their spelling and values. The operation reports a change even when nothing was missing, so the
// call succeeds but still rewrites the file.
bool PlatRegCreateKey(PlatRegRoot root, const std::u16string& key) {
    const std::u16string path = Normalise(key);
    if (path.empty())
        return false;
    return WithTree(root, true, [&](Tree* tree) {
        for (size_t i = 0; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == u'\\') {
                std::u16string part = path.substr(0, i);
                Key& k = (*tree)[FoldAll(part)];
                if (k.path.empty())
                    k.path = part;
            }
        }
        return true;
    });
}

bool PlatRegDeleteKey(PlatRegRoot root, const std::u16string& key) {
    const std::u16string path = FoldAll(Normalise(key));
    if (path.empty())
        return false;
    return WithTree(root, true, [&](Tree* tree) {
        auto it = tree->find(path);
        if (it == tree->end())
            return false;
        const std::u16string prefix = path + u'\\';
        // Looks for the first path at or after "a\" instead of the next entry, because "a b" sorts
        // between "a" and "a\b" without being a sub key.
        auto child = tree->lower_bound(prefix);
        if (child != tree->end() && child->first.compare(0, prefix.size(), prefix) == 0)
            return false;  // has sub keys
        tree->erase(it);
        return true;
    });
}

// Sub keys are numbered from 0 in folded order, so creating or deleting one shifts the indexes of
// those after it.
bool PlatRegEnumKey(PlatRegRoot root, const std::u16string& key, uint32_t index, std::u16string* name) {
    const std::u16string path = FoldAll(Normalise(key));
    if (path.empty())
        return false;
    bool found = false;
    WithTree(root, false, [&](Tree* tree) {
        if (tree->count(path) == 0)
            return false;
        // Sub keys come from every deeper path, so a file that lacks a
        // parent's own line still lists it.
        const std::u16string prefix = path + u'\\';
        std::map<std::u16string, std::u16string> children;  // folded -> written
        for (auto it = tree->lower_bound(prefix); it != tree->end() && it->first.compare(0, prefix.size(), prefix) == 0;
             ++it) {
            // Cuts out the part right below the key: for "a\b\c" under "a" the prefix is 2 long
            // and the next separator is at 3, giving length 1 and "b". The same offsets fit the
            // written path, as folding keeps lengths.
            const size_t end = it->first.find(u'\\', prefix.size());
            const size_t length = (end == std::u16string::npos ? it->first.size() : end) - prefix.size();
            // emplace keeps the first spelling, which is that of the sub key's own line when there
            // is one, as it sorts before its deeper paths.
            children.emplace(it->first.substr(prefix.size(), length), it->second.path.substr(prefix.size(), length));
        }
        if (index >= children.size())
            return false;
        auto child = children.begin();
        std::advance(child, index);
        if (name)
            *name = child->second;
        found = true;
        return true;
    });
    return found;
}

// Returns kPlatRegNone when the value is missing and also when the store cannot be read; text and
// dword are then left alone. When the value is found both are set, so reading a number empties
// text. Either pointer may be null.
PlatRegType PlatRegRead(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                        std::u16string* text, uint32_t* dword) {
    const std::u16string path = FoldAll(Normalise(key));
    PlatRegType type = kPlatRegNone;
    WithTree(root, false, [&](Tree* tree) {
        auto k = tree->find(path);
        if (k == tree->end())
            return false;
        auto v = k->second.values.find(FoldAll(name));
        if (v == k->second.values.end())
            return false;
        type = v->second.type;
        if (text)
            *text = v->second.text;
        if (dword)
            *dword = v->second.dword;
        return true;
    });
    return type;
}

namespace {
// The key must already exist, as none is created here. An existing value is replaced whole, with
// its type and the spelling of its name.
bool WriteValue(PlatRegRoot root, const std::u16string& key, const Value& value) {
    const std::u16string path = FoldAll(Normalise(key));
    return WithTree(root, true, [&](Tree* tree) {
        auto k = tree->find(path);
        if (k == tree->end())
            return false;
        k->second.values[FoldAll(value.name)] = value;
        return true;
    });
}
}  // namespace

bool PlatRegWriteString(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                        const std::u16string& text) {
    return WriteValue(root, key, Value{name, kPlatRegString, text, 0});
}

bool PlatRegWriteDword(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                       uint32_t value) {
    return WriteValue(root, key, Value{name, kPlatRegDword, {}, value});
}

bool PlatRegDeleteValue(PlatRegRoot root, const std::u16string& key, const std::u16string& name) {
    const std::u16string path = FoldAll(Normalise(key));
    return WithTree(root, true, [&](Tree* tree) {
        auto k = tree->find(path);
        // Erasing nothing gives false, which leaves the file untouched and tells the caller the
        // value was not there.
        return k != tree->end() && k->second.values.erase(FoldAll(name)) != 0;
    });
}
