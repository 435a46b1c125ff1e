// The plug-ins an instance installs keep their thread-local variables in the static TLS
// block. A plug-in's dynamic TLS block is one LeakSanitizer guesses the extent of, and
// for a block that starts 16 bytes into a page its guess is garbage: the leak check at
// a daemon's exit then crashes, depending only on where the heap put that block.
#include <elf.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

struct TlsUse {
  bool read = false;  // the file is a 64-bit ELF whose headers could be read
  bool has_tls = false;
  bool static_tls = false;
};

// Reads the program headers and the dynamic section of a shared object file.
TlsUse ReadTlsUse(const std::string& path) {
  TlsUse use;
  const std::string file = ovktest::ReadFile(path);
  if (file.size() < sizeof(Elf64_Ehdr)) return use;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  if (file.compare(0, SELFMAG, ELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_phentsize != sizeof(Elf64_Phdr) ||
      eh->e_phoff + eh->e_phnum * sizeof(Elf64_Phdr) > file.size())
    return use;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(file.data() + eh->e_phoff);
  for (int i = 0; i < eh->e_phnum; i++) {
    if (ph[i].p_type == PT_TLS) use.has_tls = true;
    if (ph[i].p_type != PT_DYNAMIC || ph[i].p_offset + ph[i].p_filesz > file.size()) continue;
    const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(file.data() + ph[i].p_offset);
    for (size_t d = 0; d < ph[i].p_filesz / sizeof(Elf64_Dyn) && dyn[d].d_tag != DT_NULL; d++)
      if (dyn[d].d_tag == DT_FLAGS && (dyn[d].d_un.d_val & DF_STATIC_TLS)) use.static_tls = true;
  }
  use.read = true;
  return use;
}

TEST(PluginTls, InstalledPluginsKeepTheirThreadLocalsInStaticTls) {
  for (const char* plugin : {OVK_ZRLEDGER, OVK_ZRICALTEXT, OVK_ZRMARKUP}) {
    SCOPED_TRACE(plugin);
    TlsUse use = ReadTlsUse(plugin);
    ASSERT_TRUE(use.read);
    EXPECT_TRUE(!use.has_tls || use.static_tls)
        << "a thread_local of the plug-in needs __attribute__((tls_model(\"initial-exec\")))";
  }
}

}  // namespace
