// The entrydivide program on LDIF files; its add and modify files go back into slapd
// through ldapadd and ldapmodify.
#include <gtest/gtest.h>

#include <string>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::ReadFile;
using ovktest::RunShell;
using ovktest::TempDir;
using ovktest::WriteFile;

// What one run leaves to check besides its output files: the exit status and the text on stderr.
struct Result {
  int status;
  std::string err;
};

// Runs the program in a temporary directory of the test's own. Divide writes both inputs under
// fixed names and calls Exec; Add and Mod then read what that run wrote, so they belong after it.
class EntryDivide : public ::testing::Test {
 protected:
  // Changes to the directory first, so args can use short relative names and the expected messages
  // can quote them unchanged. The shell splits args at spaces, and err.txt is written anew by each
  // run.
  Result Exec(const std::string& args) {
    Result r;
    r.status = RunShell("(cd '" + dir_.path() + "' && " + OVK_ENTRYDIVIDE_PROGRAM + " " + args +
                        " 2> err.txt)");
    r.err = ReadFile(dir_.file("err.txt"));
    return r;
  }
  Result Divide(const std::string& input, const std::string& dump) {
    WriteFile(dir_.file("new.ldif"), input);
    WriteFile(dir_.file("dump.ldif"), dump);
    // These names are the ones Add and Mod read back, and they also appear in the expected counts.
    return Exec("-f new.ldif -e dump.ldif -a add.ldif -m mod.ldif");
  }
  std::string Add() { return ReadFile(dir_.file("add.ldif")); }
  std::string Mod() { return ReadFile(dir_.file("mod.ldif")); }

  TempDir dir_{"entrydivide"};
};

// Lines longer than 76 characters folded as ldapsearch folds them by default.
std::string Fold(const std::string& ldif) {
  std::string out;
  size_t start = 0;
  while (start < ldif.size()) {
    size_t nl = ldif.find('\n', start);
    // A last line without a newline is handled like the others and gets one.
    if (nl == std::string::npos) nl = ldif.size();
    std::string line = ldif.substr(start, nl - start);
    out += line.substr(0, 76) + "\n";
    // Later pieces take 75 characters because the leading space fills the 76th column: a line of
    // 160 characters becomes pieces of 76, 75 and 9.
    for (size_t pos = 76; pos < line.size(); pos += 75) out += " " + line.substr(pos, 75) + "\n";
    start = nl + 1;
  }
  return out;
}

// The program prints a space between message and detail, so expected texts without a detail must
// end in a space, as in "option error ".
std::string ErrorText(const std::string& text) {
  return "\nentrydivide: error: " + text +
         "\nFor usage info, type entrydivide with no arguments.\n";
}

// Repeats the program's usage text; the comparison is exact, so a change there must be made here
// too.
const char kUsage[] =
    "\nentrydivide: usage:\n"
    "    entrydivide -f file.ldif -e existing.ldif -a add.ldif -m mod.ldif\n"
    "options:\n"
    "    -f file    file containing new LDAP entries (produced by dirmigrate)\n"
    "    -e file    file containing LDIF dump of existing directory\n"
    "    -a file    file to which to write LDAP entries to be added\n"
    "    -m file    file to which to write LDAP entries to be modified\n";

