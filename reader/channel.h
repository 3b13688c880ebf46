#pragma once

// The socket between the program and a reader: a request with the open files it concerns, and
// single bytes that say "ready" and "done".

#include <optional>
#include <string>
#include <vector>

#include "reader/protocol.h"

namespace reader {

struct Request {
  RequestKind kind;
  std::string payload;
  std::vector<int> files;  // received descriptors, owned by the receiver
};

bool SendRequest(int socket, RequestKind kind, const std::string& payload,
                 const std::vector<int>& files);
// Nothing when the other end is gone or sent something else.
std::optional<Request> ReceiveRequest(int socket);

bool SendByte(int socket, char byte);

struct Received {
  enum class What { kByte, kEnded, kTimedOut } what;
  char byte = 0;
};
// One byte; or the end of the stream, when the other end is gone; or nothing within
// `milliseconds` (-1 waits for ever).
Received ReceiveByte(int socket, int milliseconds);

}  // namespace reader
