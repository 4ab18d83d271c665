// Text transforms of the shader assembly: no GL needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/Assembly.h"
#include "shaders/Library.h"

namespace {

using fxshaders::AssembleMain;
using fxshaders::AssemblePre;
using fxshaders::AssembleState;
using fxshaders::Switches;

// Counts non-overlapping occurrences, because each search resumes just past the previous match.
// Count("aaa", "aa") finds the match at 0, then searches from 2, finds nothing and returns 1.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// One rewrite case: the shader text fed in, and the exact text the rewrite must return.
struct TextCase {
  const char* input;
  const char* expected;
};

// Lets gtest print a failing parameter as its input and expected text instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << '"' << c.input << "\" -> \"" << c.expected << '"';
}

// --- the call-site rule ----------------------------------------------------------------------

class PowCallSite : public testing::TestWithParam<TextCase> {};

// RewriteCalls replaces the name only where it stands as a whole identifier and an opening
// parenthesis follows it, after any spaces or tabs but not after a newline. All other text passes
// through byte for byte.
TEST_P(PowCallSite, RewritesOnlyCalls) {
  EXPECT_EQ(fxshaders::RewriteCalls(GetParam().input, "pow", "fxPow"), GetParam().expected);
}

// Each group of cases pins one side of the rule. A letter, digit, underscore or dot before the
// name keeps the call from being rewritten, and so does a letter after it or the end of the text.
// Nested and adjacent calls are each rewritten. A byte above 127 counts as a boundary, so the call
// after é is still rewritten. fxPow holds no lowercase pow, so it passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowCallSite,
    testing::Values(TextCase{"pow(a, b)", "fxPow(a, b)"},                 // at the start of the text
                    TextCase{"x = pow(a, b);", "x = fxPow(a, b);"},
                    TextCase{"x = pow (a, b);", "x = fxPow (a, b);"},     // blank before (
                    TextCase{"x = pow\t(a, b);", "x = fxPow\t(a, b);"},   // tab before (
                    TextCase{"x = pow \t (a);", "x = fxPow \t (a);"},
                    TextCase{"x = pow\n(a, b);", "x = pow\n(a, b);"},     // a newline ends the call
                    TextCase{"x = pow \n(a);", "x = pow \n(a);"},
                    TextCase{"v.pow(a)", "v.pow(a)"},                     // member access
                    TextCase{"my_pow(a)", "my_pow(a)"},                   // name ending in pow
                    TextCase{"fastpow(a)", "fastpow(a)"},
                    TextCase{"x2pow(a)", "x2pow(a)"},
                    TextCase{"powf(a)", "powf(a)"},                       // name starting with pow
                    TextCase{"power(a)", "power(a)"},
                    TextCase{"powpow(a)", "powpow(a)"},
                    TextCase{"x = pow", "x = pow"},                       // end of text
                    TextCase{"x = pow  ", "x = pow  "},
                    TextCase{"-pow(a)+(pow(b))", "-fxPow(a)+(fxPow(b))"},
                    TextCase{"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
                    TextCase{"\xC3\xA9pow(a)", "\xC3\xA9" "fxPow(a)"},     // bytes above 127 do not join
                    TextCase{"fxPow(a)", "fxPow(a)"}));

class SafeMathRules : public testing::TestWithParam<TextCase> {};

// RewriteSafeMath sends calls of smoothstep, normalize, sqrt, atan, log2, log and pow to their fx
// forms, using the same call-site rule as pow. inversesqrt and atan2 are other identifiers, so
// they stay. The log rule skips log2 because a digit follows the name there.
TEST_P(SafeMathRules, SendsCallsToSafeForms) {
  EXPECT_EQ(fxshaders::RewriteSafeMath(GetParam().input), GetParam().expected);
}

// The last case mixes nesting: calls inside the arguments of an untouched built-in such as length
// are rewritten, and so are calls inside rewritten ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeMathRules,
    testing::Values(
        TextCase{"smoothstep(0.0, 1.0, x)", "fxSmoothstep(0.0, 1.0, x)"},
        TextCase{"normalize(v)", "fxNormalize(v)"},
        TextCase{"sqrt(x)", "fxSqrt(x)"},
        TextCase{"atan(y, x) + atan(t)", "fxAtan(y, x) + fxAtan(t)"},
        TextCase{"inversesqrt(x)", "inversesqrt(x)"},          // no safe form, and not a sqrt call
        TextCase{"sqrt(inversesqrt(x))", "fxSqrt(inversesqrt(x))"},
        TextCase{"log2(x)", "fxLog2(x)"},                      // not touched again by the log rule
        TextCase{"log(x)", "fxLog(x)"},
        TextCase{"log2(x) * log (y)", "fxLog2(x) * fxLog (y)"},
        TextCase{"logistic(x) + atan2(y, x)", "logistic(x) + atan2(y, x)"},
        TextCase{"length(normalize(v)) + pow(sqrt(x), 2.0)",
                 "length(fxNormalize(v)) + fxPow(fxSqrt(x), 2.0)"}));

