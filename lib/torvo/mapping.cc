// Reference-counted memory mappings of files, and sending a mapped file range.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

#include "torvo.h"

namespace {

constexpr size_t kWholeFile = static_cast<size_t>(-1);
constexpr uintptr_t kAdvicePage = 4096;

size_t SlackLength(size_t size) {
  if (size < 12289) return (size + 1023) & ~static_cast<size_t>(511);
  return (size + 4095) & ~static_cast<size_t>(2047);
}

map_t* NewRecord(void* base, size_t mapped_length, size_t size, int flags, map_t* parent) {
  auto* m = static_cast<map_t*>(calloc(1, sizeof(map_t)));
  if (m == nullptr) return nullptr;
  m->base = base;
  m->mapped_length = mapped_length;
  m->size = size;
  m->flags = flags | MAP_FLAG_ALWAYS;
  m->refcount = 1;
  m->parent = parent;
  return m;
}

// Maps length bytes of fd from the page-aligned offset; length 0 maps nothing.
void* MapFile(int fd, int flags, off_t offset, size_t length) {
  if (length == 0) return nullptr;
  int prot = PROT_READ | ((flags & MAP_FLAG_WRITE) ? PROT_WRITE : 0);
  void* base = mmap(nullptr, length, prot, MAP_SHARED, fd, offset);
  return base == MAP_FAILED ? MAP_FAILED : base;
}

bool OpensForWriting(int open_flags) { return (open_flags & O_ACCMODE) != O_RDONLY; }

// The file behind a descriptor-keeping mapping lives in /tmp; its name must stay a
// single component there.
bool SafeTmpName(const char* name) {
  return name[0] != '\0' && strchr(name, '/') == nullptr && strstr(name, "..") == nullptr;
}

}  // namespace

extern "C" {

map_t* map_refresh(int fd, map_t* mapping, int flags, size_t size) {
  if (size == kWholeFile) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      map_free(mapping);
      return nullptr;
    }
    size = static_cast<size_t>(st.st_size);
  }
  if (mapping != nullptr) {
    bool fits = mapping->mapped_length == size ||
                ((flags & MAP_FLAG_SLACK) && mapping->mapped_length >= size);
    // A read-only mapping cannot serve a caller that writes through it.
    bool access_ok = !(flags & MAP_FLAG_WRITE) || (mapping->flags & MAP_FLAG_WRITE);
    if (fits && access_ok) {
      mapping->size = size;
      return mapping;
    }
    map_free(mapping);
  }
  size_t length = (flags & MAP_FLAG_SLACK) ? SlackLength(size) : size;
  void* base = MapFile(fd, flags, 0, length);
  if (base == MAP_FAILED) return nullptr;
  map_t* m = NewRecord(base, length, size, flags, nullptr);
  if (m == nullptr && base != nullptr) munmap(base, length);
  return m;
}

map_t* map_open(const char* name, size_t length, int open_flags, int* out_fd) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string path = name;
  mode_t mode = 0666;
  if (out_fd != nullptr) {
    *out_fd = -1;
    if (!SafeTmpName(name)) {
      errno = EINVAL;
      return nullptr;
    }
    path = std::string("/tmp/.") + name;
    // Shared state in a world-writable directory: owner-only, never through a link.
    mode = 0600;
    open_flags |= O_NOFOLLOW;
  }
  int fd = open(path.c_str(), open_flags, mode);
  if (fd < 0) return nullptr;
  bool writing = OpensForWriting(open_flags);
  map_t* m = nullptr;
  if (length == kWholeFile) {
    m = map_refresh(fd, nullptr, writing ? MAP_FLAG_WRITE : 0, kWholeFile);
  } else if (writing) {
    if (ftruncate(fd, static_cast<off_t>(length)) == 0)
      m = map_refresh(fd, nullptr, MAP_FLAG_WRITE, length);
  } else {
    m = map_refresh(fd, nullptr, 0, length);
  }
  if (m == nullptr || out_fd == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  } else {
    *out_fd = fd;
  }
  return m;
}

map_t* map_submap(map_t* mapping, size_t offset, size_t length) {
  if (mapping == nullptr || offset > mapping->mapped_length ||
      length > mapping->mapped_length - offset) {
    errno = EINVAL;
    return nullptr;
  }
  void* base = mapping->base ? static_cast<char*>(mapping->base) + offset : nullptr;
  map_t* sub = NewRecord(base, length, length, mapping->flags, mapping);
  if (sub != nullptr) __atomic_add_fetch(&mapping->refcount, 1, __ATOMIC_ACQ_REL);
  return sub;
}

