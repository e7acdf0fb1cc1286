/*
 * Performs one HTTP(S) GET per call through libcurl's easy interface, with a new handle each time
 * and no state kept between requests apart from the shared cancellation flag. get checks the
 * caller's headers, sets the transfer options and runs the transfer. append_body streams the body
 * into the response until a size limit is reached. check_cancelled lets curl stop the transfer
 * once cancelled_ is set. The outcome is a failure when the request was cancelled or no status
 * line arrived; otherwise it is a response, with body_error set when the body grew too large or
 * broke off.
 */
#include "platform/curl_http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace cvn {
namespace {

void init_curl_once() {
  // curl_global_init is not thread-safe, so call_once makes the first get on any thread do it
  // exactly once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodyReader {
  std::string& body;
  std::size_t limit;
  bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto& reader = *static_cast<BodyReader*>(target);
  const size_t bytes = size * count;
  // Written as a subtraction so that size + bytes cannot overflow; body never grows past limit, so
  // the subtraction cannot wrap. With limit 10, body 8 and a 3-byte chunk, 3 > 2 stops the
  // transfer.
  if (bytes > reader.limit - reader.body.size()) {
    reader.too_large = true;
    return CURL_WRITEFUNC_ERROR;  // curl stops reading: CURLE_WRITE_ERROR
  }
  reader.body.append(data, bytes);
  return bytes;
}

// Called by curl at least once a second while a transfer runs, also when nothing arrives.
int check_cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') text += std::string(": ") + detail;
  // curl's detail texts end with a line feed.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

Result<HttpResponse> CurlHttpClient::get(const HttpRequest& request) {
  init_curl_once();
  if (cancelled_) return fail("cancelled");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot create an HTTP handle");
  CURL* handle = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  // Plain headers are appended first and sensitive ones after them, and both get the same check.
  for (const auto* group : {&request.headers, &request.sensitive_headers}) {
    for (const auto& [name, value] : *group) {
      // A line break in a header value would smuggle in another header.
      if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos) {
        return fail("invalid header value for " + name);
      }
      // The list is taken out of the owner before appending and owned again through the head that
      // is returned.
      curl_slist* grown = curl_slist_append(headers.release(), (name + ": " + value).c_str());
      if (grown == nullptr) return fail("cannot build request headers");
      headers.reset(grown);
    }
  }

  HttpResponse response;
  char error_detail[CURL_ERROR_SIZE] = {0};
  // Never CURLOPT_VERBOSE or a debug callback: the Authorization header must not reach any log.
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // curl keeps only the pointer, so headers must live until curl_easy_perform returns, which it
  // does here.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // This keeps curl's timeout handling free of signals, which a multithreaded program needs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx status comes back to the caller as it is.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  BodyReader reader{response.body, request.body_limit};
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reader);
  // curl calls the xferinfo callback only when progress is turned on.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_cancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancelled_);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_detail);

  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  // status stays 0 when no status line arrived.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_ABORTED_BY_CALLBACK && cancelled_) return fail("cancelled");
  // This is checked before the generic code test, because the size stop also shows up as a write
  // error; the partial body is dropped.
  if (reader.too_large) {
    response.status = status;
    response.body.clear();
    response.body_error = "response too large";
    return response;
  }
  if (code != CURLE_OK) {
    // No status line: nothing arrived. With a status, the body broke off while being read.
    if (status == 0) return fail(describe(code, error_detail));
    response.status = status;
    response.body_error = describe(code, error_detail);
    return response;
  }
  response.status = status;
  return response;
}

}  // namespace cvn
