// Notification dispatchers: an event queue drained on a libnimbleio group or by
// pas_dispatch, and the registry of the connections made on it.
#include <new>

#include "internal/client.h"

namespace tidings {

// Queues callbacks and runs them either as a job on a libnimbleio group or on the thread that
// calls pas_dispatch. One mutex guards the queue, the flags and the connection registry, but
// events and Conn::Stop run outside it so that they can call back in here. Close works in a fixed
// order: mark closed, delete the group, stop the connections, then drop the events that never ran.
DispatchCore::~DispatchCore() { Close(); }

bool DispatchCore::Init() {
  if (!cx_) return true;
  group_ = GDisp_New(cx_);
  return group_ != nullptr;
}

void DispatchCore::Post(std::function<void()> event) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(event));
  if (closed_ || shutdown_) return;  // kept until the dispatcher goes
  if (!cx_) {
    cv_.notify_one();
  } else if (!job_posted_) {
    // The flag stays true until Drain stops, so three quick posts start one job. If the resume
    // fails it stays false and the next Post tries again.
    job_posted_ = GDisp_Resume(group_, &DispatchCore::Drain, this) == 0;
  }
}

void DispatchCore::Drain(void* self) {
  auto* core = static_cast<DispatchCore*>(self);
  while (true) {
    std::function<void()> event;
    {
      std::lock_guard lock(core->mu_);
      if (core->events_.empty() || core->closed_ || core->shutdown_) {
        // Cleared under the lock that saw the queue empty; otherwise a Post slipping in between
        // would start no job and its event would be stranded.
        core->job_posted_ = false;
        return;
      }
      event = std::move(core->events_.front());
      core->events_.pop_front();
    }
    event();
  }
}

int DispatchCore::Dispatch() {
  if (cx_) return -1;
  while (true) {
    std::function<void()> event;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return shutdown_ || closed_ || !events_.empty(); });
      // Tested before the queue, so events still waiting at shutdown are not run.
      if (shutdown_ || closed_) return 0;
      event = std::move(events_.front());
      events_.pop_front();
    }
    event();
  }
}

void DispatchCore::Shutdown() {
  std::lock_guard lock(mu_);
  shutdown_ = true;
  cv_.notify_all();
}

void DispatchCore::Close() {
  std::map<Conn*, std::shared_ptr<Conn>> conns;
  GDisp* group;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    conns.swap(conns_);
    group = group_;
    group_ = nullptr;
  }
  // Waits for a running drain, unless called from one.
  if (group) GDisp_Delete(group);
  for (auto& [raw, conn] : conns) conn->Stop();
  conns.clear();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(events_);
  }
}

std::shared_ptr<Conn> DispatchCore::Register(std::shared_ptr<Conn> conn) {
  std::lock_guard lock(mu_);
  // Close has already emptied the registry, so a connection added now would not be stopped by it.
  if (closed_) return nullptr;
  conns_[conn.get()] = conn;
  return conn;
}

void DispatchCore::Destroy(Conn* conn) {
  std::shared_ptr<Conn> keep;
  {
    std::lock_guard lock(mu_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    // Keeps the connection alive through Stop, which joins a thread and so must run without mu_.
    keep = std::move(it->second);
    conns_.erase(it);
  }
  keep->Stop();
}

}  // namespace tidings

extern "C" {

pas_dispatcher_t* pas_dispatcher_new(GDispCx* cx) {
  auto* d = new (std::nothrow) pas_dispatcher(cx);
  if (!d) return nullptr;
  if (!d->core.Init()) {
    delete d;
    return nullptr;
  }
  return d;
}

int pas_dispatch(pas_dispatcher_t* d) {
  if (!d) return -1;
  try {
    return d->core.Dispatch();
  } catch (...) {
    return -1;
  }
}

void pas_shutdown(pas_dispatcher_t* d) {
  if (d) d->core.Shutdown();
}

void pas_dispatcher_delete(pas_dispatcher_t* d) { delete d; }

}  // extern "C"
