// Fixtures of the XML translator tests: the store and zrmarkup loaded through the
// plug-in framework, rendering through the dispatch, and libxml2 reading the result.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "busytime.h"
#include "caldb.h"
#include "calemitter.h"
#include "calerr.h"
#include "caltz.h"
#include "compcmp.h"
#include "plugin_env.h"
#include "prot.h"
#include "prot_text.h"
#include "strarray.h"

namespace xmltest {

constexpr int32_t kStart = 1104570000;  // 2005-01-01T09:00:00Z

inline cal_compfmt Format(int detail, int components = 1) {
  cal_compfmt f{};
  cal_emit_SetupCompFmt(&f, 0, 0, nullptr, nullptr, 1, 1, nullptr, 0, 0, 0, nullptr, 0,
                        components, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, detail, 0);
  return f;
}

inline std::string Render(cal_comparray* c, cal_compfmt* f, array_t* errors = nullptr,
                          array_t* earlier = nullptr, cal_miscinfo* misc = nullptr,
                          const char* mask = nullptr) {
  protstream* s = prot_memory();
  int rc = -1;
  int r = mask == nullptr
              ? cal_emit_Translate(c, errors, earlier, f, "en", s, &rc, "text/xml", misc)
              : cal_emit_TranslatePropFmt(c, misc, errors, earlier, f, "en", mask, s, &rc, "text/xml");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(rc, 0);
  return ovktest::TakeMemoryText(s);
}

// The DTSTAMP of a component is the time of writing: masked for golden comparisons.
inline std::string MaskStamp(const std::string& text) {
  return std::regex_replace(text, std::regex("<DTSTAMP>[0-9TZ]+</DTSTAMP>"), "<DTSTAMP>*</DTSTAMP>");
}

// A parsed document; NULL when libxml2 finds it not well formed.
class Parsed {
 public:
  explicit Parsed(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "reply.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~Parsed() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  bool ok() const { return doc_ != nullptr; }
  xmlNode* root() const { return xmlDocGetRootElement(doc_); }

  // Every element named name, in document order.
  std::vector<xmlNode*> All(const char* name) const {
    std::vector<xmlNode*> out;
    Walk(root(), name, &out);
    return out;
  }
  static std::string Content(xmlNode* n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t != nullptr ? reinterpret_cast<char*>(t) : "";
    xmlFree(t);
    return s;
  }
  static std::string Attr(xmlNode* n, const char* name) {
    xmlChar* t = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string s = t != nullptr ? reinterpret_cast<char*>(t) : "";
    xmlFree(t);
    return s;
  }

 private:
  static void Walk(xmlNode* n, const char* name, std::vector<xmlNode*>* out) {
    for (; n != nullptr; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
        out->push_back(n);
      Walk(n->children, name, out);
    }
  }
  xmlDoc* doc_;
};

}  // namespace xmltest
