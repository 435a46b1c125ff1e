// The store's encoding primitives carry the format-5 prefix inside this library;
// every source of the library is compiled with this header included first.
#ifndef OVK5_INTERNAL_NAMES_H
#define OVK5_INTERNAL_NAMES_H

#define caldb_pvt_ResizeBuffer ovk5_pvt_ResizeBuffer
#define caldb_pvt_SerializeUint32 ovk5_pvt_SerializeUint32
#define caldb_pvt_SerializeInt32 ovk5_pvt_SerializeInt32
#define caldb_pvt_SerializeDateTime ovk5_pvt_SerializeDateTime
#define caldb_pvt_SerializeInt64 ovk5_pvt_SerializeInt64
#define caldb_pvt_SerializeBool ovk5_pvt_SerializeBool
#define caldb_pvt_SerializeCalString ovk5_pvt_SerializeCalString
#define caldb_pvt_SerializeVoidBuffer ovk5_pvt_SerializeVoidBuffer
#define caldb_pvt_SerializeCalStringList ovk5_pvt_SerializeCalStringList

#endif
