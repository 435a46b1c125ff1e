// Loading the page templates and stylesheets of a directory, and handing them out.
#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "pageview_dom.h"
#include "strarray.h"
#include "xmlparser.h"

namespace {

const String& XmlSpace() {
  static const String s("xml:space");
  return s;
}

const String& PreserveValue() {
  static const String s("preserve");
  return s;
}

bool EndsWithNoCase(const char* name, const char* ext) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ext) == 0;
}

// The name with the extension added unless its last four characters are it.
void NameWithExtension(const char* name, const char* ext, char* out, size_t size) {
  snprintf(out, size, "%s%s", name, EndsWithNoCase(name, ext) ? "" : ext);
}

// The data of an xml-stylesheet instruction with its double-quoted href put into the
// directory; any other shape unchanged.
String ExpandStylesheetReference(const String& data, const char* directory) {
  std::string text = data.utf8();
  size_t href = text.find("href");
  if (href == std::string::npos) return data;
  size_t i = href + 4;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '=') return data;
  ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '"') return data;
  std::string expanded = text.substr(0, i + 1) + directory + "/" + text.substr(i + 1);
  return String(expanded.c_str());
}

}  // namespace

extern "C" {

_DOCDATA* cal_load_doc_files(const char* directory, DOCORIGIN origin) {
  if (directory == nullptr) return nullptr;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return nullptr;
  const char* ext = origin == DOC_XML ? ".xml" : ".xsl";
  auto* docs = static_cast<_DOCDATA*>(calloc(1, sizeof(_DOCDATA)));
  if (docs == nullptr) {
    closedir(dir);
    return nullptr;
  }
  docs->origin = origin;
  docs->directory = strdup(directory);
  docs->names = array_new();
  docs->documents = array_new();
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (strlen(name) <= 4 || !EndsWithNoCase(name, ext)) continue;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", directory, name);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    array_append(docs->names, strdup(name));
    Document* doc = parseFile(directory, name, origin);
    if (origin == DOC_XSL && doc != nullptr) {
      preprocessSpaceModes(doc, XML_SPACE_DEFAULT);
      compressTree(doc);
    }
    array_append(docs->documents, doc);
  }
  closedir(dir);
  return docs;
}

Document* parseFile(const char* directory, const char* name, DOCORIGIN) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", directory, name);
  std::ifstream in(path, std::ios::in | std::ios::binary);
  XMLParser parser;
  Document* doc = parser.parse(in);
  if (!parser.getErrorString().isEmpty()) {
    // One line per file, so that the messages of several files stay apart.
    fprintf(stderr, "Parsing file %s: %s\n", path, parser.getErrorString().utf8().c_str());
    delete doc;
    return nullptr;
  }
  return doc;
}

void preprocessSpaceModes(Node* node, XMLSpaceMode mode) {
  if (node == nullptr) return;
  if (node->getNodeType() == Node::ELEMENT_NODE &&
      static_cast<Element*>(node)->getAttribute(XmlSpace()) == PreserveValue())
    mode = XML_SPACE_PRESERVE;
  node->setSpaceMode(mode);
  for (size_t i = 0; i < node->childCount(); ++i) preprocessSpaceModes(node->childAt(i), mode);
}

void compressTree(Node* node) {
  if (node == nullptr) return;
  if (node->getNodeType() == Node::ELEMENT_NODE &&
      !(XMLUtils::getNameSpace(node->getNodeName()) == String("xsl"))) {
    NamedNodeMap* attrs = node->getAttributes();
    size_t i = 0;
    while (i < attrs->getLength()) {
      auto* a = static_cast<Attr*>(attrs->item(i));
      const String& value = a->getValue();
      bool avt = value.length() > 0 && value.charAt(0) == '{' &&
                 value.charAt(value.length() - 1) == '}';
      if (XMLUtils::getNameSpace(a->getName()) == String("xsl") || avt) {
        ++i;
        continue;
      }
      String moved = node->getNodeValue();
      moved.append(" ").append(a->getName()).append("=\"").append(value).append("\"");
      node->setNodeValue(moved);
      delete attrs->removeNamedItem(a->getName());
    }
  }
  for (size_t i = 0; i < node->childCount(); ++i) compressTree(node->childAt(i));
}

