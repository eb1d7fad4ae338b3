// libFuzzer entry: any byte string must either read as content or fail with DataError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/content.hpp"
#include "data/spellbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto content = brindlemar::data::GameContent::from_ron(text);
    // Whatever reads must also equip without trouble.
    for (const auto& c : content.classes) {
      (void)brindlemar::data::spellbook_for(content.classes, c.kind, 30);
      (void)brindlemar::data::bot_lead_slot(content.classes, c.kind, 1);
    }
  } catch (const brindlemar::data::DataError&) {
  }
  return 0;
}