TEST_F(EntryDivide, UsageLinesAndExitCodes) {
  // One empty file serves as both the new file and the dump.
  WriteFile(dir_.file("in"), "");
  struct Row {
    const char* name;
    const char* args;
    int status;
    std::string err;
  };
  // Apart from the first two rows, each passes eight arguments, because any other count gives the
  // usage text before an option is looked at. That is why the rows for a missing option repeat
  // another one, as in "-a a -a b".
  const Row rows[] = {
      {"no argument", "", 1, kUsage},
      {"seven arguments", "-f in -e in -a a -m", 1, kUsage},
      {"unknown option", "-f in -e in -a a -x m", 1, ErrorText("option error ")},
      {"extraneous argument", "-f in -e in -a a x y", 1, ErrorText("extraneous argument: x")},
      {"missing -m", "-f in -e in -a a -a b", 1, ErrorText("expected -m option with filename ")},
      {"missing -f", "-e in -e in -a a -m b", 1, ErrorText("expected -f option with filename ")},
      {"input missing", "-f none -e in -a a -m b", 1, ErrorText("unable to open input file: none")},
      {"existing missing", "-f in -e none -a a -m b", 1,
       ErrorText("unable to open 'existing' file: none")},
      {"add not writable", "-f in -e in -a nodir/a -m b", 1,
       ErrorText("unable to open 'add' file: nodir/a")},
      {"modify not writable", "-f in -e in -a a -m nodir/b", 1,
       ErrorText("unable to open 'modify' file: nodir/b")},
      {"empty input", "-f in -e in -a a -m b", 0,
       "0 entries written to 'add' file a\n0 entries written to 'modify' file b\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result run = Exec(r.args);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
  }
  // The last row is a successful run on empty input, which must leave both files present and
  // empty.
  EXPECT_EQ(ReadFile(dir_.file("a")), "");
  EXPECT_EQ(ReadFile(dir_.file("b")), "");
}

// Two DNs equal in their first 76 characters are different entries.
TEST_F(EntryDivide, DnsEqualInTheirFirst76CharactersAreDifferent) {
  // With "dn: uid=alice," in front and ",o=" behind, the two names agree for 78 characters and
  // differ from the 79th on.
  const std::string base = "ou=People,o=a long organisation name for the test,c=somewhere";
  const std::string dump = "dn: uid=alice," + base + ",o=first\nobjectclass: top\n\n";
  const std::string input = "dn: uid=alice," + base + ",o=second\nobjectclass: top\nuid: alice\n\n";
  // Guards the premise: if base were shortened, the test could pass without covering long names.
  ASSERT_EQ(dump.substr(0, 76), input.substr(0, 76));
  Result run = Divide(input, dump);
  ASSERT_EQ(run.status, 0) << run.err;
  // The entry is copied with its lines as read, so the add file must equal the input byte for
  // byte.
  EXPECT_EQ(Add(), input);
  EXPECT_EQ(Mod(), "");
  EXPECT_EQ(run.err, "1 entries written to 'add' file add.ldif\n"
                     "0 entries written to 'modify' file mod.ldif\n");
}

TEST_F(EntryDivide, ModifyRecords) {
  // Written with "objectClass" and a space after the comma, unlike the input below, so a match
  // depends on the normalised key and on ignoring case in attribute names.
  const std::string dump =
      "dn: cn=John Smith, o=X\nobjectClass: top\nobjectClass: person\ncn: John Smith\n\n"
      "dn: cn=All Gone,o=x\nobjectclass: top\n\n";
  // Four cases in one file: a line before any entry, an existing entry with much to change, an
  // existing entry with nothing but a cn, and a new entry.
  const std::string input =
      "version: 1\n\n"
      "dn: CN=john smith,o=x\nobjectclass: top\nobjectclass: person\nobjectclass: mailRecipient\n"
      "cn: John Smith\nsn: Smith\nmail: js@example.com\nmailalternateaddress: a@example.com\n"
      "mailalternateaddress: b@example.com\ndescription: a long value folded over\n"
      " two lines\nmail: again@example.com\n\n"
      "dn: cn=All Gone,o=x\ncn: All Gone\n\n"
      "dn: cn=New One,o=x\ncn: New One\n\n";
  Result run = Divide(input, dump);
  ASSERT_EQ(run.status, 0) << run.err;
  // The version line comes before the first DN and so goes to the add file, together with the one
  // new entry.
  EXPECT_EQ(Add(), "version: 1\n\ndn: cn=New One,o=x\ncn: New One\n\n");
  // top and person are in the dump, so only mailRecipient is added. The two mailalternateaddress
  // lines share a block, the folded description keeps its fold, and mail opens a second block when
  // it returns after description. "All Gone" has only a skipped cn, so its header is followed
  // directly by "-".
  EXPECT_EQ(Mod(),
            "dn: CN=john smith,o=x\nchangetype: modify\n"
            "add: objectclass\nobjectclass: mailRecipient\n-\n"
            "replace: mail\nmail: js@example.com\n-\n"
            "replace: mailalternateaddress\nmailalternateaddress: a@example.com\n"
            "mailalternateaddress: b@example.com\n-\n"
            "replace: description\ndescription: a long value folded over\n two lines\n-\n"
            "replace: mail\nmail: again@example.com\n-\n\n"
            "dn: cn=All Gone,o=x\nchangetype: modify\n-\n\n");
  // The counts are of DN lines, so the version line in the add file isn't counted.
  EXPECT_EQ(run.err, "1 entries written to 'add' file add.ldif\n"
                     "2 entries written to 'modify' file mod.ldif\n");
}

// A dump written by ldapsearch (objectClass, folded lines) and a new file: the add
// file loads with ldapadd and the modify file applies with ldapmodify.
TEST_F(EntryDivide, OutputAppliesToSlapd) {
  ovktest::Slapd slapd(false);
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  // Long enough that the DN lines below pass 76 characters and get folded.
  const std::string longou = "ou=A Department With A Name Long Enough To Pass The Fold Width";
  ASSERT_EQ(slapd.Add("dn: o=orvalen\nobjectClass: organization\no: orvalen\n\n"
                      "dn: " + longou + ",o=orvalen\nobjectClass: organizationalUnit\n"
                      "ou: A Department With A Name Long Enough To Pass The Fold Width\n\n"
                      "dn: cn=John Smith," + longou + ",o=orvalen\nobjectClass: inetOrgPerson\n"
                      "cn: John Smith\nsn: Smith\nmail: old@example.com\n"),
            0);
  // The dump is what the server returns, folded here, so the program has to unfold a DN before it
  // can match it.
  std::string dump = Fold(slapd.Search("o=orvalen"));
  // Without a folded line in the dump the test would no longer cover unfolding, so this is checked
  // before the run.
  ASSERT_NE(dump.find("\n "), std::string::npos) << "the dump has folded lines:\n" << dump;
  // John's DN differs from the stored one in letter case and in the spaces after commas, yet must
  // be found. His inetOrgPerson value is already stored and has to be left out, since the server
  // would refuse to add it again. Mary is new and goes to the add file.
  std::string input =
      "dn: cn=john smith, " + longou + ", o=orvalen\nobjectclass: top\nobjectclass: person\n"
      "objectclass: organizationalPerson\nobjectclass: inetOrgPerson\ncn: John Smith\n"
      "sn: Smith\nmail: new@example.com\nuid: jsmith\n\n"
      "dn: cn=Mary Major," + longou + ",o=orvalen\nobjectclass: inetOrgPerson\ncn: Mary Major\n"
      "sn: Major\n\n";
  Result run = Divide(input, dump);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string out;
  // The server is the judge of both files: a record it can't parse or apply gives a non-zero
  // result, and its output is printed with the file.
  EXPECT_EQ(slapd.Add(Add(), &out), 0) << out << Add();
  EXPECT_EQ(slapd.Modify(Mod(), &out), 0) << out << Mod();
  std::string john = slapd.Search("cn=John Smith," + longou + ",o=orvalen", "(objectClass=*)",
                                  "base");
  // The new address must be there and the old one gone, which shows that mail was replaced and not
  // added to.
  EXPECT_NE(john.find("mail: new@example.com"), std::string::npos) << john;
  EXPECT_EQ(john.find("old@example.com"), std::string::npos) << john;
  // The entry had no uid before; an LDAP replace creates an attribute that is absent.
  EXPECT_NE(john.find("uid: jsmith"), std::string::npos) << john;
  EXPECT_TRUE(slapd.Exists("cn=Mary Major," + longou + ",o=orvalen"));
}

}  // namespace
