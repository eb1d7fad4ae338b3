/*
 * Holds the GLSL for the path from meshes to window: the mesh pair writes linear HDR colour, the
 * bloom shaders shrink, blur and recombine it, the tonemap shader maps it to sRGB, and the overlay
 * pair draws on top. The mesh stages have no #version line and work only behind kCommonGlsl, while
 * the other sources carry their own. Each of those versioned literals starts with a newline, which
 * the code that inserts defines relies on. Binding numbers, uniform locations and block layouts
 * are a contract with the C++ side, so both must change together.
 */
#pragma once
// GLSL sources of the renderer. Variants are made by prepending #defines.
namespace engine::render::gl {

// Goes before both mesh stages, with the variant's defines inserted after its first line, because
// MAX_LIGHTS must exist before the Lights block. A tile takes 64 words: the count, up to 31 light
// indices, then 32 slice masks. Tile 3 therefore starts at word 192 and its masks at 224. Bit k
// stands for list place k + 1, so 31 places use bits 0 to 30. Slices grow with the logarithm of
// depth: at 8 times the near distance and a scale of 4, the slice is floor(3 * 4) = 12. Struct
// members must keep the order the CPU writes.
inline constexpr const char* kCommonGlsl = R"GLSL(
#version 450 core
struct Instance {
  mat4 world;
  mat4 normal_matrix;
  uvec4 info;   // y: receives shadows
};
layout(std430, binding = 0) readonly buffer Instances { Instance instances[]; };
struct Light {
  vec4 position_range;   // xyz, range
  vec4 color_kind;       // rgb (exposed radiant intensity), w: 0 point, 1 spot
  vec4 direction;        // xyz travel direction
  vec4 spot;             // scale, offset, 1 / range
};
// Lights and materials are uniform blocks: a software rasteriser reads those without the per-lane
// bounds checks and branches of storage buffer reads.
layout(std140, binding = 1) uniform Lights { Light lights[MAX_LIGHTS]; };
struct Material {
  vec4 base_color;
  vec4 emissive;
  vec4 params;         // perceptual roughness, metallic, reflectance, alpha cutoff
  vec4 uv_transform;   // scale xy, offset zw
  vec4 uv_turn;        // cosine and sine of the rotation between them; z: the occlusion texture's anisotropy
  vec4 anisotropy;     // the anisotropy this shader filters with: base, emissive, metallic-roughness, normal
};
// The material of this draw.
layout(std140, binding = 2) uniform MaterialBlock { Material material; };
layout(std430, binding = 3) readonly buffer Joints { mat4 joints[]; };
// Per pass: which instance each drawn copy is.
layout(std430, binding = 5) readonly buffer DrawIds { uint draw_ids[]; };
// Per screen tile of the view (TILE_STRIDE words a tile): a count, then that many light indices;
// from TILE_LIST_WORDS on, per depth slice, bit k set when list place k + 1 reaches the slice.
layout(std430, binding = 6) readonly buffer TileLights { uint tile_lights[]; };
const uint TILE_LIST_WORDS = 32u;
const uint DEPTH_SLICES = 32u;
const uint TILE_STRIDE = TILE_LIST_WORDS + DEPTH_SLICES;
layout(std140, binding = 0) uniform View {
  mat4 clip_from_world;
  mat4 light_clip_from_world;
  vec4 camera_position;
  vec4 ambient;          // rgb, exposed
  vec4 sun_direction;    // xyz travel direction, w: 1 when there is a sun
  vec4 sun_color;        // rgb exposed illuminance
  vec4 shadow_params;    // depth bias, normal bias, texel world size, has shadow map
  vec4 fog_color;
  vec4 fog_light_color;
  vec4 fog_params;       // start, end, density, exponent
  uvec4 fog_kind;        // x: 0 linear, 1 exp, 2 exp2
  vec4 depth_row;        // view depth of a world point: dot(xyz, p) + w
  vec4 light_slices;     // near, scale: slice = floor(log2(depth / near) * scale)
};
layout(location = 0) uniform uint u_instance_base;
layout(location = 2) uniform uint u_joint_base;
layout(location = 3) uniform uvec4 u_tiles;  // tiles across, tile size, viewport origin x, y (window pixels)
)GLSL";

