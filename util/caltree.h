/*
 * CT_: an ordered tree of untyped object pointers: nodes with ordered children, a
 * node count per tree, moves and copies of subtrees, a pre-order traversal and a
 * post-order apply.
 *
 * Conventions: the children of a node form a ring closed through the parent (the
 * first child's prev and the last child's next are the parent); a node without
 * children is its own first and last child; a lone node is its own next and prev.
 * A tree with more than one node has one tree top, shared by all its nodes; a lone
 * node has none. The tree never owns objects unless a free function is given.
 * Getters give NULL or 0 for a NULL node. Trees are not shared between threads.
 */
#ifndef TOOLBOX_CALTREE_H
#define TOOLBOX_CALTREE_H

#include <stddef.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct CT_TreeTop {
  long count; /* nodes in the tree */
  struct CT_Node* root;
  long reserved; /* 0 */
} CT_TreeTop;

typedef struct CT_Node {
  struct CT_Node* parent; /* NULL for a root */
  struct CT_Node* next;
  struct CT_Node* prev;
  struct CT_Node* first_child;
  struct CT_Node* last_child;
  void* object;
  long child_count;
  CT_TreeTop* top;
} CT_Node;

typedef struct CT_Traversal {
  void* value; /* the caller's */
  CT_Node* start;
  CT_Node* current; /* NULL before the first step */
  int done;
} CT_Traversal;

typedef void (*CT_FreeFn)(void* object);
typedef void (*CT_ApplyFn)(CT_Node* node, void* arg);

/* A new lone root node (release with CT_Delete or CT_DeleteTree); NULL when memory
 * runs out. */
OVK_EXPORT CT_Node* CT_Create(void* object);
/* New last / first child of parent; NULL for a NULL parent or when memory runs out. */
OVK_EXPORT CT_Node* CT_AppendChild(CT_Node* parent, void* object);
OVK_EXPORT CT_Node* CT_PrependChild(CT_Node* parent, void* object);
/* New previous sibling of node under the same parent; NULL for a root. */
OVK_EXPORT CT_Node* CT_InsertChild(CT_Node* node, void* object);
/* Attaches subtree as the last / first child of parent, detaching it from its tree
 * first; with copy non-zero a CT_Copy(subtree, size) is attached instead. 0; 1 when
 * parent or subtree is missing, when the subtree holds parent (without copy), or when
 * the copy cannot be made. */
OVK_EXPORT int CT_AppendTree(CT_Node* parent, CT_Node* subtree, int copy, size_t size);
OVK_EXPORT int CT_PrependTree(CT_Node* parent, CT_Node* subtree, int copy, size_t size);

/* The tree top of root (NULL for NULL), created with the count of the nodes already
 * there when root has none; the child-adding operations call it. */
OVK_EXPORT CT_TreeTop* CreateTreeTop(CT_Node* root);

OVK_EXPORT CT_Node* CT_GetRoot(CT_Node* node);
OVK_EXPORT CT_Node* CT_GetParent(CT_Node* node);
OVK_EXPORT void* CT_GetObject(CT_Node* node);
OVK_EXPORT long CT_GetChildCount(CT_Node* node);
/* The first child / the next sibling; NULL when there is none. */
OVK_EXPORT CT_Node* CT_GetChild(CT_Node* node);
OVK_EXPORT CT_Node* CT_GetSibling(CT_Node* node);
/* Nodes of the tree (for a root) or of the node's subtree; 1 for a lone node. */
OVK_EXPORT long CT_GetCount(CT_Node* node);

/* Unlinks node alone from its tree and returns its former parent (NULL for a root).
 * The node's children take its place among the parent's children; for a root with
 * children each child becomes the root of a tree of its own. */
OVK_EXPORT CT_Node* CT_Remove(CT_Node* node);
/* CT_Remove, then free_fn on the object (when both are non-NULL) and frees the node. */
OVK_EXPORT CT_Node* CT_Delete(CT_Node* node, CT_FreeFn free_fn);
/* Detaches node's subtree from its parent into a tree of its own; the number of nodes
 * moved, 0 when node has no parent. */
OVK_EXPORT long CT_RemoveTree(CT_Node* node);
/* Detaches and deletes node's whole subtree, children before parents. 0. */
OVK_EXPORT int CT_DeleteTree(CT_Node* node, CT_FreeFn free_fn);
/* fn(node, arg) on every node of the subtree in post-order, children from the last to
 * the first. The nodes are collected before the first call, so fn may delete the node
 * it is given. 0; *status_out 0, or -1 when node or fn is NULL. */
OVK_EXPORT int CT_Apply(CT_Node* node, CT_ApplyFn fn, void* arg, int* status_out);
/* A new tree of the subtree's shape; size 0 shares the objects, otherwise each object
 * is copied into a new malloc block of size bytes (freed by the caller). NULL when
 * memory runs out. */
OVK_EXPORT CT_Node* CT_Copy(CT_Node* node, size_t size);

/* A pre-order walk of start's subtree (release with CT_FreeTraversal); NULL for a NULL
 * start. The tree must not change during the walk. */
OVK_EXPORT CT_Traversal* CT_SetUpTraversal(void* value, CT_Node* start);
/* The next node, NULL when the walk is over (and on every later call). */
OVK_EXPORT CT_Node* CT_NextTraversal(CT_Traversal* traversal);
OVK_EXPORT void* CT_NextTraversalObject(CT_Traversal* traversal);
OVK_EXPORT void CT_FreeTraversal(CT_Traversal* traversal);
/* Prints the subtree to standard output, objects as strings, two blanks per level. */
OVK_EXPORT void CT_DumpTree(CT_Node* node, int depth);

OVK_END_C

#endif
