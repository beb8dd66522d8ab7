// Derives a Boolean circuit for each DES S-box from SBoxTable and writes them as one C++ header,
// for the bitsliced engine.
//
// Every function of the six S-box inputs is a 64-bit truth table (bit n: the value for input n).
// A function is built by Shannon expansion on one input s it depends on, f = s ? f1 : f0, as
// the cheapest of:
//   f0 when f0 == f1; f0 ^ s when f1 == ~f0; s & f1, f0 & ~s, f0 | s when a cofactor is constant;
//   f0 ^ (s & (f0 ^ f1)), f1 ^ ((f0 ^ f1) & ~s), (f0 & ~s) | (f1 & s) otherwise,
// every subfunction built the same way and shared through one table per S-box, so that a
// cofactor or difference that another output bit already needs costs nothing. Which input to
// split on and which form to use are drawn at random; many draws are tried and the circuit with
// the fewest gates kept. The random source is seeded by a constant and used without library
// distributions, so every run on every platform writes the same header.
//
//   sbox_circuit_generator OUTPUT       writes the header
//   sbox_circuit_generator --check FILE  fails when FILE is not what would be written
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/des_tables.hpp"

namespace {

using TruthTable = std::uint64_t;

constexpr int InputCount = 6;
constexpr int OutputCount = 4;
constexpr int InputValues = 64;
constexpr TruthTable AllOnes = ~TruthTable{0};
constexpr std::uint32_t Seed = 46;
constexpr int DrawsPerSBox = 40000;

enum class Op { Input, Xor, And, Or, AndNot, Not };

struct Gate {
    Op op;
    int left;   // operand node (or the input's number for Op::Input)
    int right;  // second operand; unused by Not and Input
};

// Input v (0 = b1, the most significant S-box input bit) as a truth table.
constexpr TruthTable inputTable(int v) {
    TruthTable table = 0;
    for (int n = 0; n < InputValues; ++n) {
        if (((n >> (InputCount - 1 - v)) & 1) != 0) {
            table |= TruthTable{1} << n;
        }
    }
    return table;
}

// The two cofactors of `table` on input v: the value with v = 0 and with v = 1, each spread
// back over both halves so that they no longer depend on v.
void cofactors(TruthTable table, int v, TruthTable& low, TruthTable& high) {
    const TruthTable mask = inputTable(v);
    const int distance = 1 << (InputCount - 1 - v);
    const TruthTable ones = table & mask;
    const TruthTable zeros = table & ~mask;
    low = zeros | (zeros << distance);
    high = ones | (ones >> distance);
}

bool dependsOn(TruthTable table, int v) {
    TruthTable low = 0, high = 0;
    cofactors(table, v, low, high);
    return low != high;
}

class Circuit {
  public:
    Circuit() {
        for (int v = 0; v < InputCount; ++v) {
            add(Op::Input, v, 0, inputTable(v));
        }
    }

    int build(TruthTable table, std::mt19937& random) {
        if (const auto found = nodes_.find(table); found != nodes_.end()) {
            return found->second;
        }
        if (const auto found = nodes_.find(~table); found != nodes_.end()) {
            return add(Op::Not, found->second, 0, table);
        }
        std::vector<int> support;
        for (int v = 0; v < InputCount; ++v) {
            if (dependsOn(table, v)) {
                support.push_back(v);
            }
        }
        // Constants never reach here: a cofactor that is constant is caught by its parent, and
        // no S-box output bit is constant.
        const int split = support[random() % support.size()];
        const int s = split;  // node numbers 0..5 are the inputs
        TruthTable low = 0, high = 0;
        cofactors(table, split, low, high);
        if (high == ~low) {
            return add(Op::Xor, build(low, random), s, table);
        }
        if (low == 0) {
            return add(Op::And, s, build(high, random), table);
        }
        if (high == 0) {
            return add(Op::AndNot, build(low, random), s, table);
        }
        if (high == AllOnes) {
            return add(Op::Or, build(low, random), s, table);
        }
        if (low == AllOnes) {
            // f = ~s | f1 = ~(s & ~f1)
            const int inner = add(Op::AndNot, s, build(high, random), ~table);
            return add(Op::Not, inner, 0, table);
        }
        const TruthTable difference = low ^ high;
        // Prefer the form whose operands are built already; among equals, draw.
        const int haveLow = known(low), haveHigh = known(high), haveDifference = known(difference);
        const std::array<int, 3> reuse{haveLow + haveDifference, haveHigh + haveDifference,
                                       haveLow + haveHigh};
        const int most = std::max({reuse[0], reuse[1], reuse[2]});
        int form = static_cast<int>(random() % 3);
        while (reuse[form] != most) {
            form = (form + 1) % 3;
        }
        switch (form) {
            case 0: {
                const int base = build(low, random);
                const int masked =
                    add(Op::And, s, build(difference, random), difference & inputTable(split));
                return add(Op::Xor, base, masked, table);
            }
            case 1: {
                const int base = build(high, random);
                const int masked =
                    add(Op::AndNot, build(difference, random), s, difference & ~inputTable(split));
                return add(Op::Xor, base, masked, table);
            }
            default: {
                const int lowPart =
                    add(Op::AndNot, build(low, random), s, low & ~inputTable(split));
                const int highPart = add(Op::And, build(high, random), s, high & inputTable(split));
                return add(Op::Or, lowPart, highPart, table);
            }
        }
    }

