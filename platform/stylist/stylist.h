// The document model: 16-bit strings, nodes after the W3C DOM Level 1 interface.
//
// A Document owns every node created in it and deletes the ones still alive with itself;
// a node deleted earlier leaves its parent and its document. A shared attribute (made
// with no document, marked with setShared) is never deleted by the elements that hold it.
// Text and attribute values are stored raw; only the printers escape them. Not
// thread-safe, except that documents only read may be read by many threads at once.
#ifndef STYLIST_H
#define STYLIST_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovk_api.h"
#include "stylist_c.h"

class OVK_EXPORT String {
 public:
  String();
  String(const char* utf8);  // NOLINT: implicit, as texts are passed where strings are taken
  String(const unsigned short* ucs2);
  String(const std::u16string& text);
  explicit String(long number);
  String(const String& other);
  String& operator=(const String& other);
  ~String();

  String& append(const char* utf8);
  String& append(const String& other);
  String& append(const unsigned short* ucs2);
  String& append(long number);
  String& append(unsigned long number);
  String& append(int number) { return append(static_cast<long>(number)); }
  String& append(unsigned number) { return append(static_cast<unsigned long>(number)); }
  String& append(char c);
  String& appendChar(unsigned short c);

  void setLength(size_t length);
  void clear() { setLength(0); }
  size_t length() const { return text_.size(); }
  bool isEmpty() const { return text_.empty(); }
  unsigned short charAt(size_t index) const;
  // Index of the first occurrence of `sought` at or after `from`; -1 when there is none.
  long indexOf(const String& sought, size_t from = 0) const;
  long indexOf(unsigned short c, size_t from = 0) const;
  // Replaces `count` units from `offset` by `with`.
  String& replace(size_t offset, size_t count, const String& with);
  String substring(size_t offset, size_t count = std::u16string::npos) const;
  bool isEqual(const String& other) const { return text_ == other.text_; }
  bool operator==(const String& other) const { return text_ == other.text_; }
  bool operator!=(const String& other) const { return text_ != other.text_; }

  // Copies the UTF-8 form into `buffer`, cut to at most size-1 bytes at a character's
  // boundary, and terminates it; returns `buffer`.
  char* toChar(char* buffer, size_t size) const;
  std::string utf8() const;
  const std::u16string& utf16() const { return text_; }

 private:
  std::u16string text_;
};

class Document;
class Element;
class Attr;
class NamedNodeMap;
class NodeList;

enum XMLSpaceMode { XML_SPACE_DEFAULT = 1, XML_SPACE_PRESERVE = 2 };

class OVK_EXPORT Node {
 public:
  enum NodeType {
    ELEMENT_NODE = 1,
    ATTRIBUTE_NODE = 2,
    TEXT_NODE = 3,
    CDATA_SECTION_NODE = 4,
    ENTITY_REFERENCE_NODE = 5,
    ENTITY_NODE = 6,
    PROCESSING_INSTRUCTION_NODE = 7,
    COMMENT_NODE = 8,
    DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10,
    DOCUMENT_FRAGMENT_NODE = 11,
    NOTATION_NODE = 12
  };

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node();

  unsigned short getNodeType() const { return type_; }
  virtual const String& getNodeName() const { return name_; }
  virtual const String& getNodeValue() const { return value_; }
  virtual void setNodeValue(const String& value) { value_ = value; }

  Node* getParentNode() const { return parent_; }
  Node* getFirstChild() const { return children_.empty() ? nullptr : children_.front(); }
  Node* getLastChild() const { return children_.empty() ? nullptr : children_.back(); }
  Node* getPreviousSibling() const;
  Node* getNextSibling() const;
  bool hasChildNodes() const { return !children_.empty(); }
  NodeList* getChildNodes();
  // The attribute map of an element; NULL for other nodes.
  virtual NamedNodeMap* getAttributes() { return nullptr; }
  Document* getOwnerDocument() const { return owner_; }

  // Appends `child` as the last child (taking it from its parent first); returns it, or
  // NULL when the child is an attribute, a document, or this node or one of its
  // ancestors. A fragment's children are moved over instead.
  Node* appendChild(Node* child);
  Node* insertBefore(Node* child, Node* ref);
  // Takes `child` out of this node's children; returns it (the caller owns it then, as
  // the document still does), or NULL when it is not a child.
  Node* removeChild(Node* child);

  void setSpaceMode(XMLSpaceMode mode) { space_mode_ = mode; }
  XMLSpaceMode getSpaceMode() const { return space_mode_; }

  size_t childCount() const { return children_.size(); }
  Node* childAt(size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
  }

 protected:
  Node(NodeType type, Document* owner, const String& name);

 private:
  friend class Document;
  void Detach();

  unsigned short type_;
  Document* owner_;
  size_t slot_ = 0;  // place in the owner's node list
  String name_;
  String value_;
  Node* parent_ = nullptr;
  std::vector<Node*> children_;
  std::unique_ptr<NodeList> list_;
  XMLSpaceMode space_mode_ = XML_SPACE_DEFAULT;
};

// A live view of a node's children.
class OVK_EXPORT NodeList {
 public:
  explicit NodeList(const Node* node) : node_(node) {}
  size_t getLength() const { return node_->childCount(); }
  Node* item(size_t index) const { return node_->childAt(index); }

