#include "tests/support/IcecastServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zonda::test {

namespace {

int ConnectLocal(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

std::string HttpGet(int port, const std::string& path) {
  const int fd = ConnectLocal(port);
  if (fd < 0) return {};
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(fd);
    return {};
  }
  std::string reply;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  // A status page is small and quick; 10 s covers a loaded machine.
  while (::poll(&p, 1, 10000) > 0) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    reply.append(buffer, size_t(got));
  }
  ::close(fd);
  const size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

TIcecastServer::TIcecastServer() : port_(FreeTcpPort()) {}

TIcecastServer::~TIcecastServer() { Kill(); }

bool TIcecastServer::Start(std::string* error) {
  if (pid_ > 0) return true;
  const bool root = ::geteuid() == 0;
  const std::string logs = dir_.file("log");
  ::mkdir(logs.c_str(), 0777);
  if (root) {
    // Icecast drops to nobody, who must write the logs.
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(logs.c_str(), 0777);
  }
  const std::string config = dir_.file("icecast.xml");
  {
    std::ofstream out(config);
    out << "<icecast>\n"
        << "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
        << "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
        << "<source-timeout>10</source-timeout><burst-size>0</burst-size></limits>\n"
        << "<authentication><source-password>" << kPassword << "</source-password>"
        << "<admin-user>admin</admin-user><admin-password>zonda-admin-pw</admin-password></authentication>\n"
        << "<hostname>127.0.0.1</hostname>\n"
        << "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
        << "<fileserve>1</fileserve>\n"
        << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << logs << "</logdir>"
        << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>4</loglevel></logging>\n"
        << "<security><chroot>0</chroot>"
        << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security>\n</icecast>\n";
  }
  const std::string out = dir_.file("icecast.out");
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = "fork failed";
    return false;
  }
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execlp("icecast2", "icecast2", "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HttpGet(port_, "/status-json.xsl").find("icestats") != std::string::npos) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    ::usleep(50000);
  }
  if (error) *error = "icecast2 did not start: " + ReadFile(out) + ErrorLog();
  Kill();
  return false;
}

void TIcecastServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string TIcecastServer::Url(const std::string& mount, const std::string& password) const {
  return "icecast://source:" + password + "@127.0.0.1:" + std::to_string(port_) + mount;
}

std::string TIcecastServer::MountField(const std::string& mount, const std::string& field) const {
  const std::string json = StatusJson();
  const std::string key = "\"listenurl\":\"http://127.0.0.1:" + std::to_string(port_) + mount + "\"";
  const size_t at = json.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = json.rfind('{', at);
  const size_t end = json.find('}', at);
  const std::string entry = json.substr(begin, end - begin);
  const std::string name = "\"" + field + "\":";
  const size_t at2 = entry.find(name);
  if (at2 == std::string::npos) return {};
  size_t i = at2 + name.size();
  if (i < entry.size() && entry[i] != '"') {  // a number
    const size_t stop = entry.find_first_of(",}", i);
    return entry.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
  }
  std::string text;
  for (++i; i < entry.size() && entry[i] != '"'; ++i) {
    if (entry[i] == '\\' && i + 1 < entry.size()) ++i;
    text.push_back(entry[i]);
  }
  // Icecast writes characters beyond ASCII as "&#8211;": back to UTF-8.
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    const size_t semi = text.find(';', k);
    if (text.compare(k, 2, "&#") == 0 && semi != std::string::npos && semi - k <= 9) {
      const unsigned long c = std::strtoul(text.substr(k + 2, semi - k - 2).c_str(), nullptr, 10);
      if (c < 0x80) {
        out.push_back(char(c));
      } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
      } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
      }
      k = semi;
    } else {
      out.push_back(text[k]);
    }
  }
  return out;
}

std::string TIcecastServer::ErrorLog() const { return ReadFile(dir_.file("log/error.log")); }

int TIcecastServer::LogCount(const std::string& text) const {
  const std::string log = ErrorLog();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TStallServer::TStallServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small receive window, so the sender's buffers fill soon.
  const int small = 4096;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listenFd_, 4) == 0 &&
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port_ = ntohs(a.sin_port);
  }
  thread_ = std::thread([this] { Serve(); });
}

TStallServer::~TStallServer() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

void TStallServer::Serve() {
  std::vector<int> clients;
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    clients.push_back(fd);
    // Reads the request up to its blank line, answers, then reads no more.
    std::string request;
    char c;
    pollfd q{fd, POLLIN, 0};
    while (request.find("\r\n\r\n") == std::string::npos && ::poll(&q, 1, 5000) > 0 && ::recv(fd, &c, 1, 0) == 1) {
      request.push_back(c);
    }
    const char reply[] = "HTTP/1.0 200 OK\r\nServer: stall\r\n\r\n";
    if (::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL) == ssize_t(sizeof reply - 1)) ++answered_;
  }
  for (int fd : clients) ::close(fd);
}

}  // namespace zonda::test
