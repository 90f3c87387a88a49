/*
 * Drives ArchiveServer with a real curl client and compares what the client receives, what the
 * request log recorded and what lies on disk. The fixture builds a small folder tree, starts a
 * server on a free port over it and gives the curl session that server's CA. Its helpers fetch a
 * fresh token before the listing, download or upload they send, so the log holds a token entry
 * ahead of each of those. Tests that need other options stop the first server and call start()
 * again. Faults are queued before the requests meant to meet them, and stalls are watched from the
 * test thread while a second thread holds the request.
 */
#include "support/archive_server.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "curl_easy.hpp"
#include "support/test_ca.hpp"

namespace quenbar::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Builds a request without sending it; the upload helper still sets the method and body on the
// result.
CurlRequest request(std::string url, std::vector<std::string> headers = {},
                    bool follow_redirects = false) {
  CurlRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.follow_redirects = follow_redirects;
  return r;
}

// A temporary folder that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string and must end
    // in them.
    std::string pattern = (fs::temp_directory_path() / "quenbar-server-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Sized from the file before reading; file_size throws for a missing file, so the test that
  // asked for it fails instead of comparing an empty string.
  std::string content(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  return content;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
  // the file closed before the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// A served folder with a little of everything, a secret outside it, and a server over it. The
// curl session outlives the server, so every test also shows that stopping closes idle kept-alive
// connections instead of waiting for them.
class ArchiveServerTest : public ::testing::Test {
 protected:
  ArchiveServerTest() {
    // The served root is a subfolder of the temporary one, which leaves room beside it for files
    // the server must not reach.
    root_ = dir_.path() / "root";
    write_file(root_ / "Fotos" / "Über uns" / "team.jpg", "JPEGDATA");
    write_file(root_ / "Musik" / "ten.bin", "0123456789");
    fs::create_directories(root_ / "Leer");
    fs::create_directories(root_ / "Upload");
    write_file(dir_.path() / "outside" / "secret.txt", "SECRET");
    // Two links that stay inside the root and one that leads out of it: the first two must be
    // followed, the third refused.
    fs::create_symlink(root_ / "Musik" / "ten.bin", root_ / "Musik" / "link-to-file");
    fs::create_symlink(root_ / "Fotos", root_ / "Musik" / "link-to-folder");
    fs::create_symlink(dir_.path() / "outside", root_ / "Musik" / "escape");
  }

  // Serves root_ whatever root the options name. The session is rebuilt with each server because a
  // server without a given CA creates its own, which the previous session does not trust.
  void start(ArchiveServerOptions options = {}) {
    options.root = root_;
    server_ = std::make_unique<ArchiveServer>(std::move(options));
    curl_ = std::make_unique<CurlSession>(server_->ca_pem());
  }
  void SetUp() override { start(); }
  void TearDown() override { server_.reset(); }

  // The query goes in as it is, so callers must encode its values with form_encode first.
  std::string url(const std::string& endpoint, const std::string& query = {}) const {
    return server_->base_url() + "/api/v2/user/" + endpoint + (query.empty() ? "" : "?" + query);
  }

  // Takes the whole "name:password" text, so that tests can also send malformed pairs.
  CurlReply request_token(const std::string& credentials) {
    return curl_->perform(request(url("token"), {"Authorization: Basic " + base64(credentials)}));
  }

  // Each call is a real token request: it adds a log entry, issues another token and uses up a
  // waiting Token fault. A reply without an access_token makes the JSON access throw, which fails
  // the test.
  std::string token() {
    const CurlReply reply = request_token("demo:demo");
    EXPECT_EQ(reply.status, 200);
    return json::parse(reply.body).at("access_token").get<std::string>();
  }

  CurlReply get(const std::string& endpoint, const std::string& remote_path,
                std::vector<std::string> headers = {}) {
    // The token is fetched before the request itself goes out, so the last log entry afterwards is
    // the request for the endpoint.
    headers.push_back("Authorization: Bearer " + token());
    return curl_->perform(
        request(url(endpoint, "path=" + form_encode(remote_path)), std::move(headers)));
  }

  // mkdir_parents is the literal query text, "true" or "false". As in get(), the token request
  // comes first, on the same curl session.
  CurlReply upload(const std::string& remote_path, const std::string& body,
                   const std::string& mkdir_parents = "true") {
    CurlRequest post = request(
        url("files/upload", "path=" + form_encode(remote_path) + "&mkdir_parents=" + mkdir_parents),
        {"Authorization: Bearer " + token(), "Content-Type: application/octet-stream"});
    post.method = "POST";
    post.body = body;
    return curl_->perform(post);
  }

  // Declared first and so destroyed last: the folder is removed after the server has stopped using
  // it.
  TempDir dir_;
  fs::path root_;
  // Members are destroyed in reverse order, so the session outlives the server even when TearDown
  // did not run.
  std::unique_ptr<CurlSession> curl_;
  std::unique_ptr<ArchiveServer> server_;
};

TEST_F(ArchiveServerTest, ASecondServerOnATakenPortFailsToStart) {
  ArchiveServerOptions second;
  second.root = root_;
  second.port = server_->port();
  EXPECT_THROW(ArchiveServer{std::move(second)}, std::runtime_error);
  EXPECT_EQ(request_token("demo:demo").status, 200);  // the first one still serves
}

TEST_F(ArchiveServerTest, TokenNeedsTheRightBasicCredentials) {
  struct Case {
    std::vector<std::string> headers;
    long status;
  };
  // The accepted pair comes in two spellings of the scheme. The refusals cover a wrong password,
  // an extra colon that becomes part of the password, text with a character outside the base64
  // alphabet, the wrong scheme and no header.
  const std::vector<Case> cases = {
      {{"Authorization: Basic " + base64("demo:demo")}, 200},
      {{"Authorization: basic " + base64("demo:demo")}, 200},  // the scheme ignores case
      {{"Authorization: Basic " + base64("demo:wrong")}, 401},
      {{"Authorization: Basic " + base64("demo:demo:")}, 401},
      {{"Authorization: Basic ZGVtbzpkZW1v!"}, 401},
      {{"Authorization: Bearer " + base64("demo:demo")}, 401},
      {{}, 401},
  };
  for (const auto& c : cases) {
    const CurlReply reply = curl_->perform(request(url("token"), c.headers));
    EXPECT_EQ(reply.status, c.status) << (c.headers.empty() ? "no header" : c.headers[0]);
    if (c.status == 200) {
      EXPECT_FALSE(json::parse(reply.body).at("access_token").get<std::string>().empty());
    }
  }
}

TEST_F(ArchiveServerTest, UnicodeCredentialsAndBan) {
  server_.reset();
  ArchiveServerOptions options;
  options.username = "Jürgen";
  options.password = "pä ss";
  // With a limit of 2, the wrong logins x and y still get 401 each; from then on even the right
  // password gets 403, until set_banned(false) lifts the ban.
  options.ban_after_failures = 2;
  start(options);
  EXPECT_EQ(request_token("Jürgen:pä ss").status, 200);
  EXPECT_EQ(request_token("Jürgen:x").status, 401);
  EXPECT_EQ(request_token("Jürgen:y").status, 401);
  EXPECT_EQ(request_token("Jürgen:pä ss").status, 403);
  server_->set_banned(false);
  EXPECT_EQ(request_token("Jürgen:pä ss").status, 200);
}

TEST_F(ArchiveServerTest, BearerTokenIsCheckedAndCanBeExpired) {
  const std::string query = "path=" + form_encode("/");
  EXPECT_EQ(curl_->perform(request(url("dirs", query))).status, 401);
  EXPECT_EQ(curl_->perform(request(url("dirs", query), {"Authorization: Bearer nope"})).status,
            401);
  const std::string bearer = "Authorization: Bearer " + token();
  EXPECT_EQ(curl_->perform(request(url("dirs", query), {bearer})).status, 200);
  // The same bearer is sent before and after this call, so the change from 200 to 401 can come
  // only from the expiry.
  server_->expire_tokens();
  EXPECT_EQ(curl_->perform(request(url("dirs", query), {bearer})).status, 401);
  EXPECT_EQ(get("dirs", "/").status, 200);  // a new token works again
}

TEST_F(ArchiveServerTest, TokenLogHoldsEveryIssuedTokenAndNothingElse) {
  server_.reset();
  ArchiveServerOptions options;
  // Beside the served root, not in it, so the log never shows up in a listing.
  options.token_log = dir_.path() / "tokens.log";
  start(options);
  EXPECT_EQ(request_token("demo:wrong").status, 401);
  const std::string first = token();
  const std::string second = token();
  EXPECT_NE(first, second);
  // Compares the whole file, so a line for the refused login or a missing last newline would fail.
  // Reading it while the server runs works because a token is written before it is sent.
  EXPECT_EQ(read_file(*options.token_log), first + "\n" + second + "\n");
}

TEST_F(ArchiveServerTest, ListingReportsUnixModesSizesAndTimes) {
  const CurlReply reply = get("dirs", "/Musik");
  ASSERT_EQ(reply.status, 200);
  const json listing = json::parse(reply.body);
  ASSERT_EQ(listing.size(), 4U);
  // Entries are compared by position, so the order by name is part of the check. 2281701376 is
  // 2147483648 + 134217728, the value the folder Fotos carries below plus the one link-to-file
  // carries: a link to a folder shows both. A link to a file reports its target's 10 bytes. The
  // link that leaves the root is still listed, though it cannot be opened.
  const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected = {
      {"escape", 2281701376U | 0777, 0},
      {"link-to-file", 134217728U | 0777, 10},
      {"link-to-folder", 2281701376U | 0777, 0},
      {"ten.bin", 0644, 10},
  };
  const std::regex rfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listing[i].at("name"), std::get<0>(expected[i]));
    EXPECT_EQ(listing[i].at("mode"), std::get<1>(expected[i])) << std::get<0>(expected[i]);
    EXPECT_EQ(listing[i].at("size"), std::get<2>(expected[i])) << std::get<0>(expected[i]);
    EXPECT_TRUE(std::regex_match(listing[i].at("last_modified").get<std::string>(), rfc3339));
  }

  const json root = json::parse(get("dirs", "/").body);
  ASSERT_EQ(root.size(), 4U);
  EXPECT_EQ(root[0].at("name"), "Fotos");
  EXPECT_EQ(root[0].at("mode"), 2147483648U | 0755);
  // An empty folder must give an empty array, not null; a file asked for as a folder counts as not
  // found.
  EXPECT_EQ(json::parse(get("dirs", "/Leer").body), json::array());
  EXPECT_EQ(get("dirs", "/Musik/ten.bin").status, 404);
  EXPECT_EQ(get("dirs", "/Nichts").status, 404);
}

