// Test helpers (POSIX): loopback ports for servers that cannot be asked for port 0.
#pragma once

namespace test_support {

class ChildProcess;

// A port of 127.0.0.1 the kernel has just handed out, now free again; 0 when none.
int freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool loopbackAccepts(int port);

// Waits up to 20 s until `server` accepts connections on 127.0.0.1:`port`; false when it
// ended first or never did.
bool serving(ChildProcess& server, int port);

} // namespace test_support
