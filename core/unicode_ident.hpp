#pragma once
// Which characters may start or continue an identifier (Unicode's XID_Start and XID_Continue), for
// readers of formats whose identifiers follow them.
namespace core {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

}  // namespace core
