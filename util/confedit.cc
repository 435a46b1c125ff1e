// The configuration-file editor: a file's options in a handle, written back through
// the write driver (changed options only) or rewritten whole and sorted.
#include "confedit.h"

#include <errno.h>
#include <fcntl.h>
#include <plstr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "confwrite.h"
#include "torvo.h"

// Keeps a configuration file's options in memory between opening and closing a handle.
// calconf_Open reads the file through a cache, whose scan calls calconf_scanproc to fill entries;
// reads and edits then work on entries alone, and edits set dirty. Changes go back in one of two
// ways: DoFlush replays the deletions and modified options through the writer, while
// calconf_CloseQuick has Rewrite replace the whole file with sorted lines. Nothing here locks the
// handle, so threads that share one must take turns.
struct calconf_handle {
  struct Entry {
    std::string name;
    std::vector<std::string> values;  // never empty
    bool modified = false;
  };
  std::string path;
  std::vector<Entry> entries;         // in the cache's order, then appended ones
  std::vector<std::string> deleted;   // names removed since the last flush
  int dirty = 0;
  // Owned by the handle. It is NULL once ReleaseWriter has run, and DoFlush then refuses to write.
  config_writedriver* writer = nullptr;
};

namespace {

constexpr size_t kMaxTempName = 1024;

using Entry = calconf_handle::Entry;

// Searches from the end because the last of several entries with one name is the one in force:
// calconf_Get and calconf_Modify both use it. i runs one above the index, so the unsigned counter
// can stop at 0. Names are compared with case.
int LastIndex(const calconf_handle* h, const char* name) {
  for (size_t i = h->entries.size(); i > 0; i--) {
    if (h->entries[i - 1].name == name) return static_cast<int>(i - 1);
  }
  return -1;
}

int FirstIndex(const calconf_handle* h, const char* name) {
  for (size_t i = 0; i < h->entries.size(); i++) {
    if (h->entries[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void NoteDeleted(calconf_handle* h, const char* name) {
  if (std::find(h->deleted.begin(), h->deleted.end(), name) == h->deleted.end()) {
    h->deleted.emplace_back(name);
  }
}

// Blanks, line ends, quotes, commas and backslashes would break up a bare value; the comma also
// separates values in FormatLine. An empty value needs no quotes and is written as nothing.
bool NeedsQuotes(const char* v) { return strpbrk(v, "\t\n\r \",\\") != nullptr; }

void AppendValue(std::string* line, const char* v) {
  if (!NeedsQuotes(v)) {
    *line += v;
    return;
  }
  *line += '"';
  // The value a"b comes out as "a\"b", and a real line end as the two characters \n, so a value
  // never spreads over several lines.
  for (const char* p = v; *p; p++) {
    switch (*p) {
      case '"': *line += "\\\""; break;
      case '\r': *line += "\\r"; break;
      case '\n': *line += "\\n"; break;
      case '\t': *line += "\\t"; break;
      case '\\': *line += "\\\\"; break;
      default: *line += *p;
    }
  }
  *line += '"';
}

// Each further value goes on its own line after a blank and a comma: the name "colors" with red
// and light blue gives "colors = red", then " ,"light blue"" on the next line. With no values the
// line is just "colors = ".
std::string FormatLine(const char* name, const std::vector<const char*>& values,
                       bool with_newline) {
  std::string line = std::string(name) + " = ";
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) line += "\n ,";
    AppendValue(&line, values[i]);
  }
  if (with_newline) line += '\n';
  return line;
}

std::string EntryLine(const Entry& e) {
  // The pointers borrow from e and are used only until FormatLine returns.
  std::vector<const char*> values;
  for (const auto& v : e.values) values.push_back(v.c_str());
  return FormatLine(e.name.c_str(), values, true);
}

// Clearing the pointer makes a second call harmless, which calconf_CloseQuick needs when it is
// called again on a handle it kept.
void ReleaseWriter(calconf_handle* h) {
  if (h->writer != nullptr) h->writer->free(h->writer);
  h->writer = nullptr;
}

int DoFlush(calconf_handle* h) {
  if (!h->dirty) return 0;
  if (h->writer == nullptr) return -1;
  for (const auto& name : h->deleted) {
    // A name deleted and then set again by calconf_Modify is back in entries; the store loop below
    // writes it, so it must not be removed here.
    if (FirstIndex(h, name.c_str()) >= 0) continue;
    int removed = 0;
    if (h->writer->remove(h->writer, name.c_str(), &removed) != 0) return -1;
  }
  for (const auto& e : h->entries) {
    if (!e.modified) continue;
    int replaced = 0;
    // The first value is the whole option here, because calconf_Modify, which sets modified,
    // leaves exactly one value.
    if (h->writer->store(h->writer, e.name.c_str(), e.values[0].c_str(), &replaced) != 0) {
      return -1;
    }
  }
  // The marks are cleared only after every call has succeeded. An early return keeps them, so the
  // next flush repeats all the changes.
  for (auto& e : h->entries) e.modified = false;
  h->deleted.clear();
  h->dirty = 0;
  return 0;
}

int DoFlushQuick(calconf_handle* h, int fd) {
  std::vector<std::string> lines;
  lines.reserve(h->entries.size());
  // Lines are formatted before sorting, so the order follows the complete line, name first.
  for (const auto& e : h->entries) lines.push_back(EntryLine(e));
  // A stable sort keeps lines that differ only in case in the order of entries.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return calconf_CompareOptions(a.c_str(), b.c_str()) < 0;
  });
  for (const auto& line : lines) {
    // A short write counts as a failure, and dirty then stays set.
    if (retry_write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return -1;
    }
  }
  h->dirty = 0;
  return 0;
}

// Writes the whole file afresh into "<path>.tmp.<thread id>" and renames it over the
// file. 1 when the temporary file could not be made (nothing changed), -1 when the
// rewrite failed (the file is untouched), 0 when done.
int Rewrite(calconf_handle* h) {
  char temp[kMaxTempName];
  int n = snprintf(temp, sizeof temp, "%s.tmp.%lu", h->path.c_str(),
                   static_cast<unsigned long>(gettid()));
  // A cut-off name could belong to another file, so it is refused before anything is created.
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return 1;
  struct stat old;
  // Without an old file there is no owner or mode to take over, and the new file stays at 0600.
  bool have_old = stat(h->path.c_str(), &old) == 0;
  // The file holds credentials: owner-only until it takes the old file's mode. Made
  // afresh, so that nothing left at the name (a link above all) is written or given away.
  unlink(temp);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  bool ok = DoFlushQuick(h, fd) == 0;
  if (ok && have_old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only a privileged process may give the file away; the writer then keeps it.
    }
    // The mode is set after the owner because changing the owner can clear the set-user-ID and
    // set-group-ID bits. The mask drops the file-type bits of st_mode.
    ok = fchmod(fd, old.st_mode & 07777) == 0;
  }
  struct stat st;
  // The data is synced before the rename, so the real name does not come to stand for contents
  // that a crash could still lose.
  if (ok) ok = sync_file(fd, 2) == 0 && fstat(fd, &st) == 0;
  // Closing happens on failure too, and an error it reports stops the rename.
  if (close(fd) != 0) ok = false;
  // Both names lie in the same directory, so the rename is atomic: a reader opens either the old
  // file or the complete new one.
  if (ok) ok = rename(temp, h->path.c_str()) == 0;
  if (!ok) {
    unlink(temp);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

OVK_EXPORT int calconf_scanproc(config_cache*, const char* name, char** values, uint32_t,
                                void* user) {
  auto* h = static_cast<calconf_handle*>(user);
  // An option without a value is skipped, which keeps the rule that values is never empty;
  // calconf_Get and DoFlush read values[0] without a test.
  if (h == nullptr || name == nullptr || values == nullptr || values[0] == nullptr) return 0;
  try {
    Entry e;
    e.name = name;
    for (char** v = values; *v != nullptr; v++) e.values.emplace_back(*v);
    h->entries.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    // Memory failure becomes a return code, so no exception passes through the scan that called
    // this; calconf_Open takes the non-zero result as a failure.
    return 1;
  }
  return 0;
}

OVK_EXPORT int calconf_Open(const char* path, calconf_handle** handle_out) {
  if (handle_out == nullptr) return -1;
  *handle_out = nullptr;
  if (path == nullptr) return -1;
  auto* h = new (std::nothrow) calconf_handle();
  if (h == nullptr) return -1;
  int result = -1;
  try {
    h->path = path;
    config_cache* cache = config_newcache();
    // Three owners are in play: the cache is freed before this function returns, the reader passes
    // to the cache once added, and the writer stays with the handle.
    config_driver* reader = config_readdriver_fileinit(path);
    h->writer = config_writedriver_fileinit(path);
    if (cache != nullptr && reader != nullptr && h->writer != nullptr) {
      config_adddriver(cache, nullptr, reader);  // the cache owns the reader now
      // Stops the cleanup below from freeing a reader that the cache will free.
      reader = nullptr;
      // The fetch must come first, since the scan walks what it loaded.
      if (config_fetch(cache) == 0 && config_scan_config(cache, calconf_scanproc, nullptr, h) == 0) {
        result = 0;
      }
    }
    if (reader != nullptr) reader->free(reader);
    config_freecache(cache);
  } catch (const std::bad_alloc&) {
    result = -1;
  }
  if (result != 0) {
    ReleaseWriter(h);
    delete h;
    return -1;
  }
  *handle_out = h;
  return 0;
}

OVK_EXPORT const char* calconf_Get(calconf_handle* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  int i = LastIndex(handle, name);
  // The pointer belongs to the handle and may go stale when the option is modified or deleted, or
  // the handle closed; calconf_GetCopy gives a string that outlives this.
  return i < 0 ? nullptr : handle->entries[static_cast<size_t>(i)].values[0].c_str();
}

OVK_EXPORT char* calconf_GetCopy(calconf_handle* handle, const char* name) {
  const char* v = calconf_Get(handle, name);
  return v == nullptr ? nullptr : strdup(v);
}

OVK_EXPORT int calconf_Modify(calconf_handle* handle, const char* name, const char* value) {
  if (handle == nullptr || name == nullptr || value == nullptr) return -1;
  try {
    int i = LastIndex(handle, name);
    if (i >= 0) {
      Entry& e = handle->entries[static_cast<size_t>(i)];
      // A list of values shrinks to this one. The new string is built before the old ones go, so
      // value may come from calconf_Get on the same option.
      e.values.assign(1, value);
      e.modified = true;
    } else {
      Entry e;
      e.name = name;
      e.values.emplace_back(value);
      e.modified = true;
      handle->entries.push_back(std::move(e));
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  handle->dirty = 1;
  return 0;
}

OVK_EXPORT int calconf_Delete(calconf_handle* handle, const char* name, int mode) {
  if (handle == nullptr || name == nullptr) return -1;
  int removed = 0;
  for (;;) {
    // Mode 0 removes only the last entry, which uncovers an earlier one of the same name. Other
    // modes loop until none is left, mode 1 from the front and the rest from the back.
    int i = (mode == 1) ? FirstIndex(handle, name) : LastIndex(handle, name);
    if (i < 0) break;
    handle->entries.erase(handle->entries.begin() + i);
    removed++;
    if (mode == 0) break;
  }
  // 1 tells the caller that the name was not there; nothing has changed, so dirty is left alone.
  if (removed == 0) return 1;
  try {
    NoteDeleted(handle, name);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  handle->dirty = 1;
  return 0;
}

OVK_EXPORT int calconf_Flush(calconf_handle* handle) {
  if (handle == nullptr) return -1;
  return DoFlush(handle);
}

OVK_EXPORT int calconf_Close(calconf_handle** handle_inout, int no_flush) {
  if (handle_inout == nullptr || *handle_inout == nullptr) return -1;
  calconf_handle* h = *handle_inout;
  // Must come before ReleaseWriter, because DoFlush works through the writer.
  if (!no_flush) DoFlush(h);
  ReleaseWriter(h);
  delete h;
  *handle_inout = nullptr;
  return 0;
}

OVK_EXPORT int calconf_CloseQuick(calconf_handle** handle_inout, int no_write) {
  if (handle_inout == nullptr || *handle_inout == nullptr) return -1;
  calconf_handle* h = *handle_inout;
  // Rewrite makes the file itself, so the writer is not needed from here on.
  ReleaseWriter(h);
  int result = 0;
  if (no_write == 0 && h->dirty) {
    int r;
    try {
      r = Rewrite(h);
    } catch (const std::bad_alloc&) {
      r = -1;
    }
    // Rewrite changed nothing, so the handle and its edits stay with the caller, who can try again
    // or pass a non-zero no_write to drop them. After -1 the handle is freed all the same.
    if (r == 1) return -1;  // kept: the caller may close it again
    result = r;
  }
  delete h;
  *handle_inout = nullptr;
  return result;
}

OVK_EXPORT int calconf_FlushQuick(calconf_handle* handle, int fd) {
  if (handle == nullptr || fd < 0) return -1;
  try {
    // Writes from the descriptor's current position and leaves it open for the caller to close.
    return DoFlushQuick(handle, fd);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

OVK_EXPORT char* calconf_File_Converttoline(const char* name, char** values, int with_newline) {
  if (name == nullptr) return nullptr;
  try {
    std::vector<const char*> list;
    // A NULL array counts as an empty list.
    for (char** v = values; v != nullptr && *v != nullptr; v++) list.push_back(*v);
    return strdup(FormatLine(name, list, with_newline != 0).c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

OVK_EXPORT int calconf_CompareOptions(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  // DoFlushQuick passes whole lines, so options with the same name are ordered by their values.
  return PL_strcasecmp(a, b);
}

}  // extern "C"
