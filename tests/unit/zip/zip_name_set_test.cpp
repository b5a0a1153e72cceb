// The names of one archive: each once, none twice by case.
#include "zip/zip_name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Entry {
    const char* name;
    bool folder;
};

// Only the last entry is under test: the ones before it must all be taken, and every case needs at
// least one entry.
struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* refusal; // in the last entry's refusal; null when all are taken
};

TEST(ZipNameSet, EachNameOnceAndNoneTwiceByCase) {
    // Files and folder entries are counted apart, so "d" and "d/" go together, and "d/x" does not
    // use up the entry "d/". Names are compared as cleaned paths: x/./a and x/b/../a are both x/a.
    // Case is also compared in parent folders, which is why Dir/a and dir/b clash although the
    // files differ. Letters beyond ASCII are matched by case when they are valid UTF-8; the single
    // bytes 0xC9 and 0xE9 are not, and stay distinct.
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
    // Every path colliding: the real names decide, never the hash.
    const ZipNameSet::HashStep collide = [](std::uint64_t, std::uint32_t) -> std::uint64_t {
        return 42;
    };
    // Both pairs must have one type for the braced list, which is why collide is declared as a
    // HashStep and not as auto.
    for (const auto& [step, stepName] :
         {std::pair(&ZipNameSet::fnvStep, "FNV-1a"), std::pair(collide, "one hash for all")})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + stepName);
            ZipNameSet names(step);
            for (std::size_t i = 0; i + 1 < c.entries.size(); ++i) {
                const ZipOutcome added = names.add(c.entries[i].name, c.entries[i].folder);
                ASSERT_TRUE(added) << added.cause();
            }
            const ZipOutcome taken = names.add(c.entries.back().name, c.entries.back().folder);
            // Has to come before the search below, which cannot take a null text.
            if (!c.refusal) {
                EXPECT_TRUE(taken) << taken.cause();
                continue;
            }
            ASSERT_FALSE(taken);
            EXPECT_EQ(taken.kind(), ZipStreamFailure::Duplicate);
            EXPECT_NE(taken.cause().find(c.refusal), std::string::npos) << taken.cause();
        }
}

TEST(ZipNameSet, ManyNamesInOneHashAreToldApartAndKeptAsPaths) {
    ZipNameSet names([](std::uint64_t, std::uint32_t) -> std::uint64_t { return 7; });
    for (int i = 0; i < 3000; ++i) { // past the table's first growth
        // The "/./" must vanish from the stored path: number 1234 goes in as d4/./f1234 and is
        // kept as d4/f1234.
        const ZipOutcome added =
            names.add("d" + std::to_string(i % 10) + "/./f" + std::to_string(i), false);
        ASSERT_TRUE(added) << added.cause();
    }
    // The ten folders d0 to d9 that these names imply are not counted.
    ASSERT_EQ(names.size(), 3000u);
    EXPECT_EQ(names.path(1234), "d4/f1234");
    // Gives "taken" or the refusal's text, so that both outcomes can be checked as strings.
    const auto refusal = [&](const std::string& name, bool folder) {
        const ZipOutcome added = names.add(name, folder);
        return added ? std::string("taken") : added.cause();
    };
    // The file x is new; the clash is between its folder and the d4 of the earlier names.
    EXPECT_NE(refusal("D4/x", false).find("<d4> and <D4>"), std::string::npos);
    EXPECT_NE(refusal("d9/F2999", false).find("differing only in case"), std::string::npos);
    // This entry is now in the set, which is what makes the same call on the next line a
    // duplicate.
    EXPECT_EQ(refusal("d9/f2999/", true), "taken") << "a folder entry of a file's name";
    EXPECT_NE(refusal("d9/f2999/", true).find("named twice"), std::string::npos);
}

} // namespace
