// entrydivide: splits a new LDIF file against an LDIF dump of the directory into the
// entries to add and modify records for the entries that exist.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dn.h"

namespace {

// The most characters one fgets call takes; ReadPhysical joins the pieces of a longer line.
constexpr int kLinePiece = 9999;

const char kUsage[] =
    "\n"
    "entrydivide: usage:\n"
    "    entrydivide -f file.ldif -e existing.ldif -a add.ldif -m mod.ldif\n"
    "options:\n"
    "    -f file    file containing new LDAP entries (produced by dirmigrate)\n"
    "    -e file    file containing LDIF dump of existing directory\n"
    "    -a file    file to which to write LDAP entries to be added\n"
    "    -m file    file to which to write LDAP entries to be modified\n";

// Ends the program with status 1, so callers need no error path after it. An empty detail still
// leaves the space after text in the message.
[[noreturn]] void Fail(const char* text, const std::string& detail) {
  std::fprintf(stderr, "\nentrydivide: error: %s %s\n", text, detail.c_str());
  std::fputs("For usage info, type entrydivide with no arguments.\n", stderr);
  std::exit(1);
}

// A logical LDIF line: the physical lines as read (continuation lines, which begin
// with a space, included) and their unfolded text without the line end.
struct Line {
  // Copied to the output files as it stands, so folding and line ends survive.
  std::string raw;
  // Used for matching and parsing only.
  std::string text;
};

// Returns false when nothing more could be read. A last line without a newline is still returned,
// since the loop then ends with text in line.
bool ReadPhysical(FILE* f, std::string* line) {
  line->clear();
  char buf[kLinePiece + 1];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    *line += buf;
    if (line->back() == '\n') break;
  }
  return !line->empty();
}

std::string Chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::vector<Line> ReadLines(FILE* f) {
  std::vector<Line> lines;
  std::string phys;
  while (ReadPhysical(f, &phys)) {
    // A line starting with a space continues the one before it only if that has text. After a
    // blank line it starts a line of its own, so nothing is joined across the end of an entry.
    if (phys[0] == ' ' && !lines.empty() && !lines.back().text.empty()) {
      lines.back().raw += phys;
      // Only the one folding space is removed: "ab" followed by " cd" unfolds to "abcd", while a
      // second space would belong to the value.
      lines.back().text += Chomp(phys.substr(1));
    } else {
      lines.push_back({phys, Chomp(phys)});
    }
  }
  return lines;
}

// An attribute line: "attr: value" with both parts not empty.
bool AttrVal(const std::string& line, std::string* attr, std::string* value) {
  // Splits at the first colon, so for "cn:: Sm9l" the value is ": Sm9l", still with its second
  // colon. The outputs are set only on success.
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  size_t v = colon + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  if (v >= line.size()) return false;
  *attr = line.substr(0, colon);
  *value = line.substr(v);
  return true;
}

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The prefix also covers "dn::" lines; DnKey tells the two forms apart.
bool IsDnLine(const std::string& text) { return strncasecmp(text.c_str(), "dn:", 3) == 0; }

std::string Lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The object classes of the dump's entry with the DN of dn_line, lowered (object
// class names compare ignoring case); false when the dump has no such entry.
bool FindEntry(const std::string& dn_line, const std::vector<Line>& dump,
               std::vector<std::string>* classes) {
  const std::string key = entrydivide::DnKey(dn_line);
  for (size_t i = 0; i < dump.size(); ++i) {
    if (!IsDnLine(dump[i].text) || entrydivide::DnKey(dump[i].text) != key) continue;
    // Cleared only on a match, so after a false result classes still holds what the caller had in
    // it; main reads it only while modify is true.
    classes->clear();
    std::string attr, value;
    // The entry ends at the first line that AttrVal refuses, such as the blank line between
    // entries.
    for (size_t j = i + 1; j < dump.size() && AttrVal(dump[j].text, &attr, &value); ++j)
      if (Is(attr, "objectclass")) classes->push_back(Lowered(value));
    return true;
  }
  return false;
}

// Expects classes already lowered, as FindEntry stores them; only value is lowered here.
bool FindObjectClass(const std::vector<std::string>& classes, const std::string& value) {
  std::string v = Lowered(value);
  for (const std::string& c : classes)
    if (c == v) return true;
  return false;
}