// draw_ids maps each drawn copy to its instance, so one instance buffer can serve several passes.
// Skinning replaces the instance's matrix with the weighted joint matrices, which must therefore
// already lead to world space and have weights summing to 1, and the normal matrix is derived
// again from that blend. Missing attributes get neutral values: white colour, an upward normal,
// zero uv. The uv is scaled, turned, then shifted: with cosine 0 and sine 1, (1, 0) becomes (0,
// -1) before the offset. Every varying is written in every variant because the fragment stage
// declares them all.
inline constexpr const char* kMeshVertex = R"GLSL(
layout(location = 0) in vec3 a_position;
#ifdef HAS_NORMAL
layout(location = 1) in vec3 a_normal;
#endif
#ifdef HAS_UV
layout(location = 2) in vec2 a_uv;
#endif
#ifdef HAS_COLOR
layout(location = 3) in vec4 a_color;
#endif
#ifdef HAS_TANGENT
layout(location = 4) in vec4 a_tangent;
#endif
#ifdef SKINNED
layout(location = 5) in uvec4 a_joints;
layout(location = 6) in vec4 a_weights;
#endif
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_tangent;
flat out uint v_receive_shadows;
void main() {
  uint id = draw_ids[u_instance_base + uint(gl_InstanceID)];
  v_receive_shadows = instances[id].info.y;
  mat4 world = instances[id].world;
  mat3 nmat = mat3(instances[id].normal_matrix);
#ifdef SKINNED
  world = joints[u_joint_base + a_joints.x] * a_weights.x + joints[u_joint_base + a_joints.y] * a_weights.y +
          joints[u_joint_base + a_joints.z] * a_weights.z + joints[u_joint_base + a_joints.w] * a_weights.w;
  nmat = transpose(inverse(mat3(world)));
#endif
  vec4 wp = world * vec4(a_position, 1.0);
  v_world = wp.xyz;
#ifdef HAS_NORMAL
  v_normal = nmat * a_normal;
#else
  v_normal = vec3(0.0, 1.0, 0.0);
#endif
#ifdef HAS_UV
  vec4 uvt = material.uv_transform;
  vec2 turn = material.uv_turn.xy;
  if (turn.y == 0.0) {
    v_uv = a_uv * uvt.xy + uvt.zw;
  } else {
    // Counter-clockwise where v runs down: (u, v) -> (c u + s v, c v - s u).
    vec2 scaled = a_uv * uvt.xy;
    v_uv = vec2(turn.x * scaled.x + turn.y * scaled.y, turn.x * scaled.y - turn.y * scaled.x) + uvt.zw;
  }
#else
  v_uv = vec2(0.0);
#endif
#ifdef HAS_COLOR
  v_color = a_color;
#else
  v_color = vec4(1.0);
#endif
#ifdef HAS_TANGENT
  v_tangent = vec4(mat3(world) * a_tangent.xyz, a_tangent.w);
#else
  v_tangent = vec4(1.0, 0.0, 0.0, 1.0);
#endif
  gl_Position = clip_from_world * wp;
}
)GLSL";

// The alpha test comes before the shadow pass returns, so cut-out holes cast no shadow. Points
// outside the shadow map count as lit. Local lights come from the tile's mask for the fragment's
// slice, and range_window fades each to 0 at its range: at half of it, (1 - 0.0625)^2 is about
// 0.88. Reflectance 0.5 gives f0 = 0.16 * 0.25 = 0.04, and the floor on roughness keeps highlights
// finite. Fog comes before the blend output and fades to what leaves the background unchanged:
// black for additive, white for multiply. Linear fog from 10 to 50 at distance 20 is 1 - 30 / 40 =
// 0.25.
inline constexpr const char* kMeshFragment = R"GLSL(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_tangent;
flat in uint v_receive_shadows;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D t_base;
layout(binding = 1) uniform sampler2D t_emissive;
layout(binding = 2) uniform sampler2D t_metallic_roughness;
layout(binding = 3) uniform sampler2D t_normal;
layout(binding = 4) uniform sampler2D t_occlusion;
layout(binding = 5) uniform sampler2DShadow t_shadow;

const float PI = 3.14159265;

// What every light's term needs of the surface, worked out once per fragment.
struct Surface {
  vec3 N, V;
  vec3 diffuse;   // already over pi
  vec3 f0;
  float a2;       // roughness to the fourth
  float NoV;
  float smith_v;  // the view's half of the height-correlated Smith term
};

Surface surface(vec3 N, vec3 V, vec3 diffuse, vec3 f0, float a) {
  Surface s;
  s.N = N;
  s.V = V;
  s.diffuse = diffuse * (1.0 / PI);
  s.f0 = f0;
  s.a2 = a * a;
  s.NoV = max(dot(N, V), 1e-4);
  s.smith_v = sqrt(s.NoV * s.NoV * (1.0 - s.a2) + s.a2);
  return s;
}

