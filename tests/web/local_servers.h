#pragma once
// Servers the web tests start on 127.0.0.1 and stop again: the shared cpp-httplib
// LocalServer (support/local_server.h; plain or TLS with a generated certificate), a raw HTTP responder that
// records requests byte for byte (cpp-httplib keeps headers in a sorted map, so their order is lost there),
// a tinyproxy process, and a temporary folder.

#include "support/local_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brambell::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brambell-web-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return (m_path / name).string(); }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A self-signed certificate for `hostName`, valid from two years ago until yesterday:
// unknown authority, wrong name and expired at once.
inline void writeExpiredCertificate(const std::string& certPath, const std::string& keyPath,
                                    const std::string& hostName) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), -2L * 365 * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), -24L * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(hostName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* certFile = std::fopen(certPath.c_str(), "wb");
    PEM_write_X509(certFile, cert);
    std::fclose(certFile);
    FILE* keyFile = std::fopen(keyPath.c_str(), "wb");
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// A listening port whose accept queue is full and never drained: a further connect
// gets no answer at all, as from a host that drops packets.
class UnansweredPort {
  public:
    UnansweredPort() {
        m_listen = bindLoopback(m_port);
        ::listen(m_listen, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~UnansweredPort() {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listen);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    [[nodiscard]] std::string url() const { return localUrl(m_port); }

  private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Accepts connections on a free port, records each request (head and Content-Length
// body) exactly as it arrived, and answers with a fixed byte string, or not at all.
// With `closeAfterAnswer` false the connection stays open after the answer until the
// server stops (a server that promised more than it sent and then hangs).
struct RawHttpBehaviour {
    bool answer = true;
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    bool closeAfterAnswer = true;
};

class RawHttpServer {
  public:
    using Behaviour = RawHttpBehaviour;

    explicit RawHttpServer(Behaviour behaviour = {}) : m_behaviour(std::move(behaviour)) {
        m_listen = bindLoopback(m_port, /*reuseAddress=*/true);
        ::listen(m_listen, 16);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/") const { return localUrl(m_port, path); }

    [[nodiscard]] std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The lines of the last request's head: the request line first, then the headers.
    [[nodiscard]] std::vector<std::string> lastHead() const {
        const auto all = requests();
        std::vector<std::string> lines;
        if (all.empty())
            return lines;
        const std::string& request = all.back();
        const std::size_t end = request.find("\r\n\r\n");
        std::size_t from = 0;
        while (from < end) {
            const std::size_t next = request.find("\r\n", from);
            lines.push_back(request.substr(from, next - from));
            from = next + 2;
        }
        return lines;
    }

    [[nodiscard]] std::string lastBody() const {
        const auto all = requests();
        if (all.empty())
            return {};
        const std::size_t end = all.back().find("\r\n\r\n");
        return end == std::string::npos ? std::string() : all.back().substr(end + 4);
    }

  private:
    bool waitReadable(int fd) {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void serve() {
        std::vector<int> open;
        while (waitReadable(m_listen)) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            std::size_t wanted = std::string::npos;
            while (waitReadable(client)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
                const std::size_t headEnd = request.find("\r\n\r\n");
                if (headEnd != std::string::npos && wanted == std::string::npos) {
                    std::size_t length = 0;
                    std::string lower = request.substr(0, headEnd);
                    for (auto& c : lower)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    const std::size_t at = lower.find("\r\ncontent-length:");
                    if (at != std::string::npos)
                        length = std::stoul(lower.substr(at + 17));
                    wanted = headEnd + 4 + length;
                }
                if (wanted != std::string::npos && request.size() >= wanted)
                    break;
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            if (m_behaviour.answer) {
                ::send(client, m_behaviour.response.data(), m_behaviour.response.size(), MSG_NOSIGNAL);
            }
            if (m_behaviour.answer && m_behaviour.closeAfterAnswer) {
                ::close(client);
            } else {
                open.push_back(client);
            }
        }
        for (const int fd : open)
            ::close(fd);
    }

    Behaviour m_behaviour;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// tinyproxy on a free port with its own configuration, Basic authentication and a log
// at Connect level; killed (by its process id) when destroyed.
class Tinyproxy {
  public:
    Tinyproxy(const TempDir& dir, const std::string& user, const std::string& password) {
        m_port = freePort();
        m_log = dir.file("tinyproxy.log");
        const std::string config = dir.file("tinyproxy.conf");
        std::ofstream(config) << "Port " << m_port << "\n"
                              << "Listen 127.0.0.1\n"
                              << "Timeout 30\n"
                              << "MaxClients 8\n"
                              << "LogLevel Connect\n"
                              << "LogFile \"" << m_log << "\"\n"
                              << "User nobody\nGroup nogroup\n"
                              << "BasicAuth " << user << " " << password << "\n";
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all,
                                     std::filesystem::perm_options::add);
        m_pid = ::fork();
        if (m_pid == 0) {
            // The proxy must not outlive a test that dies before its clean-up.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !canConnect(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Tinyproxy() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    [[nodiscard]] bool running() const { return m_pid > 0 && canConnect(m_port); }
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] std::string log() const { return readFile(m_log); }

  private:
    int m_port = 0;
    pid_t m_pid = -1;
    std::string m_log;
};

} // namespace brambell::test