TEST_F(ArchiveServerTest, QueryIsDecodedAsFormData) {
  const CurlReply reply = get("dirs", "/Fotos/Über uns");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(json::parse(reply.body)[0].at("name"), "team.jpg");
  // Copied out of the log, because requests() returns a temporary vector that is gone after this
  // statement.
  const RecordedRequest last = server_->requests().back();
  EXPECT_EQ(last.endpoint, Endpoint::Dirs);
  EXPECT_EQ(last.path, "/api/v2/user/dirs");
  EXPECT_EQ(last.query_value("path"), "/Fotos/Über uns");
  EXPECT_EQ(last.header("host"), "localhost:" + std::to_string(server_->port()));
  EXPECT_FALSE(last.header("REMOTE_ADDR").has_value());  // httplib's own entries are left out
  EXPECT_EQ(server_->count(Endpoint::Token), 1U);
  // The two are the token request made by get() and the listing itself.
  EXPECT_EQ(server_->count(Endpoint::Any), 2U);
}

TEST_F(ArchiveServerTest, RangeGives206Or416) {
  struct Case {
    std::optional<std::string> range;
    long status;
    std::string body;
    std::optional<std::string> content_range;
  };
  // The file has ten bytes, at offsets 0 to 9. An open range from 9 still yields the last byte;
  // one from 10 starts at the end, has nothing to send and gets 416 with the total size in
  // Content-Range.
  const std::vector<Case> cases = {
      {std::nullopt, 200, "0123456789", std::nullopt},
      {"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=4-", 206, "456789", "bytes 4-9/10"},
      {"bytes=9-", 206, "9", "bytes 9-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=11-", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    if (c.range) {
      headers.push_back("Range: " + *c.range);
    }
    const CurlReply reply = get("files", "/Musik/ten.bin", headers);
    const std::string label = c.range.value_or("no range");
    EXPECT_EQ(reply.status, c.status) << label;
    EXPECT_EQ(reply.body, c.body) << label;
    // A missing header becomes nullopt, so one comparison covers both the expected value and the
    // expected absence.
    EXPECT_EQ(reply.headers.count("content-range")
                  ? std::optional(reply.headers.at("content-range"))
                  : std::nullopt,
              c.content_range)
        << label;
    EXPECT_EQ(reply.headers.at("content-length"), std::to_string(c.body.size())) << label;
    EXPECT_EQ(server_->requests().back().header("Range"), c.range) << label;
  }
}

TEST_F(ArchiveServerTest, PathsNeverLeaveTheRoot) {
  struct Case {
    const char* endpoint;
    const char* path;
    long status;
  };
  // 403 means the path is refused as such, 404 that it is well formed but names no file to serve.
  // "/Fotos/./../Musik/ten.bin" would end inside the root and is refused all the same for its
  // "..", and a path without the leading slash is refused too. Links are followed as long as they
  // stay inside.
  const std::vector<Case> cases = {
      {"files", "/../outside/secret.txt", 403},
      {"files", "/Musik/escape/secret.txt", 403},
      {"dirs", "/Musik/escape", 403},
      {"files", "/Fotos/./../Musik/ten.bin", 403},
      {"files", "Musik/ten.bin", 403},
      {"files", "/Musik/nichts", 404},
      {"files", "/Musik", 404},
      {"files", "/Musik/link-to-file", 200},
      {"dirs", "/Musik/link-to-folder", 200},
  };
  for (const auto& c : cases) {
    const CurlReply reply = get(c.endpoint, c.path);
    EXPECT_EQ(reply.status, c.status) << c.endpoint << " " << c.path;
    // Checked apart from the status, so that an error reply carrying the file's content would fail
    // as well.
    EXPECT_EQ(reply.body.find("SECRET"), std::string::npos) << c.path;
  }
}

TEST_F(ArchiveServerTest, UploadIsStreamedToDiskBelowUpload) {
  // 3145745 bytes: the odd 17 keep the size from being a multiple of a usual buffer size, so the
  // last, partly filled piece is tested too.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The pattern repeats every 251 bytes, which divides no power of two, so blocks that were
    // swapped, lost or written twice would show up in the comparison.
    body[i] = static_cast<char>(i * 7 % 251);
  }
  const CurlReply reply = upload("/Upload/batch 1/Live Ü/a.flac", body);
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(read_file(root_ / "Upload" / "batch 1" / "Live Ü" / "a.flac"), body);
  const RecordedRequest last = server_->requests().back();
  EXPECT_EQ(last.endpoint, Endpoint::Upload);
  EXPECT_EQ(last.body_size, body.size());
  EXPECT_EQ(last.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(last.query, (std::vector<std::pair<std::string, std::string>>{
                            {"path", "/Upload/batch 1/Live Ü/a.flac"}, {"mkdir_parents", "true"}}));
}

TEST_F(ArchiveServerTest, UploadRefusals) {
  // A link below Upload that leads out of the root, so the path starts with the permitted folder
  // and must still be refused.
  fs::create_symlink(dir_.path() / "outside", root_ / "Upload" / "out");
  server_.reset();
  ArchiveServerOptions options;
  options.max_upload_size = 100;
  options.refused_extensions = {".exe"};
  start(options);
  struct Case {
    std::string path;
    std::string body;
    std::string mkdir_parents;
    long status;
  };
  // The limit is 100, so 101 bytes is the smallest body over it. "tool.EXE" must match ".exe"
  // without regard to case, and "/Upload" itself names the folder and no file in it.
  const std::vector<Case> cases = {
      {"/Upload/b/ok.mp3", "x", "true", 201},
      {"/Upload/c/d/no-parents.mp3", "x", "false", 404},
      {"/Musik/not-upload.mp3", "x", "true", 403},
      {"/Upload/../Musik/x.mp3", "x", "true", 403},
      {"/Upload/out/x.mp3", "x", "true", 403},
      {"/Upload", "x", "true", 403},
      {"/Upload/b/tool.EXE", "x", "true", 403},
      {"/Upload/b/big.mp3", std::string(101, 'x'), "true", 413},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upload(c.path, c.body, c.mkdir_parents).status, c.status) << c.path;
  }
  EXPECT_TRUE(fs::exists(root_ / "Upload" / "b" / "ok.mp3"));
  // An upload over the limit must leave no partial file under its final name.
  EXPECT_FALSE(fs::exists(root_ / "Upload" / "b" / "big.mp3"));
  // The refused upload without mkdir_parents must not have created the first of its missing
  // folders either.
  EXPECT_FALSE(fs::exists(root_ / "Upload" / "c"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "x.mp3"));
  EXPECT_FALSE(fs::exists(root_ / "Musik" / "not-upload.mp3"));
}