TEST(SafeMath, RewritingIsIdempotent) {
  // The replacements start with "fx" and a capital, so a second pass finds nothing.
  const std::string once = fxshaders::RewriteSafeMath(fxshaders::kCommonLibrary);
  EXPECT_EQ(fxshaders::RewriteSafeMath(once), once);
  // Keeps the idempotence check from passing trivially: the library must hold at least one call
  // that the first rewrite changed.
  EXPECT_NE(once, fxshaders::kCommonLibrary);
}

// --- plain replacements ----------------------------------------------------------------------

TEST(Replace, AllContinuesAfterEachReplacement) {
  // ReplaceAll matches a plain substring with no identifier boundary, so pi_uv becomes pfxUV. It
  // resumes after each inserted replacement, so "aaa" gives "ba": a second match would overlap the
  // first.
  EXPECT_EQ(fxshaders::ReplaceAll("pi_uv + i_uv*i_uv", "i_uv", "fxUV"), "pfxUV + fxUV*fxUV");
  EXPECT_EQ(fxshaders::ReplaceAll("aaa", "aa", "b"), "ba");
  // If inserted text were searched again, replacing x with xx would never finish.
  EXPECT_EQ(fxshaders::ReplaceAll("x-x", "x", "xx"), "xx-xx");  // its own output is not searched
  EXPECT_EQ(fxshaders::ReplaceAll("none", "i_uv", "fxUV"), "none");
}

// ReplaceFirst changes only the leftmost match. A pattern that does not occur gives back the input
// unchanged.
TEST(Replace, FirstOnly) {
  EXPECT_EQ(fxshaders::ReplaceFirst("a b a", "a", "c"), "c b a");
  EXPECT_EQ(fxshaders::ReplaceFirst("abc", "x", "y"), "abc");
}

// --- generic-inertia test --------------------------------------------------------------------

struct InertiaCase {
  const char* text;
  // The value GenericInertiaFor must return for the text.
  bool generic;
};

class GenericInertia : public testing::TestWithParam<InertiaCase> {};

// The cases show a plain, case-sensitive text search. The result is false if bodyVel or inertia
// appears anywhere, even in a comment or as the start of a longer name such as bodyVelP.
// Capitalised or split spellings give true, and so does empty text.
TEST_P(GenericInertia, LooksForBodyVelOrInertia) {
  EXPECT_EQ(fxshaders::GenericInertiaFor(GetParam().text), GetParam().generic) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, GenericInertia,
                         testing::Values(InertiaCase{"vec2 v = bodyVel(uv);", false},
                                         InertiaCase{"vec2 v = bodyVelP(uv);", false},
                                         InertiaCase{"// no inertia here\nvoid main() {}", false},
                                         InertiaCase{"P += inertiaP(uv);", false},
                                         InertiaCase{"float k = Inertia * 2.0;", true},
                                         InertiaCase{"BodyVel bodyvel body_vel", true},
                                         InertiaCase{"", true}));

// --- main program ----------------------------------------------------------------------------

const char* const kEffect =
    "// effect under test\n"
    "float f(float x) { return pow(x, 2.0); }\n"
    "void main() { fragColor = texture(inputTexture, i_uv) * f(pi_uv); }\n";

// The assembled text opens with four switch defines in a fixed order, each 0 or 1, and it has no
// #version line. With genericInertia and make3D on, the first two defines read 1 and the last two
// read 0.
TEST(AssembleMain, CellMarkerPrologueComesFirstAndInOrder) {
  Switches s;
  s.genericInertia = true;
  s.make3D = true;
  const std::string text = AssembleMain(kEffect, s);
  const std::string defines =
      "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n";
  EXPECT_EQ(text.compare(0, defines.size(), defines), 0) << text.substr(0, 200);
  EXPECT_EQ(text.find("#version"), std::string::npos);
}