Document* getDoc(const char* name, _DOCDATA* docs) {
  if (name == nullptr || docs == nullptr) return nullptr;
  int at = strarray_indexof(docs->names, name, 0);
  if (at < 0) return nullptr;
  return static_cast<Document*>(array_elementat(docs->documents, static_cast<unsigned>(at)));
}

Document* getXMLDoc(const char* name, _DOCDATA* docs) {
  if (name == nullptr) return nullptr;
  char full[1024];
  NameWithExtension(name, ".xml", full, sizeof full);
  return getDoc(full, docs);
}

Document* getXSLDoc(const char* name, _DOCDATA* docs) {
  if (name == nullptr) return nullptr;
  char full[1024];
  NameWithExtension(name, ".xsl", full, sizeof full);
  return getDoc(full, docs);
}

Document* copyXMLDoc(const char* name, _DOCDATA* docs, const char* stylesheetDirectory) {
  Document* doc = getXMLDoc(name, docs);
  return doc != nullptr ? documentCopyandExpand(doc, stylesheetDirectory) : nullptr;
}

Document* copyXSLDoc(const char* name, _DOCDATA* docs) {
  Document* doc = getXSLDoc(name, docs);
  return doc != nullptr ? documentCopyandExpand(doc, nullptr) : nullptr;
}

Document* documentCopyandExpand(Document* document, const char* stylesheetDirectory) {
  return static_cast<Document*>(copyNode(document, nullptr, stylesheetDirectory));
}

Node* copyNode(Node* node, Document* owner, const char* dir) {
  if (node == nullptr) return nullptr;
  if (owner == nullptr && node->getNodeType() != Node::DOCUMENT_NODE) return nullptr;
  auto copyChildren = [&](Node* to, Document* in) {
    for (size_t i = 0; i < node->childCount(); ++i) {
      Node* c = copyNode(node->childAt(i), in, dir);
      if (c != nullptr) to->appendChild(c);
    }
  };
  switch (node->getNodeType()) {
    case Node::ELEMENT_NODE: {
      Element* e = owner->createElement(node->getNodeName());
      NamedNodeMap* attrs = node->getAttributes();
      for (size_t i = 0; i < attrs->getLength(); ++i) {
        auto* a = static_cast<Attr*>(attrs->item(i));
        e->setAttribute(a->getName(), a->getValue());
      }
      copyChildren(e, owner);
      return e;
    }
    case Node::ATTRIBUTE_NODE: {
      Attr* a = owner->createAttribute(node->getNodeName());
      a->setValue(node->getNodeValue());
      return a;
    }
    case Node::TEXT_NODE:
      return owner->createTextNode(node->getNodeValue());
    case Node::CDATA_SECTION_NODE:
      return owner->createCDATASection(node->getNodeValue());
    case Node::COMMENT_NODE:
      return owner->createComment(node->getNodeValue());
    case Node::PROCESSING_INSTRUCTION_NODE: {
      auto* pi = static_cast<ProcessingInstruction*>(node);
      String data = pi->getData();
      if (dir != nullptr && pi->getTarget() == String("xml-stylesheet"))
        data = ExpandStylesheetReference(data, dir);
      return owner->createProcessingInstruction(pi->getTarget(), data);
    }
    case Node::DOCUMENT_NODE: {
      auto* doc = new Document();
      copyChildren(doc, doc);
      return doc;
    }
    case Node::DOCUMENT_FRAGMENT_NODE: {
      DocumentFragment* f = owner->createDocumentFragment();
      copyChildren(f, owner);
      return f;
    }
    default:
      return nullptr;
  }
}

