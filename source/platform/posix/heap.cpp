#include "platform/heap.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreeHeap() {
#if defined(__GLIBC__)
    // glibc keeps freed pages inside its arenas (only the top of each is ever
    // shrunk by free); malloc_trim returns every whole free page.
    malloc_trim(0);
#endif
}
