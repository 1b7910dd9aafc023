// setup's command line.
#include "setup/engine/command_line.hpp"

#include <gtest/gtest.h>

#include "quarn/error.hpp"
#include "setup/engine/os_version.hpp"
#include "setup/engine/setup_ui.hpp"

using namespace setup;

// Runs tables of command lines through the parser and compares the record and the reports beside
// it: a syntax error with its fault, arguments that would be ignored, options that conflict, and
// whether the run is unattended. The last three are not syntax errors or depend on none, so they
// are checked apart. Two short tests cover null_ui and the OS version helpers.
TEST(SetupCommandLine, ReadsSwitchesAndValues) {
  // A trailing "-" turns a switch off and "+" turns it on. "-silent" works with one dash or two,
  // but "-allow-error" and "-server" fail with one. A value is an argument of its own, so
  // "--type=2" fails, while an empty one reads as 0. Lines with an error still expect the defaults
  // in the record.
  const struct {
    std::u16string_view line;
    bool error;
    std::int32_t operation, type;
    bool silent;
  } cases[] = {
      {u"setup", false, install, 0, false},
      {u"setup -silent -u", false, uninstall, 0, true},
      {u"setup --uninstall --silent", false, uninstall, 0, true},
      {u"setup -silent-", false, install, 0, false},
      {u"setup -silent+ --type 2", false, install, 2, true},
      {u"setup --type -3", false, install, -3, false},
      {u"setup --type \"\"", false, install, 0, false},
      {u"setup --type x", true, install, 0, false},
      {u"setup --type=2", true, install, 0, false},
      {u"setup -allow-error", true, install, 0, false},
      {u"setup -server x", true, install, 0, false},
      {u"setup positional -u", false, uninstall, 0, false},
  };
  for (const auto& c : cases) {
    const auto r = parse_setup_command_line(c.line);
    // Narrows each unit to one char for the failure message, which is enough as the lines are
    // plain ASCII.
    const std::string name(c.line.begin(), c.line.end());
    EXPECT_EQ(r.syntax_error, c.error) << name;
    EXPECT_EQ(r.record.operation, c.operation) << name;
    EXPECT_EQ(r.record.type, c.type) << name;
    EXPECT_EQ(r.record.silent, c.silent) << name;
  }
}

TEST(SetupCommandLine, KeepsWhatWasReadBeforeAnErrorAndSplitsProps) {
  auto r = parse_setup_command_line(
      u"setup -machine --server {S} --source \"/pkg dir\" --allow-parallel --allow-error --wait-process 12 "
      u"-portable -yes --prop INSTALLDIR=/a=b --prop \"A=B C\" --prop NOEQUALS --prop A=");
  EXPECT_FALSE(r.syntax_error);
  EXPECT_EQ(r.record.machine, 1u);
  EXPECT_EQ(r.record.server, u"{S}");
  EXPECT_EQ(r.record.source, u"/pkg dir");
  EXPECT_TRUE(r.record.allow_parallel && r.record.allow_error && r.record.portable && r.record.yes);
  EXPECT_EQ(r.record.wait_process, 12u);
  // Split at the first "=", so the value "/a=b" keeps its own. NOEQUALS is dropped without an
  // error, "A=" gives an empty value, and a repeated name stays twice, in order.
  EXPECT_EQ(r.record.props, (string_pair_list{{u"INSTALLDIR", u"/a=b"}, {u"A", u"B C"}, {u"A", u""}}));

  // wait-process is read after type, server, source, silent: those stay.
  r = parse_setup_command_line(u"setup -silent --type 4 --source /p --wait-process 12x -yes");
  EXPECT_TRUE(r.syntax_error);
  EXPECT_TRUE(r.record.silent);
  EXPECT_EQ(r.record.type, 4);
  EXPECT_EQ(r.record.source, u"/p");
  // The failed value comes before this switch, so it is not read any more.
  EXPECT_FALSE(r.record.yes);
}

