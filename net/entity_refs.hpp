#pragma once
// The entity references inside a value that travels (a component payload or a message), paired
// with the receiver's entities after decoding: a specialisation gives
// `static void map(T&, engine::netcode::EntityMap&)`. An unpaired reference becomes the placeholder;
// the no-entity value stays what it is.
#include "engine/netcode/entity_map.hpp"

namespace brindlemar::net {

template <class T>
struct EntityRefs {};

template <class T>
concept MapsEntities = requires(T& value, engine::netcode::EntityMap& map) { EntityRefs<T>::map(value, map); };

}  // namespace brindlemar::net
