// Staged rollout: whether a launcher folder takes a release yet. A release names a
// percentage that may grow by the day; each folder falls in a bucket 0-99 of its own per
// release, from the folder's install id (launcher/install_id.h) and the release's
// version. Pure: no disk, no clock; any thread.
#pragma once

#include "report/outcome.h"
#include "version/update_manifest.h"

#include <cstdint>
#include <string>

struct RolloutRule {
    unsigned percent = 100; // rollout="P"; every folder when the release names none
    std::int64_t since = 0; // rollout_since, seconds since 1970-01-01T00:00:00Z
    unsigned perDay = 0;    // rollout_per_day="Q"
};

// Why a release's rollout attributes were refused.
enum class RolloutRefusal {
    Missing,   // rollout_since or rollout_per_day without rollout
    Malformed, // an attribute that is not what it must be
    NoSince,   // rollout_per_day without rollout_since
};

// Reads the release's rollout attributes into `rule`. rollout and rollout_per_day are
// decimal integers 0-100 without sign or spaces; rollout_since is a UTC time written
// YYYY-MM-DDTHH:MM:SSZ. rollout_per_day needs rollout_since, and both need rollout. A
// refusal's cause says which attribute is malformed; `rule` is then unchanged.
[[nodiscard]] Outcome<RolloutRefusal> parseRollout(const RolloutAttributes& attributes,
                                                   RolloutRule& rule);

// The percentage at `now` (seconds since 1970): P plus Q for each whole day since
// rollout_since (none before it), at most 100.
[[nodiscard]] unsigned rolloutPercent(const RolloutRule& rule, std::int64_t now);

// The folder's bucket for a release, 0-99: the first eight bytes of SHA-256 over the install
// id followed by the version text ("0.2.5"), big-endian, modulo 100. Stable for a folder and
// a release; another release draws the folders anew.
[[nodiscard]] unsigned rolloutBucket(const std::string& installId, const std::string& versionText);

// Whether a folder of `bucket` takes a release at `percent`: 0 none, 100 every one.
[[nodiscard]] inline bool rolloutTakes(unsigned bucket, unsigned percent) {
    return bucket < percent;
}
