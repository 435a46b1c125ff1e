// The bridge to libxml2 and libxslt.
#ifndef STYLIST_INTERNAL_COMPILED_H
#define STYLIST_INTERNAL_COMPILED_H

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <string>

class Node;

namespace stylist::internal {

// A stylesheet document compiled by libxslt, shared read-only by every transformation.
struct CompiledStylesheet {
  xsltStylesheetPtr style = nullptr;
  std::string error;  // why it did not compile
  ~CompiledStylesheet();
};

// libxml2 and libxslt set up once for the process.
void InitLibraries();

// A new libxml2 document holding `node` (a document's children, or the node itself as
// the root) with namespaces resolved; an element's value (its literal attribute text)
// becomes attributes again. The caller frees it with xmlFreeDoc.
xmlDocPtr ToXmlDoc(const Node* node);

}  // namespace stylist::internal

#endif
