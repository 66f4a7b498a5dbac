/*
 * Keeps idle recogniser clients in one process-wide map keyed by "host:port", guarded by a
 * recursive mutex. Rent hands out a usable idle client or makes a new one, and records the pool's
 * current generation. GiveBack files the client again only if that generation is still current.
 * Shutdown empties the map and raises the generation, so clients rented earlier are destroyed when
 * they come back. PooledConnection ties one Rent and one GiveBack to its own lifetime.
 */
#include "connection_pool.h"

#include <list>
#include <map>
#include <memory>

#include "logger.h"
#include "recursive_mutex.h"

namespace proxy {

namespace {

struct Pool {
  RecursiveMutex mutex;
  std::map<std::string, std::list<std::unique_ptr<TcpClientUser>>> idle;
  // Starts at 1 and only grows. A client carries the value it was rented under, and a mismatch on
  // return means a Shutdown happened in between.
  uint64_t generation = 1;
};

// Never destroyed: clients may come back while the process ends.
Pool &ThePool() {
  static Pool *pool = new Pool;
  return *pool;
}

std::string Key(const std::string &host, int port) {
  std::string key = host + ":" + std::to_string(port);
  // Keys are cut to 63 characters, so a 70-character "host:port" is stored under its first 63.
  if (key.size() > 63) key.resize(63);
  return key;
}

}  // namespace

TcpClientUser *ConnectionPool::Rent(const std::string &host, int port, uint64_t *generation) {
  std::string key = Key(host, port);
  Pool &pool = ThePool();
  MutexLock lock(pool.mutex);
  *generation = pool.generation;
  auto it = pool.idle.find(key);
  if (it != pool.idle.end() && !it->second.empty()) {
    for (auto client = it->second.begin(); client != it->second.end(); ++client) {
      // Clients marked not usable are skipped but stay in the list, so IdleCount still counts
      // them.
      if (!(*client)->usable) continue;
      TcpClientUser *rented = client->release();
      it->second.erase(client);
      LOG_INFO("xxxx--Rent a connection [%s]=[%p] to use", key.c_str(),
               static_cast<void *>(rented));
      return rented;
    }
    // Every idle client here was unusable, so a new client is made and the unusable ones are left
    // where they are.
    auto *fresh = new TcpClientUser(host.c_str(), port);
    LOG_INFO("xxxx--[%d not usable]Create a new connection[%s]=[%p] to use",
             static_cast<int>(it->second.size()), key.c_str(), static_cast<void *>(fresh));
    return fresh;
  }
  auto *fresh = new TcpClientUser(host.c_str(), port);
  LOG_INFO("xxxx--Create a new connection[%s]=[%p] to use", key.c_str(),
           static_cast<void *>(fresh));
  return fresh;
}

void ConnectionPool::GiveBack(const std::string &host, int port, TcpClientUser *client,
                              uint64_t generation) {
  if (client == nullptr) return;
  std::string key = Key(host, port);
  Pool &pool = ThePool();
  // Ownership is taken before locking, so on the drop path the client is destroyed when owned
  // leaves scope, after the lock is released.
  std::unique_ptr<TcpClientUser> owned(client);
  {
    MutexLock lock(pool.mutex);
    if (generation == pool.generation) {
      // A returned client is marked usable again, whatever state it is in.
      owned->usable = true;
      pool.idle[key].push_back(std::move(owned));
      LOG_INFO("xxxx--Giveback a connection [%s]=[%p] to list", key.c_str(),
               static_cast<void *>(client));
      return;
    }
  }
  LOG_INFO("xxxx--Drop a connection [%s]=[%p] rented before shutdown", key.c_str(),
           static_cast<void *>(client));
  // `owned` stops the client's thread and closes its connection here, outside the lock.
}

void ConnectionPool::Shutdown() {
  std::map<std::string, std::list<std::unique_ptr<TcpClientUser>>> doomed;
  Pool &pool = ThePool();
  {
    MutexLock lock(pool.mutex);
    for (const auto &entry : pool.idle) {
      LOG_DEBUG("xxxx--Shutdown connection to %s", entry.first.c_str());
    }
    // Swapping under the lock and destroying later keeps the joining of client threads from
    // blocking other callers of the pool.
    doomed.swap(pool.idle);
    // Raising the generation makes GiveBack drop every client that is still rented instead of
    // filing it again.
    ++pool.generation;
  }
  doomed.clear();  // joins each client's loop thread, outside the lock
}

int ConnectionPool::IdleCount(const std::string &host, int port) {
  Pool &pool = ThePool();
  MutexLock lock(pool.mutex);
  auto it = pool.idle.find(Key(host, port));
  return it == pool.idle.end() ? 0 : static_cast<int>(it->second.size());
}

uint64_t ConnectionPool::Generation() {
  Pool &pool = ThePool();
  MutexLock lock(pool.mutex);
  return pool.generation;
}

PooledConnection::PooledConnection(const std::string &host, int port)
    : host_(host), port_(port), client_(ConnectionPool::Rent(host, port, &generation_)) {}

PooledConnection::~PooledConnection() {
  ConnectionPool::GiveBack(host_, port_, client_, generation_);
}

}  // namespace proxy
