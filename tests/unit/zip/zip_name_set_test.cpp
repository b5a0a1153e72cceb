// The names of one archive: each once, none twice by case.
#include "zip/zip_name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Entry {
    const char* name;
    bool folder;
};

struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* refusal; // in the last entry's refusal; null when all are taken
};

TEST(ZipNameSet, EachNameOnceAndNoneTwiceByCase) {
    const Case cases[] = {
        {"distinct", {{"a.txt", false}, {"b/a.txt", false}, {"b/", true}}, nullptr},
        {"a folder after its files", {{"d/x", false}, {"d/", true}, {"d/y", false}}, nullptr},
        {"a file and a folder entry of one name", {{"d", false}, {"d/", true}}, nullptr},
        {"a file twice", {{"a.txt", false}, {"a.txt", false}}, "entry <a.txt> named twice"},
        {"a folder entry twice", {{"d/", true}, {"d/", true}}, "entry <d/> named twice"},
        {"one file by two spellings", {{"x/./a", false}, {"x/b/../a", false}}, "named twice"},
        {"two files by case", {{"a.TXT", false}, {"a.txt", false}}, "differing only in case"},
        {"two folders by case", {{"Dir/a", false}, {"dir/b", false}}, "<Dir> and <dir>"},
        {"Latin-1 by case",
         {{"\xc3\x89t\xc3\xa9", false}, {"\xc3\xa9t\xc3\xa9", false}},
         "differing only in case"},
        {"Cyrillic by case", {{"\xd0\x9f", false}, {"\xd0\xbf", false}}, "differing only in case"},
        {"Greek by case", {{"\xce\xa9", false}, {"\xcf\x89", false}}, "differing only in case"},
        {"bytes of a code page stay apart", {{"\xc9t\xe9", false}, {"\xe9t\xe9", false}}, nullptr},
        {"separators of both kinds", {{"a\\b", false}, {"A/b", false}}, "differing only in case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipNameSet names;
        std::string why;
        for (std::size_t i = 0; i + 1 < c.entries.size(); ++i)
            ASSERT_TRUE(names.add(c.entries[i].name, c.entries[i].folder, why)) << why;
        const bool taken = names.add(c.entries.back().name, c.entries.back().folder, why);
        if (!c.refusal) {
            EXPECT_TRUE(taken) << why;
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
}

} // namespace
