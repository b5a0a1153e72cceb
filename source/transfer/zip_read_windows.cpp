/*
 * Serves reads from a position kept in memory, so the underlying file's own position matters only
 * during a window fill or a seek from the end. openWindowed makes a Stream and hands it out as the
 * file handle; the read, tell, seek, close and error callbacks cast it back, and closeWindowed
 * deletes it. A read looks for a window holding the position and refills one of the two when
 * neither does. Nothing here locks.
 */
#include "transfer/zip_read_windows.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uLong s_windowSize = 1 << 18;

// Covers the bytes from start up to, not including, start + length. A length of 0 means it holds
// nothing, even when its buffer is allocated.
struct Window {
    ZPOS64_T start = 0;
    uLong length = 0;
    unsigned long lastUse = 0;
    std::unique_ptr<char[]> data;
};

struct Stream {
    voidpf file = nullptr;
    ZPOS64_T position = 0;
    // Counts copies out of the windows; each one stamps its window with the next value, so the
    // smaller lastUse is the older window.
    unsigned long uses = 0;
    Window windows[2];
};

// The functions below the windows, as handed to windowedFileFunctions.
const zlib_filefunc64_def& below(voidpf opaque) {
    return *static_cast<const zlib_filefunc64_def*>(opaque);
}

Window* windowHolding(Stream& stream) {
    for (Window& window : stream.windows) {
        if (window.data && stream.position >= window.start &&
            stream.position < window.start + window.length)
            return &window;
    }
    return nullptr;
}

// The least recently used window, filled from the current position; null when nothing
// could be read there.
Window* fillWindow(const zlib_filefunc64_def& base, Stream& stream) {
    // Both stamps begin at 0 and the tie picks windows[0]; once that is stamped 1, the next miss
    // goes to windows[1].
    Window& window = stream.windows[0].lastUse <= stream.windows[1].lastUse ? stream.windows[0]
                                                                            : stream.windows[1];
    // Emptied before the seek and the read, so that a failure leaves no window claiming bytes it
    // does not hold.
    window.length = 0;
    if (!window.data)
        window.data.reset(new char[s_windowSize]);
    if (base.zseek64_file(base.opaque, stream.file, stream.position, ZLIB_FILEFUNC_SEEK_SET) != 0)
        return nullptr;
    window.start = stream.position;
    window.length = base.zread_file(base.opaque, stream.file, window.data.get(), s_windowSize);
    return window.length > 0 ? &window : nullptr;
}

voidpf ZCALLBACK openWindowed(voidpf opaque, const void* filename, int mode) {
    const zlib_filefunc64_def& base = below(opaque);
    voidpf file = base.zopen64_file(base.opaque, filename, mode);
    if (!file)
        return nullptr;
    auto stream = std::make_unique<Stream>();
    stream->file = file;
    return stream.release();
}

uLong ZCALLBACK readWindowed(voidpf opaque, voidpf opaqueStream, void* buffer, uLong size) {
    Stream& stream = *static_cast<Stream*>(opaqueStream);
    char* out = static_cast<char*>(buffer);
    uLong copied = 0;
    // A read may span windows: with full fills, 300000 bytes from position 0 take 262144 from the
    // first and 37856 from the second. A fill that yields nothing ends the loop, and the short
    // count tells the caller.
    while (copied < size) {
        Window* window = windowHolding(stream);
        if (!window && !(window = fillWindow(below(opaque), stream)))
            break;
        const auto offset = static_cast<uLong>(stream.position - window->start);
        const uLong count = std::min(size - copied, window->length - offset);
        std::memcpy(out + copied, window->data.get() + offset, count);
        copied += count;
        stream.position += count;
        window->lastUse = ++stream.uses;
    }
    return copied;
}

uLong ZCALLBACK writeRefused(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK tellWindowed(voidpf, voidpf opaqueStream) {
    return static_cast<Stream*>(opaqueStream)->position;
}

long ZCALLBACK seekWindowed(voidpf opaque, voidpf opaqueStream, ZPOS64_T offset, int origin) {
    Stream& stream = *static_cast<Stream*>(opaqueStream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        // No call below is needed, as fillWindow seeks to the position itself before reading.
        stream.position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        stream.position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END: {
        const zlib_filefunc64_def& base = below(opaque);
        if (base.zseek64_file(base.opaque, stream.file, 0, ZLIB_FILEFUNC_SEEK_END) != 0)
            return -1;
        const ZPOS64_T size = base.ztell64_file(base.opaque, stream.file);
        if (size == static_cast<ZPOS64_T>(-1))
            return -1;
        // The offset is unsigned, so a negative distance wraps around to the right place: size
        // 1000 with -22 gives 978.
        stream.position = size + offset;
        return 0;
    }
    default:
        return -1;
    }
}

int ZCALLBACK closeWindowed(voidpf opaque, voidpf opaqueStream) {
    const zlib_filefunc64_def& base = below(opaque);
    // Takes ownership back, so the Stream and its buffers are freed on return whatever zclose_file
    // reports.
    const std::unique_ptr<Stream> stream(static_cast<Stream*>(opaqueStream));
    return base.zclose_file(base.opaque, stream->file);
}

int ZCALLBACK errorWindowed(voidpf opaque, voidpf opaqueStream) {
    const zlib_filefunc64_def& base = below(opaque);
    return base.zerror_file(base.opaque, static_cast<Stream*>(opaqueStream)->file);
}

} // namespace

zlib_filefunc64_def windowedFileFunctions(const zlib_filefunc64_def& base) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openWindowed;
    functions.zread_file = readWindowed;
    functions.zwrite_file = writeRefused;
    functions.ztell64_file = tellWindowed;
    functions.zseek64_file = seekWindowed;
    functions.zclose_file = closeWindowed;
    functions.zerror_file = errorWindowed;
    // Only the address of `base` is stored; below() makes it const again.
    functions.opaque = const_cast<zlib_filefunc64_def*>(&base);
    return functions;
}
