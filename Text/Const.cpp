#include "Text/Const.h"

#include <utility>
#include <vector>

#include "Base/rtl/Assert.h"

namespace {

// English (the only variant so far): the patcher 0..26, the installer
// 27..41, the crash dialog 42..51, the alert windows 52..55.
const char* const kEnglish[CONST_TXT_EMB_ROWS] = {
    "Korvanthel is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Korvanthel from its current location",
    "> Reinstall Korvanthel to its current location",
    "> Uninstall Korvanthel",
    "> Patch Korvanthel",
    "Repairing data archive...",
    "Unable To Connect\n"
    "Korvanthel could not reach the download server. Please check that your computer is "
    "connected to the Internet and that no firewall blocks Korvanthel, then try again.",
    "Unable To Install\n"
    "Korvanthel could not be installed. Please make sure that you have the access rights to "
    "write to the installation folder and that the disk has enough free space.",
    "Unable To Open Archive File\n"
    "Korvanthel could not open its data archive \"%S\". Please make sure that the file is not "
    "in use by another program and that you have the access rights to read and write it.",
    "Already Running\n"
    "Another copy of Korvanthel is already running on this computer and did not answer. "
    "Please close it before starting Korvanthel again.",
    "Change...",
    "OK",
    "Connecting to Tolvanir",
    "Connecting to Tolvanir...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    // 27: the installer's texts.
    "Korvanthel",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "Korvanthel",
    "Korvanthel Web Site",
    "Korvanthel Support Web Site",
    "https://www.korvanthel.example/",
    "https://support.korvanthel.example/",
    "The installation needs %u MB of free space; only %u MB are available.",
    "Uninstall Successful",
    // 42: the crash dialog's texts.
    "&Send report to Tolvanir",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, "
    "your help can help prevent this error from occurring in the future by reporting the error "
    "to Tolvanir. Please press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address "
    "will not be used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Tolvanir. Your help is appreciated!",
    "An error prevented your email from being sent to Tolvanir!",
    "Cancel send:%u",
    "Sho&w details >>",
    // 52: the alert windows.
    "Korvanthel",
    "Yes",
    "No",
    "OK",
    "",
    "",
    "",
    "",
    "",
};

// Until the build's real lists are set: the dependency list alone.
const u32 kDefaultIds[] = {0x1001};

std::vector<u32> s_lists[CONST_MANIFEST_LISTS];
bool s_set[CONST_MANIFEST_LISTS];

}  // namespace

const char* ConstTxtEmbGet(u32 row) {
    ASSERT(row < CONST_TXT_EMB_ROWS);
    return kEnglish[row];
}

const u32* ConstManifestGet(u32 list, u32* count) {
    ASSERT(list < CONST_MANIFEST_LISTS && count);
    if (!s_set[list]) {
        *count = u32(sizeof(kDefaultIds) / sizeof(kDefaultIds[0]));
        return kDefaultIds;
    }
    *count = u32(s_lists[list].size());
    return s_lists[list].data();
}

void ConstManifestSet(u32 list, const u32* ids, u32 count) {
    ASSERT(list < CONST_MANIFEST_LISTS);
    if (!ids) {
        s_set[list] = false;
        s_lists[list].clear();
        return;
    }
    s_lists[list].assign(ids, ids + count);
    s_set[list] = true;
}

bool ConstManifestSetText(u32 list, const char* text) {
    ASSERT(list < CONST_MANIFEST_LISTS);
    if (!text)
        return false;
    std::vector<u32> ids;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            break;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        u64 value = 0;
        u32 digits = 0;
        for (;; ++p, ++digits) {
            const char c = *p;
            u32 d;
            if (c >= '0' && c <= '9')
                d = u32(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = u32(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = u32(c - 'A' + 10);
            else
                break;
            value = value * 16 + d;
            if (value > 0xFFFFFFFFull)
                return false;
        }
        if (!digits || value == 0)
            return false;
        if (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r' && *p != '\n')
            return false;
        ids.push_back(u32(value));
    }
    s_lists[list] = std::move(ids);
    s_set[list] = true;
    return true;
}

u32 ConstManifestProgramFileId() {
    return CONST_PROGRAM_FILE_ID;
}
