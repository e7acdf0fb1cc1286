// The stored-session decoder: any text gets a record or one error placed at a line and column;
// a decoded record encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/session_store.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = cvn::decode_stored_session(text);
  if (!session) {
    fuzz_check(session.error().find(" at line ") != std::string::npos, "error names its place", session.error());
    return 0;
  }
  std::string encoded;
  try {
    encoded = cvn::encode_stored_session(*session);
  } catch (const std::exception& error) {
    fuzz_check(false, "a decoded record encodes", error.what());
  }
  auto again = cvn::decode_stored_session(encoded);
  fuzz_check(again.ok(), "the encoding decodes", encoded);
  fuzz_check(*again == *session, "round trip", encoded);
  return 0;
}