TEST(SetupCommandLine, NamesTheArgumentAtFaultAndWhetherTheRunIsUnattended) {
  // The limits are tested from both sides: 4294967296 is 2^32, one more than a 32-bit unsigned
  // value holds, while -2147483648 is the lowest signed one and passes. "--bogus --yes" shows that
  // an unattended run is recognised even when the error comes first, so that it is not met with a
  // question.
  const struct {
    std::u16string_view line;
    const char* fault;  // empty: the line is read
    bool unattended;
  } cases[] = {
      {u"setup -silent --props INSTALLDIR=/x/", "\"--props\" is not an option of Setup", true},
      {u"setup --bogus --yes", "\"--bogus\" is not an option of Setup", true},
      {u"setup --yes+ -server x", "\"-server\" is not an option of Setup", true},
      {u"setup -silent --type x", "the value of \"--type\" must be a whole number, not \"x\"", true},
      {u"setup --silent --type 99999999999", "the value of \"--type\" is out of range: \"99999999999\"",
       true},
      {u"setup -yes --wait-process 4294967296", "the value of \"--wait-process\" is out of range", true},
      {u"setup -silent --source", "\"--source\" needs a value", true},
      {u"setup --bogus -silent-", "\"--bogus\" is not an option of Setup", false},
      {u"setup --bogus", "\"--bogus\" is not an option of Setup", false},
      {u"setup --type -2147483648 -silent", "", true},
      {u"setup --yes- -silent-", "", false},
      // Other forms of -silent and --yes ask for an unattended run too.
      {u"setup -Silent", "\"-Silent\" is not an option of Setup", true},
      {u"setup --silent=1", "\"--silent=1\" is not an option of Setup", true},
      {u"setup -YES+ --bogus", "\"-YES+\" is not an option of Setup", true},
  };
  for (const auto& c : cases) {
    const auto r = parse_setup_command_line(c.line);
    const std::string name(c.line.begin(), c.line.end());
    EXPECT_EQ(r.syntax_error, *c.fault != 0) << name;
    // Only the start is compared, so a row may leave out the end of a message.
    EXPECT_TRUE(r.fault.starts_with(c.fault)) << name << ": " << r.fault;
    EXPECT_EQ(r.unattended, c.unattended) << name;
  }
}

TEST(SetupCommandLine, NamesWordsTheRunWouldNotUseAndOptionsThatConflict) {
  // None of these lines is a syntax error. A conflict needs two requests that cannot both hold:
  // "-user-" and "-u-" are switched off and so ask for nothing, type 4 goes with an uninstall, and
  // the same source given twice is accepted. A property may be repeated even with another value.
  // "--source --yes" reports the missing value and still counts as unattended.
  const struct {
    std::u16string_view line;
    const char* ignored;  // empty: every argument is used
    const char* conflict;
    bool unattended;
  } cases[] = {
      {u"setup -silent INSTALLDIR=/tmp/x/",
       "\"INSTALLDIR=/tmp/x/\" is not an option of Setup (a property is set with --prop NAME=VALUE)", "",
       true},
      {u"setup -silent extra words", "\"extra\" is not an option of Setup", "", true},
      {u"setup /silent", "\"/silent\" is not an option of Setup", "", true},
      {u"setup --yes \"\"", "an empty argument is not an option of Setup", "", true},
      {u"setup --yes --prop noequals", "\"--prop\" \"noequals\" sets no property", "", true},
      {u"setup --yes --prop =x", "\"--prop\" \"=x\" names no property", "", true},
      {u"setup --source --yes", "\"--source\" needs a value, not the option \"--yes\"", "", true},
      {u"setup --source --bogus --yes", "\"--source\" needs a value, not \"--bogus\"", "", true},
      {u"setup --source /silent", "", "", false},  // a folder, not a switch
      {u"setup --type -3 --prop A= --prop B=-yes", "", "", false},
      {u"setup -machine -user --yes", "", "\"-machine\" and \"-user\" ask for opposite installations", true},
      {u"setup -machine -user-", "", "", false},
      {u"setup -u --type 1 -silent", "",
       "\"-u\" asks for an uninstall and \"--type 1\" for another operation", true},
      {u"setup -uninstall --type 4", "", "", false},
      {u"setup -u- --type 1", "", "", false},
      {u"setup --source /a --source /b", "", "\"--source\" is given twice, as \"/a\" and \"/b\"", false},
      {u"setup --source /a --source /a --prop A=1 --prop A=2", "", "", false},
  };
  for (const auto& c : cases) {
    const auto r = parse_setup_command_line(c.line);
    const std::string name(c.line.begin(), c.line.end());
    EXPECT_FALSE(r.syntax_error) << name;
    // Every text starts with an empty one, so the prefix alone would pass for a row that expects
    // no report; comparing emptiness as well catches an unexpected one.
    EXPECT_TRUE(r.ignored.starts_with(c.ignored) && r.ignored.empty() == (*c.ignored == 0))
        << name << ": " << r.ignored;
    EXPECT_TRUE(r.conflict.starts_with(c.conflict) && r.conflict.empty() == (*c.conflict == 0))
        << name << ": " << r.conflict;
    EXPECT_EQ(r.unattended, c.unattended) << name;
  }
}

