/*
 * Turns effect records into JSON values, field by field, ready for the writer to print. The public
 * to_json for an EffectFile is the entry point: it builds the outer object and hands each part to
 * a helper, passing the requested Form down. The form changes just times, keys, particle
 * parameters and flipbook frames, which become positional arrays or named objects; the rest has
 * one layout. Optional parts are mostly left out when absent, so a missing key and an empty array
 * can mean different things. Enums are written as words, looked up by their numeric value.
 */
#include "tools/gen_effects/json_write.hpp"

#include <string_view>
#include <variant>


namespace brindlemar::tools::gen_effects {

using core::json::Array;
using core::json::Object;
using core::json::Value;

namespace {

// For flat fixed-size arrays such as colours and vectors. It has to stay above the overload for
// std::vector, whose check for a nested list sees just the overloads declared before it; moved
// below, a vector of arrays would no longer find it.
template <typename T, std::size_t N>
Value list(const std::array<T, N>& values) {
  Array out;
  for (const T& v : values) out.emplace_back(v);
  return out;
}
template <typename T>
Value list(const std::vector<T>& values) {
  Array out;
  for (const T& v : values) {
    // The element type picks the branch at compile time: records with a to_json of their own come
    // first, then nested arrays or vectors, and what remains is pushed as a plain value. So morph
    // keys become objects, and a vector of numbers becomes a flat array.
    if constexpr (requires { to_json(v); })
      out.push_back(to_json(v));
    else if constexpr (requires { list(v); })
      out.push_back(list(v));
    else
      out.push_back(v);
  }
  return out;
}

// A tangent is either one number or a vector of them, and the JSON type shows which: a bare number
// or an array.
Value tangent(const format::Tangent& t) {
  if (const double* number = std::get_if<double>(&t)) return *number;
  return list(std::get<std::vector<double>>(t));
}

// The position in each table is the enum's numeric value, so the words have to stay in the order
// of the enumerators, and a new enumerator needs its word at the same place.
constexpr std::string_view kBlend[] = {"additive", "alpha", "opaque"};
constexpr std::string_view kApply[] = {"modulate", "replace"};
constexpr std::string_view kAddress[] = {"clamp", "wrap", "u_clamp", "v_clamp"};

// Works for any of the word tables. The value must be below N, and the table passed must belong to
// the enum, as the types do not tie the two together.
template <typename E, std::size_t N>
Value word(E value, const std::string_view (&words)[N]) {
  return words[static_cast<std::size_t>(value)];
}

// An absent optional leaves the key out and does not write null. It suits records with a to_json
// and lists; a single optional number fits neither branch, which is why callers set those by hand.
template <typename T>
void set_if(Object& o, std::string_view key, const std::optional<T>& v) {
  if (!v) return;
  if constexpr (requires { to_json(*v); })
    o.set(key, to_json(*v));
  else
    o.set(key, list(*v));
}

}  // namespace

// The cycle goes out as stored, whereas time_def below turns its enum into a word.
Value to_json(const format::MorphTime& t) {
  return Object{{"head", t.head},   {"cycle", t.cycle}, {"frequency", t.frequency},
                {"phase", t.phase}, {"begin", t.begin}, {"end", t.end}};
}

Value to_json(const format::MorphKey& k) {
  Object o{{"time", k.time}, {"tin", tangent(k.tin)}, {"tout", tangent(k.tout)}};
  if (!k.w.empty()) o.set("w", list(k.w));
  // The kind of the incoming tangent decides for the whole key: v and target are written with a
  // single-number tangent and left out with a vector one. The outgoing tangent is not consulted.
  if (std::holds_alternative<double>(k.tin)) {
    o.set("v", k.v);
    o.set("target", k.target);
  }
  return o;
}

// Every key is present, and an empty vector is written as an empty array.
Value to_json(const format::MorphDef& m) {
  return Object{{"time", to_json(m.time)},
                {"key_type", m.key_type},
                {"base", list(m.base)},
                {"targets", list(m.targets)},
                {"raw_targets", list(m.raw_targets)},
                {"initial", list(m.initial)},
                {"normal_policy", m.normal_policy},
                {"keys", list(m.keys)}};
}

// Always positional, whatever form the file uses: time, value, incoming tangent, outgoing tangent.
// That is the order key uses for its array form too.
Value to_json(const format::MaterialKey& k) {
  return Array{k.time, list(k.value), list(k.tangent_in), list(k.tangent_out)};
}

Value to_json(const format::RotationKey& k) {
  Object o{{"time", k.time}, {"q", list(k.q)}, {"mode", k.mode}, {"spins", k.spins}};
  set_if(o, "a", k.a);
  set_if(o, "b", k.b);
  return o;
}

Value to_json(const format::PositionKey& k) {
  Object o{{"time", k.time}, {"v", list(k.v)}};
  set_if(o, "tout", k.tout);
  set_if(o, "c2", k.c2);
  set_if(o, "c3", k.c3);
  return o;
}

// Visibility steps are objects with time and visible here, while scene nodes and planes write them
// as pairs.
Value to_json(const format::ParentNode& n) {
  Array visibility;
  for (const auto& k : n.visibility_keys) visibility.push_back(Object{{"time", k.time}, {"visible", k.visible}});
  Object o{{"id", n.id},
           {"name", n.name},
           {"source_type", n.source_type},
           {"translation", list(n.translation)},
           {"rotation", Array{list(n.rotation[0]), list(n.rotation[1]), list(n.rotation[2])}},
           {"scale", n.scale},
           {"app_culled", n.app_culled},
           {"visibility_keys", std::move(visibility)}};
  set_if(o, "time", n.time);
  // Tests whether the track exists, not whether it has keys, so a track with no keys still appears
  // with its key_type and an empty list.
  if (n.rotation_keys)
    o.set("rotation_keys", Object{{"key_type", n.rotation_keys->key_type}, {"keys", list(n.rotation_keys->keys)}});
  if (n.position_keys)
    o.set("position_keys", Object{{"key_type", n.position_keys->key_type}, {"keys", list(n.position_keys->keys)}});
  return o;
}

Value to_json(const format::ParentChain& c) { return Object{{"schema", c.schema}, {"nodes", list(c.nodes)}}; }

// Takes no form, so these meshes look the same in both layouts. The parent chain and the morph are
// written even when they hold nothing, unlike the optional parts set after the object is built.
Value to_json(const format::MeshDef& m) {
  Object o{{"shape", m.shape},
           {"vertices", list(m.vertices)},
           {"normals", list(m.normals)},
           {"uvs", list(m.uvs)},
           {"triangles", list(m.triangles)},
           {"texture", m.texture},
           {"blend", word(m.blend, kBlend)},
           {"apply", word(m.apply, kApply)},
           {"address", word(m.address, kAddress)},
           {"source_filter", m.source_filter},
           {"source_vertex_colour_mode", m.source_vertex_colour_mode},
           {"source_zbuffer_flags", list(m.source_zbuffer_flags)},
           {"emissive", list(m.emissive)},
           {"alpha", m.alpha},
           {"alpha_keys", list(m.alpha_keys)},
           {"colour_keys", list(m.colour_keys)},
           {"parent_controllers", to_json(m.parent_controllers)},
           {"morph", to_json(m.morph)}};
  set_if(o, "alpha_time", m.alpha_time);
  set_if(o, "colour_time", m.colour_time);
  if (m.envmap) o.set("envmap", Object{{"bound_centre", list(m.envmap->bound_centre)}});
  if (m.source_material) o.set("source_material", Object{{"diffuse", list(m.source_material->diffuse)}});
  if (m.entity_light)
    o.set("entity_light", Object{{"intensity", m.entity_light->intensity},
                                 {"distance", m.entity_light->distance},
                                 {"rgb", list(m.entity_light->rgb)}});
  return o;
}

namespace {

// Not interchangeable with kBlend: the third word is "multiply" here and "opaque" there, so a
// particle blend looked up in the wrong table would still compile and print a wrong word.
constexpr std::string_view kParticleBlend[] = {"additive", "alpha", "multiply"};
constexpr std::string_view kCycle[] = {"clamp", "loop"};
constexpr std::string_view kDraws[] = {"particles", "instances", "nothing", "meshes"};

// Writes a matrix as one array per row. The dimensions come from the type, so a matrix of 3 by 4
// gives three arrays of four numbers.
template <std::size_t R, std::size_t C>
Value rows(const std::array<std::array<float, C>, R>& m) {
  Array out;
  for (const auto& row : m) out.push_back(list(row));
  return out;
}

// In the array form the position is the meaning. A time from 0 to 2 with frequency 1, phase 0 and
// a cycle value of 1 becomes [0, 2, 1, 0, "loop"], so the order must not change without the reader
// changing too.
Value time_def(const format::TimeDef& t, Form form) {
  if (form == Form::Arrays)
    return Array{t.begin, t.end, t.frequency, t.phase, word(t.cycle, kCycle)};
  return Object{{"begin", t.begin},
                {"end", t.end},
                {"frequency", t.frequency},
                {"phase", t.phase},
                {"cycle", word(t.cycle, kCycle)}};
}

Value key(const format::Key& k, Form form) {
  if (form == Form::Arrays) return Array{k.time, list(k.value), list(k.tangent_in), list(k.tangent_out)};
  return Object{{"time", k.time},
                {"value", list(k.value)},
                {"tangent_in", list(k.tangent_in)},
                {"tangent_out", list(k.tangent_out)}};
}

// An empty vector gives an empty array. Callers that want the key left out test for emptiness
// before they call this.
Value keys(const std::vector<format::Key>& ks, Form form) {
  Array out;
  for (const auto& k : ks) out.push_back(key(k, form));
  return out;
}

// One table of names and values serves both forms, so its order is part of the array format. Its
// sixteen numbers come first, dir_mode follows at index 16 and emit_axis, as a nested array, at
// index 17.
Value params(const format::Params& p, Form form) {
  const std::pair<std::string_view, float> numbers[] = {
      {"size", p.size},         {"speed", p.speed},       {"speed_var", p.speed_var},
      {"life", p.life},         {"rate", p.rate},         {"width", p.width},
      {"length", p.length},     {"phi", p.phi},           {"spread_phi", p.spread_phi},
      {"theta", p.theta},       {"spread_theta", p.spread_theta}, {"preroll", p.preroll},
      {"emit_stop", p.emit_stop}, {"grow", p.grow},       {"fade", p.fade},
      {"spin_axis_fixed", p.spin_axis_fixed}};
  // The names are dropped here. A number inserted in the middle of the table would shift all that
  // follow it, while the object form would just gain a key.
  if (form == Form::Arrays) {
    Array out;
    for (const auto& [name, v] : numbers) out.emplace_back(v);
    out.emplace_back(p.dir_mode);
    out.push_back(list(p.emit_axis));
    return out;
  }
  Object o;
  for (const auto& [name, v] : numbers) o.set(name, v);
  o.set("dir_mode", p.dir_mode);
  o.set("emit_axis", list(p.emit_axis));
  return o;
}

Value sampler(const format::SourceSampler& s) {
  return Object{{"filter", s.filter}, {"address", word(s.address, kAddress)}};
}

// diffuse_keys is written even when empty, unlike the colour and alpha keys of a system.
Value lit(const format::LitDef& l, Form form) {
  Object o{{"diffuse", list(l.diffuse)}, {"diffuse_keys", keys(l.diffuse_keys, form)}};
  if (l.entity_light)
    o.set("entity_light", Object{{"intensity", l.entity_light->intensity},
                                 {"distance", l.entity_light->distance},
                                 {"rgb", list(l.entity_light->rgb)}});
  return o;
}

// The keys of a clone mesh, into an object of its own or beside a scene mesh's or plane's keys.
void mesh_keys(Object& o, const format::CloneMeshDef& m, Form form) {
  // The keys are added to an object that scene and plane have already filled, with names such as
  // node, alpha_keys or envmap. A key added here must not reuse one of those names.
  o.set("to_clone", rows(m.to_clone));
  if (m.billboard)
    o.set("billboard", Object{{"mode", m.billboard->mode},
                              {"to_clone", rows(m.billboard->to_clone)},
                              {"below", rows(m.billboard->below)}});
  o.set("vertices", list(m.vertices));
  o.set("normals", list(m.normals));
  o.set("uvs", list(m.uvs));
  o.set("triangles", list(m.triangles));
  if (m.texture) o.set("texture", *m.texture);
  o.set("blend", word(m.blend, kBlend));
  o.set("apply", word(m.apply, kApply));
  o.set("emissive", list(m.emissive));
  o.set("alpha", m.alpha);
  if (m.sampler) o.set("sampler", sampler(*m.sampler));
  if (m.lit) o.set("lit", lit(*m.lit, form));
}

// The first block holds the keys a system always has. Everything after it depends on the record,
// so a simple system stays short.
Value system(const format::SystemDef& s, Form form) {
  Object o{{"max_particles", s.max_particles},
           {"world_space", s.world_space},
           {"use_total", s.use_total},
           {"params", params(s.params, form)},
           {"system_to_effect", rows(s.system_to_effect)},
           {"emissive", list(s.emissive)},
           {"alpha", s.alpha},
           {"draws", word(s.draws, kDraws)}};
  if (s.nif_block) o.set("nif_block", *s.nif_block);
  if (!s.colour_keys.empty()) o.set("colour_keys", keys(s.colour_keys, form));
  if (!s.alpha_keys.empty()) o.set("alpha_keys", keys(s.alpha_keys, form));
  // Three cases come out differently: None writes an explicit null, Named writes the name, and for
  // any other source the key is missing. Null and missing are therefore not the same, and neither
  // test may be dropped.
  if (s.texture.source == format::SystemTexture::Source::None) o.set("texture", nullptr);
  if (s.texture.source == format::SystemTexture::Source::Named) o.set("texture", s.texture.name);
  if (s.half_size) o.set("half_size", *s.half_size);
  if (s.spawn_on_death) {
    Array queue;
    for (const auto& i : s.spawn_on_death->queue) {
      Object next{{"texture", i.texture}, {"half_size", i.half_size}};
      // The blend is written just for queue items that bring their own.
      if (i.blend) next.set("blend", word(*i.blend, kParticleBlend));
      queue.push_back(std::move(next));
    }
    o.set("spawn_on_death", Object{{"generations", s.spawn_on_death->generations}, {"queue", std::move(queue)}});
  }
  if (s.blend) o.set("blend", word(*s.blend, kParticleBlend));
  if (s.time) o.set("time", time_def(*s.time, form));
  if (!s.gravity.empty()) {
    Array gravity;
    for (const auto& g : s.gravity)
      gravity.push_back(Object{{"type", g.type_},
                               {"decay", g.decay},
                               {"force", g.force},
                               {"position", list(g.position)},
                               {"direction", list(g.direction)}});
    o.set("gravity", std::move(gravity));
  }
  // Two levels deep: each clone source becomes an object with its own meshes array. The outer key
  // is left out when there are no sources, but a source without meshes still writes an empty
  // array, which keeps its place in the list.
  if (!s.clones.empty()) {
    Array clones;
    for (const auto& source : s.clones) {
      Array meshes;
      for (const auto& m : source.meshes) {
        Object mesh;
        mesh_keys(mesh, m, form);
        meshes.push_back(std::move(mesh));
      }
      clones.push_back(Object{{"meshes", std::move(meshes)}});
    }
    o.set("clones", std::move(clones));
  }
  if (s.spin) o.set("spin", Object{{"time", s.spin->time}, {"var", s.spin->var}, {"axis", list(s.spin->axis)}});
  if (s.billboard) {
    Object b{{"mode", s.billboard->mode},
             {"pivot", list(s.billboard->pivot)},
             {"scale", s.billboard->scale},
             {"below", rows(s.billboard->below)}};
    if (s.billboard->to_effect) b.set("to_effect", rows(*s.billboard->to_effect));
    o.set("billboard", std::move(b));
  }
  if (s.sampler) o.set("sampler", sampler(*s.sampler));
  // Pairs of fraction and colour, in both forms.
  if (!s.colour_over_life.empty()) {
    Array pairs;
    for (const auto& c : s.colour_over_life) pairs.push_back(Array{c.fraction, list(c.colour)});
    o.set("colour_over_life", std::move(pairs));
  }
  if (s.lit) o.set("lit", lit(*s.lit, form));
  return o;
}

Value scene_node(const format::SceneNodeDef& n, Form form) {
  Object o{{"translation", list(n.translation)}, {"rotation", rows(n.rotation)}, {"scale", n.scale}};
  // Tests whether a parent is set, not its value, so a parent of zero is still written.
  if (n.parent) o.set("parent", *n.parent);
  // Written just when true, so a missing key stands for false.
  if (n.billboard) o.set("billboard", true);
  if (!n.scale_keys.empty()) o.set("scale_keys", keys(n.scale_keys, form));
  // Rotation keys stay named objects in the array form as well, since they carry a quaternion and
  // no tangents and do not go through keys.
  if (!n.rotation_keys.empty()) {
    Array rotation;
    for (const auto& k : n.rotation_keys) rotation.push_back(Object{{"time", k.time}, {"quat", list(k.quat)}});
    o.set("rotation_keys", std::move(rotation));
  }
  if (!n.position_keys.empty()) o.set("position_keys", keys(n.position_keys, form));
  if (!n.visibility.empty()) {
    Array steps;
    for (const auto& v : n.visibility) steps.push_back(Array{v.time, v.visible});
    o.set("visibility", std::move(steps));
  }
  if (n.time) o.set("time", time_def(*n.time, form));
  return o;
}

// Each mesh object starts with the node it belongs to, then gets its animation, and mesh_keys puts
// the geometry and material beside them in the same object and not in a nested one.
Value scene(const format::SceneFile& scene, Form form) {
  Array nodes, meshes;
  for (const auto& n : scene.nodes) nodes.push_back(scene_node(n, form));
  for (const auto& m : scene.meshes) {
    Object o{{"node", m.node}};
    if (!m.colour_keys.empty()) o.set("colour_keys", keys(m.colour_keys, form));
    if (!m.alpha_keys.empty()) o.set("alpha_keys", keys(m.alpha_keys, form));
    if (m.colour_time) o.set("colour_time", time_def(*m.colour_time, form));
    if (m.alpha_time) o.set("alpha_time", time_def(*m.alpha_time, form));
    if (m.envmap) o.set("envmap", Object{{"bound_centre", list(m.envmap->bound_centre)}});
    mesh_keys(o, m.mesh, form);
    meshes.push_back(std::move(o));
  }
  return Object{{"nodes", std::move(nodes)}, {"meshes", std::move(meshes)}};
}

// The node part is complete in every plane, with scale_keys and visibility written even when
// empty. The alpha keys and their time sit outside the node and are left out when absent.
Value plane(const format::PlaneDef& p, Form form) {
  Array visibility;
  for (const auto& v : p.node.visibility) visibility.push_back(Array{v.time, v.visible});
  Object node{{"to_effect", rows(p.node.to_effect)},
              {"local", rows(p.node.local)},
              {"scale", p.node.scale},
              {"scale_keys", keys(p.node.scale_keys, form)},
              {"time", time_def(p.node.time, form)},
              {"visibility", std::move(visibility)}};
  Object o{{"node", std::move(node)}, {"board", Object{{"mode", p.board.mode}}}, {"to_board", rows(p.to_board)}};
  if (!p.alpha_keys.empty()) o.set("alpha_keys", keys(p.alpha_keys, form));
  if (p.alpha_time) o.set("alpha_time", time_def(*p.alpha_time, form));
  mesh_keys(o, p.mesh, form);
  return o;
}

Value flipbook(const format::FlipbookFile& book, Form form) {
  Array frames;
  for (const auto& f : book.frames) {
    // An array frame has four elements, texture, half_size, start and end, or five when the frame
    // has a blend of its own. The blend has to stay last, since its absence would otherwise shift
    // the rest.
    if (form == Form::Arrays) {
      Array frame{f.texture, f.half_size, f.start, f.end};
      if (f.blend) frame.emplace_back(word(*f.blend, kParticleBlend));
      frames.push_back(std::move(frame));
      continue;
    }
    Object frame{{"texture", f.texture}, {"half_size", f.half_size}, {"start", f.start}, {"end", f.end}};
    if (f.blend) frame.set("blend", word(*f.blend, kParticleBlend));
    frames.push_back(std::move(frame));
  }
  // The book's blend is always written, also when some frames bring their own.
  return Object{{"frames", std::move(frames)},
                {"blend", word(book.blend, kParticleBlend)},
                {"billboard", book.billboard}};
}

}  // namespace

// Builds a plain object, which lets render_all add its source key afterwards. The form applies to
// the whole file and is passed on to systems, planes, flipbook and scene.
Value to_json(const format::EffectFile& f, Form form) {
  Object o{{"units_per_metre", f.units_per_metre},
           {"heading", list(f.heading)},
           {"up", list(f.up)},
           {"one_shot", f.one_shot}};
  if (f.texture) o.set("texture", *f.texture);
  if (!f.systems.empty()) {
    Array systems;
    for (const auto& s : f.systems) systems.push_back(system(s, form));
    o.set("systems", std::move(systems));
  }
  // meshes holds either mesh records or planes, and both share one key. An empty list of mesh
  // records leaves the key out, while an empty list of planes still writes an empty array. At most
  // one of the two blocks can run, since a variant holds one alternative at a time.
  if (const auto* sources = std::get_if<std::vector<format::MeshDef>>(&f.meshes); sources && !sources->empty())
    o.set("meshes", list(*sources));
  if (const auto* planes = std::get_if<std::vector<format::PlaneDef>>(&f.meshes)) {
    Array out;
    for (const auto& p : *planes) out.push_back(plane(p, form));
    o.set("meshes", std::move(out));
  }
  if (f.duration) o.set("duration", *f.duration);
  if (f.flipbook) o.set("flipbook", flipbook(*f.flipbook, form));
  if (f.scene) o.set("scene", scene(*f.scene, form));
  // Left out when false, unlike one_shot, which is in every file.
  if (f.hold) o.set("hold", true);
  // When there is a placement, all its fields are written. The catalogue sets five of them, so the
  // others, such as elevation and velocity, go out with the values the record starts with.
  if (const auto& p = f.child_placement)
    o.set("child_placement", Object{{"source_spell", p->source_spell},
                                    {"source_type", p->source_type},
                                    {"coordinate_policy", p->coordinate_policy},
                                    {"cast_distance", p->cast_distance},
                                    {"elevation", p->elevation},
                                    {"tall", p->tall},
                                    {"num_projectiles", p->num_projectiles},
                                    {"side_by_side", p->side_by_side},
                                    {"velocity", p->velocity},
                                    {"z_velocity", p->z_velocity},
                                    {"gravity", p->gravity},
                                    {"acceleration", p->acceleration},
                                    {"cast_angle", p->cast_angle},
                                    {"horizontal_spread", p->horizontal_spread},
                                    {"vertical_spread", p->vertical_spread}});
  return o;
}

}  // namespace brindlemar::tools::gen_effects