TEST(AssembleMain, SwitchesFollowTheirFlags) {
  // Tries all 16 flag combinations: bit 0 drives genericInertia, bit 1 make3D, bit 2 motionReveal
  // and bit 3 brand. For example, bits 5 expects 1, 0, 1, 0.
  for (int bits = 0; bits < 16; ++bits) {
    Switches s;
    s.genericInertia = bits & 1;
    s.make3D = bits & 2;
    s.motionReveal = bits & 4;
    s.brand = bits & 8;
    const std::string expected = std::string("#define FX_GENERIC_INERTIA ") + (s.genericInertia ? "1" : "0") +
                                 "\n#define FX_MAKE_3D " + (s.make3D ? "1" : "0") +
                                 "\n#define FX_MOTION_REVEAL " + (s.motionReveal ? "1" : "0") +
                                 "\n#define FX_BRAND " + (s.brand ? "1" : "0") + "\n";
    EXPECT_EQ(AssembleMain(kEffect, s).compare(0, expected.size(), expected), 0) << "switch bits " << bits;
  }
}

TEST(AssembleMain, PiecesInOrder) {
  const std::string text = AssembleMain(kEffect, Switches{});
  const char* const order[] = {"vec2 fxUV;",         "vec2 fxUV0;",      "uniform sampler2D revealField;",
                               "uniform sampler2D inertiaField;",        "uniform float fxInertiaPre;",
                               "float fxPow(float x", "QvoFX common",    "end common",
                               "effect under test",  "void fxMainQvo()", "main wrapper",
                               "void main()"};
  // Each piece is searched for from where the previous one was found, so a missing piece fails,
  // and so does one placed before its predecessor. The required order is the prologue
  // declarations, the fxPow form, the common library, the effect, its renamed entry, the wrapper
  // and the real main.
  size_t last = 0;
  for (const char* piece : order) {
    const size_t at = text.find(piece, last);
    ASSERT_NE(at, std::string::npos) << piece << " missing or out of order";
    last = at;
  }
}

// Inside the safe-math block the fx forms still call the built-ins; the pow form clamps its base
// with max. Running RewriteSafeMath over everything after the block's end marker must change
// nothing, so no rewritable call is left there, and the effect's own pow has become fxPow.
TEST(AssembleMain, RewritesEverythingButTheSafeMathBlock) {
  const std::string text = AssembleMain(kEffect, Switches{});
  // The block keeps calling the built-ins ...
  EXPECT_NE(text.find("return pow(max(x, 1e-30), y);"), std::string::npos);
  // ... and no call site of the seven is left after it.
  const std::string tail = text.substr(text.find("end safe math"));
  EXPECT_EQ(fxshaders::RewriteSafeMath(tail), tail);
  EXPECT_NE(text.find("return fxPow(x, 2.0);"), std::string::npos);
}

TEST(AssembleMain, EffectCoordinateReadsFxUV) {
  const std::string text = AssembleMain(kEffect, Switches{});
  // The effect's i_uv reads become fxUV by plain substring replacement, which is why pi_uv turns
  // into pfxUV.
  EXPECT_NE(text.find("fragColor = texture(inputTexture, fxUV) * f(pfxUV);"), std::string::npos);
  // The library and the wrapper keep their own i_uv.
  const std::string shared = std::string(fxshaders::kCommonLibrary) + fxshaders::kMainWrapper;
  // Equal counts mean every i_uv left in the assembled text belongs to the library or the wrapper,
  // and none to the effect.
  EXPECT_EQ(Count(text, "i_uv"), Count(shared, "i_uv"));
  // Keeps the equality above from passing with no i_uv at all.
  EXPECT_GT(Count(text, "i_uv"), 0u);
}

// An effect whose last line is a line comment without a newline must still be followed by a
// newline. Otherwise the wrapper code placed after it would sit inside the comment.
TEST(AssembleMain, EffectEndingInACommentDoesNotSwallowTheWrapper) {
  const std::string text = AssembleMain("void main() { fragColor = vec4(1.0); } // tail", Switches{});
  EXPECT_NE(text.find("// tail\n"), std::string::npos);
}

struct EntryCase {
  const char* effect;
  size_t renamed;    // "void fxMainQvo()" in the result
  size_t untouched;  // "void main()" in the result, the wrapper's included
};

class EntryPoint : public testing::TestWithParam<EntryCase> {};

