// Printing documents as XML through libxml2's serializer.
#include <libxml/globals.h>
#include <libxml/xmlsave.h>

#include <string>

#include "internal/compiled.h"
#include "stylist_xsl.h"

namespace {

// Writes a node as UTF-8 XML to an output stream by turning it into a temporary libxml2 document
// and letting that library serialize it. print drives the steps, while the two callbacks link
// libxml2 to the stream and the guard sets the indentation for the duration.
int Write(void* context, const char* data, int length) {
  static_cast<std::ostream*>(context)->write(data, length);
  return length;
}

// The stream belongs to the caller, so there is nothing to close.
int Close(void*) { return 0; }

// libxml2 reads the indentation from a per-thread setting.
class IndentGuard {
 public:
  explicit IndentGuard(int size) : saved_(xmlTreeIndentString) {
    static const char kBlanks[] = "                ";
    size = size > 16 ? 16 : size;
    // Points into the tail of the 16 blanks: size 4 starts at offset 12 and leaves four.
    xmlTreeIndentString = kBlanks + (16 - size);
  }
  ~IndentGuard() { xmlTreeIndentString = saved_; }

 private:
  const char* saved_;
};

}  // namespace

void XMLPrinter::print(Node* node) {
  if (node == nullptr) return;
  xmlDocPtr doc = stylist::internal::ToXmlDoc(node);
  if (doc == nullptr) return;
  // Stands before the save context is made and outlasts it, so the setting holds for the whole
  // output.
  IndentGuard indent(indent_);
  int options = format_ && indent_ > 0 ? XML_SAVE_FORMAT : 0;
  if (node->getNodeType() != Node::DOCUMENT_NODE) options |= XML_SAVE_NO_DECL;
  xmlSaveCtxtPtr save = xmlSaveToIO(Write, Close, &out_, "UTF-8", options);
  if (save != nullptr) {
    if (node->getNodeType() == Node::DOCUMENT_NODE) {
      xmlSaveDoc(save, doc);
    } else {
      for (xmlNodePtr n = doc->children; n != nullptr; n = n->next) xmlSaveTree(save, n);
    }
    // Flushes what is still buffered, so it has to run before the output is complete.
    xmlSaveClose(save);
  }
  xmlFreeDoc(doc);
}
