/*
 * Assembles a JSON answer by string concatenation. Each operation collects its members as
 * ready-made text while the caller chains setters, and Build only wraps those texts in braces and
 * joins them under the sync time. Build changes nothing, so it can be called again after more
 * operations are added.
 */
#include "tools/testkit/app/sync_response_writer.h"

#include <cstdio>

namespace testkit {

std::string SyncResponseWriter::Escape(const std::string& text) {
  std::string out;
  // Bytes from 0x80 up fall to the default case, so UTF-8 sequences come out unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void SyncResponseWriter::Operation::Key(const std::string& key) {
  // The comma goes before every member but the first, so no trailing one needs removing.
  if (!members_.empty()) members_ += ",";
  members_ += "\"" + key + "\":";
}

SyncResponseWriter::Operation& SyncResponseWriter::Operation::Text(const std::string& key, const std::string& value) {
  Key(key);
  members_ += "\"" + Escape(value) + "\"";
  return *this;
}

SyncResponseWriter::Operation& SyncResponseWriter::Operation::Number(const std::string& key, int64_t value) {
  Key(key);
  members_ += std::to_string(value);
  return *this;
}

SyncResponseWriter::Operation& SyncResponseWriter::Operation::Flag(const std::string& key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

SyncResponseWriter::Operation& SyncResponseWriter::Add() {
  // Growing the vector may move its elements, so finish with one returned reference before calling
  // Add again.
  operations_.emplace_back();
  return operations_.back();
}

std::string SyncResponseWriter::Build() const {
  std::string out = "{\"sync_time\":" + std::to_string(sync_time_) + ",\"operations\":[";
  for (size_t i = 0; i < operations_.size(); ++i) {
    if (i > 0) out += ",";
    out += "{" + operations_[i].members() + "}";
  }
  return out + "]}";
}

}  // namespace testkit
