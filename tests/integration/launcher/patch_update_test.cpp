// Patch updates end to end with the console launcher and releases made by tools/publish:
// an installed line fetches only the changed entries of the new zip (nginx with multipart
// ranges, the test server with single ranges), ends equal to the release file for file,
// never writes an installed file, and every failure of the patch falls back to the whole
// zip without an error.
#include "patch_fixture.h"

#include "launcher/launcher.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "support/files.h"
#include "support/nginx_server.h"
#include "support/text.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>

#include <sstream>

namespace fs = boost::filesystem;
using test_support::count;
using test_support::read_file;

namespace launcher_test {
namespace {

// One request of the test server's log for `path`: "GET PATH STATUS[ range=R body=N]".
struct Served {
    std::string path;
    int status = 0;
    std::string range;
    std::uint64_t body = 0;
};

std::vector<Served> served(const std::vector<std::string>& lines, const std::string& path) {
    std::vector<Served> found;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        Served s;
        std::string method, field;
        fields >> method >> s.path >> s.status;
        while (fields >> field) {
            if (field.rfind("range=", 0) == 0)
                s.range = field.substr(6);
            else if (field.rfind("body=", 0) == 0)
                s.body = std::stoull(field.substr(5));
        }
        if (s.path == path)
            found.push_back(s);
    }
    return found;
}

struct Progress {
    std::uint64_t now = 0;
    std::uint64_t total = 0;
};

// The last "onProgress: type=<STAGE> data=<...> progress=<NOW/TOTAL>" line of `out`.
Progress lastProgress(const std::string& out, int stage) {
    const std::string prefix = "onProgress: type=<" + std::to_string(stage) + ">";
    const std::size_t at = out.rfind(prefix);
    Progress progress;
    if (at == std::string::npos)
        return progress;
    const std::size_t counts = out.find("progress=<", at) + 10;
    progress.now = std::stoull(out.substr(counts));
    progress.total = std::stoull(out.substr(out.find('/', counts) + 1));
    return progress;
}

class PatchUpdate : public PatchTest {
public:
    // A fetched range after the first (a changed record further than the patch's coalescing
    // gap from the one before): a server of single ranges gets it over the pool of
    // connections. "_first_range/_at/START/N/" for the zip's path on the test server: the
    // next `faults` segments apply only to the request that holds the record's first byte.
    std::string laterRangeFault(int faults) const {
        std::vector<ByteRange> records = changedRecords();
        std::sort(records.begin(), records.end(),
                  [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < records.size(); ++i) {
            if (records[i].first > records[i - 1].last + 1 + (64 << 10))
                return "_first_range/_at/" + std::to_string(records[i].first) + "/" +
                       std::to_string(faults) + "/";
        }
        ADD_FAILURE() << "no changed record stands apart";
        return "";
    }

    // The patch from the zip at `zip` on the test server: it installs without a warning.
    void patchFrom(const std::string& zip) {
        publishPatchLine(zip, patchAttributes(m_server->url("tavrik-0.2.1.files")));

        const RunResult run = runLauncher();

        expectInstalled(run);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("patchSoftware: 0.2.1 staged: 4 entries fetched"), std::string::npos)
            << run.out;
    }

protected:
    void SetUp() override {
        publishBuild("0.2.0", oldBuild());
        publishBuild("0.2.1", newBuild());
        installBuild(oldBuild());
    }

