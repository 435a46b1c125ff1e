// XSL transformations with libxslt.
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "internal/compiled.h"
#include "stylist_xsl.h"

using stylist::internal::CompiledStylesheet;
using stylist::internal::ToXmlDoc;

namespace {

// Compilation runs one at a time; the processor compiling receives its includes and
// errors through these.
std::mutex g_compile_mutex;
XSLProcessor* g_compiling = nullptr;
std::string* g_compile_errors = nullptr;

void Collect(void* target, const char* format, ...) {
  auto* text = static_cast<std::string*>(target);
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (text != nullptr) text->append(line);
}

void CollectCompile(void*, const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (g_compile_errors != nullptr) g_compile_errors->append(line);
}

xmlDocPtr Loader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt,
                 xsltLoadType type) {
  if (type == XSLT_LOAD_STYLESHEET && g_compiling != nullptr) {
    Document* found = g_compiling->ReadInclude(reinterpret_cast<const char*>(uri));
    return found != nullptr ? ToXmlDoc(found) : nullptr;
  }
  return xsltDocDefaultLoader(uri, dict, options, ctxt, type);
}

void InitLoader() {
  static std::once_flag once;
  std::call_once(once, [] {
    stylist::internal::InitLibraries();
    xsltSetLoaderFunc(Loader);
  });
}

struct Sink {
  XSLOutputHandler handler;
  void* arg;
  std::ostream* out;
};

int Write(void* context, const char* data, int length) {
  auto* sink = static_cast<Sink*>(context);
  if (sink->handler != nullptr)
    sink->handler(sink->arg, const_cast<char*>(data), length);
  else
    sink->out->write(data, length);
  return length;
}

int Close(void*) { return 0; }

}  // namespace

ErrorObserver::~ErrorObserver() = default;

void XSLProcessor::addErrorObserver(ErrorObserver& observer) { observers_.push_back(&observer); }

void XSLProcessor::setOutputHandler(XSLOutputHandler handler) { output_handler_ = handler; }

void XSLProcessor::Report(const char* message, ErrorObserver::ErrorLevel level) {
  for (ErrorObserver* o : observers_) {
    String text(message);
    o->recieveError(text, level);
  }
}

Document* XSLProcessor::ReadInclude(const char* uri) {
  if (read_handler_ == nullptr) return nullptr;
  String a, b;
  Document* found = read_handler_(String(uri), String(), a, b, readHandlerArg);
  if (found != nullptr && delete_handler_ != nullptr) delete_handler_(found);
  return found;
}

int XSLProcessor::process(Document* page, Document* stylesheet, std::ostream& out, String&) {
  if (page == nullptr || stylesheet == nullptr) return -1;
  InitLoader();
  CompiledStylesheet& compiled = stylesheet->compiled();
  {
    std::lock_guard<std::mutex> lock(g_compile_mutex);
    if (compiled.style == nullptr && compiled.error.empty()) {
      g_compiling = this;
      g_compile_errors = &compiled.error;
      xsltSetGenericErrorFunc(nullptr, CollectCompile);
      xmlDocPtr source = ToXmlDoc(stylesheet);
      compiled.style = source != nullptr ? xsltParseStylesheetDoc(source) : nullptr;
      if (compiled.style == nullptr) {
        if (source != nullptr) xmlFreeDoc(source);
        if (compiled.error.empty()) compiled.error = "the stylesheet does not compile";
      }
      xsltSetGenericErrorFunc(nullptr, nullptr);
      g_compiling = nullptr;
      g_compile_errors = nullptr;
    }
  }
  if (compiled.style == nullptr) {
    Report(compiled.error.c_str(), ErrorObserver::FATAL);
    return -1;
  }

  xmlDocPtr input = ToXmlDoc(page);
  if (input == nullptr) return -1;
  std::string errors;
  xsltTransformContextPtr ctxt = xsltNewTransformContext(compiled.style, input);
  xmlDocPtr result = nullptr;
  if (ctxt != nullptr) {
    xsltSetTransformErrorFunc(ctxt, &errors, Collect);
    result = xsltApplyStylesheetUser(compiled.style, input, nullptr, nullptr, nullptr, ctxt);
    xsltFreeTransformContext(ctxt);
  }
  int rc = -1;
  if (result != nullptr) {
    Sink sink{output_handler_, outputHandlerArg, &out};
    xmlCharEncodingHandlerPtr encoder =
        numericEntityTranslation ? xmlFindCharEncodingHandler("ASCII") : nullptr;
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(Write, Close, &sink, encoder);
    if (buffer != nullptr) {
      xsltSaveResultTo(buffer, result, compiled.style);
      rc = xmlOutputBufferClose(buffer) < 0 ? -1 : 0;
    }
    xmlFreeDoc(result);
  }
  xmlFreeDoc(input);
  if (!errors.empty()) Report(errors.c_str(), rc == 0 ? ErrorObserver::WARNING : ErrorObserver::FATAL);
  return rc;
}

CompiledStylesheet& Document::compiled() const {
  std::call_once(compile_once_, [this] { compiled_ = std::make_unique<CompiledStylesheet>(); });
  return *compiled_;
}
