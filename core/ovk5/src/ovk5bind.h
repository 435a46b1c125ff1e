/*
 * The operations libledgerbase and libpermit both export. libledgerbase gives each of
 * them a second version, LEDGERBASE_OWN (bind.cc), that no other library has; a
 * program that includes this library's headers refers to that version, so its calls
 * reach libledgerbase's definition whichever of the two libraries its link line names
 * first or the process loads first. (A reference to the default version LEDGERBASE
 * would do the same, but GNU ld binds it wrongly, or writes a broken executable, when
 * libpermit comes first on the link line.)
 */
#ifndef OVK5_OVK5BIND_H
#define OVK5_OVK5BIND_H

#define OVK5_SHARED_NAMES(X)                                                \
  X(ac_FetchAllCompsWithUID)                                                \
  X(ac_FetchAndModifyExistingCompsThatMatch)                                \
  X(ac_FetchAndModifyMasterComponent)                                       \
  X(ac_ReadCompsByComponentIDHelper)                                        \
  X(ac_ReadEvent)                                                           \
  X(ac_UpdateComponentListStateToCancelOrReplyDeleted)                      \
  X(ac_UpdateMasterWithNewExDateAndRDate)                                   \
  X(ac_UpdateRecurrenceFlags)                                               \
  X(ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary)  \
  X(ac_WriteComponentsToDBandGSE)                                           \
  X(ac_WriteOrLinkComponent)                                                \
  X(ac_copyCalPropsOnlyAndACL)                                              \
  X(ac_createcalendar)                                                      \
  X(ac_deletecalendar)                                                      \
  X(ac_deletecomponents_by_range)                                           \
  X(ac_fetch)                                                               \
  X(ac_fetch_deletedcomponents)                                             \
  X(ac_fetchcomponents_by_ID_helper)                                        \
  X(ac_fetchcomponents_by_id)                                               \
  X(ac_fetchevents_by_id)                                                   \
  X(ac_fetchtodos_by_id)                                                    \
  X(ac_getDefaultACL)                                                       \
  X(ac_get_calprops)                                                        \
  X(ac_get_freebusy)                                                        \
  X(ac_import)                                                              \
  X(ac_modify_calprops)                                                     \
  X(ac_set_calprops)                                                        \
  X(ac_set_calprops_no_argv)                                                \
  X(ac_storecomponents)                                                     \
  X(ac_zrll_import)                                                         \
  X(ac_zrll_import_helper_writeComponentList)                               \
  X(getFetchCommandName)                                                    \
  X(getFetchError)                                                          \
  X(getFetchErrorFromCommand)                                               \
  X(haveRulesChanged)                                                       \
  X(importOrganizerAndOrganizerEmailIfNecessary)

#ifndef OVK5_LEDGERBASE_ITSELF
#define OVK5_BIND_TO_LEDGERBASE(name) __asm__(".symver " #name ", " #name "@LEDGERBASE_OWN");
OVK5_SHARED_NAMES(OVK5_BIND_TO_LEDGERBASE)
#undef OVK5_BIND_TO_LEDGERBASE
#endif

#endif
