// The folder listing, the file request and the upload against the local archive server.

#include <gtest/gtest.h>

#include "api_fixture.hpp"

namespace quenbar::testing {
namespace {

using api::AppError;

// A request body handed out in fixed pieces.
class MemoryBody final : public http::BodySource {
 public:
  // The tests keep the default piece of 64 KiB, so a body longer than that reaches the client in
  // several chunks.
  explicit MemoryBody(std::string content, std::size_t piece = 64 * 1024)
      : content_(std::move(content)), piece_(piece) {}
  runtime::Task<Expected<std::string, std::string>> next_chunk() override {
    // At the end offset_ equals the length, where substr gives an empty string instead of
    // throwing. That empty chunk marks the end of the body, and later calls keep returning it.
    std::string chunk = content_.substr(offset_, piece_);
    offset_ += chunk.size();
    co_return chunk;
  }

 private:
  std::string content_;
  std::size_t piece_;
  // Only ever grows, by the bytes handed out, so it never passes the end of content_. A body that
  // has been read cannot start again; each upload needs a new object.
  std::size_t offset_ = 0;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TransferRequests : public ApiFixture {
 protected:
  // Every test starts with a session. The request counts expected below are those after the login.
  void SetUp() override { log_in(); }

  api::Result<Ok> upload(std::string batch, std::string name, std::string content) {
    // Read before the call, because content is moved into the body there and the arguments have no
    // fixed order of evaluation.
    const auto size = content.size();
    return run(api().upload_file(std::move(batch), std::move(name), size,
                                 std::make_shared<MemoryBody>(std::move(content))));
  }

  // Reads a response's body to its end.
  Expected<std::string, http::Failure> body_of(http::Response& response) {
    return run(response.read_all());
  }
};

TEST_F(TransferRequests, ListingOfARealFolder) {
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_TRUE(listing) << listing.error();
  std::vector<std::string> names;
  for (const auto& entry : *listing) {
    names.push_back(entry.name);
    EXPECT_TRUE(entry.is_dir);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_TRUE(entry.last_modified);
  }
  // The vector comparison checks the order of the entries as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"Fotos", "Musik", "Upload"}));
  const auto music = run(api().list_remote_dir("/Musik"));
  ASSERT_TRUE(music);
  ASSERT_EQ(music->size(), 1u);
  EXPECT_EQ((*music)[0].name, "song.mp3");
  EXPECT_EQ((*music)[0].size, 10000u);
  EXPECT_FALSE((*music)[0].is_dir);
}

// The status is judged before the body: a 500 with a valid empty array is still an HTTP error.
// Success is not limited to 200, since a 201 is decoded too, but an empty body is undecodable even
// with a 204.
TEST_F(TransferRequests, ListingRepliesAndStatuses) {
  struct Case {
    int status;
    std::string body;
    std::optional<AppError> error;
    std::size_t entries = 0;
  };
  const AppError undecodable = AppError::network("error decoding response body");
  // In the second case the reply holds two entries and one is expected: "l", with mode 134217728,
  // is left out of the listing without failing it. A single bad entry, such as the one of size -3,
  // does fail the whole listing.
  const Case cases[] = {
      {200, "[]", std::nullopt, 0},
      {200, R"([{"name":"a","size":123,"mode":2147483648},{"name":"l","mode":134217728}])",
       std::nullopt, 1},
      {201, R"([["x"]])", std::nullopt, 1},
      {200, R"({"entries":[]})", undecodable},
      {200, "", undecodable},
      {204, "", undecodable},
      {200, "<html><body>Wartung</body></html>", undecodable},
      {200, R"([{"name":"a"})", undecodable},
      {200, R"([{"name":"a","size":-3}])", undecodable},
      {500, "[]", AppError::http(500)},
      {302, "", AppError::http(302)},
      {416, "", AppError::http(416)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server_->add_fault(Endpoint::Dirs, Fault::status(c.status, c.body));
    const auto listing = run(api().list_remote_dir("/"));
    if (c.error) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error(), *c.error);
    } else {
      ASSERT_TRUE(listing) << listing.error();
      EXPECT_EQ(listing->size(), c.entries);
    }
  }
}

TEST_F(TransferRequests, HugeListingReplyIsDecoded) {
  std::string body = "[";
  for (int i = 0; i < 100000; ++i)
    body += R"({"name":"Datei )" + std::to_string(i) + R"(.mp3","size":1},)";
  // Each entry was written with a comma after it. Overwriting the last comma with the bracket
  // closes the array as valid JSON.
  body.back() = ']';
  server_->add_fault(Endpoint::Dirs, Fault::status(200, body));
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), 100000u);
}

TEST_F(TransferRequests, ListingBodyThatBreaksOffIsUndecodable) {
  // The reply's head arrives intact and only the body ends early, so the failure counts as a
  // decoding error and not as a sending error.
  server_->add_fault(Endpoint::Dirs, Fault::short_body(3));
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), AppError::network("error decoding response body"));
}

TEST_F(TransferRequests, FileFromTheStartSendsNoRange) {
  auto response = run(api().request_file("/Musik/song.mp3", 0));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->content_length(), std::optional<std::uint64_t>(10000));
  EXPECT_EQ(body_of(*response), (Expected<std::string, http::Failure>(std::string(10000, 'm'))));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The slashes inside the path are percent-encoded, because the path travels as a query value.
  EXPECT_EQ(requests[0].target, "/api/v2/user/files?path=%2FMusik%2Fsong.mp3");
  EXPECT_EQ(requests[0].header("Range"), std::nullopt);
}

