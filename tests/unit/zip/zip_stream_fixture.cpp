/*
 * Makes archives, damages them at chosen places, unpacks them and reads back the result. A test
 * usually takes the archive as a string, finds a header by entry name, overwrites a field with
 * putLe32 and hands the bytes to unpack, whose returned folder goes through readTree. Offsets stay
 * valid only while the archive keeps its length. The fixture's run counter gives each unpack call
 * a folder of its own.
 */
#include "zip_stream_fixture.h"

#include "support/files.h"
#include "support/host_process.h"

#include <boost/filesystem.hpp>

#include <functional>
#include <stdexcept>

namespace fs = boost::filesystem;

// The folder must exist, or the iterator throws. The trailing '/' of a folder's key is what tells
// it from an empty file, whose content is "" too.
Tree readTree(const std::string& folder) {
    Tree tree;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string relative = fs::relative(it->path(), folder).generic_string();
        // Looks at the entry itself and not through a link, so a link to a folder is not recorded
        // as a folder.
        if (fs::is_directory(it->symlink_status()))
            tree[relative + "/"] = "";
        else
            tree[relative] = test_support::read_file(it->path().string());
    }
    return tree;
}

// Only for comparing trees within one run: std::hash need not give the same values in another.
Tree summary(const Tree& tree) {
    Tree result;
    for (const auto& [name, content] : tree)
        result[name] = std::to_string(content.size()) + " bytes, hash " +
                       std::to_string(std::hash<std::string>()(content));
    return result;
}

void runShell(const std::string& command) {
    const test_support::ProcessResult result =
        test_support::runHostProgram({"/bin/sh", "-c", command}, std::chrono::seconds(60));
    // A failed ASSERT leaves this function only; the caller goes on without the command's output.
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

void writeStreamedPythonZip(const std::string& zipPath, const Tree& entries, bool stored) {
    const test_support::TempDir scratch("zip-python");
    std::string names;
    for (const auto& [name, content] : entries) {
        // A content file is named after the offset of its entry's name in the list: "a" and "bc"
        // give 0 and 2. The script computes the same offsets from character counts, so names must
        // be ASCII and free of newlines.
        test_support::write_file(scratch / ("content/" + std::to_string(names.size())), content);
        names += name + "\n";
    }
    test_support::write_file(scratch / "names", names);
    const std::string script = R"(import sys, zipfile
class Stream:  # no seek or tell: zipfile then writes data descriptors
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
names = open(sys.argv[2], encoding="utf-8").read().split("\n")[:-1]
method = zipfile.ZIP_STORED if sys.argv[4] == "stored" else zipfile.ZIP_DEFLATED
offsets = [0]
for name in names: offsets.append(offsets[-1] + len(name) + 1)
with open(sys.argv[1], "wb") as out, zipfile.ZipFile(Stream(out), "w", method) as z:
    for name, at in zip(names, offsets):
        z.writestr(name, open(sys.argv[3] + "/" + str(at), "rb").read())
)";
    test_support::write_file(scratch / "make.py", script);
    using test_support::hostPath;
    runShell("python3 '" + hostPath(scratch / "make.py") + "' '" + hostPath(zipPath) + "' '" +
             hostPath(scratch / "names") + "' '" + hostPath(scratch / "content") + "' " +
             (stored ? "stored" : "deflated"));
}

namespace {

std::size_t findHeader(const std::string& archive, const std::string& signature, std::size_t nameAt,
                       const std::string& name) {
    for (std::size_t at = archive.find(signature); at != std::string::npos;
         at = archive.find(signature, at + 1)) {
        // The signature may also occur by chance in entry data, so the name has to match too. It
        // is compared as a prefix: "a" would also find "app".
        if (archive.compare(at + nameAt, name.size(), name) == 0)
            return at;
    }
    throw std::runtime_error("no header of " + name);
}

} // namespace

std::size_t centralHeaderOf(const std::string& archive, const std::string& name) {
    return findHeader(archive, std::string("PK\1\2", 4), 46, name);
}

std::size_t localHeaderOf(const std::string& archive, const std::string& name) {
    return findHeader(archive, std::string("PK\3\4", 4), 30, name);
}

void putLe32(std::string& archive, std::size_t at, std::uint32_t value) {
    // Lowest byte first, as ZIP stores numbers: 1000 is 0x3e8 and becomes e8 03 00 00.
    for (int i = 0; i < 4; ++i)
        archive[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string ZipStreamTest::unpack(const std::string& archive, std::size_t chunk,
                                  ZipStreamResult& result) {
    // The folder is returned even when unpacking failed, so that tests can look at what was left.
    const std::string destination = m_temp / ("out" + std::to_string(m_runs++));
    result = unpackZipStream(archive.data(), archive.size(), chunk, destination);
    return destination;
}
