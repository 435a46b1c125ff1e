/*
 * libdirlink: creating hosted domains in the directory (schema 1: a DC tree under
 * service.dcroot naming organisation namespaces; schema 2: organisations under
 * service.schema2root) and the single-entry lookups creation uses. Conventions:
 * ovk_vdom.h. Entries returned belong to the caller (ovkEntry_free).
 */
#ifndef OVK_PROVISION_H
#define OVK_PROVISION_H

#include "ovk_api.h"
#include "ovk_directory.h"
#include "ovk_entry.h"

OVK_BEGIN_C

OVK_EXPORT extern const char* const gObjectClassValues_schema1[];
OVK_EXPORT extern const char* const gObjectClassValues_schema2[];
OVK_EXPORT extern const char* const gDomainDefaultAcl;

/* 0, 165 (exists with the calendar service), 166 (calendar service added), or a code. */
OVK_EXPORT int ovk_directory_create_domain(ovkDirectory* dir, const char* domainName,
                                           const char* nameSpace);
/* A NULL result with *err 0 means that no such domain exists, so callers must test *err before
   reading NULL as absence. More than one match gives NULL with 164. */
OVK_EXPORT ovkEntry* ovk_directory_find_domain(ovkDirectory* dir, const char* domainName,
                                               int* err);
OVK_EXPORT ovkEntry* ovk_directory_find_by_dn(ovkDirectory* dir, const char* dn, int* err);
/* Creates the missing DC nodes above the domain's own node. The domain's node is left for the
   caller to add. */
OVK_EXPORT int ovk_directory_checkDomainDcNode(ovkDirectory* dir, const char* domainName);
/* The result is new text and can differ from nameSpace: a namespace that does not exist yet is
   turned into its organisation form first. */
OVK_EXPORT char* ovk_directory_constructNode(ovkDirectory* dir, const char* nameSpace, int* err);
/* 0 when no DC domain's namespace lies at, below or above nameSpace, 157 when one does, otherwise
   the code of the failed lookup. */
OVK_EXPORT int ovk_directory_isDisjointNamespace(ovkDirectory* dir, const char* nameSpace);
/* The entry is returned even when adding it to the directory failed, so success is read from *err,
   not from the pointer. */
OVK_EXPORT ovkEntry* ovk_directory_createDcNode(ovkDirectory* dir, const char* value,
                                                const char* parent, int* err);
OVK_EXPORT ovkEntry* ovk_directory_createOrganizationNode(ovkDirectory* dir, const char* value,
                                                          const char* parent, int* err);

OVK_EXPORT ovkEntry* ovkEntry_initDcNodeEntry(const char* value, const char* parent, int* err);
OVK_EXPORT ovkEntry* ovkEntry_initOrganizationEntry(const char* value, const char* parent,
                                                    int* err);
OVK_EXPORT int ovkEntry_initDomainEntry_schema_1(ovkEntry* e, const char* domainName,
                                                 const char* nameSpace);
OVK_EXPORT int ovkEntry_initDomainEntry_schema_2(ovkEntry* e, const char* domainName,
                                                 const char* root, const char* nameSpace);
/* New text, or NULL when no valid DN below root results. domainName is used only when nameSpace is
   NULL. */
OVK_EXPORT char* ovkEntry_setDomainDn_schema2(const char* root, const char* domainName,
                                              const char* nameSpace);
OVK_EXPORT int ovkEntry_initPeopleEntry(ovkEntry* e, const char* nameSpace, int schema);
OVK_EXPORT int ovkEntry_initGroupEntry(ovkEntry* e, const char* nameSpace, int schema);
OVK_EXPORT int ovkEntry_isCalendarDomain(const ovkEntry* e);
/* Unlike the other builders it does not reset e, so e must be initialised beforehand. */
OVK_EXPORT int ovkEntry_domain_setCalendarService(ovkEntry* e, const char* dn, int schema);

OVK_END_C

#endif
