// The run shared by tkretitle and tkrealmmove: renaming calendar ids after a mapping
// file in the calendar database and, on request, in the directory. The twins differ
// only in their texts.
#pragma once

namespace zrrename {

struct Texts {
  const char* command;           // "rename"
  const char* title;             // usage title line
  void (*synopsis)(const char*);  // usage synopsis with the program name
  const char* const* options;    // usage option lines, NULL-terminated
  const char* const* examples;   // usage example lines, NULL-terminated
  const char* no_error_file;     // the default error file not opened
  const char* no_mapping_file;   // the default mapping file not opened
  const char* no_file;           // a named file not opened ("%s")
  const char* step_ldap;         // "Renaming entries in LDAP"
  const char* step_no_ldap;      // "Not renaming entries in LDAP"
  const char* step_db;           // "Renaming entries in calprops DB"
  int renaming;                  // the database layer's flag: 1 renaming, 0 migrating
};

// The whole run of the tool: its exit status.
int Main(int argc, char** argv, const char* builtin, const Texts& texts);

}  // namespace zrrename
