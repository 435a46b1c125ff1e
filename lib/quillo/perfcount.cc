// Performance counters: one mapped file per counter object in the registry directory.
//
// File layout (all fields native-endian, 8-byte aligned):
//   header (64 bytes) | COUNTER_MAX_COUNTERS definitions (72 bytes each) |
//   max_instances slots: {in_use u32, pad u32, name[name_size], cells i64[32]}
// A counter's cells follow those of the counters defined before it: one for a number
// or a time, COUNTER_MAX_TEXT / 8 for a text.
#include "perfcount.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <new>
#include <string>
#include <vector>

#include "internal/service_file.h"

namespace {

// A file counts as initialised once it starts with these bytes. MapObject takes eight zero bytes
// here for a file that was sized but never finished; any other mismatch ends in COUNTER_EIO.
constexpr char kMagic[8] = {'O', 'V', 'K', 'C', 'N', 'T', '\0', '\1'};
constexpr uint32_t kVersion = 1;
// The two tags are the first word of the two handle types, which lets ObjectOf tell them apart
// behind a void pointer. Closing a handle sets its tag to 0.
constexpr uint32_t kObjectTag = 0x4f424a31;
constexpr uint32_t kInstanceTag = 0x494e5331;
// countermsg_create_instance clamps its arguments into these limits. The mapping functions refuse
// a file that exceeds the upper ones, which bounds the length they compute from its header.
constexpr int kMinNameSize = 16;
constexpr int kMaxNameSize = 256;
constexpr int kMaxInstances = 100000;

// Field order and sizes are the file format that processes share through the mapping. A change
// here must come with a new kVersion, or existing files would be misread.
struct FileHeader {
  char magic[8];
  uint32_t version;
  uint32_t max_instances;
  uint32_t name_size;  // multiple of 8
  uint32_t counter_count;
  int64_t created;
  int64_t modified;
  uint32_t name_limit;  // longest instance name + 1, as asked for at creation
  char reserved[20];
};
static_assert(sizeof(FileHeader) == 64);

struct CounterDef {
  char name[COUNTER_MAX_NAME + 1];
  int32_t type;
  // Bytes of the value: 8 for a number or a time, 128 for a text. The cell positions of later
  // counters are sums of these sizes, so the size of a published definition must not change.
  uint32_t size;
};
static_assert(sizeof(CounterDef) == 72);

constexpr size_t kDefsOffset = sizeof(FileHeader);
// 64 + 32 * 72 = 2368, a multiple of 8, so the first slot starts aligned for 64-bit cells.
constexpr size_t kSlotsOffset = kDefsOffset + COUNTER_MAX_COUNTERS * sizeof(CounterDef);
constexpr uint32_t kSlotCells = COUNTER_MAX_COUNTERS;
constexpr uint32_t kTextCells = COUNTER_MAX_TEXT / 8;
static_assert(COUNTER_MAX_TEXT % 8 == 0);

// With name_size 16 a slot takes 8 + 16 + 256 = 280 bytes. The result is a multiple of 8 only when
// name_size is one, and the alignment of the cells in later slots depends on that.
size_t SlotSize(uint32_t name_size) { return 8 + name_size + COUNTER_MAX_COUNTERS * 8; }

// One instance with name_size 16 gives 2368 + 280 = 2648 bytes. Creation and later opens must use
// the same formula, since the file's length is checked against it.
size_t FileSize(uint32_t max_instances, uint32_t name_size) {
  return kSlotsOffset + static_cast<size_t>(max_instances) * SlotSize(name_size);
}

}  // namespace

struct counter_registry {
  std::string path;
};

// A handle on one mapped file. The descriptor stays open for the life of the handle because
// FileLock works through it. The defaults mean "nothing acquired", so DestroyObject can clean up
// after a failure at any stage of opening. The accessors point into shared memory and may be used
// only once base is set.
struct counter_object {
  uint32_t tag = kObjectTag;
  int fd = -1;
  bool readonly = false;
  char* base = nullptr;
  size_t length = 0;
  std::string name;

  FileHeader* header() const { return reinterpret_cast<FileHeader*>(base); }
  CounterDef* defs() const { return reinterpret_cast<CounterDef*>(base + kDefsOffset); }
  // No range check here: callers keep i below the header's max_instances.
  char* slot(uint32_t i) const { return base + kSlotsOffset + i * SlotSize(header()->name_size); }
};

