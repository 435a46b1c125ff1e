// The ordered tree: children in a ring closed through the parent, one shared tree top
// per tree with the node count.
#include "caltree.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "torvo.h"

namespace {

bool HasChildren(const CT_Node* node) { return node->first_child != node; }

// The children of a node, first to last.
std::vector<CT_Node*> Children(CT_Node* node) {
  std::vector<CT_Node*> out;
  for (CT_Node* c = node->first_child; c != node; c = c->next) out.push_back(c);
  return out;
}

// The subtree in pre-order, children first to last.
std::vector<CT_Node*> PreOrder(CT_Node* node) {
  std::vector<CT_Node*> out;
  std::vector<CT_Node*> stack{node};
  while (!stack.empty()) {
    CT_Node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (CT_Node* c = n->last_child; c != n; c = c->prev) stack.push_back(c);
  }
  return out;
}

void MakeLone(CT_Node* node) {
  node->parent = nullptr;
  node->next = node->prev = node;
  node->first_child = node->last_child = node;
  node->child_count = 0;
  node->top = nullptr;
}

CT_Node* NewNode(void* object) {
  auto* node = static_cast<CT_Node*>(malloc(sizeof(CT_Node)));
  if (node == nullptr) return nullptr;
  MakeLone(node);
  node->object = object;
  return node;
}

// Tree tops are small and retried until memory is there, so a detach never fails.
CT_TreeTop* NewTop(CT_Node* root, long count) {
  auto* top = static_cast<CT_TreeTop*>(xcalloc(1, sizeof(CT_TreeTop)));
  top->root = root;
  top->count = count;
  return top;
}

void SetTop(CT_Node* node, CT_TreeTop* top) {
  for (CT_Node* n : PreOrder(node)) n->top = top;
}

void LinkLast(CT_Node* parent, CT_Node* child) {
  child->parent = parent;
  child->next = parent;
  if (!HasChildren(parent)) {
    child->prev = parent;
    parent->first_child = child;
  } else {
    child->prev = parent->last_child;
    parent->last_child->next = child;
  }
  parent->last_child = child;
  parent->child_count++;
}

void LinkFirst(CT_Node* parent, CT_Node* child) {
  child->parent = parent;
  child->prev = parent;
  if (!HasChildren(parent)) {
    child->next = parent;
    parent->last_child = child;
  } else {
    child->next = parent->first_child;
    parent->first_child->prev = child;
  }
  parent->first_child = child;
  parent->child_count++;
}

// Links child as the previous sibling of sibling.
void LinkBefore(CT_Node* sibling, CT_Node* child) {
  CT_Node* parent = sibling->parent;
  child->parent = parent;
  child->next = sibling;
  child->prev = sibling->prev;
  if (parent->first_child == sibling)
    parent->first_child = child;
  else
    sibling->prev->next = child;
  sibling->prev = child;
  parent->child_count++;
}

// Takes node out of its parent's ring; node keeps its own children.
void Unlink(CT_Node* node) {
  CT_Node* parent = node->parent;
  if (parent->first_child == node)
    parent->first_child = node->next;
  else
    node->prev->next = node->next;
  if (parent->last_child == node)
    parent->last_child = node->prev;
  else
    node->next->prev = node->prev;
  parent->child_count--;
  node->parent = nullptr;
  node->next = node->prev = node;
}

// Detaches the subtree of a node that has a parent; its nodes are left without a tree
// top. The number of nodes detached.
long Detach(CT_Node* node) {
  std::vector<CT_Node*> nodes = PreOrder(node);
  long size = static_cast<long>(nodes.size());
  if (node->top != nullptr) node->top->count -= size;
  Unlink(node);
  for (CT_Node* n : nodes) n->top = nullptr;
  return size;
}

bool Holds(CT_Node* subtree, CT_Node* node) {
  for (CT_Node* n = node; n != nullptr; n = n->parent)
    if (n == subtree) return true;
  return false;
}

int AttachTree(CT_Node* parent, CT_Node* subtree, int copy, size_t size, bool first) {
  if (parent == nullptr || subtree == nullptr) return 1;
  if (copy) {
    subtree = CT_Copy(subtree, size);
    if (subtree == nullptr) return 1;
  } else if (Holds(subtree, parent)) {
    return 1;  // a subtree cannot become its own descendant
  }
  if (subtree->parent != nullptr) {
    Detach(subtree);
  } else if (subtree->top != nullptr) {
    free(subtree->top);
    subtree->top = nullptr;
  }
  CreateTreeTop(parent);
  if (first)
    LinkFirst(parent, subtree);
  else
    LinkLast(parent, subtree);
  std::vector<CT_Node*> nodes = PreOrder(subtree);
  for (CT_Node* n : nodes) n->top = parent->top;
  parent->top->count += static_cast<long>(nodes.size());
  return 0;
}

CT_Node* AddChild(CT_Node* parent, void* object, bool first) {
  if (parent == nullptr) return nullptr;
  CT_Node* node = NewNode(object);
  if (node == nullptr) return nullptr;
  CreateTreeTop(parent);
  if (first)
    LinkFirst(parent, node);
  else
    LinkLast(parent, node);
  node->top = parent->top;
  node->top->count++;
  return node;
}

void FreeCopy(const std::vector<CT_Node*>& made, size_t size) {
  for (CT_Node* n : made) {
    if (size != 0) free(n->object);
    free(n);
  }
}

}  // namespace

