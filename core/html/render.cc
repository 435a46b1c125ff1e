// The template walk and page rendering.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "config.h"
#include "stylist_c.h"
#include "internal/pageview_internal.h"
#include "qzlog.h"

namespace pageview {

// When nonzero, process_xsl writes the filled page tree to a file before rendering it.
std::atomic<int> gDebug_Mode{0};
// When nonzero, outputHandler stops sending once giBytesWritten reaches giSimulateOutputDataMax.
std::atomic<int> gSimulateOutputData_Mode{0};
std::atomic<long> giSimulateOutputDataMax{0};
std::atomic<long> giBytesWritten{0};
std::atomic<int> gTiming_Mode{0};
std::atomic<int> gDetailTiming_Mode{0};

}  // namespace pageview

using namespace pageview;

namespace {

// Measured in bytes of the serialized page, and applied just to pages sent as XML for the browser
// to transform.
constexpr size_t kClientPageLimit = 1000000;
constexpr char kClientPageTooLarge[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Error</title></head>"
    "<body><p>The page is too large to be shown.</p></body></html>\n";

// The handlers of these elements decide whether their children are walked, so process_xml_node
// does not descend into them by itself. A new handler that walks its own children must be listed
// here, or they are processed twice.
const char* const kContainerNames[] = {"group", "pref_group", "panel"};

bool IsContainer(const std::string& name) {
  for (const char* c : kContainerNames)
    if (name == c) return true;
  return false;
}

// A missing attribute and an empty one both come back as "".
std::string Attribute(Node* element, const char* name) {
  NamedNodeMap* attrs = element->getAttributes();
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  return a != nullptr ? a->getNodeValue().utf8() : std::string();
}

// A user preference of the request; empty when it is not set.
std::string UserPref(CBUserStat* user, const char* name) {
  auto* value = static_cast<const char*>(caldict_get(user->prefs, name, 1));
  return value != nullptr ? value : "";
}

// The file name is built from the login and both views, and DebugFileName may refuse it; then a
// log line is all that is left. A later page with the same name replaces the file.
void WriteDebugFile(Document* page, CBUserStat* user, ContextInfo* context) {
  std::string name;
  if (!DebugFileName(user->login, context->view, user->view, &name)) {
    qzlog(nullptr, 3, "process_xsl: debug file of user %s not written: view \"%s\" or \"%s\" "
          "is not a plain file name", user->login, context->view, user->view);
    return;
  }
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  XMLPrinter printer(out);
  printer.setUseFormat(true);
  printer.setIndentSize(2);
  printer.print(page);
}

// Splits a compound view "template:part" as the renderer reads it.
void SettleView(CBUserStat* user, ContextInfo* context) {
  // Afterwards context->view names the template and user->view the part. "overview:main" gives
  // "overview" and "main" with flag1 0; "overview:" gives an empty part and flag1 1. An empty view
  // or "Refresh" becomes "overview" with flag1 1.
  if (context->view[0] == '\0') snprintf(context->view, sizeof context->view, "%s", user->view);
  char* colon = strchr(context->view, ':');
  if (colon != nullptr) {
    *colon = '\0';
    snprintf(user->view, sizeof user->view, "%s", colon + 1);
    context->flag1 = user->view[0] == '\0' ? 1 : 0;
    return;
  }
  if (context->view[0] == '\0' || strcmp(context->view, "Refresh") == 0)
    snprintf(context->view, sizeof context->view, "overview");
  context->flag1 = 1;
}

// The counter comes by reference so that it is read while the lock is held; passed by value it
// would be read before. Without a lock it is read directly.
int Counted(PRLock* lock, const int& counter) {
  if (lock == nullptr) return counter;
  PR_Lock(lock);
  int v = counter;
  PR_Unlock(lock);
  return v;
}

// One step of the page pipeline, measured when timing is on: its ticks go to the step's
// total and, with detailed timing, a line with the milliseconds and the nodes and strings
// the step created.
class StepTimer {
 public:
  // The timing mode is remembered in on_, so switching it in the middle of a step cannot make the
  // destructor use a start that was not taken.
  StepTimer(const char* name, PRLock* lock, PRIntervalTime* total)
      : name_(name), lock_(lock), total_(total), on_(gTiming_Mode != 0) {
    if (!on_) return;
    nodes_ = Counted(gpLockNodeDefinitionConstructor, giNodeDefinitionConstructorInvoked);
    strings_ = Counted(gpLockStringConstructor, giStringConstructorInvoked);
    start_ = PR_IntervalNow();
  }
  ~StepTimer() {
    if (!on_) return;
    // Unsigned subtraction gives the right number of ticks even when the interval counter has
    // wrapped once since the start.
    PRIntervalTime elapsed = static_cast<PRIntervalTime>(PR_IntervalNow() - start_);
    // The counters are read before lock_ is taken, so the timer does not hold two locks at once.
    // They are global: work of other threads during the step is counted too.
    long nodes = Counted(gpLockNodeDefinitionConstructor, giNodeDefinitionConstructorInvoked) -
                 nodes_;
    long strings = Counted(gpLockStringConstructor, giStringConstructorInvoked) - strings_;
    if (lock_ != nullptr) PR_Lock(lock_);
    if (gDetailTiming_Mode)
      qzlog(nullptr, 5, "%s=%ld, NodeCreated=%ld, StringCreated=%ld", name_,
            static_cast<long>(PR_IntervalToMilliseconds(elapsed)), nodes, strings);
    *total_ += elapsed;
    if (lock_ != nullptr) PR_Unlock(lock_);
  }
  // A copy would add the same step to the total a second time.
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  const char* name_;
  PRLock* lock_;
  PRIntervalTime* total_;
  bool on_;
  int nodes_ = 0;
  int strings_ = 0;
  PRIntervalTime start_ = 0;
};

}  // namespace

aErrorObserver::~aErrorObserver() = default;

void aErrorObserver::recieveError(String& message) {
  char text[1024];
  message.toChar(text, sizeof text);
  fprintf(stderr, "%s\n\n", text);
}

void aErrorObserver::recieveError(String& message, ErrorLevel) { recieveError(message); }

// The wish is ignored: recieveError goes on writing each message it gets.
void aErrorObserver::supressWarnings(bool) {}

extern "C" {

// Walks siblings in a loop and children by recursion, handler first. A nonzero result from a
// handler ends the walk and is handed up through the levels.
int process_xml_node(Document* page, Node* node, int slot) {
  int r = 0;
  for (; node != nullptr && r == 0; node = node->getNextSibling()) {
    if (node->getNodeType() == Node::ELEMENT_NODE) {
      char text[50];
      node->getNodeName().toChar(text, sizeof text);
      xml_tag_handler handler = FindTagHandler(text);
      if (handler != nullptr) r = handler(page, node, slot);
    }
    // Children are looked up after the handler has run, so elements it appended to this node are
    // walked as well. A tag without a handler still has its children visited.
    if (r == 0 && !IsContainer(node->getNodeName().utf8()) && node->hasChildNodes())
      r = process_xml_node(page, node->getFirstChild(), slot);
    if (r != 0) break;
  }
  return r;
}

// Walks the group whose name is the part set by SettleView; for a view beginning with "print" the
// group "main" is walked as well. The children's result is dropped, so a failure inside ends this
// group but not the page.
int xml_group_handler(Document* page, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  std::string name = Attribute(element, "name");
  const char* view = holder->user->view;
  if (name == view || (strncmp(view, "print", 5) == 0 && name == "main"))
    process_xml_node(page, element->getFirstChild(), slot);
  return 0;
}

int xml_pref_group_handler(Document* page, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  std::string name = Attribute(element, "name");
  std::string font = UserPref(holder->user, "uyFontSizeDelta");
  std::string colors = UserPref(holder->user, "uyColorSet");
  // An unset preference reads as "", so a pref_group without a name matches as soon as one of the
  // two is unset.
  if (name == font || name == colors) {
    // The old value is put back after the walk, which lets these groups be nested without
    // disturbing the outer one.
    int saved = holder->context->prefsPass;
    holder->context->prefsPass = 0;
    process_xml_node(page, element->getFirstChild(), slot);
    holder->context->prefsPass = saved;
  }
  return 0;
}

// Push and pop must stay paired. The result of the walk is not looked at between them, so the pop
// is reached after a failed child too.
int xml_panel_handler(Document* page, Node* element, int slot) {
  cal_html_PushContext(slot);
  process_xml_node(page, element->getFirstChild(), slot);
  cal_html_PopContext(slot);
  return 0;
}

// Reduces the address of an included stylesheet to its bare name: "xsl/en/overview.xsl" loses
// ".xsl", then "xsl/en/", and "overview" is looked up in the directory passed as readHandlerArg.
Document* cachedXSLReadHandler(String href, String base, String&, String&, void* stylesheets) {
  String joined = base;
  joined.append(href);
  std::string name = joined.utf8();
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return getXSLDoc(name.c_str(), static_cast<_DOCDATA*>(stylesheets));
}

// Empty because the stylesheets belong to the document store behind getXSLDoc and are used again
// after this transform.
void cachedXSLDeleteHandler(Document*) {}

// Serves as the processor's callback and is also called directly for pages the browser transforms.
// The argument is the context holder in both cases.
void outputHandler(void* arg, char* data, int length) {
  auto* holder = static_cast<CBContextHolder*>(arg);
  if (gSimulateOutputData_Mode) {
    long max = giSimulateOutputDataMax;
    long written = giBytesWritten;
    if (written >= max) return;
    // With a limit of 1000 and 900 bytes already written, a block of 300 is cut to 100.
    if (written + length > max) length = static_cast<int>(max - written);
  }
  if (length != 0 && holder != nullptr && holder->out != nullptr) {
    prot_write(holder->out, data, static_cast<size_t>(length));
    giBytesWritten += length;
  }
}

// A request without a user agent counts as capable too. The answer matters just when the
// configuration allows rendering by the browser.
int isBrowserXSLCapable(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  const char* agent = holder != nullptr && holder->user != nullptr ? holder->user->userAgent
                                                                    : nullptr;
  return agent == nullptr || strstr(agent, "MSIE 6.0") != nullptr ? 1 : 0;
}

int isNumericEntityTranslationRequired(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  const char* agent = holder != nullptr && holder->user != nullptr ? holder->user->userAgent
                                                                    : nullptr;
  return agent != nullptr && strstr(agent, "Mozilla/4.7") != nullptr ? 1 : 0;
}

// Compares beginnings, so a longer name that starts with "dayview" passes as well.
int isPageRenderable(const char* view) {
  static const char* const kViews[] = {"overview", "weekview", "dayview",
                                       "monthview", "yearview", "groupview"};
  if (view == nullptr) return 0;
  for (const char* v : kViews)
    if (strncmp(view, v, strlen(v)) == 0) return 1;
  return 0;
}

// Copies the template of the view, lets the tag handlers fill the copy, and then either sends the
// tree as XML or transforms it with the stylesheet of the same name.
void process_xsl(int slot, _DOCDATA* templates, _DOCDATA*) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr) return;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  XSLProcessor processor;
  aErrorObserver observer;
  processor.addErrorObserver(observer);
  processor.setXSLReadHandler(cachedXSLReadHandler);
  processor.setXSLDeleteHandler(cachedXSLDeleteHandler);
  const char* onclient = config_get_string(config_getdefaultcache(), "render.xslonclient.enable",
                                           "no");
  bool client_allowed = onclient != nullptr && strcmp(onclient, "yes") == 0;
  domSetTimingMode(gTiming_Mode);
  stringSetTimingMode(gTiming_Mode);
  // Taken once before the walk, so that handlers comparing against context->now share one time for
  // the whole page.
  context->now = time(nullptr);

