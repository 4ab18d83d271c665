/*
 * Records every GL object made or deleted while a GLObjectLedger exists, so tests can see what is
 * still alive. The constructor swaps GLEW's function-pointer entries for counting wrappers, and
 * the destructor puts them back; textures are caught instead by exported glGenTextures and
 * glDeleteTextures definitions that pass on to the next library's. Every wrapper reports to Note,
 * which updates one process-wide Book under its mutex, but only while the book is open. The
 * ledger's methods then read that same book, so only one ledger should be open at a time.
 */
#include "tests/support/GLObjectLedger.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <mutex>
#include <set>
#include <tuple>

#include "tools/hostlib/EglContext.h"

namespace fxtest {
namespace {

// Each value indexes kKindNames, so the two lists must stay in the same order; kKinds is their
// count.
enum Kind {
  kTexture, kFramebuffer, kRenderbuffer, kBuffer, kVertexArray, kQuery, kProgram, kShader, kSampler, kPipeline, kKinds
};
const char* const kKindNames[kKinds] = {"texture", "framebuffer", "renderbuffer", "buffer",  "vertex array",
                                        "query",   "program",     "shader",       "sampler", "program pipeline"};

// live holds one (kind, context, name) entry per object. Names are per context, so the same number
// made in two contexts is two entries. made counts every recorded creation.
struct Book {
  std::mutex mutex;
  bool open = false;
  uint64_t made = 0;
  std::set<std::tuple<int, void*, GLuint>> live;
};
Book& TheBook() {
  // Allocated and never destroyed, so GL calls made during static destruction still find a valid
  // book.
  static Book* book = new Book();
  return *book;
}

// Names of 0 are skipped, since a failed create returns 0. Deleting a name that is not in the set
// does nothing, so objects made before the ledger opened are ignored. A name that is made again
// while still live is counted in made but stays a single live entry.
void Note(Kind kind, GLsizei n, const GLuint* names, bool made) {
  if (n <= 0 || !names) return;
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (!b.open) return;
  void* context = fxhost::EglContext::CurrentHandle();
  for (GLsizei i = 0; i < n; ++i) {
    if (names[i] == 0) continue;
    if (made) {
      b.live.insert({kind, context, names[i]});
      b.made++;
    } else {
      b.live.erase({kind, context, names[i]});
    }
  }
}

// Entry points that GLEW loads: the real one is kept and a counting one put in its place.
#define FX_LEDGER_GEN(Kind_, Name)                                           \
  PFNGL##Name##PROC real##Name = nullptr;                                     \
  void GLAPIENTRY Counting##Name(GLsizei n, GLuint* names) {                  \
    real##Name(n, names);                                                     \
    Note(Kind_, n, names, true);                                              \
  }
// The entry is recorded before the real delete runs; the real create runs first, because only then
// are the names filled in.
#define FX_LEDGER_DELETE(Kind_, Name)                                        \
  PFNGL##Name##PROC real##Name = nullptr;                                     \
  void GLAPIENTRY Counting##Name(GLsizei n, const GLuint* names) {            \
    Note(Kind_, n, names, false);                                             \
    real##Name(n, names);                                                     \
  }

// Each pair defines a real##Name pointer and a Counting##Name wrapper with the signature GLEW
// expects for that entry.
FX_LEDGER_GEN(kFramebuffer, GENFRAMEBUFFERS)
FX_LEDGER_DELETE(kFramebuffer, DELETEFRAMEBUFFERS)
FX_LEDGER_GEN(kRenderbuffer, GENRENDERBUFFERS)
FX_LEDGER_DELETE(kRenderbuffer, DELETERENDERBUFFERS)
FX_LEDGER_GEN(kBuffer, GENBUFFERS)
FX_LEDGER_DELETE(kBuffer, DELETEBUFFERS)
FX_LEDGER_GEN(kVertexArray, GENVERTEXARRAYS)
FX_LEDGER_DELETE(kVertexArray, DELETEVERTEXARRAYS)
FX_LEDGER_GEN(kQuery, GENQUERIES)
FX_LEDGER_DELETE(kQuery, DELETEQUERIES)
FX_LEDGER_GEN(kSampler, GENSAMPLERS)
FX_LEDGER_DELETE(kSampler, DELETESAMPLERS)
FX_LEDGER_GEN(kPipeline, GENPROGRAMPIPELINES)
FX_LEDGER_DELETE(kPipeline, DELETEPROGRAMPIPELINES)

PFNGLCREATEPROGRAMPROC realCREATEPROGRAM = nullptr;
// A failed create returns 0, which Note ignores.
GLuint GLAPIENTRY CountingCREATEPROGRAM() {
  const GLuint p = realCREATEPROGRAM();
  Note(kProgram, 1, &p, true);
  return p;
}
PFNGLDELETEPROGRAMPROC realDELETEPROGRAM = nullptr;
void GLAPIENTRY CountingDELETEPROGRAM(GLuint p) {
  Note(kProgram, 1, &p, false);
  realDELETEPROGRAM(p);
}
PFNGLCREATESHADERPROC realCREATESHADER = nullptr;
GLuint GLAPIENTRY CountingCREATESHADER(GLenum type) {
  const GLuint s = realCREATESHADER(type);
  Note(kShader, 1, &s, true);
  return s;
}
PFNGLDELETESHADERPROC realDELETESHADER = nullptr;
void GLAPIENTRY CountingDELETESHADER(GLuint s) {
  Note(kShader, 1, &s, false);
  realDELETESHADER(s);
}

