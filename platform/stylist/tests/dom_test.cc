/*
 * Exercises the document tree as a caller sees it: nodes are made by a Document, linked with
 * appendChild, and read back through parent, sibling and attribute calls. The tests also pin down
 * ownership: who deletes a replaced attribute, what a deleted node takes with it, and that a
 * shared attribute belongs to none of its elements.
 */
#include <gtest/gtest.h>

#include <prlock.h>

#include "stylist.h"

TEST(StylistDom, BuildsATreeInOrder) {
  Document doc;
  Element* root = doc.createElement("page");
  doc.appendChild(doc.createProcessingInstruction("xml-stylesheet", "href=\"a.xsl\""));
  doc.appendChild(root);
  Element* a = doc.createElement("a");
  Element* b = doc.createElement("b");
  root->appendChild(a);
  root->appendChild(b);
  // The processing instruction comes first among the document's children, so this holds only if
  // the lookup passes over nodes that are not elements.
  EXPECT_EQ(doc.getDocumentElement(), root);
  EXPECT_EQ(doc.getFirstChild()->getNodeType(), Node::PROCESSING_INSTRUCTION_NODE);
  EXPECT_EQ(a->getNextSibling(), b);
  EXPECT_EQ(b->getPreviousSibling(), a);
  EXPECT_EQ(b->getNextSibling(), nullptr);
  EXPECT_EQ(root->getChildNodes()->getLength(), 2u);
  EXPECT_EQ(a->getParentNode(), root);
  // A node cannot become its own descendant.
  EXPECT_EQ(a->appendChild(root), nullptr);
  // Appending moves a node from its old parent.
  a->appendChild(b);
  EXPECT_EQ(root->childCount(), 1u);
  EXPECT_EQ(b->getParentNode(), a);
}

TEST(StylistDom, AttributesKeepOrderAndReplace) {
  Document doc;
  Element* e = doc.createElement("e");
  e->setAttribute("b", "1");
  e->setAttribute("a", 2);
  e->setAttribute("b", 3u);
  NamedNodeMap* map = e->getAttributes();
  // Three calls leave two entries: the second "b" replaces the value where it stands, so "b" stays
  // at index 0.
  ASSERT_EQ(map->getLength(), 2u);
  EXPECT_EQ(static_cast<Attr*>(map->item(0))->getName().utf8(), "b");
  EXPECT_EQ(e->getAttribute("b").utf8(), "3");
  EXPECT_EQ(e->getAttribute("missing").utf8(), "");

  Attr* fresh = doc.createAttribute("a");
  fresh->setValue("x");
  // The displaced attribute is handed back and is the caller's to delete; the same goes for
  // removeNamedItem below.
  Attr* old = e->setAttributeNode(fresh);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->getValue().utf8(), "2");
  delete old;
  EXPECT_EQ(e->getAttribute("a").utf8(), "x");

  Node* removed = map->removeNamedItem("b");
  ASSERT_NE(removed, nullptr);
  delete removed;
  EXPECT_EQ(map->getLength(), 1u);
}

TEST(StylistDom, SharedAttributeOutlivesItsElementsAndDocuments) {
  // Lives on the stack, outside the document's block, so an element that deleted it would free
  // memory that never came from new.
  Attr shared("kind", nullptr);
  shared.setShared(true);
  shared.setValue("cached");
  {
    Document doc;
    Element* one = doc.createElement("one");
    Element* two = doc.createElement("two");
    one->setAttributeNode(&shared);
    two->setAttributeNode(&shared);
    doc.appendChild(one);
    delete two;
    EXPECT_EQ(one->getAttribute("kind").utf8(), "cached");
  }
  EXPECT_EQ(shared.getValue().utf8(), "cached");
}

TEST(StylistDom, DeletingANodeTakesItsSubtreeAndItLeavesItsParent) {
  int created = 0, destroyed = 0;
  PRLock* lock = PR_NewLock();
  domSetNodeDefinitionDebugMode(lock, lock, &created, &destroyed);
  {
    Document doc;
    Element* root = doc.createElement("root");
    doc.appendChild(root);
    Element* child = doc.createElement("child");
    child->appendChild(doc.createTextNode("t"));
    child->setAttribute("a", "1");
    root->appendChild(child);
    delete child;
    EXPECT_FALSE(root->hasChildNodes());
    // The three are the child, its text node and its attribute.
    EXPECT_EQ(destroyed, 3);
  }
  // The counters are locals, so the hooks are cleared before these go out of scope and before the
  // lock is destroyed.
  domSetNodeDefinitionDebugMode(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(created, destroyed);
  PR_DestroyLock(lock);
}

TEST(StylistDom, FragmentChildrenMoveOverAndCharacterDataAppends) {
  Document doc;
  Element* root = doc.createElement("r");
  DocumentFragment* f = doc.createDocumentFragment();
  f->appendChild(doc.createTextNode("a"));
  f->appendChild(doc.createComment("c"));
  root->appendChild(f);
  EXPECT_EQ(root->childCount(), 2u);
  EXPECT_FALSE(f->hasChildNodes());
  auto* t = static_cast<CharacterData*>(root->getFirstChild());
  t->appendData("b");
  EXPECT_EQ(t->getData().utf8(), "ab");
}

TEST(StylistDom, NameSpacePrefix) {
  EXPECT_EQ(XMLUtils::getNameSpace("xsl:template").utf8(), "xsl");
  EXPECT_EQ(XMLUtils::getNameSpace("plain").utf8(), "");
  EXPECT_EQ(XMLUtils::getLocalPart("xml:space").utf8(), "space");
}
