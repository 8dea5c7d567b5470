/*
 * Runs the command-line tool end to end through RunCli, which hands back its exit code and its
 * captured standard output and error. Docs splits that output into the JSON documents the run
 * printed. The tests cover the demo backend's listings, history and commands, chains joined by
 * --then, and the watch stream of one document per line. They also check the split between usage
 * errors (exit 2) and failures while running (exit 1), the help text, and how the run's language
 * comes from --lang or the locale. The chained-command test changes demo state and calls
 * ResetMockUserVariables before it ends.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>

#include <map>

#include "backend/mock/mock_provider.h"
#include "cli_runner.h"
#include "i18n/registry.h"

using velmo::test::Docs;
using velmo::test::RunCli;

// One command prints one document: an array of the category's devices in the demo's order. The
// thermostat c1 reads 21.0 both as its value and as its target setpoint.
TEST(Cli, CategoryClimatePrintsThermostatAirConditionerHumidifier) {
  auto r = RunCli({"--demo", "category", "climate"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto docs = Docs(r.out);
  ASSERT_EQ(docs.size(), 1u);
  ASSERT_EQ(docs[0].size(), 3u);
  EXPECT_EQ(docs[0][0]["id"], "c1");
  EXPECT_EQ(docs[0][1]["id"], "c2");
  EXPECT_EQ(docs[0][2]["id"], "c3");
  EXPECT_EQ(docs[0][0]["value"], 21.0);
  EXPECT_EQ(docs[0][0]["metadata"]["target"], 21.0);
}

TEST(Cli, HistoryFiveEventsNewestFirstFifteenMinutesApart) {
  // No demo device has the id "x" (the "device x" case below fails), yet history still returns the
  // five requested events, starting with On and then Off.
  auto r = RunCli({"--demo", "history", "x", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto docs = Docs(r.out);
  ASSERT_EQ(docs.size(), 1u);
  ASSERT_EQ(docs[0].size(), 5u);
  EXPECT_EQ(docs[0][0]["value"], "On");
  EXPECT_EQ(docs[0][1]["value"], "Off");
  // RFC 3339 dates: parse minutes and check the 15-minute steps (newest first).
  auto minutesOf = [](const std::string& s) {
    std::tm tm{};
    std::istringstream(s.substr(0, 19)) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    return static_cast<long>(timegm(&tm) / 60);
  };
  // The earlier entry minus the later one must be +15 for every adjacent pair, so a list in
  // oldest-first order would fail with -15.
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(minutesOf(docs[0][i - 1]["date"]) - minutesOf(docs[0][i]["date"]), 15) << i;
  }
}

TEST(Cli, ChainedCommandsShowStateChanges) {
  // Seven commands joined by --then print seven documents in order. Toggling l4 reads "on", so the
  // demo lamp starts off. The arm command carries its --pin. Marking l3 as a favourite brings the
  // favourites list to seven.
  auto r = RunCli(
      {"--demo",   "command",   "l4",     "toggle",       "--then",  "device", "l4",
       "--then",   "command",   "c1",     "set_setpoint", "22.5",    "--then", "command",
       "l2",       "set_level", "40",     "--then",       "command", "panel1", "alarm_arm_away",
       "--pin",    "1234",      "--then", "favorite",     "l3",      "on",     "--then",
       "favorites"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto docs = Docs(r.out);
  ASSERT_EQ(docs.size(), 7u);
  EXPECT_EQ(docs[0]["status"], "on");
  EXPECT_EQ(docs[1]["status"], "on");
  // The JSON number type is checked as well as the value: a setpoint stays a float and a level
  // stays an integer.
  EXPECT_TRUE(docs[2]["value"].is_number_float());
  EXPECT_EQ(docs[2]["value"], 22.5);
  EXPECT_TRUE(docs[3]["value"].is_number_integer());
  EXPECT_EQ(docs[4]["metadata"]["raw_status"], "Armed Away");
  EXPECT_EQ(docs[5]["favorite"], true);
  EXPECT_EQ(docs[6].size(), 7u);
  // Marking l3 as a favourite changed the demo's state; this call runs after the assertions, so a
  // failing ASSERT above skips it.
  velmo::mock::ResetMockUserVariables();
}

TEST(Cli, ErrorsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The not-found messages are expected in Italian even though no --lang is given. Every other row
  // is a usage error with exit code 2.
  const Case cases[] = {
      {{"--demo", "device", "x"}, 1, "dispositivo x non trovato\n"},
      {{"--demo", "command", "nope", "on"}, 1, "dispositivo nope non trovato\n"},
      {{"--demo", "var", "9"}, 1, "variabile 9 non trovata\n"},
      {{"--demo"}, 2, "no command given"},
      {{"device", "l1"}, 2, "choose a backend"},
      {{"--demo", "frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--demo", "device"}, 2, "wrong number of arguments"},
      {{"--demo", "favorite", "l1", "maybe"}, 2, "on or off"},
      {{"--demo", "history", "l1", "five"}, 2, "LIMIT must be an integer"},
      {{"--demo", "--timeout", "0", "devices"}, 2, "--timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code);
    // Only a distinctive fragment of each message is matched, so the wording around it may change.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A failure in a chain stops it after the documents already printed.
  auto r = RunCli({"--demo", "device", "l1", "--then", "device", "x", "--then", "device", "l2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Docs(r.out).size(), 1u);

  auto help = RunCli({"--help"});
  EXPECT_EQ(help.code, 0);
  // Each command's synopsis, placeholders included, must appear verbatim in the help.
  for (const char* cmd : {"devices", "favorites", "device ID", "category CAT", "room ROOM",
                          "type TYPE", "command ID ACTION", "favorite ID on|off",
                          "history ID [LIMIT]", "groups", "vars", "--then"}) {
    EXPECT_NE(help.out.find(cmd), std::string::npos) << cmd;
  }
}

TEST(Cli, WatchPrintsEachPushedChangeAsOneLine) {
  // With 1, exactly one device event follows the "connected" line; a 0 is refused as a usage
  // error.
  auto r = RunCli({"--demo", "watch", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> docs;
  for (std::string line; std::getline(lines, line);)
    docs.push_back(nlohmann::json::parse(line));  // one document per line
  ASSERT_EQ(docs.size(), 2u) << r.out;
  EXPECT_EQ(docs[0]["event"], "connected");
  EXPECT_EQ(docs[1]["event"], "device");
  EXPECT_EQ(docs[1]["device"]["id"], "s1");  // the demo's drifting sensor
  EXPECT_EQ(RunCli({"--demo", "watch", "0"}).code, 2);
}

TEST(Cli, DemoCommandsAreCheckedAgainstTheDeviceAndTypedInTheLanguage) {
  // The dimmer "Soggiorno" takes a level; a typed setpoint reads with a comma in Italian.
  auto dim = RunCli({"--demo", "command", "l1", "set_level", "40"});
  ASSERT_EQ(dim.code, 0) << dim.err;
  EXPECT_EQ(Docs(dim.out).at(0)["value"], 40);
  EXPECT_EQ(Docs(dim.out).at(0)["text"], "On 40 %");
  // Under --lang it the decimal comma is accepted on input: "19,5" becomes the number 19.5, and
  // the text is written back with commas.
  auto setpoint = RunCli({"--demo", "--lang", "it", "command", "c1", "set_setpoint", "19,5"});
  ASSERT_EQ(setpoint.code, 0) << setpoint.err;
  EXPECT_EQ(Docs(setpoint.out).at(0)["value"], 19.5);
  EXPECT_EQ(Docs(setpoint.out).at(0)["text"], "19,5 °C · Temperatura 20,5 °C");

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // Each refused command must exit with 1 and print nothing on standard output, so every check
  // happens before any document is written. The last row shows that the refusal messages follow
  // --lang too.
  const Case refused[] = {
      {{"command", "s1", "on"}, "“Temp. Soggiorno” only reads: it takes no commands."},
      {{"command", "sc1", "off"}, "“Sera Relax” is a scene: it can only be switched on."},
      {{"command", "a6", "set_level", "50"}, "“Switch Cucina” has no level to set."},
      {{"command", "l1", "set_level", "abc"},
       "“abc” is not a number: type a whole number from 0 to 100."},
      {{"command", "r1", "set_level", "Turbo"},
       "“Turbo” is not a level of “Modalità Riscaldamento”: choose one of Off, Eco, Comfort, "
       "Boost."},
      {{"command", "c1", "set_setpoint", "35"}, "35 is out of range: type a number from 5 to 30."},
      {{"command", "a3", "on"}, "\"Cancello\" is protected: it needs its passcode (--passcode"},
      {{"--lang", "it", "command", "l1", "set_level", "40,5"},
       "“40,5” non è un numero intero: scrivi un numero intero da 0 a 100."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.err);
    // Every case runs against the demo, so --demo is put in front of the case's own arguments.
    std::vector<std::string> args{"--demo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunCli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The language of a run ends with it.
  EXPECT_EQ(velmo::i18n::CurrentLanguage(), "en");

  // The help counts the demo's devices from the demo itself.
  auto help = RunCli({"--help"});
  // The expected count comes from generateMockDevices itself, so adding a demo device does not
  // break this check.
  const std::string count = std::to_string(velmo::mock::generateMockDevices().size());
  EXPECT_NE(help.out.find("(" + count + " generated devices)"), std::string::npos) << help.out;
}

TEST(Cli, EveryDeviceCarriesItsStateAsItsCardReadsIt) {
  auto r = RunCli({"--demo", "devices"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, nlohmann::json> byID;
  const auto docs = Docs(r.out);
  // The single document is the array of all devices; indexing it by id lets each case pick its
  // device.
  for (const auto& d : docs.at(0))
    byID[d["id"]] = d;
  struct Case {
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {"l1", "On 80 %"},
      {"s1", "21.5 °C"},
      {"c1", "21 °C · Temperature 20.5 °C"},
      {"e1", "1250 W · Total 245.5 kWh"},
      {"w6", "42500 lx"},
      {"sec1", "Clear"},
      {"sec4", "OK · \U0001F50B12 %"},  // a low battery shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(byID[c.id]["text"], c.text);
  }
  EXPECT_EQ(byID["sec1"]["metadata"]["battery_level"], 95);
  EXPECT_EQ(byID["sec1"]["metadata"]["signal_level"], 9);
  // A mains device such as s1 has no battery_level key at all, not even a null one.
  EXPECT_FALSE(byID["s1"]["metadata"].contains("battery_level"));
}

TEST(Cli, DemoHistoryOfASensorIsItsReadings) {
  // The sensor's newest history entry equals the text the devices listing gives s1, and every
  // reading carries its unit.
  auto r = RunCli({"--demo", "history", "s1", "3", "--then", "history", "l4", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto docs = Docs(r.out);
  ASSERT_EQ(docs.size(), 2u);
  ASSERT_EQ(docs[0].size(), 3u);
  EXPECT_EQ(docs[0][0]["value"], "21.5 °C");  // the newest is the present reading
  for (const auto& e : docs[0])
    EXPECT_TRUE(e["value"].get<std::string>().ends_with(" °C")) << e;
  EXPECT_EQ(docs[1][0]["value"], "On");  // a light logs its states
}

// The language of a run: --lang wins; else the first of LC_ALL, LC_MESSAGES, LANG that is set
// and not empty, Italian for an Italian locale only.
TEST(Cli, TheLocaleChoosesTheLanguage) {
  // In each row, flag is the --lang value ("" means none given), a nullptr means the variable is
  // unset, and want is the expected language.
  const struct {
    const char* flag;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* want;
  } cases[] = {
      {"", nullptr, nullptr, nullptr, "en"},
      {"", nullptr, nullptr, "it_IT.UTF-8", "it"},
      {"", nullptr, nullptr, "it", "it"},
      {"", nullptr, nullptr, "en_GB.UTF-8", "en"},
      {"", nullptr, nullptr, "de_DE.UTF-8", "en"},
      {"", nullptr, "it_CH.UTF-8", "en_US.UTF-8", "it"},
      {"", "C.UTF-8", "it_IT.UTF-8", "it_IT.UTF-8", "en"},  // LC_ALL first, even "C"
      {"", "", "", "it_IT", "it"},                          // empty ones are skipped
      {"", nullptr, nullptr, "italic", "en"},               // not a locale of Italian
      {"en", "it_IT.UTF-8", nullptr, nullptr, "en"},        // --lang wins
      {"it", "C", nullptr, nullptr, "it"},
  };
  for (const auto& c : cases) {
    const std::map<std::string, const char*> env{
        {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
    // env.at throws for any other name, so RunLanguage consulting a variable outside these three
    // would fail the test.
    const auto read = [&](const char* var) { return env.at(var); };
    EXPECT_EQ(velmo::cli::RunLanguage(c.flag, read), c.want)
        << c.flag << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
        << " " << (c.lang ? c.lang : "-");
  }
}

// The help speaks the run's language like everything else the tool prints.
TEST(Cli, TheHelpSpeaksTheRunsLanguage) {
  auto it = RunCli({"--lang", "it", "--help"});
  ASSERT_EQ(it.code, 0);
  EXPECT_NE(it.out.find("Uso: velmo-cli"), std::string::npos) << it.out;
  EXPECT_NE(it.out.find("i dispositivi preferiti"), std::string::npos);
  // Beyond the Italian phrases being present, none of these English phrases may remain in the
  // Italian help.
  for (const char* english : {"Usage", "show this help", "the favourite devices", "Exit status"}) {
    EXPECT_EQ(it.out.find(english), std::string::npos) << english;
  }
  // --lang given after --help still takes effect, so the order of the options does not matter.
  auto en = RunCli({"--help", "--lang", "en"});
  EXPECT_NE(en.out.find("Usage: velmo-cli"), std::string::npos);
  // Both list every command: each line that starts a command in one is in the other.
  std::istringstream lines(en.out);
  bool inCommands = false;
  for (std::string line; std::getline(lines, line);) {
    // A "Commands" heading opens the section; the next non-empty line that does not start with a
    // space closes it.
    if (line.starts_with("Commands"))
      inCommands = true;
    else if (!line.empty() && line[0] != ' ')
      inCommands = false;
    // Keeps only lines in the section that start with two spaces and then a lowercase letter, and
    // skips example invocations.
    if (!inCommands || line.size() < 4 || line.compare(0, 2, "  ") != 0 || line[2] < 'a' ||
        line[2] > 'z' || line.starts_with("  velmo-cli")) {  // an example, not a command
      continue;
    }
    // The command's own words, up to its first placeholder ("devices --cached", "var-set").
    std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
    std::string command;
    // Stops at the first placeholder, which is uppercase, bracketed or quoted. "history ID
    // [LIMIT]" gives "history", and "devices --cached" keeps both words.
    for (std::string w; words >> w && !std::isupper(static_cast<unsigned char>(w[0])) &&
                        w[0] != '[' && w[0] != '\'';) {
      command += (command.empty() ? "" : " ") + w;
    }
    // The Italian help must start a line with the same command words, followed by a space.
    EXPECT_NE(it.out.find("\n  " + command + " "), std::string::npos) << command;
  }
  EXPECT_EQ(en.out.find("dispositivi"), std::string::npos);
  // A usage error points to the help in the same language.
  auto wrong = RunCli({"--lang", "it", "--demo", "nonsense"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("Prova 'velmo-cli --help'"), std::string::npos) << wrong.err;
}
