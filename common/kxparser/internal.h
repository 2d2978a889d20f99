// Shared between the parts of Kxparser; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/kxparser.h"
#include "platform/rtl/variant.h"

namespace kx {

// A node of the buffer, located, bounds-checked and decoded once per verifier.
struct TParseVerifier::Node {
  std::uint8_t nodeClass = 0;
  std::uint8_t op = 0;
  std::uint16_t operands[5] = {};
  // The nodes evaluated below this one, linked when they first decode: the first and second
  // operand of unary, continue and binary nodes, the two sides of a compare node, the value
  // and the next element of a list element.
  Node* kids[2] = {};
  // Binary nodes: how many binary nodes the chain down the first operands holds from here,
  // once it has been collected without fault; 0 before.
  std::size_t chainLength = 0;
  // Const nodes: the value, once decoded.
  bool decoded = false;
  host::Variant constant;
  std::uint16_t Operand(int i) const { return operands[i]; }
};


// A string literal keeps its first 256 bytes; the buffer stores at most 255 of them (and a
// NUL). Field names in the buffer are limited to 255 bytes likewise. Cuts never split a
// UTF-8 character.
inline constexpr std::size_t MaxLiteralChars = 256;
inline constexpr std::size_t MaxConstChars = 255;
inline constexpr std::size_t MaxNameBytes = 255;

// The character of an "Invalid expression character" message: a byte that is not UTF-8
// text of its own is shown as its code ("#$FF") so that the message stays valid text.
std::string CharForMessage(unsigned char c);

// ---- the verifier's compiled form (compiled.cpp) ----------------------------------------------

enum class TOpKind : std::uint8_t { Compare, Blank, NotBlank, And, Or, Not };

// The kinds of value compared directly when both sides have them, and how.
enum class TDirect : std::uint8_t { None, Int, Real, Bool, Text };

struct TParseVerifier::Compiled {
  struct Op {
    TOpKind kind = TOpKind::Compare;
    tCANOp cmp = canNOTDEFINED;  // Compare: the comparison
    int field = 0;               // Compare, Blank, NotBlank: position in the field list
    const host::Variant* constant = nullptr;  // Compare: the constant, kept by its decoded node
    TDirect direct = TDirect::None;     // Compare: how the constant's kind compares
    bool asciiText = false;             // Compare: the constant is text of printable ASCII
    std::vector<int> operands;          // And, Or: left to right; Not: one
  };
  std::vector<Op> ops;
  int root = -1;
  // Interior nodes already compiled: a second visit (a shared node or a loop) is not compiled.
  std::vector<bool> seen;
  TExprScalar scalar;  // reused from read to read
};

}  // namespace kx
