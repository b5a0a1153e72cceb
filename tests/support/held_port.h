// Test helper: a loopback port held for the test program's lifetime.
#pragma once

namespace test_support {

// A port of 127.0.0.1 bound (SO_REUSEADDR, never listening) until the process ends: the
// system hands it to no other socket, while a server that binds it with SO_REUSEADDR may
// listen there. Connections to it are refused until one does. 0 when none could be bound.
int holdLoopbackPort();

} // namespace test_support
