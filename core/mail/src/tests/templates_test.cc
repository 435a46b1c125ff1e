// Template sets: reading template files, loading a language from the configured
// files, falling back, the language a calendar names, and the shipped templates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mail_testutil.h"
#include "smtp.h"
#include "smtp_templates.h"
#include "strarray.h"

namespace {

using mailtest::Config;
using mailtest::Instance;

// Copies the strings, so the result outlives the template set. Found may pass a null array after a
// failed lookup; the loop then depends on array_count giving 0.
std::vector<std::string> Lines(const array_t* tmpl) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(tmpl); ++i) out.push_back(strarray_elementat(tmpl, i));
  return out;
}

// The template of a kind as the mailer finds it for language.
std::vector<std::string> Found(const char* language, int kind, int* rc_out = nullptr) {
  // The lookup takes the address of the language and may change it, as KindsAndSetsOutOfRange
  // shows, so it works on a local pointer.
  array_t* tmpl = nullptr;
  const char* lang = language;
  int rc = smtp_GetMessageTypeFormatArray(&lang, kind, &tmpl);
  if (rc_out != nullptr) *rc_out = rc;
  return Lines(tmpl);
}

// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MailTemplateFile, ReadsEveryLine) {
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string long_line(3000, 'x');
  // 1023 bytes and a terminator make 1024, so a reader with a buffer of that size meets the line
  // feed in its next read. It must not turn into an extra empty line.
  const std::string exact(1023, 'y');
  const Row rows[] = {
      {"lines with line feeds", "one\ntwo\n", {"one", "two"}},
      {"last line without line feed", "one\ntwo", {"one", "two"}},
      {"empty lines are lines", "\n\nthree\n", {"", "", "three"}},
      {"empty file", "", {}},
      {"lines of 3000 bytes",
       long_line + "\n" + long_line + "\n" + long_line + "\n",
       {long_line, long_line, long_line}},
      {"a long last line without line feed", "a\n" + long_line, {"a", long_line}},
      {"a line that just fills the buffer", exact + "\nz\n", {exact, "z"}},
  };
  ovktest::TempDir dir("postman");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::WriteFile(dir.file("t.fmt"), row.content);
    // The list starts with one entry, which shows that loading appends and leaves earlier lines
    // alone.
    mailtest::Strings tmpl{"kept"};
    EXPECT_EQ(smtp_LoadFmtListCore(tmpl.get(), dir.file("t.fmt").c_str()), 0);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    EXPECT_EQ(Lines(tmpl.get()), expected);
  }
  mailtest::Strings tmpl{};
  EXPECT_EQ(smtp_LoadFmtListCore(tmpl.get(), dir.file("absent.fmt").c_str()), 1);
  // A directory exists but cannot be read as lines, and has its own code, 3, apart from the 1 of a
  // missing file.
  EXPECT_EQ(smtp_LoadFmtListCore(tmpl.get(), dir.path().c_str()), 3);
}

// Unlike a fixture that initialises the mailer itself, this one leaves smtp_Init to the tests,
// because each has to set its files and settings first.
class MailTemplates : public ::testing::Test {
 protected:
  Instance inst_;
  Config config_;
};

TEST_F(MailTemplates, ConfiguredFilesMakeTheLanguagesSet) {
  // Loading keeps "%s", "%N" and the "~~" prefix as they are; nothing is expanded at this stage.
  inst_.Template("en", "rem.fmt", "EN: %s\n~~X-Kind: reminder%N\nBody %d\n");
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  smtp_Init();
  // A value the lookup does not return, so the checks for 0 prove that rc was really written.
  int rc = -99;
  EXPECT_EQ(Found("en", SMTP_KIND_EVENTREMINDER, &rc),
            (std::vector<std::string>{"EN: %s", "~~X-Kind: reminder%N", "Body %d"}));
  EXPECT_EQ(rc, 0);
  // Kinds without a file name are empty in that language.
  EXPECT_TRUE(Found("en", SMTP_KIND_IMIPEVENTREQUEST, &rc).empty());
  EXPECT_EQ(rc, 0);
  // A second load of the same language is refused and logged; the set in place stays.
  EXPECT_EQ(smtp_LoadTemplateArray("en"), -1);
  EXPECT_NE(inst_.Log().find("requested language template already loaded: en"), std::string::npos);
}

