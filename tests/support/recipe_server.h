// Test helper: nginx, Apache httpd or Caddy serving a folder over HTTPS on 127.0.0.1 with
// the site block of tools/server-recipes/ as a vendor would install it, the server's own
// settings (pid, logs, modules) around it. Stops with this object or with the test
// process. The constructor throws std::runtime_error when the server does not come up.
#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

namespace test_support {

enum class RecipeKind { Nginx, Apache, Caddy };

// "nginx", "apache2" or "caddy": the Debian package and the program.
[[nodiscard]] std::string recipeProgram(RecipeKind kind);

// The program's path when it is installed, else empty.
[[nodiscard]] std::string installedRecipeProgram(RecipeKind kind);

class RecipeServer {
public:
    // `certDir` holds server.pem and server.key (a VendorServer's, beside its caFile()).
    RecipeServer(RecipeKind kind, const std::string& root, const std::string& certDir);
    ~RecipeServer();
    RecipeServer(const RecipeServer&) = delete;
    RecipeServer& operator=(const RecipeServer&) = delete;

    // "https://127.0.0.1:PORT/" + path
    std::string url(const std::string& path) const;

private:
    RecipeKind m_kind;
    TempDir m_state;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;

    [[nodiscard]] bool startOn(int port, const std::string& root, const std::string& certDir);
};

} // namespace test_support
