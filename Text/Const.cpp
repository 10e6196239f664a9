/*
 * Serves the built-in texts and the manifest id lists. A text request turns the system's code page
 * and language into a variant number, then falls back to English where that variant has no text.
 * Each manifest list is shared state with a flag beside it: until the list is set, callers get the
 * default ids. Setting a list replaces it as a whole, whether the ids come as an array or as text.
 */
#include "Text/Const.h"

#include <utility>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"

namespace {

// English, variant 0 (the only one so far): the patcher 0..26, the
// installer 27..41 (35, the default folder's parent, is this system's own),
// the crash dialog 42..51, the alert windows 52..60.
const char* const kEnglish[CONST_TXT_EMB_ROWS] = {
    "Korvanthel is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Korvanthel from its current location",
    "> Reinstall Korvanthel to its current location",
    "> Uninstall Korvanthel",
    "> Patch Korvanthel",
    "Repairing data archive...",
    "Unable To Connect\n\nKorvanthel is unable to connect to the Tolvanir network. Please verify "
    "that your Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Korvanthel to the specified directory. "
    "Please check that you have administrative access, that you have permission to install "
    "programs in the specified directory, and that there is sufficient space available on the "
    "drive.",
    "Unable To Open Archive File\n\nKorvanthel is unable to access its archive file %S. Please "
    "verify that this file is accessible and writeable, and that no other program is currently "
    "using it.",
    "Already Running\n\nKorvanthel is unable to start because another copy is already running on "
    "this computer, or because the application has insufficient rights to successfully detect "
    "whether another copy is already running on this computer.",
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
    "The location you've chosen to install Korvanthel is on a disk that doesn't have enough free "
    "space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location "
    "or free additional disk space to proceed with installation.",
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
    // 56: the start-up questions and graphics failures.
    "Do you want to continue?",
    "Korvanthel has detected that your System\u2019s Video Card is an unsupported hardware device. "
    "Please be certain that your Video Card meets the minimum system requirements to play "
    "Korvanthel as intended.",
    "Korvanthel has encountered an unrecoverable graphics driver error and must terminate.\n\n"
    "Clicking on the URL below will open a web page with more information.",
    "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an "
    "updated video driver.\n\nClick the URL below to open a web page with more information.",
    "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 "
    "and an updated video driver.\n\nClick the URL below to open a web page with more "
    "information.",
};

// Until the build's real lists are set: the dependency list alone.
const u32 kDefaultIds[] = {0x1001};

// The flag is kept apart from the contents because a list may be set and yet empty, which differs
// from the default.
std::vector<u32> s_lists[CONST_MANIFEST_LISTS];
bool s_set[CONST_MANIFEST_LISTS];

}  // namespace

// A language counts only together with the code-page class that belongs to it: class 1 with
// language 3 gives 3, but class 2 with language 3 gives 0, the English variant. Unknown classes
// and languages end at 0 as well, so the result stays within 0 to 10.
u32 ConstTxtEmbVariant(u32 codePageClass, u32 language) {
    switch (codePageClass) {
    case 1:
        return language >= 2 && language <= 5 ? language : 0;
    case 2:
        return language == 1 ? 1 : 0;
    case 3:
        return language == 6 ? 6 : 0;
    case 4:
        return language == 7 ? 7 : 0;
    case 5:
        return language == 8 ? 8 : 0;
    case 6:
        return language == 9 ? 9 : 0;
    case 7:
        return language == 10 ? 10 : 0;
    default:
        return 0;
    }
}

// variants[0] is returned without a test, so it must hold a text.
const char* ConstTxtEmbPick(const char* const variants[CONST_TXT_EMB_VARIANTS], u32 variant) {
    ASSERT(variant < CONST_TXT_EMB_VARIANTS);
    return variants[variant] ? variants[variant] : variants[0];
}

// The initializer fills entry 0 and leaves the other entries null, so whichever variant the system
// asks for, ConstTxtEmbPick returns the English row. Another language needs its row added to this
// array.
const char* ConstTxtEmbGet(u32 row) {
    ASSERT(row < CONST_TXT_EMB_ROWS);
    // Untranslated variants fall back to English.
    const char* const variants[CONST_TXT_EMB_VARIANTS] = {kEnglish[row]};
    return ConstTxtEmbPick(variants, ConstTxtEmbVariant(OsGetCodePageId(), OsGetDefaultLanguage()));
}

// The caller doesn't own the result. For a list that was set, it points into the stored vector, so
// a later change to that list can leave it dangling; fetch it again after a set.
const u32* ConstManifestGet(u32 list, u32* count) {
    if (list >= CONST_MANIFEST_LISTS)
        AssertFatal("list < CONST_MANIFEST_LISTS", "ConstManifest", __LINE__);
    ASSERT(count);
    // Tests the flag and not the size, so a list set to no ids is reported with a count of 0 and
    // not replaced by the default.
    if (!s_set[list]) {
        *count = u32(sizeof(kDefaultIds) / sizeof(kDefaultIds[0]));
        return kDefaultIds;
    }
    *count = u32(s_lists[list].size());
    return s_lists[list].data();
}

// A non-null pointer with count 0 sets an empty list. ids must not point into the same list, such
// as a result of ConstManifestGet, because vector::assign doesn't allow a source inside itself.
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

// Collects the ids in a local vector and stores them only after the whole text has passed, so a
// bad entry at the end still leaves the old list in force. Text with nothing but separators
// succeeds and sets an empty list.
bool ConstManifestSetText(u32 list, const char* text) {
    ASSERT(list < CONST_MANIFEST_LISTS);
    if (!text)
        return false;
    std::vector<u32> ids;
    const char* p = text;
    for (;;) {
        // Takes a whole run of separators at once, so "1001,, 1002" holds two ids and a trailing
        // comma is fine.
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            break;
        // The prefix is optional and changes nothing, as digits are hexadecimal either way: "1001"
        // and "0x1001" both give 4097. Reading p[1] is within the text because p[0] is not the
        // terminator.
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
            // Testing after each digit keeps value within 32 bits before the next multiplication,
            // so the 64-bit sum cannot overflow however long the number is. Leading zeros are
            // accepted.
            value = value * 16 + d;
            if (value > 0xFFFFFFFFull)
                return false;
        }
        // Refuses a bare "0x", a foreign character where an id should start, and the id 0.
        if (!digits || value == 0)
            return false;
        // An id must run up to a separator or the end of the text, so "10g" is refused and not
        // read as 0x10.
        if (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r' && *p != '\n')
            return false;
        ids.push_back(u32(value));
    }
    // The point of no return: nothing after it can fail, and the flag is raised only once the
    // contents are in place.
    s_lists[list] = std::move(ids);
    s_set[list] = true;
    return true;
}

u32 ConstManifestSize() {
    return CONST_MANIFEST_SIZE;
}

u32 ConstManifestProgramFileId() {
    return CONST_PROGRAM_FILE_ID;
}
