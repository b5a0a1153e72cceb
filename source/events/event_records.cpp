#include "events/event_records.h"

#include "events/event_queue.h"

#include <algorithm>
#include <cstring>

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary. Looks back at most three bytes, the tail of the longest
// UTF-8 sequence, so text that is not UTF-8 is still cut near the limit.
std::size_t boundaryBefore(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t cut = limit;
    for (int step = 0; step < 3 && cut > 0 && isContinuationByte(text[cut]); ++step) {
        --cut;
    }
    return isContinuationByte(text[cut]) ? limit : cut;
}

} // namespace

void copyEventText(char* dst, std::size_t capacity, const std::string& text) {
    std::memset(dst, 0, capacity);
    if (capacity == 0) {
        return;
    }
    const std::size_t length = boundaryBefore(text, capacity - 1);
    std::memcpy(dst, text.data(), length);
}

c2Event makeEvent(std::int32_t type) {
    c2Event event{};
    event.index = s_evt_chunk_offset + type;
    return event;
}

c2MessageEvent makeMessageEvent(std::int32_t type, const std::string& title,
                                const std::string& text) {
    c2MessageEvent message{};
    message.event = makeEvent(type);
    copyEventText(message.title, title);
    copyEventText(message.text, text);
    return message;
}

c2MessageEvent makeMessageEvent(std::int32_t type, const std::string& title,
                                const std::string& text, const std::string& cause) {
    c2MessageEvent message = makeMessageEvent(type, title, text);
    const std::size_t start = std::strlen(message.text) + 1;
    // The cause whole with its NUL, or not at all.
    if (!cause.empty() && cause.find('\0') == std::string::npos &&
        start + cause.size() < sizeof message.text)
        std::memcpy(message.text + start, cause.data(), cause.size());
    return message;
}

std::string messageCause(const c2MessageEvent& message) {
    const char* end = message.text + sizeof message.text;
    const char* textEnd = std::find(message.text, end, '\0');
    if (textEnd == end)
        return std::string();
    const char* start = textEnd + 1;
    return std::string(start, std::find(start, end, '\0'));
}

c2ProgressEvent makeProgressEvent(const std::string& title, const std::string& text,
                                  float fraction) {
    c2ProgressEvent progress{};
    progress.message = makeMessageEvent(esEvtTypeProgressBar, title, text);
    progress.fraction = fraction;
    return progress;
}