// The early return keeps a second hook from storing the wrapper as the real entry, which would
// make the wrapper call itself forever.
template <class F>
void Hook(F& entry, F& real, F counting) {
  if (entry == counting) return;  // hooked already
  real = entry;
  entry = counting;
}
template <class F>
void Unhook(F& entry, F real, F counting) {
  // The entry is restored only if it still holds the wrapper, so an entry that GLEW has reloaded
  // in between is left alone.
  if (entry == counting) entry = real;
}

// Pairs each GLEW function-pointer variable, which calls through the GL names use, with the suffix
// of its real/Counting pair.
#define FX_LEDGER_EACH(X)                                                                          \
  X(__glewGenFramebuffers, GENFRAMEBUFFERS) X(__glewDeleteFramebuffers, DELETEFRAMEBUFFERS)          \
  X(__glewGenRenderbuffers, GENRENDERBUFFERS) X(__glewDeleteRenderbuffers, DELETERENDERBUFFERS)      \
  X(__glewGenBuffers, GENBUFFERS) X(__glewDeleteBuffers, DELETEBUFFERS)                              \
  X(__glewGenVertexArrays, GENVERTEXARRAYS) X(__glewDeleteVertexArrays, DELETEVERTEXARRAYS)          \
  X(__glewGenQueries, GENQUERIES) X(__glewDeleteQueries, DELETEQUERIES)                              \
  X(__glewGenSamplers, GENSAMPLERS) X(__glewDeleteSamplers, DELETESAMPLERS)                          \
  X(__glewGenProgramPipelines, GENPROGRAMPIPELINES)                                                  \
  X(__glewDeleteProgramPipelines, DELETEPROGRAMPIPELINES)                                            \
  X(__glewCreateProgram, CREATEPROGRAM) X(__glewDeleteProgram, DELETEPROGRAM)                        \
  X(__glewCreateShader, CREATESHADER) X(__glewDeleteShader, DELETESHADER)

}  // namespace

// The entries are hooked first and the book is opened second. Counting restarts from an empty set
// and zero made.
GLObjectLedger::GLObjectLedger() {
#define FX_HOOK(entry, Name) Hook(entry, real##Name, &Counting##Name);
  FX_LEDGER_EACH(FX_HOOK)
#undef FX_HOOK
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.open = true;
  b.made = 0;
  b.live.clear();
}

// The book is closed before unhooking, so calls that reach a wrapper during unhooking record
// nothing.
GLObjectLedger::~GLObjectLedger() {
  {
    Book& b = TheBook();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.open = false;
    b.live.clear();
  }
#define FX_UNHOOK(entry, Name) Unhook(entry, real##Name, &Counting##Name);
  FX_LEDGER_EACH(FX_UNHOOK)
#undef FX_UNHOOK
}

std::map<std::string, int> GLObjectLedger::Live() const {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  std::map<std::string, int> out;
  // Only kinds with at least one live object appear in the map.
  for (const auto& e : b.live) out[kKindNames[std::get<0>(e)]]++;
  return out;
}

int GLObjectLedger::LiveTotal() const {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  return static_cast<int>(b.live.size());
}

uint64_t GLObjectLedger::Made() const {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.made;
}

// The map is sorted by kind name. For example, two live textures and one program give "program 1,
// texture 2".
std::string GLObjectLedger::Describe() const {
  std::string out;
  for (const auto& kv : Live()) {
    if (!out.empty()) out += ", ";
    out += kv.first + " " + std::to_string(kv.second);
  }
  return out.empty() ? "none" : out;
}

// The book stays open. Only objects made after this call are counted from now on.
void GLObjectLedger::Reset() {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.live.clear();
  b.made = 0;
}

}  // namespace fxtest

// Textures are made through the GL library's own exports, which GLEW does not load: these
// definitions stand in front of them for every caller linked into the program and pass on to
// the next definition, the GL library's.
extern "C" {

// dlsym with RTLD_NEXT finds the next definition in search order after this one, normally the GL
// library's. The static pointer is looked up once, on the first call.
void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
  using Fn = void(GLAPIENTRY*)(GLsizei, GLuint*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glGenTextures"));
  real(n, textures);
  fxtest::Note(fxtest::kTexture, n, textures, true);
}

void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
  using Fn = void(GLAPIENTRY*)(GLsizei, const GLuint*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glDeleteTextures"));
  fxtest::Note(fxtest::kTexture, n, textures, false);
  real(n, textures);
}
}
