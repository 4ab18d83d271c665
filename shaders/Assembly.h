// Turns an effect's GLSL text into the texts of its fragment programs. Pure text work, no GL:
// the results are compiled later behind the effect header and one uniform line per parameter
// (ffglqs::BuildEffectFragmentText), so they carry no #version line.
#pragma once

#include <string>

namespace fxshaders {

// True when the text contains neither "bodyVel" nor "inertia" (plain, case-sensitive): such an
// effect leaves the body physics to the framework's inertia displacement.
bool GenericInertiaFor(const std::string& effectText);

// First occurrence only; the text unchanged when there is none.
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to);
// Every occurrence, the search going on after each replacement, no identifier boundaries.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// One safe-math rule: each call site of name (not preceded by a letter, digit, '.' or '_', and
// followed by '(' after optional blanks or tabs on the same line) becomes replacement.
std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement);
// All seven rules in order: smoothstep, normalize, sqrt, pow, atan, log2, log.
std::string RewriteSafeMath(const std::string& text);

// The functions of a GLSL library text that `user` can reach: those named in `user` (as whole
// identifiers, anywhere in it), and those they call, transitively, counting every overload of a
// name. Every other top-level function definition is left out, with the comment lines right
// above it. Declarations (uniforms, constants, structs), preprocessor lines and free-standing
// comments are all kept, in their order; the identifiers in them count as used too. Unused
// functions change nothing in a compiled program, but the compiler parses and checks each one.
std::string LibraryFor(const std::string& library, const std::string& user);

// Chains of "if (name == K) { ... } else if (name == L) { ... } else { ... }" cut to the branch
// a program compiled for name == value takes: branches for other numbers go, and so does the rest
// of a chain after the branch for value. For a text where name is a constant of that value, the
// compiler would drop the same branches after parsing them; the cut spares the parse. Only that
// exact spelling of a condition with a braced body counts; anything else, and a text whose braces
// do not match, stays as it is.
std::string KeepBranchesFor(const std::string& text, const std::string& name, int value);

// The safe-math block and the common library, both cut to what `rest` (the rewritten text that
// follows them) needs, followed by `rest`; the library is rewritten for safe math, the block not.
std::string WithLibrary(const std::string& rest);

// Compile-time switches of the main program.
struct Switches {
  bool genericInertia = false, make3D = false, motionReveal = false, brand = false;
};

// Prologue (switches, fxUV, fxUV0, revealField, inertiaField, fxInertiaPre), safe math, then the
// rewritten library + effect (entry point renamed fxMainQvo, i_uv read as fxUV) + main wrapper;
// the safe math, the library and the effect each cut to the functions the wrapper reaches.
std::string AssembleMain(const std::string& effectText, const Switches& s);
// The program of the effect's fxPre(uv); its main() writes fxPre at the picture coordinate.
std::string AssemblePre(const std::string& effectText);
// The program of the effect's fxState(uv); likewise with fxState.
std::string AssembleState(const std::string& effectText);

}  // namespace fxshaders
