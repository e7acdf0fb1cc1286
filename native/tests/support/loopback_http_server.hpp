#pragma once
// A small HTTP/1.1 server on 127.0.0.1 inside the test process: one thread, one connection at a
// time, answers each request with the reply the test sets and records what it received.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::test {

struct ReceivedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const;
};

struct CannedReply {
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "application/json";
  std::string body;
  // Waits this long before answering (for time-out tests).
  std::chrono::milliseconds delay{0};
  // Announces more bytes than the body holds and closes, so the body breaks off.
  std::optional<std::size_t> announced_length;
  // More header lines ("Name: value"), e.g. a Location.
  std::vector<std::string> extra_headers;
  // After `body`, sends more bytes until the client hangs up (or 256 MiB went out), without a
  // Content-Length: an answer that never ends.
  bool endless = false;
};

class LoopbackHttpServer {
 public:
  // port 0: any free port. Throws when the port cannot be bound.
  explicit LoopbackHttpServer(int port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void reply_with(CannedReply reply);
  std::vector<ReceivedRequest> requests() const;

 private:
  void serve();
  void handle(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  CannedReply reply_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace cvn::test