TEST_F(MailTemplates, NoFileNamesGiveEmptyTemplates) {
  // An existing directory with no file names configured counts as a successful load of empty
  // templates, so the built-in set does not step in.
  mkdir(inst_.path("config/en").c_str(), 0700);
  smtp_Init();
  for (int kind = 0; kind < SMTP_KIND_COUNT; ++kind) {
    int rc = -99;
    EXPECT_TRUE(Found("en", kind, &rc).empty()) << kind;
    EXPECT_EQ(rc, 0);
  }
}

TEST_F(MailTemplates, MissingFilesFallBackToTheBuiltinSet) {
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  // Creates the directory of "en" without the configured rem.fmt, so loading the language fails on
  // the file and not on the directory.
  inst_.Template("en", "other.fmt", "x\n");
  smtp_Init();
  EXPECT_EQ(smtp_LoadTemplateArray("de"), SMTP_E_TEMPLATEFILE);
  std::vector<std::string> lines = Found("en", SMTP_KIND_EVENTREMINDER);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "EVENT REMINDER: %s");
  // The fallback replaces the whole set: this kind has no file name configured, and still gets its
  // built-in text instead of an empty template.
  EXPECT_EQ(Found("en", SMTP_KIND_IMIPTODOCANCEL)[0], "TASK CANCELLATION");
  EXPECT_NE(inst_.Log().find("smtp_SendEmail: cannot load template for language: en, will try "
                             "server default instead.\n"),
            std::string::npos);
}

TEST_F(MailTemplates, AFailedLanguageIsTriedAgain) {
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  // An empty directory makes the first lookup fail and fall back. The failure must not be
  // remembered, since the file added afterwards has to be found without another smtp_Init.
  mkdir(inst_.path("config/de").c_str(), 0700);
  smtp_Init();
  EXPECT_EQ(Found("de", SMTP_KIND_EVENTREMINDER)[0], "EVENT REMINDER: %s");
  inst_.Template("de", "rem.fmt", "ERINNERUNG: %s\n");
  EXPECT_EQ(Found("de", SMTP_KIND_EVENTREMINDER), (std::vector<std::string>{"ERINNERUNG: %s"}));
}

TEST_F(MailTemplates, FilesMissingInALanguageComeFromTheSiteLanguage) {
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  config_.Set("local.sitelanguage", "fr");
  inst_.Template("fr", "rem.fmt", "RAPPEL: %s\n");
  // The language "de" has a directory but lacks rem.fmt, so the site language "fr" supplies it,
  // ahead of the built-in text.
  inst_.Template("de", "unrelated.fmt", "x\n");
  smtp_Init();
  EXPECT_EQ(Found("de", SMTP_KIND_EVENTREMINDER), (std::vector<std::string>{"RAPPEL: %s"}));
}

TEST_F(MailTemplates, LanguagesFromCalendarDataAreCheckedBeforeUse) {
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  inst_.Template("en", "rem.fmt", "EN: %s\n");
  inst_.Template("fr", "rem.fmt", "FR: %s\n");
  // Reachable as config/../evil from the template directory.
  mkdir(inst_.path("evil").c_str(), 0700);
  // If a language text were joined to the path unchecked, "../evil" would reach this file and the
  // subject would read "EVIL".
  ovktest::WriteFile(inst_.path("evil/rem.fmt"), "EVIL\n");
  smtp_Init();
  const std::string loads_after_init = "Enter: smtp_LoadTemplateArray";
  // smtp_Init can load languages itself, so the count taken after it is the baseline for the
  // comparison at the end.
  const int loads = Count(inst_.Log(), loads_after_init);

  struct Row {
    const char* name;
    const char* language;
    const char* subject;
  };
  // The language comes from calendar data, so the rows mix a usable tag, path texts, well-formed
  // tags without a directory and an empty string. Everything but "fr" must end in the "en"
  // template without a load attempt.
  const Row rows[] = {
      {"a language with templates", "fr", "FR: %s"},
      {"a path", "../evil", "EN: %s"},
      {"a path in a tag's place", "fr/../../evil", "EN: %s"},
      {"a tag without templates", "pt-BR", "EN: %s"},
      {"another tag without templates", "zz-9", "EN: %s"},
      {"no language", "", "EN: %s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Found(row.language, SMTP_KIND_EVENTREMINDER),
              (std::vector<std::string>{row.subject}));
  }
  // Only "fr" was loaded; nothing was read for the other texts.
  EXPECT_EQ(Count(inst_.Log(), loads_after_init), loads + 1);
}

