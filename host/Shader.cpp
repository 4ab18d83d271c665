#include "host/Shader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "host/GLCounters.h"
#include "host/Log.h"
#include "host/Platform.h"
#include "host/Scoped.h"

namespace ffglex {

GLCounters& Counters() {
  static GLCounters counters;
  return counters;
}

GLCountSnapshot SnapshotCounters() {
  GLCounters& c = Counters();
  return GLCountSnapshot{c.programsLinked.load(), c.framebuffersCreated.load(), c.texturesCreated.load(),
                         c.buffersCreated.load(), c.uniformLookups.load(),     c.queriesCreated.load()};
}

namespace {

// One program per GL context and identical texts, shared by every shader object that asks.
// With a shared vertex stage, `program` is the separable fragment program, `vertex` the shared
// vertex program it is paired with and `pipeline` the pipeline that pairs them.
struct CachedProgram {
  void* context;
  std::string vs, gs, fs;
  bool sharedVertex;  // asked for with a shared vertex stage (part of the key)
  GLuint program;
  GLuint pipeline;
  GLuint vertex;
  int refs;
};

// One separable vertex program per GL context and vertex text, held by the programs made with it.
struct SharedVertex {
  void* context;
  std::string text;
  GLuint program;
  int refs;
};

std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<CachedProgram>>& Cache() {
  static std::vector<std::unique_ptr<CachedProgram>> cache;
  return cache;
}
std::vector<SharedVertex>& VertexCache() {
  static std::vector<SharedVertex> cache;
  return cache;
}

std::string ShaderInfoLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  std::string log(static_cast<size_t>(len > 1 ? len : 1), '\0');
  if (len > 1) glGetShaderInfoLog(shader, len, nullptr, &log[0]);
  log.resize(std::strlen(log.c_str()));
  return log;
}

std::string ProgramInfoLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  std::string log(static_cast<size_t>(len > 1 ? len : 1), '\0');
  if (len > 1) glGetProgramInfoLog(program, len, nullptr, &log[0]);
  log.resize(std::strlen(log.c_str()));
  return log;
}

GLuint CompileStage(GLenum type, const std::string& text, const char* label) {
  GLuint shader = glCreateShader(type);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    ffgl::Log(std::string(label) + ShaderInfoLog(shader) + "\n--- source ---\n" + NumberedSource(text));
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// The program if its link succeeded (and counted); else 0, with the program deleted and the
// label, the info log, the heading and the numbered source logged.
GLuint Linked(GLuint program, const char* label, const char* heading, const std::string& text) {
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    ffgl::Log(label + ProgramInfoLog(program) + heading + NumberedSource(text));
    glDeleteProgram(program);
    return 0;
  }
  Counters().programsLinked++;
  return program;
}

// A program of one stage, separable, from an already compiled shader; 0 (logged) when the link
// fails.
GLuint LinkSeparable(GLuint shader, const std::string& text, const char* label) {
  GLuint program = glCreateProgram();
  glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(program, shader);
  glLinkProgram(program);
  glDetachShader(program, shader);
  glDeleteShader(shader);
  return Linked(program, label, "\n--- source ---\n", text);
}

// The shared vertex program of a text in a context, made at its first use; 0 on failure.
// Called with the cache lock held.
GLuint AcquireVertexStage(void* context, const std::string& text) {
  for (SharedVertex& v : VertexCache()) {
    if (v.context == context && v.text == text) {
      v.refs++;
      return v.program;
    }
  }
  const GLuint shader = CompileStage(GL_VERTEX_SHADER, text, "Vertex Shader error: ");
  if (!shader) return 0;
  const GLuint program = LinkSeparable(shader, text, "Vertex Shader error: ");
  if (!program) return 0;
  VertexCache().push_back(SharedVertex{context, text, program, 1});
  return program;
}

void ReleaseVertexStage(void* context, GLuint program) {
  auto& cache = VertexCache();
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].context == context && cache[i].program == program) {
      if (--cache[i].refs <= 0) {
        if (!ForgettingGLNames()) glDeleteProgram(program);
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return;
    }
  }
}

struct Built {
  GLuint program = 0, pipeline = 0, vertex = 0;
};

