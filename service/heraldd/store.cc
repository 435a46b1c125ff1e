// The subscription store: subscriptions by topic and session, and per topic a queue of
// them in arrival order that a notification walks with its attribute filter.
#include <nspr.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "heraldd.h"
#include "tidings.h"

namespace heraldd {
namespace {


// One per topic. A queue stays in the topics table until Close, so the pointer from FindQueue
// remains usable after tables_mu is released. Store, Remove and FetchNext hold lock while they
// change or walk it.
struct Queue {
  mq_t* q = nullptr;
  PRLock* lock = nullptr;
  std::string topic;
};

// One subscription, reachable from both subs and its topic's queue, so Remove takes it out of both
// before freeing it.
struct Record {
  std::string key;
  enp_request* request = nullptr;
  ens_store* store = nullptr;
  char* parsed = nullptr;  // the event reference the list points into
  avpl_t* list = nullptr;
};

struct Private {
  // Where both locks are held, the queue's lock is taken first and this one inside it; the reverse
  // order could deadlock.
  std::mutex tables_mu;  // the two tables' own safety
  std::unordered_map<std::string, Record*> subs;
  std::unordered_map<std::string, Queue*> topics;
  int arg = 0;
};

Private* Priv(ens_store* s) { return static_cast<Private*>(s->priv); }

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// Copies id, op, sid and event_ref; anything else stays zero from calloc. FreeRequest releases the
// result.
enp_request* CopyRequest(const enp_request* r) {
  auto* c = static_cast<enp_request*>(calloc(1, sizeof(enp_request)));
  if (!c) return nullptr;
  memcpy(c->id, r->id, sizeof c->id);
  c->id[sizeof c->id - 1] = '\0';
  c->op = r->op;
  c->sid = Dup(r->sid);
  c->event_ref = Dup(r->event_ref);
  // A null copy is a failure only where the source was not null; a request without a sid is still
  // copied.
  if ((r->sid && !c->sid) || (r->event_ref && !c->event_ref)) {
    free(c->sid);
    free(c->event_ref);
    free(c);
    return nullptr;
  }
  return c;
}

void FreeRequest(enp_request* c) {
  if (!c) return;
  free(c->sid);
  free(c->event_ref);
  free(c);
}

// The topic of an event reference (what precedes "?") and its pairs; *parsed owns the
// text the list points into.
std::string Parse(const char* ref, char** parsed, avpl_t** list) {
  *parsed = strdup(ref ? ref : "");
  *list = nullptr;
  // Store and Search test *parsed to tell this failure from an empty reference, which also gives
  // an empty topic.
  if (!*parsed) return {};
  *list = avpl_load(*parsed, "&?", '=');
  return *parsed;
}

std::string Key(const std::string& topic, const char* sid) {
  // Whole: a cut key would let two topics share one record.
  return topic + "#" + (sid ? sid : "");
}

void FreeRecord(Record* r) {
  FreeRequest(r->request);
  free(r->list);
  free(r->parsed);
  delete r;
}

// Needs both q and lock to be set, so Store takes a half-made queue apart itself.
void FreeQueue(Queue* q) {
  mq_delete(q->q);
  PR_DestroyLock(q->lock);
  delete q;
}

Queue* FindQueue(Private* p, const std::string& topic) {
  std::lock_guard lock(p->tables_mu);
  auto it = p->topics.find(topic);
  return it == p->topics.end() ? nullptr : it->second;
}

// The state of one search. It owns position, parsed and list, which CloseSearch frees; the queue
// belongs to the store.
struct Cursor {
  Queue* queue;
  std::string topic;
  ens_store* store;
  mq_cursor_t* position;
  char* parsed;
  avpl_t* list;
};

// Called by mq_search for a queued record. A notification with a null list matches no record;
// otherwise a subscription to calid=jdoe also gets calid=jdoe&uid=e1, since extra pairs do not
// hinder the match.
int ApplyFilter(void* item, void* arg) {
  auto* r = static_cast<Record*>(item);
  auto* c = static_cast<Cursor*>(arg);
  enslog(32, 7, "simple|apply_filter(%s) \n", r->key.c_str());
  return c->list && avpl_match(r->list, c->list) ? 1 : 0;
}

struct Equal {
  const char* sid;
  const std::string* topic;
  const std::string* key;
};

// Compares the key alone; sid and topic serve the log line.
int SameSubscription(void* item, void* arg) {
  auto* r = static_cast<Record*>(item);
  auto* e = static_cast<Equal*>(arg);
  if (r->key == *e->key) {
    enslog(32, 7, "simple|remov_evt(%s, %s)\n", e->sid, e->topic->c_str());
    return 1;
  }
  enslog(32, 7, "simple|match failed : (%s, %s)\n", r->key.c_str(), e->key->c_str());
  return 0;
}

// Returns 0 once the subscription is in both table and queue, 1 on failure. The request is copied,
// so the caller keeps its own.
int Store(ens_store* s, const enp_request* request) {
  if (!s || !request) return 1;
  Private* p = Priv(s);
  auto* r = new (std::nothrow) Record;
  if (!r) return 1;
  r->request = CopyRequest(request);
  if (!r->request) {
    delete r;
    return 1;
  }
  r->store = s;
  std::string topic = Parse(r->request->event_ref, &r->parsed, &r->list);
  if (!r->parsed) {
    FreeRecord(r);
    return 1;
  }
  r->key = Key(topic, r->request->sid);
  Queue* q = FindQueue(p, topic);
  if (!q) {
    auto* made = new (std::nothrow) Queue;
    if (!made) {
      FreeRecord(r);
      return 1;
    }
    made->q = mq_new(0, nullptr);
    made->lock = PR_NewLock();
    made->topic = topic;
    if (!made->q || !made->lock) {
      if (made->q) mq_delete(made->q);
      if (made->lock) PR_DestroyLock(made->lock);
      delete made;
      FreeRecord(r);
      return 1;
    }
    {
      // An existing queue of the topic stays; the new one goes.
      std::lock_guard lock(p->tables_mu);
      if (!p->topics.emplace(topic, made).second) FreeQueue(made);
    }
    // Looked up again because made may have been freed above in favour of another thread's queue.
    // tables_mu must be released by now, as FindQueue locks it and std::mutex is not recursive.
    q = FindQueue(p, topic);
  }
  // Held from the table entry to the enqueue, so a Remove on this topic cannot find a record that
  // is not yet queued.
  PR_Lock(q->lock);
  enslog(32, 7, "simple|store_req(%s) = %s, %s\n", r->key.c_str(), r->request->sid,
         topic.c_str());
  Record* old = nullptr;
  {
    std::lock_guard lock(p->tables_mu);
    auto it = p->subs.find(r->key);
    if (it != p->subs.end()) old = it->second;
    else p->subs.emplace(r->key, r);
  }
  if (old) {
    // Same session, same topic: the first subscription keeps its place.
    std::swap(old->request, r->request);
    // parsed and list move together, because the list points into that text. After "alarm?calid=a"
    // then "alarm?calid=b" from one session, the queued record filters on b, and FreeRecord drops
    // the text and list of a.
    std::swap(old->parsed, r->parsed);
    std::swap(old->list, r->list);
    FreeRecord(r);
  } else {
    enslog(32, 7, "simple|store_evt(%s) = %s, %s\n", r->key.c_str(), r->request->sid,
           topic.c_str());
    mq_enqueue(q->q, r, 0, 0);
  }
  PR_Unlock(q->lock);
  return 0;
}

// Returns 0 when a subscription was removed, 1 when none matched. Only topic and session count:
// the pairs after the "?" are parsed off and play no part.
int Remove(ens_store* s, const enp_request* request) {
  if (!s || !request || !request->event_ref) return 1;
  Private* p = Priv(s);
  // The subscription was stored under the topic of its reference, so an
  // unsubscription names it by the topic of its own reference too.
  char* parsed = nullptr;
  avpl_t* list = nullptr;
  std::string topic = Parse(request->event_ref, &parsed, &list);
  free(list);
  free(parsed);
  std::string key = Key(topic, request->sid);
  Queue* q = FindQueue(p, topic);
  if (!q) return 1;
  PR_Lock(q->lock);
  Record* r = nullptr;
  {
    std::lock_guard lock(p->tables_mu);
    auto it = p->subs.find(key);
    if (it != p->subs.end()) {
      r = it->second;
      p->subs.erase(it);
    }
  }
  if (r) {
    Equal e{request->sid ? request->sid : "", &topic, &key};
    // Has to come before FreeRecord, since SameSubscription reads the key of the records still in
    // the queue.
    mq_extirpate(q->q, SameSubscription, &e);
    FreeRecord(r);
  }
  PR_Unlock(q->lock);
  return r ? 0 : 1;
}

// Returns null when nobody has subscribed to the topic or its queue is empty, so a caller must
// take null as "no receivers" too, not just as an error.
ens_cursor* Search(ens_store* s, const enp_request* n) {
  if (!s || !n) return nullptr;
  char* parsed = nullptr;
  avpl_t* list = nullptr;
  std::string topic = Parse(n->event_ref, &parsed, &list);
  Queue* q = parsed ? FindQueue(Priv(s), topic) : nullptr;
  if (!q || mq_size(q->q) == 0) {
    free(list);
    free(parsed);
    return nullptr;
  }
  // From here the cursor owns parsed and list; if it cannot be completed, they are freed below
  // instead.
  auto* c = new (std::nothrow) Cursor{q, topic, s, mq_cursor(q->q), parsed, list};
  if (!c || !c->position) {
    if (c) free(c->position);
    delete c;
    free(list);
    free(parsed);
    return nullptr;
  }
  enslog(32, 7, "simple|search_evt(%s) started\n", topic.c_str());
  return reinterpret_cast<ens_cursor*>(c);
}

// Returns 0 with a copy that the caller owns, or 1 at the end of the walk or when the copy fails.
// The lock is held for one step, not for the whole search.
int FetchNext(ens_cursor* cursor, enp_request** copy, int) {
  auto* c = reinterpret_cast<Cursor*>(cursor);
  if (!c || !copy) return 1;
  enslog(32, 7, "simple|fetch(%s) getting the next one\n", c->topic.c_str());
  PR_Lock(c->queue->lock);
  // The copy is made under the same lock as the search, since Remove could free the record, or
  // Store swap its request, as soon as the lock is released.
  auto* r = static_cast<Record*>(mq_search(c->queue->q, c->position, ApplyFilter, c));
  *copy = r ? CopyRequest(r->request) : nullptr;
  PR_Unlock(c->queue->lock);
  if (r && *copy) return 0;
  enslog(32, 7, "simple|fetch_evt(%s) reached end of the list\n", c->topic.c_str());
  return 1;
}

void CloseSearch(ens_cursor* cursor) {
  auto* c = reinterpret_cast<Cursor*>(cursor);
  if (!c) return;
  free(c->position);
  free(c->list);
  free(c->parsed);
  delete c;
}

// Takes no lock, so no other call on the store may be running and no cursor may be used
// afterwards. Records are freed through subs, which holds each queued one.
void Close(ens_store* s) {
  if (!s) return;
  Private* p = Priv(s);
  for (auto& [key, r] : p->subs) FreeRecord(r);
  for (auto& [topic, q] : p->topics) FreeQueue(q);
  delete p;
  delete s;
}

}  // namespace
}  // namespace heraldd

// Returns null when memory runs out. The function table is filled by position, so its order must
// follow the members of ens_store.
extern "C" ens_store* ens_store_open(int arg) {
  using namespace heraldd;
  auto* s = new (std::nothrow) ens_store;
  if (!s) return nullptr;
  auto* p = new (std::nothrow) Private;
  if (!p) {
    delete s;
    return nullptr;
  }
  p->arg = arg;
  *s = ens_store{p, Search, CloseSearch, FetchNext, Store, FreeRequest, Remove, Close};
  return s;
}
