// The server recipes of tools/server-recipes/ (nginx, Apache httpd, Caddy from Debian's
// packages) serving a site that tools/publish wrote: a first install of a line takes the
// whole zip, a patch update of the installed line only the changed entries; the headers
// the recipes promise (ranges, validators, no compression, cache times) are checked with
// curl.
#include "patch_fixture.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/recipe_server.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::RecipeKind;
using test_support::RecipeServer;

namespace launcher_test {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class ServerRecipe : public PatchTest, public ::testing::WithParamInterface<RecipeKind> {
protected:
    void SetUp() override {
        if (test_support::installedRecipeProgram(GetParam()).empty())
            GTEST_SKIP() << test_support::recipeProgram(GetParam())
                         << " is not installed: scripts/install-deps installs it";
        publishBuild("0.2.0", oldBuild());
        publishBuild("0.2.1", newBuild());
        // Apache's workers run as another user: the site must be readable by it.
        for (fs::path folder = m_site; folder.has_parent_path() && folder != "/";
             folder = folder.parent_path())
            fs::permissions(folder, fs::add_perms | fs::others_read | fs::others_exe);
        m_recipe = std::make_unique<RecipeServer>(
            GetParam(), m_site, fs::path(m_server->caFile()).parent_path().string());
    }

    // The response headers of `path` (lower case), asked for with gzip accepted.
    std::string headersOf(const std::string& path, const std::string& range = "") const {
        std::vector<std::string> argv{"curl",     "-sS",
                                      "-o",       "/dev/null",
                                      "-D",       "-",
                                      "--cacert", m_server->caFile(),
                                      "-H",       "Accept-Encoding: gzip, deflate, br"};
        if (!range.empty())
            argv.insert(argv.end(), {"-H", "Range: " + range});
        argv.push_back(m_recipe->url(path));
        const test_support::ProcessResult result = test_support::runProcess(argv);
        EXPECT_EQ(result.status, 0) << result.output;
        return lowered(result.output);
    }

    std::unique_ptr<RecipeServer> m_recipe;
};

TEST_P(ServerRecipe, AFirstInstallAndAPatchUpdateWorkAgainstThePublishedSite) {
    publishPatchLine(m_recipe->url("tavrik-0.2.1.zip"),
                     patchAttributes(m_recipe->url("tavrik-0.2.1.files")));

    // A first install: no line yet, the whole zip.
    const RunResult first = runLauncher();
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out.find("patchSoftware:"), std::string::npos) << first.out;
    for (const auto& [name, file] : newBuild())
        EXPECT_EQ(read_file(line() + "/" + name), file.content) << name;
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));

    // A patch update of the installed 0.2.0: the file list, then the changed entries.
    fs::remove_all(line());
    installBuild(oldBuild());
    const RunResult patch = runLauncher();
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << patch.out << patch.err;
    EXPECT_EQ(patch.err, "");
    EXPECT_NE(patch.out.find("patchSoftware: 0.2.1 staged: 4 entries fetched"), std::string::npos)
        << patch.out;
    EXPECT_NE(patch.out.find("; 9 files kept."), std::string::npos) << patch.out;
    Tree expected = expectedTree();
    expected.erase("started");
    Tree installed = snapshot(line());
    installed.erase("started");
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(releaseModes(line()), expectedModes());
}

TEST_P(ServerRecipe, RangesValidatorsNoCompressionAndCacheTimesAsPromised) {
    // The manifest is written into the site that the recipe serves too.
    publishPatchLine(m_recipe->url("tavrik-0.2.1.zip"),
                     patchAttributes(m_recipe->url("tavrik-0.2.1.files")));
    const std::string zip = headersOf("tavrik-0.2.1.zip");
    EXPECT_NE(zip.find("accept-ranges: bytes"), std::string::npos) << zip;
    EXPECT_NE(zip.find("etag: "), std::string::npos) << zip;
    EXPECT_NE(zip.find("last-modified: "), std::string::npos) << zip;
    EXPECT_EQ(zip.find("content-encoding"), std::string::npos) << zip;
    EXPECT_NE(zip.find("cache-control: max-age=3600"), std::string::npos) << zip;
    const std::string list = headersOf("tavrik-0.2.1.files");
    EXPECT_EQ(list.find("content-encoding"), std::string::npos) << list;
    const std::string part = headersOf("tavrik-0.2.1.zip", "bytes=10-19");
    EXPECT_EQ(part.rfind("http/", 0), 0u) << part;
    EXPECT_NE(part.find(" 206"), std::string::npos) << part;
    EXPECT_NE(part.find("content-range: bytes 10-19/"), std::string::npos) << part;
    const std::string manifest = headersOf("version_update_info.xml");
    EXPECT_NE(manifest.find("cache-control: no-cache"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("content-encoding"), std::string::npos) << manifest;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRecipe,
                         ::testing::Values(RecipeKind::Nginx, RecipeKind::Apache,
                                           RecipeKind::Caddy),
                         [](const ::testing::TestParamInfo<RecipeKind>& info) {
                             return test_support::recipeProgram(info.param);
                         });

} // namespace
} // namespace launcher_test