// GGX distribution, height-correlated Smith visibility and Schlick's Fresnel, plus Lambert.
vec3 shade(vec3 L, vec3 radiance, Surface s) {
  float NoL = clamp(dot(s.N, L), 0.0, 1.0);
  vec3 H = normalize(L + s.V);
  float NoH = clamp(dot(s.N, H), 0.0, 1.0);
  float VoH = clamp(dot(s.V, H), 0.0, 1.0);
  float f = (NoH * s.a2 - NoH) * NoH + 1.0;
  float gv = NoL * s.smith_v;
  float gl = s.NoV * sqrt(NoL * NoL * (1.0 - s.a2) + s.a2);
  // Distribution a2 / (pi f^2) times visibility 0.5 / (gv + gl), in one division.
  float dv = (0.5 / PI) * s.a2 / (f * f * max(gv + gl, 1e-5));
  float x = 1.0 - VoH;
  float x2 = x * x;
  vec3 fresnel = s.f0 + (1.0 - s.f0) * (x2 * x2 * x);
  vec3 lit = (s.diffuse + fresnel * dv) * radiance * NoL;
  // A light behind the surface gives nothing, even where its half vector is undefined.
  return NoL > 0.0 ? lit : vec3(0.0);
}

float range_window(float d, float inv_range) {
  float r = d * inv_range;
  float w = clamp(1.0 - r * r * r * r, 0.0, 1.0);
  return w * w;
}

#ifdef EXTENSION_HOOK
EXTENSION_HOOK
#endif

#ifdef ANISOTROPIC
// Anisotropic filtering taken here instead of by the sampler (a software rasteriser's own filter
// costs many times more): up to `limit` trilinear probes spread along the long axis of the pixel's
// footprint, each at the level of detail of that axis shared among them, as a GPU's filter takes them.
vec2 g_uv_dx, g_uv_dy;
vec4 material_texture(sampler2D t, vec2 uv, float limit) {
  if (limit <= 1.0) return texture(t, uv);
  vec2 size = vec2(textureSize(t, 0));
  vec2 ax = g_uv_dx * size, ay = g_uv_dy * size;
  float lx = dot(ax, ax), ly = dot(ay, ay);
  float major = sqrt(max(lx, ly)), minor = sqrt(min(lx, ly));
  float n = clamp(ceil(major / max(minor, 1e-6)), 1.0, limit);
  float lod = log2(major / n);
  vec2 axis = lx > ly ? g_uv_dx : g_uv_dy;
  vec4 sum = vec4(0.0);
  for (float i = 0.5; i < n; i += 1.0) sum += textureLod(t, uv + axis * (i / n - 0.5), lod);
  return sum / n;
}
#define MATERIAL_TEXTURE(t, uv, limit) material_texture(t, uv, limit)
#else
#define MATERIAL_TEXTURE(t, uv, limit) texture(t, uv)
#endif