TEST_F(MailTemplates, FirstUseOfALanguageFromManyThreadsLoadsItOnce) {
  config_.Set("calmail.eventreminder.fname", "rem.fmt");
  inst_.Template("en", "rem.fmt", "EN: %s\n");
  inst_.Template("fr", "rem.fmt", "FR: %s\n");
  smtp_Init();
  const std::string load = "Enter: smtp_LoadTemplateArray";
  const int loads = Count(inst_.Log(), load);
  std::vector<std::thread> threads;
  // Worker threads just count their successes; the comparison is made after the joins, on the main
  // thread.
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (Found("fr", SMTP_KIND_EVENTREMINDER) == std::vector<std::string>{"FR: %s"}) ++right;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right.load(), 8);
  // Eight threads ask for "fr" at once, yet the log may grow by one load: the late ones must wait
  // for the first and use its set.
  EXPECT_EQ(Count(inst_.Log(), load), loads + 1);
}

TEST_F(MailTemplates, KindsAndSetsOutOfRange) {
  smtp_Init();
  int rc = 0;
  // SMTP_KIND_COUNT is one past the last kind. The log text below shows it is 11, so 0 to 10 are
  // valid, and -1 tests the lower end.
  EXPECT_TRUE(Found("en", SMTP_KIND_COUNT, &rc).empty());
  EXPECT_EQ(rc, SMTP_E_BADKIND);
  EXPECT_TRUE(Found("en", -1, &rc).empty());
  EXPECT_EQ(rc, SMTP_E_BADKIND);
  EXPECT_NE(inst_.Log().find("smtp_SendEmail: bad message type request 11\n"), std::string::npos);
  EXPECT_EQ(smtp_GetFmtListByIndex(nullptr, 0), nullptr);

  // Without any set the language turns "en" and the lookup fails.
  smtp_Exit();
  // After smtp_Exit no smtp_Init follows, so not even the built-in set is there to fall back on.
  config_.Set("calmail.eventreminder.fname", "absent.fmt");
  const char* lang = "de";
  array_t* tmpl = nullptr;
  EXPECT_EQ(smtp_GetMessageTypeFormatArray(&lang, 0, &tmpl), SMTP_E_NOTEMPLATE);
  EXPECT_STREQ(lang, "en");
  EXPECT_EQ(tmpl, nullptr);
  EXPECT_NE(
      inst_.Log().find("smtp_SendEmail: cannot \"en\" template for sending mail. Bailing with "
                       "error: -14\n"),
      std::string::npos);
}

TEST_F(MailTemplates, FreeingASet) {
  EXPECT_EQ(smtp_FreeTemplateArray(nullptr), -1);
  smtp_TemplateSet* set = nullptr;
  EXPECT_EQ(smtp_FreeTemplateArray(&set), -2);
  // The set and its language come from calloc and strdup because smtp_FreeTemplateArray releases
  // them.
  set = static_cast<smtp_TemplateSet*>(calloc(1, sizeof *set));
  set->language = strdup("xx");
  // The load fails for want of a language, and the set must still be freeable afterwards.
  ASSERT_EQ(smtp_LoadFmtList(nullptr, &set->templates[0], "calmail.eventreminder", nullptr), -1);
  EXPECT_EQ(smtp_FreeTemplateArray(&set), 0);
  EXPECT_EQ(set, nullptr);
}

// The shipped files hold the built-in templates, with "%N" where a built-in line has
// a line feed (a file line cannot hold one).
TEST_F(MailTemplates, ShippedFilesAreTheBuiltinTemplates) {
  // A file name that does not exist forces the built-in set. Its lines are copied by Found, so
  // they remain after smtp_Exit and can be compared with the shipped ones.
  config_.Set("calmail.eventreminder.fname", "absent.fmt");
  smtp_Init();
  std::vector<std::vector<std::string>> builtin;
  for (int kind = 0; kind < SMTP_KIND_COUNT; ++kind) builtin.push_back(Found("en", kind));
  smtp_Exit();

  inst_.ShippedTemplates(config_, POSTMAN_TEMPLATE_DIR);
  smtp_Init();
  for (int kind = 0; kind < SMTP_KIND_COUNT; ++kind) {
    SCOPED_TRACE(kind);
    std::vector<std::string> shipped = Found("en", kind);
    for (std::string& line : shipped) {
      // Lines starting with "~~" keep their "%N" in the built-in templates too, so they are
      // compared unchanged.
      if (line.rfind("~~", 0) == 0) continue;
      // Two characters become one, so the search goes on at the same position: "a%Nb" turns into
      // "a\nb". The line feed cannot form a new match, so the loop ends.
      for (size_t at = line.find("%N"); at != std::string::npos; at = line.find("%N", at))
        line.replace(at, 2, "\n");
    }
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(shipped, builtin[kind]);
  }
}

}  // namespace
