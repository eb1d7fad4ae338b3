/*
 * Builds the full-size column layer that screens share; absolute positioning takes it out of its
 * parent's flow, so siblings are not pushed aside.
 */
#include "client/screens/ui/layout.hpp"

namespace brindlemar::client {

namespace eui = engine::ui;

eui::Node centred_column_layer(float gap) {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  n.width = eui::percent(100);
  n.height = eui::percent(100);
  n.flex_direction = eui::FlexDirection::Column;
  n.align_items = eui::AlignItems::Center;
  n.justify_content = eui::JustifyContent::Center;
  n.row_gap = eui::px(gap);
  return n;
}

}  // namespace brindlemar::client
