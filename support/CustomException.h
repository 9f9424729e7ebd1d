#pragma once

#include <string>

namespace support {

// The system's own failure. It deliberately stands outside std::exception: the
// only place that looks inside it is the application-wide error report.
class CustomException {
 public:
  explicit CustomException(const std::string& message) : message_(message) {}

  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Thrown by the language file's line reader when the file has no more lines.
extern const std::string EndOfFileText;

}  // namespace support
