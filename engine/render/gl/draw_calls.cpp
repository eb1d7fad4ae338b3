/*
 * Merges a pass's mesh entries into instanced calls, then replays those calls as GL state changes
 * and draws. batch appends one mesh index per copy to draw_ids, and a call keeps only the start
 * and length of its run there, so the ids must be in the shaders' buffer before issue draws. issue
 * keeps the given order, sets depth, culling and blending for each call it draws, and rebinds
 * program and material only on a change.
 */
#include "engine/render/gl/draw_calls.hpp"

namespace engine::render::gl {
namespace {

void set_state(const DrawCall& c, bool shadow_pass) {
  const AlphaMode::Kind a = c.key.alpha;
  // Blended surfaces are tested against depth but leave it unwritten, so they do not hide what is
  // drawn after them.
  DepthState depth{true, !(a == AlphaMode::Kind::Blend || a == AlphaMode::Kind::Premultiplied ||
                           a == AlphaMode::Kind::Add || a == AlphaMode::Kind::Multiply)};
  if (c.key.depth_override) depth = c.key.depth;
  // The test stays enabled even when the key asks for none, because GL writes no depth while it is
  // disabled; GL_ALWAYS lets everything pass and keeps writes possible.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(depth.test ? (c.key.depth_override ? GL_GEQUAL : GL_GREATER) : GL_ALWAYS);
  glDepthMask(depth.write ? GL_TRUE : GL_FALSE);
  if (!c.cull) glDisable(GL_CULL_FACE);
  else {
    glEnable(GL_CULL_FACE);
    glCullFace(*c.cull == Face::Back ? GL_BACK : GL_FRONT);
  }
  if (shadow_pass) {
    // Depth-only passes keep the polygon offset their caller chose.
    glDisable(GL_BLEND);
    return;
  }
  if (c.depth_bias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Depth is reversed, so a positive bias raises the depth value and brings the surface nearer.
    glPolygonOffset(0.0f, c.depth_bias);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  switch (a) {
    case AlphaMode::Kind::Blend:
      glEnable(GL_BLEND);
      // Alpha has its own factors so that coverage builds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
      // 0.75.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case AlphaMode::Kind::Premultiplied:
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case AlphaMode::Kind::Add:
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case AlphaMode::Kind::Multiply:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
      break;
    default: glDisable(GL_BLEND);
  }
}

}  // namespace

void batch(const std::vector<DrawEntry>& entries, const FrameData& f, const GpuFrame& frame, bool instancing,
           std::vector<DrawCall>& calls, std::vector<std::uint32_t>& draw_ids) {
  for (const DrawEntry& e : entries) {
    const MeshFrame& mf = frame.meshes()[e.mesh_index];
    const ExtractedMesh& m = f.meshes[e.mesh_index];
    if (instancing && !calls.empty()) {
      DrawCall& last = calls.back();
      // Depth-only copies share a call whatever their material, unless it cuts them out.
      const bool same_material = last.material_slot == mf.material_slot ||
                                 (e.key.pass == PassKind::Shadow && e.key.alpha != AlphaMode::Kind::Mask);
      // A call can only grow while its run is the tail of draw_ids. Entries A, A, B from empty
      // lists give calls (first 0, count 2) and (first 2, count 1). A skinned mesh opens its own
      // call, since joint_base is one uniform for the whole call.
      if (last.key == e.key && last.mesh == mf.gpu && same_material && !m.skin &&
          last.first + last.count == draw_ids.size()) {
        ++last.count;
        draw_ids.push_back(e.mesh_index);
        continue;
      }
    }
    DrawCall c;
    c.key = e.key;
    c.mesh = mf.gpu;
    c.material_slot = mf.material_slot;
    c.first = static_cast<std::uint32_t>(draw_ids.size());
    c.count = 1;
    c.joint_base = mf.joint_base;
    c.depth_bias = m.material.base->depth_bias;
    c.sort_depth = e.sort;
    c.cull = m.material.base->double_sided ? std::nullopt : m.material.base->cull_mode;
    draw_ids.push_back(e.mesh_index);
    calls.push_back(c);
  }
}

std::uint32_t issue(const std::vector<DrawCall>& calls, bool shadow_pass, glm::uvec4 tiles, ProgramCache& programs,
                    const GpuFrame& frame, const TextureCache& textures, DrawCounters& counters) {
  std::uint32_t waited = 0;
  GLuint bound_program = 0;
  std::uint32_t bound_material = 0xFFFFFFFFu;
  for (const DrawCall& c : calls) {
    Program* p = programs.get(c.key);
    if (!p) {  // still compiling: skip this frame
      ++waited;
      continue;
    }
    if (p->id != bound_program) {
      glUseProgram(p->id);
      glUniform4ui(3, tiles.x, tiles.y, tiles.z, tiles.w);
      bound_program = p->id;
      bound_material = 0xFFFFFFFFu;
    }
    if (c.material_slot != bound_material) {
      const MaterialSlot& s = frame.material_slot(c.material_slot);
      for (GLuint u = 0; u < kMaterialTextureUnits; ++u) {
        // Empty units get the white texture, or the previous material's would stay bound.
        glBindTextureUnit(u, s.textures[u] ? s.textures[u] : textures.white());
        glBindSampler(u, s.textures[u] ? s.samplers[u] : textures.default_sampler());
      }
      frame.bind_material(c.material_slot);
      bound_material = c.material_slot;
    }
    set_state(c, shadow_pass);
    glUniform1ui(0, c.first);
    glUniform1ui(2, c.joint_base);
    glBindVertexArray(c.mesh->vao);
    if (c.mesh->index_count) {
      glDrawElementsInstanced(c.mesh->mode, static_cast<GLsizei>(c.mesh->index_count), c.mesh->index_type, nullptr,
                              static_cast<GLsizei>(c.count));
      counters.triangles += std::uint64_t{c.mesh->index_count} / 3 * c.count;
    } else {
      glDrawArraysInstanced(c.mesh->mode, 0, static_cast<GLsizei>(c.mesh->vertex_count), static_cast<GLsizei>(c.count));
      counters.triangles += std::uint64_t{c.mesh->vertex_count} / 3 * c.count;
    }
    ++counters.draw_calls;
    if (shadow_pass) ++counters.shadow_calls;
  }
  // This also ends the offset a shadow caller chose, which must be set again before the next
  // issue.
  glDisable(GL_POLYGON_OFFSET_FILL);
  return waited;
}

}  // namespace engine::render::gl
