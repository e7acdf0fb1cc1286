#pragma once
// An in-memory credential store for tests; each operation can be told to fail with a given text.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.hpp"

namespace cvn::test {

class FakeCredentialStore : public CredentialStore {
 public:
  enum class Operation { open,
                         read,
                         write,
                         remove };

  Result<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                const std::string& account) override;

  // Makes `operation` fail with `text` for the given account (every account when nullopt)
  // until clear_failures().
  void fail(Operation operation, std::string text, std::optional<std::string> account = std::nullopt);
  void clear_failures() {
    failures_.clear();
    throws_ = Throws::nothing;
  }
  // Makes opening throw instead of answering, as a misbehaving backend might.
  enum class Throws { nothing,
                      std_exception,
                      other };
  void throw_on_open(Throws kind) { throws_ = kind; }

  // Direct access to the stored items, bypassing failures.
  void put(const std::string& service, const std::string& account, std::string secret);
  std::optional<std::string> item(const std::string& service, const std::string& account) const;
  std::size_t size() const { return items_.size(); }

  // Every operation attempted, e.g. "write Corvane/default", in order.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  friend class FakeCredentialEntry;
  using Key = std::pair<std::string, std::string>;
  std::optional<std::string> failure_for(Operation operation, const std::string& account) const;
  void record(const char* operation, const Key& key);

  std::map<Key, std::string> items_;
  std::vector<std::pair<Operation, std::pair<std::optional<std::string>, std::string>>> failures_;
  std::vector<std::string> calls_;
  Throws throws_ = Throws::nothing;
};

}  // namespace cvn::test
