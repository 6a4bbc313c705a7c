#pragma once

// The two-cost weight of the recognizer's lattices: a graph cost and an
// acoustic cost, both negated log probabilities (smaller is better). It lives
// in OpenFst's namespace so that OpenFst's algorithms (ShortestPath and what
// it pulls in) find its operations by argument-dependent lookup.
//
// Semiring: Plus keeps the better weight (smaller total cost, ties broken by
// the smaller graph cost, then the first argument); Times adds componentwise.
// That makes it idempotent, commutative and a path semiring.

#include "base/Logging.h"

#include <fst/arc.h>
#include <fst/util.h>
#include <fst/weight.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace fst {

template <class FloatType> class LatticeWeightTpl
{
public:
    using T = FloatType;
    using ReverseWeight = LatticeWeightTpl;

    LatticeWeightTpl()
        : m_graph_cost(0)
        , m_acoustic_cost(0)
    {
    }
    LatticeWeightTpl(T graph_cost, T acoustic_cost)
        : m_graph_cost(graph_cost)
        , m_acoustic_cost(acoustic_cost)
    {
    }

    T GraphCost() const { return m_graph_cost; }
    T AcousticCost() const { return m_acoustic_cost; }
    void SetGraphCost(T cost) { m_graph_cost = cost; }
    void SetAcousticCost(T cost) { m_acoustic_cost = cost; }
    T TotalCost() const { return m_graph_cost + m_acoustic_cost; }

    static LatticeWeightTpl Zero() { return LatticeWeightTpl(Infinity(), Infinity()); }
    static LatticeWeightTpl One() { return LatticeWeightTpl(0, 0); }
    // Not a member of the semiring: what OpenFst returns on an error.
    static LatticeWeightTpl NoWeight()
    {
        return LatticeWeightTpl(std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN());
    }

    static const std::string& Type()
    {
        static const std::string type("lattice4");
        return type;
    }

    // No NaN or -infinity, and either both components are +infinity or neither.
    bool Member() const
    {
        if (std::isnan(m_graph_cost) || std::isnan(m_acoustic_cost))
            return false;
        if (m_graph_cost == -Infinity() || m_acoustic_cost == -Infinity())
            return false;
        return (m_graph_cost == Infinity()) == (m_acoustic_cost == Infinity());
    }

    LatticeWeightTpl Quantize(float delta = kDelta) const
    {
        const T sum = TotalCost();
        if (std::isnan(sum))
            return LatticeWeightTpl(sum, sum);
        if (sum == -Infinity())
            return LatticeWeightTpl(-Infinity(), -Infinity());
        if (sum == Infinity())
            return LatticeWeightTpl(Infinity(), Infinity());
        return LatticeWeightTpl(std::floor(m_graph_cost / delta + 0.5F) * delta,
            std::floor(m_acoustic_cost / delta + 0.5F) * delta);
    }

    ReverseWeight Reverse() const { return *this; }

    static constexpr uint64 Properties()
    {
        return kLeftSemiring | kRightSemiring | kCommutative | kPath | kIdempotent;
    }

    // Binary form: graph cost, then acoustic cost, each as OpenFst writes a T.
    std::istream& Read(std::istream& strm)
    {
        ReadType(strm, &m_graph_cost);
        ReadType(strm, &m_acoustic_cost);
        return strm;
    }

    std::ostream& Write(std::ostream& strm) const
    {
        WriteType(strm, m_graph_cost);
        WriteType(strm, m_acoustic_cost);
        return strm;
    }

    size_t Hash() const
    {
        // Bit patterns, so equal weights hash equally (0.0 and -0.0 aside,
        // which compare equal and are folded to one).
        const T g = m_graph_cost == 0 ? T(0) : m_graph_cost;
        const T a = m_acoustic_cost == 0 ? T(0) : m_acoustic_cost;
        size_t hg = 0, ha = 0;
        std::memcpy(&hg, &g, sizeof(T) < sizeof(size_t) ? sizeof(T) : sizeof(size_t));
        std::memcpy(&ha, &a, sizeof(T) < sizeof(size_t) ? sizeof(T) : sizeof(size_t));
        return hg * 1000003u ^ (ha + 0x9e3779b97f4a7c15ULL + (hg << 6) + (hg >> 2));
    }

private:
    static constexpr T Infinity() { return std::numeric_limits<T>::infinity(); }

    T m_graph_cost;
    T m_acoustic_cost;
};

using LatticeWeight = LatticeWeightTpl<float>;
using LatticeArc = ArcTpl<LatticeWeight>;