// Only the first exact spelling "void main()" is renamed to fxMainQvo, and other spacing is left
// alone. When a comment holds that spelling first, the comment is renamed instead. The effect's
// real main then stays beside the wrapper's main, which makes 2.
TEST_P(EntryPoint, OnlyTheFirstExactEntryIsRenamed) {
  const std::string text = AssembleMain(GetParam().effect, Switches{});
  EXPECT_EQ(Count(text, "void fxMainQvo()"), GetParam().renamed);
  EXPECT_EQ(Count(text, "void main()"), GetParam().untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryPoint,
    testing::Values(EntryCase{"void main() {}", 1, 1},
                    EntryCase{"void  main() {}", 0, 1},                  // two blanks
                    EntryCase{"void main( ) {}", 0, 1},                  // blank inside the parentheses
                    EntryCase{"// void main() was here\nvoid main() {}", 1, 2},  // the comment takes it
                    EntryCase{"void f() {}", 0, 1}));

// --- pre and state programs ------------------------------------------------------------------

struct SidePassCase {
  // Builds the side program from the effect text.
  std::string (*assemble)(const std::string&);
  // The define line the program must open with.
  const char* define;
  // The entry function the generated main calls.
  const char* entry;
  // The two clamp bounds written into the generated main.
  const char* clamp;
};

class SidePass : public testing::TestWithParam<SidePassCase> {};

TEST_P(SidePass, PrologueEntryAndClamp) {
  const SidePassCase& c = GetParam();
  const std::string text = c.assemble(kEffect);
  // A side program opens with its own define and the shared coordinate and reveal declarations. It
  // carries none of the main program's switches or inertia uniforms and never assigns fxUV. It
  // keeps the effect's i_uv and parks the effect's main under another name. It writes fragColor
  // from its entry, called at i_uv / maxUV and clamped.
  const std::string prologue = std::string(c.define) +
                               "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
  EXPECT_EQ(text.compare(0, prologue.size(), prologue), 0) << text.substr(0, 200);
  for (const char* absent : {"FX_GENERIC_INERTIA", "FX_MAKE_3D", "FX_MOTION_REVEAL", "FX_BRAND",
                             "inertiaField", "fxInertiaPre", "#version", "void fxMainQvo()"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(text.find("fxUV ="), std::string::npos) << "fxUV is never assigned here";
  // The effect's entry point is parked and its i_uv still reads the SDK input.
  EXPECT_EQ(Count(text, "void fxUnusedMainQvo()"), 1u);
  EXPECT_NE(text.find("texture(inputTexture, i_uv) * f(pi_uv)"), std::string::npos);
  EXPECT_NE(text.find(std::string("fragColor = clamp(") + c.entry + "(i_uv / maxUV), " + c.clamp + ")"),
            std::string::npos);
  // Safe math applies here too: the effect's pow is rewritten, while the block keeps the built-in.
  EXPECT_NE(text.find("return fxPow(x, 2.0);"), std::string::npos);
  EXPECT_NE(text.find("return pow(max(x, 1e-30), y);"), std::string::npos);
}

// The pre program clamps its output to minus and plus 65000; the state program clamps to 0 up to
// 65000.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidePass,
    testing::Values(SidePassCase{AssemblePre, "#define FX_PRE 1", "fxPre", "vec4(-65000.0), vec4(65000.0)"},
                    SidePassCase{AssembleState, "#define FX_STATE 1", "fxState", "vec4(0.0), vec4(65000.0)"}));

}  // namespace

// --- the library cut to what a program uses --------------------------------------------------

namespace library_cut {

// A small library that puts each splitting hazard in one place. It holds a closing brace in a
// field's comment and a uniform block. It holds a #define naming twice, braces in trailing and
// standalone comments, and a definition split over lines with #ifdef inside. It also holds two
// overloads of over, the chain chain to quad to twice, a block comment before a definition, and a
// backslash-continued #define.
const char* const kLib =
    "// ==== head ====\n"
    "uniform sampler2D tex;\n"
    "const float K = 2.0;\n"
    "#define TWICE(x) twice(x)\n"
    "struct Pair {\n    float a; // }\n    float b;\n};\n"
    "layout(std140) uniform Looks {\n    vec4 rows[4];\n};\n"
    "\n"
    "// twice doubles\n"
    "float twice(float x) { return K * x; }\n"
    "float unused(float x) { return x; }  // {{\n"
    "// across two lines, with braces in a comment: }\n"
    "float quad(float x)\n{\n#ifdef SKIP\n    return x;\n#else\n    return twice(twice(x));\n#endif\n}\n"
    "float over(float x) { return x; }\n"
    "vec2 over(vec2 x) { return x; }\n"
    "float chain(float x) { return quad(x); }\n"
    "/* block */ float viaMacro(float x) { return x; }\n"
    "#define LONG(x) \\\n    lined(x)\n"
    "float lined(float x) { return x; }\n"
    "// ==== tail ====\n";

struct CutCase {
  const char* user;
  // The definitions that must survive, in the listed order, and texts that must be gone.
  std::vector<const char*> kept, dropped;
};

std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << "user \"" << c.user << '"'; }

class LibraryCut : public testing::TestWithParam<CutCase> {};

TEST_P(LibraryCut, KeepsWhatIsReachableInOrder) {
  const CutCase& c = GetParam();
  // Beyond the always-kept lines, each kept piece must be found no earlier than the one before it,
  // so the cut must keep library order.
  const std::string out = fxshaders::LibraryFor(kLib, c.user);
  // Declarations, preprocessor lines and free comments always stay.
  for (const char* always : {"// ==== head ====\n", "uniform sampler2D tex;\n", "const float K = 2.0;\n",
                             "#define TWICE(x) twice(x)\n", "float a; // }\n", "#define LONG(x) \\\n    lined(x)\n",
                             "layout(std140) uniform Looks {\n    vec4 rows[4];\n};\n",
                             "// ==== tail ====\n"})
    EXPECT_NE(out.find(always), std::string::npos) << always << " missing from\n" << out;
  size_t last = 0;
  for (const char* k : c.kept) {
    const size_t at = out.find(k);
    ASSERT_NE(at, std::string::npos) << k << " missing from\n" << out;
    EXPECT_GE(at, last) << k << " out of order";
    last = at;
  }
  for (const char* d : c.dropped) EXPECT_EQ(out.find(d), std::string::npos) << d << " kept in\n" << out;
}

// Reaching follows names through kept bodies and through always-kept #defines: chain pulls in
// quad, and quad pulls in twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryCut,
    testing::Values(
        // The macro in the always-kept #define names twice; nothing else is reached.
        CutCase{"void main() {}", {"float twice(float x)"},
                {"unused", "float quad", "float over", "vec2 over", "chain", "viaMacro", "// across two lines"}},
        // A call through two levels; the body's preprocessor lines and the comment above stay.
        CutCase{"float y = chain(1.0);",
                {"// twice doubles\nfloat twice", "// across two lines, with braces in a comment: }\nfloat quad",
                 "#ifdef SKIP\n", "#endif\n}\n", "float chain"},
                {"unused", "float over", "viaMacro"}},
        // Every overload of a name used once.
        CutCase{"over(v)", {"float over(float x)", "vec2 over(vec2 x)"}, {"unused", "float quad", "chain"}},
        // A name is a whole identifier: "overt" and "xquad" reach nothing.
        CutCase{"overt xquad quad_", {"float twice"}, {"float over", "float quad", "viaMacro"}},
        // A definition behind a block comment on its own line.
        CutCase{"viaMacro(2.0)", {"/* block */ float viaMacro"}, {"unused"}}));

