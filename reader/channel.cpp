/*
 * Frames a request on a stream socket as a fixed-size head, which carries any descriptors as
 * ancillary data, followed by as many payload bytes as the head announces. Single bytes travel on
 * the same socket without framing, so both ends must send and receive in the same agreed order.
 * Calls interrupted by a signal are repeated. A failed transfer may leave part of a message on the
 * stream, so a further request cannot follow it there.
 */
#include "reader/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace reader {

namespace {

// Loops because a stream socket may accept only part of the data. MSG_NOSIGNAL turns a vanished
// peer into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int socket, const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t sent = send(socket, data, bytes, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    bytes -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int socket, char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = recv(socket, data, bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed its end before all the bytes came, which fails just like an
    // error.
    if (got <= 0) return false;
    data += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool SendRequest(int socket, RequestKind kind, const std::string& payload,
                 const std::vector<int>& files) {
  // Checked before anything is sent; the file count also bounds the copy into the fixed control
  // buffer below.
  if (payload.size() > kMostPayloadBytes || files.size() > kMostAttachedFiles) return false;
  RequestHead head{};
  std::memcpy(head.magic, kMagic, sizeof kMagic);
  head.kind = kind;
  head.payloadBytes = static_cast<std::uint32_t>(payload.size());
  // The files travel with the head, so that they arrive with it or not at all.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostAttachedFiles)] = {};
  iovec part{&head, sizeof head};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (!files.empty()) {
    message.msg_control = control;
    // CMSG_SPACE includes the trailing padding, while cmsg_len below uses CMSG_LEN, which leaves
    // it out; the receiver derives the number of descriptors from the latter.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * files.size());
    cmsghdr* attached = CMSG_FIRSTHDR(&message);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
    std::memcpy(CMSG_DATA(attached), files.data(), sizeof(int) * files.size());
  }
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof head)) return false;
  return SendAll(socket, payload.data(), payload.size());
}

std::optional<Request> ReceiveRequest(int socket) {
  RequestHead head{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostAttachedFiles)] = {};
  iovec part{&head, sizeof head};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  // Descriptors are collected before the head is judged: the kernel has already installed them in
  // this process, so even a rejected request must close them. If recvmsg failed, the zeroed
  // control buffer holds no SCM_RIGHTS header and the list stays empty.
  Request request{};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // With a 16-byte aligned header, a cmsg_len of 24 gives (24 - 16) / 4 = 2 descriptors.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int file;
      std::memcpy(&file, CMSG_DATA(c) + i * sizeof(int), sizeof file);
      request.files.push_back(file);
    }
  }
  // MSG_CTRUNC means that some ancillary data did not fit, so the file list may be incomplete. The
  // payload limit is tested before the resize, so the peer cannot demand an arbitrary allocation.
  const bool sound =
      got == static_cast<ssize_t>(sizeof head) && !(message.msg_flags & MSG_CTRUNC) &&
      std::memcmp(head.magic, kMagic, sizeof kMagic) == 0 && head.payloadBytes <= kMostPayloadBytes;
  if (sound) {
    request.kind = head.kind;
    request.payload.resize(head.payloadBytes);
    if (ReceiveAll(socket, request.payload.data(), request.payload.size())) return request;
  }
  for (const int file : request.files) close(file);
  return std::nullopt;
}

bool SendByte(int socket, char byte) { return SendAll(socket, &byte, 1); }

Received ReceiveByte(int socket, int milliseconds) {
  pollfd waiting{socket, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  // Other outcomes go on to recv, which tells a waiting byte from a hang-up: a byte sent just
  // before the peer closed is still delivered, and kEnded comes on the next call.
  if (ready == 0) return {Received::What::kTimedOut};
  char byte = 0;
  ssize_t got;
  do {
    got = recv(socket, &byte, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return {Received::What::kEnded};
  return {Received::What::kByte, byte};
}

}  // namespace reader
