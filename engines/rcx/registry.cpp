// The handle registry and the object pools: 32-bit handles to sessions, databases and tables,
// looked up without a lock; objects recycled, never freed, and reset when handed out again.
// Also the lookups that lock an object under its session's mutex for the C functions.
#include "engines/rcx/core.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace rcx {

// ---- Handle registry ---------------------------------------------------------------------------

namespace {

constexpr unsigned kPageBits = 12;
constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;
constexpr std::size_t kPages = std::size_t(1) << (32 - kPageBits);

// A directory of pages of slots, indexed by handle: lookups take no lock.
std::atomic<std::atomic<Object*>*> g_dir[kPages];
std::mutex g_dirMu;
std::atomic<std::uint32_t> g_next{1};

std::atomic<Object*>* slot(std::uint32_t h, bool create) {
  auto& page = g_dir[h >> kPageBits];
  std::atomic<Object*>* p = page.load(std::memory_order_acquire);
  if (!p && create) {
    std::lock_guard<std::mutex> g(g_dirMu);
    p = page.load(std::memory_order_acquire);
    if (!p) {
      p = new std::atomic<Object*>[kPageSize];  // never freed: handles may be looked up at any time
      for (std::size_t i = 0; i < kPageSize; ++i) p[i].store(nullptr, std::memory_order_relaxed);
      page.store(p, std::memory_order_release);
    }
  }
  return p ? &p[h & (kPageSize - 1)] : nullptr;
}

// Recycled objects of each kind. The pools live as long as the process and are never
// destroyed: a program may exit with sessions open, and exit handlers run in no order we
// control, so destroying a session then could touch registries already gone.
struct Pools {
  std::mutex mu;
  std::deque<std::unique_ptr<Session>> sessions;
  std::deque<std::unique_ptr<DbHandle>> dbs;
  std::deque<std::unique_ptr<Cursor>> cursors;
  std::deque<std::unique_ptr<ListTable>> lists;
  std::vector<Session*> freeSessions;
  std::vector<DbHandle*> freeDbs;
  std::vector<Cursor*> freeCursors;
  std::vector<ListTable*> freeLists;
};

Pools& pools() {
  static Pools* p = new Pools;  // never destroyed (see above)
  return *p;
}

// A recycled (or new) object, reset to the state of a new one: the one place pooled objects
// are reset.
template <class T>
T* take(std::deque<std::unique_ptr<T>>& all, std::vector<T*>& freeList) {
  T* t = nullptr;
  {
    std::lock_guard<std::mutex> g(pools().mu);
    if (!freeList.empty()) {
      t = freeList.back();
      freeList.pop_back();
    } else {
      all.push_back(std::make_unique<T>());
      t = all.back().get();
    }
  }
  t->reset();
  return t;
}

template <class T>
void giveBack(std::vector<T*>& freeList, T* t) {
  std::lock_guard<std::mutex> g(pools().mu);
  freeList.push_back(t);
}

}  // namespace


std::uint32_t registerObject(Object* o) {
  std::uint32_t h;
  do {
    h = g_next.fetch_add(1, std::memory_order_relaxed);
  } while (h == 0);
  o->handle.store(h, std::memory_order_release);
  slot(h, true)->store(o, std::memory_order_release);
  return h;
}

void unregisterObject(Object* o) {
  std::uint32_t h = o->handle.exchange(0);
  if (h == 0) return;
  if (auto s = slot(h, false)) s->store(nullptr, std::memory_order_release);
}

// Every C call looks its handle up: two loads, no call (slot() also makes pages).
Object* findObject(std::uint32_t h) {
  if (h == 0) return nullptr;
  const std::atomic<Object*>* page = g_dir[h >> kPageBits].load(std::memory_order_acquire);
  return page ? page[h & (kPageSize - 1)].load(std::memory_order_acquire) : nullptr;
}

Session* newSession() {
  Session* s = take(pools().sessions, pools().freeSessions);
  s->owner.store(s);
  registerObject(s);
  return s;
}

DbHandle* newDatabase(Session* s) {
  DbHandle* d = take(pools().dbs, pools().freeDbs);
  d->owner.store(s);
  registerObject(d);
  s->dbs.push_back(d);
  return d;
}

