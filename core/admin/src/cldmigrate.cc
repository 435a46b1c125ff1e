// Calendar-lookup migration of the directory: one held calendar at a time, its
// calendar id brought into owner form, its owner's owned list, its resource entry and
// the DWP host of the entries; and the subscription pass that rewrites a user's
// references through the mapping table. A dry-run file makes it report only.
#include <ldap.h>
#include <plhash.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "caldb_records.h"
#include "config.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "internal/ldfilter.h"
#include "ldappool.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_migrate.h"
#include "zradm_vdomain.h"

namespace {

using zradm::BuildFilter;

class Migration {
 public:
  explicit Migration(zradm_handle* z) : z_(z), cp_(z->calprops), dry_(z->dryrun_fd) {}

  int Run();

 private:
  template <class... A>
  void Dry(const char* format, A... args) {
    if (dry_ != nullptr) PR_fprintf(dry_, format, args...);
  }
  template <class... A>
  void To(PRFileDesc* fd, const char* format, A... args) {
    if (fd != nullptr) PR_fprintf(fd, format, args...);
  }

  // Searches the base DN's subtree; the first entry's DN and the values of attribute.
  // -1 on a failure (reported), 0 none, 1 found.
  int Find(const std::string& filter, const char* attribute, std::string* dn,
           std::vector<std::string>* values);
  bool UserExists(const char* uid);
  void Rename(const std::string& old_id, const std::string& new_id);
  int UserCalendar();
  int ResourceCalendar();
  int SubscriptionPass();
  void AddHost();
  bool Recreate(const char* dn, const std::string& common, const std::string& new_id);

  zradm_handle* z_;
  CALDB_CALPROPS* cp_;
  PRFileDesc* dry_;
};

int Migration::Find(const std::string& filter, const char* attribute, std::string* dn,
                    std::vector<std::string>* values) {
  const char* attrs[] = {attribute, nullptr};
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z_->ldap_pool, z_->ldap_basedn, LDAP_SCOPE_SUBTREE,
                               filter.c_str(), attribute != nullptr ? const_cast<char**>(attrs) : nullptr,
                               0, nullptr, nullptr, nullptr, 0, &result.msg);
  if (rc == LDAP_NO_SUCH_OBJECT) return 0;
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z_, rc);
    return -1;
  }
  int count = 0;
  if (LdPool_Count_Entries(result.msg, &count) != LDAP_SUCCESS) {
    zradm_error_ldap(z_, -1);
    return -1;
  }
  LDAPMessage* entry = nullptr;
  if (count == 0 || LdPool_First_Entry(result.msg, &entry) != LDAP_SUCCESS || entry == nullptr)
    return 0;
  if (dn != nullptr) {
    zradm::Dn found;
    LdPool_Get_DN(entry, &found.text);
    *dn = found.text != nullptr ? found.text : "";
  }
  if (values != nullptr && attribute != nullptr) {
    zradm::Values list;
    LdPool_Get_Values(entry, attribute, &list.list);
    for (int i = 0; list.list != nullptr && list.list[i] != nullptr; i++)
      values->push_back(list.list[i]);
  }
  return 1;
}

bool Migration::UserExists(const char* uid) {
  std::string filter;
  if (uid == nullptr || !BuildFilter(&filter, "(uid=%s)", {uid})) return false;
  return Find(filter, nullptr, nullptr, nullptr) == 1;
}

void Migration::Rename(const std::string& old_id, const std::string& new_id) {
  std::string mapped = new_id + "$";
  free(cp_->calid);
  cp_->calid = strdup(new_id.c_str());
  zradm_cldvd_create_hashtable(z_);
  PLHashTable* table = z_->mapping;
  PLHashEntry** hep = PL_HashTableRawLookup(table, PL_HashString(old_id.c_str()), old_id.c_str());
  if (hep != nullptr && *hep != nullptr) {
    free((*hep)->value);
    (*hep)->value = strdup(mapped.c_str());
  } else {
    PL_HashTableAdd(table, strdup(old_id.c_str()), strdup(mapped.c_str()));
  }
  Dry("  Old calid = %s New calid = %s\n", old_id.c_str(), mapped.c_str());
  To(z_->mapping_fd, "Old calid = %s New calid = %s\n", old_id.c_str(), mapped.c_str());
}

