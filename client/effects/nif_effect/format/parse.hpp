#pragma once
// Reads one record from JSON text: the whole text must be one value of the record's JSON form,
// with only white space around it. Effect files go through read_effect; this serves tools and
// tests that hold a single record.
#include <string_view>

#include "client/effects/nif_effect/format/schema.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::nif_effect::format {

// A failure is the reader's description followed by " at line L column C" of the offending value.
template <class R>
engine::Result<R> parse_record(std::string_view text) {
  auto doc = core::json::read_document(text, {.keep_duplicate_keys = true});
  if (!doc) return engine::fail(engine::Error{doc.error.text()});
  detail::Reader reader;
  R record{};
  if (!read(reader, doc.document->root(), record)) {
    const auto at = core::json::position_of(text, reader.offset());
    return engine::fail(engine::Error{
        core::json::ReadError{reader.message(), at.line, at.column}.text()});
  }
  return record;
}

}  // namespace brindlemar::client::nif_effect::format
