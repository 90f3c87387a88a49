// ThreadSanitizer's suppressions for the test programs that run the HTTP client.
//
// The test's own TLS servers run in the client's process. curl sometimes tells the pool that a
// socket is gone only after it has closed it, and by then one of the server threads may have
// accepted a connection under the same fd number; the pool's late epoll_ctl(DEL) for that number
// is harmless (it is not in the pool's epoll set), but ThreadSanitizer sees two threads use one
// fd without synchronisation. That report, and only reports at epoll_ctl, is silenced here.
//
// The HTTP threads share TLS sessions (libcurl's share interface, under its locks), so one
// OpenSSL session object is used by connections on several threads and freed by whichever drops
// it last. OpenSSL counts those references with atomic instructions that ThreadSanitizer cannot
// see, since the system's libcrypto and libssl are not instrumented; it then takes the last free
// for a race with an earlier read on another thread. Reports with OpenSSL's own frames in them
// are therefore silenced (OpenSSL's locks still count for the sanitizer elsewhere).

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:epoll_ctl\n"
         "race:libcrypto.so.3\n"
         "race:libssl.so.3\n";
}
#endif
