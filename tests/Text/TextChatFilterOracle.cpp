// For each input line "level unit unit ..." (hexadecimal UTF-16 units),
// prints the filtered line in the same form.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "Text/TextChatFilter.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        unsigned level, unit;
        in >> level;
        std::u16string text;
        while (in >> std::hex >> unit)
            text += char16_t(unit);
        ConstFilterChatApply(text.data(), level);
        for (char16_t c : text)
            std::printf(" %x", unsigned(c));
        std::printf("\n");
    }
    return 0;
}
