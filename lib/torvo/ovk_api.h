/* Export and linkage macros shared by every public header of the system. */
#ifndef OVK_API_H
#define OVK_API_H

#if defined(__GNUC__)
#define OVK_EXPORT __attribute__((visibility("default")))
#else
#define OVK_EXPORT
#endif

#ifdef __cplusplus
#define OVK_BEGIN_C extern "C" {
#define OVK_END_C }
#else
#define OVK_BEGIN_C
#define OVK_END_C
#endif

#endif
