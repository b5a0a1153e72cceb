/*
 * Finds a loopback port for a server and waits until that server answers on it, using sockets that
 * are closed again before each function returns. The port is only a suggestion: nothing holds it
 * between the look and the server's bind, so a caller must be ready for the start to fail.
 */
#include "support/loopback_port.h"

#include "support/child_process.h"
#include "support/eventually.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace test_support {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

} // namespace

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose; getsockname then writes its choice into `address`.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool loopbackAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool serving(ChildProcess& server, int port) {
    // An ended server stops the wait at once; the check after it tells that case from success.
    const bool up = eventually([&] { return !server.running() || loopbackAccepts(port); },
                               std::chrono::seconds(20));
    return up && server.running();
}

} // namespace test_support
