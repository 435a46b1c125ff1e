// XML files into documents, through expat.
#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "xmlparser.h"

namespace {

constexpr size_t kChunk = 204800;
constexpr size_t kSmallChunk = 1000;

struct ParseRecord {
  Document* document;
  Node* current;
  int merge_text;
};

// A String from UTF-8 bytes, through the UCS-2 conversion.
String Convert(const char* text, int length) {
  unsigned short* ucs2 = XML_Char_to_DOM_CHAR(text, length);
  String s(ucs2);
  free(ucs2);
  return s;
}

}  // namespace

XMLParser::XMLParser() = default;
XMLParser::~XMLParser() = default;

Document* XMLParser::parse(std::istream& in) {
  std::unique_ptr<char[]> heap(new (std::nothrow) char[kChunk + 1]);
  char small[kSmallChunk];
  char* buffer = heap ? heap.get() : small;
  size_t chunk = heap ? kChunk : kSmallChunk;
  error_ = 0;
  error_text_.clear();
  if (in.bad() || in.fail()) {
    error_text_.append("unable to parse xml, invalid or unopen stream");
    return nullptr;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    error_text_.append("unable to create the XML parser");
    return nullptr;
  }
  ParseRecord record{new Document(), nullptr, 1};
  record.current = record.document;
  XML_SetUserData(parser, &record);
  XML_SetElementHandler(parser, startElement, endElement);
  XML_SetCharacterDataHandler(parser, charData);
  XML_SetProcessingInstructionHandler(parser, piHandler);
  for (;;) {
    in.read(buffer, static_cast<std::streamsize>(chunk));
    int final = in.eof() ? 1 : 0;
    if (XML_Parse(parser, buffer, static_cast<int>(in.gcount()), final) == 0) {
      error_text_.append(XML_ErrorString(XML_GetErrorCode(parser)));
      error_text_.append(" at line ");
      error_text_.append(static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
      error_ = 1;
      delete record.document;
      record.document = nullptr;
      break;
    }
    if (final) break;
  }
  in.clear();
  XML_ParserFree(parser);
  return record.document;
}

extern "C" {

unsigned short* XML_Char_to_DOM_CHAR(const char* text, int length) {
  unsigned short* out = nullptr;
  if (length < 0) {
    utf8_to_ucs2(reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""), &out);
    return out;
  }
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  utf8_to_ucs2(reinterpret_cast<const unsigned char*>(copy), &out);
  free(copy);
  return out;
}

void startElement(void* data, const char* name, const char** attributes) {
  auto* record = static_cast<ParseRecord*>(data);
  if (record->document == nullptr) return;
  Element* element = record->document->createElement(Convert(name, -1));
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2)
    element->setAttribute(Convert(attributes[i], -1), Convert(attributes[i + 1], -1));
  record->current->appendChild(element);
  record->current = element;
}

void endElement(void* data, const char*) {
  auto* record = static_cast<ParseRecord*>(data);
  if (record->current != nullptr && record->current->getParentNode() != nullptr)
    record->current = record->current->getParentNode();
}

void charData(void* data, const char* text, int length) {
  auto* record = static_cast<ParseRecord*>(data);
  if (record->document == nullptr) return;
  String piece = Convert(text, length);
  Node* last = record->current->getLastChild();
  if (record->merge_text == 1 && last != nullptr && last->getNodeType() == Node::TEXT_NODE) {
    static_cast<CharacterData*>(last)->appendData(piece);
    return;
  }
  record->current->appendChild(record->document->createTextNode(piece));
}

void piHandler(void* data, const char* target, const char* pi_data) {
  auto* record = static_cast<ParseRecord*>(data);
  if (record->document == nullptr) return;
  record->current->appendChild(record->document->createProcessingInstruction(
      Convert(target, -1), Convert(pi_data, -1)));
}

}  // extern "C"
