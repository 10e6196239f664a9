/*
 * Orders the items of the browser list and edits its folder path in place, in buffers the caller
 * owns; the closing backslash written on opening a folder is what going up relies on.
 */
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlTextSelectable.h"

int TemplatesListCompare(const TemplatesListKey& a, const TemplatesListKey& b) {
    if (a.isTemplate != b.isTemplate)
        return a.isTemplate ? 1 : -1;
    if (!a.isTemplate && a.parent != b.parent)
        return a.parent ? -1 : 1;
    // Both items are of the same kind by now, so folders skip this and go on to their names.
    if (a.isTemplate && a.notLoadable != b.notLoadable)
        return a.notLoadable ? 1 : -1;
    return CtlTextCompareNatural(a.name ? a.name : u"", b.name ? b.name : u"");
}

bool TemplatesFolderPathOpen(char16_t (&path)[TEMPLATE_FOLDER_PATH_CHARS], const char16_t* folder) {
    u64 length = 0;
    while (folder[length])
        ++length;
    // The folder, its backslash and the terminator.
    if (length + 2 > TEMPLATE_FOLDER_PATH_CHARS) {
        LogPrintfA(2, "Templates: a folder path of %llu characters is too long to open", (unsigned long long)length);
        return false;
    }
    for (u64 i = 0; i < length; ++i)
        path[i] = folder[i];
    path[length] = u'\\';
    path[length + 1] = 0;
    return true;
}

void TemplatesFolderPathUp(char16_t (&path)[TEMPLATE_FOLDER_PATH_CHARS]) {
    u32 length = 0;
    while (length < TEMPLATE_FOLDER_PATH_CHARS && path[length])
        ++length;
    // The closing backslash is dropped first, or the next loop would stop at once: "a\b\" becomes
    // "a\b", then "a\".
    if (length && path[length - 1] == u'\\')
        --length;
    while (length && path[length - 1] != u'\\')
        --length;
    if (!length)
        path[length++] = u'\\';
    path[length] = 0;
}
