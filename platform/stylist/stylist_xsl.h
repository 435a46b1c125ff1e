// The XSL processor, its error observer, and the XML printer.
//
// A stylesheet document is compiled on its first use and the compiled form is kept with
// the document, so one loaded stylesheet serves every thread without being changed.
// Output is escaped by the serializer; nothing here disables escaping.
#ifndef STYLIST_XSL_H
#define STYLIST_XSL_H

#include <ostream>
#include <vector>

#include "ovk_api.h"
#include "stylist.h"

class OVK_EXPORT ErrorObserver {
 public:
  enum ErrorLevel { NORMAL = 0, WARNING = 1, FATAL = 2 };
  virtual ~ErrorObserver();
  virtual void recieveError(String& message) = 0;
  virtual void recieveError(String& message, ErrorLevel level) = 0;
  virtual void supressWarnings(bool suppress) = 0;
};

// Returns the stylesheet an include or import names (the resolved reference and the base
// it was resolved against); NULL when there is none.
typedef Document* (*XSLReadHandler)(String href, String base, String& a, String& b, void* arg);
// Called for every document the read handler gave, once the processor is done with it.
typedef void (*XSLDeleteHandler)(Document* document);
// Receives the transformation's output, piece by piece.
typedef void (*XSLOutputHandler)(void* arg, char* data, int length);

class OVK_EXPORT XSLProcessor {
 public:
  XSLProcessor() = default;
  XSLProcessor(const XSLProcessor&) = delete;
  XSLProcessor& operator=(const XSLProcessor&) = delete;

  // Retained; must outlive the processor's calls.
  void addErrorObserver(ErrorObserver& observer);
  void setXSLReadHandler(XSLReadHandler handler) { read_handler_ = handler; }
  void setXSLDeleteHandler(XSLDeleteHandler handler) { delete_handler_ = handler; }
  // With an output handler set, the output goes to it instead of the stream.
  void setOutputHandler(XSLOutputHandler handler);

  // Transforms `page` with `stylesheet`; returns 0, or -1 when the stylesheet does not
  // compile or the transformation fails (the observers were told why). `param` is unused.
  int process(Document* page, Document* stylesheet, std::ostream& out, String& param);

  // Characters outside ASCII written as numeric character references.
  int numericEntityTranslation = 0;
  void* outputHandlerArg = nullptr;
  void* readHandlerArg = nullptr;

  // For the library's callbacks.
  void Report(const char* message, ErrorObserver::ErrorLevel level);
  Document* ReadInclude(const char* uri);

 private:
  std::vector<ErrorObserver*> observers_;
  XSLReadHandler read_handler_ = nullptr;
  XSLDeleteHandler delete_handler_ = nullptr;
  XSLOutputHandler output_handler_ = nullptr;
};

class OVK_EXPORT XMLPrinter {
 public:
  // Retained; must outlive the printer.
  explicit XMLPrinter(std::ostream& out) : out_(out) {}
  void setIndentSize(int size) { indent_ = size < 0 ? 0 : size; }
  void setUseFormat(bool format) { format_ = format; }
  // Writes the node and its subtree, escaped, as UTF-8; a document with its declaration.
  void print(Node* node);

 private:
  std::ostream& out_;
  int indent_ = 2;
  bool format_ = false;
};

#endif
