// The fixed-size records that reporters post to the GUI thread, and the event
// types of the launcher's chunk of the action table. Plain data, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// Types within the launcher's chunk; the index of a record is the chunk
// offset plus its type.
enum c2EventType : std::int32_t {
    esEvtTypeProgressBar = 0,      // c2ProgressEvent
    esEvtTypeErrorMessage = 1,     // c2MessageEvent
    esEvtTypeSoftwareSelector = 2, // c2Event
};

// One entry wider than the types in use; the last entry stays empty.
constexpr std::int32_t esEvtTypeChunkSize = 4;

struct c2Event {
    std::int32_t index; // absolute index into s_act_list

    std::int32_t getTypeAddChunkOffset() const { return index; }
};

// Each record begins with the one it extends, so a pointer to a record is a
// pointer to its c2Event and a byte copy of the record's size carries it whole.
struct c2MessageEvent {
    c2Event event;
    char title[64]; // NUL-terminated, at most 63 bytes of UTF-8
    char text[512]; // NUL-terminated, at most 511 bytes of UTF-8
};

struct c2ProgressEvent {
    c2MessageEvent message;
    float fraction; // share done, not clamped
};

static_assert(std::is_standard_layout<c2Event>::value && std::is_trivially_copyable<c2Event>::value,
              "c2Event is copied byte-wise");
static_assert(std::is_standard_layout<c2MessageEvent>::value &&
                  std::is_trivially_copyable<c2MessageEvent>::value,
              "c2MessageEvent is copied byte-wise");
static_assert(std::is_standard_layout<c2ProgressEvent>::value &&
                  std::is_trivially_copyable<c2ProgressEvent>::value,
              "c2ProgressEvent is copied byte-wise");
static_assert(offsetof(c2MessageEvent, event) == 0 && offsetof(c2ProgressEvent, message) == 0,
              "a record starts with the record it extends");

// Zeroes `dst` (of `capacity` bytes) and copies as much of `text` as fits with
// a NUL after it, never cutting a UTF-8 character in two.
void copyEventText(char* dst, std::size_t capacity, const std::string& text);

template <std::size_t N> void copyEventText(char (&dst)[N], const std::string& text) {
    copyEventText(dst, N, text);
}

// A record of the given type with every byte zero but the index, which is the
// chunk offset plus `type`.
c2Event makeEvent(std::int32_t type);
c2MessageEvent makeMessageEvent(std::int32_t type, const std::string& title,
                                const std::string& text);
// The same with a cause line: it follows the text's terminating NUL inside `text`, so the
// record keeps its size and a reader of the text alone sees the text as before. A cause
// that does not fit whole after the text is left out.
c2MessageEvent makeMessageEvent(std::int32_t type, const std::string& title,
                                const std::string& text, const std::string& cause);
// The cause line of `message`: what follows the text's NUL, up to the next; empty for none.
[[nodiscard]] std::string messageCause(const c2MessageEvent& message);
c2ProgressEvent makeProgressEvent(const std::string& title, const std::string& text,
                                  float fraction);
