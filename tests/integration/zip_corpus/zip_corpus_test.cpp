// Zips that the standard tools write, made at test time, and the test zips that Go and
// libarchive ship (taken from their Debian packages): each is unpacked by both of our paths
// (the file as ExtractZip reads it, the bytes as a download streams them) exactly as bsdtar
// unpacks it (names, bytes, times, and modes where the tool stores Unix ones), or refused by
// both for the reason its row names. Links come out as files holding their target.
#include "zip_corpus_tree.h"

#include "zip/zip_extract.h"
#include "zip/zip_stream.h"

#include "support/files.h"
#include "support/host_process.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using zip_corpus::Tree;

namespace {

constexpr std::size_t s_streamChunk = 4099; // headers and data cut at odd places

struct Verdict {
    ZipStreamFailure refusal = ZipStreamFailure::None; // None: as bsdtar unpacks it
    const char* why = "";                              // a part of the refusal's message
    bool modes = false;                                // the tool stores Unix modes: compared too
    std::time_t time = 0; // when set: the time of every file, where bsdtar 3.6 takes the DOS
                          // time (it reads no NTFS field, and passes over a central record's
                          // extended timestamp when the local header has none)
    // Where a damaged zip has faults in both places: the fault that the file path, which reads
    // the central directory first, names (the stream meets the entries first).
    const char* fileWhy = nullptr;
    bool otherNames = false;
    // Names without the UTF-8 flag that are not ASCII: Windows reads them in its code page,
    // bsdtar keeps the bytes. There our two ways agree with each other.
    bool codePageNames = false;
    // Links, which bsdtar makes and Wine shows as their targets: compared on Linux alone.
    bool links = false; // names in a code page whose bytes hold '\\', a separator to us
                        // (as to Windows, which reads them in its code page): our two
                        // ways agree with each other
};

constexpr std::time_t s_sourceTimes = -1; // Verdict::time: the source folder's times

const Verdict s_same{};
const Verdict s_sameWithModes{ZipStreamFailure::None, "", true};

Verdict refused(ZipStreamFailure kind, const char* why, const char* fileWhy = nullptr) {
    Verdict verdict{kind, why};
    verdict.fileWhy = fileWhy;
    return verdict;
}

Verdict at(std::time_t time) {
    Verdict verdict;
    verdict.time = time;
    return verdict;
}

Verdict codePageNames() {
    Verdict verdict;
    verdict.codePageNames = true;
    return verdict;
}

Verdict links() {
    Verdict verdict;
    verdict.links = true;
    return verdict;
}

bool onWindows() {
    return test_support::ansiCodePage().has_value();
}

Verdict otherNames() {
    Verdict verdict;
    verdict.otherNames = true;
    return verdict;
}

// Where bsdtar's times are replaced by `time`, or by those of the files in `source`.
Tree withTimes(Tree tree, std::time_t time, const std::string& source) {
    for (auto& [name, node] : tree) {
        if (!node.folder && !node.link)
            node.modified = time == s_sourceTimes ? fs::last_write_time(source + "/" + name) : time;
    }
    return tree;
}

// 7-Zip stores NTFS times (UTC), which bsdtar does not read: compared with the source's.
const Verdict s_sevenZip{ZipStreamFailure::None, "", false, s_sourceTimes};

// `make` runs in sh on the host in the source folder: $OUT is the zip to write, $PY the
// helper (zip_corpus.py), $BASE a zip of the folder by Info-ZIP. Zips are written in
// another time zone than they are read in: DOS times are local, the others UTC.
struct ToolCase {
    const char* name;
    const char* make;
    Verdict verdict;
};

const ToolCase s_toolCases[] = {
    {"InfoZip", "zip -qr \"$OUT\" .", s_sameWithModes},
    {"InfoZipZip64Forced", "zip -qr -fz \"$OUT\" .", s_sameWithModes},
    {"InfoZipToAPipe", "zip -qr - . | cat >\"$OUT\"", s_sameWithModes},
    {"InfoZipFromAPipe", "cat a.txt | zip -q \"$OUT\" -", s_same},
    {"InfoZipStored", "zip -qr -0 \"$OUT\" .", s_sameWithModes},
    {"Bsdtar", "bsdtar --format zip -cf \"$OUT\" .", s_sameWithModes},
    {"BsdtarZip64", "bsdtar --format zip --options zip:zip64 -cf \"$OUT\" .", s_sameWithModes},
    {"BsdtarToAPipe", "bsdtar --format zip -cf - . | cat >\"$OUT\"", s_sameWithModes},
    {"BsdtarStoredToAPipe",
     "bsdtar --format zip --options zip:compression=store -cf - . | cat >\"$OUT\"",
     s_sameWithModes},
    {"SevenZip", "7zz a -tzip -bd -bso0 \"$OUT\" .", s_sevenZip},
    {"Python", "python3 \"$PY\" plain . \"$OUT\"", s_sameWithModes},
    {"PythonForcedZip64", "python3 \"$PY\" zip64 . \"$OUT\"", s_sameWithModes},
    {"PythonStreamedDeflated", "python3 \"$PY\" streamed-deflated . \"$OUT\"", s_same},
    {"PythonStreamedStored", "python3 \"$PY\" streamed-stored . \"$OUT\"", s_same},
    {"PythonEmpty", "python3 \"$PY\" empty . \"$OUT\"", s_same},
    {"DataBeforeTheFirstEntry", "python3 \"$PY\" prefix . \"$OUT\" \"$BASE\"", s_sameWithModes},
    {"DataBeforeAdjustedByInfoZip",
     "python3 \"$PY\" prefix . \"$OUT\" \"$BASE\" && zip -qA \"$OUT\"", s_sameWithModes},
    {"JunkAfterTheEnd", "python3 \"$PY\" junk . \"$OUT\" \"$BASE\"", s_sameWithModes},
    {"MoreThanAMebibyteAfterTheEnd", "python3 \"$PY\" much-junk . \"$OUT\" \"$BASE\"",
     refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"Truncated", "python3 \"$PY\" truncated . \"$OUT\" \"$BASE\"",
     refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"Encrypted", "zip -q -P secret \"$OUT\" a.txt",
     refused(ZipStreamFailure::Unsupported, "decryption of entry <a.txt>")},
    {"Bzip2", "zip -q -Z bzip2 \"$OUT\" data/zeros.bin",
     refused(ZipStreamFailure::Unsupported, "method 12 of entry <data/zeros.bin>")},
    {"Traversal", "python3 \"$PY\" traversal . \"$OUT\"",
     refused(ZipStreamFailure::UnsafeName, "path check of entry <../evil.txt>")},
    {"ANameTwice", "python3 \"$PY\" duplicate . \"$OUT\"",
     refused(ZipStreamFailure::Duplicate, "entry <a.txt> named twice")},
    {"NamesDifferingInCase", "python3 \"$PY\" case . \"$OUT\"",
     refused(ZipStreamFailure::Duplicate, "differing only in case")},
    {"FoldersDifferingInCase", "python3 \"$PY\" folder-case . \"$OUT\"",
     refused(ZipStreamFailure::Duplicate, "differing only in case")},
    {"CentralNameOtherThanLocal", "python3 \"$PY\" central-name . \"$OUT\"",
     refused(ZipStreamFailure::CentralDirectory, "central directory check of entry <X.txt>")},
    {"TwoRecordsForOneEntry", "python3 \"$PY\" two-records . \"$OUT\"",
     refused(ZipStreamFailure::CentralDirectory, "central directory check of entry <b.txt>")},
    {"DamagedData", "python3 \"$PY\" damaged . \"$OUT\"",
     refused(ZipStreamFailure::Inflate, "inflate of entry <a.txt>")},
};

std::string helper() {
    return test_support::sourceDir() + "/tests/integration/zip_corpus/zip_corpus.py";
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void runOnHost(const std::string& script) {
    const test_support::ProcessResult result = test_support::runHostProgram({"sh", "-c", script});
    ASSERT_EQ(result.status, 0) << script << "\n" << result.output;
}

constexpr std::time_t s_sourceTime = 1614834360; // 2021-03-04 05:06:00 UTC

// The folder the tools pack: files of several kinds and modes, at odd-second UTC times.
void makeSource(const std::string& root) {
    struct File {
        const char* name;
        std::string bytes;
        unsigned mode;
    };
    const File files[] = {
        {"a.txt", "hello\n", 0644},
        {"bin/run.sh", "#!/bin/sh\nexit 0\n", 0755},
        {"data/random.bin", test_support::patternBytes(300000, 7), 0600},
        {"data/zeros.bin", std::string(2 << 20, '\0'), 0644},
        {"empty.txt", "", 0644},
        {"deep/er/est/x.txt", "deep", 0640},
    };
    int second = 7;
    for (const File& f : files) {
        const std::string path = root + "/" + f.name;
        fs::create_directories(fs::path(path).parent_path());
        test_support::write_file(path, f.bytes);
        if (test_support::hasUnixModes())
            fs::permissions(path, static_cast<fs::perms>(f.mode));
        fs::last_write_time(path, s_sourceTime + (second += 2));
    }
    fs::create_directories(root + "/emptydir");
}

struct Unpacked {
    ZipStreamResult file;   // ExtractZip's, its cause in the message
    ZipStreamResult stream; // the stream unpacked on the feeding thread and three workers
    ZipStreamResult single; // the stream unpacked on the feeding thread alone
    std::string fileFolder;
    std::string streamFolder;
    std::string singleFolder;
};

// Given in chunks, as a download gives them; `workers` as ZipStreamLimits takes it (whatever
// the build's default is).
ZipStreamResult unpackStream(const std::string& bytes, const std::string& folder,
                             std::size_t workers) {
    ZipStreamLimits limits;
    limits.workers = workers;
    ZipStreamExtractor extractor(folder, limits);
    for (std::size_t at = 0; at < bytes.size(); at += s_streamChunk) {
        if (!extractor.write(bytes.data() + at, std::min(s_streamChunk, bytes.size() - at)))
            return extractor.status();
    }
    return extractor.finish();
}

Unpacked unpackBothWays(const std::string& zip, const std::string& work) {
    Unpacked out;
    out.fileFolder = work + "/file";
    out.streamFolder = work + "/stream";
    const TransferResult result = ExtractZip(zip, out.fileFolder, nullptr);
    if (!result)
        out.file = {ZipStreamFailure::Malformed, result.detail};
    const std::string bytes = test_support::read_file(zip);
    fs::create_directories(out.streamFolder);
    out.stream = unpackStream(bytes, out.streamFolder, 3);
    out.singleFolder = work + "/single";
    fs::create_directories(out.singleFolder);
    out.single = unpackStream(bytes, out.singleFolder, 1);
    return out;
}

// Checks our two unpackings of `zip` against the verdict; `work` is an empty folder.
void check(const std::string& zip, const std::string& work, const Verdict& verdict,
           const std::string& source = "") {
    if (verdict.links && onWindows())
        GTEST_SKIP() << "bsdtar's links show as their targets through Wine: compared on Linux";
    const Unpacked ours = unpackBothWays(zip, work);
    // The entries' workers change nothing: the same verdict and tree as one thread gives.
    EXPECT_EQ(ours.single.kind, ours.stream.kind) << ours.single.message;
    EXPECT_EQ(ours.single.message, ours.stream.message);
    if (ours.single.ok() && ours.stream.ok()) {
        EXPECT_EQ(zip_corpus::differences(zip_corpus::readTree(ours.singleFolder),
                                          zip_corpus::readTree(ours.streamFolder), true),
                  "")
            << "one thread against the workers";
    }
    if (verdict.refusal != ZipStreamFailure::None) {
        EXPECT_EQ(ours.stream.kind, verdict.refusal) << ours.stream.message;
        EXPECT_NE(ours.stream.message.find(verdict.why), std::string::npos) << ours.stream.message;
        EXPECT_FALSE(ours.file.ok());
        const std::string fileWhy = verdict.fileWhy ? verdict.fileWhy : verdict.why;
        EXPECT_NE(ours.file.message.find(fileWhy), std::string::npos) << ours.file.message;
        return;
    }
    ASSERT_TRUE(ours.stream.ok()) << ours.stream.message;
    ASSERT_TRUE(ours.file.ok()) << ours.file.message;
    if (verdict.otherNames || (verdict.codePageNames && onWindows())) {
        EXPECT_EQ(zip_corpus::differences(zip_corpus::readTree(ours.fileFolder),
                                          zip_corpus::readTree(ours.streamFolder), false),
                  "");
        return;
    }
    const std::string reference = work + "/bsdtar";
    fs::create_directories(reference);
    runOnHost("bsdtar -xf " + quoted(test_support::hostPath(zip)) + " -C " +
              quoted(test_support::hostPath(reference)));
    Tree expected = zip_corpus::readTree(reference);
    if (verdict.time)
        expected = withTimes(expected, verdict.time, source);
    EXPECT_EQ(
        zip_corpus::differences(zip_corpus::readTree(ours.fileFolder), expected, verdict.modes), "")
        << "from the file";
    EXPECT_EQ(
        zip_corpus::differences(zip_corpus::readTree(ours.streamFolder), expected, verdict.modes),
        "")
        << "as a stream";
}

class ToolZips : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolZips, UnpackAsBsdtarDoesOrAreRefused) {
    const ToolCase& c = GetParam();
    test_support::TempDir dir("zip-corpus");
    const std::string source = dir / "source";
    makeSource(source);
    const std::string zip = dir / "made.zip";
    const std::string base = dir / "base.zip";
    const std::string env =
        "cd " + quoted(test_support::hostPath(source)) +
        " && export TZ=Pacific/Chatham OUT=" + quoted(test_support::hostPath(zip)) +
        " PY=" + quoted(test_support::hostPath(helper())) +
        " BASE=" + quoted(test_support::hostPath(base)) + " && ";
    runOnHost(env + "zip -qr \"$BASE\" . && " + c.make);
    fs::create_directories(dir / "work");
    check(zip, dir / "work", c.verdict, source);
}

INSTANTIATE_TEST_SUITE_P(Made, ToolZips, ::testing::ValuesIn(s_toolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A test zip of a Debian package, and how it must come out.
struct PackagedCase {
    const char* file; // below the package's folder of test zips
    Verdict verdict;
};

std::ostream& operator<<(std::ostream& out, const PackagedCase& c) {
    return out << c.file;
}

std::string testName(const char* file) {
    std::string name;
    for (const char* p = file; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

const PackagedCase s_goCases[] = {
    {"crc32-not-streamed.zip", s_same},
    {"dd.zip", s_same},
    {"dupdir.zip",
     refused(ZipStreamFailure::UnsafeName, "file entry <a/b> where a folder was unpacked")},
    {"go-no-datadesc-sig.zip.base64", s_same},
    {"go-with-datadesc-sig.zip", s_same},
    {"readme.notzip", refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"readme.zip", s_same},
    {"subdir.zip", s_same},
    {"symlink.zip", links()},
    {"test-baddirsz.zip",
     refused(ZipStreamFailure::CentralDirectory, "central directory position check",
             "central directory header 0")},
    {"test-prefix.zip", s_same},
    {"test-trailing-junk.zip", s_same},
    {"test.zip", s_same},
    {"time-22738.zip", s_same},
    {"time-7zip.zip", at(1509509517)},
    {"time-go.zip", s_same},
    {"time-infozip.zip", s_same},
    {"time-osx.zip", s_same},
    {"time-win7.zip", s_same},
    {"time-winrar.zip", at(1509509517)},
    {"time-winzip.zip", at(1509509517)},
    {"unix.zip", s_same},
    {"utf8-7zip.zip", at(1510002567)},
    {"utf8-infozip.zip", s_same},
    {"utf8-osx.zip", codePageNames()},
    {"utf8-winrar.zip", at(1510002567)},
    {"utf8-winzip.zip", at(1510002567)},
    {"winxp.zip", s_same},
    {"zip64-2.zip", at(1344623612)},
    {"zip64.zip", s_same},
};

const PackagedCase s_libarchiveCases[] = {
    {"test_read_format_zip.zip.uu",
     refused(ZipStreamFailure::CrcMismatch, "CRC check of entry <file2>")},
    {"test_read_format_zip_7075_utf8_paths.zip.uu",
     refused(ZipStreamFailure::CentralDirectory, "central directory check of entry <File 2")},
    {"test_read_format_zip_7z_deflate.zip.uu", links()},
    {"test_read_format_zip_7z_lzma.zip.uu", refused(ZipStreamFailure::Unsupported, "method 14 of")},
    {"test_read_format_zip_bz2_hang.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of entry <0000>",
             "end of central directory record")},
    {"test_read_format_zip_bzip2.zipx.uu", refused(ZipStreamFailure::Unsupported, "method 12 of")},
    {"test_read_format_zip_bzip2_multi.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 12 of")},
    {"test_read_format_zip_comment_stored_1.zip.uu", s_same},
    {"test_read_format_zip_comment_stored_2.zip.uu", s_same},
    {"test_read_format_zip_encryption_data.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_encryption_header.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of", "entry count of the Zip64 end")},
    {"test_read_format_zip_encryption_partially.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_extra_padding.zip.uu",
     refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"test_read_format_zip_filename_cp866.zip.uu", codePageNames()},
    {"test_read_format_zip_filename_cp932.zip.uu", otherNames()},
    {"test_read_format_zip_filename_koi8r.zip.uu", codePageNames()},
    {"test_read_format_zip_filename_utf8_jp.zip.uu", s_same},
    {"test_read_format_zip_filename_utf8_ru.zip.uu",
     refused(ZipStreamFailure::Duplicate, "differing only in case")},
    {"test_read_format_zip_filename_utf8_ru2.zip.uu", codePageNames()},
    {"test_read_format_zip_high_compression.zip.uu", s_same},
    {"test_read_format_zip_jar.jar.uu", s_same},
    {"test_read_format_zip_length_at_end.zip.uu", s_same},
    {"test_read_format_zip_lzma.zipx.uu", refused(ZipStreamFailure::Unsupported, "method 14 of")},
    {"test_read_format_zip_lzma_alone_leak.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of", "end of central directory record")},
    {"test_read_format_zip_lzma_multi.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 14 of")},
    {"test_read_format_zip_lzma_stream_end.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 14 of")},
    {"test_read_format_zip_mac_metadata.zip.uu", s_same},
    {"test_read_format_zip_malformed1.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of", "end of central directory record")},
    {"test_read_format_zip_msdos.zip.uu", s_same},
    {"test_read_format_zip_nested.zip.uu", s_same},
    {"test_read_format_zip_nofiletype.zip.uu", s_same},
    {"test_read_format_zip_padded1.zip.uu", s_same},
    {"test_read_format_zip_padded2.zip.uu", s_same},
    {"test_read_format_zip_padded3.zip.uu", s_same},
    {"test_read_format_zip_ppmd8.zipx.uu", refused(ZipStreamFailure::Unsupported, "method 98 of")},
    {"test_read_format_zip_ppmd8_crash_1.zipx.uu",
     refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"test_read_format_zip_ppmd8_crash_2.zipx.uu",
     refused(ZipStreamFailure::Truncated, "end of central directory record")},
    {"test_read_format_zip_ppmd8_multi.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 98 of")},
    {"test_read_format_zip_sfx.uu", s_same},
    {"test_read_format_zip_symlink.zip.uu", links()},
    {"test_read_format_zip_traditional_encryption_data.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_ux.zip.uu", s_same},
    {"test_read_format_zip_winzip_aes128.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_winzip_aes256.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_winzip_aes256_large.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_winzip_aes256_stored.zip.uu",
     refused(ZipStreamFailure::Unsupported, "decryption of")},
    {"test_read_format_zip_with_invalid_traditional_eocd.zip.uu", s_same},
    {"test_read_format_zip_xz_multi.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 95 of")},
    {"test_read_format_zip_zip64a.zip.uu", s_same},
    {"test_read_format_zip_zip64b.zip.uu", s_same},
    {"test_read_format_zip_zstd.zipx.uu", refused(ZipStreamFailure::Unsupported, "method 93 of")},
    {"test_read_format_zip_zstd_multi.zipx.uu",
     refused(ZipStreamFailure::Unsupported, "method 93 of")},
};