extern "C" {

CT_Node* CT_Create(void* object) { return NewNode(object); }

CT_TreeTop* CreateTreeTop(CT_Node* root) {
  if (root == nullptr) return nullptr;
  if (root->top == nullptr) root->top = NewTop(root, static_cast<long>(PreOrder(root).size()));
  return root->top;
}

CT_Node* CT_AppendChild(CT_Node* parent, void* object) { return AddChild(parent, object, false); }

CT_Node* CT_PrependChild(CT_Node* parent, void* object) { return AddChild(parent, object, true); }

CT_Node* CT_InsertChild(CT_Node* node, void* object) {
  if (node == nullptr || node->parent == nullptr) return nullptr;
  CT_Node* child = NewNode(object);
  if (child == nullptr) return nullptr;
  LinkBefore(node, child);
  child->top = node->top;
  child->top->count++;
  return child;
}

int CT_AppendTree(CT_Node* parent, CT_Node* subtree, int copy, size_t size) {
  return AttachTree(parent, subtree, copy, size, false);
}

int CT_PrependTree(CT_Node* parent, CT_Node* subtree, int copy, size_t size) {
  return AttachTree(parent, subtree, copy, size, true);
}

CT_Node* CT_GetRoot(CT_Node* node) {
  if (node == nullptr) return nullptr;
  return node->top != nullptr ? node->top->root : node;
}

CT_Node* CT_GetParent(CT_Node* node) { return node != nullptr ? node->parent : nullptr; }
void* CT_GetObject(CT_Node* node) { return node != nullptr ? node->object : nullptr; }
long CT_GetChildCount(CT_Node* node) { return node != nullptr ? node->child_count : 0; }

CT_Node* CT_GetChild(CT_Node* node) {
  return node != nullptr && HasChildren(node) ? node->first_child : nullptr;
}

CT_Node* CT_GetSibling(CT_Node* node) {
  if (node == nullptr || node->parent == nullptr || node->parent->last_child == node) return nullptr;
  return node->next;
}

long CT_GetCount(CT_Node* node) {
  if (node == nullptr) return 0;
  if (node->top == nullptr) return 1;
  if (node->top->root == node) return node->top->count;
  long count = 0;
  CT_Apply(node, [](CT_Node*, void* arg) { ++*static_cast<long*>(arg); }, &count, nullptr);
  return count;
}

CT_Node* CT_Remove(CT_Node* node) {
  if (node == nullptr) return nullptr;
  CT_Node* parent = node->parent;
  std::vector<CT_Node*> children = Children(node);
  if (parent != nullptr) {
    // The children move up into the node's place.
    for (CT_Node* c : children) LinkBefore(node, c);
    Unlink(node);
    node->top->count--;
  } else if (node->top != nullptr) {
    // Each child of a removed root becomes the root of a tree of its own.
    for (CT_Node* c : children) {
      c->parent = nullptr;
      c->next = c->prev = c;
      c->top = nullptr;
      if (HasChildren(c)) SetTop(c, NewTop(c, static_cast<long>(PreOrder(c).size())));
    }
    free(node->top);
  }
  MakeLone(node);
  return parent;
}

CT_Node* CT_Delete(CT_Node* node, CT_FreeFn free_fn) {
  if (node == nullptr) return nullptr;
  CT_Node* parent = CT_Remove(node);
  if (free_fn != nullptr && node->object != nullptr) free_fn(node->object);
  free(node);
  return parent;
}

long CT_RemoveTree(CT_Node* node) {
  if (node == nullptr || node->parent == nullptr) return 0;
  long size = Detach(node);
  if (HasChildren(node)) SetTop(node, NewTop(node, size));
  return size;
}

int CT_DeleteTree(CT_Node* node, CT_FreeFn free_fn) {
  if (node == nullptr) return 0;
  if (node->parent != nullptr) Detach(node);
  free(node->top);  // the subtree's own tree top, if any
  std::vector<CT_Node*> nodes = PreOrder(node);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (free_fn != nullptr && (*it)->object != nullptr) free_fn((*it)->object);
    free(*it);
  }
  return 0;
}