char* createIndent(int n) {
  if (n < 0) n = 0;
  auto* s = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (s == nullptr) return nullptr;
  memset(s, ' ', static_cast<size_t>(n));
  s[n] = '\0';
  return s;
}

void dumpNode(Node* node, int indent, int recurse) {
  if (node == nullptr) return;
  char* pad = createIndent(indent);
  const char* p = pad != nullptr ? pad : "";
  std::string name = node->getNodeName().utf8();
  std::string value = node->getNodeValue().utf8();
  switch (node->getNodeType()) {
    case Node::ELEMENT_NODE: {
      fprintf(stderr, "%sElement: %s\n", p, name.c_str());
      NamedNodeMap* attrs = node->getAttributes();
      for (size_t i = 0; i < attrs->getLength(); ++i) {
        auto* a = static_cast<Attr*>(attrs->item(i));
        fprintf(stderr, "%sAttribute: %s", p, a->getName().utf8().c_str());
        fprintf(stderr, "=%s\n", a->getValue().utf8().c_str());
      }
      break;
    }
    case Node::TEXT_NODE:
      fprintf(stderr, "%sTextNode:\n%s%s\n", p, p, value.c_str());
      break;
    case Node::CDATA_SECTION_NODE:
      fprintf(stderr, "%sCDATANode:\n%s%s\n", p, p, value.c_str());
      break;
    case Node::COMMENT_NODE:
      fprintf(stderr, "%sCommentNode:\n%s%s\n", p, p, value.c_str());
      break;
    case Node::PROCESSING_INSTRUCTION_NODE:
      fprintf(stderr, "%sPINode:\n", p);
      fprintf(stderr, "%s  target=%s: %s\n", p, name.c_str(), value.c_str());
      break;
    case Node::DOCUMENT_NODE:
      fprintf(stderr, "%sDocument:\n", p);
      break;
    case Node::DOCUMENT_FRAGMENT_NODE:
      fprintf(stderr, "%sDocumentFragment:\n", p);
      break;
    default:
      fprintf(stderr, "Unknown node!\n");
      break;
  }
  free(pad);
  if (recurse)
    for (size_t i = 0; i < node->childCount(); ++i) dumpNode(node->childAt(i), indent + 2, 1);
}

void dumpNodeBrief(Node* node, int indent) {
  if (node == nullptr) return;
  char* pad = createIndent(indent);
  fprintf(stderr, "%sNode address is %lx\n", pad != nullptr ? pad : "",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(node)));
  free(pad);
  for (size_t i = 0; i < node->childCount(); ++i) dumpNodeBrief(node->childAt(i), indent + 2);
}

void dumpDocument(Document* d) { dumpNode(d, 0, 1); }

void dumpJustNode(Node* n) { dumpNode(n, 0, 0); }

void searchAndDumpSubTree(Document* d, const char* name) {
  if (d == nullptr) return;
  if (name == nullptr) {
    dumpDocument(d);
    return;
  }
  String sought(name);
  auto search = [&](auto&& self, Node* n) -> void {
    if (n->getNodeType() == Node::ELEMENT_NODE && n->getNodeName() == sought) {
      fprintf(stderr, "%s Element Found: \n", name);
      dumpNode(n, 0, 1);
    }
    for (size_t i = 0; i < n->childCount(); ++i) self(self, n->childAt(i));
  };
  search(search, d);
}

void cal_html_free_DOCDATA(_DOCDATA** docs) {
  if (docs == nullptr || *docs == nullptr) return;
  _DOCDATA* d = *docs;
  free(d->directory);
  for (unsigned i = array_count(d->names); i > 0; --i) free(array_elementat(d->names, i - 1));
  array_delete(d->names);
  for (unsigned i = array_count(d->documents); i > 0; --i)
    delete static_cast<Document*>(array_elementat(d->documents, i - 1));
  array_delete(d->documents);
  free(d);
  *docs = nullptr;
}

}  // extern "C"