    // The line is 0.2.1 whole (without `deleted`), recorded and started once.
    void expectInstalled(const RunResult& run, const std::string& deleted = "") {
        EXPECT_EQ(run.status, 255);
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        Tree expected = expectedTree();
        expected.erase(deleted);
        EXPECT_EQ(snapshot(line()), expected);
        EXPECT_EQ(releaseModes(line()), expectedModes());
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
        EXPECT_EQ(starts(), "0.2.1\n");
        EXPECT_EQ(count(run.err, "Error: type="), 0u) << run.err;
        EXPECT_FALSE(fs::exists(inFolder(".temp/stage-tavrik-0.2.x")));
        EXPECT_FALSE(fs::exists(inFolder(".temp/tavrik-0.2.1.files")));
    }
};

TEST_F(PatchUpdate, NginxAnswersSeveralRangesPerRequestAndOnlyTheChangedEntriesAreFetched) {
    test_support::NginxServer nginx(m_site, fs::path(m_server->caFile()).parent_path().string());
    publishPatchLine(nginx.url("tavrik-0.2.1.zip"),
                     patchAttributes(nginx.url("tavrik-0.2.1.files")), {"data/only-0.2.0.txt"});

    const RunResult run = runLauncher();

    expectInstalled(run, "data/only-0.2.0.txt"); // the release's delete list applies too
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(" request (multipart); 9 files kept."), std::string::npos) << run.out;
    // The hashing left its digests for the next patch, in one piece.
    const std::string recorded = read_file(inFolder(".temp/tavrik-0.2.x.hashes"));
    EXPECT_EQ(recorded.rfind("installed-hashes 2\n", 0), 0u) << recorded;
    EXPECT_NE(recorded.find("\nend "), std::string::npos) << recorded;
    // nginx's log: "URI STATUS BODY_BYTES_SENT RANGE".
    std::vector<ByteRange> fetched;
    std::uint64_t sent = 0;
    unsigned zipRequests = 0;
    for (const std::string& line : nginx.requests(2)) { // the list, then the ranges
        std::istringstream fields(line);
        std::string uri, range;
        int status = 0;
        std::uint64_t bytes = 0;
        fields >> uri >> status >> bytes >> range;
        if (uri != "/tavrik-0.2.1.zip")
            continue;
        ++zipRequests;
        EXPECT_EQ(status, 206) << line;
        const std::vector<ByteRange> asked = parseRanges(range);
        EXPECT_GT(asked.size(), 1u) << line;
        fetched.insert(fetched.end(), asked.begin(), asked.end());
        sent += bytes;
    }
    const std::vector<ByteRange> changed = changedRecords();
    EXPECT_EQ(zipRequests, 1u);
    EXPECT_TRUE(covers(fetched, changed));
    // The changed records, with at most a folder record between two of them and the
    // headers of each part.
    EXPECT_GE(sent, totalLength(changed));
    EXPECT_LE(sent, totalLength(changed) + 1024)
        << "the changed records are " << totalLength(changed) << " bytes";
}

TEST_F(PatchUpdate, AServerOfSingleRangesIsAskedOneRangeAtATime) {
    publishPatchLine("tavrik-0.2.1.zip", patchAttributes(m_server->url("tavrik-0.2.1.files")));

    const RunResult run = runLauncher();

    expectInstalled(run);
    EXPECT_EQ(run.err, "");
    const std::vector<Served> zip = served(m_server->requests(), "/tavrik-0.2.1.zip");
    ASSERT_FALSE(zip.empty());
    // The test server answers several ranges with the whole file: that answer is cut off
    // at its headers, and each range is asked alone.
    EXPECT_EQ(zip.front().status, 200);
    EXPECT_GT(parseRanges(zip.front().range).size(), 1u) << zip.front().range;
    std::vector<ByteRange> fetched;
    std::uint64_t body = 0;
    for (std::size_t i = 1; i < zip.size(); ++i) {
        EXPECT_EQ(zip[i].status, 206) << zip[i].range;
        const std::vector<ByteRange> asked = parseRanges(zip[i].range);
        EXPECT_EQ(asked.size(), 1u) << zip[i].range;
        fetched.insert(fetched.end(), asked.begin(), asked.end());
        body += zip[i].body;
    }
    const std::vector<ByteRange> changed = changedRecords();
    EXPECT_TRUE(covers(fetched, changed));
    EXPECT_LE(body, totalLength(changed) + 1024);
    EXPECT_EQ(run.out.find("multipart"), std::string::npos) << run.out;
    // The download's progress counts the bytes of the ranges, not the zip's; hashing the
    // installed files shows as the unpacking stage's progress before it.
    const Progress last = lastProgress(run.out, esStageDownloadSoftware);
    EXPECT_EQ(last.total, totalLength(fetched)) << run.out;
    EXPECT_EQ(last.now, last.total);
    const std::size_t hashing = run.out.find("onProgress: type=<3>");
    ASSERT_NE(hashing, std::string::npos) << run.out;
    EXPECT_LT(hashing, run.out.rfind("onProgress: type=<2>"));
}

