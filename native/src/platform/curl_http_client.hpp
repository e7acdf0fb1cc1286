#pragma once
// HttpClient over libcurl: a fresh easy handle (and so a fresh connection) for every request.
#include "platform/machine.hpp"

namespace cvn {

class CurlHttpClient : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest& request) override;
};

}  // namespace cvn