TEST_F(TransferRequests, FileFromAnOffsetSendsARange) {
  // An offset above 0 asks for an open-ended range. Of 10000 bytes from 5000 on, 5000 are left,
  // the last at index 9999.
  auto response = run(api().request_file("/Musik/song.mp3", 5000));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 206);
  EXPECT_EQ(response->header("Content-Range"), "bytes 5000-9999/10000");
  EXPECT_EQ(response->content_length(), std::optional<std::uint64_t>(5000));
  EXPECT_EQ(server_->requests().at(0).header("Range"), "bytes=5000-");
  // Statuses other than 401/403/404 are the caller's to judge.
  auto beyond = run(api().request_file("/Musik/song.mp3", 10000));
  // Offset 10000 is the first one past the end. The call still succeeds and hands over the 416
  // response, whereas a listing turns the same status into an error.
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status(), 416);
}

TEST_F(TransferRequests, MissingFileIsNotFoundWithThePathAsPassed) {
  const auto response = run(api().request_file("/Fotos/Über uns/fehlt.jpg", 0));
  ASSERT_FALSE(response);
  // The message shows the path with its umlaut and space, not the encoded form of the query.
  EXPECT_EQ(app_error_display(response.error()), "Nicht gefunden: /Fotos/Über uns/fehlt.jpg");
}

TEST_F(TransferRequests, UploadStreamsTheFileIntoTheUploadArea) {
  // 3 MiB and 17 bytes make 48 full pieces of 64 KiB and a last one of 17 bytes, so both a full
  // and a short chunk are sent.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // Multiplying by 7 runs through all 256 byte values, NUL included, so any handling of the body
  // as text would change the stored file.
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(upload("u0123456789ab", "Konzert 2024/Teil 1.mp3", content));
  // The slash in the name becomes a folder below the batch's own folder. Neither is created by the
  // test.
  EXPECT_EQ(read_file(archive_.path() / "Upload" / "u0123456789ab" / "Konzert 2024" / "Teil 1.mp3"),
            content);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target,
            "/api/v2/user/files/upload?path=%2FUpload%2Fu0123456789ab%2FKonzert+2024%2FTeil+1.mp3"
            "&mkdir_parents=true");
  // The same query after decoding: the plus signs are spaces again and %2F is a slash.
  ASSERT_EQ(requests[0].query.size(), 2u);
  EXPECT_EQ(requests[0].query[0], (std::pair<std::string, std::string>(
                                      "path", "/Upload/u0123456789ab/Konzert 2024/Teil 1.mp3")));
  EXPECT_EQ(requests[0].query[1], (std::pair<std::string, std::string>("mkdir_parents", "true")));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
  // The size passed to upload_file is announced up front, so it must match what the body source
  // delivers.
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(requests[0].body_size, content.size());
}

TEST_F(TransferRequests, BadUploadNamesAreRefusedBeforeAnyRequest) {
  // Every part between slashes is judged, not just the whole name: "ordner/.x.mp3" fails through
  // its second part and "a//b.mp3" through the empty one in the middle.
  const char* refused[] = {
      "",           "/a.mp3",      "a.mp3/",        "a//b.mp3", ".",  "..",      "../a.mp3",
      "a/../b.mp3", ".hidden.mp3", "ordner/.x.mp3", "a\\b.mp3", "\\", "./a.mp3", "/"};
  for (const char* name : refused) {
    const auto result = upload("u1", name, "x");
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), AppError::other("Ungültiger Datei- oder Ordnername.")) << name;
  }
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
  run(api().clear_session());
  // With neither a session nor a valid name, the name's error wins, so the name is checked before
  // the login.
  EXPECT_EQ(upload("u1", "../x.mp3", "x").error(),
            AppError::other("Ungültiger Datei- oder Ordnername."));
}

TEST_F(TransferRequests, UploadStatuses) {
  struct Case {
    int status;
    AppError error;
  };
  const Case cases[] = {
      {401, AppError::not_logged_in()},
      {403, AppError::other("Vom Server abgelehnt – nur Audio- und Videodateien sind erlaubt.")},
      {413, AppError::other("Datei ist zu gross für den Server.")},
      {500, AppError::http(500)},
      {302, AppError::http(302)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Cleared for each case, so that the counts at the end of the loop cover this upload alone.
    server_->clear_requests();
    server_->add_fault(Endpoint::Upload, Fault::status(c.status));
    const auto result = upload("u2", "a.mp3", "abc");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Never renewed, never resent.
    EXPECT_EQ(server_->count(Endpoint::Upload), 1u);
    EXPECT_EQ(server_->count(Endpoint::Token), 0u);
  }
}

TEST_F(TransferRequests, UploadWithExpiredTokenIsNotRenewed) {
  // The client still holds its token and learns of the expiry only from the server's answer. The
  // one request counted below is therefore the upload itself, with no renewal and no second try.
  server_->expire_tokens();
  const auto result = upload("u3", "a.mp3", "abc");
  ASSERT_FALSE(result);
  EXPECT_EQ(app_error_display(result.error()), "Nicht angemeldet.");
  EXPECT_EQ(server_->count(Endpoint::Any), 1u);
}

TEST_F(TransferRequests, UploadWithoutSessionAsksForNoTokenAndSendsNothing) {
  run(api().clear_session());
  // Here the client has no session at all, so it gives the same error without contacting the
  // server.
  EXPECT_EQ(upload("u4", "a.mp3", "abc").error(), AppError::not_logged_in());
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
}

}  // namespace
}  // namespace quenbar::testing
