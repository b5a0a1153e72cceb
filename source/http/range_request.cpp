/*
 * Each call strips the handle of the previous attempt's header list before deciding whether to ask
 * for a range, so a restart from byte 0 inherits nothing from an earlier resume.
 */
#include "http/range_request.h"

RangeRequest::~RangeRequest() {
    freeHeaders();
}

void RangeRequest::freeHeaders() {
    curl_slist_free_all(m_headers);
    // Null keeps a later call or the destructor from freeing the list twice.
    m_headers = nullptr;
}

HttpOutcome RangeRequest::apply(CURL* curl, const ResumeState& state) {
    // The handle lets go of the old list before it is freed.
    if (curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr)) != CURLE_OK)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_HTTPHEADER");
    freeHeaders();
    if (state.rangeStart() == 0) {
        if (curl_easy_setopt(curl, CURLOPT_RANGE, static_cast<char*>(nullptr)) != CURLE_OK)
            return HttpOutcome::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_RANGE");
        return {};
    }
    // An open-ended range: a start of 1000 gives "1000-", to which libcurl adds "bytes=".
    m_range = std::to_string(state.rangeStart()) + "-";
    const std::string ifRange = "If-Range: " + state.validator();
    // libcurl copies the string into the list but not the list itself, hence a local string and a
    // member list.
    m_headers = curl_slist_append(nullptr, ifRange.c_str());
    if (m_headers == nullptr)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_slist_append If-Range");
    if (curl_easy_setopt(curl, CURLOPT_RANGE, m_range.c_str()) != CURLE_OK)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_RANGE");
    if (curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers) != CURLE_OK)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_HTTPHEADER");
    return {};
}
