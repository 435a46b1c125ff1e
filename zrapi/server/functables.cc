// The framework's slot functions: each takes its table first and calls the typed
// interface's method of the same name with the remaining arguments unchanged.

#include <cstring>

#include "internal/addonhost_internal.h"
#include "zrapi_plugin.h"

namespace addonhost {
namespace {

// Forward<&Iface::Method>::To<Table> is a slot that forwards to Method and returns
// its result; ::Void<Table> drops the result for slots that return nothing. The
// slot types are checked against the table's members where they are assigned.
template <auto M>
struct Forward;

template <class I, class R, class... A, R (I::*M)(A...)>
struct Forward<M> {
  template <class T>
  static R To(T* t, A... a) {
    return (t->plugin->*M)(a...);
  }
  template <class T>
  static void Void(T* t, A... a) {
    (void)(t->plugin->*M)(a...);
  }
};

int AuthLogin(AuthFuncs* t, const char* user, const char* password, int* decided) {
  return t->plugin->Login(user, password, decided) == ZRAPI_AUTH_LOGIN_OK ? 0 : 1;
}
int AuthLogout(AuthFuncs* t, const char* user, int* decided) {
  return t->plugin->Logout(user, decided) == ZRAPI_AUTH_LOGOUT_OK ? 0 : 1;
}
int AuthVerifyUserExists(AuthFuncs* t, const char* user, int* decided) {
  return t->plugin->VerifyUserExists(user, decided) == ZRAPI_AUTH_USER_OK ? 0 : 1;
}
int AuthChangePassword(AuthFuncs* t, const char* user, const char* old_password,
                       const char* new_password, int* decided) {
  return t->plugin->ChangePassword(user, old_password, new_password, decided) ==
                 ZRAPI_AUTH_USER_OK
             ? 0
             : 1;
}

void UserGetAttribute(UserFuncs* t, const char* user, const char* name, char** value,
                      int* taken) {
  // A plug-in that answers nothing leaves the caller with NULL, not stale data.
  if (value) *value = nullptr;
  (void)t->plugin->GetAttribute(user, name, value, taken);
}

void FillAuth(AuthFuncs& t) {
  t.login = AuthLogin;
  t.logout = AuthLogout;
  t.verifyuserexists = AuthVerifyUserExists;
  t.changepassword = AuthChangePassword;
}

void FillUser(UserFuncs& t) {
  using I = zrIUserAttributes;
  t.get_attribute = UserGetAttribute;
  t.set_attribute = Forward<&I::SetAttribute>::Void<UserFuncs>;
  t.free_attribute = Forward<&I::FreeAttribute>::Void<UserFuncs>;
  t.search_calendars = Forward<&I::SearchCalendars>::Void<UserFuncs>;
  t.free_search_results = Forward<&I::FreeSearchResults>::Void<UserFuncs>;
}

void FillData(DataFuncs& t) {
  using I = zrIDataTranslator;
  t.translate = Forward<&I::Translate>::Void<DataFuncs>;
  t.get_supported_content_types = Forward<&I::GetSupportedContentTypes>::Void<DataFuncs>;
}

void FillDB(DBFuncs& t) {
  using I = zrICalendarDatabase;
  using T = DBFuncs;
  t.getcaldb = Forward<&I::GetCalDB>::To<T>;
  t.closedb = Forward<&I::CloseDB>::To<T>;
  t.createcalprops = Forward<&I::CreateCalProps>::To<T>;
  t.deletecalprops = Forward<&I::DeleteCalProps>::To<T>;
  t.deletedb = Forward<&I::DeleteDB>::To<T>;
  t.deleteevent = Forward<&I::DeleteEvent>::To<T>;
  t.deletecomponent = Forward<&I::DeleteComponent>::To<T>;
  t.querycomponents = Forward<&I::QueryComponents>::To<T>;
  t.readevent = Forward<&I::ReadEvent>::To<T>;
  t.readcalprops = Forward<&I::ReadCalProps>::To<T>;
  t.freecalprops = Forward<&I::FreeCalProps>::To<T>;
  t.freecalpropslist = Forward<&I::FreeCalPropsList>::To<T>;
  t.newevent = Forward<&I::NewEvent>::To<T>;
  t.newtodo = Forward<&I::NewToDo>::To<T>;
  t.newalarm = Forward<&I::NewAlarm>::To<T>;
  t.newattendee = Forward<&I::NewAttendee>::To<T>;
  t.neworganizer = Forward<&I::NewOrganizer>::To<T>;
  t.freeevent = Forward<&I::FreeEvent>::To<T>;
  t.freeeventlist = Forward<&I::FreeEventList>::To<T>;
  t.freecomponentlist = Forward<&I::FreeComponentList>::To<T>;
  t.freetodo = Forward<&I::FreeToDo>::To<T>;
  t.freetodolist = Forward<&I::FreeToDoList>::To<T>;
  t.freeorganizer = Forward<&I::FreeOrganizer>::To<T>;
  t.freeattendee = Forward<&I::FreeAttendee>::To<T>;
  t.linkevent = Forward<&I::LinkEvent>::To<T>;
  t.startserveralarmdispatch = Forward<&I::StartServerAlarmDispatch>::To<T>;
  t.stopserveralarmdispatch = Forward<&I::StopServerAlarmDispatch>::To<T>;
  t.startserverpurgedeletelogdispatch = Forward<&I::StartServerPurgeDeleteLogDispatch>::To<T>;
  t.stopserverpurgedeletelogdispatch = Forward<&I::StopServerPurgeDeleteLogDispatch>::To<T>;
  t.opendb = Forward<&I::OpenDB>::To<T>;
  t.getdbversion = Forward<&I::GetDBVersion>::To<T>;
  t.getdbpluginversion = Forward<&I::GetDBPluginVersion>::To<T>;
  t.reloadprefs = Forward<&I::ReloadPrefs>::To<T>;
  t.initstatcounts = Forward<&I::InitStatCounts>::To<T>;
  t.getstats = Forward<&I::GetStats>::To<T>;
  t.writecalprops = Forward<&I::WriteCalProps>::To<T>;
  t.writealarmqueue = Forward<&I::WriteAlarmQueue>::To<T>;
  t.writeevent = Forward<&I::WriteEvent>::To<T>;
  t.writecomponent = Forward<&I::WriteComponent>::To<T>;
  t.readcomponent = Forward<&I::ReadComponent>::To<T>;
  t.writegseentry = Forward<&I::WriteGseEntry>::To<T>;
  t.readgseentry = Forward<&I::ReadGseEntry>::To<T>;
  t.deletegseentry = Forward<&I::DeleteGseEntry>::To<T>;
  t.querygseentries = Forward<&I::QueryGseEntries>::To<T>;
  t.eventhash = Forward<&I::EventHash>::To<T>;
  t.generateguid = Forward<&I::GenerateGUID>::To<T>;
  t.scancalprops = Forward<&I::ScanCalProps>::To<T>;
  t.querycalendars = Forward<&I::QueryCalendars>::To<T>;
  t.searchcalprops = Forward<&I::SearchCalProps>::To<T>;
  t.readeventscore = Forward<&I::ReadEventCore>::To<T>;
  t.readtodoscore = Forward<&I::ReadToDoCore>::To<T>;
  t.readdeletelogentry = Forward<&I::ReadDeleteLogEntry>::To<T>;
  t.writedeletelogentry = Forward<&I::WriteDeleteLogEntry>::To<T>;
  t.deletedeletelogentry = Forward<&I::DeleteDeleteLogEntry>::To<T>;
  t.querydeletelogentries = Forward<&I::QueryDeleteLogEntries>::To<T>;
  t.getservertime = Forward<&I::GetServerTime>::To<T>;
  t.deletetodo = Forward<&I::DeleteToDo>::To<T>;
  t.readtodo = Forward<&I::ReadToDo>::To<T>;
  t.linktodo = Forward<&I::LinkToDo>::To<T>;
  t.writetodo = Forward<&I::WriteToDo>::To<T>;
  t.getserializeddata = Forward<&I::GetSerializedData>::To<T>;
  t.deserializecomponent = Forward<&I::DeserializeComponent>::To<T>;
  t.recoverscancomponents = Forward<&I::RecoverScanComponents>::To<T>;
  t.recoverscancalprops = Forward<&I::RecoverScanCalProps>::To<T>;
  t.cldvdmigrate = Forward<&I::CldvdMigrate>::To<T>;
  t.rename = Forward<&I::Rename>::To<T>;
}

void FillCL(CLFuncs& t) {
  using I = zrICalendarLookup;
  using T = CLFuncs;
  t.qualifycalid = Forward<&I::QualifyCalid>::Void<T>;
  t.freecalid = Forward<&I::FreeCalid>::Void<T>;
  t.querytype = Forward<&I::QueryType>::Void<T>;
  t.freetype = Forward<&I::FreeType>::Void<T>;
  t.deletehostnameforcalid = Forward<&I::DeleteHostnameForCalid>::Void<T>;
  t.sethostnameforcalid = Forward<&I::SetHostnameForCalid>::Void<T>;
  t.gethostnameforcalid = Forward<&I::GetHostnameForCalid>::Void<T>;
}

void FillDBT(DBTFuncs& t) {
  using I = zrIDBTranslator;
  t.getsupportedcontenttype = Forward<&I::GetSupportedContentType>::Void<DBTFuncs>;
  t.dbtranslate = Forward<&I::Translate>::Void<DBTFuncs>;
  t.dbtranslatepropfmt = Forward<&I::TranslatePropFmt>::Void<DBTFuncs>;
}

void FillAccess(AccessFuncs& t) {
  t.checkaccess = Forward<&zrIAccessControl::CheckAccess>::To<AccessFuncs>;
}

}  // namespace

void FillFunctions(int type, void* iface, zrapi_plugin_functions* rec) {
  memset(&rec->table, 0, sizeof rec->table);
  rec->type = type;
  // iface is what QueryInterface stored: the typed interface pointer itself.
  switch (type) {
    case ZRAPI_PLUGIN_AUTHENTICATION:
      rec->table.auth.plugin = static_cast<zrIAuthentication*>(iface);
      FillAuth(rec->table.auth);
      break;
    case ZRAPI_PLUGIN_USERPREFS:
      rec->table.user.plugin = static_cast<zrIUserAttributes*>(iface);
      FillUser(rec->table.user);
      break;
    case ZRAPI_PLUGIN_DATATRANSLATOR:
      rec->table.data.plugin = static_cast<zrIDataTranslator*>(iface);
      FillData(rec->table.data);
      break;
    case ZRAPI_PLUGIN_DATABASE:
      rec->table.db.plugin = static_cast<zrICalendarDatabase*>(iface);
      FillDB(rec->table.db);
      break;
    case ZRAPI_PLUGIN_CALENDARLOOKUP:
      rec->table.cl.plugin = static_cast<zrICalendarLookup*>(iface);
      FillCL(rec->table.cl);
      break;
    case ZRAPI_PLUGIN_DBTRANSLATOR:
      rec->table.dbt.plugin = static_cast<zrIDBTranslator*>(iface);
      FillDBT(rec->table.dbt);
      break;
    case ZRAPI_PLUGIN_ACCESSCONTROL:
      rec->table.access.plugin = static_cast<zrIAccessControl*>(iface);
      FillAccess(rec->table.access);
      break;
    default:
      rec->type = ZRAPI_PLUGIN_NONE;
      break;
  }
}

nsISupports* TypedInterface(const zrapi_plugin_functions* rec) {
  switch (rec->type) {
    case ZRAPI_PLUGIN_AUTHENTICATION: return rec->table.auth.plugin;
    case ZRAPI_PLUGIN_USERPREFS: return rec->table.user.plugin;
    case ZRAPI_PLUGIN_DATATRANSLATOR: return rec->table.data.plugin;
    case ZRAPI_PLUGIN_DATABASE: return rec->table.db.plugin;
    case ZRAPI_PLUGIN_CALENDARLOOKUP: return rec->table.cl.plugin;
    case ZRAPI_PLUGIN_DBTRANSLATOR: return rec->table.dbt.plugin;
    case ZRAPI_PLUGIN_ACCESSCONTROL: return rec->table.access.plugin;
    default: return nullptr;
  }
}

}  // namespace addonhost