map_t* map_range(int fd, int flags, off_t offset, size_t length) {
  if (offset < 0) {
    errno = EINVAL;
    return nullptr;
  }
  off_t page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
  off_t start = offset - offset % page;
  size_t lead = static_cast<size_t>(offset - start);
  void* base = MapFile(fd, flags, start, lead + length);
  if (base == MAP_FAILED) return nullptr;
  map_t* whole = NewRecord(base, lead + length, lead + length, flags, nullptr);
  if (whole == nullptr) {
    if (base != nullptr) munmap(base, lead + length);
    return nullptr;
  }
  map_t* sub = map_submap(whole, lead, length);
  map_free(whole);  // the sub-mapping holds the only reference now
  return sub;
}

void map_free(map_t* mapping) {
  if (mapping == nullptr) return;
  if (__atomic_sub_fetch(&mapping->refcount, 1, __ATOMIC_ACQ_REL) > 0) return;
  if (mapping->parent != nullptr)
    map_free(mapping->parent);
  else if (mapping->base != nullptr)
    munmap(mapping->base, mapping->mapped_length);
  free(mapping);
}

void map_advise(void* address, size_t length, int flags) {
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  uintptr_t into = start % kAdvicePage;
  if (into < kAdvicePage / 2) {
    start -= into;
    length += into;
  } else {
    uintptr_t skip = kAdvicePage - into;
    if (length <= skip) return;
    start += skip;
    length -= skip;
  }
  if (length < 8192) return;
  void* p = reinterpret_cast<void*>(start);
  if (flags & MAP_ADVISE_NORMAL)
    madvise(p, length, MADV_NORMAL);
  else if (flags & MAP_ADVISE_RANDOM)
    madvise(p, length, MADV_RANDOM);
  else if (flags & MAP_ADVISE_SEQUENTIAL)
    madvise(p, length, MADV_SEQUENTIAL);
  if (flags & MAP_ADVISE_WILLNEED)
    madvise(p, length < 98304 ? length : 98304, MADV_WILLNEED);
  else if (flags & MAP_ADVISE_DONTNEED)
    madvise(p, length, MADV_DONTNEED);
}

ssize_t transmitfile(int file, int sock, map_t** holder, size_t file_size, off_t offset,
                     size_t length, struct iovec* header, struct iovec* trailer) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  size_t end = static_cast<size_t>(offset) + length;
  map_t* m = holder ? *holder : nullptr;
  if (m == nullptr) {
    size_t whole = file_size ? file_size : kWholeFile;
    m = map_refresh(file, nullptr, 0, (holder || file_size) ? whole : end);
    if (m == nullptr) return -1;
    if (holder) *holder = m;
  }
  ssize_t r = -1;
  // A range outside the mapping would read past it.
  if (end > m->mapped_length || end < length) {
    errno = EINVAL;
  } else {
    struct iovec vec[3];
    int n = 0;
    if (header && header->iov_len) vec[n++] = *header;
    char* range = m->base ? static_cast<char*>(m->base) + offset : nullptr;
    if (length) {
      map_advise(range, length, MAP_ADVISE_SEQUENTIAL);
      vec[n++] = {range, length};
    }
    if (trailer && trailer->iov_len) vec[n++] = *trailer;
    r = n ? writev(sock, vec, n) : 0;
  }
  if (holder == nullptr) {
    int saved = errno;
    map_free(m);
    errno = saved;
  }
  return r;
}

ssize_t retry_transmitfile(int file, int sock, map_t** holder, size_t file_size, off_t offset,
                           size_t length, struct iovec* header, struct iovec* trailer) {
  struct iovec head = header ? *header : iovec{nullptr, 0};
  struct iovec tail = trailer ? *trailer : iovec{nullptr, 0};
  ssize_t total = 0;
  for (;;) {
    ssize_t r = transmitfile(file, sock, holder, file_size, offset, length, &head, &tail);
    if (r < 0) {
      if (errno == EINTR || errno == ENOMEM || errno == ENOSR || errno == ENOBUFS) continue;
      return -1;
    }
    total += r;
    size_t sent = static_cast<size_t>(r);
    size_t step = sent < head.iov_len ? sent : head.iov_len;
    head.iov_base = static_cast<char*>(head.iov_base) + step;
    head.iov_len -= step;
    sent -= step;
    step = sent < length ? sent : length;
    offset += static_cast<off_t>(step);
    length -= step;
    sent -= step;
    if (head.iov_len == 0 && length == 0) {
      if (sent >= tail.iov_len) return total;
      ssize_t rest = retry_send(sock, static_cast<char*>(tail.iov_base) + sent, tail.iov_len - sent);
      if (rest < 0) return -1;
      return total + rest;
    }
  }
}

}  // extern "C"
