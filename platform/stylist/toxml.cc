// Our documents as libxml2 trees.
#include <libxml/parser.h>
#include <libxslt/xslt.h>

#include <mutex>
#include <string>

#include "internal/compiled.h"
#include "stylist.h"

namespace stylist::internal {
namespace {

// The pointer is good only while the string lives, which for a temporary is the end of the full
// expression. That is enough here because the libxml2 calls copy their text.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

void SplitName(const std::string& qname, std::string* prefix, std::string* local) {
  size_t colon = qname.find(':');
  if (colon == std::string::npos) {
    prefix->clear();
    *local = qname;
  } else {
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
  }
}

// The element must already be linked into the tree, because xmlSearchNs climbs its ancestors to
// find the prefix. An undeclared prefix leaves the attribute under its whole name, and a name
// without a prefix gets no namespace, not even the default one.
void SetAttribute(xmlNodePtr element, const std::string& qname, const std::string& value) {
  std::string prefix, local;
  SplitName(qname, &prefix, &local);
  xmlNsPtr ns = prefix.empty() ? nullptr : xmlSearchNs(element->doc, element, X(prefix));
  if (ns != nullptr)
    xmlNewNsProp(element, ns, X(local), X(value));
  else
    xmlNewProp(element, X(qname), X(value));
}

// The literal attribute text that the stylesheet loader put into an element's value:
// blank, name, '="', value, '"', repeated; values are as they stood.
void ExpandValue(xmlNodePtr element, const std::string& text) {
  // For ' class="day" width="14%"' the first name runs from 1 to the '="' at 6 and its value from
  // 8 to the quote at 11; the scan goes on at 12 and stops at 24, the length.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t eq = text.find("=\"", i);
    if (eq == std::string::npos) return;
    std::string name = text.substr(i, eq - i);
    size_t start = eq + 2;
    // The value ends at the quote that is followed by the end or by the next " name=".
    size_t end = start;
    for (;;) {
      end = text.find('"', end);
      if (end == std::string::npos) return;
      if (end + 1 == text.size()) break;
      // A quote followed by other text belongs to the value: 'a="x"y"' gives x"y.
      if (text[end + 1] == ' ' && text.find("=\"", end + 1) != std::string::npos) break;
      ++end;
    }
    SetAttribute(element, name, text.substr(start, end - start));
    i = end + 1;
  }
}

xmlNodePtr Build(const Node* node, xmlDocPtr doc, xmlNodePtr parent);

void BuildChildren(const Node* node, xmlDocPtr doc, xmlNodePtr parent) {
  for (size_t i = 0; i < node->childCount(); ++i) Build(node->childAt(i), doc, parent);
}

xmlNodePtr BuildElement(const Node* node, xmlDocPtr doc, xmlNodePtr parent) {
  auto* element = const_cast<Element*>(static_cast<const Element*>(node));
  std::string qname = element->getTagName().utf8();
  // Made under its full name and linked at once, so that the namespace lookups below can see the
  // declarations of its ancestors.
  xmlNodePtr el = xmlNewDocNode(doc, nullptr, X(qname), nullptr);
  xmlAddChild(parent, el);
  NamedNodeMap* attrs = element->getAttributes();
  // Declarations first, so that the element's own name and attributes can use them.
  for (size_t i = 0; i < attrs->getLength(); ++i) {
    auto* a = static_cast<Attr*>(attrs->item(i));
    std::string name = a->getName().utf8();
    if (name == "xmlns")
      xmlNewNs(el, X(a->getValue().utf8()), nullptr);
    else if (name.rfind("xmlns:", 0) == 0)
      xmlNewNs(el, X(a->getValue().utf8()), X(name.substr(6)));
  }
  std::string prefix, local;
  SplitName(qname, &prefix, &local);
  xmlNsPtr ns = xmlSearchNs(doc, el, prefix.empty() ? nullptr : X(prefix));
  // XSLT knows its elements by namespace, not by prefix: "xsl:template" becomes "template" in the
  // namespace bound to "xsl". If the prefix is not declared, the full name stays.
  if (ns != nullptr) {
    xmlSetNs(el, ns);
    xmlNodeSetName(el, X(local));
  }
  for (size_t i = 0; i < attrs->getLength(); ++i) {
    auto* a = static_cast<Attr*>(attrs->item(i));
    std::string name = a->getName().utf8();
    if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
    SetAttribute(el, name, a->getValue().utf8());
  }
  // Comes after the declarations, so prefixed names in the value text resolve too.
  if (!element->getNodeValue().isEmpty()) ExpandValue(el, element->getNodeValue().utf8());
  BuildChildren(node, doc, el);
  return el;
}

xmlNodePtr Build(const Node* node, xmlDocPtr doc, xmlNodePtr parent) {
  std::string data = node->getNodeValue().utf8();
  xmlNodePtr made = nullptr;
  switch (node->getNodeType()) {
    case Node::ELEMENT_NODE:
      return BuildElement(node, doc, parent);
    case Node::TEXT_NODE:
      // The data is stored as it stands: "&lt;" remains those four characters and is not read as
      // an entity.
      made = xmlNewDocText(doc, X(data));
      break;
    case Node::CDATA_SECTION_NODE:
      made = xmlNewCDataBlock(doc, X(data), static_cast<int>(data.size()));
      break;
    case Node::COMMENT_NODE:
      made = xmlNewDocComment(doc, X(data));
      break;
    case Node::PROCESSING_INSTRUCTION_NODE:
      made = xmlNewDocPI(doc, X(node->getNodeName().utf8()), X(data));
      break;
    case Node::DOCUMENT_FRAGMENT_NODE:
    case Node::DOCUMENT_NODE:
      // Neither kind gets a node of its own; the children go straight under `parent`.
      BuildChildren(node, doc, parent);
      return nullptr;
    default:
      return nullptr;
  }
  if (made != nullptr) xmlAddChild(parent, made);
  return made;
}

}  // namespace

// xsltFreeStylesheet also frees the XML tree the stylesheet was compiled from, so that tree must
// not be freed separately.
CompiledStylesheet::~CompiledStylesheet() {
  if (style != nullptr) xsltFreeStylesheet(style);
}

// Threads that arrive during the first call wait until both libraries are set up.
void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
  });
}

// The caller owns the tree and frees it with xmlFreeDoc; null means that the document could not be
// allocated.
xmlDocPtr ToXmlDoc(const Node* node) {
  InitLibraries();
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc == nullptr) return nullptr;
  Build(node, doc, reinterpret_cast<xmlNodePtr>(doc));
  return doc;
}

}  // namespace stylist::internal
