/*
 * Tests the command-shell library calcmd.h in two ways. The tool tests start the calcmd_shell
 * program through RunShell, in a temporary directory with prepared input, and compare its exit
 * code, standard output and standard error. The CalcmdTest fixture calls the parser in this
 * process on a state that SetUp creates and TearDown releases. The helper tests call functions
 * that need no state. Expected output is composed from Header, kHelp and kInfo, so a change to
 * those texts in the library has to be made here too.
 */
#include "calcmd.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace {

using ovktest::ReadFile;
using ovktest::TempDir;
using ovktest::WriteFile;

// RunShell changes into the temporary directory before it starts the program, so a relative
// OVK_TEST_PROGDIR would be looked up from there.
const std::string kShell = OVK_TEST_PROGDIR "/calcmd_shell";
// Parentheses matter: with braces this would be a string of two characters, the one with code 75
// and "-".
const std::string kRule(75, '-');

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so it is closed, written escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the shell tool with the arguments, standard input from a file holding input.
Result RunShell(const TempDir& dir, const std::vector<std::string>& args, const std::string& input,
                const std::string& env = "") {
  // The three streams are files in the temporary directory, named relative to it after the cd. A
  // second run in the same directory overwrites them.
  WriteFile(dir.file("stdin"), input);
  // env goes in unquoted so that the shell takes NAME=value as an assignment for this one program;
  // quoted, it would be run as a command.
  std::string cmd = "(cd " + Quote(dir.path()) + " && " + env + " " + Quote(kShell);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " < stdin > stdout 2> stderr)";
  Result r;
  // The qualified name is the test-support function that runs a command line, not this helper
  // calling itself.
  r.code = ovktest::RunShell(cmd);
  r.out = ReadFile(dir.file("stdout"));
  r.err = ReadFile(dir.file("stderr"));
  return r;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The banner before a script's output. It shows the file name without its directory: the test that
// passes a full path still expects "script.txt".
std::string Header(const std::string& name) {
  return kRule + "\nImporting commands from: " + name + "\n" + kRule + "\n";
}

const char kHelp[] =
    "help or ?                    - this information\n"
    "import script                - import commands from script\n"
    "info                         - print current settings\n"
    "quit                         - quit the program\n"
    "verbose on|off               - verbose mode\n"
    "date format                  - set the date format\n"
    "                               ISO8601 format is:  %Y%m%dT%H%M%SZ\n";

// The settings of a tool started without options. The blank before the line feed after %p is part
// of the output, and an unset password prints as nothing.
const char kInfo[] =
    "host = localhost\nport = 80\nadmin = admin\npassword = \n"
    "date format = %d-%b-%y %I:%M%p \nverbose = off\n";

TEST(CalcmdToolTest, ScriptFileRunsAndEchoesItsLines) {
  // Comment lines are echoed but not run, and the empty line is not even echoed. Echoing keeps the
  // line's own blanks, as with "   info   ". After "quit" the last "info" is neither echoed nor
  // run, and no prompt follows because -K is missing.
  TempDir dir("calcmd");
  WriteFile(dir.file("script.txt"),
            "# a comment\n"
            "; another\n"
            "// and another\n"
            "   info   \n"
            "\n"
            "words \"a b\" \"it\\'s\" \"x\\ny\" c\n"
            "bogus command\n"
            "quit\n"
            "info\n");
  Result r = RunShell(dir, {"-I", dir.file("script.txt")}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Header("script.txt") +
                       "in> # a comment\n"
                       "in> ; another\n"
                       "in> // and another\n"
                       "in>    info   \n" +
                       kInfo +
                       "in> words \"a b\" \"it\\'s\" \"x\\ny\" c\n"
                       "words: [a b] [it's] [x\ny] [c]\n"
                       "in> bogus command\n"
                       "Unrecognized command, type \"help\" for a list\n"
                       "in> quit\n\n\n");
  EXPECT_EQ(r.err, "");
}

// A line is read up to CALCMD_MAXLINE - 1 bytes; what follows in a longer line must
// not run as a command of its own.
TEST(CalcmdToolTest, TailOfAnOverlongLineIsNotRunAsACommand) {
  TempDir dir("calcmd");
  // The head is CALCMD_MAXLINE + 10 characters long, so the cut falls inside its blanks and
  // "verbose on" lies wholly in the tail.
  const std::string head = "echo first" + std::string(CALCMD_MAXLINE, ' ');
  const std::string lines = head + "verbose on\ninfo\n";
  WriteFile(dir.file("long.txt"), lines);
  Result script = RunShell(dir, {"-I", dir.file("long.txt")}, "");
  EXPECT_EQ(script.code, 0);
  // kInfo ends in "verbose = off", which proves that the tail did not run. The echoed line is the
  // part that was read, without a line feed of its own, so one is added.
  EXPECT_EQ(script.out, Header("long.txt") + "in> " + head.substr(0, CALCMD_MAXLINE - 1) +
                            "\necho: first\nin> info\n" + kInfo);
  // Standard input goes through the same limit, but lines read at the prompt are not echoed.
  Result prompt = RunShell(dir, {}, lines);
  EXPECT_EQ(prompt.code, 0);
  EXPECT_EQ(prompt.out, "shell> echo: first\nshell> " + std::string(kInfo) + "shell> \n");
}

TEST(CalcmdToolTest, StandardInputDrivesThePrompt) {
  TempDir dir("calcmd");
  // "i" is accepted as short for "info", and "QUIT" shows that case does not matter. "verbose on"
  // prints nothing, hence two prompts in a row. The "info" after QUIT is not run.
  Result r = RunShell(dir, {}, "help\n?\nnosuch\nverbose on\ni\nQUIT\ninfo\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("shell> ") + kHelp + "shell> " + kHelp +
                       "shell> Unrecognized command, type \"help\" for a list\n"
                       "shell> shell> host = localhost\nport = 80\nadmin = admin\npassword = \n"
                       "date format = %d-%b-%y %I:%M%p \nverbose = on\n"
                       "shell> \n\n");
}

TEST(CalcmdToolTest, EndOfInputEndsThePrompt) {
  TempDir dir("calcmd");
  Result r = RunShell(dir, {}, "info");  // the last line has no line feed
  EXPECT_EQ(r.code, 0);
  // End of input closes the last prompt with one line feed, whereas quit prints two.
  EXPECT_EQ(r.out, std::string("shell> ") + kInfo + "shell> \n");
}

TEST(CalcmdToolTest, ScriptAndPromptOptions) {
  TempDir dir("calcmd");
  WriteFile(dir.file("s"), "echo from-script\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool prompt;
  } rows[] = {
      {"-I then -K", {"-I", "s", "-K"}, true},
      {"-K then -I", {"-K", "-I", "s"}, true},
      {"-I alone", {"-I", "s"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Standard input is supplied in each run, so the "-I alone" row proves that it is left unread.
    // With -K the prompt follows the script whichever option comes first.
    Result r = RunShell(dir, row.args, "echo from-stdin\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Has(r.out, Header("s") + "in> echo from-script\necho: from-script\n")) << r.out;
    EXPECT_EQ(Has(r.out, "shell> echo: from-stdin\n"), row.prompt) << r.out;
  }
}

TEST(CalcmdToolTest, OptionErrorsAndStops) {
  TempDir dir("calcmd");
  // The usage text goes to standard output, while the complaint about the option goes to standard
  // error.
  const std::string usage =
      "shell [options] [more]\n\nwhere options are:\n\n"
      "-#                           - build date\n"
      "-v                           - verbose mode\n"
      "-I script                    - import commands from script\n"
      "-K                           - interactive mode\n";
  // Command-line errors, help and the build date all end with 255, while a failing tool hook
  // passes on its own code, 7. An option is not taken as a missing value ("-p", "-v"), and a port
  // must be a number to its last character ("8o"). After "-stop" the incomplete "-h" goes
  // unnoticed, and "-9" uses up "-zz", which would otherwise be an unknown option.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;
    std::string out;
  } rows[] = {
      {"host missing", {"-h"}, 255, "You must provide a host name\n", ""},
      {"port missing", {"-p", "-v"}, 255, "You must provide a port number\n", ""},
      {"port zero", {"-p", "0"}, 255, "You must provide a valid port number\n", ""},
      {"port not a number", {"-p", "8o"}, 255, "You must provide a valid port number\n", ""},
      {"admin missing", {"-u"}, 255, "You must provide an administrator name\n", ""},
      {"password missing", {"-w"}, 255, "You must provide a password\n", ""},
      {"script missing", {"-I"}, 255, "You must provide a script file name\n", ""},
      {"backup path missing", {"-B"}, 255, "You must provide a path\n", ""},
      {"admin port not enabled", {"-a", "1"}, 255, "unrecognized option: -a\n\n", usage},
      {"unknown option", {"-z"}, 255, "unrecognized option: -z\n\n", usage},
      {"question mark", {"?"}, 255, "", usage},
      {"dash question mark", {"-?"}, 255, "", usage},
      {"build date", {"-#"}, 255, "\nBuild date is: Aug 26 2004\n", ""},
      {"tool option", {"-x", "7", "-v"}, 0, "", "tool option x=7\nshell> \n"},
      {"tool stops parsing", {"-stop", "-h"}, 0, "", "shell> \n"},
      {"tool fails", {"-fail"}, 7, "", ""},
      {"skipped pair", {"-9", "-zz", "-v"}, 0, "", "shell> \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With empty input, a run that gets past its options reaches the prompt and ends there, which
    // gives the "shell> \n" of the successful rows.
    Result r = RunShell(dir, row.args, "");
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, row.out);
  }
}

TEST(CalcmdToolTest, OptionsSetTheValuesThatInfoShows) {
  TempDir dir("calcmd");
  Result r = RunShell(dir, {"-h", "calhost", "-p", "5730", "-u", "root", "-w", "secret", "-v"},
                      "info\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "shell> host = calhost\nport = 5730\nadmin = root\npassword = (set)\n"
            "date format = %d-%b-%y %I:%M%p \nverbose = on\nshell> \n");
  // The password must not appear in the output; "info" shows "(set)" in its place. This check
  // still holds if the expected text above is edited.
  EXPECT_FALSE(Has(r.out, "secret"));
}

TEST(CalcmdToolTest, QuitInAScriptEndsOnlyTheScript) {
  TempDir dir("calcmd");
  WriteFile(dir.file("s"), "quit\necho never\n");
  // Restore and backup run after the script, and restore comes first although -B is given before
  // -R. The "quit" inside the script does not cancel them.
  Result r = RunShell(dir, {"-I", "s", "-B", "/backups/one", "-R", "/restore/two"}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Header("s") +
                       "in> quit\n\n\n"
                       "restore path=/restore/two id=\n"
                       "backup path=/backups/one id=\n");

  // With CALCMD_BACKUP_ID set, the word after the path is taken as the id. The prompt requested
  // with -K comes last, after the backup.
  r = RunShell(dir, {"-K", "-I", "s", "-B", "/b", "id7"}, "quit\n", "CALCMD_BACKUP_ID=1");
  EXPECT_EQ(r.out, Header("s") + "in> quit\n\n\nbackup path=/b id=id7\nshell> \n\n");
  // With ids enabled, a path alone is not enough and the program stops with 255.
  r = RunShell(dir, {"-B", "/b"}, "", "CALCMD_BACKUP_ID=1");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "You must provide a path and id\n");
}

TEST(CalcmdToolTest, SettingCommands) {
  TempDir dir("calcmd");
  // Each row is one session at the prompt. A bad command reports its error and the session goes
  // on, so the exit code is 0 in every row. With the admin port enabled, "port 99" sets that port
  // and leaves the normal one at 80. Names ending in .js, in either case, are handed to the script
  // runner instead of being read as commands.
  struct Row {
    const char* name;
    std::string input;
    std::string env;
    std::vector<std::string> expect;  // parts of the output, in order
    std::string err;
  } rows[] = {
      {"port zero keeps the old port",
       "port 0\nport\ninfo\n",
       "",
       {"port = 80\n"},
       "You must provide a valid port number\nYou must provide a port number\n"},
      {"port with the admin port enabled",
       "port 99\ninfo\n",
       "CALCMD_ADMINPORT=1",
       {"port = 80\n", "admin port = 99\n"},
       ""},
      {"host, admin, password, date",
       "HOSTNAME h2\nadministrator a2\npass p2\ndate \"%Y %m\"\ninfo\n",
       "",
       {"host = h2\n", "admin = a2\npassword = (set)\n", "date format = %Y %m\n"},
       ""},
      {"missing arguments",
       "host\nadmin\npassword\ndate\nimport\nbackup\nrestore\n",
       "",
       {},
       "You must provide a host name\nYou must provide an administrator name\n"
       "You must provide a password\nYou must provide a date format string\n"
       "You must provide a script file name\nYou must provide a path\n"
       "You must provide a path\n"},
      {"backup and restore commands",
       "backup /x\nrestore /y\n",
       "",
       {"backup path=/x id=\n", "restore path=/y id=\n"},
       ""},
      {"js scripts go to the runner", "import check.js\nim OTHER.JS\n", "",
       {"js: check.js\n", "js: OTHER.JS\n"}, ""},
      {"missing script", "import /no/such/file\n", "", {},
       "Error opening file: /no/such/file  :  No such file or directory\n"},
      {"rest of line", "echo one   two\n", "", {"echo: one\n"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = RunShell(dir, {}, row.input, row.env);
    EXPECT_EQ(r.code, 0);
    size_t at = 0;
    for (const std::string& part : row.expect) {
      size_t found = r.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in\n" << r.out;
      // The next part is searched for behind this one, which checks the order. If a part is
      // missing, the position stays, so the later parts are still tested.
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(r.err, row.err);
  }
}

TEST(CalcmdToolTest, NestedImportsEnd) {
  TempDir dir("calcmd");
  WriteFile(dir.file("a"), "echo in-a\nimport b\n");
  WriteFile(dir.file("b"), "echo in-b\n");
  // The inner script runs in the middle of the outer one, with its own banner. Both names are
  // relative to the temporary directory, where RunShell starts the tool.
  Result r = RunShell(dir, {"-I", "a"}, "");
  EXPECT_EQ(r.out, Header("a") + "in> echo in-a\necho: in-a\nin> import b\n" + Header("b") +
                       "in> echo in-b\necho: in-b\n");

  WriteFile(dir.file("self"), "import self\n");
  // A script that imports itself is stopped by the nesting limit. The message appears once, not
  // once per level, and the program still ends with 0.
  r = RunShell(dir, {"-I", "self"}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "Error opening file: self  :  imports nested too deep\n");
}

// In-process: the parser and the helpers.
class CalcmdTest : public ::testing::Test {
 protected:
  // The name "unit" given here is the one that error messages start with. A fatal failure in SetUp
  // keeps the test body from running with a NULL state.
  void SetUp() override {
    char* argv[] = {const_cast<char*>("unit"), nullptr};
    ASSERT_EQ(calcmd_Init(&state_, "unit", "", 1, argv, 0, 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr),
              0);
  }
  void TearDown() override {
    // Takes the address of the pointer and sets it to NULL, so the released state cannot be used
    // by accident.
    calcmd_Exit(&state_);
    EXPECT_EQ(state_, nullptr);
  }
  // Copies the words of the last parse, because they belong to the state and are replaced by the
  // next calcmd_Parse.
  std::vector<std::string> Words() const {
    return std::vector<std::string>(state_->cmdv, state_->cmdv + state_->cmdc);
  }
  calcmd_state* state_ = nullptr;
};

TEST_F(CalcmdTest, ParseSplitsWords) {
  // A closing quote ends the word even without a blank, so "ab"cd gives two words. Inside quotes
  // the other kind of quote is plain text, and a backslash before a letter without a meaning, such
  // as q, is dropped. An unclosed quote runs to the end of the line, less the trailing blanks. A
  // line without words returns 2 and leaves the list empty.
  struct Row {
    const char* name;
    const char* line;
    int rc;
    std::vector<std::string> words;
    int rest;  // offset of the second word, -1 for none
  } rows[] = {
      {"plain", "info", 0, {"info"}, -1},
      {"blanks around", "  info \t\r\n", 0, {"info"}, -1},
      {"two words", "port 80", 0, {"port", "80"}, 5},
      {"tabs between", "a\t\tb  c", 0, {"a", "b", "c"}, 3},
      {"double quotes", "say \"a b\" c", 0, {"say", "a b", "c"}, 4},
      {"apostrophes", "say 'a \"b' c", 0, {"say", "a \"b", "c"}, 4},
      {"empty quoted word", "x \"\" y", 0, {"x", "", "y"}, 2},
      {"escapes in quotes", "x \"1\\n2\\r3\\f4\\q\\\\\"", 0, {"x", "1\n2\r3\f4q\\"}, 2},
      {"quote without blank after", "x \"ab\"cd", 0, {"x", "ab", "cd"}, 2},
      {"unclosed quote", "x \"to the end  ", 0, {"x", "to the end"}, 2},
      {"empty", "", 2, {}, -1},
      {"white space only", " \t\n", 2, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A marker that is neither NULL nor inside the line, so a NULL found afterwards must have been
    // written by the call.
    const char* rest = reinterpret_cast<const char*>(1);
    EXPECT_EQ(calcmd_Parse(state_, row.line, &rest), row.rc);
    EXPECT_EQ(Words(), row.words);
    EXPECT_EQ(calcmd_CmdvCount(state_), static_cast<int>(row.words.size()));
    // The word list ends with a NULL entry, as argv does, even when it is empty.
    EXPECT_EQ(state_->cmdv[state_->cmdc], nullptr);
    if (row.rest < 0)
      EXPECT_EQ(rest, nullptr);
    else
      EXPECT_EQ(rest, row.line + row.rest);
  }
  const char* rest = nullptr;
  EXPECT_EQ(calcmd_Parse(state_, nullptr, &rest), 1);
  EXPECT_EQ(calcmd_Parse(state_, "a", nullptr), 1);
}

TEST_F(CalcmdTest, UnclosedQuoteIsReported) {
  testing::internal::CaptureStderr();
  const char* rest = nullptr;
  calcmd_Parse(state_, "x 'open", &rest);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "You forgot to close the quote...  Assuming close quote at eol.\n");
}

TEST_F(CalcmdTest, QuotedArgTranslation) {
  // Two input characters such as \n shrink to one, and a backslash at the very end has nothing to
  // escape and stays.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"a\\nb", "a\nb"}, {"\\r\\f", "\r\f"}, {"it\\'s", "it's"},
              {"\\\\", "\\"},    {"plain", "plain"}, {"end\\", "end\\"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char out[32];
    memset(out, '#', sizeof out);
    EXPECT_EQ(calcmd_ProcessQuotedArg(row.in, out), 0);
    EXPECT_STREQ(out, row.out);
    // The output needs at most the input's length plus the terminator. For the four characters
    // a\nb, the byte at index 5 must still be "#".
    EXPECT_EQ(out[strlen(row.in) + 1], '#');
  }
}

TEST_F(CalcmdTest, ArgumentHelpers) {
  const char* rest = nullptr;
  calcmd_Parse(state_, "cmd one", &rest);
  // Returns 1 when the word with this index is missing. "cmd one" has the words 0 and 1, so 2
  // fails and 1 passes; with a third word, 2 passes as well.
  EXPECT_EQ(calcmd_CheckArgs(state_, 2), 1);
  EXPECT_EQ(calcmd_CheckArgs(state_, 1), 0);
  EXPECT_EQ(calcmd_CheckArgs(state_, -1), 0);
  calcmd_Parse(state_, "cmd one two", &rest);
  EXPECT_EQ(calcmd_CheckArgs(state_, 2), 0);
  // The index counts the command word as 0. An index past the last word or below zero gives an
  // empty string, not NULL.
  EXPECT_STREQ(calcmd_ReadToEOL(state_, 1), "one two");
  EXPECT_STREQ(calcmd_ReadToEOL(state_, 0), "cmd one two");
  EXPECT_STREQ(calcmd_ReadToEOL(state_, 3), "");
  EXPECT_STREQ(calcmd_ReadToEOL(state_, -1), "");
  calcmd_ClearCmdv(state_);
  EXPECT_EQ(calcmd_CmdvCount(state_), 0);
}

TEST_F(CalcmdTest, ReadToEOLIsCutToItsBuffer) {
  std::string line = "x";
  // Builds 1 + 3000 * 5 = 15001 characters. If CALCMD_MAXLINE grows beyond that, this line must
  // grow too, or nothing is cut.
  for (int i = 0; i < 3000; i++) line += " word";
  const char* rest = nullptr;
  ASSERT_EQ(calcmd_Parse(state_, line.c_str(), &rest), 0);
  EXPECT_EQ(strlen(calcmd_ReadToEOL(state_, 0)), CALCMD_MAXLINE - 1u);
}

TEST_F(CalcmdTest, TooManyWordsAreCut) {
  std::string line;
  for (int i = 0; i < CALCMD_MAXWORDS + 10; i++) line += "w ";
  const char* rest = nullptr;
  ASSERT_EQ(calcmd_Parse(state_, line.c_str(), &rest), 0);
  // The ten extra words are dropped and the parse still succeeds. The NULL behind the last word
  // means that the list needs CALCMD_MAXWORDS + 1 entries.
  EXPECT_EQ(calcmd_CmdvCount(state_), CALCMD_MAXWORDS);
  EXPECT_EQ(state_->cmdv[CALCMD_MAXWORDS], nullptr);
}

TEST_F(CalcmdTest, SysErrorExitEndsTheProcess) {
  // The call ends the process, so gtest runs it in a child process and matches the child's
  // standard error; the test process goes on.
  EXPECT_EXIT(calcmd_SysErrorExit(state_, ENOENT), testing::ExitedWithCode(1),
              "^unit: No such file or directory\n$");
}

TEST(CalcmdHelperTest, SetUINT32) {
  // 4294967295 is the largest value of 32 bits and the next number is refused. Digits followed by
  // other text are accepted up to the first other character, so "17abc" gives 17.
  struct Row {
    const char* text;
    int rc;
    uint32_t value;
  } rows[] = {{"0", 0, 0},      {"42", 0, 42},  {"4294967295", 0, 4294967295u},
              {"17abc", 0, 17}, {"abc", 1, 9},  {"-1", 1, 9},
              {"4294967296", 1, 9}, {nullptr, 1, 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "NULL");
    // Refused text must leave the old value in place, so 9 is expected back in those rows.
    uint32_t value = 9;
    // Capturing in every row also proves that accepted numbers print nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(calcmd_SetUINT32(row.text, &value), row.rc);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, row.value);
    std::string expected_err =
        row.rc != 0 ? std::string("bad unsigned 32 bit string: ") + (row.text ? row.text : "") + "\n" : "";
    EXPECT_EQ(err, expected_err);
  }
}

TEST(CalcmdHelperTest, ParseDate) {
  EXPECT_EQ(calcmd_ParseDate("20040826T123000Z"), 1093523400);
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0, so this is August 2004. With tm_isdst at
  // -1, mktime itself decides whether daylight saving applies, and the comparison holds in
  // whatever zone the test runs.
  tm.tm_year = 104;
  tm.tm_mon = 7;
  tm.tm_mday = 26;
  tm.tm_hour = 12;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  EXPECT_EQ(calcmd_ParseDate("20040826T123000"), mktime(&tm));
  // A date without a time is not accepted.
  EXPECT_EQ(calcmd_ParseDate("20040826"), static_cast<time_t>(-1));
  EXPECT_EQ(calcmd_ParseDate(nullptr), static_cast<time_t>(-1));
  // Arguments are the text, an offset and a width. "08" is read as decimal 8, a width past the end
  // uses what is there ("04" gives 4), and an offset past the end gives 0.
  EXPECT_EQ(calcmd_ExtractNum("20040826", 4, 2), 8);
  EXPECT_EQ(calcmd_ExtractNum("2004", 2, 10), 4);
  EXPECT_EQ(calcmd_ExtractNum("2004", 9, 2), 0);
}

// Daylight saving was marked as never in effect, so a summer time was read an hour
// late (12:30 as 13:30 local time).
TEST(CalcmdHelperTest, LocalDatesInSummerAndWinterTakeTheirOwnOffset) {
  const char* saved = getenv("TZ");
  // Copied before setenv, which may invalidate the text that getenv returned.
  std::string old = saved != nullptr ? saved : "";
  setenv("TZ", "Europe/Paris", 1);
  // The C library takes over the new zone here; without the call, conversions could still use the
  // old one.
  tzset();
  // Paris is two hours ahead of UTC in August and one hour ahead in January, so the same 12:30
  // must come out with two different offsets.
  EXPECT_EQ(calcmd_ParseDate("20040826T123000"), 1093516200);  // 10:30 UTC, CEST
  EXPECT_EQ(calcmd_ParseDate("20040115T123000"), 1074166200);  // 11:30 UTC, CET
  if (saved != nullptr)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  // Puts the zone back for later tests in this process. The checks above are EXPECT and not
  // ASSERT, so a failure does not skip this.
  tzset();
}

TEST(CalcmdHelperTest, OnOff) {
  // The whole word has to match, in any case: "onx" is off. A number does not count as on, so "1"
  // gives 0, as do empty text and NULL.
  struct Row {
    const char* text;
    int value;
  } rows[] = {{"on", 1},  {"ON", 1},   {"true", 1}, {"Yes", 1}, {"off", 0},
              {"1", 0},   {"onx", 0},  {"", 0},     {nullptr, 0}};
  for (const Row& row : rows) EXPECT_EQ(calcmd_OnOff(row.text), row.value) << (row.text ? row.text : "NULL");
}

TEST(CalcmdHelperTest, ReplaceAndFreeString) {
  char* slot = nullptr;
  // The slot owns a copy of the text. When the new text is the slot's own, the copy has to be made
  // before the old text is released. NULL empties the slot.
  calcmd_ReplaceString(&slot, "one");
  EXPECT_STREQ(slot, "one");
  calcmd_ReplaceString(&slot, slot);  // from its own text
  EXPECT_STREQ(slot, "one");
  calcmd_ReplaceString(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  calcmd_ReplaceString(&slot, "two");
  calcmd_FreeString(&slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
