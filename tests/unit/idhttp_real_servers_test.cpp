// The client against real web servers started here on 127.0.0.1: nginx (keep-alive, HEAD,
// a cookie from add_header), Python's http.server (HTTP/1.0, a close after each response)
// and a Node.js server sending a chunked body. In each, the document text is the served
// file byte for byte. A missing server program is a failure, not a skip: the project's
// install script provides them all.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/http/http_errors.h"
#include "platform/http/idhttp.h"
#include "tests/support/source_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_servers.h"

namespace zentrova::http {
namespace {

using testing::NginxServer;
using testing::NodeChunkedServer;
using testing::PythonHttpServer;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A folder holding the checked-in version document and a long one that takes many reads
// to arrive; both are plain ASCII with CR LF line breaks, so the text must equal the file.
class Documents {
 public:
  Documents() {
    WriteFile(Path("version.txt"),
              ReadFile(testing::SourceDir() + "/tests/fixtures/http/version.txt"));
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
      text += "<Line" + std::to_string(i) + ">some text\r\n";
    }
    WriteFile(Path("long.txt"), text);
  }
  const std::string& dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Contents(const std::string& name) const { return ReadFile(Path(name)); }

 private:
  TempDir dir_;
};

const char* const kNames[] = {"version.txt", "long.txt"};

struct Retrieval {
  std::string text;
  std::vector<std::string> log;
};

Retrieval Retrieve(const std::string& url) {
  Retrieval result;
  TIdHTTP client;
  client.ReadTimeout = 10000;
  client.ConnectTimeout = 10000;
  client.OnWorkEnd = [&result](TIdHTTP& sender, TWorkMode) {
    result.log.push_back("ultima risposta: " + std::to_string(sender.ResponseCode()));
  };
  client.Head(url);
  result.text = client.Get(url);
  return result;
}

TEST(IdHttpRealServersTest, Nginx) {
  const Documents documents;
  const NginxServer server(documents.dir());
  for (const std::string name : kNames) {
    SCOPED_TRACE(name);
    const Retrieval got = Retrieve(server.Url("/" + name));
    EXPECT_EQ(got.text, documents.Contents(name));
    EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
  }
  const auto log = server.AccessLog(4);
  ASSERT_EQ(log.size(), 4u);
  // HEAD and GET on one connection, the GET carrying the cookie the HEAD's answer set.
  std::stringstream head_line(log[0]), get_line(log[1]);
  std::string head_connection, get_connection, head_number, get_number;
  head_line >> head_connection >> head_number;
  get_line >> get_connection >> get_number;
  EXPECT_EQ(head_connection, get_connection);
  EXPECT_EQ(head_number + " " + get_number, "1 2");
  EXPECT_NE(log[0].find(" HEAD /version.txt \"-\""), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" GET /version.txt \"zentrova=1\""), std::string::npos) << log[1];
}

TEST(IdHttpRealServersTest, PythonHttpServer) {
  const Documents documents;
  const PythonHttpServer server(documents.dir());
  // Every response ends its connection; repeated runs catch a GET sent on a dying one.
  for (int round = 0; round < 5; ++round) {
    for (const std::string name : kNames) {
      SCOPED_TRACE(name);
      const Retrieval got = Retrieve(server.Url("/" + name));
      EXPECT_EQ(got.text, documents.Contents(name));
      EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
    }
  }
  try {
    Retrieve(server.Url("/missing.txt"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EIdHTTPProtocolException& error) {
    EXPECT_STREQ(error.what(), "HTTP/1.0 404 File not found");
  }
}

TEST(IdHttpRealServersTest, NodeChunkedServer) {
  const Documents documents;
  for (const std::string name : kNames) {
    SCOPED_TRACE(name);
    NodeChunkedServer server(documents.Path(name), "text/plain; charset=utf-8");
    const Retrieval got = Retrieve(server.Url("/" + name));
    EXPECT_EQ(got.text, documents.Contents(name));
    EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
    EXPECT_EQ(server.NextRequest(), "HEAD /" + name + " -");
    EXPECT_EQ(server.NextRequest(), "GET /" + name + " node=1");
  }
}

}  // namespace
}  // namespace zentrova::http
