// A GL program made from vertex, optional geometry and fragment text. Programs of identical
// text in the same GL context are shared process-wide through a reference-counted cache.
// On the software renderer (RendererWantsSharedVertexStage), a vertex text without uniforms (a
// fixed fullscreen stage, say) is built once per context as a separable program of its own, and
// every program made with it is a separable fragment program drawn through a program pipeline
// that pairs the two: the renderer then turns that vertex stage into machine code once instead
// of at the first draw of every program, and the link skips it. A caller that sets every vertex
// uniform before each draw can share a vertex stage with uniforms too
// (CompileSharingVertexStage). Bind programs with ScopedShaderBinding(const FFGLShader&), which
// binds the pipeline when there is one; GetGLID() is the program that holds the fragment stage's
// uniforms either way, and Set reaches the vertex stage's.
// The object owns no GL name until Compile succeeds and gives it back only in FreeGLResources;
// its destructor touches no GL.
#pragma once

#include <GL/glew.h>

#include <string>
#include <utility>
#include <vector>

namespace ffglex {

class FFGLShader {
 public:
  FFGLShader() = default;
  ~FFGLShader() = default;
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;

  // Compiles and links (or takes the cached program). Failures are logged with
  // "Vertex Shader error: ", "Geometry Shader error: " or "Fragment Shader error: " and the GL
  // info log, followed by the source with line numbers. False on failure; a second Compile
  // while a program is held is refused.
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  bool Compile(const std::string& vertexText, const std::string& geometryText,
               const std::string& fragmentText);
  // As Compile, and the vertex stage is shared even though it has uniforms: every program made
  // this way from the same vertex text in a context draws with one vertex program, so a vertex
  // uniform set through one of them holds for all of them. The caller sets every uniform of the
  // vertex stage before each draw. Where stages are not shared it builds a whole program.
  bool CompileSharingVertexStage(const std::string& vertexText, const std::string& fragmentText);
  void FreeGLResources();

  bool IsReady() const { return program_ != 0; }
  // The program that holds the uniforms (the fragment program when the stages are separate).
  GLuint GetGLID() const { return program_; }
  // The program pipeline to bind for drawing; 0 when the program is one whole program.
  GLuint GetPipeline() const { return pipeline_; }

  // Location of a uniform, looked up once and cached; -1 for names the program lacks.
  GLint FindUniform(const char* name);

  // Setters work on the program whether or not it is bound; unknown names are ignored.
  void Set(const char* name, float v);
  void Set(const char* name, int v);
  void SetInt2(const char* name, int x, int y);  // an ivec2
  void Set(const char* name, float x, float y);
  void Set(const char* name, float x, float y, float z);
  void Set(const char* name, float x, float y, float z, float w);
  void SetVec4Array(const char* name, const float* values, int count);

 private:
  // A uniform's location in the program and in the shared vertex program (-1 where it is not):
  // a name both stages declare is one uniform of a whole program but two of a pipeline's, and
  // Set sets both.
  struct Location {
    std::string name;
    GLint location;
    GLint vertexLocation;
  };
  bool Build(const std::string& vertexText, const std::string& geometryText, const std::string& fragmentText,
             bool shareVertex);
  const Location& Find(const char* name);

  GLuint program_ = 0;
  GLuint pipeline_ = 0;
  GLuint vertex_ = 0;        // the shared vertex program, when there is one
  void* context_ = nullptr;  // the GL context the program was made or found in
  std::vector<Location> locations_;
};

// The fragment text as it is compiled: main() ends with a discard that never happens (a
// fragment's window position is never negative), on the line of its closing brace so that the
// line numbers stay. The software renderer (llvmpipe) turns a fragment program into machine
// code at its first draw, and for a program that can never discard it does so twice, a second
// copy for the tiles a draw covers whole; with the discard it makes one. That takes about a
// fifth off an instance's first frame (bench/ColdStartBench.cpp compares both per program) and
// changes no pixel; on that renderer a frame costs the same within the noise. Programs get it
// only on that renderer (RendererWantsDiscardPath): a GPU driver makes one copy anyway, and some
// GPUs skip hidden-surface work for programs that may discard. Text without a "void main()"
// followed by its body is returned as it is.
std::string WithDiscardPath(const std::string& fragmentText);
// Whether the current context's renderer is llvmpipe, whose code generation the line halves.
bool RendererWantsDiscardPath();
extern const char* const kDiscardPathLine;  // what it puts before the closing brace

// The text with a line number before every line, as compile errors are reported.
std::string NumberedSource(const std::string& text);

// Whether programs made with this vertex text by Compile share one separable vertex program:
// texts with no geometry stage whose vertex stage declares no uniform (the word does not occur),
// where the renderer wants shared stages.
bool SharesVertexStage(const std::string& vertexText, const std::string& geometryText);
// Whether vertex stages are shared at all: on llvmpipe, which turns each program's vertex stage
// into machine code of its own at its first draw, and only where the GL has separable programs
// and pipelines (GL 4.1). A GPU driver builds a vertex stage quickly, and whole programs there
// keep to the path every driver has long exercised.
bool RendererWantsSharedVertexStage();

// Number of programs held by the cache (for tests).
size_t ProgramCacheSize();
// Number of separable vertex programs held (for tests).
size_t SharedVertexStageCount();

}  // namespace ffglex