    const std::vector<Gate>& gates() const { return gates_; }

    // The gates an output needs: a form that was tried and then found built already can leave
    // gates that nothing reads.
    std::vector<bool> live(const std::array<int, OutputCount>& outputs) const {
        std::vector<bool> needed(gates_.size(), false);
        for (int output : outputs) {
            needed[output] = true;
        }
        for (int node = static_cast<int>(gates_.size()) - 1; node >= InputCount; --node) {
            if (!needed[node]) {
                continue;
            }
            needed[gates_[node].left] = true;
            if (gates_[node].op != Op::Not) {
                needed[gates_[node].right] = true;
            }
        }
        return needed;
    }

  private:
    int known(TruthTable table) const {
        return static_cast<int>(nodes_.count(table) + nodes_.count(~table));
    }

    // A gate whose table is already built is not added again.
    int add(Op op, int left, int right, TruthTable table) {
        if (const auto found = nodes_.find(table); found != nodes_.end()) {
            return found->second;
        }
        // An inverted operand of an AND folds into the gate: a & ~~b is a & b, a & ~b is andNot.
        if ((op == Op::And || op == Op::AndNot) && gates_[right].op == Op::Not) {
            return add(op == Op::And ? Op::AndNot : Op::And, left, gates_[right].left, table);
        }
        if (op == Op::And && gates_[left].op == Op::Not) {
            return add(Op::AndNot, right, gates_[left].left, table);
        }
        gates_.push_back({op, left, right});
        const int node = static_cast<int>(gates_.size()) - 1;
        nodes_.emplace(table, node);
        return node;
    }

    std::vector<Gate> gates_;
    std::unordered_map<TruthTable, int> nodes_;
};

// The circuit as it is written out. NOT gates are not written: every value carries a flag
// saying it is held inverted, XOR passes the flags through, and AND and OR take inverted
// operands as andNot or by De Morgan; only an output still held inverted costs a NOT.
struct Emitted {
    std::vector<std::string> lines;
    int gates = 0;
};

struct Derived {
    Circuit circuit;
    std::array<int, OutputCount> outputs{};

    // Without `text` only the gates are counted, for the search.
    Emitted emit(bool text = true) const {
        const std::vector<Gate>& gates = circuit.gates();
        const std::vector<bool> needed = circuit.live(outputs);
        std::vector<std::string> names(gates.size());
        std::vector<bool> inverted(gates.size(), false);
        Emitted emitted;
        auto write = [&](int node, const std::string& expression, bool invertedResult) {
            inverted[node] = invertedResult;
            ++emitted.gates;
            if (text) {
                names[node] = "t" + std::to_string(node);
                emitted.lines.push_back("    const Word " + names[node] + " = " + expression + ";");
            }
        };
        // a & b, each operand taken inverted when asked, as one gate and the result's
        // inversion. Without text the expressions are empty and never read.
        auto conjunction = [&](int node, int a, bool invertA, int b, bool invertB) {
            const bool na = inverted[a] != invertA, nb = inverted[b] != invertB;
            if (!na && !nb) {
                write(node, names[a] + " & " + names[b], false);
            } else if (!na && nb) {
                write(node, "andNot(" + names[a] + ", " + names[b] + ")", false);
            } else if (na && !nb) {
                write(node, "andNot(" + names[b] + ", " + names[a] + ")", false);
            } else {
                write(node, names[a] + " | " + names[b], true);
            }
        };
        for (int node = 0; node < static_cast<int>(gates.size()); ++node) {
            const Gate& gate = gates[node];
            if (gate.op == Op::Input) {
                names[node] = "in" + std::to_string(gate.left);
                continue;
            }
            if (!needed[node]) {
                continue;
            }
            switch (gate.op) {
                case Op::Not:
                    names[node] = names[gate.left];
                    inverted[node] = !inverted[gate.left];
                    break;
                case Op::Xor:
                    write(node, names[gate.left] + " ^ " + names[gate.right],
                          inverted[gate.left] != inverted[gate.right]);
                    break;
                case Op::And:
                    conjunction(node, gate.left, false, gate.right, false);
                    break;
                case Op::AndNot:
                    conjunction(node, gate.left, false, gate.right, true);
                    break;
                case Op::Or:  // a | b = ~(~a & ~b)
                    conjunction(node, gate.left, true, gate.right, true);
                    inverted[node] = !inverted[node];
                    break;
                case Op::Input:
                    break;
            }
        }
        for (int bit = 0; bit < OutputCount; ++bit) {
            const int node = outputs[bit];
            const std::string value = (inverted[node] ? "~" : "") + names[node];
            emitted.gates += inverted[node] ? 1 : 0;
            emitted.lines.push_back("    out" + std::to_string(bit) + " = " + value + ";");
        }
        return emitted;
    }

