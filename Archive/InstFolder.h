#pragma once
// Choosing the installation folder: the default, a folder tree with an
// editable path, and the check that a folder can really take the install.
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Platform/PlatWindow.h"

struct InstFolderEntry {
    std::u16string name;
    std::u16string path;  // empty for places that are no folder
    bool hasChildren;
};

// Where the tree's folders come from: the file system in the program, a
// fake in tests.
class InstFolderProvider {
public:
    virtual ~InstFolderProvider() = default;
    // The children of a folder, in the order they show; an empty path is
    // the top of the tree.
    virtual std::vector<InstFolderEntry> Children(const std::u16string& path) = 0;
};
// Home and the root folder at the top; visible sub-folders by name below.
InstFolderProvider* InstFileSystemFolders();

// The dialog's state; a view shows it and calls the operations.
class InstFolderDialog {
public:
    struct Item {
        InstFolderEntry entry;
        i32 parent;  // -1 at the top
        std::vector<u32> children;
        bool filled;
        bool expandable;
    };
    InstFolderDialog(InstFolderProvider* provider, const char16_t* initialPath, PlatWnd owner);
    const std::vector<Item>& Items() const { return m_items; }
    std::vector<u32> TopItems() const;
    // Fills the item's level the first time it opens.
    void Expand(u32 item);
    void Select(u32 item);
    std::u16string edit;
    // Validates the edit: a usable folder closes the dialog with 1.
    void Ok();
    void Cancel();
    bool closed = false;
    u32 result = 0;

private:
    void Fill(i32 parent, const std::u16string& path);
    InstFolderProvider* m_provider;
    std::u16string m_initial;
    PlatWnd m_owner;
    std::vector<Item> m_items;
};

// A message box owned by owner (null: the current window) through the view
// set below; logged when there is none.
void InstShowMessage(PlatWnd owner, const char16_t* text, const char16_t* caption);
// Makes folder (UTF-8, absolute) and its missing parents; created gets the
// ones made, deepest first, even on failure. 0 or the error code.
u32 InstMakeFolders(const std::string& folder, std::vector<std::string>* created);

void InGetDefaultInstallFolder(u32 size, char16_t* out);
// 1 when a usable folder was confirmed (path replaced), 0 when cancelled or
// when no view can show the dialog.
u32 InChooseInstallFolder(u32 size, char16_t* path);
// 1 when the folder can take the install (path becomes its full form); else
// the user is told why and 0.
u32 InValidateInstallFolder(PlatWnd owner, u32 size, char16_t* path);

// The view that runs the dialog until it closes.
void InstSetFolderDialogView(void (*run)(InstFolderDialog* dialog));
void InstSetMessageBox(void (*show)(PlatWnd owner, const char16_t* text, const char16_t* caption));
void InstSetFolderProvider(InstFolderProvider* provider);
// Test hook: free bytes every folder reports (~0ull: the real ones).
void InstTestSetDiskFree(u64 bytes);
