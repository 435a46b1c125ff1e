// The import of an uploaded iCalendar file and the export of calendars to the browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "ac_import.h"
#include "calemitter.h"
#include "calfile.h"
#include "calmd5.h"
#include "calparser_time.h"
#include "calstore.h"
#include "formconv.h"
#include "formhandlers.h"

namespace {

constexpr size_t kPathSize = 1024;
constexpr size_t kCalendarListMax = 1023;

bool Digits(const char* text, size_t low, size_t high) {
  size_t n = strlen(text);
  if (n < low || n > high) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// One end of the range: "YYYYMMDD" and the time; false when a part is missing or is
// not a date (a year of four digits, a month and a day of one or two).
bool RangeDate(_CALDICT* args, const char* year_field, const char* month_field,
               const char* day_field, const char* time, std::string* out) {
  const char* year = form_given(args, year_field);
  const char* month = form_given(args, month_field);
  const char* day = form_given(args, day_field);
  if (year == nullptr || month == nullptr || day == nullptr) return false;
  if (!Digits(year, 4, 4) || !Digits(month, 1, 2) || !Digits(day, 1, 2)) return false;
  std::string date = std::string(year) + (strlen(month) == 1 ? "0" : "") + month +
                     (strlen(day) == 1 ? "0" : "") + day;
  int y, m, d, h, mi, s, date_only;
  if (calparser_validate_isodate(date.c_str(), &y, &m, &d, &h, &mi, &s, &date_only) != 0)
    return false;
  *out = date + time;
  return true;
}

// The range of the form; *asked is false for "dr" "all". False when a date is bad.
bool Range(_CALDICT* args, bool* asked, std::string* start, std::string* end) {
  const char* dr = form_given(args, "dr");
  *asked = dr == nullptr || strcmp(dr, "all") != 0;
  if (!*asked) return true;
  bool ok_start = RangeDate(args, "ms_year", "mStart", "ms_day", "T000000", start);
  bool ok_end = RangeDate(args, "me_year", "mEnd", "me_day", "T235959", end);
  return ok_start && ok_end;
}

// True when the body holds no file: the next boundary follows the part's headers.
bool EmptyUpload(const char* body, int length) {
  if (body == nullptr || length <= 0) return true;
  const char* end = body + length;
  const char* p = body;
  for (int feeds = 0; feeds < 3; ++feeds) {
    p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (p == nullptr) return false;
    ++p;
  }
  auto begins = [&](const char* text) {
    size_t n = strlen(text);
    return static_cast<size_t>(end - p) >= n && memcmp(p, text, n) == 0;
  };
  return begins("\r\n------") || begins("\r\n\r\n------");
}

// A session id that can name one directory below "attachments".
bool DirectoryName(const char* id) {
  return id != nullptr && id[0] != '\0' && strchr(id, '/') == nullptr && strcmp(id, ".") != 0 &&
         strcmp(id, "..") != 0;
}

bool WriteFile(const char* path, const char* data) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t left = strlen(data);
  bool ok = true;
  while (left > 0 && ok) {
    ssize_t n = write(fd, data, left);
    if (n <= 0) {
      ok = false;
    } else {
      data += n;
      left -= static_cast<size_t>(n);
    }
  }
  return close(fd) == 0 && ok;
}

int ImportResult(int code, bool named_calendar) {
  switch (code) {
    case 0:
      return IMPORT_FILE_IMPORTED;
    case 35:
      return named_calendar ? IMPORT_FILE_REFUSED : IMPORT_FILE_FAILED;
    default:
      return IMPORT_FILE_FAILED;
  }
}

}  // namespace

