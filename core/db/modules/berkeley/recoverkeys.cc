// What the recovery scans of both editions share: bisection of the key space for a key
// beyond damage, a component's calendar read or guessed (with the calendar-id check),
// keys in hexadecimal.

#include <prio.h>
#include <prprf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "recoverkeys.h"
#include "serialize.h"

#ifdef CDWP_EDITION_HEADER
#include CDWP_EDITION_HEADER
#endif
#ifndef CDWP_DESERIALIZE_CALPROPS
// The reader used by caldb_RecoverReadCalProps unless the edition header names its own. A
// replacement must accept the same four arguments.
#define CDWP_DESERIALIZE_CALPROPS caldb_pvt_DeserializeCalProps
#endif

namespace {

using namespace zrledger;

// The recurrence id is the last four bytes of a component key, big-endian, after the two 16-byte
// digests.
uint32_t Rid(const uint8_t* key) {
  return (static_cast<uint32_t>(key[32]) << 24) | (static_cast<uint32_t>(key[33]) << 16) |
         (static_cast<uint32_t>(key[34]) << 8) | key[35];
}

void SetRid(uint8_t* key, uint32_t rid) {
  key[32] = static_cast<uint8_t>(rid >> 24);
  key[33] = static_cast<uint8_t>(rid >> 16);
  key[34] = static_cast<uint8_t>(rid >> 8);
  key[35] = static_cast<uint8_t>(rid);
}

// (a + b) / 2 over the first n bytes taken as one big-endian number.
void Middle(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* out) {
  // The first pass adds the numbers from the last byte to the first. The final carry is the bit
  // that does not fit in n bytes.
  unsigned carry = 0;
  for (size_t i = n; i-- > 0;) {
    unsigned sum = static_cast<unsigned>(a[i]) + b[i] + carry;
    out[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // The second pass halves from the first byte on, starting with that carry as the top bit. For
  // one byte, 0xFF and 0xFF add up to 0xFE with carry 1, which halves to 0xFF, so the sum is never
  // cut off.
  for (size_t i = 0; i < n; i++) {
    unsigned next = out[i] & 1u;
    out[i] = static_cast<uint8_t>((out[i] >> 1) | (carry << 7));
    carry = next;
  }
}

// The middle of two component keys: of the calendar and uid digests as one number,
// and of the recurrence ids.
void CompMiddle(const uint8_t* low, const uint8_t* high, uint8_t* mid) {
  Middle(low, high, 32, mid);
  // Halving before adding keeps the sum within 32 bits: 0x80000000 and 0xC0000000 give 0x40000000
  // + 0x60000000 = 0xA0000000, while adding first would wrap. No carry passes between digests and
  // recurrence id.
  SetRid(mid, Rid(low) / 2 + Rid(high) / 2);
}

void CalMiddle(const uint8_t* low, const uint8_t* high, uint8_t* mid) {
  Middle(low, high, CALDB_CALPROPS_KEY_SIZE, mid);
}

// The first key not below probe, through the cursor: 0 and it in *found, or the
// cursor's result.
int SetRange(DBC* cursor, const uint8_t* probe, uint8_t* found, uint32_t size) {
  // The buffer serves both as the key to search for and as the place for the key found, so the
  // probe is copied in and stays unchanged itself.
  memcpy(found, probe, size);
  // The value read is released when rec goes out of scope; only the key outlives the call.
  zrledger::Record rec(found, size);
  return rec.Get(cursor, DB_SET_RANGE);
}

// Bisects the n-byte keys between low_key and high_key for the smallest probe at which
// the cursor lands above last_good; found receives it. Ends, with exit_line traced,
// when the probe reaches the low bound.
void Bisect(DBC* cursor, const uint8_t* low_key, const uint8_t* high_key, size_t n, uint8_t* found,
            const uint8_t* last_good, int (*compare)(const uint8_t*, const uint8_t*),
            void (*middle)(const uint8_t*, const uint8_t*, uint8_t*), const char* exit_line) {
  // The buffers have the size of a component key; calendar keys use just the first n bytes.
  CompKey low, high;
  memcpy(low, low_key, n);
  memcpy(high, high_key, n);
  for (;;) {
    CompKey mid, at;
    middle(low, high, mid);
    // The middle rounds down, so neighbouring bounds such as 6 and 7 give 6 again, the low bound.
    // Without this exit the loop would go on forever.
    if (memcmp(mid, low, n) == 0) {
      caldb_Log(7, "%s", exit_line);
      return;
    }
    int rc = SetRange(cursor, mid, at, static_cast<uint32_t>(n));
    // No key lies at or after the probe, so the search goes on below it; found is not changed.
    if (rc == CALDB_DB_NOTFOUND) {
      memcpy(high, mid, n);
    } else if (rc != 0) {
      // Any other cursor error ends the search without a trace, and found keeps the best probe so
      // far, if there was one.
      return;
    } else if (compare(at, last_good) > 0) {
      // The probe is handed back, not the key it landed on. With keys 2 and 9, last_good 2 and
      // bounds 2 and 16, the probes 9, 5 and 3 all land on 9, then 2 ends the loop with found at
      // 3. If no probe lands above last_good, found stays as the caller set it.
      memcpy(found, mid, n);
      memcpy(high, mid, n);
    } else {
      memcpy(low, mid, n);
    }
  }
}

}  // namespace

namespace zrledger {

// Accepts a null record. Of the store flags only the hash-valid one is kept, so caldb_FreeCalProps
// sees no other flag on a record that was merely read.
void FreeCal(CALDB_CALPROPS** cal) {
  if (*cal == nullptr) return;
  (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & CALDB_CALPROPS_HASH_VALID);
  caldb_FreeCalProps(cal);
}

// An empty calendar record holding key as its calendar key.
CALDB_CALPROPS* EmptyCal(const uint8_t* key) {
  // Apart from the key and its valid flag everything is zero, so calid stays null until
  // caldb_recover_CalidCheck finds a matching text. The caller owns the record.
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr) return nullptr;
  memcpy(cal->calidhash, key, CALDB_CALPROPS_KEY_SIZE);
  cal->storeflags = CALDB_CALPROPS_HASH_VALID;
  return cal;
}

// The calendar of a component: from the source, else the target, else guessed from
// its organizer or e-mail field. The record goes to *cal.
CalOrigin FindCalendar(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, const uint8_t* key,
                    const CALDB_COMPONENT* comp, CALDB_CALPROPS** cal, int* not_accessible,
                    bool* no_memory) {
  PRFileDesc* out = PR_GetSpecialFD(PR_StandardOutput);
  // This call puts a new record in *cal even when the key is not found, which is why each later
  // step frees it before going on.
  int rc = caldb_RecoverReadCalProps(source, key, cal);
  if (rc == 0) return CalOrigin::kSource;
  // A null *cal means that the record itself could not be allocated. The same code from the
  // database read leaves a record there and is handled by the next branch.
  if (rc == CALDB_ERR_NOMEM && *cal == nullptr) {
    *no_memory = true;
    return CalOrigin::kNone;
  }
  // Only a missing key leads on to the target. After any other error the search stops, and *cal
  // still holds a record for the caller to free.
  if (rc != CALDB_DB_NOTFOUND) {
    PR_fprintf(out, "something bad happened in reading calendar from original db... not sure what to do\n");
    return CalOrigin::kNone;
  }
  (*not_accessible)++;
  PR_fprintf(out, "calendar not readable in original db\n");
  FreeCal(cal);
  rc = caldb_RecoverReadCalProps(target, key, cal);
  if (rc == 0) return CalOrigin::kTarget;
  if (rc != CALDB_DB_NOTFOUND) {
    PR_fprintf(out, "something bad happened in reading calendar from TO db... not sure what to do\n");
    return CalOrigin::kNone;
  }
  FreeCal(cal);
  *cal = EmptyCal(key);
  if (*cal == nullptr) {
    caldb_Log(3, "%s: %s returned %d %s\n", CALDB_PVT_NAME("RecoverScanComponentsCore"), "cal_NewEvent",
              CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
    *no_memory = true;
    return CalOrigin::kNone;
  }
  // The check cuts its text at the '@', so it works on a copy and the component's own strings stay
  // whole.
  auto attempt = [&](const char* text) {
    if (text == nullptr) return false;
    std::string copy = text;
    return caldb_recover_CalidCheck(copy.data(), key, *cal) == 1;
  };
  const CALDB_ORGANIZER* org = comp->organizer;
  if (org != nullptr) {
    if (attempt(org->caladdress)) return CalOrigin::kGuessed;
    PR_fprintf(out, "Not able to match organizer->addr with calprops hash, try organizer uid now\n");
    if (attempt(org->userid)) return CalOrigin::kGuessed;
    PR_fprintf(out, "Not able to match organizer addr or uid with calprops hash, try organizer email now\n");
  }
  // The last guess, also reached when the component has no organizer. A text that matches has
  // already filled in *cal.
  if (attempt(comp->orgemail)) return CalOrigin::kGuessed;
  PR_fprintf(out, "Not able to match organizer email with calprops hash, give up on guessing now\n");
  // When all guesses fail, *cal still holds the empty record with its key, which the caller must
  // free.
  return CalOrigin::kNone;
}

}  // namespace zrledger

extern "C" {

// Each four bytes become a space, 0x and eight digits, so 0a 0b 0c 0d gives " 0x0a0b0c0d". Text
// longer than the buffer is cut and still terminated.
void caldb_pvt_OutputCalPropsKeyInHex(const uint8_t* key, char* out, size_t size) {
  std::string s;
  char group[16];
  for (int i = 0; i < CALDB_CALPROPS_KEY_SIZE; i += 4) {
    snprintf(group, sizeof group, " 0x%02x%02x%02x%02x", key[i], key[i + 1], key[i + 2],
             key[i + 3]);
    s += group;
  }
  snprintf(out, size, "%s", s.c_str());
}

void caldb_pvt_OutputCompKeyInHex(const uint8_t* key, char* out, size_t size) {
  char cal[80], uid[80];
  caldb_pvt_OutputCalPropsKeyInHex(key, cal, sizeof cal);
  caldb_pvt_OutputCalPropsKeyInHex(key + 16, uid, sizeof uid);
  // The width of four is a minimum: a recurrence id of 0 prints as 0x0000, a larger one with up to
  // eight digits.
  snprintf(out, size, "%s%s 0x%04x", cal, uid, Rid(key));
}

// Returns 1 when the MD5 digest of the text equals the key, and then fills the record from the
// text. Otherwise the record is untouched, but the text may already be shortened.
int caldb_recover_CalidCheck(char* text, const uint8_t* key, CALDB_CALPROPS* cal) {
  if (text == nullptr || cal == nullptr) return 0;
  // Only the part before the first '@' is hashed: room1@site is tried as room1.
  if (char* at = strchr(text, '@')) *at = '\0';
  uint8_t digest[CALDB_HASH_SIZE];
  caldb_pvt_MD5Hash(text, digest);
  if (memcmp(digest, key, CALDB_HASH_SIZE) != 0) return 0;
  free(cal->calid);
  free(cal->primaryowner);
  cal->calid = strdup(text);
  cal->primaryowner = strdup(text);
  memcpy(cal->calidhash, key, CALDB_HASH_SIZE);
  cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  // The entry is added if memory allows; failing to add it does not change the result of 1.
  if (cal->acl == nullptr) cal->acl = array_new();
  CALDB_ACE* ace = cal->acl != nullptr ? caldb_NewACE() : nullptr;
  if (ace != nullptr) {
    // The flags come to 0xE0, which AceWord writes as 0xE0000000.
    ace->flags = 0x80 | 0x40 | 0x20;
    ace->who = strdup("@");
    ace->rights = strdup("RSF");
    array_append(cal->acl, ace);
  }
  return 1;
}

void caldb_pvt_BinarySearchCompKey(DBC* cursor, DB*, CALDB_CALPROPS*, const uint8_t* low_key,
                                   const uint8_t* high_key, uint8_t* found,
                                   const uint8_t* last_good) {
  caldb_Log(7, CALDB_PVT_NAME("BinarySearchCompKey") " - Enter%s%s", CompHex(low_key).c_str(),
            CompHex(high_key).c_str());
  // Probes are halved as plain bytes, but the key found is compared with last_good in the events
  // file's own key order, through CompareComp.
  Bisect(cursor, low_key, high_key, CALDB_COMP_KEY_SIZE, found, last_good, CompareComp, CompMiddle,
         CALDB_PVT_NAME("BinarySearchCompKey") " - Exit, TempKey == pMinCompKey");
}

void caldb_pvt_BinarySearchCalPropsKey(DBC* cursor, DB*, const uint8_t* low_key,
                                       const uint8_t* high_key, uint8_t* found,
                                       const uint8_t* last_good) {
  caldb_Log(7, CALDB_PVT_NAME("BinarySearchCalPropsKey") " - Enter%s%s", CalHex(low_key).c_str(),
            CalHex(high_key).c_str());
  Bisect(cursor, low_key, high_key, CALDB_CALPROPS_KEY_SIZE, found, last_good, CompareCal, CalMiddle,
         CALDB_PVT_NAME("BinarySearchCalPropsKey") " - Exit, TempKey == pMinKey");
}

// Unless the first allocation fails, *out holds a record afterwards, also when the key was not
// found, and the caller frees it. An earlier record in *out is overwritten, not released.
int caldb_RecoverReadCalProps(DB_SUBSYSTEM* r, const uint8_t* key, CALDB_CALPROPS** out) {
  caldb_Log(7, "caldb_RecoverReadCalPropsCore");
  *out = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (*out == nullptr) {
    caldb_Log(3, "caldb_RecoverReadCalProps: ZR_NEW: %d %s\n", CALDB_ERR_NOMEM,
              strerror(CALDB_ERR_NOMEM));
    return CALDB_ERR_NOMEM;
  }
  CalKey k;
  memcpy(k, key, sizeof k);
  DBT dk = zrledger::UserKey(k, sizeof k);
  DBT dv = zrledger::MallocData();
  int rc = caldb_pvt_DbCode(r->pCalPropsDB->get(r->pCalPropsDB, nullptr, &dk, &dv, 0));
  if (rc == 0) {
    // The reader's result is not passed on: a return of 0 means that the key was found, not that
    // every field could be read.
    CDWP_DESERIALIZE_CALPROPS(*out, static_cast<const char*>(dv.data), dv.size, nullptr);
    // The key is not among the stored fields, so it is copied from the caller's.
    memcpy((*out)->calidhash, key, CALDB_CALPROPS_KEY_SIZE);
    (*out)->storeflags = CALDB_CALPROPS_HASH_VALID;
  }
  free(dv.data);
  return rc;
}

}  // extern "C"
