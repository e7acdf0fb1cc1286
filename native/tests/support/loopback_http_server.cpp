/*
 * Serves HTTP/1.1 on the loopback interface from one background thread. The constructor binds and
 * starts the thread, which accepts connections one at a time and parses each request's line and
 * headers. It stores the request and answers with a copy of the reply the test set last. reply_,
 * requests_ and stopping_ are shared between the test thread and the server thread: the first two
 * are guarded by mutex_, and stopping_ is atomic. The destructor stops and joins the thread before
 * closing the socket.
 */
#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace cvn::test {

std::string ReceivedRequest::header(const std::string& lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return {};
}

bool ReceivedRequest::has_header(const std::string& lower_name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower_name; });
}

LoopbackHttpServer::LoopbackHttpServer(int port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // With port 0 the kernel picked the port, so the bound address is read back to learn it.
  port_ = ntohs(address.sin_port);
  // Started last, once listener_ and port_ are set, since serve uses them.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // serve checks stopping_ after each poll of at most 50 ms, so join returns soon; the listener is
  // closed only after the thread no longer uses it.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void LoopbackHttpServer::reply_with(CannedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // A time-out or error just loops back so stopping_ is checked again.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Handled on this thread, so a second client waits in the listen queue until this one is
    // closed.
    handle(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::handle(int connection) {
  std::string received;
  char buffer[4096];
  // Reads only up to the blank line after the headers; a request body is never read.
  while (received.find("\r\n\r\n") == std::string::npos) {
    pollfd waiting{connection, POLLIN, 0};
    // Two seconds of silence or a closed connection drop the request without recording or
    // answering it.
    if (::poll(&waiting, 1, 2000) <= 0) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
  }

  ReceivedRequest request;
  std::size_t line_end = received.find("\r\n");
  const std::string request_line = received.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  const std::size_t headers_end = received.find("\r\n\r\n");
  // Header lines lie between the request line and the blank line. "Host:  x" gives ("host", "x")
  // because leading spaces are stripped; a line without a colon becomes a name with an empty
  // value.
  std::size_t at = line_end + 2;
  while (at < headers_end) {
    const std::size_t end = received.find("\r\n", at);
    const std::string line = received.substr(at, end - at);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(name, value);
    at = end + 2;
  }

  CannedReply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Copied under the lock, so a reply_with during the delay below changes only later requests.
    reply = reply_;
  }
  // Sleep in small steps so that stopping the server is not held up.
  const auto until = std::chrono::steady_clock::now() + reply.delay;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                         "\r\nContent-Type: " + reply.content_type;
  if (!reply.endless) {
    // A body "{}" with announced_length 10 sends "Content-Length: 10" but only 2 body bytes before
    // closing.
    response += "\r\nContent-Length: " + std::to_string(reply.announced_length.value_or(reply.body.size()));
  }
  for (const auto& line : reply.extra_headers) response += "\r\n" + line;
  response += "\r\nConnection: close\r\n\r\n" + reply.body;
  const auto send_all = [&](const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a peer that hung up into a failed send instead of a SIGPIPE.
      const ssize_t wrote = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      sent += static_cast<std::size_t>(wrote);
    }
    return true;
  };
  if (!send_all(response) || !reply.endless) return;
  const std::string chunk(64 * 1024, ' ');
  // 256 MiB in 64 KiB chunks is at most 4096 sends; it stops earlier on shutdown or when a send
  // fails.
  for (std::size_t total = 0; !stopping_ && total < (256u << 20); total += chunk.size()) {
    if (!send_all(chunk)) return;
  }
}

}  // namespace cvn::test
