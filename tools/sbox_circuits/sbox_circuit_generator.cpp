// Derives two Boolean circuits for each DES S-box from SBoxTable and writes them as one C++
// header, for the bitsliced engine: one of two-input gates (sboxN), for words with only those,
// and one of three-input gates of any function (ternarySboxN, below "Circuits of three-input
// gates"), for words that have one, as AVX-512's vpternlogq is.
//
// The two-input circuits:
// Every function of the six S-box inputs is a 64-bit truth table (bit n: the value for input n).
// Each output bit is taken apart on two of the inputs, the selectors x and y, as two levels of
// multiplexers: f = F ^ (x' & D), F and D being f's cofactor on one value of x and the
// difference of its two cofactors, x' being x or ~x to match; F and D are taken apart on y the
// same way. What is left are four functions of the other four inputs per output bit, sixteen
// for the S-box, all of the same four inputs, so that they can share gates: they are built
// together, greedily, by a search over 16-bit truth tables (see SharedBuild below). Every
// two-input function is one gate: the header's kernels have &, |, ^ and andNot, and a value
// needed inverted is carried as its complement for free until an output needs it upright.
//
// Which two inputs select, in which order, and which cofactor each multiplexer starts from are
// chosen per S-box by a search over those choices, each tried with a few draws of the greedy
// build's ties. The search takes minutes an S-box, too slow for every run of the test that
// checks the header, so its outcome per S-box is kept in Recipes below and a plain run builds
// only those; --search runs it again and prints the recipes it finds. The random source is
// seeded by constants and used without library distributions, so every run on every platform
// writes the same header.
//
//   sbox_circuit_generator OUTPUT        writes the header
//   sbox_circuit_generator --check FILE  fails when FILE is not what would be written
//   sbox_circuit_generator --search [N]  searches afresh (S-box N only, from 0) and prints recipes
//   sbox_circuit_generator --search-ternary [N [SEED [END [BEAM]]]]  the same for the three-input
//                                         circuits (tie seeds SEED to END - 1 only, a beam of BEAM)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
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

// ---- The shared build of functions of four inputs ------------------------------------------

using Small = std::uint16_t;  // a function of the four inner inputs; bit m: the value for m
constexpr int SmallValues = 1 << 16;

// Values are compared up to complement, a complement being free: the canonical form is 0 at m=0.
constexpr Small canonical(Small value) {
    return (value & 1) != 0 ? static_cast<Small>(~value) : value;
}

// The five two-input gates up to a complement of the result.
enum class Kind { And, AndNotRight, AndNotLeft, Or, Xor };
constexpr std::array<Kind, 5> Kinds{Kind::And, Kind::AndNotRight, Kind::AndNotLeft, Kind::Or,
                                    Kind::Xor};

constexpr Small apply(Kind kind, Small a, Small b) {
    switch (kind) {
        case Kind::And:
            return a & b;
        case Kind::AndNotRight:
            return a & static_cast<Small>(~b);
        case Kind::AndNotLeft:
            return static_cast<Small>(~a) & b;
        case Kind::Or:
            return a | b;
        case Kind::Xor:
            return a ^ b;
    }
    return 0;
}

struct SmallGate {
    Small value;  // as computed, not canonical
    Kind kind;
    int left;  // node numbers; 0 to 3 are the inner inputs
    int right;
};

constexpr Small smallInput(int v) {  // inner input v, 0 the most significant of m
    Small table = 0;
    for (int m = 0; m < 16; ++m) {
        if (((m >> (3 - v)) & 1) != 0) {
            table = static_cast<Small>(table | (1u << m));
        }
    }
    return table;
}

// Builds every target (canonical, none constant) from the four inputs, greedily:
//   1. a target one gate away from what is built is built;
//   2. otherwise the gate that brings the most targets one gate away is built;
//   3. otherwise the gate that brings the most within two gates;
//   4. otherwise a target is split on an input v it depends on: its cofactors f0 and f1 and
//      their difference become targets too: f is two gates on any two of them and v.
// Ties are drawn from `random`. Gives the nodes, the inputs first.
class SharedBuild {
  public:
    std::vector<SmallGate> run(std::vector<Small> targets, std::mt19937& random) {
        ++generation_;
        nodes_.clear();
        for (int v = 0; v < 4; ++v) {
            addNode({smallInput(v), Kind::And, -1, -1});
        }
        std::vector<Small> remaining;
        while (true) {
            remaining.clear();
            for (Small target : targets) {
                if (built_[target] != generation_ &&
                    std::find(remaining.begin(), remaining.end(), target) == remaining.end()) {
                    remaining.push_back(target);
                }
            }
            if (remaining.empty()) {
                return nodes_;
            }
            collectCandidates();
            // 1.
            std::vector<int> ready;
            for (Small target : remaining) {
                if (candidateStamp_[target] == candidateGeneration_) {
                    ready.push_back(candidateIndex_[target]);
                }
            }
            if (!ready.empty()) {
                addNode(candidates_[ready[random() % ready.size()]]);
                continue;
            }
            // 2. and 3.
            if (addBest(remaining, random, false) || addBest(remaining, random, true)) {
                continue;
            }
            // 4.
            const Small split = remaining[random() % remaining.size()];
            std::vector<int> support;
            for (int v = 0; v < 4; ++v) {
                const int distance = 1 << (3 - v);
                const Small mask = smallInput(v);
                const Small low = split & static_cast<Small>(~mask);
                const Small high = split & mask;
                if (static_cast<Small>(low << distance) != high) {
                    support.push_back(v);
                }
            }
            const int v = support[random() % support.size()];
            const int distance = 1 << (3 - v);
            const Small mask = smallInput(v);
            const Small low = split & static_cast<Small>(~mask);
            const Small high = split & mask;
            const auto spreadLow = static_cast<Small>(low | (low << distance));
            const auto spreadHigh = static_cast<Small>(high | (high >> distance));
            for (Small part : {spreadLow, spreadHigh, static_cast<Small>(spreadLow ^ spreadHigh)}) {
                const Small c = canonical(part);
                if (c != 0 && std::find(targets.begin(), targets.end(), c) == targets.end()) {
                    targets.push_back(c);
                }
            }
        }
    }

