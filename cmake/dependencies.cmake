# Every library comes from Debian 12's packages; scripts/install-deps.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# Standalone Asio is header-only. Its coroutine frames make g++ 12 report false
# -Wmismatched-new-delete warnings at -O1 and above; that one warning is silenced for code that
# includes Asio, nothing else.
#
# Asio picks how it allocates its coroutine frames and handler memory (aligned_alloc and free, or
# operator new and delete) from whether libstdc++'s configuration was already seen when its first
# header is read. A file that includes Asio before any standard header would allocate with
# operator new what a file that includes it later frees with free(); once those helpers are
# inlined (optimised builds), that is undefined behaviour, and AddressSanitizer stops the program
# at its first awaited timer. One choice for every file: operator new and delete.
add_library(quenbar_asio INTERFACE)
target_compile_definitions(quenbar_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_compile_options(quenbar_asio INTERFACE -Wno-mismatched-new-delete)
target_link_libraries(quenbar_asio INTERFACE Threads::Threads)
# Under ThreadSanitizer g++ warns that Asio's std::atomic_thread_fence is not instrumented; TSan
# still sees the fences' effects through the atomics around them.
if(QUENBAR_SANITIZE MATCHES "thread")
  target_compile_options(quenbar_asio INTERFACE -Wno-tsan)
endif()

# The built-in root certificates: Debian's Mozilla CA bundle, embedded at build time.
set(QUENBAR_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of the root certificates built into the program")
# Only for the try-out build against the local archive server: one more root, that server's CA.
# Empty in every other build, so the product never trusts a test CA.
set(QUENBAR_EXTRA_ROOT_CERT "" CACHE FILEPATH
    "PEM file of one more root certificate to build in (try-out builds only)")
if(QUENBAR_PAGE_PROBE AND NOT QUENBAR_EXTRA_ROOT_CERT)
  message(FATAL_ERROR "QUENBAR_PAGE_PROBE is for benchmark builds of the try-out program only "
                      "(set QUENBAR_EXTRA_ROOT_CERT, as the preset app-bench does)")
endif()
