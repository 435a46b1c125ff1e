#include "caltree.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

char* S(const char* s) { return const_cast<char*>(s); }
std::string Name(CT_Node* n) { return n->object ? static_cast<const char*>(n->object) : "NULL"; }

// Checks the links of the whole tree of root and returns its shape as text, such as
// "r(a(x),b)".
std::string Shape(CT_Node* node, CT_TreeTop* top, long* nodes) {
  (*nodes)++;
  EXPECT_EQ(node->top, top) << Name(node);
  std::string out = Name(node);
  if (node->first_child == node) {
    EXPECT_EQ(node->last_child, node);
    EXPECT_EQ(node->child_count, 0);
    return out;
  }
  EXPECT_EQ(node->first_child->prev, node);
  EXPECT_EQ(node->last_child->next, node);
  out += "(";
  long children = 0;
  for (CT_Node* c = node->first_child; c != node; c = c->next) {
    EXPECT_EQ(c->parent, node);
    if (c != node->first_child) {
      EXPECT_EQ(c->prev->next, c);
    }
    out += (children++ ? "," : "") + Shape(c, top, nodes);
  }
  EXPECT_EQ(children, node->child_count) << Name(node);
  return out + ")";
}

std::string Tree(CT_Node* root) {
  EXPECT_EQ(root->parent, nullptr);
  long nodes = 0;
  std::string shape = Shape(root, root->top, &nodes);
  if (root->top != nullptr) {
    EXPECT_EQ(root->top->root, root);
    EXPECT_EQ(root->top->count, nodes);
  } else {
    EXPECT_EQ(nodes, 1);
  }
  return shape;
}

std::vector<std::string> Walk(CT_Node* start) {
  std::vector<std::string> out;
  CT_Traversal* t = CT_SetUpTraversal(nullptr, start);
  while (CT_Node* n = CT_NextTraversal(t)) out.push_back(Name(n));
  EXPECT_EQ(CT_NextTraversal(t), nullptr);  // stays done
  EXPECT_EQ(t->done, 1);
  CT_FreeTraversal(t);
  return out;
}

void Record(CT_Node* node, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(Name(node)); }

std::vector<std::string> PostOrder(CT_Node* node) {
  std::vector<std::string> out;
  int status = 1;
  EXPECT_EQ(CT_Apply(node, Record, &out, &status), 0);
  EXPECT_EQ(status, 0);
  return out;
}

TEST(CaltreeTest, RootAndChildrenCounts) {
  CT_Node* root = CT_Create(S("r"));
  EXPECT_EQ(root->top, nullptr);
  EXPECT_EQ(CT_GetCount(root), 1);
  EXPECT_EQ(root->next, root);
  EXPECT_EQ(root->prev, root);
  CT_Node* a = CT_AppendChild(root, S("a"));
  CT_Node* b = CT_AppendChild(root, S("b"));
  ASSERT_NE(root->top, nullptr);
  EXPECT_EQ(CT_GetCount(root), 3);
  EXPECT_EQ(CT_GetCount(a), 1);
  EXPECT_EQ(CT_GetCount(b), 1);
  EXPECT_EQ(CT_GetChildCount(root), 2);
  EXPECT_EQ(CT_GetRoot(b), root);
  EXPECT_EQ(CT_GetParent(b), root);
  EXPECT_EQ(CT_GetCount(nullptr), 0);
  EXPECT_EQ(CT_GetChild(nullptr), nullptr);
  EXPECT_EQ(CT_GetChild(a), nullptr);
  EXPECT_EQ(Tree(root), "r(a,b)");
  EXPECT_EQ(CreateTreeTop(root), root->top);  // already there
  CT_DeleteTree(root, nullptr);

  CT_Node* lone = CT_Create(S("l"));
  CT_TreeTop* top = CreateTreeTop(lone);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->count, 1);
  EXPECT_EQ(top->root, lone);
  EXPECT_EQ(CreateTreeTop(nullptr), nullptr);
  CT_DeleteTree(lone, nullptr);
}

TEST(CaltreeTest, ChildOrder) {
  CT_Node* root = CT_Create(S("r"));
  CT_Node* a = CT_AppendChild(root, S("a"));
  CT_PrependChild(root, S("b"));
  CT_Node* c = CT_AppendChild(root, S("c"));
  EXPECT_EQ(Tree(root), "r(b,a,c)");
  EXPECT_EQ(CT_GetSibling(c), nullptr);
  EXPECT_EQ(CT_GetSibling(CT_GetChild(root)), a);
  EXPECT_EQ(CT_GetSibling(root), nullptr);

  struct Row {
    const char* name;
    const char* before;
    const char* shape;
  } rows[] = {
      {"before the first", "b", "r(x,b,a,c)"},
      {"before the last", "c", "r(x,b,a,y,c)"},
      {"in the middle", "a", "r(x,b,z,a,y,c)"},
  };
  const char* objects[] = {"x", "y", "z"};
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CT_Node* at = nullptr;
    for (CT_Node* n = CT_GetChild(root); n; n = CT_GetSibling(n))
      if (Name(n) == row.before) at = n;
    ASSERT_NE(CT_InsertChild(at, S(objects[i++])), nullptr);
    EXPECT_EQ(Tree(root), row.shape);
  }
  EXPECT_EQ(CT_InsertChild(root, S("q")), nullptr);  // a root has no siblings
  CT_DeleteTree(root, nullptr);
}