  private:
    void addNode(const SmallGate& gate) {
        nodes_.push_back(gate);
        built_[canonical(gate.value)] = generation_;
    }

    bool isBuilt(Small value) const { return built_[canonical(value)] == generation_; }

    // Every gate on two built nodes whose value is not built yet, once per value.
    void collectCandidates() {
        ++candidateGeneration_;
        candidates_.clear();
        const int count = static_cast<int>(nodes_.size());
        for (int left = 0; left < count; ++left) {
            for (int right = left + 1; right < count; ++right) {
                for (Kind kind : Kinds) {
                    const Small value = apply(kind, nodes_[left].value, nodes_[right].value);
                    const Small c = canonical(value);
                    if (c == 0 || built_[c] == generation_ ||
                        candidateStamp_[c] == candidateGeneration_) {
                        continue;
                    }
                    candidateStamp_[c] = candidateGeneration_;
                    candidateIndex_[c] = static_cast<int>(candidates_.size());
                    candidates_.push_back({value, kind, left, right});
                }
            }
        }
    }

    // Whether `target` is one gate on `value` and a built node (or `value` itself).
    bool oneGateWith(Small target, Small value) const {
        if (isBuilt(static_cast<Small>(target ^ value))) {
            return true;
        }
        // target or ~target as (value or ~value) & (a built node or its complement)
        for (Small wanted : {target, static_cast<Small>(~target)}) {
            for (Small side : {value, static_cast<Small>(~value)}) {
                if ((wanted & ~side & 0xFFFF) != 0) {
                    continue;
                }
                for (const SmallGate& node : nodes_) {
                    if ((node.value & side) == wanted ||
                        (static_cast<Small>(~node.value) & side) == wanted) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // How many targets are one gate away once `value` is built (two gates: within two gates,
    // as one gate on value and a candidate, or one gate on a node built from value and a built
    // node).
    int reach(const std::vector<Small>& remaining, Small value, bool twoGates) {
        int score = 0;
        if (!twoGates) {
            for (Small target : remaining) {
                score += oneGateWith(target, value) ? 1 : 0;
            }
            return score;
        }
        nexts_.clear();
        for (const SmallGate& node : nodes_) {
            for (Kind kind : Kinds) {
                const Small next = apply(kind, value, node.value);
                if (canonical(next) != 0) {
                    nexts_.push_back(next);
                }
            }
        }
        for (Small target : remaining) {
            if (candidateStamp_[canonical(static_cast<Small>(target ^ value))] ==
                candidateGeneration_) {
                ++score;
                continue;
            }
            for (Small next : nexts_) {
                if (oneGateWith(target, next)) {
                    ++score;
                    break;
                }
            }
        }
        return score;
    }

    bool addBest(const std::vector<Small>& remaining, std::mt19937& random, bool twoGates) {
        int bestScore = 0;
        std::vector<int> best;
        for (int index = 0; index < static_cast<int>(candidates_.size()); ++index) {
            const int score = reach(remaining, candidates_[index].value, twoGates);
            if (score > bestScore) {
                bestScore = score;
                best.clear();
            }
            if (score == bestScore && score > 0) {
                best.push_back(index);
            }
        }
        if (best.empty()) {
            return false;
        }
        addNode(candidates_[best[random() % best.size()]]);
        return true;
    }

    std::vector<SmallGate> nodes_;
    std::vector<SmallGate> candidates_;
    std::vector<Small> nexts_;
    std::vector<std::uint32_t> built_ = std::vector<std::uint32_t>(SmallValues, 0);
    std::vector<std::uint32_t> candidateStamp_ = std::vector<std::uint32_t>(SmallValues, 0);
    std::vector<int> candidateIndex_ = std::vector<int>(SmallValues, 0);
    std::uint32_t generation_ = 0;
    std::uint32_t candidateGeneration_ = 0;
};

// ---- The circuit of one S-box ---------------------------------------------------------------

class Circuit {
  public:
    Circuit() {
        for (int v = 0; v < InputCount; ++v) {
            add(Op::Input, v, 0, inputTable(v));
        }
    }

    const std::vector<Gate>& gates() const { return gates_; }

    // The node holding `table`, inverting one that holds its complement.
    int node(TruthTable table) {
        if (const auto found = nodes_.find(table); found != nodes_.end()) {
            return found->second;
        }
        return add(Op::Not, nodes_.at(~table), 0, table);
    }

    bool holds(TruthTable table) const { return nodes_.count(table) > 0; }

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

    // The gates the outputs need.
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

// How one S-box is taken apart: the selectors, per output bit which selector comes first and
// which cofactor each of its three multiplexers starts from, and the seed of the shared build.
struct Recipe {
    int first;  // the selectors, first < second
    int second;
    std::array<int, OutputCount> choices;  // bit 0: y before x; bits 1-3: the three cofactors
    std::uint32_t seed;
};

class Composer {
  public:
    explicit Composer(const Recipe& recipe) : recipe_(recipe) {
        for (int v = 0; v < InputCount; ++v) {
            if (v != recipe.first && v != recipe.second) {
                inner_[innerCount_++] = v;
            }
        }
    }

    // The sixteen functions of the inner inputs that the recipe asks for; per output bit, the
    // base and difference of F, then those of D.
    std::array<std::array<TruthTable, 4>, OutputCount> parts(int box) const {
        std::array<std::array<TruthTable, 4>, OutputCount> result{};
        for (int bit = 0; bit < OutputCount; ++bit) {
            const int choice = recipe_.choices[bit];
            const auto [x, y] = selectors(choice);
            TruthTable low = 0, high = 0;
            cofactors(outputTable(box, bit), x, low, high);
            const TruthTable top[2] = {(choice & 2) != 0 ? high : low, low ^ high};
            for (int half = 0; half < 2; ++half) {
                cofactors(top[half], y, low, high);
                result[bit][2 * half] = ((choice >> (2 + half)) & 1) != 0 ? high : low;
                result[bit][2 * half + 1] = low ^ high;
            }
        }
        return result;
    }

    Small toSmall(TruthTable table) const {
        Small value = 0;
        for (int m = 0; m < 16; ++m) {
            if (((table >> innerInput(m)) & 1) != 0) {
                value = static_cast<Small>(value | (1u << m));
            }
        }
        return value;
    }

    TruthTable toTable(Small value) const {
        TruthTable table = 0;
        for (int n = 0; n < InputValues; ++n) {
            int m = 0;
            for (int v = 0; v < 4; ++v) {
                m = (m << 1) | ((n >> (InputCount - 1 - inner_[v])) & 1);
            }
            if (((value >> m) & 1) != 0) {
                table |= TruthTable{1} << n;
            }
        }
        return table;
    }

    struct Built {
        Circuit circuit;
        std::array<int, OutputCount> outputs{};
    };

    Built build(int box, SharedBuild& shared) const {
        const auto wanted = parts(box);
        std::vector<Small> targets;
        for (const auto& four : wanted) {
            for (TruthTable table : four) {
                const Small c = canonical(toSmall(table));
                if (c != 0 && std::find(targets.begin(), targets.end(), c) == targets.end()) {
                    targets.push_back(c);
                }
            }
        }
        std::mt19937 random(recipe_.seed);
        const std::vector<SmallGate> gates = shared.run(targets, random);
        Built built;
        Circuit& circuit = built.circuit;
        std::vector<int> mapped(gates.size());
        std::vector<TruthTable> tables(gates.size());
        for (int index = 0; index < static_cast<int>(gates.size()); ++index) {
            const SmallGate& gate = gates[index];
            tables[index] = toTable(gate.value);
            if (index < 4) {
                mapped[index] = inner_[index];
                continue;
            }
            const int a = mapped[gate.left], b = mapped[gate.right];
            switch (gate.kind) {
                case Kind::And:
                    mapped[index] = gateOf(circuit, Op::And, a, b, tables[index]);
                    break;
                case Kind::AndNotRight:
                    mapped[index] = gateOf(circuit, Op::AndNot, a, b, tables[index]);
                    break;
                case Kind::AndNotLeft:
                    mapped[index] = gateOf(circuit, Op::AndNot, b, a, tables[index]);
                    break;
                case Kind::Or:
                    mapped[index] = gateOf(circuit, Op::Or, a, b, tables[index]);
                    break;
                case Kind::Xor:
                    mapped[index] = gateOf(circuit, Op::Xor, a, b, tables[index]);
                    break;
            }
        }
        for (int bit = 0; bit < OutputCount; ++bit) {
            const int choice = recipe_.choices[bit];
            const auto [x, y] = selectors(choice);
            const auto& four = wanted[bit];
            const TruthTable f = multiplex(circuit, y, four[0], four[1], (choice >> 2) & 1);
            const TruthTable d = multiplex(circuit, y, four[2], four[3], (choice >> 3) & 1);
            const TruthTable whole = multiplex(circuit, x, f, d, (choice >> 1) & 1);
            built.outputs[bit] = circuit.node(whole);
        }
        return built;
    }

  private:
    std::pair<int, int> selectors(int choice) const {
        return (choice & 1) != 0 ? std::pair{recipe_.second, recipe_.first}
                                 : std::pair{recipe_.first, recipe_.second};
    }

    int innerInput(int m) const {
        int n = 0;
        for (int v = 0; v < 4; ++v) {
            if (((m >> (3 - v)) & 1) != 0) {
                n |= 1 << (InputCount - 1 - inner_[v]);
            }
        }
        return n;
    }

    static int gateOf(Circuit& circuit, Op op, int a, int b, TruthTable table) {
        if (!circuit.holds(table) && circuit.holds(~table)) {
            return circuit.node(table);
        }
        return circuit.add(op, a, b, table);
    }

    // base ^ (s' & difference), s' being s when base is the cofactor on s = 0 and ~s otherwise;
    // constants fold away. Gives the table, its node built.
    static TruthTable multiplex(Circuit& circuit, int s, TruthTable base, TruthTable difference,
                                int baseIsHigh) {
        const TruthTable select = baseIsHigh != 0 ? ~inputTable(s) : inputTable(s);
        const TruthTable masked = select & difference;
        const TruthTable result = base ^ masked;
        if (difference == 0) {
            return result;
        }
        int maskedNode;
        if (difference == AllOnes) {
            maskedNode = circuit.node(masked);  // s itself or its complement
        } else if (baseIsHigh != 0) {
            maskedNode = gateOf(circuit, Op::AndNot, circuit.node(difference), s, masked);
        } else {
            maskedNode = gateOf(circuit, Op::And, s, circuit.node(difference), masked);
        }
        if (base == 0 || base == AllOnes) {
            circuit.node(result);
            return result;
        }
        gateOf(circuit, Op::Xor, circuit.node(base), maskedNode, result);
        return result;
    }

    Recipe recipe_;
    std::array<int, 4> inner_{};
    int innerCount_ = 0;
};

Derived derive(int box, const Recipe& recipe, SharedBuild& shared) {
    Composer::Built built = Composer(recipe).build(box, shared);
    Derived derived;
    derived.circuit = std::move(built.circuit);
    derived.outputs = built.outputs;
    return derived;
}

// The recipes --search found; a plain run builds these.
constexpr std::array<Recipe, 8> Recipes{{
    {1, 4, {7, 11, 10, 10}, 1},  // S1: 57 gates
    {2, 3, {6, 9, 14, 3}, 1},    // S2: 51 gates
    {3, 4, {2, 4, 8, 6}, 2},     // S3: 53 gates
    {0, 5, {5, 3, 13, 7}, 86},   // S4: 40 gates
    {0, 3, {0, 3, 10, 6}, 3},    // S5: 56 gates
    {2, 3, {14, 6, 3, 10}, 2},   // S6: 53 gates
    {0, 5, {0, 2, 11, 1}, 2},    // S7: 53 gates
    {0, 5, {3, 3, 10, 13}, 3},   // S8: 50 gates
}};

// The best seed for a recipe's choices: its gate count, and the seed in `recipe`.
int bestSeed(int box, Recipe& recipe, SharedBuild& shared, int seeds) {
    int best = -1;
    std::uint32_t bestSeedValue = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        recipe.seed = static_cast<std::uint32_t>(seed);
        const int gates = derive(box, recipe, shared).gateCount();
        if (best < 0 || gates < best) {
            best = gates;
            bestSeedValue = recipe.seed;
        }
    }
    recipe.seed = bestSeedValue;
    return best;
}

// Per pair of selectors, from random choices, one output bit's choice changed at a time while
// that lowers the count; then the best seeds of the best recipe.
Recipe searchSBox(int box, SharedBuild& shared) {
    std::mt19937 random(static_cast<std::uint32_t>(1000 + box));
    Recipe best{};
    int bestGates = -1;
    for (int first = 0; first < InputCount; ++first) {
        for (int second = first + 1; second < InputCount; ++second) {
            for (int start = 0; start < 3; ++start) {
                Recipe recipe{first, second, {}, 1};
                for (int& choice : recipe.choices) {
                    choice = static_cast<int>(random() % 16);
                }
                int gates = bestSeed(box, recipe, shared, 3);
                for (bool improved = true; improved;) {
                    improved = false;
                    for (int bit = 0; bit < OutputCount; ++bit) {
                        for (int choice = 0; choice < 16; ++choice) {
                            Recipe trial = recipe;
                            trial.choices[bit] = choice;
                            const int trialGates = bestSeed(box, trial, shared, 3);
                            if (trialGates < gates) {
                                gates = trialGates;
                                recipe = trial;
                                improved = true;
                            }
                        }
                    }
                }
                std::cerr << "S" << box + 1 << " selectors " << first << "," << second << ": "
                          << gates << "\n";
                if (bestGates < 0 || gates < bestGates) {
                    bestGates = gates;
                    best = recipe;
                }
            }
        }
    }
    bestSeed(box, best, shared, 1000);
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

// ---- Circuits of three-input gates ----------------------------------------------------------
//
// A three-input gate computes any of the 256 functions of its operands a, b and c, named by an
// immediate whose bit (a << 2 | b << 1 | c) is its value for those operand values: the order of
// vpternlogq. The four outputs are built one after another, each reusing the gates of those
// before it, by taking a target apart, a target being a table that need only be right where
// its mask is set:
//   1. a node equal to the target where the mask is set is the target; so is its complement,
//      which a gate reading it absorbs in its immediate (not for an output itself);
//   2. otherwise the first gate on three built nodes that gives the target, in an order set by
//      a tie seed (newest nodes first for seed 0);
//   3. otherwise the target is split on an input s: a node right where s = 0 (or s = 1); then,
//      unless a gate on built nodes gives the target now, a node right where s has the other
//      value, either the target itself or its difference from the first, and free wherever the
//      first already settles the target; then a gate on s and the two.
// The search tries at every split every input, both halves first and both kinds of second node;
// it keeps the few smallest circuits after each output (a beam), over every order of the
// outputs and a few tie seeds, and ends with the fewest gates. What it chose is the recipe: the
// seed, the order, and the choices made at the splits in the order they are made, which a plain
// run reads back to build that one circuit in a fraction of a second.

struct Lut {
    TruthTable table;
    int a, b, c;  // operand nodes; -1 for an input
    int imm;      // the function, or the input's number for an input
};
using Luts = std::vector<Lut>;

// Whether `target` where `mask` is set is a function of x, y and z; `imm` gets the function,
// 0 for the operand values that do not occur there.
bool functionOf(TruthTable target, TruthTable mask, TruthTable x, TruthTable y, TruthTable z,
                int& imm) {
    imm = 0;
    for (int code = 0; code < 8; ++code) {
        const TruthTable region = mask & ((code & 4) != 0 ? x : ~x) & ((code & 2) != 0 ? y : ~y) &
                                  ((code & 1) != 0 ? z : ~z);
        const TruthTable ones = target & region;
        if (ones == 0) {
            continue;
        }
        if (ones != region) {
            return false;
        }
        imm |= 1 << code;
    }
    return true;
}

TruthTable lutTable(int imm, TruthTable x, TruthTable y, TruthTable z) {
    TruthTable table = 0;
    for (int code = 0; code < 8; ++code) {
        if (((imm >> code) & 1) != 0) {
            table |= ((code & 4) != 0 ? x : ~x) & ((code & 2) != 0 ? y : ~y) &
                     ((code & 1) != 0 ? z : ~z);
        }
    }
    return table;
}

// The order in which step 2 tries the built nodes: newest first with seed 0, in an order drawn
// from the seed otherwise, so that the search can try other ties.
std::uint32_t tieSeed = 0;
constexpr std::uint32_t LastTies = 1000;

std::vector<int> tryingOrder(int count) {
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int node = 0; node < count; ++node) {
        order[node] = count - 1 - node;
    }
    if (tieSeed != 0) {
        auto key = [](int node) {
            return (static_cast<std::uint32_t>(node) + 1) * (2 * tieSeed + 1) * 0x9E3779B1u >> 7;
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    }
    return order;
}

// Steps 1 and 2: the node giving `target`, a gate added for it if need be; -1 if neither does.
int direct(Luts& gates, TruthTable target, TruthTable mask, bool exact) {
    const int count = static_cast<int>(gates.size());
    for (int node = 0; node < count; ++node) {
        const TruthTable difference = (gates[node].table ^ target) & mask;
        if (difference == 0 || (!exact && difference == mask)) {
            return node;
        }
    }
    const std::vector<int> order = tryingOrder(count);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            for (int k = j + 1; k < count; ++k) {
                const int x = order[i], y = order[j], z = order[k];
                int imm = 0;
                if (functionOf(target, mask, gates[x].table, gates[y].table, gates[z].table, imm)) {
                    gates.push_back({lutTable(imm, gates[x].table, gates[y].table, gates[z].table),
                                     x, y, z, imm});
                    return count;
                }
            }
        }
    }
    return -1;
}

struct Attempt {
    Luts gates;
    int node = -1;
    std::vector<int> path;  // the choices at the splits: input + 6 * kind
};

// Reads a recipe's choices back, one per split.
struct Replay {
    std::string_view path;
    std::size_t next = 0;
    int take() {
        if (next >= path.size()) {
            throw std::runtime_error("a recipe ends before its circuit");
        }
        return path[next++] - 'a';
    }
};

Attempt solve(const Luts& gates, TruthTable target, TruthTable mask, bool exact, unsigned used,
              Replay* replay);

// Step 3 with one choice: the input, and the kind (bit 0: the second node is the difference;
// bit 1: the first node is the one where s = 1).
Attempt split(const Luts& gates, TruthTable target, TruthTable mask, bool exact, unsigned used,
              int choice, Replay* replay) {
    const int s = choice % InputCount;
    const int kind = choice / InputCount;
    const TruthTable select = (kind & 2) != 0 ? ~inputTable(s) : inputTable(s);
    Attempt low = solve(gates, target, mask & ~select, false, used | (1u << s), replay);
    Attempt whole{std::move(low.gates), -1, {choice}};
    whole.path.insert(whole.path.end(), low.path.begin(), low.path.end());
    whole.node = direct(whole.gates, target, mask, exact);
    if (whole.node >= 0) {
        return whole;
    }
    // The second node need not be right where the first already settles the target.
    const TruthTable first = whole.gates[low.node].table;
    TruthTable rest = mask & select;
    for (TruthTable side : {first, ~first}) {
        const TruthTable ones = target & rest & side;
        if (ones == 0 || ones == (rest & side)) {
            rest &= ~side;
        }
    }
    const TruthTable second = (kind & 1) == 0 ? target : target ^ first;
    Attempt high = solve(whole.gates, second, rest, false, used | (1u << s), replay);
    whole.gates = std::move(high.gates);
    whole.path.insert(whole.path.end(), high.path.begin(), high.path.end());
    whole.node = direct(whole.gates, target, mask, exact);  // s and the two at most
    return whole;
}

constexpr int ChoiceCount = 4 * InputCount;

Attempt solve(const Luts& gates, TruthTable target, TruthTable mask, bool exact, unsigned used,
              Replay* replay) {
    Attempt found{gates, -1, {}};
    found.node = direct(found.gates, target, mask, exact);
    if (found.node >= 0) {
        return found;
    }
    if (replay != nullptr) {
        return split(gates, target, mask, exact, used, replay->take(), replay);
    }
    Attempt best;
    for (int choice = 0; choice < ChoiceCount; ++choice) {
        if ((used & (1u << (choice % InputCount))) != 0) {
            continue;
        }
        Attempt whole = split(gates, target, mask, exact, used, choice, nullptr);
        // Seeds from LastTies on take the last of equally small splits, not the first.
        if (best.node < 0 || whole.gates.size() < best.gates.size() ||
            (tieSeed >= LastTies && whole.gates.size() == best.gates.size())) {
            best = std::move(whole);
        }
    }
    return best;
}

struct LutRecipe {
    std::uint32_t seed;  // tieSeed
    std::array<int, OutputCount> order;
    std::string_view path;  // 'a' + each choice
};

struct LutCircuit {
    Luts gates;
    std::array<int, OutputCount> outputs{};
    std::string path;

    int gateCount() const {
        std::vector<bool> needed(gates.size(), false);
        for (int output : outputs) {
            needed[output] = true;
        }
        int count = 0;
        for (int node = static_cast<int>(gates.size()) - 1; node >= InputCount; --node) {
            if (needed[node]) {
                ++count;
                needed[gates[node].a] = needed[gates[node].b] = needed[gates[node].c] = true;
            }
        }
        return count;
    }
};

Luts lutInputs() {
    Luts gates;
    for (int v = 0; v < InputCount; ++v) {
        gates.push_back({inputTable(v), -1, -1, -1, v});
    }
    return gates;
}

LutCircuit buildLuts(int box, const LutRecipe& recipe) {
    tieSeed = recipe.seed;
    LutCircuit circuit{lutInputs(), {}, {}};
    Replay replay{recipe.path};
    for (int bit : recipe.order) {
        Attempt attempt = solve(circuit.gates, outputTable(box, bit), AllOnes, true, 0, &replay);
        circuit.gates = std::move(attempt.gates);
        circuit.outputs[bit] = attempt.node;
    }
    if (replay.next != recipe.path.size()) {
        throw std::runtime_error("a recipe goes on past its circuit");
    }
    return circuit;
}

// The search keeps the `beamWidth` smallest circuits after each output, over every order of
// outputs and the tie seeds firstSeed to endSeed - 1; each output is tried from every first
// split.
constexpr int Beam = 6;
constexpr std::uint32_t Seeds = 6;

LutCircuit searchLuts(int box, std::uint32_t firstSeed, std::uint32_t endSeed, int beamWidth) {
    LutCircuit best;
    int bestCount = -1;
    for (tieSeed = firstSeed; tieSeed < endSeed; ++tieSeed) {
        std::array<int, OutputCount> order{0, 1, 2, 3};
        do {
            std::vector<LutCircuit> beam{{lutInputs(), {}, {}}};
            for (int bit : order) {
                std::vector<std::pair<std::size_t, LutCircuit>> next;
                for (const LutCircuit& circuit : beam) {
                    const TruthTable target = outputTable(box, bit);
                    std::vector<Attempt> attempts;
                    Attempt found{circuit.gates, -1, {}};
                    found.node = direct(found.gates, target, AllOnes, true);
                    if (found.node >= 0) {
                        attempts.push_back(std::move(found));
                    } else {
                        for (int choice = 0; choice < ChoiceCount; ++choice) {
                            attempts.push_back(
                                split(circuit.gates, target, AllOnes, true, 0, choice, nullptr));
                        }
                    }
                    for (Attempt& attempt : attempts) {
                        LutCircuit grown = circuit;
                        grown.gates = std::move(attempt.gates);
                        grown.outputs[bit] = attempt.node;
                        for (int choice : attempt.path) {
                            grown.path += static_cast<char>('a' + choice);
                        }
                        next.emplace_back(grown.gates.size(), std::move(grown));
                    }
                }
                std::stable_sort(next.begin(), next.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                beam.clear();
                for (auto& [size, circuit] : next) {
                    if (static_cast<int>(beam.size()) == beamWidth) {
                        break;
                    }
                    beam.push_back(std::move(circuit));
                }
            }
            const LutCircuit& circuit = beam.front();
            const int count = circuit.gateCount();
            if (bestCount < 0 || count < bestCount) {
                bestCount = count;
                best = circuit;
                best.path = std::to_string(tieSeed) + ":" + std::to_string(order[0]) +
                            std::to_string(order[1]) + std::to_string(order[2]) +
                            std::to_string(order[3]) + ":" + circuit.path;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
    return best;
}

// ---- Three-input gates in two-input operations ----------------------------------------------

// The cheapest formula for each function of three operands a, b and c (as an 8-bit table, bit
// a << 2 | b << 1 | c) in &, |, ^, andNot and ~, one operation each, found by building up
// formulas by cost; it is what a kernel without a three-input gate computes.
struct Formula {
    int cost = -1;
    std::string text;
};

// open p middle q ")".
std::string joined(const char* open, const std::string& p, const char* middle,
                   const std::string& q) {
    std::string text(open);
    text.append(p).append(middle).append(q).append(")");
    return text;
}

std::array<Formula, 256> cheapestFormulas() {
    std::array<Formula, 256> best{};
    const std::array<std::pair<int, const char*>, 3> operands{
        {{0xF0, "a"}, {0xCC, "b"}, {0xAA, "c"}}};
    for (const auto& [table, name] : operands) {
        best[table] = {0, name};
    }
    for (int cost = 1; cost < 12; ++cost) {
        std::array<Formula, 256> found{};
        auto offer = [&](int table, std::string text) {
            if (best[table].cost < 0 && found[table].cost < 0) {
                found[table] = {cost, std::move(text)};
            }
        };
        for (int x = 0; x < 256; ++x) {
            if (best[x].cost == cost - 1) {
                offer(~x & 0xFF, "~" + best[x].text);
            }
            for (int y = 0; y < 256; ++y) {
                if (best[x].cost < 0 || best[y].cost < 0 ||
                    best[x].cost + best[y].cost != cost - 1) {
                    continue;
                }
                const std::string& p = best[x].text;
                const std::string& q = best[y].text;
                offer(x & y, joined("(", p, " & ", q));
                offer(x | y, joined("(", p, " | ", q));
                offer(x ^ y, joined("(", p, " ^ ", q));
                offer(x & ~y & 0xFF, joined("andNot(", p, ", ", q));
            }
        }
        for (int table = 0; table < 256; ++table) {
            if (found[table].cost >= 0) {
                best[table] = found[table];
            }
        }
    }
    return best;
}

// The recipes --search-ternary found (S2's over seeds 6 to 11, the others' over 0 to 5; seeds 0
// to 7 and 1000 to 1001 for all, and a beam of 12 on each one's seed but S4's, found none smaller);
// a plain run builds these.
constexpr std::array<LutRecipe, 8> LutRecipes{{
    {2, {0, 1, 2, 3}, "otedclfidgtk"},     // S1: 27 gates
    {11, {3, 1, 0, 2}, "hipmrhmdxabptd"},  // S2: 25 gates
    {0, {0, 1, 3, 2}, "sibdujevggjqra"},   // S3: 26 gates
    {4, {2, 3, 1, 0}, "rhddgblhdh"},       // S4: 20 gates
    {4, {1, 0, 2, 3}, "wvaarokemdthi"},    // S5: 27 gates
    {1, {0, 2, 3, 1}, "heofqtactpnjg"},    // S6: 26 gates
    {1, {0, 3, 1, 2}, "ihdfqwfokhmitd"},   // S7: 26 gates
    {4, {0, 2, 1, 3}, "mfcbqfgheabchv"},   // S8: 25 gates
}};

std::string hexImmediate(int imm) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return std::string("0x") + Digits[imm >> 4] + Digits[imm & 15];
}

// A live gate as it is written: its operands in the order that puts first one read for the last
// time, if one is (vpternlogq overwrites its first operand, which then needs no copy), and the
// immediate for that order.
struct OrderedLut {
    int node;
    int imm;
    std::array<int, 3> operands;
};

std::vector<OrderedLut> orderedGates(const LutCircuit& circuit) {
    const int count = static_cast<int>(circuit.gates.size());
    std::vector<bool> needed(circuit.gates.size(), false);
    for (int output : circuit.outputs) {
        needed[output] = true;
    }
    std::vector<int> lastRead(circuit.gates.size(), count);
    for (int node = count - 1; node >= InputCount; --node) {
        if (!needed[node]) {
            continue;
        }
        const Lut& gate = circuit.gates[node];
        for (int operand : {gate.a, gate.b, gate.c}) {
            needed[operand] = true;
            if (lastRead[operand] == count &&
                std::find(circuit.outputs.begin(), circuit.outputs.end(), operand) ==
                    circuit.outputs.end()) {
                lastRead[operand] = node;
            }
        }
    }
    std::vector<OrderedLut> ordered;
    for (int node = InputCount; node < count; ++node) {
        if (!needed[node]) {
            continue;
        }
        const Lut& gate = circuit.gates[node];
        const std::array<int, 3> operands{gate.a, gate.b, gate.c};
        std::array<int, 3> order{0, 1, 2};  // order[i]: which operand goes i-th
        for (int position = 0; position < 3; ++position) {
            if (lastRead[operands[position]] == node) {
                std::swap(order[0], order[position]);
                break;
            }
        }
        int imm = 0;
        for (int code = 0; code < 8; ++code) {
            int original = 0;
            for (int position = 0; position < 3; ++position) {
                original |= ((code >> (2 - position)) & 1) << (2 - order[position]);
            }
            imm |= ((gate.imm >> original) & 1) << code;
        }
        ordered.push_back(
            {node, imm, {operands[order[0]], operands[order[1]], operands[order[2]]}});
    }
    return ordered;
}

void writeLutSBox(std::ostream& out, int box, const LutCircuit& circuit) {
    auto name = [](int node) { return (node < InputCount ? "in" : "t") + std::to_string(node); };
    out << "\n// S" << box + 1 << ": " << circuit.gateCount() << " gates.\n"
        << "template <typename Word>\n"
        << "inline void ternarySbox" << box + 1 << "(Word in0, Word in1, Word in2, Word in3, "
        << "Word in4, Word in5,\n"
        << "                         Word& out0, Word& out1, Word& out2, Word& out3) {\n";
    for (const OrderedLut& gate : orderedGates(circuit)) {
        out << "    const Word " << name(gate.node) << " = ternary<" << hexImmediate(gate.imm)
            << ">(" << name(gate.operands[0]) << ", " << name(gate.operands[1]) << ", "
            << name(gate.operands[2]) << ");\n";
    }
    for (int bit = 0; bit < OutputCount; ++bit) {
        out << "    out" << bit << " = " << name(circuit.outputs[bit]) << ";\n";
    }
    out << "}\n";
}

// The three-input circuits and the two-input operations each of their gates takes.
void writeLutCircuits(std::ostream& out) {
    std::vector<LutCircuit> circuits;
    std::vector<bool> used(256, false);
    for (int box = 0; box < 8; ++box) {
        circuits.push_back(buildLuts(box, LutRecipes[box]));
        for (const OrderedLut& gate : orderedGates(circuits.back())) {
            used[gate.imm] = true;
        }
    }
    const std::array<Formula, 256> formulas = cheapestFormulas();
    out << "\n// The gates of the ternarySbox circuits: ternary<Imm>(a, b, c) is the function "
           "whose "
           "value\n"
        << "// for a, b and c is bit (a << 2 | b << 1 | c) of Imm (vpternlogq's immediate), here "
           "in\n"
        << "// two-input operations for a Word without such a gate; a Word type may give its "
           "own.\n"
        << "template <int Imm, typename Word>\n"
        << "inline Word ternary([[maybe_unused]] Word a, [[maybe_unused]] Word b, "
           "[[maybe_unused]] Word c) {\n";
    bool first = true;
    for (int imm = 0; imm < 256; ++imm) {
        if (!used[imm]) {
            continue;
        }
        if (formulas[imm].cost < 0) {
            throw std::runtime_error("a gate with no formula");
        }
        std::string text = formulas[imm].text;
        if (text.front() == '(' && text.back() == ')') {
            text = text.substr(1, text.size() - 2);
        }
        out << (first ? "    if" : "    } else if") << " constexpr (Imm == " << hexImmediate(imm)
            << ") {\n"
            << "        return " << text << ";\n";
        first = false;
    }
    out << "    } else {\n"
        << "        static_assert(Imm < 0, \"no circuit uses this gate\");\n"
        << "    }\n"
        << "}\n\n"
        << "inline constexpr std::array<int, 8> TernarySBoxGateCounts{";
    for (int box = 0; box < 8; ++box) {
        out << (box == 0 ? "" : ", ") << circuits[box].gateCount();
    }
    out << "};\n\n// clang-format off";
    for (int box = 0; box < 8; ++box) {
        writeLutSBox(out, box, circuits[box]);
    }
    out << "// clang-format on\n";
}

void searchTernary(int only, std::uint32_t firstSeed, std::uint32_t endSeed, int beamWidth) {
    for (int box = 0; box < 8; ++box) {
        if (only >= 0 && box != only) {
            continue;
        }
        const LutCircuit circuit = searchLuts(box, firstSeed, endSeed, beamWidth);
        // The path reads seed:order:choices.
        const std::string_view path(circuit.path);
        const std::size_t colon = path.find(':');
        const std::string_view order = path.substr(colon + 1, 4);
        std::cout << "    {" << path.substr(0, colon) << ", {" << order[0] << ", " << order[1]
                  << ", " << order[2] << ", " << order[3] << "}, \"" << path.substr(colon + 6)
                  << "\"},  // S" << box + 1 << ": " << circuit.gateCount() << " gates\n"
                  << std::flush;
    }
}

std::string generate() {
    SharedBuild shared;
    std::vector<Derived> boxes;
    boxes.reserve(8);
    for (int box = 0; box < 8; ++box) {
        boxes.push_back(derive(box, Recipes[box], shared));
    }
    std::ostringstream out;
    out << "// Generated by tools/sbox_circuits/sbox_circuit_generator.cpp from SBoxTable: do not "
           "edit.\n"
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
    out << "// clang-format on\n";
    writeLutCircuits(out);
    out << "\n}  // namespace morvane::circuits\n";
    return out.str();
}

void search(int only) {
    SharedBuild shared;
    for (int box = 0; box < 8; ++box) {
        if (only >= 0 && box != only) {
            continue;
        }
        const Recipe recipe = searchSBox(box, shared);
        const int gates = derive(box, recipe, shared).gateCount();
        std::cout << "    {" << recipe.first << ", " << recipe.second << ", {" << recipe.choices[0]
                  << ", " << recipe.choices[1] << ", " << recipe.choices[2] << ", "
                  << recipe.choices[3] << "}, " << recipe.seed << "},  // S" << box + 1 << ": "
                  << gates << " gates\n"
                  << std::flush;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--search-ternary") {
        // N, then the first tie seed and the end of the range (Seeds of them, or one from a
        // given first), then the beam width.
        const auto number = [&](std::size_t index, int otherwise) {
            return arguments.size() > index ? std::stoi(std::string(arguments[index])) : otherwise;
        };
        const int firstSeed = number(2, 0);
        searchTernary(
            number(1, -1), static_cast<std::uint32_t>(firstSeed),
            static_cast<std::uint32_t>(number(3, firstSeed + (arguments.size() > 2 ? 1 : Seeds))),
            number(4, Beam));
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--search") {
        search(arguments.size() == 2 ? std::stoi(std::string(arguments[1])) : -1);
        return 0;
    }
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
    std::cerr << "usage: sbox_circuit_generator OUTPUT | --check FILE | --search [N] | "
                 "--search-ternary [N [SEED [END [BEAM]]]]\n";
    return 2;
}
