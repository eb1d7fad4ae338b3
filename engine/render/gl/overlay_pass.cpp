/*
 * Draws a list of 2-D items over the window's default framebuffer. draw() sorts the items back to
 * front, packs them into one storage buffer and then splits the sorted sequence into runs that a
 * single instanced call can draw. Feature bits computed for each item choose the shader variant,
 * which program() builds on first use and keeps until the pass is destroyed. The vertex shader
 * finds its item from the run's start index plus the instance number, so there are no vertex
 * attributes.
 */
#include "engine/render/gl/overlay_pass.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/gl/gpu_layouts.hpp"
#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/shaders.hpp"

namespace engine::render::gl {
namespace {

// One item as the overlay shaders read it.
struct ItemGpu {
  // Must match `Item` in kOverlayVertex member for member. Only Vec4s are used, so std430 adds no
  // padding and the stride is 14 * 16 = 224 bytes on both sides.
  Vec4 rect, xform, translate, clip, color, border, border_color[4], radii, outline, outline_color, uv;
};

// What an item needs of its program, one bit per shader define.
namespace feature {
constexpr std::uint32_t kBox = 1u << 0, kImage = 1u << 1, kGlyph = 1u << 2, kBorder = 1u << 3, kOutline = 1u << 4,
                        kRound = 1u << 5;
}

// Items whose bits differ cannot share a draw, so a bit is set only where the item needs that
// code. A box with one rounded corner and no border or outline gives kBox | kRound.
std::uint32_t features_of(const Draw2dItem& it) {
  std::uint32_t f = 0;
  switch (it.kind) {
    case Draw2dItem::Kind::Box: f |= feature::kBox; break;
    case Draw2dItem::Kind::Image: f |= feature::kImage; break;
    case Draw2dItem::Kind::Glyph: f |= feature::kGlyph; break;
  }
  // Border widths count for boxes alone, since the shader reads them only in its box branch. One
  // side wider than zero is enough.
  if (it.kind == Draw2dItem::Kind::Box && glm::any(glm::greaterThan(it.border_widths, Vec4(0.0f))))
    f |= feature::kBorder;
  if (it.outline_width > 0.0f) f |= feature::kOutline;
  if (glm::any(glm::greaterThan(it.corner_radii, Vec4(0.0f)))) f |= feature::kRound;
  return f;
}

}  // namespace

OverlayPass::OverlayPass() {
  glCreateVertexArrays(1, &vao_);
  glCreateBuffers(1, &items_);
}

OverlayPass::~OverlayPass() {
  glDeleteBuffers(1, &items_);
  glDeleteVertexArrays(1, &vao_);
  for (const auto& [f, p] : programs_) glDeleteProgram(p);
}

// The map entry is made before the build, and the program is stored whether or not it linked. A
// failing variant is therefore logged once and not rebuilt on every frame.
GLuint OverlayPass::program(std::uint32_t features) {
  auto [it, fresh] = programs_.emplace(features, 0);
  if (fresh) {
    std::string defines;
    const std::pair<std::uint32_t, const char*> names[] = {
        {feature::kBox, "KIND_BOX"},     {feature::kImage, "KIND_IMAGE"},     {feature::kGlyph, "KIND_GLYPH"},
        {feature::kBorder, "BORDER"},    {feature::kOutline, "OUTLINE"},      {feature::kRound, "ROUND"}};
    for (const auto& [bit, name] : names)
      if (features & bit) defines += std::string("#define ") + name + "\n";
    it->second = build_program(kOverlayVertex, kOverlayFragment, defines);
  }
  return it->second;
}

void OverlayPass::draw(const Draw2dList& list, const TextureCache& textures, UVec2 size, DrawCounters& counters) {
  std::vector<const Draw2dItem*> items;
  items.reserve(list.items.size());
  for (const auto& it : list.items) items.push_back(&it);
  // Blending depends on the drawing order, so lower z comes first, then lower `order`. The stable
  // sort keeps items that tie on both in list order.
  std::stable_sort(items.begin(), items.end(), [](const Draw2dItem* a, const Draw2dItem* b) {
    if (a->z != b->z) return a->z < b->z;
    return a->order < b->order;
  });
  const GLuint white = textures.white();
  std::vector<ItemGpu> gpu(items.size());
  // Every item starts with the white texture. Boxes keep it, and so does an image or glyph whose
  // texture the cache does not find.
  std::vector<GLuint> tex(items.size(), white);
  std::vector<std::uint32_t> features(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Draw2dItem& it = *items[i];
    ItemGpu& g = gpu[i];
    g.rect = Vec4(it.min, it.size);
    // m[0] is the first column: the shader multiplies xform.xy by the point's x and xform.zw by
    // its y.
    g.xform = Vec4(it.transform.m[0][0], it.transform.m[0][1], it.transform.m[1][0], it.transform.m[1][1]);
    // The kind travels as a float that the fragment shader compares with 0 for boxes, 1 for images
    // and 2 for glyphs, so the enum's values must agree. The flips are bits: 1 for x, 2 for y, 3
    // for both.
    g.translate = Vec4(it.transform.t, static_cast<float>(it.kind),
                       static_cast<float>((it.flip_x ? 1 : 0) | (it.flip_y ? 2 : 0)));
    g.clip = it.clip;
    g.color = it.color;
    g.border = it.border_widths;
    for (int s = 0; s < 4; ++s) g.border_color[s] = it.border_color[s];
    g.radii = it.corner_radii;
    g.outline = Vec4(it.outline_width, it.outline_offset, 0, 0);
    g.outline_color = it.outline_color;
    g.uv = it.uv;
    if (it.kind != Draw2dItem::Kind::Box && it.image)
      if (const GpuTexture* t = textures.find(it.image.id())) tex[i] = t->texture;
    features[i] = features_of(it);
  }
  // Uploads the whole list once. The runs below address it by index, so the buffer must keep the
  // sorted order.
  glNamedBufferData(items_, static_cast<GLsizeiptr>(gpu.size() * sizeof(ItemGpu)), gpu.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindItems, items_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // The shader writes straight alpha, so colour is scaled by source alpha here. Alpha uses GL_ONE
  // instead, so that coverage adds up properly: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // The core profile refuses to draw without a vertex array bound, even though this one has no
  // attributes.
  glBindVertexArray(vao_);
  glBindSampler(0, textures.default_sampler());
  // One instanced call per run of items that share a texture (boxes fit any run) and a program.
  std::size_t start = 0;
  GLuint bound = 0;
  // A run takes only neighbours in the sorted sequence, so batching cannot change what is painted
  // over what. Items with features A, A, B, A need three calls, not two.
  while (start < items.size()) {
    GLuint run_tex = tex[start];
    const std::uint32_t run_features = features[start];
    std::size_t end = start + 1;
    while (end < items.size() && features[end] == run_features) {
      const bool is_box = items[end]->kind == Draw2dItem::Kind::Box;
      if (!is_box && tex[end] != run_tex) {
        if (run_tex != white) break;
        // The run so far holds boxes only: adopt this texture.
        bool only_boxes = true;
        for (std::size_t k = start; k < end; ++k) only_boxes &= items[k]->kind == Draw2dItem::Kind::Box;
        if (!only_boxes) break;
        run_tex = tex[end];
      }
      ++end;
    }
    const GLuint p = program(run_features);
    // Uniforms belong to the program, so the window size is set whenever the program changes. It
    // is set again in each draw() because the window may have been resized since.
    if (p != bound) {
      glUseProgram(p);
      glUniform2f(0, static_cast<float>(size.x), static_cast<float>(size.y));
      bound = p;
    }
    glBindTextureUnit(0, run_tex);
    // gl_InstanceID starts at 0 in every call, so the run's start has to be passed separately. A
    // run from 5 up to 8 draws three instances that read items 5, 6 and 7.
    glUniform1ui(1, static_cast<GLuint>(start));
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(end - start));
    ++counters.draw_calls;
    ++counters.overlay_calls;
    start = end;
  }
  // Depth testing and culling stay disabled, so whoever draws next must enable them if needed.
  glDisable(GL_BLEND);
}

}  // namespace engine::render::gl
