// Shadow and alias records, user entries, forwarding-only and group entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ldif.h"
#include "migrate.h"

namespace dirmigrate {

namespace {

constexpr size_t kFieldMax = 1023;
constexpr size_t kForwardMax = 9998;
constexpr int kSurnameWords = 8;

const char* const suffixes[] = {"sr", "jr", "i", "ii", "iii", "iv", "v", "esq", "phd", "ph.d"};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Printable(char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The host's first dot, when it is neither its first nor its last character.
bool InnerDot(const std::string& host, size_t* at = nullptr) {
  size_t d = host.find('.');
  if (d == std::string::npos || d == 0 || d + 1 == host.size()) return false;
  if (at != nullptr) *at = d;
  return true;
}

std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::strchr(separators, text[i]) != nullptr) ++i;
    size_t j = i;
    while (j < text.size() && std::strchr(separators, text[j]) == nullptr) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

void Emit(State& s, const std::string& attr, const std::string& value) {
  std::fputs(LdifLine(attr, value).c_str(), s.out);
}

void Addresses(State& s, const std::string& name) {
  for (size_t i = 0; i < s.opt.domains.size(); ++i)
    Emit(s, i == 0 ? "mail" : "mailalternateaddress", name + "@" + s.opt.domains[i]);
}

// The alternate addresses of the aliases that point to name, to any depth; an alias
// visited once is not followed again, so alias loops end.
void GenerateAliasesOf(State& s, const std::string& name, std::set<size_t>& visited) {
  for (size_t i = 0; i < s.aliases.size(); ++i) {
    AliasRecord& a = s.aliases[i];
    if (!EqualNoCase(a.value, name) || visited.count(i) != 0) continue;
    visited.insert(i);
    for (const std::string& d : s.opt.domains) Emit(s, "mailalternateaddress", a.name + "@" + d);
    a.seen = true;
    a.resolved = true;
    GenerateAliasesOf(s, a.name, visited);
  }
}

void GenerateAliasesOf(State& s, const std::string& name) {
  std::set<size_t> visited;
  GenerateAliasesOf(s, name, visited);
}

std::string ComposeDN(const State& s, const std::string& attr, const std::string& value) {
  std::string dn = attr + "=" + EscapeRdnValue(value);
  if (!s.opt.baseDN.empty()) dn += "," + s.opt.baseDN;
  return dn;
}

std::string CompleteAddress(const State& s, const std::string& piece) {
  size_t at = piece.find('@');
  if (at == std::string::npos) return piece + "@" + s.opt.domains[0];
  if (!InnerDot(piece.substr(at + 1))) return piece + "." + s.opt.domainForHostCompletion;
  return piece;
}

// The .forward file of a user, read only when it is a regular file of that user
// reached without a symbolic link: the converter usually runs as root, and the file
// is the user's to write.
void MigrateForwards(State& s, const std::string& home, uid_t uid) {
  std::string path = home + "/.forward";
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid) {
    close(fd);
    return;
  }
  if (st.st_size == 0 || st.st_size > static_cast<off_t>(kForwardMax)) {
    close(fd);
    ReportSkipped(s, path, "(entire file)\n");
    return;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  for (std::string piece : Split(text, ", \t\n")) {
    size_t b = 0;
    while (b < piece.size() && !Printable(piece[b])) ++b;
    piece.erase(0, b);
    if (piece.empty()) continue;
    size_t at = piece.find('@');
    std::string host = at != std::string::npos ? piece.substr(at + 1) : "";
    if (at != std::string::npos && InnerDot(host) && piece.size() <= kFieldMax &&
        host.find_first_of("#&/|") == std::string::npos) {
      while (!piece.empty() && !Printable(piece.back())) piece.pop_back();
      Emit(s, "mailforwardingaddress", piece);
    } else {
      ReportSkipped(s, path, piece);
    }
  }
}

// The mail host of a user, or empty when none can be had.
std::string GetUserMailHost(State& s, const std::string& user) {
  AliasRecord* alias = nullptr;
  for (AliasRecord& a : s.aliases)
    if (EqualNoCase(a.name, user)) {
      alias = &a;
      break;
    }
  if (alias != nullptr) {
    alias->seen = true;
    const std::string& v = alias->value;
    if (!s.opt.forceMailHost && v.size() > user.size() + 1 && v.compare(0, user.size(), user) == 0 &&
        v[user.size()] == '@') {
      std::string host = v.substr(user.size() + 1);
      if (host.find_first_of("#&/|, \t") == std::string::npos) {
        size_t dot = 0;
        if (!InnerDot(host, &dot) ||
            EqualNoCase(host.substr(dot + 1), s.opt.domainForHostCompletion)) {
          alias->resolved = true;
          return host;
        }
      }
    }
  }
  return s.opt.mailHost;
}

// One "%s" after another replaced by the user, at most four; nothing else read.
std::string ExpandAttribute(const std::string& text, const std::string& user) {
  std::string out;
  int done = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (done < 4 && text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += user;
      ++i;
      ++done;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

void ReportSkipped(State& s, const std::string& path, const std::string& line) {
  std::fprintf(s.err, "skipped: %s: %s", path.c_str(), line.c_str());
  if (line.empty() || line.back() != '\n') std::fputc('\n', s.err);
}

void Warning(State& s, const char* text, const std::string& user) {
  std::fprintf(s.err, "\ndirmigrate: warning: %s %s\n", text, user.c_str());
}

bool AddShadow(State& s, const std::string& line) {
  size_t c1 = line.find(':');
  if (c1 == std::string::npos || c1 == 0) return false;
  size_t c2 = line.find(':', c1 + 1);
  if (c2 == std::string::npos || c2 == c1 + 1) return false;
  std::string user = line.substr(0, c1);
  std::string hash = line.substr(c1 + 1, c2 - c1 - 1);
  if (user.size() > 15 || hash.size() != 13) return false;
  s.shadow.push_back({user, hash});
  return true;
}

bool AddAlias(State& s, const std::string& line) {
  if (line.empty() || Blank(line[0])) return false;
  size_t i = 0;
  while (i < line.size() && Printable(line[i]) && !Blank(line[i]) && line[i] != ':') ++i;
  if (i == 0) return false;
  AliasRecord a;
  a.name = line.substr(0, i);
  bool colon = false;
  while (i < line.size() && (Blank(line[i]) || (line[i] == ':' && !colon) || !Printable(line[i]))) {
    if (line[i] == '\n') break;
    if (line[i] == ':') {
      if (line.compare(i, 9, ":include:") == 0) break;
      colon = true;
    }
    ++i;
  }
  std::string value = line.substr(i);
  while (!value.empty() && (Blank(value.back()) || value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  if (value.empty() || a.name.size() > kFieldMax) return false;
  a.value = value;
  s.aliases.push_back(a);
  return true;
}

std::string GcosToFullName(const std::string& gcos, const std::string& user) {
  std::string cap = user;
  for (size_t i = 0; i < cap.size(); ++i)
    cap[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(cap[i]))
                                      : std::tolower(static_cast<unsigned char>(cap[i])));
  std::string out;
  for (char c : gcos.substr(0, gcos.find(','))) {
    if (c == '&')
      out += cap;
    else
      out += c;
  }
  return out;
}

bool Suffix(const std::string& word) {
  size_t nonletters = 0;
  for (char c : word)
    if (!std::isalpha(static_cast<unsigned char>(c))) ++nonletters;
  if (nonletters > 1 && nonletters * 2 >= word.size()) return true;
  if (word.empty() || nonletters == word.size()) return true;
  std::string cut = word;
  while (!cut.empty() && !std::isalpha(static_cast<unsigned char>(cut.back()))) cut.pop_back();
  for (const char* sfx : suffixes)
    if (EqualNoCase(cut, sfx)) return true;
  return false;
}

std::string FullNameToSurname(const std::string& fullname) {
  std::vector<std::string> words = Split(fullname, " \t");
  if (words.size() > kSurnameWords) words.resize(kSurnameWords);
  for (size_t i = words.size(); i-- > 0;)
    if (!Suffix(words[i])) return words[i];
  return fullname;
}

bool AcctToLdif(State& s, const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (int k = 0; k < 6; ++k) {
    size_t c = line.find(':', start);
    if (c == std::string::npos) c = line.size();
    fields.push_back(line.substr(start, c - start));
    if (c == line.size()) break;
    start = c + 1;
  }
  std::string user = fields.size() > 0 ? fields[0] : "";
  bool complete = fields.size() == 6;
  for (const std::string& f : fields) complete = complete && !f.empty() && f.size() <= kFieldMax;
  if (!complete) {
    if (s.opt.debug) Warning(s, "failed to get user,pw,gcos,home from passwd entry for user:", user);
    return false;
  }
  const std::string& pw = fields[1];
  const std::string& gcos = fields[4];
  std::string home = fields[5];
  while (!home.empty() && (home.back() == '\n' || home.back() == '\r')) home.pop_back();
  char* end = nullptr;
  unsigned long uid = std::strtoul(fields[2].c_str(), &end, 10);
  bool uid_ok = end != nullptr && *end == '\0';

  std::string fullname = GcosToFullName(gcos, user);
  std::string surname = FullNameToSurname(fullname);
  std::string hash;
  if (pw.size() == 13) {
    hash = pw;
  } else {
    for (const ShadowRecord& r : s.shadow)
      if (r.user == user) {
        hash = r.hash;
        break;
      }
  }
  if (hash.empty()) {
    if (s.opt.debug) Warning(s, "password not found or wrong length for user:", user);
    return false;
  }
  std::string host = GetUserMailHost(s, user);
  if (host.empty()) {
    if (s.opt.debug) Warning(s, "unable to derive mail host of user:", user);
    return false;
  }

  Emit(s, "dn", s.opt.useUidForDN ? ComposeDN(s, "uid", user) : ComposeDN(s, "cn", fullname));
  for (const char* oc : {"top", "person", "organizationalPerson", "inetOrgPerson", "mailRecipient",
                         "qzPostelleUser"})
    Emit(s, "objectclass", oc);
  Emit(s, "cn", fullname);
  Emit(s, "sn", surname);
  Emit(s, "uid", user);
  Emit(s, "userpassword", "{crypt}" + hash);
  Emit(s, "mailhost", InnerDot(host) ? host : host + "." + s.opt.domainForHostCompletion);
  for (size_t i = 0; i < s.opt.domains.size(); ++i)
    Emit(s, i == 0 ? "mail" : "mailalternateaddress", user + "@" + s.opt.domains[i]);
  GenerateAliasesOf(s, user);
  if (s.opt.mailboxDelivery) Emit(s, "maildeliveryoption", "mailbox");
  if (s.opt.migrateDotForward && uid_ok) MigrateForwards(s, home, static_cast<uid_t>(uid));
  for (const std::string& attr : s.opt.attributes) {
    std::string text = ExpandAttribute(attr, user);
    size_t sep = text.find(": ");
    Emit(s, text.substr(0, sep), text.substr(sep + 2));
  }
  std::fputc('\n', s.out);
  ++s.countUsers;
  return true;
}

bool DoFwdOrGrp(State& s, const AliasRecord& alias, bool group) {
  for (const AliasRecord& a : s.aliases)
    if (EqualNoCase(a.name, alias.value)) return false;
  bool head = false;
  for (const std::string& piece : Split(alias.value, ", \t")) {
    if (!Printable(piece[0]) || piece.find_first_of("#&/|") != std::string::npos) {
      ReportSkipped(s, s.opt.aliases, piece);
      continue;
    }
    if (!head) {
      head = true;
      std::string cn = alias.name + "@" + s.opt.domains[0] +
                       (group ? " Mail Group" : " Forwarding Alias");
      Emit(s, "dn", ComposeDN(s, "cn", cn));
      Emit(s, "objectclass", "top");
      if (!group) {
        // The mail classes are auxiliary: an entry that is no person takes its
        // structural class from organizationalRole, which asks only for cn.
        if (s.opt.fwdPerson)
          for (const char* oc : {"person", "organizationalPerson", "inetOrgPerson"})
            Emit(s, "objectclass", oc);
        else
          Emit(s, "objectclass", "organizationalRole");
        Emit(s, "objectclass", "mailRecipient");
        Emit(s, "objectclass", "qzPostelleUser");
        Emit(s, "cn", cn);
        if (s.opt.fwdPerson) Emit(s, "sn", "Alias");
      } else {
        for (const char* oc : {"groupOfUniqueNames", "mailRecipient", "mailGroup"})
          Emit(s, "objectclass", oc);
        Emit(s, "cn", cn);
        // groupOfUniqueNames must name a member entry; the members of a mail group are
        // addresses, so it names the empty DN.
        std::fputs("uniquemember:\n", s.out);
      }
      Addresses(s, alias.name);
      GenerateAliasesOf(s, alias.name);
    }
    Emit(s, group ? "mgrprfc822mailmember" : "mailforwardingaddress", CompleteAddress(s, piece));
  }
  if (!head) return false;
  std::fputc('\n', s.out);
  if (group)
    ++s.countGroups;
  else
    ++s.countForwardingAliases;
  return true;
}

}  // namespace dirmigrate
