// The run shared by tkretitle and tkrealmmove.
#include "rename_tool.h"

#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "config.h"
#include "dbut.h"
#include "dbutrebuild.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm.h"
#include "zradm_ldap.h"
#include "zradm_rename.h"
#include "zradm_vdomain.h"
#include "zradmin.h"
#include "zrapi.h"

namespace zrrename {
namespace {

constexpr const char* kOptions = "c:e:m:t:u:qv3";
constexpr int kCommandCode = 19;

const Texts* texts = nullptr;
dbut_handle* dbut = nullptr;
std::string configFile;
bool configFileSet = false;
std::string targetDir;
std::string errorFile;
bool errorFileSet = false;
std::string mappingFile;
bool mappingFileSet = false;
bool dbOnlyFlag = false;
bool ldapOnlyFlag = false;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
int InvalidWord(const char* word) {
  zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", word);
  return RefuseWithUsage("");
}

// Opens the error or mapping file: the named one, else the default.
bool OpenFile(int (*open)(zradm_handle*, const char*), bool set, const std::string& name,
              const char* fallback, const char* no_default, const char* opening) {
  const char* path = set ? name.c_str() : fallback;
  if (!open(zradm, path)) {
    if (set)
      zradm_fprintf(zradm, fd_stderr, texts->no_file, path);
    else
      zradm_fprintf(zradm, fd_stderr, "%s", no_default);
    return false;
  }
  zradm_fprintf(zradm, fd_stderr, opening, path);
  return true;
}

// The first pass: only -c, before the configuration is read. false ends the run.
bool FirstPass(int argc, char** argv) {
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return true;
  bool ok = true;
  PLOptStatus status;
  while ((status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (state->option != 'c') continue;
    if (zrtool::MissingValue(state, status, kOptions)) {
      printf("Config file not specified\n");
      ok = false;
      break;
    }
    configFile = state->value;
    configFileSet = true;
    printf("  Opening config file %s\n", state->value);
  }
  PL_DestroyOptState(state);
  fflush(stdout);
  return ok;
}

}  // namespace

int Main(int argc, char** argv, const char* builtin, const Texts& words) {
  texts = &words;
  if (argc > 1) printf("\nSetup, opening relevant files, source and target DBs\n");
  if (!FirstPass(argc, argv)) return ZRADMIN_FAILURE;
  zrtool::RunSteps steps;
  steps.config = configFileSet ? configFile.c_str() : nullptr;
  return zrtool::Run(argc, argv, builtin, kOptions, steps);
}

}  // namespace zrrename

using namespace zrrename;

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  // After the usage check: the virtual-domain state reaches the directory.
  if (!zradm_vdomain_init(zradm)) {
    fputs("Initialization failed .... exiting\n", stderr);
    return 0;
  }
  if (zradm_is_virtual_domain(zradm) == 0) {
    const char* acl =
        config_get_string(config_getdefaultcache(), "calstore.calendar.default.acl", nullptr);
    if (acl != nullptr) zradm_set_aces(zradm, acl);
  } else {
    zradm_reset_aces(zradm);
  }
  bool have_command = false;
  bool db_word = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0:
        if (!have_command) {
          if (strcasecmp(value, texts->command) != 0) return InvalidWord(value);
          zradm_set_mode(zradm, kCommandCode);
          have_command = true;
        } else if (strcasecmp(value, "DB") == 0) {
          if (db_word) return InvalidWord(value);
          db_word = dbOnlyFlag = true;
        } else if (strcasecmp(value, "LDAP") == 0) {
          if (ldapOnlyFlag) return InvalidWord(value);
          ldapOnlyFlag = true;
        }
        return 1;
      case 'c': return zrtool::Given(value, "A target file must be specified\n") ? 1 : 0;
      case 'e':
        if (!zrtool::Given(value, "A target file must be specified\n")) return 0;
        errorFile = value;
        errorFileSet = true;
        return 1;
      case 'm':
        if (!zrtool::Given(value, "A target file must be specified\n")) return 0;
        mappingFile = value;
        mappingFileSet = true;
        return 1;
      case 't':
        if (!zrtool::Given(value, "A target must be specified\n")) return 0;
        targetDir = value;
        return 1;
      default: return RefuseWithUsage("");
    }
  });
  if (read == 0) return 0;
  if (!have_command) RefuseWithUsage("Command not specified\n");
  if (!OpenFile(zradm_set_error_fd, errorFileSet, errorFile, "MigrateError",
                texts->no_error_file, "  Opening error file %s\n"))
    return 0;
  if (!OpenFile(zradm_set_mapping_fd, mappingFileSet, mappingFile, "MigrateMapping",
                texts->no_mapping_file, "  Opening mapping file %s\n"))
    return 0;
  dbOnlyFlag = true;
  return have_command ? 1 : 0;
}

int zr_process_command(void) {
  if (!zradm_new_ldap(zradm)) {
    printf("Problem newing ldap connection\n");
    fflush(stdout);
    return 0;
  }
  zradm_set_ldap_cld_migration(zradm);
  int ok = zradm_cldvd_create_hashtable(zradm);
  if (ok) {
    printf("  Opening default DB\n");
    fflush(stdout);
    dbut_OpenDBdir(dbut, 0, nullptr);
    printf("  Opening target DB\n");
    fflush(stdout);
    ok = dbut_cldvd_migrate_open_target(dbut, targetDir.empty() ? nullptr : targetDir.c_str());
  }
  if (ok) ok = zradm_update_mapping_information(zradm);
  if (ok) {
    printf("\n--- (STEP 1) ---\n%s\n", ldapOnlyFlag ? texts->step_ldap : texts->step_no_ldap);
    fflush(stdout);
    if (ldapOnlyFlag && zradm_rename_in_ldap(zradm) != 0) ok = 0;
  }
  if (ok && dbOnlyFlag) {
    printf("\n--- (STEP 2) ---\n%s\n", texts->step_db);
    fflush(stdout);
    ok = zradm_rename_all(zradm, dbut);
    // The database layer prints its own line of success or error.
    if (ok)
      ok = dbut_rename(dbut, reinterpret_cast<struct hashtable_s*>(zradm_cldvd_get_hashtable(zradm)),
                       texts->renaming);
  }
  zradm_free_ldap(zradm);
  return ok;
}

int zr_uninit(void) {
  zradm_vdomain_uninit(zradm);
  zrtool::ReleaseStore(&dbut);
  return 1;
}

void zr_usage(void) {
  zradm_fprintf(zradm, fd_stdout, "%s", texts->title);
  texts->synopsis(progname);
  for (const char* const* line = texts->options; *line != nullptr; line++)
    zradm_fprintf(zradm, fd_stdout, "%s", *line);
  for (const char* const* line = texts->examples; *line != nullptr; line++)
    zradm_fprintf(zradm, fd_stdout, "%s", *line);
}

}  // extern "C"
