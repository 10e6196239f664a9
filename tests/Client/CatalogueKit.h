#pragma once
// The message catalogue of tools/game/ as the oracle of a module's format
// tables: every format of a module, by direction and id.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/Client/Char/CharTestUtil.h"

namespace catalogue {

using Key = std::pair<std::string, u32>;  // direction, id
using Formats = std::map<Key, std::vector<u32>>;

// `catalogue.py formats MODULE`: {id, descriptor words...} by key.
inline Formats Load(const std::string& module) {
    Formats out;
    for (const std::string& line :
         chartest::SplitLines(chartest::Run(chartest::Python("catalogue.py") + " formats " + module))) {
        std::istringstream in(line);
        std::string direction, name, word;
        u32 id = 0;
        in >> direction >> id >> name;
        std::vector<u32> words{id};
        while (in >> word)
            words.push_back(u32(std::stoul(word, nullptr, 16)));
        EXPECT_TRUE(out.emplace(Key{direction, id}, words).second) << line;
    }
    return out;
}

// Each entry equals its catalogue format, which is then taken off `oracle`.
template <class Def>
void ExpectTable(const char* direction, const Def* table, u32 count, Formats* oracle) {
    std::set<u32> seen;
    for (u32 i = 0; i < count; ++i) {
        const Def& d = table[i];
        const u32 id = d.format[0];
        SCOPED_TRACE(std::string(direction) + " " + std::to_string(id));
        EXPECT_TRUE(seen.insert(id).second) << "entered twice";
        auto it = oracle->find({direction, id});
        ASSERT_NE(it, oracle->end()) << "not in the catalogue";
        EXPECT_EQ(std::vector<u32>(d.format, d.format + d.words), it->second);
        oracle->erase(it);
    }
}

}  // namespace catalogue
