// The C heap, per operating system. Any thread.
#pragma once

// Hands the free memory of the C heap back to the system, in every thread's
// arena, where the C run-time can do so; a no-op where it cannot. It walks the
// heap: for once after a burst of allocations that are freed again (a GL
// driver's shader compile, a font atlas build), not for every frame.
void releaseFreeHeap();