template <class T> inline bool operator==(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2)
{
    return w1.GraphCost() == w2.GraphCost() && w1.AcousticCost() == w2.AcousticCost();
}

template <class T> inline bool operator!=(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2)
{
    return !(w1 == w2);
}

// w1 is strictly better: smaller total cost, or the same total and a smaller
// graph cost.
template <class T> inline bool LatticeWeightLess(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2)
{
    const T s1 = w1.TotalCost();
    const T s2 = w2.TotalCost();
    if (s1 != s2)
        return s1 < s2;
    return w1.GraphCost() < w2.GraphCost();
}

template <class T>
inline LatticeWeightTpl<T> Plus(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2)
{
    return LatticeWeightLess(w2, w1) ? w2 : w1;
}

template <class T>
inline LatticeWeightTpl<T> Times(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2)
{
    return LatticeWeightTpl<T>(w1.GraphCost() + w2.GraphCost(), w1.AcousticCost() + w2.AcousticCost());
}

// The semiring is commutative, so the division type does not matter. A
// result that is not a weight (NaN, -infinity: dividing by Zero()) becomes
// Zero() with a warning; +infinity (dividing Zero()) becomes Zero() quietly.
template <class T>
inline LatticeWeightTpl<T> Divide(
    const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2, DivideType = DIVIDE_ANY)
{
    const T a = w1.GraphCost() - w2.GraphCost();
    const T b = w1.AcousticCost() - w2.AcousticCost();
    const T inf = std::numeric_limits<T>::infinity();
    if (std::isnan(a) || std::isnan(b) || a == -inf || b == -inf) {
        EESEN_WARN("fst::Divide") << "LatticeWeightTpl::Divide, NaN or invalid number produced. "
                                  << "[dividing by zero?]  Returning zero";
        return LatticeWeightTpl<T>::Zero();
    }
    if (a == inf || b == inf)
        return LatticeWeightTpl<T>::Zero();
    return LatticeWeightTpl<T>(a, b);
}

template <class T>
inline bool ApproxEqual(const LatticeWeightTpl<T>& w1, const LatticeWeightTpl<T>& w2, float delta = kDelta)
{
    auto near = [delta](T x, T y) { return x == y || std::fabs(x - y) <= delta; };
    return near(w1.GraphCost(), w2.GraphCost()) && near(w1.AcousticCost(), w2.AcousticCost());
}

namespace lattice_weight_internal {

template <class T> inline void WriteCost(std::ostream& strm, T cost)
{
    if (cost == std::numeric_limits<T>::infinity())
        strm << "Infinity";
    else if (cost == -std::numeric_limits<T>::infinity())
        strm << "-Infinity";
    else if (std::isnan(cost))
        strm << "BadNumber";
    else
        strm << cost;
}

template <class T> inline bool ParseCost(const std::string& text, T* cost)
{
    if (text == "Infinity") {
        *cost = std::numeric_limits<T>::infinity();
        return true;
    }
    if (text == "-Infinity") {
        *cost = -std::numeric_limits<T>::infinity();
        return true;
    }
    if (text == "BadNumber") {
        *cost = std::numeric_limits<T>::quiet_NaN();
        return true;
    }
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return false;
    *cost = static_cast<T>(value);
    return true;
}

} // namespace lattice_weight_internal

// Text form: graph cost, a comma, acoustic cost.
template <class T> inline std::ostream& operator<<(std::ostream& strm, const LatticeWeightTpl<T>& w)
{
    lattice_weight_internal::WriteCost(strm, w.GraphCost());
    strm << ',';
    lattice_weight_internal::WriteCost(strm, w.AcousticCost());
    return strm;
}

template <class T> inline std::istream& operator>>(std::istream& strm, LatticeWeightTpl<T>& w)
{
    std::string text;
    strm >> text;
    const size_t comma = text.find(',');
    T g = 0, a = 0;
    if (comma == std::string::npos || !lattice_weight_internal::ParseCost(text.substr(0, comma), &g)
        || !lattice_weight_internal::ParseCost(text.substr(comma + 1), &a)) {
        strm.setstate(std::ios::failbit);
        return strm;
    }
    w = LatticeWeightTpl<T>(g, a);
    return strm;
}

// NaturalLess of the lattice weight: w1 is strictly better than w2, the same
// order Plus uses.
template <> class NaturalLess<LatticeWeightTpl<float>>
{
public:
    using Weight = LatticeWeightTpl<float>;

    bool operator()(const Weight& w1, const Weight& w2) const { return LatticeWeightLess(w1, w2); }
};

} // namespace fst
