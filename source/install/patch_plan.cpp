#include "install/patch_plan.h"

namespace {

bool unchanged(const FileListEntry& entry, const std::map<std::string, InstalledFile>& installed) {
    const auto found = installed.find(entry.name);
    return found != installed.end() && found->second.sha256 == entry.sha256;
}

// The record of `entry` as a range.
ByteRange recordRange(const FileListEntry& entry) {
    return {entry.offset, entry.offset + entry.length - 1};
}

} // namespace

PatchPlan planPatch(const FileList& list, const std::map<std::string, InstalledFile>& installed,
                    const PatchPlanOptions& options) {
    const std::vector<FileListEntry>& entries = list.entries;
    std::vector<bool> fetch(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i)
        fetch[i] = !entries[i].folder() && !unchanged(entries[i], installed);

    // Close small gaps between fetched records by fetching what lies between them.
    std::size_t previous = entries.size(); // the last fetched entry so far
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!fetch[i])
            continue;
        if (previous != entries.size() && i > previous + 1) {
            const std::uint64_t gap =
                entries[i].offset - (entries[previous].offset + entries[previous].length);
            if (gap <= options.maxGap) {
                for (std::size_t j = previous + 1; j < i; ++j)
                    fetch[j] = true;
            }
        }
        previous = i;
    }

    PatchPlan plan;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileListEntry& entry = entries[i];
        if (fetch[i]) {
            plan.fetched.push_back(i);
            const ByteRange range = recordRange(entry);
            // Records of consecutive entries are merged when they touch, and a gap closed
            // above made its entries fetched, so they touch too.
            if (!plan.ranges.empty() && plan.ranges.back().last + 1 == range.first)
                plan.ranges.back().last = range.last;
            else
                plan.ranges.push_back(range);
            plan.fetchBytes += entry.length;
        } else if (entry.folder()) {
            plan.folders.push_back(i);
        } else if (installed.at(entry.name).mode == entry.mode) {
            plan.linked.push_back(i);
        } else {
            plan.copied.push_back(i);
        }
    }
    return plan;
}