// r(a(x,y),b)
CT_Node* Sample() {
  CT_Node* root = CT_Create(S("r"));
  CT_Node* a = CT_AppendChild(root, S("a"));
  CT_AppendChild(a, S("x"));
  CT_AppendChild(a, S("y"));
  CT_AppendChild(root, S("b"));
  return root;
}

TEST(CaltreeTest, TraversalIsPreOrderAndApplyIsReversedPostOrder) {
  CT_Node* root = CT_Create(S("r"));
  CT_AppendChild(root, S("a"));
  CT_AppendChild(root, S("b"));
  EXPECT_EQ(PostOrder(root), (std::vector<std::string>{"b", "a", "r"}));
  EXPECT_EQ(Walk(root), (std::vector<std::string>{"r", "a", "b"}));
  CT_DeleteTree(root, nullptr);

  root = Sample();
  EXPECT_EQ(Walk(root), (std::vector<std::string>{"r", "a", "x", "y", "b"}));
  EXPECT_EQ(PostOrder(root), (std::vector<std::string>{"b", "y", "x", "a", "r"}));
  CT_Node* a = CT_GetChild(root);
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"a", "x", "y"}));  // stays in the subtree
  EXPECT_EQ(Walk(CT_GetSibling(a)), (std::vector<std::string>{"b"}));
  EXPECT_EQ(CT_GetCount(a), 3);

  CT_Traversal* t = CT_SetUpTraversal(S("mine"), root);
  EXPECT_EQ(t->value, S("mine"));
  EXPECT_STREQ(static_cast<char*>(CT_NextTraversalObject(t)), "r");
  CT_FreeTraversal(t);
  EXPECT_EQ(CT_SetUpTraversal(nullptr, nullptr), nullptr);
  int status = 0;
  EXPECT_EQ(CT_Apply(nullptr, Record, nullptr, &status), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(CT_Apply(root, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, -1);
  CT_DeleteTree(root, nullptr);
}

TEST(CaltreeTest, RemoveAndDelete) {
  struct Row {
    const char* name;
    const char* target;
    const char* shape;
    const char* parent;
  } rows[] = {
      {"leaf", "y", "r(a(x),b)", "a"},
      {"inner node: its children take its place", "a", "r(x,y,b)", "r"},
      {"last child", "b", "r(a(x,y))", "r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CT_Node* root = Sample();
    CT_Node* target = nullptr;
    CT_Traversal* t = CT_SetUpTraversal(nullptr, root);
    while (CT_Node* n = CT_NextTraversal(t))
      if (Name(n) == row.target) target = n;
    CT_FreeTraversal(t);
    CT_Node* parent = CT_Remove(target);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Name(parent), row.parent);
    EXPECT_EQ(Tree(root), row.shape);
    EXPECT_EQ(Tree(target), row.target);  // now a lone node
    EXPECT_EQ(CT_Delete(target, nullptr), nullptr);
    CT_DeleteTree(root, nullptr);
  }
}

TEST(CaltreeTest, DeletingARootLeavesItsChildrenAsTrees) {
  CT_Node* root = Sample();
  CT_Node* a = CT_GetChild(root);
  CT_Node* b = CT_GetSibling(a);
  EXPECT_EQ(CT_Delete(root, nullptr), nullptr);
  EXPECT_EQ(Tree(a), "a(x,y)");
  EXPECT_EQ(CT_GetCount(a), 3);
  EXPECT_EQ(Tree(b), "b");
  CT_DeleteTree(a, nullptr);
  CT_DeleteTree(b, nullptr);
}

TEST(CaltreeTest, DeleteTreeFreesEveryObjectChildrenFirst) {
  CT_Node* root = CT_Create(strdup("r"));
  CT_Node* a = CT_AppendChild(root, strdup("a"));
  CT_AppendChild(a, strdup("x"));
  CT_Node* b = CT_AppendChild(root, strdup("b"));
  CT_AppendChild(b, strdup("z"));
  EXPECT_EQ(CT_DeleteTree(a, free), 0);
  EXPECT_EQ(Tree(root), "r(b(z))");
  EXPECT_EQ(CT_DeleteTree(root, free), 0);
}

TEST(CaltreeTest, RemoveTreeGivesTheSubtreeATreeOfItsOwn) {
  CT_Node* root = Sample();
  CT_Node* a = CT_GetChild(root);
  EXPECT_EQ(CT_RemoveTree(a), 3);
  EXPECT_EQ(Tree(root), "r(b)");
  EXPECT_EQ(Tree(a), "a(x,y)");
  EXPECT_EQ(CT_GetRoot(CT_GetChild(a)), a);
  EXPECT_EQ(CT_RemoveTree(a), 0);
  CT_Node* b = CT_GetChild(root);
  EXPECT_EQ(CT_RemoveTree(b), 1);
  EXPECT_EQ(Tree(b), "b");
  CT_DeleteTree(root, nullptr);
  CT_DeleteTree(a, nullptr);
  CT_DeleteTree(b, nullptr);
}

TEST(CaltreeTest, AppendTreeMovesBetweenTrees) {
  CT_Node* one = Sample();
  CT_Node* two = CT_Create(S("t"));
  CT_AppendChild(two, S("u"));
  CT_Node* a = CT_GetChild(one);
  EXPECT_EQ(CT_AppendTree(two, a, 0, 0), 0);
  EXPECT_EQ(Tree(one), "r(b)");
  EXPECT_EQ(CT_GetCount(one), 2);
  EXPECT_EQ(Tree(two), "t(u,a(x,y))");
  EXPECT_EQ(CT_GetCount(two), 5);

  // A whole tree prepended onto a lone node.
  CT_Node* lone = CT_Create(S("l"));
  EXPECT_EQ(CT_PrependTree(lone, two, 0, 0), 0);
  EXPECT_EQ(Tree(lone), "l(t(u,a(x,y)))");
  // Within one tree.
  EXPECT_EQ(CT_AppendTree(lone, a, 0, 0), 0);
  EXPECT_EQ(Tree(lone), "l(t(u),a(x,y))");

  EXPECT_EQ(CT_AppendTree(CT_GetChild(a), a, 0, 0), 1);  // into itself
  EXPECT_EQ(CT_AppendTree(a, a, 0, 0), 1);
  EXPECT_EQ(CT_AppendTree(nullptr, a, 0, 0), 1);
  EXPECT_EQ(CT_AppendTree(a, nullptr, 0, 0), 1);
  EXPECT_EQ(Tree(lone), "l(t(u),a(x,y))");
  CT_DeleteTree(lone, nullptr);
  CT_DeleteTree(one, nullptr);
}

TEST(CaltreeTest, CopiesShareOrDuplicateObjects) {
  CT_Node* root = CT_Create(S("r"));
  CT_Node* a = CT_AppendChild(root, S("a"));
  CT_AppendChild(a, S("x"));
  CT_AppendChild(root, S("b"));

  CT_Node* shared = CT_Copy(root, 0);
  EXPECT_EQ(Tree(shared), "r(a(x),b)");
  EXPECT_EQ(shared->object, root->object);
  EXPECT_NE(shared->top, root->top);

  CT_Node* deep = CT_Copy(a, 2);  // "a" and "x" with their NUL
  EXPECT_EQ(Tree(deep), "a(x)");
  EXPECT_NE(deep->object, a->object);

  // Copy attached into the tree it came from.
  EXPECT_EQ(CT_AppendTree(root, a, 1, 0), 0);
  EXPECT_EQ(Tree(root), "r(a(x),b,a(x))");
  EXPECT_EQ(CT_GetCount(root), 6);

  CT_Node* leaf = CT_Copy(CT_GetChild(a), 0);
  EXPECT_EQ(leaf->top, nullptr);
  EXPECT_EQ(CT_Copy(nullptr, 0), nullptr);
  CT_DeleteTree(leaf, nullptr);
  CT_DeleteTree(deep, free);
  CT_DeleteTree(shared, nullptr);
  CT_DeleteTree(root, nullptr);
}

TEST(CaltreeTest, DumpTree) {
  CT_Node* root = CT_Create(S("r"));
  CT_AppendChild(root, S("a"));
  CT_AppendChild(root, nullptr);
  testing::internal::CaptureStdout();
  CT_DumpTree(root, 0);
  std::string out = testing::internal::GetCapturedStdout();
  char expected[256];
  snprintf(expected, sizeof expected,
           "Node %lx, object r has 2 children\n  Node %lx, object a has 0 children\n"
           "  Node %lx, object NULL has 0 children\n",
           (unsigned long)root, (unsigned long)root->first_child, (unsigned long)root->last_child);
  EXPECT_EQ(out, expected);
  CT_DeleteTree(root, nullptr);
}

}  // namespace
