// Test helper: our document from XML text, read with libxml2.
#ifndef STYLIST_TESTS_XMLTEXT_H
#define STYLIST_TESTS_XMLTEXT_H

#include <libxml/parser.h>

#include <memory>
#include <string>

#include "stylist.h"

namespace stylist_test {

// Joins prefix and name with a colon; a null prefix gives the bare name.
inline std::string QName(const xmlChar* prefix, const xmlChar* name) {
  std::string q;
  if (prefix != nullptr) q.append(reinterpret_cast<const char*>(prefix)).append(":");
  return q.append(reinterpret_cast<const char*>(name));
}

// Walks the sibling list in a loop and goes down by recursion, so document order is kept. Node
// kinds without a case, comments among them, are dropped.
inline void Copy(xmlNodePtr from, Document* doc, Node* to) {
  for (xmlNodePtr n = from; n != nullptr; n = n->next) {
    const char* content = reinterpret_cast<const char*>(n->content);
    switch (n->type) {
      case XML_ELEMENT_NODE: {
        Element* e = doc->createElement(QName(n->ns ? n->ns->prefix : nullptr, n->name).c_str());
        // libxml2 holds namespace declarations apart from attributes; here they become attributes
        // again. The prefix "xsl" gives "xmlns:xsl" and the default namespace plain "xmlns", the
        // names that the conversion back to libxml2 looks for.
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next)
          e->setAttribute(QName(ns->prefix ? BAD_CAST "xmlns" : nullptr,
                                ns->prefix ? ns->prefix : BAD_CAST "xmlns").c_str(),
                          reinterpret_cast<const char*>(ns->href));
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
          // The content comes as a newly allocated string, hence the xmlFree once the value is
          // set.
          xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
          e->setAttribute(QName(a->ns ? a->ns->prefix : nullptr, a->name).c_str(),
                          reinterpret_cast<const char*>(v));
          xmlFree(v);
        }
        to->appendChild(e);
        Copy(n->children, doc, e);
        break;
      }
      case XML_TEXT_NODE:
        to->appendChild(doc->createTextNode(content));
        break;
      case XML_CDATA_SECTION_NODE:
        to->appendChild(doc->createCDATASection(content));
        break;
      case XML_PI_NODE:
        to->appendChild(doc->createProcessingInstruction(reinterpret_cast<const char*>(n->name),
                                                         content));
        break;
      default:
        break;
    }
  }
}

// Gives null when the text is not well-formed. Blank text between elements is kept, so callers
// that walk the children meet it.
inline std::unique_ptr<Document> FromXml(const std::string& text) {
  xmlDocPtr x = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
  if (x == nullptr) return nullptr;
  auto doc = std::make_unique<Document>();
  Copy(x->children, doc.get(), doc.get());
  xmlFreeDoc(x);
  return doc;
}

}  // namespace stylist_test

#endif