int CT_Apply(CT_Node* node, CT_ApplyFn fn, void* arg, int* status_out) {
  if (node == nullptr || fn == nullptr) {
    if (status_out != nullptr) *status_out = -1;
    return 0;
  }
  if (status_out != nullptr) *status_out = 0;
  // Reversed pre-order is post-order with the children from the last to the first.
  std::vector<CT_Node*> nodes = PreOrder(node);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) fn(*it, arg);
  return 0;
}

CT_Node* CT_Copy(CT_Node* node, size_t size) {
  if (node == nullptr) return nullptr;
  std::vector<CT_Node*> made;
  std::vector<std::pair<CT_Node*, CT_Node*>> stack{{node, nullptr}};  // original, copy's parent
  CT_Node* root = nullptr;
  while (!stack.empty()) {
    auto [original, parent] = stack.back();
    stack.pop_back();
    void* object = original->object;
    if (size != 0 && object != nullptr) {
      void* block = malloc(size);
      if (block == nullptr) {
        FreeCopy(made, size);
        return nullptr;
      }
      object = memcpy(block, object, size);
    }
    CT_Node* copy = NewNode(object);
    if (copy == nullptr) {
      if (size != 0) free(object);
      FreeCopy(made, size);
      return nullptr;
    }
    made.push_back(copy);
    if (parent == nullptr)
      root = copy;
    else
      LinkLast(parent, copy);
    // Pushed last to first, so each parent's children are linked first to last.
    for (CT_Node* c = original->last_child; c != original; c = c->prev) stack.push_back({c, copy});
  }
  if (HasChildren(root)) SetTop(root, NewTop(root, static_cast<long>(made.size())));
  return root;
}

CT_Traversal* CT_SetUpTraversal(void* value, CT_Node* start) {
  if (start == nullptr) return nullptr;
  auto* traversal = static_cast<CT_Traversal*>(calloc(1, sizeof(CT_Traversal)));
  if (traversal == nullptr) return nullptr;
  traversal->value = value;
  traversal->start = start;
  return traversal;
}

CT_Node* CT_NextTraversal(CT_Traversal* traversal) {
  if (traversal == nullptr || traversal->done) return nullptr;
  CT_Node* n = traversal->current;
  if (n == nullptr) return traversal->current = traversal->start;
  if (HasChildren(n)) return traversal->current = n->first_child;
  while (n != traversal->start) {
    CT_Node* parent = n->parent;
    if (parent->last_child != n) return traversal->current = n->next;
    n = parent;
  }
  traversal->done = 1;
  traversal->current = nullptr;
  return nullptr;
}

void* CT_NextTraversalObject(CT_Traversal* traversal) {
  CT_Node* node = CT_NextTraversal(traversal);
  return node != nullptr ? node->object : nullptr;
}

void CT_FreeTraversal(CT_Traversal* traversal) { free(traversal); }

void CT_DumpTree(CT_Node* node, int depth) {
  if (node == nullptr) return;
  std::vector<std::pair<CT_Node*, int>> stack{{node, depth < 0 ? 0 : depth}};
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    printf("%*sNode %lx, object %s has %ld children\n", 2 * level, "",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(n)),
           n->object != nullptr ? static_cast<const char*>(n->object) : "NULL", n->child_count);
    for (CT_Node* c = n->last_child; c != n; c = c->prev) stack.push_back({c, level + 1});
  }
  fflush(stdout);
}

}  // extern "C"
