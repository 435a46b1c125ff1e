// Lookups and writes around the started configuration: partitions, pidfiles, logs,
// language-specific paths and values, metadata and option writes.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glossa.h"
#include "internal/state.h"
#include "wildmat.h"

using confnotes::Get;
using confnotes::Has;

namespace {

// Answers questions about the running configuration and writes options back to where they are
// kept. Lookups go through one helper that prefers the started cache and falls back to the default
// one, so they also work while a start is under way. Writes are first copied into option records,
// then split between the directory and the local file; the directory is written first and put back
// if the file step fails. Strings and arrays handed out are allocated, and the caller releases
// them.
config_cache* Cache() {
  return confnotes::mainconfig.cache != nullptr ? confnotes::mainconfig.cache
                                                : config_getdefaultcache();
}

bool HasWildcard(const char* s) { return std::strpbrk(s, "*?[]\\") != nullptr; }

// Looks up "store.partition.<partition>.<kind>" and returns an allocated copy, or null when the
// option is absent or its path is relative. The name is used as given; lowering its case is up to
// the caller.
char* PartitionPath(const char* partition, const char* kind) {
  if (partition == nullptr) return nullptr;
  std::string name = std::string("store.partition.") + partition + "." + kind;
  config_cache* cache = Cache();
  if (!Has(cache, name.c_str())) return nullptr;
  std::string path = Get(cache, name.c_str(), "");
  if (!path_is_absolute(path.c_str())) {
    qzlog(nullptr, QZLOG_ERR,
          "func=configmsg_partitiondir; error=partition path is not absolute; partition=%s; "
          "path=%s",
          partition, path.c_str());
    return nullptr;
  }
  return strdup(path.c_str());
}

// With local.instancedir at "/srv/q" and service "imap" this gives "/srv/q/config/pidfile.imap".
// Writing, reading and removing share it, so they agree on the place.
std::string PidfilePath(const char* service) {
  return Get(Cache(), "local.instancedir", ".") + "/config/pidfile." +
         (service != nullptr ? service : "");
}

// Turns an accept-language list into separate tags, kept in the order the parser returns them. The
// tags are copied before the parser's array is released.
std::vector<std::string> Languages(const std::string& list) {
  std::vector<std::string> out;
  char** langs = nullptr;
  int n = DEZ_AcceptLangList(list.c_str(), &langs);
  for (int i = 0; i < n; ++i) out.push_back(langs[i]);
  config_freearray(langs);
  return out;
}

// One option of a write: its name and values (none: the option is removed).
struct Option {
  // Name and values are owned copies, so an option stays valid after the caller's arrays or a list
  // from the cache are gone.
  std::string name;
  std::vector<std::string> values;
};

// Builds the null-terminated array that the writers expect. The pointers lead into the given
// strings, so that vector must outlive the result and stay unchanged; no values give an array
// holding only the null.
std::vector<char*> Pointers(const std::vector<std::string>& values) {
  std::vector<char*> out;
  for (const std::string& v : values) out.push_back(const_cast<char*>(v.c_str()));
  out.push_back(nullptr);
  return out;
}

// Copies a null-terminated array; a null array gives no values, which means removal.
Option Read(const char* name, char** values) {
  Option o{name, {}};
  for (char** v = values; v != nullptr && *v != nullptr; ++v) o.values.push_back(*v);
  // One empty value removes the option, as no value does.
  if (o.values.size() == 1 && o.values[0].empty()) o.values.clear();
  return o;
}

// A value as the configuration file writes it: bare, or quoted with escapes.
std::string FileValue(const std::string& v) {
  // A comma forces quotes because it separates values on a line. So a,b becomes "a,b", and an
  // empty value becomes a pair of quotes instead of vanishing.
  if (!v.empty() && v.find_first_of("\t\n\r \",\\") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Appends to the string without clearing it, so callers pass an empty one. On a read error the
// string may hold part of the file.
bool ReadFileText(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a symbolic link. The
  // content is cut to nothing before writing, so a failure leaves a partial file; that is why this
  // is used on the private copy and not on the real file.
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < text.size()) {
    // A write may take only part of the data, so the offset moves on by what was accepted; an
    // interrupted call is simply repeated.
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  bool ok = fsync(fd) == 0;
  // The descriptor is closed even when fsync failed, and either failure counts.
  return close(fd) == 0 && ok;
}

// Writes every option into the local file, all of them or none: the options go into a
// private copy of the file, which then replaces it in one rename.
int WriteLocalAll(const std::vector<Option>& options, std::string* error) {
  const std::string& path = confnotes::mainconfig.path;
  std::string text;
  // A missing file is no error: the text stays empty and the options start a new file.
  if (access(path.c_str(), F_OK) == 0 && !ReadFileText(path, &text)) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return 1;
  }
  // The copy lies beside the original because rename works only within one file system. mkstemp
  // fills in the X characters, so the string afterwards holds the real name, and the descriptor
  // can go since later steps reopen the file by name.
  std::string copy = path + ".XXXXXX";
  int fd = mkstemp(copy.data());
  if (fd < 0) {
    *error = "cannot write beside " + path + ": " + std::strerror(errno);
    return 1;
  }
  close(fd);
  int rc = WriteFileText(copy, text) ? 0 : 1;
  // Several values: the writer gives the option a marker value, which is then
  // replaced by the values as the file lists them.
  static const char kMarker[] = "\x01confnotes.values\x01";
  for (size_t i = 0; rc == 0 && i < options.size(); ++i) {
    const Option& o = options[i];
    std::vector<char*> one;
    // WriteLocal passes just the first value on to the writer, so an option with several needs the
    // detour through the marker.
    if (o.values.size() > 1) {
      one = {const_cast<char*>(kMarker), nullptr};
    } else {
      one = Pointers(o.values);
    }
    rc = confnotes::WriteLocal(copy, o.name.c_str(), one.data(), error);
    if (rc == 0 && o.values.size() > 1) {
      std::string now;
      std::string line = o.name + " = " + kMarker + "\n";
      size_t at;
      // The marker line must be there exactly as "name = marker"; if it is not found the whole
      // write is given up and the original file stays untouched.
      if (!ReadFileText(copy, &now) || (at = now.rfind(line)) == std::string::npos) {
        *error = "cannot write the values of " + o.name;
        rc = 1;
        break;
      }
      // The values x and y,z of option a end up as the line a = x, "y,z".
      std::string values;
      for (size_t k = 0; k < o.values.size(); ++k)
        values += (k > 0 ? ", " : "") + FileValue(o.values[k]);
      now.replace(at, line.size(), o.name + " = " + values + "\n");
      if (!WriteFileText(copy, now)) rc = 1;
    }
  }
  // Readers of the path see either the old file or the new one, since the rename swaps them in one
  // step.
  if (rc == 0 && rename(copy.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path + ": " + std::strerror(errno);
    rc = 1;
  }
  // On any failure the copy is removed, as it may hold the same private settings as the original.
  if (rc != 0) unlink(copy.c_str());
  return rc;
}

// Writes every option into the directory, all of them or none: when one write fails,
// the options written before it get back the values the cache holds for them.
int WriteDirectoryAll(const std::vector<Option>& options, std::string* error) {
  // Nothing to write means success without contacting the directory, which SetAll relies on for
  // calls with local options only.
  if (options.empty()) return 0;
  CONFIGMSG_PSET_PARAMS* params = configmsg_getpsetparam(Cache());
  if (params == nullptr) {
    qzlog(nullptr, QZLOG_ERR,
          "func=configmsg_setkeys; error=either local.ldaphost or local.ldapsiedn is not "
          "specified in configuration, cannot find server's configuration in LDAP");
    return 2;
  }
  config_writedriver* w = config_writedriver_psetinit2(params);
  // Freed before the writer is tested, so that both outcomes release the parameters.
  configmsg_freepsetparam(params);
  if (w == nullptr) return 3;
  std::vector<char**> before;
  int rc = 0;
  size_t done = 0;
  for (; done < options.size(); ++done) {
    // The old values are taken before the write. The option that fails has its entry too, so the
    // list can be one longer than done; the loop that writes back stops at done, while the one
    // that frees covers the whole list.
    before.push_back(config_get_multistringcopy(Cache(), options[done].name.c_str()));
    std::vector<char*> vals = Pointers(options[done].values);
    rc = confnotes::StoreValues(w, options[done].name.c_str(), vals.data());
    if (rc != 0) {
      *error = "cannot write option " + options[done].name + " to the directory";
      break;
    }
  }
  if (rc != 0) {
    // The results of writing back are not looked at; the caller gets the error of the write that
    // failed.
    for (size_t i = 0; i < done; ++i) confnotes::StoreValues(w, options[i].name.c_str(), before[i]);
  }
  for (char** b : before) config_freearray(b);
  w->free(w);
  return rc;
}

// The options of one call: the local ones into the file, the others into the
// directory; all of them written or none.
int SetAll(const std::vector<Option>& options, const std::vector<bool>& local) {
  std::vector<Option> file;
  std::vector<Option> directory;
  for (size_t i = 0; i < options.size(); ++i) (local[i] ? file : directory).push_back(options[i]);
  std::string error;
  // The directory goes first because the file step replaces everything or nothing. A failed file
  // step therefore leaves only the directory to be undone.
  int rc = WriteDirectoryAll(directory, &error);
  if (rc == 0 && !file.empty()) {
    rc = WriteLocalAll(file, &error);
    if (rc != 0 && !directory.empty()) {
      // Undo the directory part: the cache still holds its earlier values.
      std::string ignored;
      std::vector<Option> undo;
      for (const Option& o : directory) {
        char** old = config_get_multistringcopy(Cache(), o.name.c_str());
        // Read turns an option that had no earlier value into a removal, so the undo takes away
        // what the first write added.
        undo.push_back(Read(o.name.c_str(), old));
        config_freearray(old);
      }
      WriteDirectoryAll(undo, &ignored);
    }
  }
  if (rc != 0 && !error.empty())
    qzlog(nullptr, QZLOG_ERR, "func=configmsg_setkeys; %s", error.c_str());
  return rc;
}

}  // namespace

// Writes or removes one option in the file at path. Returns 1 when the file cannot be prepared,
// with error left alone, otherwise the writer's code with error set on failure. Only values[0] is
// stored.
int confnotes::WriteLocal(const std::string& path, const char* name, char** values,
                          std::string* error) {
  config_writedriver* w = config_writedriver_fileinit(path.c_str());
  if (w == nullptr) return 1;
  // The file holds the directory credentials: never readable by others, also not
  // for the moment the new copy exists (the writer keeps the old file's mode).
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0) {
    if (fd >= 0) close(fd);
    w->free(w);
    return 1;
  }
  // The descriptor served only to create the file and set its mode; the writer works with the
  // path.
  close(fd);
  int rc;
  // A null array and an array holding only the null both remove the option.
  if (values == nullptr || values[0] == nullptr)
    rc = w->remove(w, name, nullptr);
  else
    rc = w->store(w, name, values[0], nullptr);
  if (rc != 0) *error = std::strerror(errno);
  w->free(w);
  return rc;
}

// Accepts letters and digits only and lowers them in place, so the buffer must be writable. "Ab-C"
// returns -1 and is left as "ab-C", because the letters before the bad character are already
// changed. An empty name passes.
extern "C" int configmsg_checkpartitionname(char* name) {
  if (name == nullptr) return -1;
  for (char* p = name; *p != '\0'; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) return -1;
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return 0;
}

extern "C" char* configmsg_partitiondir(const char* partition) {
  return PartitionPath(partition, "path");
}

extern "C" char* configmsg_partitionmsgdir(const char* partition) {
  return PartitionPath(partition, "messagepath");
}

// Calls back once for each partition path it can read, for example with "primary" and the value of
// store.partition.primary.path. Both strings last only for the duration of the call, so the
// callback must copy what it keeps.
extern "C" void configmsg_scanpartition(configmsg_partition_fn callback) {
  if (callback == nullptr) return;
  config_cache* cache = Cache();
  int count = 0;
  char** names = nullptr;
  config_get_keys(cache, "store.partition.*.path", &count, &names);
  // sizeof counts the terminating null, so one is taken off: 16 characters come before the
  // partition name.
  constexpr size_t kPrefix = sizeof "store.partition." - 1;
  for (int i = 0; i < count; ++i) {
    const char* rest = names[i] + kPrefix;
    const char* dot = std::strchr(rest, '.');
    if (std::strncmp(names[i], "store.partition.", kPrefix) != 0 || dot == nullptr) continue;
    std::string part(rest, static_cast<size_t>(dot - rest));
    char* value = config_get_stringcopy(cache, names[i], nullptr);
    if (value == nullptr) continue;
    callback(part.c_str(), value);
    std::free(value);
  }
  config_freearray(names);
}

// Collects the options below "logfile.<service>", with "default" for a null service, and adds the
// service and process names. Returns null when there are none; otherwise the caller owns the array
// and its strings.
extern "C" qzlog_option* configmsg_getlogconfig(const char* service, const char* process) {
  config_cache* cache = Cache();
  std::string svc = service != nullptr ? service : "default";
  std::string prefix = "logfile." + svc;
  int count = 0;
  char** children = nullptr;
  if (config_get_child(cache, prefix.c_str(), 0, &count, &children) != 0) {
    qzlog(nullptr, QZLOG_ERR,
          "func=configmsg_getlogconfig; error=logfile configuration options do not exist; "
          "service=%s",
          svc.c_str());
    return nullptr;
  }
  if (count == 0) {
    config_freearray(children);
    return nullptr;
  }
  // Room for the children, the two added names and one zeroed entry as the end: four children need
  // seven entries. The last one stays zero because calloc cleared it.
  auto* opts = static_cast<qzlog_option*>(std::calloc(static_cast<size_t>(count) + 3,
                                                      sizeof(qzlog_option)));
  int n = 0;
  for (int i = 0; i < count; ++i) {
    std::string value = Get(cache, (prefix + "." + children[i]).c_str(), "");
    // The word has 11 characters, so index 11 is the one after it. "INSTANCEDIR/log" becomes the
    // instance directory plus "/log", while "INSTANCEDIRS/log" stays as it is. A value of just the
    // word also stays, since index 11 then reads the string's terminating null.
    if (std::strcmp(children[i], "logdir") == 0 && value.rfind("INSTANCEDIR", 0) == 0 &&
        (value[11] == '/' || value[11] == '\\'))
      value = Get(cache, "local.instancedir", ".") + value.substr(11);
    opts[n].name = strdup(children[i]);
    opts[n].value = strdup(value.c_str());
    ++n;
  }
  config_freearray(children);
  opts[n].name = strdup("servicename");
  opts[n].value = strdup(svc.c_str());
  ++n;
  if (process != nullptr) {
    opts[n].name = strdup("processname");
    opts[n].value = strdup(process);
  }
  return opts;
}

extern "C" int configmsg_initlog(const char* service, const char* process) {
  return config_initlog(service, process);
}

// Writes the process id on the first line and the optional text on the second, replacing earlier
// content. Returns 0 or an errno value; the outcome of the ownership change is not reported.
extern "C" int configmsg_writepidfile(const char* service, const char* second_line) {
  std::string path = PidfilePath(service);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::string text = std::to_string(static_cast<unsigned long>(getpid())) + "\n";
  if (second_line != nullptr) text += std::string(second_line) + "\n";
  ssize_t w = write(fd, text.data(), text.size());
  int err = w == static_cast<ssize_t>(text.size()) ? 0 : (errno != 0 ? errno : EIO);
  close(fd);
  if (err != 0) return err;
  config_set_file_ownership(confnotes::serveruid.c_str(), confnotes::servergid.c_str(),
                            path.c_str(), -1);
  return 0;
}

// Returns 0, the errno of a failed open, or 2 when the file does not begin with a number. out_pid
// is set only on success and may be null.
extern "C" int configmsg_readpidfile(const char* service, pid_t* out_pid) {
  FILE* f = std::fopen(PidfilePath(service).c_str(), "r");
  if (f == nullptr) return errno;
  unsigned int pid = 0;
  int n = std::fscanf(f, "%u", &pid);
  std::fclose(f);
  if (n != 1) return 2;
  if (out_pid != nullptr) *out_pid = static_cast<pid_t>(pid);
  return 0;
}

extern "C" int configmsg_removepidfile(const char* service) {
  // A file that is already gone counts as removed.
  if (unlink(PidfilePath(service).c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

// Gives the file to the configured user and group, by path or, when path is null, by descriptor.
// Both names must be set and known to the system, otherwise the result is -1 and nothing changes.
extern "C" int configmsg_fixfilemode(const char* path, int fd) {
  if (confnotes::serveruid.empty() || confnotes::servergid.empty()) return -1;
  struct passwd* pw = getpwnam(confnotes::serveruid.c_str());
  struct group* gr = getgrnam(confnotes::servergid.c_str());
  if (pw == nullptr || gr == nullptr) return -1;
  int rc = path != nullptr ? chown(path, pw->pw_uid, gr->gr_gid)
                           : fchown(fd, pw->pw_uid, gr->gr_gid);
  return rc == 0 ? 0 : -1;
}

// Returns 2 when the service or its SSL port is enabled and 1 when neither is. The plain switch
// defaults to on and the SSL one to off, so a service without any options gives 2.
extern "C" int configmsg_checkservice(const char* service) {
  config_cache* cache = Cache();
  std::string base = std::string("service.") + (service != nullptr ? service : "");
  if (config_get_switch(cache, (base + ".enable").c_str(), 1)) return 2;
  if (config_get_switch(cache, (base + ".ssl.port.enable").c_str(), 0)) return 2;
  return 1;
}

extern "C" int configmsg_islocaloption(const char* name) {
  if (name == nullptr) return 0;
  // The dot is part of the comparison, so "local.umask" is local but "localhost" is not.
  return std::strncmp(name, "local.", 6) == 0 || std::strncmp(name, "sasl.", 5) == 0;
}

// Finds the language version of a file under directory, or under local.installeddir when directory
// is null. With "de" and "config.meta" it tries dir/de/config.meta and then dir/en/config.meta.
// The last resort, dir/config.meta, is returned without a test that it exists.
extern "C" char* configmsg_getpathwlang(const char* directory, const char* file,
                                        const char* language) {
  if (file == nullptr) return nullptr;
  std::string dir;
  if (directory != nullptr) {
    dir = directory;
  } else {
    if (!Has(Cache(), "local.installeddir")) {
      qzlog(nullptr, QZLOG_ERR, "func=config_getpathwlang; error=cannot get local.installeddir");
      return nullptr;
    }
    dir = Get(Cache(), "local.installeddir", "");
  }
  std::string list = language != nullptr ? std::string(language) + ",en" : "en";
  for (const std::string& lang : Languages(list)) {
    std::string p = dir + "/" + lang + "/" + file;
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return strdup(p.c_str());
  }
  return strdup((dir + "/" + file).c_str());
}

// Tries the keys "name;lang-xx" for the wanted language, the site language and English, and
// returns the first that has a value. If none has, the plain option or def is returned and the
// language is reported as "en".
extern "C" char* configmsg_getstringcopywlang(const char* name, const char* def,
                                              const char* language, char** out_language) {
  config_cache* cache = Cache();
  std::string site = Get(cache, "gen.sitelanguage", "en");
  std::string list = language != nullptr ? std::string(language) + "," + site + ",en"
                                         : site + ",en";
  for (const std::string& lang : Languages(list)) {
    std::string key = std::string(name != nullptr ? name : "") + ";lang-" + lang;
    char* v = config_get_stringcopy(cache, key.c_str(), nullptr);
    if (v != nullptr) {
      if (out_language != nullptr) *out_language = strdup(lang.c_str());
      return v;
    }
  }
  if (out_language != nullptr) *out_language = strdup("en");
  return config_get_stringcopy(cache, name, def);
}

// Gathers the attributes of an option as name and value pairs: first those stored under its exact
// name, then those from wildcard entries. out_count counts pairs, so the array holds twice as many
// strings and then a null.
extern "C" int configmsg_get_metadata(const char* name, int* out_count, char*** out_pairs) {
  std::vector<std::string> pairs;
  config_cache* meta = confnotes::mainconfig.meta;
  int count = 0;
  char** keys = nullptr;
  std::string prefix = std::string(name != nullptr ? name : "") + ".";
  config_get_keys(meta, nullptr, &count, &keys);
  std::vector<std::string> attrs;
  for (int i = 0; i < count; ++i) {
    const char* k = keys[i];
    if (std::strncmp(k, prefix.c_str(), prefix.size()) != 0) continue;
    const char* attr = k + prefix.size();
    // A further dot means that the key belongs to a longer option name: for "store", the key
    // "store.umask.flags" leaves "umask.flags" and is skipped.
    if (attr[0] == '\0' || std::strchr(attr, '.') != nullptr) continue;
    attrs.push_back(attr);
    pairs.push_back(attr);
    pairs.push_back(Get(meta, k, ""));
  }
  for (int i = 0; i < count; ++i) {
    const char* k = keys[i];
    if (!HasWildcard(k)) continue;
    // The attribute follows the last dot: "store.partition.*.path.flags" splits into the pattern
    // "store.partition.*.path" and the attribute "flags".
    const char* dot = std::strrchr(k, '.');
    if (dot == nullptr) continue;
    std::string pattern(k, static_cast<size_t>(dot - k));
    std::string last = dot + 1;
    if (name == nullptr || !wildmat(name, pattern.c_str())) continue;
    bool seen = false;
    for (const std::string& a : attrs) seen = seen || a == last;
    // An exact entry beats a wildcard one, and among wildcards the first key in the list wins.
    if (seen) continue;
    attrs.push_back(last);
    pairs.push_back(last);
    pairs.push_back(Get(meta, k, ""));
  }
  config_freearray(keys);
  char** out = static_cast<char**>(std::calloc(pairs.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < pairs.size(); ++i) out[i] = strdup(pairs[i].c_str());
  if (out_count != nullptr) *out_count = static_cast<int>(pairs.size() / 2);
  if (out_pairs != nullptr)
    *out_pairs = out;
  else
    config_freearray(out);
  return 0;
}

// Writes one option, or removes it when values is null or empty. It goes to the file when to_local
// is set or the name itself is local, otherwise to the directory.
extern "C" int configmsg_setkey(const char* name, char** values, int to_local) {
  if (name == nullptr) return 1;
  return SetAll({Read(name, values)}, {to_local != 0 || configmsg_islocaloption(name) != 0});
}

// The list's options go where the switch says, "local." and "sasl." names too.
extern "C" int configmsg_setkeys(kv_list* list, int to_local) {
  kv_entry** entries = kvGetListEntries(list);
  std::vector<Option> options;
  for (int i = 0; entries != nullptr && i < list->count; ++i) {
    char* key = nullptr;
    char** values = nullptr;
    kvGetEntryKeyValues(entries[i], &key, &values);
    // Returning here is still harmless to the stored settings, because nothing is written until
    // the whole list has been read.
    if (key == nullptr) return 1;
    options.push_back(Read(key, values));
  }
  if (options.empty()) return 0;
  return SetAll(options, std::vector<bool>(options.size(), to_local != 0));
}