void main() {
  Material m = material;
#ifdef ANISOTROPIC
  g_uv_dx = dFdx(v_uv);
  g_uv_dy = dFdy(v_uv);
#endif
  vec4 base = m.base_color * v_color;
#ifdef BASE_TEXTURE
  base *= MATERIAL_TEXTURE(t_base, v_uv, m.anisotropy.x);
#endif
#ifdef ALPHA_MASK
  if (base.a < m.params.w) discard;
#endif
#ifdef SHADOW_PASS
  o_color = vec4(0.0);
  return;
#else
  vec3 color;
#ifdef UNLIT
  color = base.rgb;
#else
  vec3 N = normalize(v_normal);
  if (!gl_FrontFacing) N = -N;
#ifdef NORMAL_MAP
  vec3 T = normalize(v_tangent.xyz - N * dot(N, v_tangent.xyz));
  vec3 B = cross(N, T) * v_tangent.w;
  vec3 tn = MATERIAL_TEXTURE(t_normal, v_uv, m.anisotropy.w).xyz * 2.0 - 1.0;
  N = normalize(mat3(T, B, N) * tn);
#endif
  float roughness = m.params.x;
  float metallic = m.params.y;
#ifdef MR_TEXTURE
  vec4 mr = MATERIAL_TEXTURE(t_metallic_roughness, v_uv, m.anisotropy.z);
  roughness *= mr.g;
  metallic *= mr.b;
#endif
  float a = max(roughness * roughness, 0.0079);
  vec3 diffuse = base.rgb * (1.0 - metallic);
  vec3 f0 = mix(vec3(0.16 * m.params.z * m.params.z), base.rgb, metallic);
  vec3 V = normalize(camera_position.xyz - v_world);
  Surface surf = surface(N, V, diffuse, f0, a);
  color = vec3(0.0);
  if (sun_direction.w > 0.0) {
    float lit = 1.0;
#ifdef RECEIVE_SHADOWS
    if (shadow_params.w > 0.0 && v_receive_shadows != 0u) {
      vec3 Ls = -sun_direction.xyz;
      vec3 p = v_world + N * shadow_params.y * shadow_params.z + Ls * shadow_params.x;
      vec4 sp = light_clip_from_world * vec4(p, 1.0);
      vec3 uvz = sp.xyz / sp.w;
      vec2 suv = uvz.xy * 0.5 + 0.5;
      if (all(greaterThan(suv, vec2(0.0))) && all(lessThan(suv, vec2(1.0))) && uvz.z > 0.0)
        lit = texture(t_shadow, vec3(suv, uvz.z));
    }
#endif
    color += shade(-sun_direction.xyz, sun_color.rgb * lit, surf);
  }
  uvec2 tile = (uvec2(gl_FragCoord.xy) - u_tiles.zw) / u_tiles.y;
  uint tile_base = (tile.y * u_tiles.x + tile.x) * TILE_STRIDE;
  float view_depth = dot(depth_row.xyz, v_world) + depth_row.w;
  float slice = floor(log2(max(view_depth, light_slices.x) / light_slices.x) * light_slices.y);
  uint mask = tile_lights[tile_base + TILE_LIST_WORDS + uint(clamp(slice, 0.0, float(DEPTH_SLICES - 1u)))];
  while (mask != 0u) {
    uint i = uint(findLSB(mask));
    mask &= mask - 1u;
    Light l = lights[tile_lights[tile_base + 1u + i]];
    vec3 d = l.position_range.xyz - v_world;
    float dist2 = max(dot(d, d), 1e-4);
    float inv_dist = inversesqrt(dist2);
    vec3 L = d * inv_dist;
    // The window is 0 from the range on.
    float att = range_window(dist2 * inv_dist, l.spot.z) * (inv_dist * inv_dist);
    if (l.color_kind.w > 0.5) {
      float cd = dot(-L, l.direction.xyz);
      float s = clamp(cd * l.spot.x + l.spot.y, 0.0, 1.0);
      att *= s * s;
    }
    color += shade(L, l.color_kind.rgb * att, surf);
  }
  float occlusion = 1.0;
#ifdef OCCLUSION_TEXTURE
  occlusion = MATERIAL_TEXTURE(t_occlusion, v_uv, m.uv_turn.z).r;
#endif
  color += (diffuse + f0 * 0.5) * ambient.rgb * occlusion;
  vec3 emissive = m.emissive.rgb;
#ifdef EMISSIVE_TEXTURE
  emissive *= MATERIAL_TEXTURE(t_emissive, v_uv, m.anisotropy.y).rgb;
#endif
  color += emissive;
#endif
#ifdef EXTENSION_HOOK
  vec4 hooked = extension_shade(vec4(color, base.a), v_world, normalize(v_normal));
  color = hooked.rgb;
  base.a = hooked.a;
#endif
#ifdef FOG
  vec3 to_fragment = v_world - camera_position.xyz;
  float dist = length(to_fragment);
#if defined(FOG_EXP)
  float fog = 1.0 - exp(-dist * fog_params.z);
#elif defined(FOG_EXP2)
  float fog = 1.0 - exp(-(dist * fog_params.z) * (dist * fog_params.z));
#else
  float fog = 1.0 - clamp((fog_params.y - dist) / max(fog_params.y - fog_params.x, 1e-5), 0.0, 1.0);
#endif
  fog *= fog_color.a;
  vec3 fc = fog_color.rgb;
#ifdef FOG_INSCATTER
  vec3 view_dir = to_fragment / max(dist, 1e-20);
  float inscatter = pow(max(dot(view_dir, -sun_direction.xyz), 0.0), fog_params.w);
  fc = mix(fc, fog_light_color.rgb, fog_light_color.a * inscatter);
#endif
#if defined(BLEND_ADD)
  color *= 1.0 - fog;
#elif defined(BLEND_MULTIPLY)
  color = mix(color, vec3(1.0), fog);
#else
  color = mix(color, fc, fog);
#endif
#endif
#if defined(BLEND_ADD)
  o_color = vec4(color * base.a, 0.0);
#elif defined(BLEND_MULTIPLY)
  o_color = vec4(mix(vec3(1.0), color, base.a), 1.0);
#elif defined(BLEND_PREMULTIPLIED)
  o_color = vec4(color, base.a);
#elif defined(BLEND_ALPHA)
  o_color = vec4(color, base.a);
#else
  o_color = vec4(color, 1.0);
#endif
#endif
}
)GLSL";