    int gateCount() const { return emit(false).gates; }
};

TruthTable outputTable(int box, int bit) {
    TruthTable table = 0;
    for (int n = 0; n < InputValues; ++n) {
        if (((morvane::SBoxTable[box][n] >> (OutputCount - 1 - bit)) & 1) != 0) {
            table |= TruthTable{1} << n;
        }
    }
    return table;
}

Derived deriveSBox(int box, std::mt19937& random) {
    Derived best;
    int bestGates = -1;
    for (int draw = 0; draw < DrawsPerSBox; ++draw) {
        Derived candidate;
        std::array<int, OutputCount> order{0, 1, 2, 3};
        for (int index = OutputCount - 1; index > 0; --index) {
            std::swap(order[index], order[random() % (index + 1)]);
        }
        for (int bit : order) {
            candidate.outputs[bit] = candidate.circuit.build(outputTable(box, bit), random);
        }
        if (const int gates = candidate.gateCount(); bestGates < 0 || gates < bestGates) {
            bestGates = gates;
            best = std::move(candidate);
        }
    }
    return best;
}

void writeSBox(std::ostream& out, int box, const Derived& derived) {
    const Emitted emitted = derived.emit();
    out << "\n// S" << box + 1 << ": " << emitted.gates << " gates.\n"
        << "template <typename Word>\n"
        << "inline void sbox" << box + 1 << "(Word in0, Word in1, Word in2, Word in3, Word in4,"
        << " Word in5, Word& out0,\n"
        << "                  Word& out1, Word& out2, Word& out3) {\n";
    for (const std::string& line : emitted.lines) {
        out << line << "\n";
    }
    out << "}\n";
}

std::string generate() {
    std::mt19937 random(Seed);
    std::array<Derived, 8> boxes;
    for (int box = 0; box < 8; ++box) {
        boxes[box] = deriveSBox(box, random);
    }
    std::ostringstream out;
    out << "// Generated by engine/tools/sbox_circuit_generator.cpp from SBoxTable: do not edit.\n"
        << "// Each sboxN takes the six S-box input bits (in0 = b1, the most significant) and "
           "gives\n"
        << "// the four output bits (out0 the most significant), one Boolean function per bit of\n"
        << "// Word, so a bitsliced Word computes the S-box for every lane at once. Word needs ^, "
           "&,\n"
        << "// | and ~; andNot(a, b) is a & ~b, and a Word type may give its own.\n"
        << "#pragma once\n\n"
        << "#include <array>\n\n"
        << "namespace morvane::circuits {\n\n"
        << "template <typename Word>\n"
        << "inline Word andNot(Word a, Word b) {\n"
        << "    return a & ~b;\n"
        << "}\n\n"
        << "inline constexpr std::array<int, 8> SBoxGateCounts{";
    for (int box = 0; box < 8; ++box) {
        out << (box == 0 ? "" : ", ") << boxes[box].gateCount();
    }
    out << "};\n\n// clang-format off";
    for (int box = 0; box < 8; ++box) {
        writeSBox(out, box, boxes[box]);
    }
    out << "// clang-format on\n\n}  // namespace morvane::circuits\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--check") {
        std::ifstream file{std::string(arguments[1])};
        std::ostringstream existing;
        existing << file.rdbuf();
        if (!file || existing.str() != generate()) {
            std::cerr << arguments[1] << " is not what the generator writes: regenerate it\n";
            return 1;
        }
        return 0;
    }
    if (arguments.size() == 1) {
        std::ofstream file{std::string(arguments[0])};
        file << generate();
        return file ? 0 : 1;
    }
    std::cerr << "usage: sbox_circuit_generator OUTPUT | --check FILE\n";
    return 2;
}
