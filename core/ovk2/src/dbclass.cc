// The reader class: each method forwards to the C function of its operation.
#include "calmd5.h"
#include "ovk2db.h"

ovk2BerkeleyDatabase::ovk2BerkeleyDatabase() = default;
// Destroying a reader does not call CloseDB. The open database lives in the global gCalDB, which
// instances share, so whoever opened it must close it explicitly.
ovk2BerkeleyDatabase::~ovk2BerkeleyDatabase() = default;

// Hands out the address of the global itself, not a copy: its handles change under the caller when
// the database is opened or closed, and it must not be freed.
oVK2_CALDB* ovk2BerkeleyDatabase::GetCalDB() { return &gCalDB; }
// Blocks until the service threads have ended and then removes the working copy.
int ovk2BerkeleyDatabase::CloseDB() { return ovk2_pvt_CloseDB(); }

int ovk2BerkeleyDatabase::ReadEvent(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                    unsigned flags, oVK2_VEVENT** out) {
  return ovk2_pvt_ReadEvent(calprops, uid, rid, flags, out);
}

int ovk2BerkeleyDatabase::ReadEventListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                               unsigned flags, array_t** out) {
  return ovk2_pvt_ReadEventListByRange(calprops, start, end, flags, out);
}

int ovk2BerkeleyDatabase::ReadCalProps(const char* calid, oVK2_CALPROPS** out) {
  return ovk2_pvt_ReadCalProps(calid, out);
}

int ovk2BerkeleyDatabase::ScanCalProps(array_t** out, unsigned maximum, void* argument,
                                       ovk2_CalPropsFilter filter) {
  return ovk2_pvt_ScanCalProps(out, maximum, argument, filter);
}

int ovk2BerkeleyDatabase::SearchCalProps(const char* pattern, unsigned attributes, unsigned mode,
                                         unsigned maximum, array_t** out) {
  return ovk2_pvt_SearchCalProps(pattern, attributes, mode, maximum, out);
}

// For a caller that already holds the raw record. There are no calendar properties to pass on, so
// the leading argument of the C function is null.
int ovk2BerkeleyDatabase::ReadEventCore(DBT* key, DBT* value, unsigned flags, oVK2_VEVENT** out) {
  return ovk2_pvt_ReadEventCore(nullptr, key, value, flags, out);
}

// Passes null in the leading place, as ReadEventCore does.
int ovk2BerkeleyDatabase::ReadToDoCore(DBT* key, DBT* value, unsigned flags, oVK2_VTODO** out) {
  return ovk2_pvt_ReadToDoCore(nullptr, key, value, flags, out);
}

int ovk2BerkeleyDatabase::ReadToDo(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                   unsigned flags, oVK2_VTODO** out) {
  return ovk2_pvt_ReadToDo(calprops, uid, rid, flags, out);
}

int ovk2BerkeleyDatabase::ReadToDoListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                              unsigned flags, array_t** out) {
  return ovk2_pvt_ReadToDoListByRange(calprops, start, end, flags, out);
}

// A null home selects the configured directory. With recovery bits in flags the call runs recovery
// and returns with no database open.
int ovk2BerkeleyDatabase::OpenDB(unsigned threads, unsigned flags, const char* home) {
  return ovk2_pvt_OpenDB(threads, flags, home);
}

// The text is cut to size bytes including its terminator; a version file without an entry gives an
// empty string.
int ovk2BerkeleyDatabase::GetDBVersion(char* buffer, unsigned size) {
  return ovk2_pvt_GetDBVersion(buffer, size);
}

// The bits choose what is gathered; fields not asked for are set to 0.
int ovk2BerkeleyDatabase::GetStats(oVK2_DB_STATISTICS* stats, unsigned bits) {
  return ovk2_pvt_GetStats(stats, bits);
}

// Returns 2 when no alarm thread runs, otherwise waits for the threads to end.
int ovk2BerkeleyDatabase::StopServerAlarmDispatch() { return ovk2_pvt_StopServerAlarmDispatch(); }

// The generator writes raw bytes, so guid must point to a whole CALDB_GUID.
void ovk2BerkeleyDatabase::GenerateGUID(CALDB_GUID* guid) {
  cal_GenerateGUID(reinterpret_cast<unsigned char*>(guid));
}

int ovk2BerkeleyDatabase::FreeCalProps(oVK2_CALPROPS** c) { return ovk2_pvt_FreeCalProps(c); }
int ovk2BerkeleyDatabase::FreeEvent(oVK2_VEVENT** e) { return ovk2_pvt_FreeEvent(e); }
int ovk2BerkeleyDatabase::FreeToDo(oVK2_VTODO** t) { return ovk2_pvt_FreeToDo(t); }
int ovk2BerkeleyDatabase::FreeOrganizer(oVK2_ORGANIZER** o) { return ovk2_pvt_FreeOrganizer(o); }
int ovk2BerkeleyDatabase::FreeAttendee(oVK2_ATTENDEE** a) { return ovk2_pvt_FreeAttendee(a); }
int ovk2BerkeleyDatabase::FreeCalPropsList(array_t** l) { return ovk2_pvt_FreeCalPropsList(l); }
int ovk2BerkeleyDatabase::FreeToDoList(array_t** l) { return ovk2_pvt_FreeToDoList(l); }
int ovk2BerkeleyDatabase::FreeEventList(array_t** l) { return ovk2_pvt_FreeEventList(l); }