 private:
  const Node* node_;
};

class OVK_EXPORT Attr : public Node {
 public:
  // `owner` may be NULL: the attribute then belongs to whoever made it.
  Attr(const String& name, Document* owner);
  const String& getName() const { return getNodeName(); }
  const String& getValue() const { return getNodeValue(); }
  void setValue(const String& value) { setNodeValue(value); }
  void setShared(bool shared) { shared_ = shared; }
  bool isShared() const { return shared_; }
  ~Attr() override;

 private:
  friend class Element;
  friend class NamedNodeMap;
  bool shared_ = false;
  Element* element_ = nullptr;  // the element whose map holds it, for one not shared
};

// The attributes of one element, in the order they were set.
class OVK_EXPORT NamedNodeMap {
 public:
  size_t getLength() const { return attrs_.size(); }
  Node* item(size_t index) const { return index < attrs_.size() ? attrs_[index] : nullptr; }
  Node* getNamedItem(const String& name) const;
  // Puts `attr` in the place of the attribute of the same name, or appends it; returns
  // the attribute replaced (the caller deletes it) or NULL.
  Node* setNamedItem(Attr* attr);
  // Takes the named attribute out; returns it (the caller deletes it) or NULL.
  Node* removeNamedItem(const String& name);

 private:
  friend class Element;
  friend class Attr;
  explicit NamedNodeMap(Element* element) : element_(element) {}
  void Forget(Attr* attr);
  Element* element_;
  std::vector<Attr*> attrs_;
};

class OVK_EXPORT Element : public Node {
 public:
  const String& getTagName() const { return getNodeName(); }
  // The attribute's value; an empty string when it is not set.
  const String& getAttribute(const String& name) const;
  Attr* getAttributeNode(const String& name) const;
  void setAttribute(const String& name, const String& value);
  void setAttribute(const String& name, int value);
  void setAttribute(const String& name, unsigned value);
  // Sets `attr` in the place of the attribute of its name; returns the one replaced
  // (the caller deletes it unless it is shared) or NULL.
  Attr* setAttributeNode(Attr* attr);
  void removeAttribute(const String& name);
  NamedNodeMap* getAttributes() override { return &attrs_; }
  ~Element() override;

 private:
  friend class Document;
  friend class Attr;
  Element(Document* owner, const String& name)
      : Node(ELEMENT_NODE, owner, name), attrs_(this) {}
  NamedNodeMap attrs_;
};

class OVK_EXPORT CharacterData : public Node {
 public:
  const String& getData() const { return getNodeValue(); }
  void setData(const String& data) { setNodeValue(data); }
  void appendData(const String& data);

 protected:
  CharacterData(NodeType type, Document* owner, const String& name, const String& data);
};

class OVK_EXPORT Text : public CharacterData {
 private:
  friend class Document;
  Text(Document* owner, const String& data) : CharacterData(TEXT_NODE, owner, "#text", data) {}
};

class OVK_EXPORT CDATASection : public CharacterData {
 private:
  friend class Document;
  CDATASection(Document* owner, const String& data)
      : CharacterData(CDATA_SECTION_NODE, owner, "#cdata-section", data) {}
};

class OVK_EXPORT Comment : public CharacterData {
 private:
  friend class Document;
  Comment(Document* owner, const String& data)
      : CharacterData(COMMENT_NODE, owner, "#comment", data) {}
};

class OVK_EXPORT ProcessingInstruction : public Node {
 public:
  const String& getTarget() const { return getNodeName(); }
  const String& getData() const { return getNodeValue(); }
  void setData(const String& data) { setNodeValue(data); }

 private:
  friend class Document;
  ProcessingInstruction(Document* owner, const String& target, const String& data);
};

class OVK_EXPORT DocumentFragment : public Node {
 private:
  friend class Document;
  explicit DocumentFragment(Document* owner)
      : Node(DOCUMENT_FRAGMENT_NODE, owner, "#document-fragment") {}
};

namespace stylist::internal {
struct CompiledStylesheet;
}

class OVK_EXPORT Document : public Node {
 public:
  Document();
  ~Document() override;

  Element* getDocumentElement() const;
  Element* createElement(const String& name);
  Text* createTextNode(const String& data);
  Attr* createAttribute(const String& name);
  Comment* createComment(const String& data);
  CDATASection* createCDATASection(const String& data);
  ProcessingInstruction* createProcessingInstruction(const String& target, const String& data);
  DocumentFragment* createDocumentFragment();

  // The compiled form of this document as a stylesheet, made once by the XSL processor
  // and kept until the document is deleted.
  stylist::internal::CompiledStylesheet& compiled() const;

 private:
  friend class Node;
  friend class Attr;
  friend class Element;
  template <typename T>
  T* Own(T* node);
  void Forget(Node* node);

  std::vector<Node*> nodes_;
  bool deleting_ = false;
  mutable std::once_flag compile_once_;
  mutable std::unique_ptr<stylist::internal::CompiledStylesheet> compiled_;
};

class OVK_EXPORT XMLUtils {
 public:
  // The prefix of a qualified name; empty when it has none.
  static String getNameSpace(const String& name);
  // The part after the prefix.
  static String getLocalPart(const String& name);
};

#endif
