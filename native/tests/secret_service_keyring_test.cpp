/*
 * Exercises SecretServiceStore against a real Secret Service daemon, and load_session,
 * save_session and clear_session on top of it. Tests that need a daemon skip unless
 * CVN_KEYRING_TEST is "1", and the unreachable-bus test runs only when it is not. Items are
 * addressed by service "Corvane" and an account. libsecret is called directly to add a second
 * matching item and to lock the default collection, states the store itself never creates. The
 * read and remove helpers fold each result into one string, so one comparison covers its error,
 * found and nothing-there outcomes.
 */
#include "platform/linux/secret_service_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "app/session_store.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

// Only the exact value "1" enables the keyring tests.
bool under_keyring() {
  const char* flag = std::getenv("CVN_KEYRING_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

// Expands to a bare if statement whose GTEST_SKIP returns from the test body, so it must stand as
// a statement at the start of a test.
#define REQUIRE_KEYRING() \
  if (!under_keyring()) GTEST_SKIP() << "needs a keyring daemon: run through tests/run-with-keyring.sh"

// read yields an error, an empty optional (no item) or the stored text.
std::string read_text(cvn::CredentialEntry& entry) {
  auto read = entry.read();
  if (!read) return "error: " + read.error();
  return *read ? "item: " + **read : "no item";
}

// remove reports whether an item was actually deleted, so removing twice gives "deleted" and then
// "none".
std::string remove_text(cvn::CredentialEntry& entry) {
  auto removed = entry.remove();
  if (!removed) return "error: " + removed.error();
  return *removed ? "deleted" : "none";
}

std::unique_ptr<cvn::CredentialEntry> open_entry(cvn::CredentialStore& store, const std::string& account) {
  auto entry = store.open("Corvane", account);
  EXPECT_TRUE(entry.ok());
  return std::move(entry).value();
}

// A machine whose credentials are the real Secret Service store.
struct KeyringMachine {
  // Each instance gets its own temporary home, so env files written by one instance do not show up
  // in another.
  KeyringMachine() { fixture.home.path = home.path(); }
  cvn::test::TempDir home;
  cvn::test::TestMachine fixture;
  cvn::SecretServiceStore store;
  // Declared last so it is built after the store and fixture parts it refers to.
  cvn::Machine machine{fixture.home, fixture.clock, store, fixture.processes, fixture.http, fixture.app, fixture.environment};
};

// Puts a second item with the same attributes into the always-unlocked session collection.
void add_duplicate_in_session_collection(const std::string& account) {
  // Uses the same two string attributes, service and account, that the store's entry matches on.
  // TwoMatchingItemsAreAmbiguous depends on the new item being found by that lookup.
  static const SecretSchema schema = {"com.corvane.desktop.Password", SECRET_SCHEMA_NONE, {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_SESSION, "duplicate", "other", nullptr,
                                               &error, "service", "Corvane", "account", account.c_str(), nullptr);
  ASSERT_TRUE(stored) << (error ? error->message : "");
}

// Two entries that differ only by account, to show that writes, reads and removes never cross
// between them.
TEST(SecretServiceKeyring, ReadWriteReplaceAndRemoveOneItem) {
  REQUIRE_KEYRING();
  cvn::SecretServiceStore store;
  auto entry = open_entry(store, "entry-test");
  auto neighbour = open_entry(store, "entry-test-2");

  EXPECT_EQ(read_text(*entry), "no item");
  EXPECT_EQ(remove_text(*entry), "none");

  ASSERT_TRUE(entry->write("first").ok());
  EXPECT_EQ(read_text(*entry), "item: first");
  ASSERT_TRUE(entry->write("{\"a\":\"\xE6\x96\x87\"}").ok());  // replaced, not added
  EXPECT_EQ(read_text(*entry), "item: {\"a\":\"\xE6\x96\x87\"}");
  EXPECT_EQ(read_text(*neighbour), "no item");

  ASSERT_TRUE(neighbour->write("second").ok());
  // A fresh handle sees what an earlier one wrote.
  EXPECT_EQ(read_text(*open_entry(store, "entry-test")), "item: {\"a\":\"\xE6\x96\x87\"}");
  EXPECT_EQ(read_text(*neighbour), "item: second");

  EXPECT_EQ(remove_text(*entry), "deleted");
  EXPECT_EQ(read_text(*entry), "no item");
  EXPECT_EQ(remove_text(*entry), "none");
  EXPECT_EQ(read_text(*neighbour), "item: second");
  EXPECT_EQ(remove_text(*neighbour), "deleted");
}

// Write accepts any bytes, but read refuses non-UTF-8 data. Remove still works, which also cleans
// up the item.
TEST(SecretServiceKeyring, StoredBytesThatAreNotUtf8AreReported) {
  REQUIRE_KEYRING();
  cvn::SecretServiceStore store;
  auto entry = open_entry(store, "not-utf8");
  ASSERT_TRUE(entry->write("ok\xFF").ok());
  EXPECT_EQ(read_text(*entry), "error: Data is not UTF-8 encoded");
  EXPECT_EQ(remove_text(*entry), "deleted");
}

TEST(SecretServiceKeyring, TwoMatchingItemsAreAmbiguous) {
  REQUIRE_KEYRING();
  cvn::SecretServiceStore store;
  auto entry = open_entry(store, "twice");
  ASSERT_TRUE(entry->write("mine").ok());
  add_duplicate_in_session_collection("twice");

  // Read and remove both refuse to choose between the two items and list the collection paths of
  // both.
  for (const std::string& answer : {read_text(*entry), remove_text(*entry)}) {
    EXPECT_EQ(answer.rfind("error: Entry is matched by 2 credentials: [/org/freedesktop/secrets/collection/", 0), 0u)
        << answer;
  }
  EXPECT_FALSE(entry->write("again").ok());
}

TEST(SecretServiceKeyring, SessionSurvivesInTheKeyringAndClearRemovesBothItems) {
  REQUIRE_KEYRING();
  KeyringMachine keyring;
  auto nothing = cvn::load_session(keyring.machine);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing->has_value());

  // The second save replaces the first. Its whitespace-only email and padded token are never seen
  // again.
  ASSERT_TRUE(cvn::save_session(keyring.machine, {"x", "  t  ", "r", std::nullopt, std::nullopt, " "}).ok());
  ASSERT_TRUE(cvn::save_session(keyring.machine, {"x", "t2", "r2", "e", std::nullopt, "u@example.com"}).ok());
  ASSERT_TRUE(open_entry(keyring.store, "CVN_API_KEY")->write("key").ok());

  // A second store instance stands in for the next start of the application.
  KeyringMachine restarted;
  auto loaded = cvn::load_session(restarted.machine);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  // api_base comes from build_api_base(), not from the "x" that was passed in, and the release
  // channel is filled in as "prod".
  EXPECT_EQ(**loaded, (cvn::StoredSession{cvn::build_api_base(), "t2", "r2", "e", std::nullopt,
                                          "u@example.com", "prod"}));

  cvn::test::write_file(restarted.home.path() / ".codex" / "corvane.env", "export CVN_API_KEY='key'\n");
  // Clearing removes the env file and both the "default" and CVN_API_KEY items, checked through
  // the first instance's store.
  auto cleared = cvn::clear_session(restarted.machine);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_FALSE(std::filesystem::exists(restarted.home.path() / ".codex" / "corvane.env"));
  EXPECT_EQ(read_text(*open_entry(keyring.store, "default")), "no item");
  EXPECT_EQ(read_text(*open_entry(keyring.store, "CVN_API_KEY")), "no item");
  auto after = cvn::load_session(keyring.machine);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(after->has_value());
}

TEST(SecretServiceLocked, LockedKeyringIsAnErrorNeverNoSession) {
  REQUIRE_KEYRING();
  KeyringMachine keyring;
  ASSERT_TRUE(cvn::save_session(keyring.machine, {"x", "t", std::nullopt, std::nullopt, std::nullopt, ""}).ok());

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "");
  // The lock call takes a GList of objects. The list is freed afterwards, then the collection and
  // service references are dropped.
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_TRUE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error)) << (error ? error->message : "");
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  const std::string locked = "Couldn't access platform secure storage: the default keyring is locked";
  // Each operation fails with its step prefix. None of them treats the locked keyring as an absent
  // session.
  auto loaded = cvn::load_session(keyring.machine);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "read credential: " + locked);
  auto saved = cvn::save_session(keyring.machine, {"x", "t2", std::nullopt, std::nullopt, std::nullopt, ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "save credential: " + locked);
  auto cleared = cvn::clear_session(keyring.machine);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), "delete credential: " + locked);
}