// Covers the viewport with one triangle made from gl_VertexID alone, so it needs a draw of three
// vertices and no attributes. Ids 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), which land at
// (-1, -1), (3, -1) and (-1, 3) in clip space. The parts beyond 1 are clipped, leaving v_uv
// running from 0 to 1 across the viewport with (0, 0) at the bottom left. A single triangle also
// has no diagonal seam where pixels would be shaded twice.
inline constexpr const char* kFullscreenVertex = R"GLSL(
#version 450 core
out vec2 v_uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// Bloom down-sampling: four bilinear taps a source texel out along the diagonals, so each averages a
// 2 x 2 block and together they cover 4 x 4 texels. FIRST (the pass from the view) weighs the four by
// their brightness (a Karis average) against fireflies, and THRESHOLD applies its soft threshold.
inline constexpr const char* kBloomDownFragment = R"GLSL(
#version 450 core
in vec2 v_uv;
out vec4 o_color;
layout(binding = 0) uniform sampler2D t_src;
layout(location = 0) uniform vec4 u_src_rect;   // uv min xy, uv size zw of the source region
layout(location = 1) uniform vec2 u_texel;      // source texel size in uv
layout(location = 3) uniform vec4 u_threshold;  // threshold, knee, unused
vec3 tap(vec2 uv) { return texture(t_src, u_src_rect.xy + clamp(uv, 0.0, 1.0) * u_src_rect.zw).rgb; }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
void main() {
  vec2 t = u_texel / u_src_rect.zw;
  vec3 a = tap(v_uv + t * vec2(-1, 1)), b = tap(v_uv + t * vec2(1, 1));
  vec3 c = tap(v_uv + t * vec2(-1, -1)), d = tap(v_uv + t * vec2(1, -1));
#ifdef FIRST
  float wa = 1.0 / (1.0 + luma(a)), wb = 1.0 / (1.0 + luma(b)), wc = 1.0 / (1.0 + luma(c)), wd = 1.0 / (1.0 + luma(d));
  vec3 s = (a * wa + b * wb + c * wc + d * wd) / (wa + wb + wc + wd);
#ifdef THRESHOLD
  float br = max(s.r, max(s.g, s.b));
  float knee = u_threshold.x * u_threshold.y;
  float soft = clamp(br - u_threshold.x + knee, 0.0, 2.0 * knee);
  soft = soft * soft / (4.0 * knee + 1e-4);
  float contrib = max(soft, br - u_threshold.x) / max(br, 1e-4);
  s *= contrib;
#endif
#else
  vec3 s = (a + b + c + d) * 0.25;
#endif
  o_color = vec4(max(s, vec3(0.0)), 1.0);
}
)GLSL";

// One axis of a Gaussian blur of the second bloom level, drawn at a smaller level's size along that
// axis: bilinear taps `spacing` texels apart, the weights by recurrence (w(o + s) = w(o) r, then
// r *= q). The horizontal half reads the level itself and keeps its rows; the vertical half reads
// the horizontal half's region and keeps its columns, so the two together give the square grid of
// taps a single pass would take, at a fraction of the taps.
inline constexpr const char* kBloomBlurFragment = R"GLSL(
#version 450 core
in vec2 v_uv;
out vec4 o_color;
layout(binding = 0) uniform sampler2D t_src;
layout(location = 0) uniform vec2 u_size;      // the second level, texels
layout(location = 1) uniform vec3 u_blur;      // sigma and tap spacing in its texels, taps
layout(location = 2) uniform vec4 u_src_rect;  // uv min xy, uv size zw of the region read
void main() {
  float sigma2 = u_blur.x * u_blur.x, s = u_blur.y;
  int n = int(u_blur.z);
  float first = -0.5 * float(n - 1) * s;
  float q = exp(-s * s / sigma2);
  float r = exp(-(2.0 * first * s + s * s) / (2.0 * sigma2));
  float w = exp(-first * first / (2.0 * sigma2));
#ifdef VERTICAL
  float extent = u_size.y, centre = v_uv.y * extent;
#else
  float extent = u_size.x, centre = v_uv.x * extent;
#endif
  float lo = 0.5 / extent, hi = 1.0 - lo;
  vec3 sum = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i < n; ++i) {
    float along = clamp((centre + first + float(i) * s) / extent, lo, hi);
#ifdef VERTICAL
    vec2 uv = vec2(v_uv.x, along);
#else
    vec2 uv = vec2(along, v_uv.y);
#endif
    sum += texture(t_src, u_src_rect.xy + uv * u_src_rect.zw).rgb * w;
    total += w;
    w *= r;
    r *= q;
  }
  o_color = vec4(sum / max(total, 1e-30), 1.0);
}
)GLSL";

