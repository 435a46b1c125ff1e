// The administration context's record, in the order of its fields.
#pragma once

#include <prio.h>
#include <time.h>

#include "array.h"
#include "zradm.h"

struct LdPoolCtx;
struct PRMonitor;
struct ovkDirectory;

// What the last read of a directory entry found (the presence flags in their order).
struct zradm_entry_state {
  int calendar_class;
  int calendar_id;
  int service_access;
  int http_allowed;
  int preferred_host;
  int default_set;
  int set;
  int subscribed;
  int freebusy;
  int first_day;
  int timezone;
  int dwp_host;
  int calendar_owned;
  int status;
};

struct zradm_handle {
  int verbose;
  int quiet;
  int mode;
  int ldapobject;
  int object;
  void* http_client;
  void* http_dispatcher;
  PRMonitor* http_start_monitor;
  char* host;         // selector 1
  char* selector2;    // selector 2
  char* service;      // selector 3
  char* rada_domain;  // selector 4
  int admin_port;     // selector 5
  char* ldap_host;
  char* ldap_binddn;
  char* ldap_passwd;
  int ldap_port;
  char* server_host;
  char* server_admin;
  char* server_passwd;
  int server_port;
  int ntservice;
  char* user_id;
  char* client_address;
  char* session_id;
  char* hosted_domain;
  LdPoolCtx* ldap_pool;
  void* ldap_result;
  void* ldap_entry;
  char* ldap_basedn;
  char* dcroot;
  char* dwp_hosttable_basedn;
  int ldap_kind;  // directory entry kind: 0 resource, 1 user
  int ldap_domain_flag;
  int ldap_dwp_mode;
  int ldap_schema;
  char* entry_calid;
  char* entry_preflang;
  char* entry_cn;
  char* entry_mail;
  char* entry_givenname;
  char* entry_surname;
  char* entry_password;
  char* entry_dwphost;
  int ldap_create;  // 1 names new resource entries by common name
  char* entry_domain_names;
  char* entry_partition;
  zradm_entry_state state;
  char* calid;
  char* owner;
  char* owner_full_name;
  char* charset;
  char* langcode;
  char* email;
  char* name;
  char* description;
  int dbook_given;
  int dbook;
  int all_owners;
  int aces_given;
  int aces_empty;
  char* ace_text;
  array_t* aces;
  array_t* categories;
  array_t* others;
  struct CALDB_CALPROPS* calprops;
  int comp_type;
  time_t starttime;
  time_t endtime;
  time_t sched_starttime;
  time_t sched_endtime;
  time_t sched_scheduletime;
  unsigned int sched_offset;
  unsigned int sched_listcount;
  unsigned int sched_startposition;
  time_t sched_recurid;
  unsigned int sched_sequence;
  char* sched_uid;
  long sched_listed;  // entries the last listing printed
  unsigned int calendar_count;
  unsigned int event_count;
  unsigned int task_count;
  int plugin_type;
  void* out;
  void* err;
  int output_mode;
  ovkDirectory* vd_directory;
  char* vd_domain;
  char* vd_username;
  char* vd_resourcename;
  int vd_switch;
  int vd_basedn_override;
  int ldap_cld;
  int dwp_enabled;
  char* resource_owner;
  char* calendar_owner;
  int ldap_cld_migration;
  PLHashTable* mapping;
  int ovksubscribed;
  PRFileDesc* error_fd;
  PRFileDesc* dryrun_fd;
  PRFileDesc* mapping_fd;
  char* mapping_path;
  PRFileDesc* config_fd;
  char* config_path;
  int dwp_mode;
};
