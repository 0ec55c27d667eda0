#pragma once
// A scripted echo responder inside a host namespace: the kernel there is told
// to ignore echo requests, and a raw socket answers them instead, with
// forged replies and ICMP errors where the script says so. It shows how the
// engine treats answers that no well-behaved host would send.

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/NetNamespace.h"

namespace halvex::test {

struct ResponderAction {
  enum Kind {
    Reply,                  // the proper echo reply
    ReplyOtherData,         // identifier and sequence right, last data byte changed
    ReplyOtherSequence,     // sequence + 1
    ReplyOtherIdentifier,   // identifier + 1
    ReplyBadChecksum,       // checksum field off by one
    ReplyFromOtherAddress,  // the proper reply, sent from the host's second address
    Error,                  // ICMP error `icmpType`/`icmpCode` quoting the request
    ErrorQuotingOtherSequence,
    ErrorQuotingOtherDestination,
  };
  Kind kind = Reply;
  int delayMs = 0;  // waited before this action
  std::uint8_t icmpType = 0;
  std::uint8_t icmpCode = 0;
};

struct SeenRequest {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::uint32_t source = 0;  // network order
  int dataSize = 0;
};

class EchoResponder {
 public:
  // The host namespace gets `secondAddress` (with prefix) on `interface`
  // for ReplyFromOtherAddress. Request n is answered by script[n]; requests
  // past the script get no answer. Ready to answer when constructed.
  EchoResponder(const NetNamespace& host, const QString& interface, const QString& secondAddress,
                std::vector<std::vector<ResponderAction>> script);
  ~EchoResponder();

  // Stops answering; afterwards Failure() tells whether the responder broke.
  void Stop();
  std::string Failure() const;
  std::vector<SeenRequest> Requests() const;

 private:
  void Serve(std::stop_token stop, int mainSocket, int otherSocket);

  std::vector<std::vector<ResponderAction>> script_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::string failure_;
  std::unique_ptr<ThreadInside> thread_;
};

}  // namespace halvex::test