// Level 1 (through a 3 x 3 tent) and the smaller levels (through cubic B-splines), weighted, at
// level 1's size. LEVELS, the number of levels, is a constant so the loop unrolls.
inline constexpr const char* kBloomGatherFragment = R"GLSL(
#version 450 core
in vec2 v_uv;
out vec4 o_color;
layout(binding = 0) uniform sampler2D t_level1;
layout(binding = 1) uniform sampler2D t_levels;   // levels 2 and on, stacked
layout(location = 0) uniform float u_level1_weight;
layout(location = 2) uniform vec4 u_regions[10];  // per level: uv min, uv size in t_levels
layout(location = 12) uniform vec2 u_sizes[10];   // per level: texels
layout(location = 22) uniform float u_weights[10];
vec3 bspline(int j) {
  vec2 size = u_sizes[j];
  vec2 p = v_uv * size - 0.5;
  vec2 i = floor(p), f = p - i;
  vec2 f2 = f * f, f3 = f2 * f;
  vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec2 w3 = f3 / 6.0;
  vec2 g0 = w0 + w1, g1 = w2 + w3;
  // Texel centres sit at +0.5; taps stay inside the level's own region.
  vec2 c0 = clamp(i - 0.5 + w1 / g0, vec2(0.5), size - 0.5);
  vec2 c1 = clamp(i + 1.5 + w3 / g1, vec2(0.5), size - 0.5);
  vec4 r = u_regions[j];
  vec2 a = r.xy + c0 / size * r.zw, b = r.xy + c1 / size * r.zw;
  return g0.y * (g0.x * texture(t_levels, a).rgb + g1.x * texture(t_levels, vec2(b.x, a.y)).rgb) +
         g1.y * (g0.x * texture(t_levels, vec2(a.x, b.y)).rgb + g1.x * texture(t_levels, b).rgb);
}
void main() {
  vec2 t = 0.5 / vec2(textureSize(t_level1, 0));
  vec3 c = (texture(t_level1, v_uv - t).rgb + texture(t_level1, v_uv + vec2(t.x, -t.y)).rgb +
            texture(t_level1, v_uv + vec2(-t.x, t.y)).rgb + texture(t_level1, v_uv + t).rgb) *
           (0.25 * u_level1_weight);
  for (int j = 2; j < LEVELS; ++j) c += bspline(j) * u_weights[j];
  o_color = vec4(c, 1.0);
}
)GLSL";

// The largest level, weighted, and the coarse image of the smaller ones, summed at the largest
// level's size, so the tonemap pass reads the bloom once.
inline constexpr const char* kBloomSumFragment = R"GLSL(
#version 450 core
in vec2 v_uv;
out vec4 o_color;
layout(binding = 0) uniform sampler2D t_fine;
layout(binding = 1) uniform sampler2D t_coarse;
layout(location = 0) uniform float u_fine_weight;
void main() {
  o_color = vec4(texture(t_fine, v_uv).rgb * u_fine_weight + texture(t_coarse, v_uv).rgb, 1.0);
}
)GLSL";