Cursor* newCursor(Session* s) {
  Cursor* c = take(pools().cursors, pools().freeCursors);
  c->owner.store(s);
  registerObject(c);
  s->tables.push_back(c);
  return c;
}

ListTable* newList(Session* s) {
  ListTable* l = take(pools().lists, pools().freeLists);
  l->owner.store(s);
  registerObject(l);
  s->tables.push_back(l);
  return l;
}

void releaseTable(TableObj* t) {
  Session* s = t->session();
  unregisterObject(t);
  t->close();
  if (s) {
    auto& v = s->tables;
    v.erase(std::remove(v.begin(), v.end(), t), v.end());
  }
  t->owner.store(nullptr);
  if (t->isList()) giveBack(pools().freeLists, static_cast<ListTable*>(t));
  else giveBack(pools().freeCursors, static_cast<Cursor*>(t));
}

void releaseDatabase(DbHandle* d) {
  Session* s = d->owner.load();
  unregisterObject(d);
  closeDatabase(d);
  if (s) {
    auto& v = s->dbs;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
  }
  d->owner.store(nullptr);
  giveBack(pools().freeDbs, d);
}

void endSession(Session* s) {
  // Tables first (they use the connections), then databases; an open transaction rolls back.
  while (!s->tables.empty()) releaseTable(s->tables.back());
  if (s->inTransaction()) setTransact(s, RCX_LOGGING_OFF, nullptr);
  while (!s->dbs.empty()) releaseDatabase(s->dbs.back());
  s->conns.clear();
  unregisterObject(s);
  s->owner.store(nullptr);
  giveBack(pools().freeSessions, s);
}

void Session::reset() {
  user.clear();
  password.clear();
  lockWaitMs = 1000;
  stability = 0;
  savepoints.clear();
  savepointCounter = 0;
  conns.clear();
  dbs.clear();
  tables.clear();
  lastStatus = 0;
  lastText.clear();
}

// ---- Lookups -----------------------------------------------------------------------------------

Session* lockSession(std::uint32_t h, Locked& l) {
  Object* o = findObject(h);
  if (!o || o->kind != Object::Kind::Session) fail(kInvalidSession, "Session handle " + std::to_string(h) + " is not open");
  auto s = static_cast<Session*>(o);
  l.lock(s->mu);
  if (s->handle.load(std::memory_order_relaxed) != h) {
    l.unlock();
    fail(kInvalidSession, "Session handle " + std::to_string(h) + " is not open");
  }
  l.session = s;
  return s;
}

namespace {

template <class T>
T* lockOwned(std::uint32_t hSes, std::uint32_t h, Object::Kind kind, std::int32_t badStatus, const char* what, Locked& l) {
  Object* o = findObject(h);
  if (!o || o->kind != kind) fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  Session* s = o->owner.load(std::memory_order_acquire);
  if (!s) fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  l.lock(s->mu);
  // Under the session's mutex nothing of it changes: check the object is still what was found.
  std::uint32_t sh = s->handle.load(std::memory_order_relaxed);
  if (o->handle.load(std::memory_order_relaxed) != h || o->owner.load(std::memory_order_relaxed) != s || sh == 0) {
    l.unlock();
    fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  }
  l.session = s;
  if (hSes != 0 && sh != hSes) {
    Object* other = findObject(hSes);
    if (!other || other->kind != Object::Kind::Session)
      fail(kInvalidSession, "Session handle " + std::to_string(hSes) + " is not open");
    fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " belongs to another session");
  }
  return static_cast<T*>(o);
}

}  // namespace

DbHandle* lockDatabase(std::uint32_t hSes, std::uint32_t hDb, Locked& l) {
  return lockOwned<DbHandle>(hSes, hDb, Object::Kind::Database, kInvalidDatabase, "Database", l);
}

TableObj* lockTable(std::uint32_t hSes, std::uint32_t hTab, Locked& l) {
  return lockOwned<TableObj>(hSes, hTab, Object::Kind::Table, kInvalidTable, "Table", l);
}

Cursor* asCursor(TableObj* t) {
  if (t->isList()) fail(kNotSupported, "A catalogue list only supports moves, reads and bookmarks");
  return static_cast<Cursor*>(t);
}

}  // namespace rcx
