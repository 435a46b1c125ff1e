// Token and parameter records: creation, release, parameter search and debug output.
#include <stdlib.h>

#include <prprf.h>

#include "calparser_token.h"

namespace icalread {
namespace {

// The keyword of a code for printing; "<UNKNOWN>" for codes without text.
const char* Keyword(iCal_Token_t code) {
  const char* text = calparser_getICALString(code);
  return text ? text : "<UNKNOWN>";
}

const char* ParamName(const CALPARSER_PARAM* p) {
  return p->code == ICAL_X_PARAM && p->name ? p->name : Keyword(p->code);
}

}  // namespace
}  // namespace icalread

using icalread::Keyword;
using icalread::ParamName;

extern "C" {

// The four properties whose value is itself a keyword. calparser_populate_xml_token lists the same
// four and stores their value in valuecode with value left NULL, so a new one needs a change in
// both places.
int isKeywordPropertyType(iCal_Token_t code) {
  return code == ICAL_ACTION || code == ICAL_STATUS || code == ICAL_TRANSP || code == ICAL_METHOD;
}

// The first match in list order wins. The result is 0 whether or not a match exists, so callers
// test *value, which is NULL both for a missing parameter and for one without text. The string
// still belongs to the parameter record.
int calparser_FindParamInParamList(const array_t* params, iCal_Token_t code, const char** value) {
  if (value == nullptr) return 1;
  *value = nullptr;
  for (unsigned int i = 0; i < array_count(params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(params, i));
    if (p != nullptr && p->code == code) {
      *value = p->value;
      break;
    }
  }
  return 0;
}

// calloc leaves the pointers NULL and the codes 0, so calparser_FreeToken can take a token that
// was filled only in part. The params list is not created here.
CALPARSER_TOKEN* calparser_NewToken(void) {
  return static_cast<CALPARSER_TOKEN*>(calloc(1, sizeof(CALPARSER_TOKEN)));
}

CALPARSER_PARAM* calparser_NewParam(void) {
  return static_cast<CALPARSER_PARAM*>(calloc(1, sizeof(CALPARSER_PARAM)));
}

// Takes the address of the caller's pointer and clears it, so a second call with the same variable
// does nothing.
void calparser_FreeParam(CALPARSER_PARAM** param) {
  if (param == nullptr || *param == nullptr) return;
  free((*param)->name);
  free((*param)->value);
  free(*param);
  *param = nullptr;
}

// Runs from the last entry to the first, so removing one does not shift those still to be visited.
// The list itself stays allocated and empty; calparser_FreeToken deletes it afterwards.
void calparser_FreeParamList(array_t* list) {
  for (unsigned int i = array_count(list); i > 0; --i) {
    auto* p = static_cast<CALPARSER_PARAM*>(array_elementat(list, i - 1));
    calparser_FreeParam(&p);
    array_removeat(list, i - 1);
  }
}

void calparser_FreeToken(CALPARSER_TOKEN** token) {
  if (token == nullptr || *token == nullptr) return;
  CALPARSER_TOKEN* t = *token;
  free(t->name);
  free(t->value);
  if (t->params != nullptr) {
    calparser_FreeParamList(t->params);
    array_delete(t->params);
  }
  free(t);
  *token = nullptr;
}

void calparser_FreeTokenList(array_t* list) {
  for (unsigned int i = array_count(list); i > 0; --i) {
    auto* t = static_cast<CALPARSER_TOKEN*>(array_elementat(list, i - 1));
    calparser_FreeToken(&t);
    array_removeat(list, i - 1);
  }
}

// The caller keeps level between calls. BEGIN raises it before printing and END lowers it after
// printing, so both lines of a component share one indent: from level 0, BEGIN, its properties and
// END print at level 1, a nested component at level 2.
void calparser_debugPrintToken(const CALPARSER_TOKEN* token, int* level, PRFileDesc* fd) {
  if (token == nullptr || level == nullptr || fd == nullptr) return;
  if (token->code == ICAL_BEGIN) ++*level;
  PR_fprintf(fd, "line(%5d) ", token->line);
  for (int i = 0; i < *level; ++i) PR_fprintf(fd, "    ");
  PR_fprintf(fd, "%-15s - ", Keyword(token->code));
  if (token->value != nullptr)
    PR_fprintf(fd, "%s - ", token->value);
  else if (token->valuecode != 0)
    PR_fprintf(fd, "%s - ", Keyword(token->valuecode));
  else
    PR_fprintf(fd, "Unknown type - ");
  PR_fprintf(fd, ":");
  for (unsigned int i = 0; i < array_count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    if (p != nullptr) PR_fprintf(fd, "%-10s=%-10s;", ParamName(p), p->value ? p->value : "");
  }
  PR_fprintf(fd, "\n");
  // An END without its BEGIN must not push the level below 0.
  if (token->code == ICAL_END && *level > 0) --*level;
}

void calparser_debugPrintTokenList(const array_t* list, PRFileDesc* fd) {
  int level = 0;
  for (unsigned int i = 0; i < array_count(list); ++i)
    calparser_debugPrintToken(static_cast<const CALPARSER_TOKEN*>(array_elementat(list, i)),
                              &level, fd);
}

void calparser_PrintTokenToXML(protstream* stream, const CALPARSER_TOKEN* token) {
  if (stream == nullptr || token == nullptr) return;
  const char* element = token->code == ICAL_X && token->name ? token->name : Keyword(token->code);
  prot_printf(stream, "<%s", element);
  for (unsigned int i = 0; i < array_count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    if (p == nullptr) continue;
    prot_printf(stream, " %s", ParamName(p));
    prot_printf(stream, "=");
    // A parameter without text is printed as the keyword of the code in unused.
    prot_printf(stream, "\"%s\"", p->value ? p->value : Keyword(p->unused));
  }
  prot_printf(stream, ">");
  prot_printf(stream, "%s", token->value ? token->value : Keyword(token->valuecode));
  prot_printf(stream, "</%s>", element);
}

}  // extern "C"