// One variant per curve (CURVE 0 none, 1 Reinhard, 2 Reinhard on luminance, 3 ACES fitted, 4 AgX-like)
// and with or without BLOOM.
inline constexpr const char* kTonemapFragment = R"GLSL(
#version 450 core
in vec2 v_uv;
out vec4 o_color;
layout(binding = 0) uniform sampler2D t_hdr;
layout(location = 0) uniform vec4 u_view;  // the view's rectangle in the HDR target's pixels
layout(location = 2) uniform vec2 u_bloom;  // what the scene keeps of itself, the bloom's weight
layout(binding = 1) uniform sampler2D t_bloom;  // already smooth: one bilinear tap is enough
vec3 aces(vec3 x) { return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }
vec3 agx_like(vec3 x) {
  // Desaturates highlights towards white, like film.
  float l = dot(x, vec3(0.2126, 0.7152, 0.0722));
  vec3 c = x / (1.0 + x);
  float t = l / (1.0 + l);
  return mix(c, vec3(t), smoothstep(0.6, 1.0, t) * 0.6);
}
vec3 to_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  // Pixel for pixel, so no filtering; found from the view's own coordinates, since after a resize
  // the window's pixel coordinates need not be the HDR target's.
  vec3 c = texelFetch(t_hdr, ivec2(u_view.xy + v_uv * u_view.zw), 0).rgb;
#ifdef BLOOM
  c = c * u_bloom.x + texture(t_bloom, v_uv).rgb * u_bloom.y;
#endif
#if CURVE == 1
  c = c / (1.0 + c);
#elif CURVE == 2
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = c / (1.0 + l);
#elif CURVE == 3
  c = aces(c);
#elif CURVE == 4
  c = agx_like(c);
#endif
  o_color = vec4(to_srgb(c), 1.0);
}
)GLSL";

// The 2-D overlay. The vertex stage reads each item once and hands it on in flat varyings, so no
// pixel reads the item buffer. A draw's variant says which kinds (KIND_BOX, KIND_IMAGE, KIND_GLYPH)
// and which of borders (BORDER), outlines (OUTLINE) and rounded corners (ROUND) its items have; a
// software rasteriser pays for every branch a pixel could take.
inline constexpr const char* kOverlayVertex = R"GLSL(
#version 450 core
struct Item {
  vec4 rect;        // min xy, size zw
  vec4 xform;       // m00 m01 m10 m11 (column-major 2x2)
  vec4 translate;   // tx, ty, kind, flags
  vec4 clip;
  vec4 color;
  vec4 border;      // left top right bottom
  vec4 border_color[4];
  vec4 radii;       // tl tr br bl
  vec4 outline;     // width, offset
  vec4 outline_color;
  vec4 uv;
};
layout(std430, binding = 4) readonly buffer Items { Item items[]; };
layout(location = 0) uniform vec2 u_window;
layout(location = 1) uniform uint u_base;
out vec2 v_local;
flat out vec4 f_rect, f_clip, f_color, f_radii, f_uv, f_kind;
flat out vec4 f_border, f_border_color[4];
flat out vec4 f_outline, f_outline_color;
void main() {
  Item it = items[u_base + uint(gl_InstanceID)];
  float grow = max(it.outline.x + it.outline.y, 0.0) + 1.0;
  vec2 corner = vec2(gl_VertexID & 1, (gl_VertexID >> 1) & 1);
  vec2 p = it.rect.xy - grow + corner * (it.rect.zw + 2.0 * grow);
  vec2 w = vec2(it.xform.x * p.x + it.xform.z * p.y, it.xform.y * p.x + it.xform.w * p.y) + it.translate.xy;
  v_local = p;
  f_rect = it.rect;
  f_clip = it.clip;
  f_color = it.color;
  f_radii = it.radii;
  f_uv = it.uv;
  f_kind = vec4(it.translate.zw, 0.0, 0.0);
  f_border = it.border;
  for (int s = 0; s < 4; ++s) f_border_color[s] = it.border_color[s];
  f_outline = it.outline;
  f_outline_color = it.outline_color;
  gl_Position = vec4(w.x / u_window.x * 2.0 - 1.0, 1.0 - w.y / u_window.y * 2.0, 0.0, 1.0);
}
)GLSL";