// A separable fragment program paired with the context's shared vertex program of that text.
Built BuildWithSharedVertex(void* context, const std::string& vs, const std::string& fs) {
  Built b;
  const GLuint vertex = AcquireVertexStage(context, vs);
  if (!vertex) return b;
  const GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, "Fragment Shader error: ");
  const GLuint fragment = f ? LinkSeparable(f, fs, "Fragment Shader error: ") : 0;
  if (!fragment) {
    ReleaseVertexStage(context, vertex);
    return b;
  }
  glGenProgramPipelines(1, &b.pipeline);
  glUseProgramStages(b.pipeline, GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(b.pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
  b.program = fragment;
  b.vertex = vertex;
  return b;
}

GLuint BuildProgram(const std::string& vs, const std::string& gs, const std::string& fs) {
  GLuint v = CompileStage(GL_VERTEX_SHADER, vs, "Vertex Shader error: ");
  if (!v) return 0;
  GLuint g = 0;
  if (!gs.empty()) {
    g = CompileStage(GL_GEOMETRY_SHADER, gs, "Geometry Shader error: ");
    if (!g) {
      glDeleteShader(v);
      return 0;
    }
  }
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, "Fragment Shader error: ");
  if (!f) {
    glDeleteShader(v);
    if (g) glDeleteShader(g);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  if (g) glAttachShader(program, g);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDetachShader(program, v);
  glDeleteShader(v);
  if (g) {
    glDetachShader(program, g);
    glDeleteShader(g);
  }
  glDetachShader(program, f);
  glDeleteShader(f);
  return Linked(program, "Fragment Shader error: ", "\n--- fragment source ---\n", fs);
}

}  // namespace

bool RendererWantsDiscardPath() {
  const GLubyte* renderer = glGetString(GL_RENDERER);
  return renderer && std::strstr(reinterpret_cast<const char*>(renderer), "llvmpipe") != nullptr;
}

const char* const kDiscardPathLine = " if (gl_FragCoord.x < 0.0) discard; ";

std::string WithDiscardPath(const std::string& fragmentText) {
  static const char kMain[] = "void main()";
  // The last "void main()" that a brace follows: the entry point, not a mention of it.
  for (size_t at = fragmentText.rfind(kMain); at != std::string::npos;
       at = at == 0 ? std::string::npos : fragmentText.rfind(kMain, at - 1)) {
    const size_t open = fragmentText.find_first_not_of(" \t\r\n", at + sizeof kMain - 1);
    if (open == std::string::npos || fragmentText[open] != '{') continue;
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(fragmentText[at - 1])) || fragmentText[at - 1] == '_'))
      continue;
    // Its closing brace, comments skipped. The line goes last: placed first, it changed how the
    // compiler folded two field programs' loops, and with them the pixels.
    int depth = 0;
    for (size_t i = open; i < fragmentText.size(); ++i) {
      const char c = fragmentText[i];
      if (c == '/' && i + 1 < fragmentText.size() && fragmentText[i + 1] == '/') {
        i = fragmentText.find('\n', i);
        if (i == std::string::npos) break;
      } else if (c == '/' && i + 1 < fragmentText.size() && fragmentText[i + 1] == '*') {
        i = fragmentText.find("*/", i + 2);
        if (i == std::string::npos) break;
        ++i;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        std::string text = fragmentText;
        text.insert(i, kDiscardPathLine);
        return text;
      }
    }
    return fragmentText;
  }
  return fragmentText;
}

std::string NumberedSource(const std::string& text) {
  std::ostringstream out;
  std::istringstream in(text);
  std::string line;
  int n = 1;
  while (std::getline(in, line)) {
    char num[16];
    std::snprintf(num, sizeof num, "%5d| ", n++);
    out << num << line << '\n';
  }
  return out.str();
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText) {
  return Compile(vertexText, std::string(), fragmentText);
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& geometryText,
                         const std::string& fragmentText) {
  return Build(vertexText, geometryText, fragmentText, SharesVertexStage(vertexText, geometryText));
}

bool FFGLShader::CompileSharingVertexStage(const std::string& vertexText, const std::string& fragmentText) {
  return Build(vertexText, std::string(), fragmentText, RendererWantsSharedVertexStage());
}

bool FFGLShader::Build(const std::string& vertexText, const std::string& geometryText,
                       const std::string& fragmentText, bool shareVertex) {
  if (program_ != 0) return false;
  void* context = fxplatform::CurrentGLContext();
  std::lock_guard<std::mutex> lock(CacheMutex());
  locations_.clear();
  for (auto& entry : Cache()) {
    if (entry->context == context && entry->sharedVertex == shareVertex && entry->vs == vertexText &&
        entry->gs == geometryText && entry->fs == fragmentText) {
      entry->refs++;
      program_ = entry->program;
      pipeline_ = entry->pipeline;
      vertex_ = entry->vertex;
      context_ = context;
      return true;
    }
  }
  const std::string fs = RendererWantsDiscardPath() ? WithDiscardPath(fragmentText) : fragmentText;
  Built b;
  if (shareVertex) {
    b = BuildWithSharedVertex(context, vertexText, fs);
  } else {
    b.program = BuildProgram(vertexText, geometryText, fs);
  }
  if (!b.program) return false;
  Cache().push_back(std::unique_ptr<CachedProgram>(new CachedProgram{
      context, vertexText, geometryText, fragmentText, shareVertex, b.program, b.pipeline, b.vertex, 1}));
  program_ = b.program;
  pipeline_ = b.pipeline;
  vertex_ = b.vertex;
  context_ = context;
  return true;
}

