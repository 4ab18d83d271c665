#include "shaders/Assembly.h"

#include <algorithm>
#include <set>
#include <vector>

#include "shaders/Library.h"

namespace fxshaders {
namespace {

// Characters that make an occurrence part of a longer name or a member access.
bool ExtendsName(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

std::string Define(const char* name, bool on) {
  return std::string("#define ") + name + (on ? " 1\n" : " 0\n");
}

bool IdentStart(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IdentChar(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return IdentStart(ch) || (c >= '0' && c <= '9');
}

// Every identifier of a text (comments and numbers included; a name in a comment only keeps
// a function that is not needed, which costs nothing but its parse).
void CollectIdentifiers(const std::string& text, std::set<std::string>* out) {
  size_t i = 0;
  while (i < text.size()) {
    if (IdentStart(text[i]) && (i == 0 || !IdentChar(text[i - 1]))) {
      size_t j = i + 1;
      while (j < text.size() && IdentChar(text[j])) ++j;
      out->insert(text.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
}

// One top-level piece of a library text: a function definition (with the comment lines right
// above it) or anything else, kept as it is.
struct LibraryPiece {
  std::string text;
  std::string function;  // the function's name; empty for everything else
};

// Splits at the top level: blank lines, comments and preprocessor lines end a piece; a
// function definition runs from its first line to the brace that closes its body; any other
// declaration up to its semicolon. Braces inside comments are skipped.
// Whether text[from, to) holds "uniform", "buffer" or "struct" as a word: what opens at `to`
// is a block that ends at its semicolon, whatever parentheses came before ("layout(std140)").
bool NamesABlock(const std::string& text, size_t from, size_t to) {
  for (const char* word : {"uniform", "buffer", "struct"}) {
    const size_t n = std::char_traits<char>::length(word);
    for (size_t at = text.find(word, from); at != std::string::npos && at + n <= to;
         at = text.find(word, at + 1)) {
      if ((at == 0 || !IdentChar(text[at - 1])) && (at + n >= text.size() || !IdentChar(text[at + n])))
        return true;
    }
  }
  return false;
}

std::vector<LibraryPiece> SplitLibrary(const std::string& text) {
  std::vector<LibraryPiece> pieces;
  std::string pendingComments;  // comment lines since the last blank line
  size_t i = 0;
  auto lineEnd = [&](size_t from) {
    const size_t e = text.find('\n', from);
    return e == std::string::npos ? text.size() : e + 1;
  };
  auto flushComments = [&]() {
    if (!pendingComments.empty()) pieces.push_back({pendingComments, ""});
    pendingComments.clear();
  };
  while (i < text.size()) {
    size_t k = i;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    const size_t end = lineEnd(i);
    if (k >= text.size() || text[k] == '\n' || text[k] == '\r') {  // blank line
      flushComments();
      pieces.push_back({text.substr(i, end - i), ""});
      i = end;
      continue;
    }
    if (text.compare(k, 2, "//") == 0) {
      pendingComments += text.substr(i, end - i);
      i = end;
      continue;
    }
    if (text[k] == '#') {
      // With the lines a backslash continues.
      size_t stop = end;
      auto continued = [&](size_t lineStop) {
        size_t b = lineStop;
        while (b > i && (text[b - 1] == '\n' || text[b - 1] == '\r')) --b;
        return b > i && text[b - 1] == '\\';
      };
      while (stop < text.size() && continued(stop)) stop = lineEnd(stop);
      flushComments();
      pieces.push_back({text.substr(i, stop - i), ""});
      i = stop;
      continue;
    }
    // A declaration or a definition: scan to its end.
    size_t j = k;
    int depth = 0;
    bool sawBody = false, sawParen = false;
    size_t stop = std::string::npos;
    while (j < text.size()) {
      if (text.compare(j, 2, "//") == 0) {
        j = lineEnd(j);
        continue;
      }
      if (text.compare(j, 2, "/*") == 0) {
        const size_t e = text.find("*/", j + 2);
        j = e == std::string::npos ? text.size() : e + 2;
        continue;
      }
      const char c = text[j];
      if (c == '(' && depth == 0 && !sawBody) sawParen = true;
      if (c == '{') {
        // A function's body follows its parameter list; an interface block
        // ("layout(std140) uniform Name {") or a struct ends at its semicolon like a declaration.
        if (depth == 0 && !sawBody && sawParen) sawParen = !NamesABlock(text, k, j);
        if (depth == 0) sawBody = true;
        ++depth;
      } else if (c == '}') {
        --depth;
        if (depth == 0 && sawParen) {
          stop = j + 1;
          break;
        }
      } else if (c == ';' && depth == 0) {
        stop = j + 1;
        break;
      }
      ++j;
    }
    if (stop == std::string::npos) stop = text.size();
    // The rest of the closing line (a trailing comment, the newline) belongs to the piece.
    const size_t pieceEnd = std::min(lineEnd(stop), text.size());
    const std::string body = text.substr(i, pieceEnd - i);
    LibraryPiece piece{pendingComments + body, ""};
    pendingComments.clear();
    if (sawBody && sawParen) {
      // The name right before the first parenthesis.
      size_t e = body.find('(');
      while (e > 0 && (body[e - 1] == ' ' || body[e - 1] == '\t')) --e;
      size_t s = e;
      while (s > 0 && IdentChar(body[s - 1])) --s;
      piece.function = body.substr(s, e - s);
    }
    pieces.push_back(piece);
    i = pieceEnd;
  }
  flushComments();
  return pieces;
}

// The effect's own entry point never runs in the pre and state programs; a one-line main()
// evaluates fxPre or fxState at the picture coordinate instead.
std::string AssembleSidePass(const std::string& effectText, const char* define,
                             const char* function, const char* low) {
  std::string text = Define(define, true);
  text += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
  const std::string mainLine = std::string("\nvoid main() { fragColor = clamp(") + function +
                               "(i_uv / maxUV), vec4(" + low + "), vec4(65000.0)); }\n";
  text += WithLibrary(ReplaceFirst(effectText, "void main()", "void fxUnusedMainQvo()") + mainLine);
  return text;
}

}  // namespace

std::string LibraryFor(const std::string& library, const std::string& user) {
  const std::vector<LibraryPiece> pieces = SplitLibrary(library);
  std::set<std::string> used;
  CollectIdentifiers(user, &used);
  for (const LibraryPiece& p : pieces) {
    if (p.function.empty()) CollectIdentifiers(p.text, &used);
  }
  // Grow the set until no kept function names another one.
  std::vector<bool> keep(pieces.size(), false);
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (keep[i] || pieces[i].function.empty() || !used.count(pieces[i].function)) continue;
      keep[i] = true;
      CollectIdentifiers(pieces[i].text, &used);
      grew = true;
    }
  }
  std::string out;
  out.reserve(library.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].function.empty() || keep[i]) out += pieces[i].text;
  }
  return out;
}

namespace {

size_t SkipBlanks(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

// The brace that closes the one at open, comments skipped; npos when there is none.
size_t ClosingBrace(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) return std::string::npos;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) return std::string::npos;
      ++i;
    } else if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// The keyword at i, not part of a longer name.
bool KeywordAt(const std::string& text, size_t i, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  return text.compare(i, n, word) == 0 && (i + n >= text.size() || !IdentChar(text[i + n])) &&
         (i == 0 || !IdentChar(text[i - 1]));
}

}  // namespace

std::string KeepBranchesFor(const std::string& text, const std::string& name, int value) {
  const std::string head = "if (" + name + " == ";
  std::string out = text;
  size_t pos = 0;
  while ((pos = out.find(head, pos)) != std::string::npos) {
    size_t end = pos + head.size();
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (!KeywordAt(out, pos, "if") || end == pos + head.size() || end - (pos + head.size()) > 6 ||
        out.compare(end, 3, ") {") != 0) {
      pos = end;
      continue;
    }
    const int k = std::stoi(out.substr(pos + head.size(), end - pos - head.size()));
    const size_t close = ClosingBrace(out, end + 2);
    if (close == std::string::npos) return text;
    // Is the branch an "else if"?
    size_t before = pos;
    while (before > 0 && (out[before - 1] == ' ' || out[before - 1] == '\t')) --before;
    const bool chained = before >= 4 && KeywordAt(out, before - 4, "else");
    if (k != value) {
      size_t after = close + 1;
      if (chained) {
        // "} else if (name == k) {...} else ..." keeps "} else ...".
        while (after < out.size() && (out[after] == ' ' || out[after] == '\t')) ++after;
        out.erase(before - 4, after - (before - 4));
        pos = before - 4;
      } else {
        // "if (name == k) {...} else if ..." keeps "if ..."; with no else the statement goes.
        const size_t next = SkipBlanks(out, after);
        if (KeywordAt(out, next, "else")) after = SkipBlanks(out, next + 4);
        out.erase(pos, after - pos);
      }
      continue;
    }
    // The branch taken: the rest of its chain goes.
    for (;;) {
      const size_t next = SkipBlanks(out, close + 1);
      if (!KeywordAt(out, next, "else")) break;
      size_t body = SkipBlanks(out, next + 4);
      if (KeywordAt(out, body, "if")) body = out.find('{', body);
      if (body == std::string::npos || out[body] != '{') break;
      const size_t last = ClosingBrace(out, body);
      if (last == std::string::npos) return text;
      out.erase(close + 1, last + 1 - (close + 1));
    }
    pos = close + 1;
  }
  return out;
}

std::string WithLibrary(const std::string& rest) {
  // The library first, cut to what the rest needs; then the safe-math block, cut to what both
  // need after the rewriting.
  const std::string library = RewriteSafeMath(LibraryFor(kCommonLibrary, rest));
  const std::string tail = library + RewriteSafeMath(rest);
  return LibraryFor(kSafeMath, tail) + tail;
}

bool GenericInertiaFor(const std::string& effectText) {
  return effectText.find("bodyVel") == std::string::npos &&
         effectText.find("inertia") == std::string::npos;
}

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = from.empty() ? std::string::npos : text.find(from);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement) {
  if (name.empty()) return text;
  std::string out;
  out.reserve(text.size() + 64);
  size_t copied = 0;
  size_t at = text.find(name);
  while (at != std::string::npos) {
    bool call = at == 0 || !ExtendsName(text[at - 1]);
    if (call) {
      size_t k = at + name.size();
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      call = k < text.size() && text[k] == '(';
    }
    if (call) {
      out.append(text, copied, at - copied);
      out += replacement;
      copied = at + name.size();
      at = text.find(name, copied);
    } else {
      at = text.find(name, at + 1);
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RewriteSafeMath(const std::string& text) {
  // log2 before log: once log2( is fxLog2( the log rule sees "Log2" and leaves it alone.
  static const char* const kRules[][2] = {
      {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
      {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
      {"log", "fxLog"},
  };
  std::string out = text;
  for (const auto& rule : kRules) out = RewriteCalls(out, rule[0], rule[1]);
  return out;
}

std::string AssembleMain(const std::string& effectText, const Switches& s) {
  const std::string effect =
      ReplaceAll(ReplaceFirst(effectText, "void main()", "void fxMainQvo()"), "i_uv", "fxUV");
  std::string text = Define("FX_GENERIC_INERTIA", s.genericInertia) + Define("FX_MAKE_3D", s.make3D) +
                     Define("FX_MOTION_REVEAL", s.motionReveal) + Define("FX_BRAND", s.brand);
  text += "vec2 fxUV;\nvec2 fxUV0;\n";
  text += "uniform sampler2D revealField;\nuniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
  text += WithLibrary(LibraryFor(effect, kMainWrapper) + kMainWrapper);
  return text;
}

std::string AssemblePre(const std::string& effectText) {
  return AssembleSidePass(effectText, "FX_PRE", "fxPre", "-65000.0");
}

std::string AssembleState(const std::string& effectText) {
  return AssembleSidePass(effectText, "FX_STATE", "fxState", "0.0");
}

}  // namespace fxshaders