extern "C" {

char* make_unique_filename(void) {
  auto* name = static_cast<char*>(calloc(65, 1));
  if (name == nullptr) return nullptr;
  cal_GetGuidString(name, 65);
  return name;
}

int import_file(char* body, int body_length, _CALDICT* arguments, ac_store* store, int,
                const char*, char* file_data, char*, const char* attachment_dir) {
  if (file_data == nullptr) return IMPORT_FILE_NO_DATA;
  if (store == nullptr) return IMPORT_FILE_NO_STORE;
  if (EmptyUpload(body, body_length)) return IMPORT_FILE_NONE;

  const char* id = form_given(arguments, "id");
  char* name = make_unique_filename();
  char directory[kPathSize];
  char path[kPathSize];
  if (attachment_dir == nullptr || !DirectoryName(id) || name == nullptr ||
      snprintf(directory, sizeof directory, "%s/attachments/%s", attachment_dir, id) >=
          static_cast<int>(sizeof directory) ||
      snprintf(path, sizeof path, "%s/%s", directory, name) >= static_cast<int>(sizeof path)) {
    free(name);
    return IMPORT_FILE_FAILED;
  }
  free(name);
  int result = IMPORT_FILE_NONE;
  bool written = calfile_mkdir_recursive(directory) == 0 && WriteFile(path, file_data);
  if (!written) result = IMPORT_FILE_FAILED;

  const char* calendar = form_given(arguments, "calendar");
  const char* format = form_given(arguments, "format");
  bool asked = false;
  std::string start, end;
  if (!Range(arguments, &asked, &start, &end)) result = IMPORT_FILE_BAD_RANGE;
  if (written && result == IMPORT_FILE_NONE) {
    const char* tzid = store->uprefs != nullptr ? store->uprefs->timezone : nullptr;
    int code = ac_import(calendar, asked ? start.c_str() : nullptr, asked ? end.c_str() : nullptr,
                         path, format, store, tzid, FORM_COMPONENT_SOURCE);
    result = ImportResult(code, calendar != nullptr);
  }
  calfile_DeleteFile(path);
  rmdir(directory);
  return result;
}

int export_file(_CALDICT* arguments, ac_store* store, int, protstream* reply, int* no_output,
                const char** content_type) {
  const char* out_type = form_given(arguments, "content-out");
  if (out_type == nullptr) out_type = "text/csv";
  bool desktop = form_given(arguments, "outlook") != nullptr;

  std::string calendars;
  for (int i = 0;; ++i) {
    char field[32];
    snprintf(field, sizeof field, "e_ExportCalid_%d", i);
    const char* calid = form_given(arguments, field);
    if (calid == nullptr) break;
    if (!calendars.empty()) calendars += ';';
    calendars += calid;
  }
  int result = EXPORT_FILE_DONE;
  if (calendars.empty() || calendars.size() > kCalendarListMax) result = EXPORT_FILE_NO_CALENDAR;

  const char* tzid = form_given(arguments, "tzid");
  const char* id = form_given(arguments, "id");
  bool security = caldict_get(arguments, "security", 0) != nullptr;

  bool asked = false;
  std::string start, end;
  if (!Range(arguments, &asked, &start, &end)) result = EXPORT_FILE_BAD_RANGE;
  if (store == nullptr || result != EXPORT_FILE_DONE) return result;
  time_t from = 0, to = 0;
  if (asked) {
    calparser_datez_to_timet(start.c_str(), &from, nullptr, tzid);
    calparser_datez_to_timet(end.c_str(), &to, nullptr, tzid);
  }
  const char* target = calstore_get_target_calid_to_emit(store, nullptr);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, store, tzid, 1, 1, id, security ? 1 : 0, from, to, target,
                        0, 1, 0, 0, 1, 1, 1, 0, 1, nullptr, desktop ? 2 : 0, 0, desktop ? 1 : 0,
                        2, 0);
  // The export renders apart, so a failed one leaves the reply to the form's page.
  protstream* data = prot_memory();
  if (data == nullptr) return EXPORT_FILE_FAILED;
  calstore_export(data, out_type, asked ? start.c_str() : nullptr, asked ? end.c_str() : nullptr,
                  tzid, calendars.c_str(), store, 0, &format);
  // A text the export could not write whole carries its stream's error mark.
  const bool whole = prot_flush(data) == 0;
  size_t length = 0;
  const char* bytes = prot_memory_bytes(data, &length);
  // Nothing rendered (no translator for the type) is no export either.
  if (format.errorno != 0 || !whole || bytes == nullptr || length == 0) {
    result = EXPORT_FILE_FAILED;
  } else {
    prot_write(reply, bytes, length);
    if (no_output != nullptr) *no_output = 1;
    if (content_type != nullptr) *content_type = out_type;
  }
  prot_free(data);
  return result;
}

}  // extern "C"
