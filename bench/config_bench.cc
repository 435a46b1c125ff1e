// Nanoseconds per configuration lookup on a cache of 2,000 options read from a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"

namespace {

// Times one getter call per iteration while cycling through a list of option names. The names and
// the cache come from one Fixture, which writes a temporary configuration file, loads it and keeps
// the names sorted by option type. F() builds it on first use, and the benchmarks share it and
// only read from it.
constexpr int kOptions = 2000;

struct Fixture {
  Fixture() {
    char templ[] = "/tmp/config_bench.XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    std::string text;
    for (int i = 0; i < kOptions; ++i) {
      // The remainder of i by 3 picks the type and the list: 3 gives "bench.group3.option3.int =
      // 3", and 41 gives "bench.group1.option41.string" with the quoted text.
      std::string name = "bench.group" + std::to_string(i % 40) + ".option" + std::to_string(i);
      const char* kind = i % 3 == 0 ? "int" : (i % 3 == 1 ? "switch" : "string");
      std::string value = i % 3 == 0 ? std::to_string(i) : (i % 3 == 1 ? "yes" : "\"text value\"");
      text += name + "." + kind + " = " + value + "\n";
      names[i % 3].push_back(name + "." + kind);
    }
    std::string path = dir + "/ovk.conf";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    cache = config_newcache_fromfile(path.c_str(), nullptr);
    if (cache == nullptr) std::abort();
  }
  ~Fixture() {
    config_freecache(cache);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  config_cache* cache = nullptr;
  std::vector<std::string> names[3];  // int, switch, string options
};

// Initialization of a local static is thread-safe, so the threaded run also builds a single
// fixture; its destructor removes the directory at exit.
Fixture& F() {
  static Fixture f;
  return f;
}

// The list must not be empty, as a name is read before the index is checked. Each thread counts
// with its own index.
template <class Get>
void Lookups(benchmark::State& state, const std::vector<std::string>& names, Get get) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get(names[i].c_str()));
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetString(benchmark::State& state) {
  Lookups(state, F().names[2], [](const char* n) { return config_get_string(F().cache, n, ""); });
}
void BM_GetInt(benchmark::State& state) {
  Lookups(state, F().names[0], [](const char* n) { return config_get_int(F().cache, n, 0); });
}
void BM_GetSwitch(benchmark::State& state) {
  Lookups(state, F().names[1], [](const char* n) { return config_get_switch(F().cache, n, 0); });
}
// The fixture writes only "bench.group" names, so these lookups end in the default.
void BM_GetStringAbsent(benchmark::State& state) {
  static const std::vector<std::string> absent = {"bench.none.a", "local.absent", "zzz.nothing"};
  Lookups(state, absent, [](const char* n) { return config_get_string(F().cache, n, ""); });
}

BENCHMARK(BM_GetString);
BENCHMARK(BM_GetString)->Threads(4);
BENCHMARK(BM_GetInt);
BENCHMARK(BM_GetSwitch);
BENCHMARK(BM_GetStringAbsent);

}  // namespace

BENCHMARK_MAIN();