TEST_F(PatchUpdate, TheManifestTheFileListAndTheRangesShareOneConnection) {
    // Answers several ranges with the first alone, as object stores do: every range of the
    // patch is a request of its own, after the manifest and the file list. The manifest, the
    // list and the first range share one connection; the ranges after it go out over the
    // pool, whose first connection is that one again and whose others are their own.
    publishPatchLine("_first_range/tavrik-0.2.1.zip",
                     patchAttributes(m_server->url("tavrik-0.2.1.files")));

    const RunResult run = runLauncher();

    expectInstalled(run);
    const std::vector<std::string> requests = m_server->requests();
    EXPECT_EQ(served(requests, "/version_update_info.xml").size(), 1u);
    EXPECT_EQ(served(requests, "/tavrik-0.2.1.files").size(), 1u);
    const std::vector<Served> zip = served(requests, "/_first_range/tavrik-0.2.1.zip");
    EXPECT_GT(zip.size(), 2u);
    for (const Served& range : zip)
        EXPECT_EQ(range.status, 206) << range.range;
    const std::vector<std::string> handshakes = m_server->tlsHandshakes();
    // Each connection of the pool that fetched a range shook hands but the first; a busy
    // machine may let one connection take two ranges before another starts, so the pool's
    // size is the most (a pool that opened a connection of its own for every worker would
    // show one more).
    const std::size_t pool = std::min<std::size_t>(LAUNCHER_TEST_CONNECTIONS, zip.size() - 1);
    EXPECT_GE(handshakes.size(), 1u);
    EXPECT_LE(handshakes.size(), std::max<std::size_t>(pool, 1))
        << ::testing::PrintToString(handshakes) << "\n"
        << ::testing::PrintToString(requests);
}

// A connection of the pool cut in the middle of its range: that range is asked again from
// its first missing byte, as on one connection, and the patch installs.
TEST_F(PatchUpdate, ACutConnectionOfThePoolContinuesItsRange) {
    const std::string zip = laterRangeFault(3) + "_drop/1000/1/tavrik-0.2.1.zip";
    patchFrom(zip);

    const std::vector<Served> requests = served(m_server->requests(), "/" + zip);
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const Served& r) {
        return r.status == 206 && r.body == 1000;
    })) << "no range was cut";
    for (const Served& range : requests)
        EXPECT_EQ(range.status, 206) << range.range;
}

TEST_F(PatchUpdate, InstalledFilesAreNeverWrittenAndUnchangedOnesAreHardLinked) {
    // Witnesses: links to the inodes of a kept file and of a changed one.
    fs::create_hard_link(line() + "/data/f00.bin", m_root / "kept-witness");
    fs::create_hard_link(line() + "/data/f03.bin", m_root / "changed-witness");
    // A live file the user made read-only: its content is kept, its mode is the release's.
    fs::permissions(line() + "/data/f01.bin", fs::perms(0444));
    const std::string kept = read_file(line() + "/data/f00.bin");
    const std::string changed = read_file(line() + "/data/f03.bin");
    publishPatchLine("tavrik-0.2.1.zip", patchAttributes(m_server->url("tavrik-0.2.1.files")));

    const RunResult run = runLauncher();

    expectInstalled(run);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(m_root / "kept-witness"), kept);
    EXPECT_EQ(read_file(m_root / "changed-witness"), changed);
    struct stat witness {};
    struct stat installed {};
    ASSERT_EQ(stat((m_root / "kept-witness").c_str(), &witness), 0);
    ASSERT_EQ(stat((line() + "/data/f00.bin").c_str(), &installed), 0);
    EXPECT_EQ(witness.st_ino, installed.st_ino) << "the unchanged file is the same inode";
    EXPECT_EQ(witness.st_mode & 07777, 0644u);
    ASSERT_EQ(stat((m_root / "changed-witness").c_str(), &witness), 0);
    ASSERT_EQ(stat((line() + "/data/f03.bin").c_str(), &installed), 0);
    EXPECT_NE(witness.st_ino, installed.st_ino);
}

