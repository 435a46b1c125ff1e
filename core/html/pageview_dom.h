// The page layer's operations over documents (C++ callers: they take document nodes).
#ifndef PAGEVIEW_DOM_H
#define PAGEVIEW_DOM_H

#include "pageview.h"
#include "stylist.h"
#include "stylist_xsl.h"

typedef int (*xml_tag_handler)(Document* page, Node* element, int slot);

OVK_BEGIN_C

// Documents of a record, by file name. Borrowed from the record; never change them.
OVK_EXPORT Document* getDoc(const char* name, _DOCDATA* docs);
OVK_EXPORT Document* getXMLDoc(const char* name, _DOCDATA* docs);
OVK_EXPORT Document* getXSLDoc(const char* name, _DOCDATA* docs);
// Caller owns; delete it. NULL when there is no such document.
OVK_EXPORT Document* copyXMLDoc(const char* name, _DOCDATA* docs,
                                const char* stylesheetDirectory);
OVK_EXPORT Document* copyXSLDoc(const char* name, _DOCDATA* docs);
OVK_EXPORT Document* documentCopyandExpand(Document* document,
                                           const char* stylesheetDirectory);
OVK_EXPORT Node* copyNode(Node* node, Document* owner, const char* stylesheetDirectory);
OVK_EXPORT Document* parseFile(const char* directory, const char* name, DOCORIGIN origin);
OVK_EXPORT void compressTree(Node* node);
OVK_EXPORT void preprocessSpaceModes(Node* node, XMLSpaceMode mode);

// Debugging prints to standard error.
OVK_EXPORT char* createIndent(int n);
OVK_EXPORT void dumpNode(Node* node, int indent, int recurse);
OVK_EXPORT void dumpNodeBrief(Node* node, int indent);
OVK_EXPORT void dumpDocument(Document* d);
OVK_EXPORT void dumpJustNode(Node* n);
OVK_EXPORT void searchAndDumpSubTree(Document* d, const char* name);

// The template walk and its container elements.
OVK_EXPORT int process_xml_node(Document* page, Node* node, int slot);
OVK_EXPORT int xml_group_handler(Document* page, Node* element, int slot);
OVK_EXPORT int xml_pref_group_handler(Document* page, Node* element, int slot);
OVK_EXPORT int xml_panel_handler(Document* page, Node* element, int slot);

// The handlers given to the XSL processor.
OVK_EXPORT Document* cachedXSLReadHandler(String href, String base, String& a, String& b,
                                          void* stylesheets);
OVK_EXPORT void cachedXSLDeleteHandler(Document* d);
OVK_EXPORT void outputHandler(void* holder, char* data, int length);

// 1 when the text begins with "<html>" or "<HTML>", else 0 (also for NULL).
OVK_EXPORT int isHTML(const char* text);
// Sets the attribute `name`: the value as it stands for modes 1 and 2 (the tree keeps
// values raw; the serializer escapes them), fully encoded for any other mode; "prefix?"
// before it when a prefix is given; an empty value for a NULL or empty one.
OVK_EXPORT void add_xml_attribute_with_escaped_string(int mode, const char* prefix,
                                                      const char* value, const char* name,
                                                      Element* element);
// The time of the text's date at that hour (0 or less: midnight; 24 or more: 23:59:59)
// in the zone.
OVK_EXPORT time_t getTimeForDay(const char* datetime, int hour, const char* tzid);
// The date-time attributes of an element ("iso" when asked, "year", "month", "date",
// "hour", "minute", "seconds", "dow", "weeknum"), shared nodes wherever a cache holds the
// value. The text is rewritten in place: an invalid one becomes "19700101T000000", a date
// gets "T000000"; its buffer holds at least 16 bytes.
OVK_EXPORT void xml_format_datetime(Element* element, char* datetime, const char* tzid,
                                    int with_iso);
// The same, then one "ExtraTZ" child per non-empty zone id of extra_tzids with `when` in
// that zone ("found" 1) or "found" 0 when the zone is unknown.
OVK_EXPORT void xml_format_datetime_plus_tzs(Document* document, Element* element,
                                             char* datetime, const char* tzid, time_t when,
                                             array_t* extra_tzids);
// Appends the text, blanks and line breaks as "+" and "+" as "%2B", to the element (a new
// "command" element of the document when it is NULL); returns the element.
OVK_EXPORT Element* textCommandFromString(String text, Document* document, Element* element);
// Appends "&prevView=", "&group=", "&calid=" (each URL-encoded, when given) and
// "&security=1" to a command address.
OVK_EXPORT void addCommonArgs(String& address, CBUserStat* user, ContextInfo* page);

OVK_END_C

// Appends the text (NULL counts as empty), or the value printed with "%d", preceded by as
// many "0" as it is shorter than width.
OVK_EXPORT void pad_zero(String& out, const char* text, int width);
OVK_EXPORT void pad_zero(String& out, int value, int width);

// The page layer's error observer: each message to standard error.
class OVK_EXPORT aErrorObserver : public ErrorObserver {
 public:
  aErrorObserver() = default;
  ~aErrorObserver() override;
  void recieveError(String& message) override;
  void recieveError(String& message, ErrorLevel level) override;
  void supressWarnings(bool suppress) override;
};

#endif