void Migration::AddHost() {
  const char* host = z_->entry_dwphost;
  if (host == nullptr) return;
  if (dry_ != nullptr) {
    Dry("  Updating %s %s\n", "ovkDWPHost", host);
    return;
  }
  zradm_attr_ldapNew(z_, "ovkDWPHost", host, 1);
}

// The DN a resource entry named by its common name is created at.
std::string ResourceDn(const zradm_handle* z, const std::string& common) {
  const char* people = zradm_get_peopleBaseDn();
  const char* base = people != nullptr ? people : z->ldap_basedn;
  return "cn=" + ldappool::EscapeDnValue(common) + "," + (base != nullptr ? base : "");
}

bool SameDn(const char* a, const std::string& b) {
  char* na = nullptr;
  char* nb = nullptr;
  bool same = ldap_dn_normalize(a, LDAP_DN_FORMAT_LDAP, &na, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS &&
              ldap_dn_normalize(b.c_str(), LDAP_DN_FORMAT_LDAP, &nb, LDAP_DN_FORMAT_LDAPV3) ==
                  LDAP_SUCCESS &&
              strcasecmp(na, nb) == 0;
  ldap_memfree(na);
  ldap_memfree(nb);
  return same;
}

std::string Underscored(std::string id) {
  for (char& c : id)
    if (c == ':') c = '_';
  return id;
}

// The resource entry at dn made anew under the new calendar id: the new entry is
// created before the old one is deleted, so a failed creation leaves the old entry;
// an entry whose name stays is given the new id in place.
bool Migration::Recreate(const char* dn, const std::string& common, const std::string& new_id) {
  if (SameDn(dn, ResourceDn(z_, common))) {
    zradm::ModList mods;
    mods.Add(LDAP_MOD_REPLACE, "ovkCalendar", {new_id});
    int rc = LdPool_Modify_S(z_->ldap_pool, dn, mods.get());
    if (rc != LDAP_SUCCESS) {
      zradm_error_ldap(z_, rc);
      return false;
    }
    return true;
  }
  if (zradm_create_resource_ldap(z_) == 0) return false;
  return zradm_delete_ldap(z_, dn) != 0;
}

int Migration::UserCalendar() {
  const std::string old_id = cp_->calid;
  const char* display = cp_->name != nullptr ? cp_->name : "";
  Dry("\nProcessing USER Entry %s ...\n", old_id.c_str());
  const char* anonymous =
      config_get_string(config_getdefaultcache(), "calstore.anonymous.calid", "anonymous");
  if (anonymous != nullptr && old_id == anonymous) {
    Dry("  No action taken for %s\n", old_id.c_str());
    Dry("SUCCESS\n");
    return 1;
  }
  std::string owner;
  bool kept = UserExists(old_id.c_str());
  int result = 2;
  if (kept) {
    owner = old_id;
  } else {
    Dry("  %s not found in LDAP\n", old_id.c_str());
    bool resolved = false;
    if (cp_->primaryowner != nullptr) {
      owner = cp_->primaryowner;
      Dry("  Checking if primary owner %s is in LDAP\n", owner.c_str());
      resolved = UserExists(owner.c_str());
    }
    // A primary owner without an entry gives way to the calendar owner, as a missing
    // one does.
    if (!resolved) {
      owner = z_->calendar_owner != nullptr ? z_->calendar_owner : "";
      Dry("  Setting owner to *** %s ***\n", owner.c_str());
      Dry("  Checking if %s is in LDAP\n", owner.c_str());
      resolved = UserExists(owner.c_str());
      if (resolved) {
        free(cp_->primaryowner);
        cp_->primaryowner = strdup(owner.c_str());
      }
    }
    if (!resolved) {
      To(z_->error_fd, "  Unable to resolve in LDAP, calid = %s, owner = %s\n", old_id.c_str(),
         owner.c_str());
      Dry("  Unable to resolve in LDAP, calid = %s, owner = %s\n", old_id.c_str(), owner.c_str());
      Dry("FAIL\n");
      return 0;
    }
    size_t colon = old_id.find(':');
    if (colon == std::string::npos) {
      Rename(old_id, owner + ":" + old_id);
      result = 1;
    } else if (old_id.compare(0, colon, owner) == 0) {
      kept = true;
    } else {
      Rename(old_id, owner + ":" + Underscored(old_id));
      result = 1;
    }
  }
  std::string value = std::string(cp_->calid) + "$" + display;
  Dry("  For %s, updating ovkCalendarOwned with %s\n", owner.c_str(), value.c_str());
  zradm::PutInList(z_, owner.c_str(), "ovkCalendarOwned", old_id, value, dry_ == nullptr);
  zradm_set_user(z_, 1, owner.c_str());
  z_->ldap_kind = 1;
  AddHost();
  return result;
}

int Migration::ResourceCalendar() {
  const std::string old_id = cp_->calid;
  const char* display = cp_->name != nullptr ? cp_->name : "";
  Dry("\nProcessing RESOURCE Entry %s ...\n", old_id.c_str());
  std::string filter;
  if (!BuildFilter(&filter, "(ovkCalendar=%s)", {old_id.c_str()})) return 0;
  std::vector<std::string> cn;
  int found = Find(filter, "cn", nullptr, &cn);
  if (found < 0) return 0;
  if (found == 1) {
    Dry("  Resource %s in LDAP\n", old_id.c_str());
    zradm_set_cn_ldap(z_, cn.empty() ? nullptr : cn[0].c_str());
    z_->ldap_kind = 0;
  } else {
    Dry("  %s not found in LDAP\n", old_id.c_str());
  }
  std::string owner = cp_->primaryowner != nullptr ? cp_->primaryowner : "";
  bool owner_ok = false;
  if (cp_->primaryowner == nullptr) {
    Dry("  Primary owner not in DB\n");
  } else {
    Dry("  Checking if primary owner %s is in LDAP\n", owner.c_str());
    owner_ok = UserExists(owner.c_str());
    Dry(owner_ok ? "  Primary owner %s in LDAP\n" : "  Primary owner %s not in LDAP\n",
        owner.c_str());
  }
  if (!owner_ok) {
    owner = z_->resource_owner != nullptr ? z_->resource_owner : "";
    Dry("  %s has no owner, setting owner to *** %s ***\n", old_id.c_str(), owner.c_str());
    free(cp_->primaryowner);
    cp_->primaryowner = strdup(owner.c_str());
  }
  int result = 2;
  if (old_id.find(':') != std::string::npos) {
    Rename(old_id, Underscored(old_id));
    result = 1;
  }
  const std::string new_id = cp_->calid;
  if (found == 1 && result == 1) {
    PR_fprintf(PR_GetSpecialFD(PR_StandardOutput), "For calid %s New calid is %s\n",
               old_id.c_str(), new_id.c_str());
    zradm_set_calid_ldap(z_, old_id.c_str());
    char* dn = nullptr;
    int rc = zradm_get_dn_ldap(z_, &dn, 1);
    if (rc != 0 || dn == nullptr) {
      free(dn);
      PR_fprintf(PR_GetSpecialFD(PR_StandardOutput),
                 rc == 1 ? "Should not be here! Error=123\n" : "Should not be here! Error=456\n");
      return 0;
    }
    std::string common = z_->entry_cn != nullptr ? z_->entry_cn : "";
    PR_fprintf(PR_GetSpecialFD(PR_StandardOutput), "CN %s\n", common.c_str());
    common = Underscored(common);
    if (dry_ == nullptr) {
      // The entry made anew keeps the old one's mail address.
      std::vector<std::string> mail;
      if (Find(filter, "mail", nullptr, &mail) == 1 && !mail.empty())
        zradm_set_email_ldap(z_, mail[0].c_str());
      zradm_set_create_ldap(z_, 1);
      zradm_set_cn_ldap(z_, common.c_str());
      zradm_set_calid_ldap(z_, new_id.c_str());
      if (!Recreate(dn, common, new_id)) {
        free(dn);
        return 0;
      }
    }
    free(dn);
  } else if (found == 1) {
    if (dry_ != nullptr)
      Dry("  Updating uid in %s\n", old_id.c_str());
    else {
      zradm_set_calid_ldap(z_, old_id.c_str());
      zradm_attr_ldapNew(z_, "uid", old_id.c_str(), 1);
    }
  } else {
    Dry("  Creating resource %s\n", new_id.c_str());
    if (dry_ == nullptr) {
      zradm_set_create_ldap(z_, 1);
      zradm_set_calid_ldap(z_, new_id.c_str());
      zradm_set_cn_ldap(z_, new_id.c_str());
      if (zradm_create_resource_ldap(z_) == 0) return 0;
    }
  }
  std::string value = new_id + "$" + display;
  if (zradm::PutInList(z_, owner.c_str(), "ovkCalendarOwned", old_id, value, dry_ == nullptr) == 0)
    Dry("FAIL\n");
  zradm_set_calid_ldap(z_, new_id.c_str());
  z_->ldap_kind = 0;
  AddHost();
  return result;
}

// The mapped text of a calendar id ("new$"), or NULL.
const char* Mapped(PLHashTable* table, const std::string& id) {
  if (table == nullptr) return nullptr;
  return static_cast<const char*>(PL_HashTableLookup(table, id.c_str()));
}

std::string WithoutDollar(const char* mapped) {
  std::string s = mapped;
  if (!s.empty() && s.back() == '$') s.pop_back();
  return s;
}

int Migration::SubscriptionPass() {
  const char* calid = cp_->calid;
  std::string filter;
  if (!BuildFilter(&filter, "(uid=%s)", {calid})) return 0;
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z_->ldap_pool, z_->ldap_basedn, LDAP_SCOPE_SUBTREE, filter.c_str(),
                               nullptr, 0, nullptr, nullptr, nullptr, 0, &result.msg);
  if (rc != LDAP_SUCCESS) {
    if (dry_ != nullptr)
      Dry("LDAP error %d: %s\n", rc, ldap_err2string(rc));
    else
      zradm_fprintf(z_, z_->err, "LDAP error %d: %s\n", rc, ldap_err2string(rc));
    return 0;
  }
  LDAPMessage* entry = nullptr;
  if (LdPool_First_Entry(result.msg, &entry) != LDAP_SUCCESS || entry == nullptr) return 0;
  zradm::Dn dn;
  if (LdPool_Get_DN(entry, &dn.text) != LDAP_SUCCESS || dn.text == nullptr) {
    zradm_fprintf(z_, z_->err, "Could not get dn for %s\n", calid);
    return 0;
  }
  PLHashTable* table = z_->mapping;
  struct Change {
    const char* attribute;
    std::vector<std::string> values;
  };
  std::vector<Change> changes;
  auto values_of = [&](const char* attribute) {
    std::vector<std::string> out;
    zradm::Values list;
    LdPool_Get_Values(entry, attribute, &list.list);
    for (int i = 0; list.list != nullptr && list.list[i] != nullptr; i++) out.push_back(list.list[i]);
    return out;
  };
  for (const char* attribute : {"ovkSubscribed", "ovkFreeBusy"}) {
    bool subscribed = strcmp(attribute, "ovkSubscribed") == 0;
    std::vector<std::string> values = values_of(attribute);
    bool changed = false;
    for (std::string& v : values) {
      size_t dollar = v.find('$');
      const char* mapped = Mapped(table, v.substr(0, dollar));
      if (mapped == nullptr) continue;
      std::string now = subscribed ? std::string(mapped) + (dollar != std::string::npos ? v.substr(dollar + 1) : "")
                                   : WithoutDollar(mapped);
      Dry(subscribed ? "  For %s, updating ovkSubscribed %s with %s\n"
                     : "  For %s, updating ovkFreeBusy %s with %s\n",
          calid, v.c_str(), now.c_str());
      v = now;
      changed = true;
    }
    if (changed) changes.push_back({attribute, values});
  }
  std::vector<std::string> cal = values_of("ovkCalendar");
  if (!cal.empty()) {
    if (const char* mapped = Mapped(table, cal[0])) {
      std::string now = WithoutDollar(mapped);
      Dry("  For %s, updating ovkCalendar %s with %s\n", calid, cal[0].c_str(), now.c_str());
      changes.push_back({"ovkCalendar", {now}});
    }
  }
  std::vector<std::string> sets = values_of("ovkSet");
  bool sets_changed = false;
  for (std::string& v : sets) {
    size_t start = v.find("calendar=");
    if (start == std::string::npos) continue;
    start += strlen("calendar=");
    size_t end = v.find("$tzmode=", start);
    if (end == std::string::npos) end = v.size();
    std::string list = v.substr(start, end - start);
    std::string rebuilt;
    size_t i = 0;
    while (i <= list.size()) {
      size_t semi = list.find(';', i);
      if (semi == std::string::npos) semi = list.size();
      std::string item = list.substr(i, semi - i);
      if (!item.empty()) {
        if (const char* mapped = Mapped(table, item)) {
          item = WithoutDollar(mapped);
          sets_changed = true;
        }
        if (!rebuilt.empty()) rebuilt += ";";
        rebuilt += item;
      }
      i = semi + 1;
    }
    v = v.substr(0, start) + rebuilt + v.substr(end);
  }
  if (sets_changed) {
    Dry("  For %s, updating ovkSet\n", calid);
    changes.push_back({"ovkSet", sets});
  }
  if (dry_ != nullptr) return 0;
  for (Change& c : changes) {
    zradm::ModList mods;
    mods.Add(LDAP_MOD_REPLACE, c.attribute, c.values);
    rc = LdPool_Modify_S(z_->ldap_pool, dn.text, mods.get());
    if (rc != LDAP_SUCCESS && rc != LDAP_TYPE_OR_VALUE_EXISTS)
      zradm_fprintf(z_, z_->err, "LDAP error %d: %s\n", rc, ldap_err2string(rc));
  }
  return 0;
}

