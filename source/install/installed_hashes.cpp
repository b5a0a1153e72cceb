#include "install/installed_hashes.h"

#include "install/hash_cache.h"
#include "install/stage_check.h"
#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "platform/file_open.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

constexpr std::size_t s_block = 1024 * 1024;
// A file whose time is this close to the start of the hashing may change again within the
// same tick of a coarse clock (FAT counts 2 s): its digest is not recorded.
constexpr std::int64_t s_settledSeconds = 3;

// One listed file, as a worker finds it.
struct Outcome {
    std::optional<InstalledFile> installed;
    std::optional<HashRecord> record; // what the cache keeps of it
};

// The shared state of one hashing: the work handed out by index, progress counted in
// listed bytes, the first failure.
class Hashing {
public:
    Hashing(const fs::path& lineFolder, std::vector<const FileListEntry*> files, HashRecords cached,
            const ProgressCallback& progress)
        : m_folder(lineFolder), m_files(std::move(files)), m_cached(std::move(cached)),
          m_outcomes(m_files.size()), m_progress(progress),
          m_settled(fileTimeNow() - s_settledSeconds * fileTimePerSecond()) {
        for (const FileListEntry* entry : m_files)
            m_total += entry->size;
    }

    void run(unsigned threads) {
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back([this] { work(); });
        work();
        for (std::thread& thread : pool)
            thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
        report(0, true);
    }

    const std::vector<const FileListEntry*>& files() const { return m_files; }
    const std::vector<Outcome>& outcomes() const { return m_outcomes; }

private:
    // Each worker holds the next file it takes open and read ahead while it hashes the one
    // before: twice as many files are on their way from the disk as are hashed.
    void work() {
        std::vector<char> buffer(s_block);
        try {
            std::optional<Opened> ahead = take();
            while (ahead && !m_stop) {
                Opened current = std::move(*ahead);
                ahead = take();
                m_outcomes[current.index] = finish(current, buffer);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_stop = true;
        }
    }

    // A file taken by a worker: open unless it cannot be kept, its digest when the cache
    // answers for it.
    struct Opened {
        std::size_t index = 0;
        FileHandle file;
        OpenFileFacts facts;
        std::optional<std::string> cached;
    };

    // The next file, opened once: left closed when it cannot be kept, answered from the
    // cache when its size and time match the record, else told to be read ahead.
    std::optional<Opened> take() {
        const std::size_t index = m_next++;
        if (index >= m_files.size() || m_stop)
            return std::nullopt;
        const FileListEntry& entry = *m_files[index];
        const fs::path path = m_folder / entry.name;
        Opened opened;
        opened.index = index;
        opened.file = openFileNoFollow(path);
        if (!opened.file || !openFileFacts(opened.file.get(), path, opened.facts) ||
            !opened.facts.regular || opened.facts.size != entry.size) {
            opened.file.reset();
            return opened;
        }
        const auto record = m_cached.find(entry.name);
        if (record != m_cached.end() && record->second.size == opened.facts.size &&
            record->second.modified == opened.facts.modified &&
            record->second.identity == opened.facts.identity)
            opened.cached = record->second.sha256;
        else
            adviseWholeRead(opened.file.get());
        return opened;
    }

    // What the taken file holds: read whole unless the cache answered.
    Outcome finish(Opened& opened, std::vector<char>& buffer) {
        const FileListEntry& entry = *m_files[opened.index];
        Outcome outcome;
        std::uint64_t counted = 0; // of the entry's listed size, reported so far
        if (opened.file) {
            std::optional<std::string> digest = opened.cached;
            if (!digest)
                digest = hashOpen(opened.file.get(), entry.size, buffer, counted);
            const OpenFileFacts& facts = opened.facts;
            if (digest) {
                outcome.installed = InstalledFile{*digest, facts.mode & 0777u};
                if (facts.modified < m_settled)
                    outcome.record =
                        HashRecord{facts.size, facts.modified, facts.identity, *digest};
            }
        }
        report(entry.size - std::min(counted, entry.size), false);
        return outcome;
    }

    // The SHA-256 of the rest of `file` as hex, or nothing when it cannot be read whole.
    std::optional<std::string> hashOpen(std::FILE* file, std::uint64_t listed,
                                        std::vector<char>& buffer, std::uint64_t& counted) {
        integrity::Sha256 hash;
        for (;;) {
            const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
            hash.update(buffer.data(), count);
            const std::uint64_t step = std::min<std::uint64_t>(count, listed - counted);
            counted += step;
            if (step > 0)
                report(step, false);
            if (count < buffer.size())
                break;
        }
        if (std::ferror(file))
            return std::nullopt;
        return integrity::toHex(hash.finish());
    }

    void report(std::uint64_t step, bool last) {
        if (!m_progress)
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done += step;
        if (last || step > 0)
            m_progress(last ? m_total : std::min(m_done, m_total), m_total);
    }

    const fs::path m_folder;
    const std::vector<const FileListEntry*> m_files;
    const HashRecords m_cached;
    std::vector<Outcome> m_outcomes; // one per file, each written by one worker
    const ProgressCallback& m_progress;
    const std::int64_t m_settled; // files last written before this are recorded
    std::uint64_t m_total = 0;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex; // m_done, m_failure, the calls of m_progress
    std::uint64_t m_done = 0;
    std::exception_ptr m_failure;
};

// The file entries of `list` whose folders `lineFolder` reaches through no link; each
// folder is looked at once.
std::vector<const FileListEntry*> reachableFiles(const fs::path& lineFolder, const FileList& list) {
    std::map<std::string, bool> folders;
    std::vector<const FileListEntry*> files;
    for (const FileListEntry& entry : list.entries) {
        if (entry.folder())
            continue;
        const std::string folder = fs::path(entry.name).parent_path().string();
        auto known = folders.find(folder);
        if (known == folders.end())
            known = folders.emplace(folder, noLinkBelow(lineFolder, lineFolder / folder)).first;
        if (known->second)
            files.push_back(&entry);
    }
    return files;
}

} // namespace

fs::path hashCacheFile(const fs::path& downloads, const fs::path& lineFolder) {
    return downloads / (lineFolder.filename().string() + ".hashes");
}

unsigned hashingThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

std::map<std::string, InstalledFile> hashInstalled(const fs::path& lineFolder, const FileList& list,
                                                   const fs::path& cacheFile,
                                                   const ProgressCallback& progress) {
    Hashing hashing(lineFolder, reachableFiles(lineFolder, list),
                    cacheFile.empty() ? HashRecords() : readHashCache(cacheFile), progress);
    const std::size_t count = hashing.files().size();
    hashing.run(static_cast<unsigned>(std::min<std::size_t>(hashingThreads(), count)));

    std::map<std::string, InstalledFile> installed;
    HashRecords records;
    for (std::size_t i = 0; i < count; ++i) {
        const Outcome& outcome = hashing.outcomes()[i];
        const std::string& name = hashing.files()[i]->name;
        if (outcome.installed)
            installed[name] = *outcome.installed;
        if (outcome.record)
            records[name] = *outcome.record;
    }
    if (!cacheFile.empty())
        (void)writeHashCache(cacheFile, records); // a cache not written is a shortcut missed
    return installed;
}

} // namespace install
