/*
 * Runs a private nginx for the tests from a configuration built in code. The constructor tries
 * ports until a start succeeds; each try writes the configuration into the state folder, spawns
 * nginx and waits until the port accepts. After that url() relies on the port that worked, and
 * requests() reads the access log in the same folder. The folder is declared before the process,
 * so it outlives nginx on destruction.
 */
#include "support/nginx_server.h"

#include "support/eventually.h"
#include "support/loopback_port.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

// `$cut_rate` is 1 byte a second without a Range header and otherwise 0, which nginx takes as no
// limit.
std::string config(const std::string& prefix, int port, const std::string& root,
                   const std::string& certDir, bool http2) {
    // Without daemon and master the spawned process is the server itself, so signals and the
    // running check reach it directly. The pid file, logs and temporary folders lie under
    // `prefix`, so nginx needs no rights to the system's own.
    return "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           "pid " +
           prefix + "/nginx.pid;\nerror_log " + prefix +
           "/error.log warn;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "    log_format ranges '$request_uri $status $body_bytes_sent $http_range "
           "$connection $server_protocol';\n"
           "    access_log " +
           prefix +
           "/access.log ranges;\n"
           "    client_body_temp_path " +
           prefix +
           "/body;\n"
           "    proxy_temp_path " +
           prefix +
           "/proxy;\n"
           "    fastcgi_temp_path " +
           prefix +
           "/fastcgi;\n"
           "    uwsgi_temp_path " +
           prefix +
           "/uwsgi;\n"
           "    scgi_temp_path " +
           prefix +
           "/scgi;\n"
           "    default_type application/octet-stream;\n"
           "    map $http_range $cut_rate { '' 1; default 0; }\n"
           "    server {\n"
           "        listen 127.0.0.1:" +
           std::to_string(port) + (http2 ? " ssl http2;\n" : " ssl;\n") +
           "        ssl_certificate " + certDir +
           "/server.pem;\n"
           "        ssl_certificate_key " +
           certDir +
           "/server.key;\n"
           "        root " +
           root +
           ";\n"
           "        location /_cut/ {\n"
           "            alias " +
           root +
           "/;\n"
           "            limit_rate_after 200k;\n"
           "            limit_rate $cut_rate;\n"
           "        }\n"
           "        location /_limited/ {\n"
           "            alias " +
           root +
           "/;\n"
           "            limit_rate 4m;\n"
           "        }\n"
           "    }\n"
           "}\n";
}

} // namespace

NginxServer::NginxServer(const std::string& root, const std::string& certDir, bool http2)
    : m_state("nginx-server"), m_http2(http2) {
    // nginx would resolve a relative root against its prefix, not against the test's current
    // folder.
    const std::string absoluteRoot = boost::filesystem::absolute(root).string();
    const std::string absoluteCerts = boost::filesystem::absolute(certDir).string();
    // Another process may take the port between our look and nginx's bind: try a few.
    for (int tries = 0; tries < 5; ++tries) {
        if (startOn(freeLoopbackPort(), absoluteRoot, absoluteCerts))
            return;
    }
    // startOn() has set m_process on each try, so the last one's output is there to report.
    throw std::runtime_error("nginx did not start: " + m_process->output());
}

bool NginxServer::startOn(int port, const std::string& root, const std::string& certDir) {
    const std::string prefix = m_state.path();
    {
        // Closed at the end of this block, so the whole text is written before nginx reads it.
        std::ofstream out(prefix + "/nginx.conf");
        out << config(prefix, port, root, certDir, m_http2);
    }
    // Ends the process of a failed try first; the assignment below alone would start the new one
    // while the old still ran.
    m_process.reset();
    ProcessOptions options;
    options.program = "/usr/sbin/nginx";
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", prefix, "-c", prefix + "/nginx.conf", "-e",
                                 prefix + "/error.log"},
        options);
    if (!serving(*m_process, port))
        return false;
    m_port = port;
    return true;
}

NginxServer::~NginxServer() {
    // SIGQUIT lets nginx finish open requests; a throttled one may outlast the five seconds.
    m_process->signal(SIGQUIT);
    (void)m_process->waitForExit(std::chrono::seconds(5)); // else killed by its destructor
}

std::string NginxServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::vector<std::string> NginxServer::requests(std::size_t atLeast) const {
    std::vector<std::string> lines;
    eventually(
        [&] {
            // Each look reads the whole log again, so the lines of the last look must go. On
            // timeout the shorter list is returned without an exception.
            lines.clear();
            std::ifstream in(m_state / "access.log");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= atLeast;
        },
        std::chrono::seconds(10));
    return lines;
}

} // namespace test_support
