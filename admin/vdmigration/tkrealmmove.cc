// tkrealmmove: moves calendar ids into their hosted-domain form after a mapping file,
// in the calendar database and, with LDAP, in the directory.
#include "rename_tool.h"
#include "zradmin.h"

namespace {

void Synopsis(const char* program) {
  zradm_fprintf(zradm, fd_stdout,
                "\n%s [-t DestinationDB] [-c ConfigFile] [-e ErrorFile] [-m MappingFile] migrate [DB | LDAP]\n",
                program);
}

const char* const kOptionLines[] = {
    " -m Mapping File  , (input) default MigrateMapping\n",
    " -c Config File   , (input) default ovk.conf\n",
    " -t Destination DB, (output) default MigratedDB\n",
    " -e Error File    , (output) default MigrateError\n",
    " [DB|LDAP]        , DB or LDAP migration flag, default DB\n", nullptr};
const char* const kExamples[] = {" tkrealmmove migrate\n", " tkrealmmove migrate LDAP\n",
                                 " tkrealmmove -t targetDB -e errorFile -m mappingFile migrate\n\n",
                                 nullptr};

const zrrename::Texts kTexts = {
    "migrate",
    "Virtual Domain Migration Tool\n",
    Synopsis,
    kOptionLines,
    kExamples,
    "\nUnable to open MigrateError, exiting.\n",
    "\nUnable to open MigrateMapping, exiting.\n",
    "\nUnable to open %s, exiting.\n",
    "Migrating entries in LDAP",
    "Not migrating entries in LDAP",
    "Migrating entries in calprops DB",
    0,
};

}  // namespace

extern "C" OVK_EXPORT int c_main(int argc, char** argv) {
  return zrrename::Main(argc, argv, "tkrealmmove", kTexts);
}
