#pragma once
// Servers for the broadcast tests, on 127.0.0.1 at a free port.
//
// TIcecastServer: a real Icecast 2 server (Debian icecast2) with its own
// configuration and logs in a temporary folder. Run as root it drops to
// nobody (Icecast refuses to run as root otherwise).
//
//   TIcecastServer server;
//   ASSERT_TRUE(server.Start(&error)) << error;      // waits until it answers
//   ... zonda streams to icecast://source:PASSWORD@127.0.0.1:PORT/live.mp3
//   server.Kill(); server.Start(&error);             // same port, same logs
//
// TStallServer: a plain TCP listener that takes one source connection,
// answers its HTTP handshake with 200 OK and then never reads again.
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/TestFiles.h"

namespace zonda::test {

// A TCP port on 127.0.0.1 nobody listens on at the moment of asking.
int FreeTcpPort();
// GET path from 127.0.0.1:port (HTTP/1.0); the body, or "" on failure.
std::string HttpGet(int port, const std::string& path);

class TIcecastServer {
 public:
  static constexpr const char* kPassword = "zonda-source-pw";
  TIcecastServer();
  ~TIcecastServer();  // kills the server
  TIcecastServer(const TIcecastServer&) = delete;
  TIcecastServer& operator=(const TIcecastServer&) = delete;

  // Starts icecast2 and waits (up to 30 s) until its status page answers.
  bool Start(std::string* error);
  // SIGKILL, and waits for the process to end.
  void Kill();
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  // icecast://source:PASSWORD@127.0.0.1:PORT + mount.
  std::string Url(const std::string& mount, const std::string& password = kPassword) const;
  // /status-json.xsl.
  std::string StatusJson() const { return HttpGet(port_, "/status-json.xsl"); }
  // A field of the mount's entry in the status page ("title", "listeners"),
  // unquoted; "" when the mount or the field is missing.
  std::string MountField(const std::string& mount, const std::string& field) const;
  // The error log so far.
  std::string ErrorLog() const;
  // Lines of the error log holding text. Each connection of libshout starts
  // with a probe of the server ("/admin/!POKE"); each login try (libshout
  // tries PUT, then the older SOURCE request) logs "Source logging in".
  int LogCount(const std::string& text) const;

 private:
  TempDir dir_;
  int port_;
  pid_t pid_ = -1;
};

class TStallServer {
 public:
  TStallServer();
  ~TStallServer();
  TStallServer(const TStallServer&) = delete;
  TStallServer& operator=(const TStallServer&) = delete;
  int Port() const { return port_; }
  // Connections accepted and handshakes answered so far.
  int Accepted() const { return accepted_.load(); }
  int Answered() const { return answered_.load(); }

 private:
  void Serve();
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0}, answered_{0};
  std::thread thread_;
};

}  // namespace zonda::test
