#pragma once
// HttpClient over libcurl: a fresh easy handle (and so a fresh connection) for every request.
#include <atomic>

#include "platform/machine.hpp"

namespace cvn {

class CurlHttpClient : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest& request) override;

  // Aborts the requests under way (within about a second) and fails every later one with
  // "cancelled"; any thread may call it. The window calls it when it closes.
  void cancel_all() { cancelled_ = true; }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace cvn
