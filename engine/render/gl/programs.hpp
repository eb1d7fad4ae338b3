#pragma once
// GL programs: the fixed ones of the passes and the mesh variants selected by ProgramKey.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/program_key.hpp"

namespace engine::render::gl {

// A fixed program of a pass, with `fragment_defines` (lines of #define) after the fragment shader's
// #version line; compile and link failures are logged.
GLuint build_program(const char* vertex, const char* fragment, std::string_view fragment_defines = {});

struct Program {
  GLuint id = 0, vs = 0, fs = 0;
  enum class State { Compiling, Ready, Failed } state = State::Compiling;
};

// Mesh program variants, compiled on the driver's threads where it offers them; a variant still
// compiling is not drawn.
class ProgramCache {
 public:
  ProgramCache();
  ~ProgramCache();
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // The program of a key when it is ready to draw; starts compiling it on first use.
  Program* get(const ProgramKey& key);
  // The key number of an extension's shading hook (0 for none).
  std::uint16_t hook_id(std::string_view hook);
  // Finishes variants whose parallel compilation is done.
  void poll();
  std::size_t total() const { return programs_.size(); }
  std::size_t waiting() const;

 private:
  std::string defines(const ProgramKey& key) const;
  void finish(Program& p);

  bool parallel_ = false;
  std::unordered_map<ProgramKey, Program> programs_;
  std::vector<std::string> hooks_;
};

}  // namespace engine::render::gl