// The zip of `c` from `folder` (a package's), decoded into `work`; empty with the test
// skipped when the package is missing.
std::string packagedZip(const std::string& folder, const char* package, const PackagedCase& c,
                        const std::string& work) {
    const std::string path = test_support::fromBuildPath(folder) + "/" + c.file;
    if (!fs::exists(path)) {
        ADD_FAILURE() << path << " is missing: scripts/install-deps installs " << package;
        return "";
    }
    const std::string name = c.file;
    const auto endsWith = [&](const std::string& end) {
        return name.size() > end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (!endsWith(".uu") && !endsWith(".base64"))
        return path;
    const std::string zip = work + "/decoded.zip";
    runOnHost("python3 " + quoted(test_support::hostPath(helper())) +
              (endsWith(".uu") ? " uudecode" : " base64") + " . " +
              quoted(test_support::hostPath(zip)) + " " + quoted(test_support::hostPath(path)));
    return zip;
}

void checkPackaged(const std::string& folder, const char* package, const PackagedCase& c) {
    test_support::TempDir dir("zip-corpus");
    if (!fs::exists(test_support::fromBuildPath(folder)))
        GTEST_SKIP() << "no " << folder << ": scripts/install-deps installs " << package;
    const std::string zip = packagedZip(folder, package, c, dir.path());
    if (zip.empty())
        return;
    fs::create_directories(dir / "work");
    check(zip, dir / "work", c.verdict);
}

class GoZips : public ::testing::TestWithParam<PackagedCase> {};

TEST_P(GoZips, UnpackAsBsdtarDoesOrAreRefused) {
    checkPackaged(ZIP_CORPUS_GO_DIR, "golang-1.19-src", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Go, GoZips, ::testing::ValuesIn(s_goCases),
                         [](const auto& info) { return testName(info.param.file); });

class LibarchiveZips : public ::testing::TestWithParam<PackagedCase> {};

TEST_P(LibarchiveZips, UnpackAsBsdtarDoesOrAreRefused) {
    checkPackaged(ZIP_CORPUS_LIBARCHIVE_DIR, "the libarchive source package", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Libarchive, LibarchiveZips, ::testing::ValuesIn(s_libarchiveCases),
                         [](const auto& info) { return testName(info.param.file); });

} // namespace
