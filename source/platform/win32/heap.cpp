#include "platform/heap.h"

#include <malloc.h>

void releaseFreeHeap() {
    _heapmin(); // the C run-time's heap gives its unused pages back
}