TEST(LibraryCut, EverythingNamedGivesTheLibraryBack) {
  // No text is lost or moved by the split: with every name used, the cut is the whole text.
  for (const std::string& lib : {std::string(kLib), std::string(fxshaders::kCommonLibrary),
                                std::string(fxshaders::kSafeMath)}) {
    // Passing a library as its own user text names every function in it, so the result must equal
    // the input exactly.
    EXPECT_EQ(fxshaders::LibraryFor(lib, lib), lib);
  }
}

TEST(LibraryCut, MainProgramLeavesOutWhatTheEffectNeverCalls) {
  // The effect names only srcPM and the SDK inputs. Anything else that is kept must therefore be
  // reached from the wrapper or from the library's always-kept lines.
  const std::string text = AssembleMain("void main() { fragColor = srcPM(i_uv / maxUV); }\n", Switches{});
  // Reached: the wrapper's helpers and the safe-math forms they call.
  EXPECT_NE(text.find("vec4 srcPM(vec2 uv)"), std::string::npos);
  EXPECT_NE(text.find("float fxSmoothstep(float a, float b, float x)"), std::string::npos);
  // Not reached: the noise, the 3D look, the brand kit (their switches are off, but the wrapper
  // names them inside its #if blocks, so only what nothing names goes).
  for (const char* dropped : {"float snoise(vec3 v)", "float fbm3(vec3 p)", "vec3 grad4(", "vec3 hex(int h)",
                              "float fxLog(float x)", "vec4 echoAt(int i"})
    EXPECT_EQ(text.find(dropped), std::string::npos) << dropped;
  // Library uniforms stay whether used or not (hosts and passes set them by name).
  EXPECT_NE(text.find("uniform sampler2D echoTex3;"), std::string::npos);
}

