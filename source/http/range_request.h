// The libcurl side of resuming: puts a ResumeState's range and If-Range on the handle
// before each attempt, or takes them off. One per download, on its thread.
#pragma once

#include "http/http_outcome.h"
#include "http/resume_state.h"

#include <curl/curl.h>

#include <string>

class RangeRequest {
public:
    RangeRequest() = default;
    ~RangeRequest();
    RangeRequest(const RangeRequest&) = delete;
    RangeRequest& operator=(const RangeRequest&) = delete;

    // "Range: bytes=N-" with "If-Range: VALIDATOR" when `state` asks from byte N > 0,
    // neither otherwise. A refused setting is a Setup failure naming it.
    // The handle refers to what this object holds until the next call or its end.
    [[nodiscard]] HttpOutcome apply(CURL* curl, const ResumeState& state);

private:
    std::string m_range;
    curl_slist* m_headers = nullptr;

    void freeHeaders();
};
