/*
 * Compiles and links the renderer's GL programs. build_program() makes a fixed program and waits
 * for its result, while ProgramCache builds mesh variants by key and can leave the work to driver
 * threads. A cached variant starts as Compiling, and finish() moves it to Ready or Failed, called
 * from get() or poll() once the driver reports completion, or at once where it cannot compile in
 * parallel. Status is queried only at that point, because asking earlier would wait for the
 * compiler.
 */
#include "engine/render/gl/programs.hpp"

#include <spdlog/spdlog.h>

#include "engine/base/log.hpp"
#include "engine/render/gl/gpu_layouts.hpp"
#include "engine/render/gl/shaders.hpp"

namespace engine::render::gl {
namespace {

// Does not check the result: reading the compile status blocks until the compiler is done, which
// would undo parallel compilation. Callers use shader_ok() later.
GLuint compile_shader(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  return s;
}

// Waits for the compile to end if it is still running. A failure is logged with as much of the
// driver's message as fits the buffer.
bool shader_ok(GLuint s, const char* what) {
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    ENGINE_ERROR("render: {} shader failed to compile: {}", what, log);
  }
  return ok != 0;
}

GLuint link_program(GLuint vs, GLuint fs) {
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  return p;
}

bool program_ok(GLuint p) {
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    ENGINE_ERROR("render: program failed to link: {}", log);
  }
  return ok != 0;
}

// A #define ends at its line's end, so a hook written over several lines has to become one. It
// follows that a hook must not contain // comments, which would swallow the rest of its source,
// nor preprocessor directives of its own.
std::string replace_newlines(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

GLuint build_program(const char* vertex, const char* fragment, std::string_view fragment_defines) {
  GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex);
  std::string fsrc(fragment);
  // The shader literals begin with a newline, so the search starts at index 1 to find the end of
  // the #version line instead. For "#version 450 core" that newline is at index 18 and the defines
  // go in at 19.
  const auto nl = fsrc.find('\n', 1);
  fsrc.insert(nl + 1, fragment_defines);
  GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fsrc);
  // The checks only log here. The program is returned even after a failure, so the caller always
  // owns an id to delete.
  shader_ok(vs, "vertex");
  shader_ok(fs, "fragment");
  GLuint p = link_program(vs, fs);
  program_ok(p);
  // The shaders are still attached, so GL only marks them now and frees them when the program is
  // deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  return p;
}

ProgramCache::ProgramCache() {
  parallel_ = epoxy_has_gl_extension("GL_KHR_parallel_shader_compile");
  // The largest value leaves the number of compiler threads to the driver.
  if (parallel_) glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu);
}

ProgramCache::~ProgramCache() {
  for (auto& [k, p] : programs_) {
    // Shader ids are non-zero only in variants still compiling, since finish() deletes the shaders
    // and clears the ids.
    if (p.vs) glDeleteShader(p.vs);
    if (p.fs) glDeleteShader(p.fs);
    glDeleteProgram(p.id);
  }
}

std::size_t ProgramCache::waiting() const {
  std::size_t n = 0;
  for (const auto& [k, p] : programs_) n += p.state == Program::State::Compiling;
  return n;
}

// Ids are the hook's place in hooks_ plus one, leaving 0 for no hook. The list only grows, so an
// id stays valid for the cache's lifetime: two different hooks get 1 and 2, and asking for the
// first again gives 1.
std::uint16_t ProgramCache::hook_id(std::string_view hook) {
  if (hook.empty()) return 0;
  for (std::size_t i = 0; i < hooks_.size(); ++i)
    if (hooks_[i] == hook) return static_cast<std::uint16_t>(i + 1);
  hooks_.emplace_back(hook);
  return static_cast<std::uint16_t>(hooks_.size());
}