TEST(LibraryCut, MainProgramLeavesOutEffectFunctionsItsEntryNeverReaches) {
  const char* const effect =
      "uniform float Knob;\n"
      "float used(float x) { return x * Knob; }\n"
      "float orphan(float x) { return snoise(vec3(x)); }\n"
      "vec4 fxPre(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n"
      "void main() { fragColor = vec4(used(1.0)); }\n";
  // The cut reaches into the effect text too. Its functions stay only if the renamed main reaches
  // them, while its uniform stays as a declaration. fxPre survives only in AssemblePre's output.
  const std::string text = AssembleMain(effect, Switches{});
  EXPECT_NE(text.find("uniform float Knob;"), std::string::npos);
  EXPECT_NE(text.find("float used(float x)"), std::string::npos);
  EXPECT_NE(text.find("void fxMainQvo()"), std::string::npos);
  // Nothing calls these from the main program; neither does anything keep snoise.
  for (const char* dropped : {"orphan", "vec4 fxPre(", "float snoise("})
    EXPECT_EQ(text.find(dropped), std::string::npos) << dropped;
  // The pre program still has its entry.
  EXPECT_NE(AssemblePre(effect).find("vec4 fxPre(vec2 uv)"), std::string::npos);
}

}  // namespace library_cut

// Chains on a shape number cut to the branch of one shape.
struct BranchCase {
  // A label printed on failure, the shape value to keep, the input text and the expected result.
  const char* what;
  int value;
  const char* text;
  const char* expected;  // nullptr: unchanged
};

class BranchCut : public testing::TestWithParam<BranchCase> {};

TEST_P(BranchCut, KeepsTheBranchTheValueTakes) {
  const BranchCase& c = GetParam();
  // KeepBranchesFor acts on braced if statements that test shape == N. The matching branch is kept
  // as a plain if, and a final else is kept as a bare block when nothing matches. Branches for
  // other values go along with their else links, while the surrounding lines and their newlines
  // stay.
  EXPECT_EQ(fxshaders::KeepBranchesFor(c.text, "shape", c.value), c.expected ? c.expected : c.text) << c.what;
}

// A chain whose branches hold a trailing line comment, a nested braced if and a closing brace
// inside a block comment, ending in a final else.
const char* const kChain =
    "  if (shape == 0) {  // chip\n    m = a();\n  } else if (shape == 1) {\n    if (x) { m = b(); }\n"
    "  } else if (shape == 2) {\n    m = c(); /* } */\n  } else {\n    m = d();\n  }\n  done();\n";

// The last two cases show what is left as written: a body without braces, a test with != or extra
// conditions, a longer name ending in shape, and a ternary. Braces that never close also leave the
// text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchCut,
    testing::Values(
        BranchCase{"the first branch: the rest of the chain goes", 0, kChain,
                   "  if (shape == 0) {  // chip\n    m = a();\n  }\n  done();\n"},
        BranchCase{"a middle branch, with a nested block", 1, kChain,
                   "  if (shape == 1) {\n    if (x) { m = b(); }\n  }\n  done();\n"},
        BranchCase{"a brace in a comment", 2, kChain,
                   "  if (shape == 2) {\n    m = c(); /* } */\n  }\n  done();\n"},
        BranchCase{"no branch for the value: the final else stays as a block", 5, kChain,
                   "  {\n    m = d();\n  }\n  done();\n"},
        BranchCase{"a lone if for another value goes; one for the value stays", 3,
                   "if (shape == 4) { m /= e; }\nif (shape == 3) { m += 1.0; }\n",
                   "\nif (shape == 3) { m += 1.0; }\n"},
        BranchCase{"a chain with no final else and no branch for the value", 7,
                   "a();\nif (shape == 1) { b(); } else if (shape == 3) { c(); }\nd();\n", "a();\n\nd();\n"},
        BranchCase{"other spellings stay", 2,
                   "if (shape == 4) m /= e;\nif (shape != 3 && x) { y(); }\nif (myshape == 1) { z(); }\n"
                   "k = shape == 2 ? 1.0 : 0.0;\n",
                   nullptr},
        BranchCase{"braces that do not match", 1, "if (shape == 0) { a();\n", nullptr}));