// Points to its object without keeping it alive. The name is stored beside the slot index so that
// InstanceCells can notice when the slot was cleared or given to an instance of another name.
struct counter_instance {
  uint32_t tag = kInstanceTag;
  counter_object* object = nullptr;
  uint32_t slot = 0;
  std::string name;
};

namespace {

uint32_t* SlotInUse(char* slot) { return reinterpret_cast<uint32_t*>(slot); }
char* SlotName(char* slot) { return slot + 8; }
// Cells follow the 8 bytes of flag and padding and the name field; with name_size 16 they start at
// byte 24 of the slot.
int64_t* SlotValues(const counter_object* o, char* slot) {
  return reinterpret_cast<int64_t*>(slot + 8 + o->header()->name_size);
}

uint32_t CellsOfType(int type) { return type == COUNTER_TYPE_TEXT ? kTextCells : 1; }

// The cells of a slot the first count definitions take.
uint64_t CellsBefore(const counter_object* o, uint32_t count) {
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; i++) at += o->defs()[i].size / 8;
  return at;
}

// The first cell of definition index and its number of cells; false when the file's
// definitions are inconsistent or would put it outside the slot.
bool CounterCells(const counter_object* o, uint32_t index, uint32_t* first, uint32_t* cells) {
  // For a number followed by a text, the text gets first = 1 and 16 cells. For text, number, text,
  // the last would start at cell 17 and end at 33, past the 32 cells of a slot, so it is refused.
  const uint64_t at = CellsBefore(o, index);
  const CounterDef& d = o->defs()[index];
  // Type and size both come from the file. Requiring them to agree limits a counter to 16 cells,
  // which the fixed buffer in counter_getinobject relies on.
  if (d.size != CellsOfType(d.type) * 8 || at + d.size / 8 > kSlotCells) return false;
  *first = static_cast<uint32_t>(at);
  *cells = d.size / 8;
  return true;
}