FILE* Open(const std::string& path, const char* mode, const char* error) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) Fail(error, path);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name plus four options, each with a separate argument, make nine.
  if (argc != 9) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string input, existing, add, mod;
  int c;
  // Silences getopt's own message, so that only the text from Fail appears.
  opterr = 0;
  while ((c = getopt(argc, argv, "f:e:a:m:")) != -1) {
    switch (c) {
      case 'f': input = optarg; break;
      case 'e': existing = optarg; break;
      case 'a': add = optarg; break;
      case 'm': mod = optarg; break;
      default: Fail("option error", "");
    }
  }
  if (optind < argc) Fail("extraneous argument:", argv[optind]);
  // The count of arguments doesn't prove that all four options were given: "-a a -a b" in place of
  // "-m" passes it and leaves mod empty.
  if (input.empty()) Fail("expected -f option with filename", "");
  if (existing.empty()) Fail("expected -e option with filename", "");
  if (add.empty()) Fail("expected -a option with filename", "");
  if (mod.empty()) Fail("expected -m option with filename", "");
  // The inputs are opened first because mode "w" empties a file: when an input can't be opened,
  // the output files are left as they were.
  FILE* in = Open(input, "r", "unable to open input file:");
  FILE* ex = Open(existing, "r", "unable to open 'existing' file:");
  FILE* af = Open(add, "w", "unable to open 'add' file:");
  FILE* mf = Open(mod, "w", "unable to open 'modify' file:");

  const std::vector<Line> dump = ReadLines(ex);
  const std::vector<Line> lines = ReadLines(in);
  // Set at each "dn:" line and valid until the next one. It starts false, so lines before the
  // first entry, such as "version: 1", go to the add file.
  bool modify = false;
  int adds = 0, mods = 0;
  // The state of the modify record being written: empty outside a record, "dn" after its header,
  // otherwise the attribute whose block is open.
  std::string last;
  std::vector<std::string> classes;
  for (const Line& l : lines) {
    bool dn = IsDnLine(l.text);
    if (dn) {
      modify = FindEntry(l.text, dump, &classes);
      ++(modify ? mods : adds);
    }
    if (!modify) {
      std::fputs(l.raw.c_str(), af);
      last.clear();
      continue;
    }
    std::string attr, value;
    // A blank line ends the record, so the open block is closed with "-" first. Clearing last
    // keeps further blank lines from adding another "-".
    if (!AttrVal(l.text, &attr, &value)) {
      if (!last.empty()) std::fputs("-\n", mf);
      std::fputs(l.raw.c_str(), mf);
      last.clear();
    } else if (dn) {
      std::fputs(l.raw.c_str(), mf);
      std::fputs("changetype: modify\n", mf);
      last = "dn";
    } else if (Is(attr, "cn") || Is(attr, "sn") ||
               (Is(attr, "objectclass") && FindObjectClass(classes, value))) {
      // cn and sn keep the directory's values, and a class the entry already has is left out
      // because LDAP refuses to add a value that exists. last is unchanged, so the open block goes
      // on after the skipped line.
      continue;
    } else {
      // Consecutive lines of one attribute share a block: two mailalternateaddress lines give one
      // "replace:" with two values. Opening one for each would let the second replace the first.
      if (!Is(attr, last.c_str())) {
        // Straight after the header no block is open yet, so there is nothing to close.
        if (!last.empty() && last != "dn") std::fputs("-\n", mf);
        // Object classes are added rather than replaced, so those already in the directory stay.
        if (Is(attr, "objectclass"))
          std::fputs("add: objectclass\n", mf);
        else
          std::fprintf(mf, "replace: %s\n", attr.c_str());
        last = attr;
      }
      std::fputs(l.raw.c_str(), mf);
    }
  }
  // Closes the record when the input ends without a blank line after its last entry.
  if (modify && !last.empty()) std::fputs("-\n", mf);
  std::fclose(in);
  std::fclose(ex);
  int rc = 0;
  // Buffered output may be written only now, so a full disk can first show here; it turns the exit
  // status to 1.
  if (std::fclose(af) != 0) rc = 1;
  if (std::fclose(mf) != 0) rc = 1;
  std::fprintf(stderr, "%d entries written to 'add' file %s\n", adds, add.c_str());
  std::fprintf(stderr, "%d entries written to 'modify' file %s\n", mods, mod.c_str());
  return rc;
}
