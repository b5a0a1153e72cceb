#include "support/recipe_server.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/loopback_port.h"
#include "support/test_settings.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace test_support {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

const char* recipeFile(RecipeKind kind) {
    switch (kind) {
    case RecipeKind::Nginx:
        return "nginx.conf";
    case RecipeKind::Apache:
        return "apache2.conf";
    case RecipeKind::Caddy:
        return "Caddyfile";
    }
    return "";
}

// The recipe as tools/server-recipes/ gives it, its placeholders filled in.
std::string siteBlock(RecipeKind kind, int port, const std::string& root,
                      const std::string& certDir) {
    std::string text = read_file(sourceDir() + "/tools/server-recipes/" + recipeFile(kind));
    replaceAll(text, "@PORT@",
               (kind == RecipeKind::Nginx ? "127.0.0.1:" : "") + std::to_string(port));
    replaceAll(text, "@CERT@", certDir + "/server.pem");
    replaceAll(text, "@KEY@", certDir + "/server.key");
    replaceAll(text, "@ROOT@", root);
    return text;
}

// What a server's own configuration holds besides the site: the process, its files.
std::string serverConfig(RecipeKind kind, const std::string& state, int port,
                         const std::string& site) {
    switch (kind) {
    case RecipeKind::Nginx:
        return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + state +
               "/nginx.pid;\nerror_log " + state +
               "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n    access_log " +
               state + "/access.log;\n    client_body_temp_path " + state +
               "/body;\n    proxy_temp_path " + state + "/proxy;\n    fastcgi_temp_path " + state +
               "/fastcgi;\n    uwsgi_temp_path " + state + "/uwsgi;\n    scgi_temp_path " + state +
               "/scgi;\n" + site + "}\n";
    case RecipeKind::Apache: {
        std::string modules;
        for (const char* module :
             {"mpm_event", "authz_core", "mime", "setenvif", "headers", "socache_shmcb", "ssl"})
            modules += std::string("LoadModule ") + module +
                       "_module /usr/lib/apache2/modules/mod_" + module + ".so\n";
        // Run as root (the tests and CI are), the workers take this user.
        return "ServerRoot \"" + state + "\"\nServerName 127.0.0.1\nDefaultRuntimeDir \"" + state +
               "\"\nPidFile \"" + state + "/httpd.pid\"\nMutex file:" + state +
               " default\nErrorLog \"" + state + "/error.log\"\nLogLevel warn\n" + modules +
               "User nobody\nGroup nogroup\nTypesConfig /etc/mime.types\nListen 127.0.0.1:" +
               std::to_string(port) + "\n" + site;
    }
    case RecipeKind::Caddy:
        // No redirect server on port 80 beside the test's port, no CA of Caddy's own.
        return "{\n    admin off\n    auto_https disable_redirects\n    skip_install_trust\n"
               "    storage file_system " +
               state + "/data\n}\n" + site;
    }
    return "";
}

std::vector<std::string> commandLine(RecipeKind kind, const std::string& config,
                                     const std::string& state) {
    switch (kind) {
    case RecipeKind::Nginx:
        return {"nginx", "-p", state, "-c", config, "-e", state + "/error.log"};
    case RecipeKind::Apache:
        return {"apache2", "-f", config, "-DFOREGROUND"};
    case RecipeKind::Caddy:
        return {"caddy", "run", "--config", config, "--adapter", "caddyfile"};
    }
    return {};
}

} // namespace

std::string recipeProgram(RecipeKind kind) {
    switch (kind) {
    case RecipeKind::Nginx:
        return "nginx";
    case RecipeKind::Apache:
        return "apache2";
    case RecipeKind::Caddy:
        return "caddy";
    }
    return "";
}

std::string installedRecipeProgram(RecipeKind kind) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/"}) {
        const std::string path = folder + recipeProgram(kind);
        if (boost::filesystem::exists(path))
            return path;
    }
    return "";
}

RecipeServer::RecipeServer(RecipeKind kind, const std::string& root, const std::string& certDir)
    : m_kind(kind), m_state("recipe-server") {
    const std::string absoluteRoot = boost::filesystem::absolute(root).string();
    const std::string absoluteCerts = boost::filesystem::absolute(certDir).string();
    // Another process may take the port between our look and the server's bind: try a few.
    for (int tries = 0; tries < 5; ++tries) {
        if (startOn(freeLoopbackPort(), absoluteRoot, absoluteCerts))
            return;
    }
    const std::string errorLog = m_state.path() + "/error.log";
    throw std::runtime_error(
        recipeProgram(kind) + " did not start: " + (m_process ? m_process->output() : "") +
        (boost::filesystem::exists(errorLog) ? read_file(errorLog) : std::string()));
}

bool RecipeServer::startOn(int port, const std::string& root, const std::string& certDir) {
    const std::string state = m_state.path();
    const std::string config = state + "/server.conf";
    write_file(config, serverConfig(m_kind, state, port, siteBlock(m_kind, port, root, certDir)));
    m_process.reset();
    ProcessOptions options;
    options.program = installedRecipeProgram(m_kind);
    // Caddy keeps its own files below HOME and XDG_*: the state folder, not the user's.
    options.setEnv["HOME"] = state;
    options.setEnv["XDG_CONFIG_HOME"] = state + "/config";
    options.setEnv["XDG_DATA_HOME"] = state + "/data";
    m_process = std::make_unique<ChildProcess>(commandLine(m_kind, config, state), options);
    if (!serving(*m_process, port))
        return false;
    m_port = port;
    return true;
}

RecipeServer::~RecipeServer() {
    m_process->signal(m_kind == RecipeKind::Nginx ? SIGQUIT : SIGTERM);
    (void)m_process->waitForExit(std::chrono::seconds(10)); // else killed by its destructor
}

std::string RecipeServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

} // namespace test_support