  // Must come before the copy and the walk: the template is chosen by context->view and the group
  // by user->view.
  SettleView(user, context);
  std::unique_ptr<Document> page;
  {
    StepTimer timer("giTimeToCopyXMLDoc", gpLockCopyXMLDoc, &giTimeToCopyXMLDoc);
    // The handlers change the tree in place, so they need a copy of the template. The unique_ptr
    // frees it on each way out.
    page.reset(copyXMLDoc(context->view, templates, check_l10n_directory(slot)));
  }
  if (!page) return;
  {
    StepTimer timer("giTimeToParseXMLTree", gpLockParseXMLTree, &giTimeToParseXMLTree);
    process_xml_node(page.get(), page->getFirstChild(), slot);
  }
  if (gDebug_Mode) WriteDebugFile(page.get(), user, context);

  if (isBrowserXSLCapable(slot) == 1 && client_allowed && isPageRenderable(context->view) == 1) {
    std::ostringstream out;
    XMLPrinter printer(out);
    printer.setUseFormat(true);
    printer.setIndentSize(0);
    printer.print(page.get());
    std::string text = out.str();
    if (text.size() > kClientPageLimit) {
      // A cut document is no document: the browser gets a page that says so.
      qzlog(nullptr, 3, "process_xsl: the page %s for the browser is %zu bytes, more than %zu",
            context->view, text.size(), kClientPageLimit);
      text = kClientPageTooLarge;
    }
    // The cast to int cannot overflow, as the text is at most kClientPageLimit bytes here.
    outputHandler(holder, text.data(), static_cast<int>(text.size()));
    return;
  }
  std::ostringstream unused_stream;
  processor.numericEntityTranslation = isNumericEntityTranslationRequired(slot) == 1;
  _DOCDATA* stylesheets = get_xsl_xml_directory(1, slot);
  Document* stylesheet = getXSLDoc(context->view, stylesheets);
  // A language directory without this page's stylesheet falls back to "en".
  if (stylesheet == nullptr && EnglishStylesheets() != stylesheets) {
    stylesheets = EnglishStylesheets();
    stylesheet = getXSLDoc(context->view, stylesheets);
  }
  if (stylesheet == nullptr) return;
  giBytesWritten = 0;
  processor.outputHandlerArg = holder;
  // Set after the fallback, so that included stylesheets are looked up in the same directory as
  // the main one.
  processor.readHandlerArg = stylesheets;
  processor.setOutputHandler(outputHandler);
  String unused;
  {
    StepTimer timer("giTimeToProcessXSL", gpLockProcessXSL, &giTimeToProcessXSL);
    // The page reaches the client through outputHandler while this call runs; the stream and the
    // string are there to satisfy the signature.
    processor.process(page.get(), stylesheet, unused_stream, unused);
  }
  if (gSimulateOutputData_Mode)
    qzlog(nullptr, 5, "Bytes sent to client=%ld", static_cast<long>(giBytesWritten));
}

}  // extern "C"