TEST(SecretServiceWithoutDefaultKeyring, ReadsFindNothingAndWritesAreRefused) {
  REQUIRE_KEYRING();
  KeyringMachine keyring;
  auto entry = open_entry(keyring.store, "default");
  // With no default keyring, lookups find nothing and removal has nothing to delete.
  EXPECT_EQ(read_text(*entry), "no item");
  EXPECT_EQ(remove_text(*entry), "none");

  auto loaded = cvn::load_session(keyring.machine);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
  // Never kept anywhere less safe instead.
  auto saved = cvn::save_session(keyring.machine, {"x", "t", std::nullopt, std::nullopt, std::nullopt, ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "save credential: Couldn't access platform secure storage: no default keyring exists");
  // Clearing succeeds because there is nothing to delete.
  EXPECT_TRUE(cvn::clear_session(keyring.machine).ok());
}

// Needs its own process (ctest runs each discovered test alone): the bus address must be dead
// before anything in the process connects.
TEST(SecretServiceUnreachable, NoSessionBusIsReportedWithoutCrashing) {
  if (under_keyring()) GTEST_SKIP() << "needs a process without a session bus";
  cvn::test::TempDir scratch;
  const std::string address = "unix:path=" + (scratch.path() / "no-bus-here").string();
  // Points the session bus at a socket path inside an empty temporary directory. The final 1
  // overwrites any address already set.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  KeyringMachine keyring;
  const std::string prefix = "Couldn't access platform secure storage: ";
  auto entry = open_entry(keyring.store, "default");
  // Each direct entry operation fails with the secure-storage prefix. The session functions add
  // their step name in front of it.
  for (const std::string& answer : {read_text(*entry), remove_text(*entry)}) {
    EXPECT_EQ(answer.rfind("error: " + prefix, 0), 0u) << answer;
  }
  auto written = entry->write("t");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind(prefix, 0), 0u) << written.error();

  auto loaded = cvn::load_session(keyring.machine);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().rfind("read credential: " + prefix, 0), 0u) << loaded.error();
  auto cleared = cvn::clear_session(keyring.machine);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().rfind("delete credential: " + prefix, 0), 0u) << cleared.error();
}

}  // namespace
