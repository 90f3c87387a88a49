// The test's own TLS servers run in the client's process. curl sometimes tells the pool that a
// socket is gone only after it has closed it, and by then one of the server threads may have
// accepted a connection under the same fd number; the pool's late epoll_ctl(DEL) for that number
// is harmless (it is not in the pool's epoll set), but ThreadSanitizer sees two threads use one
// fd without synchronisation. That report, and only reports at epoll_ctl, is silenced here.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:epoll_ctl\n";
}
#endif