TEST(SetupCommandLine, TakesEachArgumentWholeAndNamesOneThatIsNotText) {
  // The arguments arrive already separated, so quotes, spaces, the backslash and "$" are ordinary
  // characters of the value.
  auto r = parse_setup_arguments({"setup", "--yes", "--prop", "INSTALLDIR=/home/u/\"My\" Apps\\ $x/"});
  EXPECT_FALSE(r.syntax_error);
  EXPECT_TRUE(r.ignored.empty()) << r.ignored;
  EXPECT_EQ(r.record.props, (string_pair_list{{u"INSTALLDIR", u"/home/u/\"My\" Apps\\ $x/"}}));

  // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte, which "(" is not. The message
  // shows both bytes as escapes and keeps the "(".
  r = parse_setup_arguments({"setup", "--yes", "--prop", "INSTALLDIR=/tmp/a\xFF\xC3(/"});
  EXPECT_TRUE(r.syntax_error);
  EXPECT_EQ(r.fault, "the argument \"INSTALLDIR=/tmp/a\\xFF\\xC3(/\" is not UTF-8 text");
  EXPECT_TRUE(r.unattended);
  // Nothing is recorded, not even the "--yes" before the bad argument, yet the run is still known
  // to be unattended.
  EXPECT_TRUE(r.record.props.empty() && !r.record.yes);
}

TEST(NullUi, CollectsFilesInUseAndHandsThemToItsResolver) {
  std::vector<std::u16string> seen;
  null_ui ui([&](const std::vector<std::u16string>& files) {
    seen = files;
    return true;
  });
  EXPECT_TRUE(ui.set_progress(-1));
  EXPECT_EQ(ui.owner_window(), nullptr);
  EXPECT_TRUE(ui.add_file_in_use(u"/opt/a"));
  EXPECT_TRUE(ui.add_file_in_use(u"/opt/b"));
  EXPECT_TRUE(ui.resolve_files_in_use());
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"/opt/a", u"/opt/b"}));
  // The first call took the collected files away, so the resolver now gets an empty list.
  EXPECT_TRUE(ui.resolve_files_in_use());
  EXPECT_TRUE(seen.empty());  // a new session each time

  // No resolver is given, so this one uses the built-in session that ends the holders of files.
  null_ui unresolved;
  unresolved.add_file_in_use(u"/opt/a");
  EXPECT_FALSE(unresolved.resolve_files_in_use());
  // The call itself does not throw; the error waits in the future until get().
  auto props = unresolved.get_properties();
  EXPECT_THROW(props.get(), quarn::details::hresult_error);
}

TEST(OsVersion, ReleaseThresholdsFollowVersionAndBuild) {
  // The version is major * 100 + minor: 6.3 gives 603 and 10.0 gives 1000. The build is not part
  // of it, so Windows 10 and 11 share 1000 and only the build, 22000 against 19045, tells them
  // apart.
  const struct {
    tess::os_version os;
    bool win81, win10, win11;
    std::uint32_t version;
  } cases[] = {
      {{6, 3, 9600}, true, false, false, 603},
      {{10, 0, 19045}, true, true, false, 1000},
      {{10, 0, 22000}, true, true, true, 1000},
      {{6, 1, 7601}, false, false, false, 601},
  };
  for (const auto& c : cases) {
    const auto info = make_os_version_info(c.os);
    EXPECT_EQ(info.at_least_win81, c.win81) << c.version;
    EXPECT_EQ(info.at_least_win10, c.win10) << c.version;
    EXPECT_EQ(info.is_win11, c.win11) << c.version;
    EXPECT_EQ(info.version, c.version);
  }
  // Lower-case digits are read, and the text comes back in upper case with its braces.
  EXPECT_EQ(string_from_guid(make_guid("{0c6a1e53-7d8b-4b53-a0d4-2f3a9c1e8b11}")),
            u"{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}");
}