int Migration::Run() {
  if (cp_ == nullptr || cp_->calid == nullptr) return 0;
  if (z_->ovksubscribed == 0) return SubscriptionPass();
  unsigned int count = z_->calendar_count;
  if (count % 250 == 0) {
    zradm_fprintf(z_, z_->out, "Processing entry number -> %d\n", static_cast<int>(count));
    Dry("\n*** Processing entry number -> %d ***\n", static_cast<int>(count));
  }
  if ((cp_->access & CALDB_CALPROPS_RESOURCE) == 0) {
    std::string filter;
    if (!BuildFilter(&filter, "(&(objectclass=ovkCalendarResource)(ovkCalendar=%s))",
                     {cp_->calid}))
      return 0;
    std::vector<std::string> cn;
    int found = Find(filter, "cn", nullptr, &cn);
    if (found < 0) return 0;
    if (found == 1) {
      cp_->access |= CALDB_CALPROPS_RESOURCE;
      zradm_set_cn_ldap(z_, cn.empty() ? nullptr : cn[0].c_str());
      z_->ldap_kind = 0;
    } else {
      zradm_set_cn_ldap(z_, nullptr);
    }
  }
  return (cp_->access & CALDB_CALPROPS_RESOURCE) != 0 ? ResourceCalendar() : UserCalendar();
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_ldap_cld_migration(zradm_handle* z) { return Migration(z).Run(); }

}  // extern "C"
