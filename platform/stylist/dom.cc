// Nodes, elements, attributes and documents.
#include <algorithm>

#include "internal/compiled.h"
#include "internal/counters.h"
#include "stylist.h"

using stylist::internal::CountNodeCreated;
using stylist::internal::CountNodeDestroyed;

namespace {

// Builds and takes apart the node tree. Two structures run side by side: parent and child links
// give the tree its shape, while the document's node list decides what is freed with the document.
// Nodes register in that list when created and clear their entry when deleted early. Deleting a
// node takes its subtree and its unshared attributes along, whereas removing one only unlinks it.
// While a document is being destroyed its deleting_ flag turns off this unlinking, because
// neighbouring nodes may already be gone.
const String& EmptyString() {
  static const String empty;
  return empty;
}

}  // namespace

Node::Node(NodeType type, Document* owner, const String& name)
    : type_(type), owner_(owner), name_(name) {
  CountNodeCreated();
}

Node::~Node() {
  CountNodeDestroyed();
  // The document deletes its nodes one by one in list order, so the parent and children may
  // already be freed and must not be touched.
  if (owner_ != nullptr && owner_->deleting_) return;
  Detach();
  // The subtree goes with the node.
  std::vector<Node*> children;
  // The list is emptied and each parent link cut first; otherwise the child's own Detach would
  // erase from the vector being walked.
  children.swap(children_);
  for (Node* child : children) {
    child->parent_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) owner_->Forget(this);
}

void Node::Detach() {
  if (parent_ == nullptr) return;
  auto& siblings = parent_->children_;
  // Relies on the invariant that a node with a parent is in that parent's children_ exactly once.
  siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  parent_ = nullptr;
}

Node* Node::getPreviousSibling() const {
  if (parent_ == nullptr) return nullptr;
  const auto& siblings = parent_->children_;
  auto at = std::find(siblings.begin(), siblings.end(), this);
  return at == siblings.begin() ? nullptr : *(at - 1);
}

// Searches the parent's list on each call, so stepping through many children this way takes
// quadratic time; childAt goes straight to an index.
Node* Node::getNextSibling() const {
  if (parent_ == nullptr) return nullptr;
  const auto& siblings = parent_->children_;
  auto at = std::find(siblings.begin(), siblings.end(), this);
  return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
}

NodeList* Node::getChildNodes() {
  // Made on first use and owned by the node, so the returned pointer dies with the node.
  if (!list_) list_ = std::make_unique<NodeList>(this);
  return list_.get();
}

Node* Node::insertBefore(Node* child, Node* ref) {
  if (child == nullptr || child->type_ == ATTRIBUTE_NODE || child->type_ == DOCUMENT_NODE)
    return nullptr;
  // Refuses the node itself and its ancestors, which would close a loop in the tree.
  for (Node* up = this; up != nullptr; up = up->parent_)
    if (up == child) return nullptr;
  if (ref != nullptr && ref->parent_ != this) return nullptr;
  if (child->type_ == DOCUMENT_FRAGMENT_NODE) {
    // Works on a copy, as each nested insert detaches a node from the fragment's own list.
    // Inserting each before the same ref keeps their order, and the fragment ends up empty.
    std::vector<Node*> moved = child->children_;
    for (Node* n : moved) insertBefore(n, ref);
    return child;
  }
  // Detaching comes before the search because it may shift this same list: with a, b, c, putting a
  // before c first leaves b, c, then finds c at index 1 and gives b, a, c.
  child->Detach();
  auto at = ref == nullptr ? children_.end() : std::find(children_.begin(), children_.end(), ref);
  children_.insert(at, child);
  child->parent_ = this;
  return child;
}

Node* Node::appendChild(Node* child) { return insertBefore(child, nullptr); }

Node* Node::removeChild(Node* child) {
  if (child == nullptr || child->parent_ != this) return nullptr;
  child->Detach();
  return child;
}

Attr::Attr(const String& name, Document* owner) : Node(ATTRIBUTE_NODE, owner, name) {
  // Registers here rather than in createAttribute, so an attribute made directly with an owner is
  // freed with the document too.
  if (owner != nullptr) owner->Own<Node>(this);
}

Attr::~Attr() {
  // An attribute deleted on its own must leave its element's map, or the map would keep a dangling
  // pointer.
  if (element_ != nullptr && !(getOwnerDocument() != nullptr && getOwnerDocument()->deleting_))
    element_->attrs_.Forget(this);
}

Node* NamedNodeMap::getNamedItem(const String& name) const {
  for (Attr* a : attrs_)
    if (a->getName() == name) return a;
  return nullptr;
}

Node* NamedNodeMap::setNamedItem(Attr* attr) {
  if (attr == nullptr) return nullptr;
  // A shared attribute may sit in the maps of several elements, so it gets no link back to one.
  if (!attr->shared_) attr->element_ = element_;
  for (Attr*& a : attrs_) {
    if (a == attr) return nullptr;
    if (a->getName() == attr->getName()) {
      Attr* old = a;
      // Written through the reference, so the new attribute takes over the old one's position.
      a = attr;
      // With the link cut, deleting the replaced attribute later does not reach into this map.
      if (!old->shared_) old->element_ = nullptr;
      return old;
    }
  }
  attrs_.push_back(attr);
  return nullptr;
}