TEST_F(ArchiveServerTest, RefusedUploadBodiesAreReadSoTheConnectionStaysUsable) {
  // Each refusal is followed by a good upload on the same kept-alive connection; an unread body
  // would be taken for the next request's head.
  for (const int status : {500, 302, 413, 401}) {
    server_->add_fault(Endpoint::Upload, Fault::status(status));
    EXPECT_EQ(upload("/Upload/k/a.mp3", "abc").status, status);
    EXPECT_EQ(upload("/Upload/k/a.mp3", "abc").status, 201) << "after " << status;
  }
  // Four statuses with two uploads each; requests answered by a fault are logged like the others.
  EXPECT_EQ(server_->count(Endpoint::Upload), 8U);
  EXPECT_EQ(server_->requests().back().body_size, 3U);
}

TEST_F(ArchiveServerTest, CertificateIsTrustedOnlyForItsHost) {
  // No credentials are sent: the curl code tells whether the TLS connection was accepted, and an
  // HTTP error status does not change it.
  EXPECT_EQ(curl_->perform(request(url("token"))).code, CURLE_OK);
  EXPECT_EQ(curl_->perform(request(server_->other_host_url() + "/api/v2/user/token")).code,
            CURLE_OK);
  CurlSession stranger(TestCa::create().certificate_pem());
  EXPECT_EQ(stranger.perform(request(url("token"))).code, CURLE_PEER_FAILED_VERIFICATION);

  server_.reset();
  ArchiveServerOptions options;
  options.certificate = CertificateHosts::WrongHost;
  start(options);
  // start() gave the session the CA that signed this certificate, so the host name is what remains
  // to fail.
  EXPECT_EQ(curl_->perform(request(url("token"))).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(ArchiveServerTest, FaultsApplyToTheNextRequestsOfTheirEndpoint) {
  // Both uses must be spent before token() is called below, as its JSON parsing would fail on the
  // empty body.
  server_->add_fault(Endpoint::Token, Fault::status(200, ""), Repeat::times(2));
  server_->add_fault(Endpoint::Files, Fault::status(503, "<html>busy</html>", "text/html"));
  // Waits behind the 503: the first file request takes that one, the second gets the whole file
  // despite its Range, and the third finds no fault left and answers 206.
  server_->add_fault(Endpoint::Files, Fault::ignore_range());
  EXPECT_EQ(request_token("demo:demo").body, "");
  EXPECT_EQ(request_token("wrong:wrong").body, "");  // a status fault skips every check
  const std::string bearer = "Authorization: Bearer " + token();
  const std::string ten = url("files", "path=" + form_encode("/Musik/ten.bin"));

  const CurlReply busy = curl_->perform(request(ten, {bearer}));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "<html>busy</html>");
  const CurlReply whole = curl_->perform(request(ten, {bearer, "Range: bytes=4-"}));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(curl_->perform(request(ten, {bearer, "Range: bytes=4-"})).status, 206);
}

TEST_F(ArchiveServerTest, BrokenConnections) {
  const std::string ten = url("files", "path=" + form_encode("/Musik/ten.bin"));
  // The order matters. The short reply ends its connection, so the dropped request runs on a new
  // one; on a reused connection libcurl would quietly repeat a request that got no answer, and the
  // repeat would succeed.
  server_->add_fault(Endpoint::Files, Fault::short_body(4));
  server_->add_fault(Endpoint::Files, Fault::drop_connection());
  const std::string bearer = "Authorization: Bearer " + token();

  const CurlReply short_reply = curl_->perform(request(ten, {bearer}));
  EXPECT_EQ(short_reply.code, CURLE_PARTIAL_FILE);
  // The full size is announced although four bytes arrive, which is how curl can tell that the
  // body was cut.
  EXPECT_EQ(short_reply.headers.at("content-length"), "10");
  EXPECT_EQ(short_reply.body, "0123");

  const CurlReply dropped = curl_->perform(request(ten, {bearer}));
  EXPECT_EQ(dropped.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(dropped.status, 0);

  EXPECT_EQ(curl_->perform(request(ten, {bearer})).body, "0123456789");
}

// Runs one request on another thread; the test meanwhile waits for the server to see it.
class BackgroundRequest {
 public:
  // Keeps a reference to the session, which must outlive this object and must not be used by the
  // test until join() has returned.
  BackgroundRequest(CurlSession& curl, CurlRequest request)
      : thread_([this, &curl, request = std::move(request)] { reply_ = curl.perform(request); }) {}
  // Destroying a joinable std::thread ends the program, so the thread is joined here too. This
  // waits for the reply: a stalled request has to be released, or its server stopped, before the
  // object goes out of scope.
  ~BackgroundRequest() { join(); }
  // May be called repeatedly; later calls return the same reply, a reference valid as long as this
  // object.
  const CurlReply& join() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return reply_;
  }

 private:
  // Must stay declared before thread_: the thread starts during construction and writes here, so
  // the reply has to exist by then.
  CurlReply reply_;
  std::thread thread_;
};

// Relies on a request being logged on arrival and not when answered, since a stalled one is
// answered only after this has returned. Entries from earlier requests count too, so a test that
// repeats a request clears the log first.
void wait_for_request(const ArchiveServer& server, Endpoint endpoint) {
  while (server.count(endpoint) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ArchiveServerTest, StallsLastUntilReleased) {
  for (const Fault& stall : {Fault::stalled_head(Fault::kUntilReleased),
                             Fault::stalled_body(3, Fault::kUntilReleased)}) {
    server_->clear_requests();
    server_->add_fault(Endpoint::Files, stall);
    // Fetched before the background thread starts, because both would use the same session.
    const std::string bearer = "Authorization: Bearer " + token();
    BackgroundRequest client(
        *curl_, request(url("files", "path=" + form_encode("/Musik/ten.bin")), {bearer}));
    wait_for_request(*server_, Endpoint::Files);
    // The request is logged but may not have reached its stall yet; the release also covers stalls
    // still to come of faults already added. The fault added in the next round stalls again.
    server_->release_stalls();
    const CurlReply& reply = client.join();
    EXPECT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.body, "0123456789");
  }
}

TEST_F(ArchiveServerTest, StoppingEndsAStalledReply) {
  server_->add_fault(Endpoint::Files, Fault::stalled_body(3, Fault::kUntilReleased));
  const std::string bearer = "Authorization: Bearer " + token();
  BackgroundRequest client(
      *curl_, request(url("files", "path=" + form_encode("/Musik/ten.bin")), {bearer}));
  wait_for_request(*server_, Endpoint::Files);
  server_.reset();
  // The stop may come before or after the first three bytes went out; the rest never does, and
  // the client is not left waiting.
  const CurlReply& reply = client.join();
  // Which curl error it is depends on how far the reply had got, so the test asks only that the
  // request failed.
  EXPECT_NE(reply.code, CURLE_OK);
  EXPECT_TRUE(std::string_view("012").starts_with(reply.body)) << reply.body;
}

// A slow body keeps its bytes and its pace: ten bytes at 20 per second take at least half a
// second (a busy machine only makes it slower), and a paced Range reply keeps its bytes too.
TEST_F(ArchiveServerTest, SlowBodiesArriveWholeAtTheirRate) {
  // One use for the whole file and one for the range below.
  server_->add_fault(Endpoint::Files, Fault::slow_body(20), Repeat::times(2));
  const auto started = std::chrono::steady_clock::now();
  const CurlReply whole = get("files", "/Musik/ten.bin");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  // 10 bytes at 20 per second is 500 ms; the bound leaves 50 ms of slack, about one piece of the
  // paced body. The token request is timed as well, which can only add to it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
  const CurlReply part = get("files", "/Musik/ten.bin", {"Range: bytes=6-"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "6789");
}

TEST_F(ArchiveServerTest, RedirectsKeepPathAndQuery) {
  // get() does not follow redirects and takes the first 302. The following request takes the
  // second, which sends it to the same host, and then the one to the other host.
  server_->add_fault(Endpoint::Files, Fault::redirect(Fault::Target::SameHost), Repeat::times(2));
  server_->add_fault(Endpoint::Files, Fault::redirect(Fault::Target::OtherHost));
  const CurlReply reply = get("files", "/Fotos/Über uns/team.jpg");
  const CurlReply followed =
      curl_->perform(request(url("files", "path=" + form_encode("/Fotos/Über uns/team.jpg")),
                             {"Authorization: Bearer " + token()}, true));
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.headers.at("location"),
            url("files", "path=" + form_encode("/Fotos/Über uns/team.jpg")));
  // The second 302 (same host) and the third (to 127.0.0.1) are followed; curl drops the
  // Authorization header for the other host, which then answers 401.
  EXPECT_EQ(followed.status, 401);
  const std::vector<RecordedRequest> log = server_->requests();
  ASSERT_EQ(log.size(), 6U);  // token, files; token, files three times
  // Entry 3 met the second redirect, entry 4 is the request that followed it on the same host,
  // with its token, and entry 5 is the one sent on to 127.0.0.1.
  EXPECT_EQ(log[4].header("Host"), "localhost:" + std::to_string(server_->port()));
  EXPECT_TRUE(log[4].header("Authorization").has_value());
  EXPECT_EQ(log[5].header("Host"), "127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_FALSE(log[5].header("Authorization").has_value());
  EXPECT_EQ(log[5].query_value("path"), "/Fotos/Über uns/team.jpg");
}

}  // namespace
}  // namespace quenbar::testing
