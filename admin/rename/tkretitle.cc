// tkretitle: renames calendar ids after a mapping file, in the calendar database and,
// with LDAP, in the directory.
#include "rename_tool.h"
#include "zradmin.h"

namespace {

void Synopsis(const char* program) {
  zradm_fprintf(zradm, fd_stdout,
                "\n%s [-t DestinationDB] [-c ConfigFile] [-e ErrorFile] [-m MappingFile]\n", program);
  zradm_fprintf(zradm, fd_stdout, "         rename [DB|LDAP]\n");
}

const char* const kOptionLines[] = {
    " -t Destination DB, default MigratedDB\n", " -c Config File   , default ovk.conf\n",
    " -e Error File    , default MigrateError\n", " -m Mapping File  , default MigrateMapping\n",
    " [DB|LDAP]        , default DB\n", nullptr};
const char* const kExamples[] = {" tkretitle rename\n", " tkretitle rename LDAP\n", nullptr};

const zrrename::Texts kTexts = {
    "rename",
    "Rename Tool\n",
    Synopsis,
    kOptionLines,
    kExamples,
    "Unable to open MigrateError\n",
    "Unable to open MigrateMapping\n",
    "Unable to open %s\n",
    "Renaming entries in LDAP",
    "Not renaming entries in LDAP",
    "Renaming entries in calprops DB",
    1,
};

}  // namespace

extern "C" OVK_EXPORT int c_main(int argc, char** argv) {
  return zrrename::Main(argc, argv, "tkretitle", kTexts);
}