void FFGLShader::FreeGLResources() {
  locations_.clear();
  if (program_ == 0) return;
  // Matched by the context the program was made in: a host may release an instance with another
  // context of the same share group current.
  std::lock_guard<std::mutex> lock(CacheMutex());
  auto& cache = Cache();
  for (size_t i = 0; i < cache.size(); ++i) {
    CachedProgram& e = *cache[i];
    if (e.program == program_ && e.context == context_) {
      if (--e.refs <= 0) {
        if (!ForgettingGLNames()) {
          glDeleteProgram(e.program);
          // A pipeline belongs to the context it was made in, not to its share group: in
          // another context the same name may be one of the host's own.
          if (e.pipeline && fxplatform::CurrentGLContext() == e.context) glDeleteProgramPipelines(1, &e.pipeline);
        }
        if (e.vertex) ReleaseVertexStage(e.context, e.vertex);
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  }
  program_ = 0;
  pipeline_ = 0;
  vertex_ = 0;
  context_ = nullptr;
}

const FFGLShader::Location& FFGLShader::Find(const char* name) {
  static const Location kNone{std::string(), -1, -1};
  if (program_ == 0) return kNone;
  for (const Location& entry : locations_) {
    if (entry.name == name) return entry;
  }
  Counters().uniformLookups++;
  locations_.push_back(Location{name, glGetUniformLocation(program_, name),
                                vertex_ ? glGetUniformLocation(vertex_, name) : -1});
  return locations_.back();
}

GLint FFGLShader::FindUniform(const char* name) {
  const Location& u = Find(name);
  return u.location >= 0 ? u.location : u.vertexLocation;
}

namespace {
// Sets a uniform through `set(program, location)` in each stage that has it.
template <class F>
void SetInStages(GLuint program, GLuint vertex, GLint location, GLint vertexLocation, F set) {
  if (location >= 0) set(program, location);
  if (vertexLocation >= 0) set(vertex, vertexLocation);
}
}  // namespace

void FFGLShader::Set(const char* name, float v) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation, [&](GLuint p, GLint l) { glProgramUniform1f(p, l, v); });
}
void FFGLShader::Set(const char* name, int v) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation, [&](GLuint p, GLint l) { glProgramUniform1i(p, l, v); });
}
void FFGLShader::SetInt2(const char* name, int x, int y) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation,
              [&](GLuint p, GLint l) { glProgramUniform2i(p, l, x, y); });
}
void FFGLShader::Set(const char* name, float x, float y) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation,
              [&](GLuint p, GLint l) { glProgramUniform2f(p, l, x, y); });
}
void FFGLShader::Set(const char* name, float x, float y, float z) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation,
              [&](GLuint p, GLint l) { glProgramUniform3f(p, l, x, y, z); });
}
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation,
              [&](GLuint p, GLint l) { glProgramUniform4f(p, l, x, y, z, w); });
}
void FFGLShader::SetVec4Array(const char* name, const float* values, int count) {
  if (count <= 0) return;
  const Location& u = Find(name);
  SetInStages(program_, vertex_, u.location, u.vertexLocation,
              [&](GLuint p, GLint l) { glProgramUniform4fv(p, l, count, values); });
}

bool RendererWantsSharedVertexStage() {
  // The entry points arrived with GL 4.1; a loader that found none of them builds whole programs.
  return glProgramParameteri && glGenProgramPipelines && glUseProgramStages && glBindProgramPipeline &&
         glDeleteProgramPipelines && RendererWantsDiscardPath();
}

bool SharesVertexStage(const std::string& vertexText, const std::string& geometryText) {
  if (!geometryText.empty() || vertexText.find("uniform") != std::string::npos) return false;
  return RendererWantsSharedVertexStage();
}

size_t SharedVertexStageCount() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  return VertexCache().size();
}

size_t ProgramCacheSize() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  return Cache().size();
}

}  // namespace ffglex
