/*
 * Stands in for the real request object, so tests can check what WebRequest asks of it without a
 * network. A test fills the response fields and passes a shared instance as request_object.
 * Afterwards it compares calls with the expected list. Each override either appends one line to
 * calls or returns a field as it stands, so the recorded order is the order of the calls.
 */
#pragma once
// A request object that records every member call as one line of text, in order, and
// answers with a canned response.

#include "runtime/http_request.h"

#include <string>
#include <vector>

namespace brambell::test {

class RecordingRequest final : public HttpRequest {
  public:
    std::vector<std::string> calls;
    // Six bytes, which matches the Content-Length given in headerBlock.
    Bytes body = ToBytes("answer");
    std::string headerBlock = "Content-Length: 6\r\n";
    long status = 200;

    void SetTimeouts(int r, int c, int s, int v) override {
        calls.push_back("SetTimeouts " + std::to_string(r) + " " + std::to_string(c) + " " +
                        std::to_string(s) + " " + std::to_string(v));
    }
    void SetProxy(int setting, const std::string& server) override {
        calls.push_back("SetProxy " + std::to_string(setting) + " " + server);
    }
    void Open(const std::string& method, const std::string& url, bool async) override {
        calls.push_back("Open " + method + " " + url + (async ? " async" : " sync"));
    }
    void Option(int index, long value) override {
        calls.push_back("Option " + std::to_string(index) + " " + std::to_string(value));
    }
    void SetCredentials(const std::string& user, const std::string& password, int target) override {
        calls.push_back("SetCredentials " + user + " " + password + " " + std::to_string(target));
    }
    void SetRequestHeader(const std::string& name, const std::string& value) override {
        calls.push_back("Header " + name + "|" + value);
    }
    void Send(const Bytes& b) override { calls.push_back("Send bytes " + BytesToString(b)); }
    void Send(const std::string& text) override { calls.push_back("Send text " + text); }
    Bytes ResponseBody() const override { return body; }
    std::string GetAllResponseHeaders() const override { return headerBlock; }
    long Status() const override { return status; }
};

} // namespace brambell::test
