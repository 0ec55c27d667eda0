#pragma once
// A small blocking HTTP/1.1 client over a real TCP socket, for tests of the
// metrics server and of a Prometheus server: sends the bytes it is given
// (well-formed or not) and reads until the server closes or the time is up.
// IPv4 only; `from` binds the client's end to another loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstring>

namespace halvex::test {

struct HttpAnswer {
  int status = 0;      // 0: no status line came
  QByteArray headers;  // the status line and headers
  QByteArray body;
  QString error;  // why the exchange stopped early, if it did

  QByteArray Header(const QByteArray& name) const {
    for (const QByteArray& line : headers.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
        return line.mid(colon + 1).trimmed();
    }
    return {};
  }
};

// A connected socket, or -1 with `error` set.
inline int HttpConnect(const char* host, int port, QString& error, const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = QStringLiteral("socket: ") + QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (from) {
    inet_pton(AF_INET, from, &address.sin_addr);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      error = QStringLiteral("bind: ") + QString::fromLocal8Bit(std::strerror(errno));
      close(fd);
      return -1;
    }
  }
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host, &address.sin_addr);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = QStringLiteral("connect: ") + QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` whole and reads the answer until the server closes.
inline HttpAnswer HttpExchange(const char* host, int port, const QByteArray& request,
                               int timeoutMs = 5000, const char* from = nullptr) {
  HttpAnswer answer;
  const int fd = HttpConnect(host, port, answer.error, from);
  if (fd < 0) return answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };
  QByteArray received;
  qsizetype sent = 0;
  while (true) {
    pollfd watched{fd, POLLIN, 0};
    if (sent < request.size()) watched.events |= POLLOUT;
    const int ready = poll(&watched, 1, left());
    if (ready <= 0) {
      answer.error = QStringLiteral("timed out");
      break;
    }
    if (watched.revents & POLLIN) {
      char buffer[65536];
      const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
      if (count < 0) {
        answer.error = QStringLiteral("recv: ") + QString::fromLocal8Bit(std::strerror(errno));
        break;
      }
      if (count == 0) break;
      received.append(buffer, count);
      continue;
    }
    if (watched.revents & POLLOUT) {
      const ssize_t count = send(fd, request.constData() + sent,
                                 static_cast<std::size_t>(request.size() - sent), MSG_NOSIGNAL);
      if (count < 0) {
        answer.error = QStringLiteral("send: ") + QString::fromLocal8Bit(std::strerror(errno));
        // What the server said before it closed may still be readable.
        char buffer[65536];
        const ssize_t late = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (late > 0) received.append(buffer, late);
        break;
      }
      sent += count;
      continue;
    }
    if (watched.revents & (POLLERR | POLLHUP)) break;
  }
  close(fd);
  const qsizetype split = received.indexOf("\r\n\r\n");
  answer.headers = split < 0 ? received : received.left(split);
  answer.body = split < 0 ? QByteArray() : received.mid(split + 4);
  const QList<QByteArray> statusLine = answer.headers.left(answer.headers.indexOf('\r')).split(' ');
  if (statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/"))
    answer.status = statusLine[1].toInt();
  return answer;
}

inline HttpAnswer HttpGet(const char* host, int port, const QByteArray& path,
                          const QByteArray& extraHeaders = {}, int timeoutMs = 5000,
                          const char* from = nullptr) {
  return HttpExchange(host, port,
                      "GET " + path + " HTTP/1.1\r\nHost: " + QByteArray(host) + "\r\n" +
                          extraHeaders + "Connection: close\r\n\r\n",
                      timeoutMs, from);
}

}  // namespace halvex::test