// Turns a key into the #define lines both mesh stages see. Whatever changes this text must be part
// of ProgramKey, otherwise two different variants would share one cache entry.
std::string ProgramCache::defines(const ProgramKey& k) const {
  // The common block sizes its light array with MAX_LIGHTS, so this line is needed in every
  // variant.
  std::string d = "#define MAX_LIGHTS " + std::to_string(kMaxLocalLights) + "\n";
  auto def = [&](bool on, const char* name) {
    if (on) d += std::string("#define ") + name + "\n";
  };
  const bool shadow = k.pass == PassKind::Shadow;
  def(k.layout & vertex_attr::kNormal, "HAS_NORMAL");
  def(k.layout & vertex_attr::kUv0, "HAS_UV");
  def(k.layout & vertex_attr::kColor, "HAS_COLOR");
  def(k.layout & vertex_attr::kTangent, "HAS_TANGENT");
  def(k.skinned, "SKINNED");
  def(shadow, "SHADOW_PASS");
  def(k.material & material_flag::kUnlit, "UNLIT");
  def(k.material & material_flag::kBaseTexture, "BASE_TEXTURE");
  def(k.material & material_flag::kEmissiveTexture, "EMISSIVE_TEXTURE");
  def(k.material & material_flag::kMetallicRoughnessTexture, "MR_TEXTURE");
  // The shader builds its normal-map basis from the tangent, so a mesh without tangents falls back
  // to its plain normal.
  def((k.material & material_flag::kNormalMap) && (k.layout & vertex_attr::kTangent), "NORMAL_MAP");
  def(k.material & material_flag::kOcclusionTexture, "OCCLUSION_TEXTURE");
  def(!shadow && (k.material & material_flag::kAnisotropic), "ANISOTROPIC");
  def(k.fog, "FOG");
  // Linear fog has no define of its own: it is the shader's #else branch when neither of these two
  // is set.
  def(k.fog && k.fog_kind == FogFalloff::Kind::Exponential, "FOG_EXP");
  def(k.fog && k.fog_kind == FogFalloff::Kind::ExponentialSquared, "FOG_EXP2");
  def(k.fog && k.fog_inscatter, "FOG_INSCATTER");
  def(k.receive_shadows, "RECEIVE_SHADOWS");
  // Both modes discard fragments below the alpha cutoff.
  def(k.alpha == AlphaMode::Kind::Mask || k.alpha == AlphaMode::Kind::AlphaToCoverage, "ALPHA_MASK");
  def(k.alpha == AlphaMode::Kind::Blend, "BLEND_ALPHA");
  def(k.alpha == AlphaMode::Kind::Premultiplied, "BLEND_PREMULTIPLIED");
  def(k.alpha == AlphaMode::Kind::Add, "BLEND_ADD");
  def(k.alpha == AlphaMode::Kind::Multiply, "BLEND_MULTIPLY");
  // Undoes the plus one of hook_id(), so the key must carry an id from this same cache. The shader
  // pastes the text at file scope and calls extension_shade() from it.
  if (k.hook) d += "#define EXTENSION_HOOK " + replace_newlines(hooks_[k.hook - 1]) + "\n";
  return d;
}

// Returns null while the variant compiles and also after it failed, so callers skip the draw in
// both cases. A failed entry stays in the map and is not compiled again. Entries are not erased
// and unordered_map keeps its elements in place when it grows, so a returned pointer stays valid
// as long as the cache.
Program* ProgramCache::get(const ProgramKey& k) {
  auto it = programs_.find(k);
  if (it == programs_.end()) {
    Program p;
    const std::string head = std::string(kCommonGlsl);
    const std::string defs = defines(k);
    // The #version line must come first; defines go after the common block's first line.
    auto with_defs = [&](const char* body) {
      const auto nl = head.find('\n', 1);
      return head.substr(0, nl + 1) + defs + head.substr(nl + 1) + body;
    };
    p.vs = compile_shader(GL_VERTEX_SHADER, with_defs(kMeshVertex));
    p.fs = compile_shader(GL_FRAGMENT_SHADER, with_defs(kMeshFragment));
    p.id = link_program(p.vs, p.fs);
    it = programs_.emplace(k, p).first;
    // Without the extension there is no way to ask about completion without waiting, so the result
    // is taken immediately.
    if (!parallel_) finish(it->second);
  }
  Program& p = it->second;
  if (p.state == Program::State::Compiling && parallel_) {
    GLint done = 0;
    // The completion query answers without blocking, unlike the compile and link status queries in
    // finish().
    glGetProgramiv(p.id, GL_COMPLETION_STATUS_KHR, &done);
    if (done) finish(p);
  }
  return p.state == Program::State::Ready ? &p : nullptr;
}

// Settles a variant for good. The checks stop at the first failure, so a broken vertex shader is
// logged without the link error that follows from it. Clearing the shader ids keeps the destructor
// from deleting them twice.
void ProgramCache::finish(Program& p) {
  const bool ok = shader_ok(p.vs, "vertex") && shader_ok(p.fs, "fragment") && program_ok(p.id);
  glDeleteShader(p.vs);
  glDeleteShader(p.fs);
  p.vs = p.fs = 0;
  p.state = ok ? Program::State::Ready : Program::State::Failed;
}

// get() advances only the key it is asked for. This advances the others too, so waiting() can fall
// to 0 even when some variants are no longer requested.
void ProgramCache::poll() {
  if (!parallel_) return;
  for (auto& [k, p] : programs_) {
    if (p.state != Program::State::Compiling) continue;
    GLint done = 0;
    glGetProgramiv(p.id, GL_COMPLETION_STATUS_KHR, &done);
    if (done) finish(p);
  }
}

}  // namespace engine::render::gl
