/*
 * libcommonops: the qualified-calendar record (what a directory lookup found about
 * one user, resource or group) and the output translators' growing text buffer.
 *
 * Conventions: strings are owned heap copies or NULL. The release functions return 1
 * for a NULL address, 2 when it holds NULL, else free and set the holder to NULL and
 * return 0.
 */
#ifndef COMMONOPS_QCLREC_H
#define COMMONOPS_QCLREC_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

#define CAL_QCL_PERSON 1
#define CAL_QCL_RESOURCE 2
#define CAL_QCL_GROUP 3

typedef struct cal_qclstruct {
  char* userid;
  char* mail;
  char* calid;
  char* cn;
  char* givenname;
  char* sn;
  int32_t number;
  int32_t notify; /* 1 on */
  char* notifyaddress;
  char* groupname;
  int32_t kind; /* CAL_QCL_* */
} cal_qclstruct;

typedef struct dbtrans_buffer {
  char* data;          /* zero-filled block */
  uint32_t capacity;   /* 0 when the block could not be allocated */
  uint32_t length;     /* used bytes */
  uint32_t position;   /* write position */
  protstream* stream;  /* borrowed */
} dbtrans_buffer;

/* Copies of the strings, the numbers stored as given; NULL when memory runs out. */
OVK_EXPORT cal_qclstruct* cal_qclstruct_new_with_param(
    const char* user_id, const char* mail, const char* calid, const char* common_name,
    int32_t number, const char* group_name, int32_t kind, const char* given_name,
    const char* surname, int32_t notify_switch, const char* notify_address);
OVK_EXPORT cal_qclstruct* cal_qclstruct_new_empty(void);
OVK_EXPORT int cal_qclstruct_Free(cal_qclstruct** record);
/* Frees the records from the last to the first, then the list. */
OVK_EXPORT int cal_qclstruct_FreeList(array_t** list);
/* Sort function over two list elements: NULL first; kind ascending; between groups,
 * no group name first, then group name ignoring case; then no common name first, then
 * common name ignoring case. */
OVK_EXPORT int cal_qclstruct_sort_for_display(const void* a, const void* b);

/* A buffer bound to stream with a zero-filled block of capacity bytes (capacity 0 in
 * the record when that block cannot be had); NULL when the record cannot be. */
OVK_EXPORT dbtrans_buffer* dbtrans_buffer_new(protstream* stream, uint32_t capacity);
/* Frees the block and the buffer, not the stream. */
OVK_EXPORT int dbtrans_buffer_FreeExceptProtStream(dbtrans_buffer** buffer);

OVK_END_C

#endif