// Edges come from a signed distance d, negative inside, with y pointing down. Coverage is 0.5 - d,
// clamped: 0.5 on the edge and 1 from half a pixel inside, and the vertex stage enlarges the quad
// so this soft edge and the outline fit. The clip rectangle is in window pixels and excludes its
// right and bottom edges. A border pixel takes the side nearest in units of that side's width: 3
// pixels from a left border 6 wide (0.5) beats 2 from a top one 2 wide (1.0). Outlines go beneath
// the item's own colour. The output is sRGB-encoded with straight alpha, as draw()'s blend
// function expects.
inline constexpr const char* kOverlayFragment = R"GLSL(
#version 450 core
layout(location = 0) uniform vec2 u_window;
layout(binding = 0) uniform sampler2D t_image;
in vec2 v_local;
flat in vec4 f_rect, f_clip, f_color, f_radii, f_uv, f_kind;
flat in vec4 f_border, f_border_color[4];
flat in vec4 f_outline, f_outline_color;
out vec4 o_color;
float sd_round_box(vec2 p, vec2 half_size, vec4 r) {
#ifdef ROUND
  // r: tl tr br bl, with y down
  float rad = p.x < 0.0 ? (p.y < 0.0 ? r.x : r.w) : (p.y < 0.0 ? r.y : r.z);
  rad = min(rad, min(half_size.x, half_size.y));
#else
  float rad = 0.0;
#endif
  vec2 q = abs(p) - half_size + rad;
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - rad;
}
vec3 to_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec4 over(vec4 top, vec4 bottom) {
  float a = top.a + bottom.a * (1.0 - top.a);
  if (a <= 0.0) return vec4(0.0);
  return vec4((top.rgb * top.a + bottom.rgb * bottom.a * (1.0 - top.a)) / a, a);
}
void main() {
  vec2 frag = vec2(gl_FragCoord.x, u_window.y - gl_FragCoord.y);
  if (frag.x < f_clip.x || frag.y < f_clip.y || frag.x >= f_clip.z || frag.y >= f_clip.w) discard;
  vec2 half_size = f_rect.zw * 0.5;
  vec2 p = v_local - (f_rect.xy + half_size);
  float d = sd_round_box(p, half_size, f_radii);
  float inside = clamp(0.5 - d, 0.0, 1.0);
  int kind = int(f_kind.x);
  vec4 c = vec4(0.0);
#ifdef KIND_BOX
  if (kind == 0) {
    vec4 fill = f_color;
#ifdef BORDER
    vec4 bw = f_border;
    if (any(greaterThan(bw, vec4(0.0)))) {
      vec2 imin = -half_size + bw.xy, imax = half_size - bw.zw;
      vec2 ihalf = max((imax - imin) * 0.5, vec2(0.0));
      vec2 ip = p - (imin + imax) * 0.5;
      vec4 ir = max(f_radii - vec4(max(bw.x, bw.y), max(bw.z, bw.y), max(bw.z, bw.w), max(bw.x, bw.w)), 0.0);
      float di = sd_round_box(ip, ihalf, ir);
      float in_border = clamp(0.5 + di, 0.0, 1.0);
      // The side whose edge is nearest, in units of its own width.
      vec4 dist = vec4(p.x + half_size.x, p.y + half_size.y, half_size.x - p.x, half_size.y - p.y) / max(bw, vec4(1e-4));
      dist = mix(vec4(1e9), dist, step(vec4(1e-4), bw));
      int side = 0;
      float best = dist.x;
      if (dist.y < best) { best = dist.y; side = 1; }
      if (dist.z < best) { best = dist.z; side = 2; }
      if (dist.w < best) { best = dist.w; side = 3; }
      fill = mix(f_color, f_border_color[side], in_border);
    }
#endif
    c = vec4(fill.rgb, fill.a * inside);
  }
#endif
#ifdef KIND_IMAGE
  if (kind == 1) {
    vec2 t = clamp((v_local - f_rect.xy) / max(f_rect.zw, vec2(1e-4)), 0.0, 1.0);
    uint flags = uint(f_kind.y);
    if ((flags & 1u) != 0u) t.x = 1.0 - t.x;
    if ((flags & 2u) != 0u) t.y = 1.0 - t.y;
    vec2 uv = mix(f_uv.xy, f_uv.zw, t);
    vec4 s = texture(t_image, uv) * f_color;
    c = vec4(s.rgb, s.a * inside);
  }
#endif
#ifdef KIND_GLYPH
  if (kind == 2) {
    vec2 t = clamp((v_local - f_rect.xy) / max(f_rect.zw, vec2(1e-4)), 0.0, 1.0);
    float cov = texture(t_image, mix(f_uv.xy, f_uv.zw, t)).r;
    c = vec4(f_color.rgb, f_color.a * cov * step(d, 0.5));
  }
#endif
#ifdef OUTLINE
  if (f_outline.x > 0.0) {
    float od = d - f_outline.y;
    float o = clamp(0.5 - abs(od - f_outline.x * 0.5) + f_outline.x * 0.5, 0.0, 1.0) * step(0.0, od + 0.5);
    c = over(c, vec4(f_outline_color.rgb, f_outline_color.a * o));
  }
#endif
  if (c.a <= 0.0) discard;
  o_color = vec4(to_srgb(c.rgb), c.a);
}
)GLSL";

}  // namespace engine::render::gl