Node* NamedNodeMap::removeNamedItem(const String& name) {
  for (auto it = attrs_.begin(); it != attrs_.end(); ++it) {
    if ((*it)->getName() == name) {
      Attr* a = *it;
      attrs_.erase(it);
      if (!a->shared_) a->element_ = nullptr;
      return a;
    }
  }
  return nullptr;
}

void NamedNodeMap::Forget(Attr* attr) {
  attrs_.erase(std::remove(attrs_.begin(), attrs_.end(), attr), attrs_.end());
}

Element::~Element() {
  Document* doc = getOwnerDocument();
  if (doc != nullptr && doc->deleting_) return;
  std::vector<Attr*> attrs;
  attrs.swap(attrs_.attrs_);
  // A shared node is read by other threads at once: it is left untouched.
  for (Attr* a : attrs) {
    if (a->isShared()) continue;
    // Stops the attribute's destructor from calling back into the map of an element that is being
    // destroyed.
    a->element_ = nullptr;
    delete a;
  }
}

// The reference points into the attribute, so it is good only until that attribute is changed or
// deleted.
const String& Element::getAttribute(const String& name) const {
  Attr* a = getAttributeNode(name);
  return a != nullptr ? a->getValue() : EmptyString();
}

Attr* Element::getAttributeNode(const String& name) const {
  return static_cast<Attr*>(attrs_.getNamedItem(name));
}

void Element::setAttribute(const String& name, const String& value) {
  Attr* a = getAttributeNode(name);
  // An unshared attribute is updated in place, so pointers to it stay valid. A shared one is not
  // written to; a fresh attribute takes its place in this element alone.
  if (a != nullptr && !a->isShared()) {
    a->setValue(value);
    return;
  }
  Attr* fresh = new Attr(name, getOwnerDocument());
  fresh->setValue(value);
  Attr* old = static_cast<Attr*>(attrs_.setNamedItem(fresh));
  if (old != nullptr && !old->isShared()) delete old;
}

void Element::setAttribute(const String& name, int value) {
  setAttribute(name, String(static_cast<long>(value)));
}

void Element::setAttribute(const String& name, unsigned value) {
  String text;
  text.append(value);
  setAttribute(name, text);
}

Attr* Element::setAttributeNode(Attr* attr) {
  return static_cast<Attr*>(attrs_.setNamedItem(attr));
}

void Element::removeAttribute(const String& name) {
  Attr* a = static_cast<Attr*>(attrs_.removeNamedItem(name));
  if (a != nullptr && !a->isShared()) delete a;
}

CharacterData::CharacterData(NodeType type, Document* owner, const String& name,
                             const String& data)
    : Node(type, owner, name) {
  setNodeValue(data);
}

// Stores the joined text through setNodeValue, so an override of that method sees the whole new
// value.
void CharacterData::appendData(const String& data) {
  String joined = getNodeValue();
  joined.append(data);
  setNodeValue(joined);
}

ProcessingInstruction::ProcessingInstruction(Document* owner, const String& target,
                                             const String& data)
    : Node(PROCESSING_INSTRUCTION_NODE, owner, target) {
  setNodeValue(data);
}

Document::Document() : Node(DOCUMENT_NODE, nullptr, "#document") {}

Document::~Document() {
  // Must be set before the first delete, since the node destructors test it.
  deleting_ = true;
  std::vector<Node*> nodes;
  nodes.swap(nodes_);
  for (Node* n : nodes) delete n;
  // These pointers are dangling by now; left in place, the base destructor that runs next would
  // delete them again.
  children_.clear();
}

template <typename T>
T* Document::Own(T* node) {
  // The index lets Forget find the entry without a search. Deleted nodes leave a null there
  // instead of closing the gap, which would make the other indexes wrong.
  node->slot_ = nodes_.size();
  nodes_.push_back(node);
  return node;
}

void Document::Forget(Node* node) {
  if (node->slot_ < nodes_.size() && nodes_[node->slot_] == node) nodes_[node->slot_] = nullptr;
}

Element* Document::getDocumentElement() const {
  // Skips comments and processing instructions that stand before the root element.
  for (size_t i = 0; i < childCount(); ++i)
    if (childAt(i)->getNodeType() == ELEMENT_NODE) return static_cast<Element*>(childAt(i));
  return nullptr;
}

Element* Document::createElement(const String& name) { return Own(new Element(this, name)); }
Text* Document::createTextNode(const String& data) { return Own(new Text(this, data)); }
// Does not call Own, because the constructor has registered the attribute; a second entry would
// have it deleted twice.
Attr* Document::createAttribute(const String& name) { return new Attr(name, this); }
Comment* Document::createComment(const String& data) { return Own(new Comment(this, data)); }
CDATASection* Document::createCDATASection(const String& data) {
  return Own(new CDATASection(this, data));
}
ProcessingInstruction* Document::createProcessingInstruction(const String& target,
                                                             const String& data) {
  return Own(new ProcessingInstruction(this, target, data));
}
DocumentFragment* Document::createDocumentFragment() { return Own(new DocumentFragment(this)); }

String XMLUtils::getNameSpace(const String& name) {
  long colon = name.indexOf(static_cast<unsigned short>(':'));
  return colon < 0 ? String() : name.substring(0, static_cast<size_t>(colon));
}

// Splits at the first colon: "xsl:template" gives "template", and "a:b:c" gives "b:c". A name
// without a colon is returned whole.
String XMLUtils::getLocalPart(const String& name) {
  long colon = name.indexOf(static_cast<unsigned short>(':'));
  return colon < 0 ? name : name.substring(static_cast<size_t>(colon) + 1);
}
