/*
 * Keeps secrets in a map keyed by service and account, reached only through entries that open
 * hands out. Every operation first appends a line to calls_, then checks the failure rules set
 * with fail() and only then touches the map, so tests can see attempts that failed. put and item
 * reach the map directly, with no recording and no rules.
 */
#include "support/fake_credential_store.hpp"

#include <stdexcept>

namespace cvn::test {

class FakeCredentialEntry : public CredentialEntry {
 public:
  // Holds a reference to the store, which must outlive every entry it opened; reads, writes and
  // removals all go to the store's items_ under this one key.
  FakeCredentialEntry(FakeCredentialStore& store, FakeCredentialStore::Key key)
      : store_(store), key_(std::move(key)) {}

  Result<std::optional<std::string>> read() override {
    // Recorded before the failure check, so a failed read still shows in calls().
    store_.record("read", key_);
    if (auto failure = store_.failure_for(FakeCredentialStore::Operation::read, key_.second)) {
      return cvn::fail(*failure);
    }
    const auto found = store_.items_.find(key_);
    if (found == store_.items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }

  Result<void> write(const std::string& secret) override {
    store_.record("write", key_);
    if (auto failure = store_.failure_for(FakeCredentialStore::Operation::write, key_.second)) {
      return cvn::fail(*failure);
    }
    store_.items_[key_] = secret;
    return ok();
  }

  Result<bool> remove() override {
    store_.record("remove", key_);
    if (auto failure = store_.failure_for(FakeCredentialStore::Operation::remove, key_.second)) {
      return cvn::fail(*failure);
    }
    // True only when the key was stored; removing a missing key succeeds with false.
    return store_.items_.erase(key_) > 0;
  }

 private:
  FakeCredentialStore& store_;
  FakeCredentialStore::Key key_;
};

Result<std::unique_ptr<CredentialEntry>> FakeCredentialStore::open(const std::string& service,
                                                                   const std::string& account) {
  Key key{service, account};
  record("open", key);
  // Throwing is decided before any failure rule, and after the call is recorded.
  if (throws_ == Throws::std_exception) throw std::runtime_error("store exploded");
  if (throws_ == Throws::other) throw 42;
  if (auto failure = failure_for(Operation::open, account)) return cvn::fail(*failure);
  return std::unique_ptr<CredentialEntry>(std::make_unique<FakeCredentialEntry>(*this, std::move(key)));
}

void FakeCredentialStore::fail(Operation operation, std::string text, std::optional<std::string> account) {
  // Rules are appended, never replaced, and stay until clear_failures().
  failures_.push_back({operation, {std::move(account), std::move(text)}});
}

void FakeCredentialStore::put(const std::string& service, const std::string& account, std::string secret) {
  items_[{service, account}] = std::move(secret);
}

std::optional<std::string> FakeCredentialStore::item(const std::string& service,
                                                     const std::string& account) const {
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> FakeCredentialStore::failure_for(Operation operation,
                                                            const std::string& account) const {
  // The first matching rule in the order of fail() calls wins. For example, fail(write, "denied",
  // "alt") makes writes under account "alt" fail while "default" still writes; a rule without
  // account matches every account.
  for (const auto& [failing, target] : failures_) {
    if (failing == operation && (!target.first || *target.first == account)) return target.second;
  }
  return std::nullopt;
}

void FakeCredentialStore::record(const char* operation, const Key& key) {
  calls_.push_back(std::string(operation) + " " + key.first + "/" + key.second);
}

}  // namespace cvn::test
