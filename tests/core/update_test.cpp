/*
 * Checks the update client: the query and key it sends, how each failure becomes an error, how
 * DecodeInfo reads or refuses an answer body, how the local zone is named for the query, and the
 * local calendar date. The check tests run against a FakeUpdateEndpoint whose canned answer is set
 * with Answer before each call, and they read back what was sent through Requests.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fake_update_endpoint.h"
#include "support/scoped_env.h"
#include "update/update.h"

using namespace velmo;
using test::FakeUpdateEndpoint;
using test::ScopedTZ;
using update::DecodeInfo;
using update::Info;

namespace {

// The value means nothing here; the tests only check that it reaches the X-Api-Key header
// unchanged.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Each call gets a fresh context bounded by update::kCheckTimeout, so an endpoint that never
// answers fails the test instead of hanging it.
core::Context TenSeconds() {
  return core::Context::WithTimeout(core::Context::Background(), update::kCheckTimeout);
}

}  // namespace

TEST(UpdateCheck, SendsTheQueryAndTheKey) {
  FakeUpdateEndpoint endpoint;
  endpoint.Answer(200, R"({"update_available":true,"latest_version":"0.3",)"
                       R"("release_date":"2026-02-01","changelog":"New."})");
  // A zone name with slashes shows the percent-encoding of the tz value: each "/" becomes %2F in
  // the expected query.
  ScopedTZ tz("America/Argentina/Buenos_Aires");
  // Both values are run, so the flag must show up in the query as "true" and as "false".
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual);
    // A base address with a trailing slash still gives one slash before the path.
    auto info = update::Check(TenSeconds(), {endpoint.BaseURL() + "/", kKey}, "0.2", manual);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(*info, (Info{true, "0.3", "2026-02-01", "New."}));
    // back() is the request made by this iteration, since each check sends one.
    const auto r = endpoint.Requests().back();
    EXPECT_EQ(r.path, "/update-check.php");
    // The expected keys come in alphabetical order, and platform is the fixed "windows".
    EXPECT_EQ(r.rawQuery,
              std::string("manual=") + (manual ? "true" : "false") +
                  "&platform=windows&tz=America%2FArgentina%2FBuenos_Aires&version=0.2");
    auto key = r.headers.find("X-Api-Key");
    ASSERT_NE(key, r.headers.end());
    EXPECT_EQ(key->second, kKey);
  }
}

TEST(UpdateCheck, Failures) {
  FakeUpdateEndpoint endpoint;
  const update::Endpoint at{endpoint.BaseURL(), kKey};

  endpoint.Answer(503, "Service Unavailable");
  auto got = update::Check(TenSeconds(), at, "0.2", true);
  ASSERT_FALSE(got);
  // A status other than 200 gives only the status code in the message; the body is not included.
  EXPECT_EQ(got.error().message, "update check: risposta HTTP 503");

  endpoint.Answer(200, "<html>maintenance</html>");
  got = update::Check(TenSeconds(), at, "0.2", true);
  ASSERT_FALSE(got);
  // A 200 with a body that is not JSON fails with exactly DecodeInfo's own message, so Check adds
  // nothing to decoding errors.
  EXPECT_EQ(got.error().message, DecodeInfo("<html>maintenance</html>").error().message);

  // No address configured: a clear error and no request at all.
  const size_t sent = endpoint.Requests().size();
  got = update::Check(TenSeconds(), {"", kKey}, "0.2", true);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, update::kErrNoEndpoint);
  EXPECT_EQ(endpoint.Requests().size(), sent);
  // A build without an endpoint (the default) behaves the same.
  if (update::BuildEndpoint().BaseURL.empty()) {
    // This overload takes the endpoint built into the program; it is only tried when that endpoint
    // has no address.
    got = update::Check(TenSeconds(), "0.2", false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, update::kErrNoEndpoint);
  }
}

TEST(UpdateInfo, DecodesTheAnswer) {
  const struct {
    const char* name;
    const char* body;
    Info want;
  } cases[] = {
      {"full answer",
       R"({"update_available":true,"latest_version":"0.3","release_date":"2026-01-15",)"
       R"("changelog":"Faster pages.\nNew icons.","download":"ignored"})",
       {true, "0.3", "2026-01-15", "Faster pages.\nNew icons."}},
      {"only the flag", R"({"update_available":false})", {}},
      {"keys in any case",
       R"({"Update_Available":true,"LATEST_VERSION":"1.0","Release_Date":"x"})",
       {true, "1.0", "x", ""}},
      {"null leaves a field empty", R"({"update_available":null,"changelog":null})", {}},
      {"only the first value is read",
       R"({"latest_version":"0.3"} {"latest_version":"9"} junk)",
       {false, "0.3", "", ""}},
      {"null body", "null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Missing or null fields keep their defaults, key case is ignored, unknown keys are skipped,
    // and anything after the first JSON value is not read.
    auto got = DecodeInfo(c.body);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(UpdateInfo, RejectsWhatIsNotAnAnswer) {
  // In turn: no body, not JSON, an array instead of an object, and a field of the wrong type
  // (string for the flag, number or array for a text).
  for (const char* body : {"", "<html>503</html>", "[true]", R"({"update_available":"yes"})",
                           R"({"latest_version":3})", R"({"changelog":["a"]})"}) {
    SCOPED_TRACE(body);
    auto got = DecodeInfo(body);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().message.empty());
  }
}

TEST(UpdateTimezone, NamesTheLocalZone) {
  const struct {
    const char* tz;  // null: unset
    const char* want;
  } cases[] = {
      {nullptr, "Local"},  // the system's own zone (this machine has /etc/localtime)
      {"", "UTC"},
      {"UTC", "UTC"},
      {"Europe/Rome", "Europe/Rome"},
      {":Europe/Rome", "Europe/Rome"},
      {"/etc/localtime", "Local"},
      {"Nowhere/Atlantis", "UTC"},
      {"../../../etc/passwd", "UTC"},
      {"/nonexistent/zone", "UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz == nullptr ? "(unset)" : c.tz);
    // ScopedTZ sets TZ for one case and restores it afterwards; a leading colon is stripped, while
    // zones that cannot be found, or that climb out with "..", fall back to UTC.
    ScopedTZ tz(c.tz);
    EXPECT_EQ(update::Timezone(), c.want);
  }
}

TEST(UpdateCheckDate, LocalCalendarDate) {
  // The date is taken in the local zone, so one second before midnight is still the 7th; month and
  // day are zero-padded.
  EXPECT_EQ(update::CheckDate(
                core::Instant::FromCivil(2026, 3, 7, 23, 59, 59, core::TimeZoneKind::Local)),
            "2026-03-07");
  EXPECT_EQ(
      update::CheckDate(core::Instant::FromCivil(2027, 1, 5, 0, 0, 0, core::TimeZoneKind::Local)),
      "2027-01-05");
}