struct Quirk {
    const char* name;
    const char* prefix; // of the zip's path on the test server
};

std::ostream& operator<<(std::ostream& out, const Quirk& c) {
    return out << c.name;
}

class PatchQuirk : public PatchUpdate, public ::testing::WithParamInterface<Quirk> {};

// Answers that still hold the asked bytes: the patch goes through without a warning.
TEST_P(PatchQuirk, ThePatchStillInstalls) {
    patchFrom(std::string(GetParam().prefix) + "tavrik-0.2.1.zip");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchQuirk,
    ::testing::Values(
        // The first range comes from 100 bytes before the asked start: those are skipped.
        Quirk{"range_from_earlier", "_range_shift/100/"},
        // The first single range is cut after 1000 bytes: the next request asks for the rest.
        Quirk{"range_cut_off", "_drop/1000/2/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Fallback {
    const char* name;
    // The zip's URL and the release element's attributes, from the site's files.
    std::string (*zipUrl)(const PatchTest&);
    std::string (*attributes)(const PatchTest&);
    const char* why; // in the warning line; empty: no patch is tried, no warning
};

std::ostream& operator<<(std::ostream& out, const Fallback& c) {
    return out << c.name;
}

class PatchFallback : public PatchUpdate, public ::testing::WithParamInterface<Fallback> {
public:
    // The fixture's members for the table's functions.
    std::string site() const { return m_site; }
    std::string url(const std::string& path) const { return m_server->url(path); }
    std::string attributesFor(const std::string& listUrl) const { return patchAttributes(listUrl); }
    std::string digestOf(const std::string& name) const { return digestAttributes(name); }
};

const PatchFallback& fixture(const PatchTest& test) {
    return static_cast<const PatchFallback&>(test);
}

std::string plainZip(const PatchTest&) {
    return "tavrik-0.2.1.zip";
}

// The release's attributes with its own file list.
std::string listedRelease(const PatchTest& t) {
    return fixture(t).attributesFor(fixture(t).url("tavrik-0.2.1.files"));
}

const Fallback s_fallbacks[] = {
    {"list_hash_differs", plainZip,
     [](const PatchTest& t) {
         std::string a = fixture(t).attributesFor(fixture(t).url("tavrik-0.2.1.files"));
         const std::size_t at = a.find("files_sha256=\"") + 14;
         a.replace(at, 64, std::string(64, '0'));
         return a;
     },
     "the file list differs from files_sha256"},
    {"list_of_another_zip", plainZip,
     [](const PatchTest& t) {
         const std::string old = read_file(fixture(t).site() + "/tavrik-0.2.0.files");
         return fixture(t).digestOf("tavrik-0.2.1.zip") + " files=\"" +
                fixture(t).url("tavrik-0.2.0.files") + "\" files_sha256=\"" +
                integrity::toHex(integrity::sha256(old)) + "\"";
     },
     "the file list names a zip of"},
    {"list_missing_on_the_server", plainZip,
     [](const PatchTest& t) {
         return fixture(t).attributesFor(fixture(t).url("_status/404/tavrik-0.2.1.files"));
     },
     "the file list was not fetched"},
    {"entry_hash_differs_from_the_list", plainZip,
     [](const PatchTest& t) {
         // A list that verifies but names another SHA-256 for a changed entry.
         std::string list = read_file(fixture(t).site() + "/tavrik-0.2.1.files");
         const std::size_t name = list.find(" data/f03.bin\n");
         list.replace(name - 64, 64, std::string(64, 'e'));
         test_support::write_file(fixture(t).site() + "/tavrik-0.2.1-other.files", list);
         return fixture(t).digestOf("tavrik-0.2.1.zip") + " files=\"" +
                fixture(t).url("tavrik-0.2.1-other.files") + "\" files_sha256=\"" +
                integrity::toHex(integrity::sha256(list)) + "\"";
     },
     "entry <data/f03.bin> differs from the list's SHA-256"},
    {"corrupted_range",
     [](const PatchTest&) { return std::string("_corrupt_range/tavrik-0.2.1.zip"); }, listedRelease,
     "the fetched entries do not unpack"},
    {"server_without_ranges",
     [](const PatchTest&) { return std::string("_norange/tavrik-0.2.1.zip"); }, listedRelease,
     "the ranges were not fetched: a range request was answered with the whole body"},
    // Misanswers to a range that goes out over the pool of connections.
    {"parallel_range_of_another_start",
     [](const PatchTest& t) {
         return fixture(t).laterRangeFault(2) + "_range_shift/-100/tavrik-0.2.1.zip";
     },
     listedRelease, "the ranges were not fetched: a part from byte"},
    {"parallel_range_answered_whole",
     [](const PatchTest& t) {
         return fixture(t).laterRangeFault(1) + "_range_whole/tavrik-0.2.1.zip";
     },
     listedRelease,
     "the ranges were not fetched: a range request was answered with the whole body"},
    {"parallel_range_refused",
     [](const PatchTest& t) {
         return fixture(t).laterRangeFault(2) + "_status/503/tavrik-0.2.1.zip";
     },
     listedRelease, "the ranges were not fetched: HTTP status 503"},
    {"release_without_list", plainZip,
     [](const PatchTest& t) { return fixture(t).digestOf("tavrik-0.2.1.zip"); }, ""},
};

TEST_P(PatchFallback, TheWholeZipIsInstalledWithoutAnError) {
    const Fallback& c = GetParam();
    const std::string zip = c.zipUrl(*this);
    publishPatchLine(zip, c.attributes(*this));
    // Digests recorded of the line's files: they describe none of the files a whole zip brings.
    const std::string recorded = inFolder(".temp/tavrik-0.2.x.hashes");
    test_support::write_file(recorded, "installed-hashes 2\n");

    const RunResult run = runLauncher();

    expectInstalled(run);
    EXPECT_FALSE(fs::exists(recorded));
    const std::string warning = "Warning[patchSoftware]: the patch to 0.2.1 is not used (";
    if (*c.why) {
        EXPECT_EQ(count(run.err, warning), 1u) << run.err;
        EXPECT_NE(run.err.find(warning + c.why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("); the whole zip is fetched.\n"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    // The whole zip came in one plain request after whatever the patch asked.
    const std::vector<Served> requests = served(m_server->requests(), "/" + zip);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().status, 200);
    EXPECT_EQ(requests.back().range, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchFallback, ::testing::ValuesIn(s_fallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

struct PatchPoint {
    const char* point;
    bool swapped; // the new line stands when it is killed
};

class PatchInterruption : public PatchUpdate, public ::testing::WithParamInterface<PatchPoint> {};

// Killed while hashing, while fetching the ranges, once sealed and during the swap: the old
// line stays as it was until the swap, and the next start ends with 0.2.1 installed.
TEST_P(PatchInterruption, TheNextStartInstallsThePatchWhole) {
    const PatchPoint p = GetParam();
    publishPatchLine("tavrik-0.2.1.zip", patchAttributes(m_server->url("tavrik-0.2.1.files")));
    const Tree before = snapshot(line());

    const RunResult killed = runStoppedAt(p.point);
    ASSERT_EQ(killed.status, -SIGKILL) << killed.out << killed.err;
    ASSERT_EQ(starts(), "");
    EXPECT_EQ(served(m_server->requests(), "/tavrik-0.2.1.files").size(), 1u) << "a patch";
    EXPECT_EQ(killed.err, "") << "killed in the patch, not in a fallback";
    if (p.swapped) {
        EXPECT_EQ(read_file(line() + "/data/new.bin"), newBuild().at("data/new.bin").content);
    } else {
        EXPECT_EQ(snapshot(line()), before);
    }

    const RunResult again = runLauncher();

    expectInstalled(again);
    EXPECT_FALSE(fs::exists(inFolder(".temp/old-tavrik-0.2.x")));
}

INSTANTIATE_TEST_SUITE_P(Points, PatchInterruption,
                         ::testing::Values(PatchPoint{"hashed:1", false},
                                           PatchPoint{"downloaded:150000", false},
                                           PatchPoint{"staged", false}, PatchPoint{"renamed", true},
                                           PatchPoint{"old-removed", true}),
                         [](const auto& info) {
                             std::string name = info.param.point;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
} // namespace launcher_test
