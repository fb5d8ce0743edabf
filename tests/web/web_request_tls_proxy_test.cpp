// WebRequest over TLS with a faulty certificate, and through an authenticating proxy.

#include "web/local_servers.h"
#include "web/web_request.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::TempDir;

// Tests that WebRequest fetches from a TLS server whose certificate is expired and names another
// host, while a request object from CreateHttpRequest gets neither status nor body from it. The
// WebRequestProxy fixture then runs a plain origin server behind a local tinyproxy that demands
// the user "alice" with the password "s3cret", and three tests use it. Each test reads the outcome
// from args.status_code after WebRequest returns. Route handlers record in flags what the servers
// received, and the test checks those flags once the request has finished.
TEST(WebRequestTls, ExpiredSelfSignedCertificateForAnotherHostIsAccepted) {
    TempDir dir;
    const std::string cert = dir.file("cert.pem");
    const std::string key = dir.file("key.pem");
    test::writeExpiredCertificate(cert, key, "songs.elsewhere.example");
    test::BasicLocalServer<httplib::SSLServer> server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.server().is_valid());
    server.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("over tls", "text/plain");
    });
    server.start();

    WebRequestArgs args;
    args.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/secure";
    EXPECT_EQ(BytesToString(WebRequest(args)), "over tls");
    EXPECT_EQ(args.status_code, 200);

    // The same server through a request object left with its own certificate checks.
    auto strict = CreateHttpRequest();
    ASSERT_TRUE(strict);
    strict->Open("GET", args.url, false);
    strict->Send(std::string());
    EXPECT_EQ(strict->Status(), 0);
    EXPECT_TRUE(strict->ResponseBody().empty());
}

class WebRequestProxy : public ::testing::Test {
  protected:
    // The route is registered before start() so the origin never runs without it. If the proxy
    // fails to come up, ASSERT_TRUE stops the test and prints the proxy's log.
    void SetUp() override {
        m_origin.server().Get("/via", [this](const httplib::Request& req, httplib::Response& res) {
            // Runs on the origin's server thread. The test reads the flag only after WebRequest
            // has returned.
            m_originSawProxyAuthorization = req.has_header("Proxy-Authorization");
            res.set_content("through the proxy", "text/plain");
        });
        m_origin.start();
        m_proxy = std::make_unique<test::Tinyproxy>(m_dir, "alice", "s3cret");
        ASSERT_TRUE(m_proxy->running()) << m_proxy->log();
    }

    TempDir m_dir;
    test::LocalServer m_origin;
    std::unique_ptr<test::Tinyproxy> m_proxy;
    bool m_originSawProxyAuthorization = false;
};

TEST_F(WebRequestProxy, CredentialsAreSentAndAccepted) {
    WebRequestArgs args;
    args.url = m_origin.url("/via");
    args.proxy = m_proxy->address();
    args.proxy_user = "alice";
    args.proxy_password = "s3cret";
    EXPECT_EQ(BytesToString(WebRequest(args)), "through the proxy");
    EXPECT_EQ(args.status_code, 200);
    // tinyproxy answers 407 unless the request carried the right Proxy-Authorization,
    // and does not pass that header on.
    EXPECT_FALSE(m_originSawProxyAuthorization);
    // The proxy's log naming the path shows that the request went through the proxy rather than
    // straight to the origin.
    EXPECT_NE(m_proxy->log().find("/via"), std::string::npos);
}

TEST_F(WebRequestProxy, ProxyCredentialsNeverReachTheServerThroughATunnel) {
    const std::string cert = m_dir.file("cert.pem");
    const std::string key = m_dir.file("key.pem");
    test::writeExpiredCertificate(cert, key, "songs.elsewhere.example");
    test::BasicLocalServer<httplib::SSLServer> secure(cert.c_str(), key.c_str());
    // Starts as true, so the EXPECT_FALSE below also fails if the handler never ran.
    bool serverSawProxyAuthorization = true;
    secure.server().Get("/tunnel", [&](const httplib::Request& req, httplib::Response& res) {
        serverSawProxyAuthorization = req.has_header("Proxy-Authorization");
        res.set_content("through the tunnel", "text/plain");
    });
    secure.start();

    WebRequestArgs args;
    args.url = "https://127.0.0.1:" + std::to_string(secure.port()) + "/tunnel";
    args.proxy = m_proxy->address();
    args.proxy_user = "alice";
    args.proxy_password = "s3cret";
    EXPECT_EQ(BytesToString(WebRequest(args)), "through the tunnel");
    EXPECT_EQ(args.status_code, 200);
    EXPECT_FALSE(serverSawProxyAuthorization);
    // A CONNECT in the proxy's log shows that the TLS request was tunnelled rather than forwarded.
    EXPECT_NE(m_proxy->log().find("CONNECT"), std::string::npos);
}

TEST_F(WebRequestProxy, WithoutOrWithWrongCredentialsTheProxysRefusalComesBack) {
    // Two cases: an empty optional leaves proxy_user and proxy_password unset, and "wrong" sends
    // the right user with a bad password.
    for (const std::optional<Text>& password : {std::optional<Text>(), std::optional<Text>("wrong")}) {
        WebRequestArgs args;
        args.url = m_origin.url("/via");
        args.proxy = m_proxy->address();
        if (password) {
            args.proxy_user = "alice";
            args.proxy_password = password;
        }
        const std::string body = BytesToString(WebRequest(args));
        // No credentials: 407. Wrong ones: tinyproxy 1.11 answers 401 instead.
        if (password) {
            EXPECT_TRUE(args.status_code == 401 || args.status_code == 407) << args.status_code;
        } else {
            EXPECT_EQ(args.status_code, 407);
        }
        // The body checked here is the proxy's own error page, so WebRequest returns the refusal's
        // body instead of dropping it.
        EXPECT_NE(body.find("tinyproxy"), std::string::npos) << body;
        EXPECT_EQ(body.find("through the proxy"), std::string::npos);
    }
}

} // namespace
} // namespace brambell