// Holds the object file's lock, which serialises structural changes across processes.
class FileLock {
 public:
  // A signal can interrupt the wait before the lock is granted, hence the retry on EINTR.
  explicit FileLock(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // The descriptor must still be open here, so a guard has to end before DestroyObject closes it.
  // Guards must not be nested on one descriptor: the second would not wait, and its destructor
  // would drop the lock the first still counts on.
  ~FileLock() { flock(fd_, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The name becomes part of a file name. Leaving out the slash keeps the path inside the registry
// directory, and refusing a leading dot rules out hidden files.
bool ValidObjectName(const char* name) {
  size_t len = strlen(name);
  if (len == 0 || len > COUNTER_MAX_NAME || name[0] == '.') return false;
  for (size_t i = 0; i < len; i++) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool ValidCounterName(const char* name) {
  size_t len = strlen(name);
  if (len == 0 || len > COUNTER_MAX_NAME) return false;
  for (size_t i = 0; i < len; i++) {
    // The cast makes bytes from 0x80 up compare as large values, so UTF-8 names pass, while spaces
    // and control characters are refused.
    if (static_cast<unsigned char>(name[i]) <= ' ') return false;
  }
  return true;
}

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

// Index of the named definition, or -1. Definitions are only ever appended, and the
// count is published after the definition is written.
int FindCounter(const counter_object* o, const char* name) {
  // The acquire load pairs with the release store in DefineCounter: a reader that sees the new
  // count also sees the complete definition below it, without taking the file lock.
  uint32_t n = __atomic_load_n(&o->header()->counter_count, __ATOMIC_ACQUIRE);
  // The count lives in shared memory and can change after the check made at mapping time, so it is
  // limited again before it bounds the loop.
  if (n > COUNTER_MAX_COUNTERS) n = COUNTER_MAX_COUNTERS;
  for (uint32_t i = 0; i < n; i++) {
    if (strncmp(o->defs()[i].name, name, COUNTER_MAX_NAME + 1) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Defines the counter when it is new (call with the file lock held).
int DefineCounter(counter_object* o, const char* name, int type) {
  // An existing counter keeps its type, whatever type is asked for now. A configured type
  // therefore takes effect only if it arrives before the first lookup of that name.
  int found = FindCounter(o, name);
  if (found >= 0) return found;
  FileHeader* h = o->header();
  uint32_t n = h->counter_count;
  if (n >= COUNTER_MAX_COUNTERS) return -1;
  // Cells can run out before definitions do. Two texts take 16 + 16 = 32 cells and fill the slot,
  // so a third counter of any type is refused although 30 definitions are free.
  if (CellsBefore(o, n) + CellsOfType(type) > kSlotCells) return -1;
  CounterDef* d = &o->defs()[n];
  memset(d, 0, sizeof *d);
  // At most 63 bytes go into the zeroed 64-byte field, so the name stays NUL-terminated.
  strncpy(d->name, name, COUNTER_MAX_NAME);
  d->type = type;
  d->size = CellsOfType(type) * 8;
  h->modified = Now();
  // This store must come last. Published earlier, the count would let lock-free readers in other
  // processes use a half-written definition.
  __atomic_store_n(&h->counter_count, n + 1, __ATOMIC_RELEASE);
  return static_cast<int>(n);
}

struct ConfigScan {
  counter_object* object;
  std::string prefix;
};

// Called for the options of the configuration; defines those that belong to the scanned object. It
// returns 0 in every case, so options of other objects and unusable names are passed over without
// ending the scan as an error.
int DefineConfigured(config_cache*, const char* name, char** values, uint32_t, void* user) {
  auto* scan = static_cast<ConfigScan*>(user);
  if (strncmp(name, scan->prefix.c_str(), scan->prefix.size()) != 0) return 0;
  const char* counter = name + scan->prefix.size();
  // Object names may contain dots, so "a.b.c" seen while scanning for object "a" leaves "b.c" and
  // is skipped here; it belongs to object "a.b", whose counter is "c".
  if (!ValidCounterName(counter) || strchr(counter, '.') != nullptr) return 0;
  const char* value = values != nullptr ? values[0] : nullptr;
  int type = COUNTER_TYPE_NUMBER;
  if (value != nullptr && strcmp(value, "time") == 0) type = COUNTER_TYPE_TIME;
  if (value != nullptr && strcmp(value, "text") == 0) type = COUNTER_TYPE_TEXT;
  DefineCounter(scan->object, counter, type);
  return 0;
}

// Finds the named instance's slot, or -1 (call with the file lock held).
int FindInstance(const counter_object* o, const char* name) {
  for (uint32_t i = 0; i < o->header()->max_instances; i++) {
    char* s = o->slot(i);
    if (*SlotInUse(s) && strncmp(SlotName(s), name, o->header()->name_size) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Maps the object file, initialising it when it is new; the caller holds the lock.
// Maps an existing object file for reading only.
int MapExisting(counter_object* o) {
  struct stat st;
  FileHeader h;
  // The header is read into a local copy and checked before anything is mapped, because the
  // mapping's length is computed from its fields.
  if (fstat(o->fd, &st) != 0 || pread(o->fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
    return COUNTER_EIO;
  if (memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion || h.name_size == 0 ||
      h.name_size % 8 != 0 || h.name_size > kMaxNameSize || h.max_instances == 0 ||
      h.max_instances > kMaxInstances || h.counter_count > COUNTER_MAX_COUNTERS)
    return COUNTER_EIO;
  size_t length = FileSize(h.max_instances, h.name_size);
  // Touching mapped pages beyond the end of the file raises SIGBUS, so a file shorter than its
  // header promises is refused.
  if (static_cast<size_t>(st.st_size) < length) return COUNTER_EIO;
  void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, o->fd, 0);
  if (base == MAP_FAILED) return COUNTER_EIO;
  o->base = static_cast<char*>(base);
  o->length = length;
  return 0;
}

int MapObject(counter_object* o, uint32_t max_instances, uint32_t name_limit) {
  // Rounds up to a multiple of 8: a limit of 20 gives a field of 24 bytes. name_limit itself is
  // stored as well, so the longest name stays 19 characters as requested, not 23.
  uint32_t name_size = (name_limit + 7u) & ~7u;
  struct stat st;
  if (fstat(o->fd, &st) != 0) return COUNTER_EIO;
  bool fresh = st.st_size == 0;
  FileHeader h;
  if (!fresh) {
    if (pread(o->fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return COUNTER_EIO;
    // A creator that sized the file but failed or died before writing the header left
    // no magic: the file was never initialised, so it is set up afresh.
    static constexpr char kNoMagic[sizeof kMagic] = {};
    fresh = memcmp(h.magic, kNoMagic, sizeof kMagic) == 0;
  }
  size_t length;
  if (fresh) {
    length = FileSize(max_instances, name_size);
    // Cutting to zero first discards old contents, so the extended file reads as zeros and its
    // slots all start out free. The caller's lock keeps another creator from doing this at the
    // same time.
    if (ftruncate(o->fd, 0) != 0 || ftruncate(o->fd, static_cast<off_t>(length)) != 0) {
      return COUNTER_EIO;
    }
  } else {
    if (memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion ||
        h.name_size == 0 || h.name_size % 8 != 0 || h.name_size > kMaxNameSize ||
        h.name_limit == 0 || h.name_limit > h.name_size || h.max_instances == 0 ||
        h.max_instances > kMaxInstances ||
        h.counter_count > COUNTER_MAX_COUNTERS) {
      return COUNTER_EIO;
    }
    // An existing file's own sizes decide the length; max_instances and name_limit from the caller
    // are ignored on this path.
    length = FileSize(h.max_instances, h.name_size);
    if (static_cast<size_t>(st.st_size) < length) return COUNTER_EIO;
  }
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, o->fd, 0);
  if (base == MAP_FAILED) return COUNTER_EIO;
  o->base = static_cast<char*>(base);
  o->length = length;
  if (fresh) {
    FileHeader* fh = o->header();
    memcpy(fh->magic, kMagic, sizeof kMagic);
    fh->version = kVersion;
    fh->max_instances = max_instances;
    fh->name_size = name_size;
    fh->name_limit = name_limit;
    fh->counter_count = 0;
    fh->created = fh->modified = Now();
  }
  return 0;
}

// Accepts a partly opened object, as base and fd show what was acquired. Its callers drop the
// object's file lock beforehand.
void DestroyObject(counter_object* o) {
  if (o->base != nullptr) munmap(o->base, o->length);
  if (o->fd >= 0) close(o->fd);
  delete o;
}

counter_object* ObjectOf(const void* handle) {
  if (handle == nullptr) return nullptr;
  // Reads the tag before the type is known, which works only while tag stays the first member of
  // both counter_object and counter_instance.
  uint32_t tag;
  memcpy(&tag, handle, sizeof tag);
  if (tag == kObjectTag) return static_cast<counter_object*>(const_cast<void*>(handle));
  if (tag == kInstanceTag) return static_cast<const counter_instance*>(handle)->object;
  return nullptr;
}

// The first cell of the counter in a live instance and the counter's type, or nullptr
// when the instance was deleted meanwhile.
int64_t* InstanceCells(counter_instance* inst, counter_handle counter, int* error, int* type) {
  if (inst == nullptr || inst->tag != kInstanceTag || inst->object == nullptr) {
    *error = COUNTER_EARG;
    return nullptr;
  }
  counter_object* o = inst->object;
  uint32_t n = __atomic_load_n(&o->header()->counter_count, __ATOMIC_ACQUIRE);
  // Handles are definition index + 1, so 0 can mean "none"; handle 3 refers to definition 2.
  if (counter == 0 || counter > n) {
    *error = COUNTER_EARG;
    return nullptr;
  }
  uint32_t first = 0, cells = 0;
  if (!CounterCells(o, counter - 1, &first, &cells)) {
    *error = COUNTER_EARG;
    return nullptr;
  }
  char* s = o->slot(inst->slot);
  // The slot may have been cleared or reused by another process since the handle was opened.
  // Comparing the name as well as the flag keeps an old handle from changing another instance's
  // values; a slot taken again under the same name is accepted.
  if (!*SlotInUse(s) || strncmp(SlotName(s), inst->name.c_str(), o->header()->name_size) != 0) {
    *error = COUNTER_ENOTFOUND;
    return nullptr;
  }
  *type = o->defs()[counter - 1].type;
  return &SlotValues(o, s)[first];
}

// The cell of a number or time counter.
int64_t* InstanceValue(counter_instance* inst, counter_handle counter, int* error) {
  // Texts are refused here because a numeric update would overwrite the first 8 bytes of the
  // string.
  int type = COUNTER_TYPE_INVALID;
  int64_t* v = InstanceCells(inst, counter, error, &type);
  if (v != nullptr && type == COUNTER_TYPE_TEXT) {
    *error = COUNTER_EARG;
    return nullptr;
  }
  return v;
}

int OpenInstance(counter_object* o, const char* name, counter_instance** out) {
  *out = nullptr;
  if (o->readonly) return COUNTER_EARG;
  // A read-only object was turned away above, since its mapping cannot be written. With name_limit
  // 20, a name of 19 characters passes and one of 20 does not.
  if (strlen(name) == 0 || strlen(name) >= o->header()->name_limit) return COUNTER_EARG;
  auto* inst = new (std::nothrow) counter_instance();
  if (inst == nullptr) return COUNTER_EIO;
  // The search and the claim of a free slot happen under one lock. Otherwise two processes could
  // take the same slot, or create the same name twice.
  FileLock lock(o->fd);
  int slot = FindInstance(o, name);
  if (slot < 0) {
    // Takes the lowest free slot, so slots of deleted instances are reused before higher ones.
    for (uint32_t i = 0; i < o->header()->max_instances && slot < 0; i++) {
      if (!*SlotInUse(o->slot(i))) slot = static_cast<int>(i);
    }
    if (slot < 0) {
      delete inst;
      return COUNTER_EFULL;
    }
    char* s = o->slot(static_cast<uint32_t>(slot));
    // Clears what an earlier instance may have left, so the counters of a new one start at zero
    // and the name ends in a NUL.
    memset(s, 0, SlotSize(o->header()->name_size));
    strncpy(SlotName(s), name, o->header()->name_size - 1);
    *SlotInUse(s) = 1;
    o->header()->modified = Now();
  }
  inst->object = o;
  inst->slot = static_cast<uint32_t>(slot);
  inst->name = name;
  *out = inst;
  return 0;
}

}  // namespace

extern "C" {

OVK_EXPORT int counterlib_init(void) { return 0; }

OVK_EXPORT char* countermsg_get_registry(const char* path, int create) {
  if (path == nullptr || *path == '\0') return nullptr;
  std::string dir = path;
  // The working directory is put in front so that the returned path stays valid after a later
  // chdir.
  if (dir[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    dir = std::string(cwd) + "/" + dir;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    // mkdir makes only the last component, so the parent directory must already exist.
    if (!create || mkdir(dir.c_str(), 0700) != 0) return nullptr;
  } else if (!S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  return strdup(dir.c_str());
}

OVK_EXPORT config_cache* countermsg_open_config(const char* path) {
  if (path == nullptr || access(path, R_OK) != 0) return nullptr;
  return config_newcache_fromfile(path, nullptr);
}

OVK_EXPORT counter_object* countermsg_create_instance(const char* object_name, int max_instances,
                                                      int name_size, const char* instance_name,
                                                      counter_instance** out_instance,
                                                      config_cache* config,
                                                      const char* registry, int* out_result) {
  int result = COUNTER_EARG;
  if (out_instance != nullptr) *out_instance = nullptr;
  counter_object* o = nullptr;
  if (object_name != nullptr && ValidObjectName(object_name) && registry != nullptr &&
      *registry != '\0') {
    // Sizes out of range are adjusted rather than refused: 0 instances becomes 1 and a name_size
    // of 300 becomes 256.
    if (max_instances < 1) max_instances = 1;
    if (max_instances > kMaxInstances) max_instances = kMaxInstances;
    if (name_size < kMinNameSize) name_size = kMinNameSize;
    if (name_size > kMaxNameSize) name_size = kMaxNameSize;

    o = new (std::nothrow) counter_object();
    result = COUNTER_EIO;
    if (o != nullptr) {
      o->name = object_name;
      // Sized and written: never through a link, never where others could plant one.
      o->fd = quillo::OpenServiceFile(registry, std::string(object_name) + ".cnt", O_RDWR, 0600,
                                      nullptr);
      if (o->fd >= 0) {
        // The lock covers both mapping and configured definitions, so a second process cannot find
        // the file sized but without a header. The block ends before DestroyObject closes the
        // descriptor and before OpenInstance takes the lock itself.
        FileLock lock(o->fd);
        result = MapObject(o, static_cast<uint32_t>(max_instances),
                           static_cast<uint32_t>(name_size));
        if (result == 0 && config != nullptr) {
          // The trailing dot keeps an object "disk" from matching options of an object "disk2".
          ConfigScan scan{o, std::string(object_name) + "."};
          config_scan_config(config, DefineConfigured, nullptr, &scan);
        }
      }
      if (result != 0) {
        DestroyObject(o);
        o = nullptr;
      }
    }
  }
  // A failure here does not close the object. The caller can get a usable object together with a
  // non-zero code, so it has to look at both.
  if (o != nullptr && instance_name != nullptr && out_instance != nullptr) {
    result = OpenInstance(o, instance_name, out_instance);
  }
  if (out_result != nullptr) *out_result = result;
  return o;
}

OVK_EXPORT int counterinstance_open(counter_object* object, const char* name, int flags,
                                    counter_instance** out_instance) {
  (void)flags;
  if (out_instance == nullptr) return COUNTER_EARG;
  *out_instance = nullptr;
  if (object == nullptr || object->tag != kObjectTag || name == nullptr) return COUNTER_EARG;
  return OpenInstance(object, name, out_instance);
}

OVK_EXPORT int counterinstance_close(counter_instance* instance) {
  if (instance == nullptr || instance->tag != kInstanceTag) return COUNTER_EARG;
  instance->tag = 0;
  delete instance;
  return 0;
}

OVK_EXPORT int counterinstance_delete(counter_object* object, const char* name) {
  if (object == nullptr || object->tag != kObjectTag || name == nullptr || object->readonly)
    return COUNTER_EARG;
  FileLock lock(object->fd);
  int slot = FindInstance(object, name);
  if (slot < 0) return COUNTER_ENOTFOUND;
  char* s = object->slot(static_cast<uint32_t>(slot));
  // Clears the flag, the name and the values together. The slot is then free for OpenInstance, and
  // handles still pointing at it fail the check in InstanceCells.
  memset(s, 0, SlotSize(object->header()->name_size));
  object->header()->modified = Now();
  return 0;
}

OVK_EXPORT int counterobject_close(counter_object* object) {
  if (object == nullptr || object->tag != kObjectTag) return COUNTER_EARG;
  object->tag = 0;
  DestroyObject(object);
  return 0;
}

OVK_EXPORT int counterobject_getcounterinfo(const void* handle, const char* name,
                                            counter_handle* out_handle, int* out_type,
                                            unsigned int* out_size) {
  // Outputs are reset before the arguments are checked, so a failed call leaves handle 0, which
  // the counter functions refuse.
  if (out_handle != nullptr) *out_handle = 0;
  if (out_type != nullptr) *out_type = COUNTER_TYPE_INVALID;
  if (out_size != nullptr) *out_size = 0;
  counter_object* o = ObjectOf(handle);
  if (o == nullptr || out_handle == nullptr || name == nullptr || !ValidCounterName(name)) {
    return COUNTER_EARG;
  }
  // The first lookup runs without the lock, so a known counter costs no system call. DefineCounter
  // searches again under the lock, because another process may have added the name in between.
  int index = FindCounter(o, name);
  // This return has to come before the definition step: a read-only object's mapping must not be
  // written.
  if (index < 0 && o->readonly) return COUNTER_ENOTFOUND;
  if (index < 0) {
    FileLock lock(o->fd);
    index = DefineCounter(o, name, COUNTER_TYPE_NUMBER);
  }
  if (index < 0) return COUNTER_EFULL;
  const CounterDef& d = o->defs()[index];
  *out_handle = static_cast<counter_handle>(index + 1);
  if (out_type != nullptr) *out_type = d.type;
  if (out_size != nullptr) *out_size = d.size;
  return 0;
}

OVK_EXPORT int counter_setint(counter_instance* instance, counter_handle counter, long value) {
  int error = 0;
  int64_t* v = InstanceValue(instance, counter, &error);
  if (v == nullptr) return error;
  // Relaxed order is enough for one independent cell. A reader gets the old or the new value
  // whole, but no ordering between different counters is promised.
  __atomic_store_n(v, static_cast<int64_t>(value), __ATOMIC_RELAXED);
  return 0;
}

OVK_EXPORT int counter_addint(counter_instance* instance, counter_handle counter, long value) {
  int error = 0;
  int64_t* v = InstanceValue(instance, counter, &error);
  if (v == nullptr) return error;
  // A single atomic addition, so simultaneous updates from several threads or processes are all
  // counted; a read followed by a store could lose some.
  __atomic_fetch_add(v, static_cast<int64_t>(value), __ATOMIC_RELAXED);
  return 0;
}

OVK_EXPORT int counter_getone(counter_instance* instance, counter_handle counter,
                              long* out_value) {
  if (out_value == nullptr) return COUNTER_EARG;
  *out_value = 0;
  int error = 0;
  int64_t* v = InstanceValue(instance, counter, &error);
  if (v == nullptr) return error;
  *out_value = static_cast<long>(__atomic_load_n(v, __ATOMIC_RELAXED));
  return 0;
}

OVK_EXPORT int counter_setstring(counter_instance* instance, counter_handle counter,
                                 const char* text) {
  if (text == nullptr) return COUNTER_EARG;
  int error = 0;
  int type = COUNTER_TYPE_INVALID;
  int64_t* cells = InstanceCells(instance, counter, &error, &type);
  if (cells == nullptr) return error;
  if (type != COUNTER_TYPE_TEXT) return COUNTER_EARG;
  // The scan stops after 128 bytes. That result means no NUL was found in that range, so the text
  // has to be cut to leave room for one.
  size_t len = strnlen(text, COUNTER_MAX_TEXT);
  if (len == COUNTER_MAX_TEXT) {
    // text[len] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // would split a character, so len moves back to that character's first byte. A three-byte
    // character starting at byte 126 gives len 126 and is left out whole.
    len = COUNTER_MAX_TEXT - 1;
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xc0) == 0x80) len--;
  }
  // The zeroed rest of the buffer ends the text and also wipes the tail of a longer text stored
  // before.
  char buffer[COUNTER_MAX_TEXT] = {};
  memcpy(buffer, text, len);
  for (uint32_t i = 0; i < kTextCells; i++) {
    int64_t cell;
    memcpy(&cell, buffer + i * 8, sizeof cell);
    // Written cell by cell to match the atomic loads of the reader. A walk running at the same
    // moment may therefore combine cells of the old and the new text.
    __atomic_store_n(&cells[i], cell, __ATOMIC_RELAXED);
  }
  return 0;
}

OVK_EXPORT char* countermsg_getregistry(void) {
  const char* path =
      config_get_string(config_getdefaultcache(), "local.instance.counter.path", "counter");
  return countermsg_get_registry(path, 0);
}

OVK_EXPORT int counterreg_open(const char* registry, int readonly, counter_registry** out) {
  if (out == nullptr) return COUNTER_EARG;
  *out = nullptr;
  if (registry == nullptr || readonly != 1) return COUNTER_EARG;
  struct stat st;
  if (stat(registry, &st) != 0 || !S_ISDIR(st.st_mode)) return COUNTER_EIO;
  auto* r = new (std::nothrow) counter_registry();
  if (r == nullptr) return COUNTER_EIO;
  r->path = registry;
  *out = r;
  return 0;
}

OVK_EXPORT int counterreg_getinfo(counter_registry* registry, counter_registry_info* info) {
  if (registry == nullptr || info == nullptr) return COUNTER_EARG;
  // Zeroed first, so objectnames is null on the error returns below.
  memset(info, 0, sizeof *info);
  DIR* dir = opendir(registry->path.c_str());
  if (dir == nullptr) return COUNTER_EIO;
  std::vector<std::string> names;
  for (struct dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
    std::string file = e->d_name;
    // ".cnt" alone would leave an empty name and is skipped; "disk.cnt" gives "disk".
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".cnt") != 0) continue;
    std::string name = file.substr(0, file.size() - 4);
    if (!ValidObjectName(name.c_str())) continue;
    counter_object* o = nullptr;
    // A file that cannot be opened or has an unusable header is left out of the totals, and the
    // rest of the registry is still reported.
    if (counterobject_open(registry->path.c_str(), name.c_str(), 1, &o) != 0) continue;
    const FileHeader* h = o->header();
    // A created of 0 means no object has been seen yet; without that test the initial zero would
    // always win as the earliest time.
    if (info->created == 0 || h->created < info->created) info->created = static_cast<long>(h->created);
    if (h->modified > info->modified) info->modified = static_cast<long>(h->modified);
    for (uint32_t i = 0; i < h->max_instances; i++)
      if (*SlotInUse(o->slot(i))) info->refcount++;
    counterobject_close(o);
    names.push_back(name);
  }
  closedir(dir);
  // One element more than there are names; calloc leaves it null, which ends the list.
  auto** list = static_cast<char**>(calloc(names.size() + 1, sizeof(char*)));
  if (list == nullptr) return COUNTER_EIO;
  for (size_t i = 0; i < names.size(); i++) list[i] = strdup(names[i].c_str());
  info->numobjects = static_cast<unsigned int>(names.size());
  info->objectnames = list;
  return 0;
}

OVK_EXPORT int counterreg_close(counter_registry* registry) {
  if (registry == nullptr) return COUNTER_EARG;
  delete registry;
  return 0;
}

OVK_EXPORT void counterlib_freemem(void* memory) {
  free(memory);
}

OVK_EXPORT int counterobject_open(const char* registry, const char* name, int readonly,
                                  counter_object** out) {
  if (out == nullptr) return COUNTER_EARG;
  *out = nullptr;
  if (registry == nullptr || name == nullptr || !ValidObjectName(name) || readonly != 1)
    return COUNTER_EARG;
  auto* o = new (std::nothrow) counter_object();
  if (o == nullptr) return COUNTER_EIO;
  o->name = name;
  o->readonly = true;
  const std::string path = registry + std::string("/") + name + ".cnt";
  // A failure to open is reported as COUNTER_ENOTFOUND whatever its cause, for instance missing
  // permission or, through O_NOFOLLOW, a symbolic link.
  o->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int rc = o->fd < 0 ? COUNTER_ENOTFOUND : MapExisting(o);
  if (rc != 0) {
    DestroyObject(o);
    return rc;
  }
  *out = o;
  return 0;
}

OVK_EXPORT int counter_getinobject(counter_object* object, int, void* argument,
                                   counter_walk_callback callback) {
  if (object == nullptr || object->tag != kObjectTag || callback == nullptr) return COUNTER_EARG;
  const FileHeader* h = object->header();
  // The count is taken once, so counters defined during the walk are left out and the instances
  // are all reported with the same set.
  uint32_t n = __atomic_load_n(&h->counter_count, __ATOMIC_ACQUIRE);
  if (n > COUNTER_MAX_COUNTERS) n = COUNTER_MAX_COUNTERS;
  for (uint32_t i = 0; i < h->max_instances; i++) {
    char* s = object->slot(i);
    if (!*SlotInUse(s)) continue;
    // The length is bounded by the field, so a name without a NUL does not run on into the cells.
    std::string instance(SlotName(s), strnlen(SlotName(s), h->name_size));
    for (uint32_t c = 0; c < n; c++) {
      const CounterDef& d = object->defs()[c];
      uint32_t first = 0, cells = 0;
      // Later positions are sums over the earlier sizes, so after an inconsistent definition the
      // remaining counters of this instance cannot be located either.
      if (!CounterCells(object, c, &first, &cells)) break;
      // The callback gets this local copy rather than the shared cells, so the value does not
      // change while it runs. It holds 16 cells, the most that CounterCells lets through.
      int64_t value[kTextCells];
      for (uint32_t i = 0; i < cells; i++)
        value[i] = __atomic_load_n(&SlotValues(object, s)[first + i], __ATOMIC_RELAXED);
      // Guarantees the terminator even if the file's last text byte is not zero; only the copy is
      // changed, as the mapping may be read-only.
      if (d.type == COUNTER_TYPE_TEXT) reinterpret_cast<char*>(value)[COUNTER_MAX_TEXT - 1] = '\0';
      std::string counter(d.name, strnlen(d.name, sizeof d.name));
      int rc = callback(instance.c_str(), argument, object->name.c_str(), counter.c_str(), d.type,
                        value, cells * 8);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // extern "C"
