// The script host run as a program (wbt_run) on small script files: natives, the
// System and Environment objects, libraries, programs started by scripts and the
// default object's command function.
#include <ctype.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// The text against a pattern in which "#" stands for one digit.
bool Matches(const std::string& pattern, const std::string& text) {
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == '#' ? !isdigit(static_cast<unsigned char>(text[i])) : pattern[i] != text[i])
      return false;
  return true;
}

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name for the host program relative to the scripts' directory.
    ASSERT_EQ(symlink(WBT_RUN, dir_.file("runner").c_str()), 0);
  }

  std::string Script(const std::string& name, const std::string& text) {
    ovktest::WriteFile(dir_.file(name), text);
    return name;
  }

  RunResult Host(const std::string& args) {
    RunResult r;
    r.code = ovktest::RunShell("(cd '" + dir_.path() + "' && ./runner " + args + " > out 2> err)");
    r.out = ovktest::ReadFile(dir_.file("out"));
    r.err = ovktest::ReadFile(dir_.file("err"));
    return r;
  }

  std::string Cwd() {
    char buf[4096];
    std::string cwd = dir_.path();
    if (realpath(dir_.path().c_str(), buf) != nullptr) cwd = buf;
    return cwd;
  }

  ovktest::TempDir dir_{"wbt"};
};

TEST_F(ScriptHost, NativesPrintWhatTheScriptsAskFor) {
  struct Case {
    const char* name;
    const char* script;
    const char* out;  // the whole output; "#" stands for a digit
  } const cases[] = {
      {"print writes its text as data", "print('100%s done %d');", "100%s done %d\n"},
      {"random has a prefix and six digits", "print(random('ab'));", "ab_######\n"},
      {"exec of a script starts nothing", "print(exec('other.js'));", "0\n"},
      {"System.print joins values with blanks", "System.print('a', 1, true);", "a 1 true"},
      {"platform", "print(System.platform);", "UNIX\n"},
      {"Environment assignment reaches getenv",
       "Environment.WBT_PROBE_VAR = 'bar'; print(getenv('WBT_PROBE_VAR'));",
       "trying to set WBT_PROBE_VAR = bar\nWBT_PROBE_VAR=bar\nbar\n"},
      {"getenv of an unset name", "print(getenv('WBT_NO_SUCH_VARIABLE'));", "unknown\n"},
      {"Environment prints as an empty string", "print('[' + Environment + ']');", "[]\n"},
      {"the default object runs command lines", "wbt_db.command('AddEvent a b');",
       "command: AddEvent a b\n"},
      {"version can be set", "System.version(170); print(System.version());", "170\n"},
      {"merge_profile_results does nothing", "print(merge_profile_results(1));", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Host(Script("t.js", c.script));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Matches(c.out, r.out)) << r.out;
  }
}

TEST_F(ScriptHost, NativesWithTheWrongArgumentCountFailTheScript) {
  struct Case {
    const char* name;
    const char* script;
    const char* err;
  } const cases[] = {
      {"print", "print();", "Function print requires 1 parameter"},
      {"exec", "exec('a', 'b');", "Function exec requires 1 parameter"},
      {"exec_attached", "exec_attached();", "Function exec requires 1 parameter"},
      {"getenv", "getenv();", "Function getenv requires 1 parameter"},
      {"random", "random();", "Function random requires 1 parameter"},
      {"command", "wbt_db.command();", "Function command requires 1 parameter"},
      {"script", "System.script();", "Expected one argument, i.e. file = script('ls')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Host(Script("t.js", std::string(c.script) + "\nprint('after');"));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("after"), std::string::npos);
  }
}

TEST_F(ScriptHost, SystemExitEndsTheProcessWithItsCode) {
  EXPECT_EQ(Host(Script("t.js", "System.exit(3); print('no');")).code, 3);
  RunResult r = Host(Script("t.js", "System.exit(); print('no');"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(ScriptHost, CallRunsEachFileAndGoesOnPastOneThatCannotBeOpened) {
  Script("part.js", "#!/interpreter line\nprint('part ran');");
  RunResult r = Host(Script("t.js", "call('missing.js', 'part.js'); print('done');"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "part ran\ndone\n");
  EXPECT_NE(r.err.find("Can't open missing.js"), std::string::npos) << r.err;
}

TEST_F(ScriptHost, UseLoadsALibraryWhoseEvalRunsItsTopLevelCode) {
  Script("mylib.js", "print('library top level');");
  RunResult r = Host(Script("t.js", "use('mylib'); print(typeof mylib); mylib.eval();"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "object\nlibrary top level\n");
  RunResult missing = Host(Script("t.js", "use('nolib');"));
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.err.find("Can't open nolib.js"), std::string::npos) << missing.err;
}

TEST_F(ScriptHost, ErrorsAreReportedWithTheirLine) {
  RunResult r = Host(Script("t.js", "print('one');\nundefined_function();"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "one\n");
  EXPECT_NE(r.err.find(": error: undefined_function is not defined"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("wbt: line ", 0), 0u) << r.err;
}

TEST_F(ScriptHost, AttachedProgramGetsQuotedArgumentsAndIsWaitedFor) {
  RunResult r = Host(Script("t.js",
                      "var p = exec_attached('runner --args \"a b\" c \"\"');\n"
                      "print('wait ' + wait_attached(p));\n"
                      "print('again ' + wait_attached(p));"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[" + Cwd() + "/runner]\n[--args]\n[a b]\n[c]\n[]\nwait 1\nagain 0\n");
}

TEST_F(ScriptHost, PrintStringGoesBeforeTheProgramsArguments) {
  RunResult r = Host("-print tag " +
               Script("t.js", "wait_attached(exec_attached('runner --args x'));"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[" + Cwd() + "/runner]\n[-9]\n[tag]\n[--args]\n[x]\n");
}

}  // namespace
