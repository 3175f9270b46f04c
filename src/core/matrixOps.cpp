// Matrix operations of the record: insert/delete, arithmetic with numbers,
// arrays and other data, normalisation, baseline subtraction, split and
// concatenate, differences, running sums, reversal, average subtraction and
// reference deconvolution.
#include "fft.h"
#include "stacking.h"
#include "opsSupport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tarvik {

using ops::dimText;
using ops::guardShapes;

namespace {

// ---- operands of the arithmetic -------------------------------------------

enum class Arith { Add, Subtract, Multiply, Divide };

// Holds one operand of the arithmetic. `kind` says which member is used: `number` with
// `numberText` for Number, `array` for Array, `hyper` for Hyper. The others stay default. Only a
// Number puts its value into the history line.
struct Operand {
    enum class Kind { Number, Array, Hyper } kind = Kind::Number;
    cplx number{};
    std::string numberText;  // the number form of the history line
    NDArray array;
    HComplexData hyper;
};

// Booleans, 64-bit integers, doubles and complex values count as numbers. Every other value goes
// to the array or data paths.
bool isScalarValue(const Value& v) {
    return v.is<bool>() || v.is<std::int64_t>() || v.is<double>() || v.is<cplx>();
}

cplx scalarOf(const Value& v) {
    if (v.is<cplx>()) return v.as<cplx>();
    return {v.toDouble(), 0.0};
}

// A number array from an array value or a flat list/tuple of numbers.
NDArray arrayOf(const Value& v) {
    // An array value keeps its own shape and values. Only an object-dtype array is refused.
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        if (a.dtype == Dtype::Object) throw SpectrumException("The operand is not a number array");
        return a.values;
    }
    // A list or tuple must be flat: each item has to be a scalar, so nested lists are refused. The
    // result is one-dimensional, and an empty list gives an empty array.
    const std::vector<Value>* items = nullptr;
    if (v.is<List>()) items = &v.as<List>().items;
    if (v.is<Tuple>()) items = &v.as<Tuple>().items;
    if (!items) throw SpectrumException("The operand is not a number, an array or data");
    std::vector<cplx> vals;
    for (const Value& x : *items) {
        if (!isScalarValue(x)) throw SpectrumException("The operand is not a number array");
        vals.push_back(scalarOf(x));
    }
    return NDArray::vector(std::move(vals));
}

// The operand after the conversions of the arithmetic: a one-element array
// is a number; an array given with an axis gets length-1 axes after it
// (counted in the selected region), so it applies along that axis.
Operand makeOperand(const Spectrum& s, const Value& v, std::optional<std::size_t> axis, const Selection& select) {
    // Starts as a Number. Scalars return at once, with their history text made by valueText.
    Operand o;
    if (isScalarValue(v)) {
        o.number = scalarOf(v);
        o.numberText = valueText(v);
        return o;
    }
    // Data operands are used whole, so the axis and selection play no part in their shape. Data
    // with zero components is refused.
    if (v.is<HComplexData>()) {
        o.kind = Operand::Kind::Hyper;
        o.hyper = v.as<HComplexData>();
        if (o.hyper.components() == 0) throw SpectrumException("The operand holds no data");
        return o;
    }
    NDArray a = arrayOf(v);
    // A one-element array collapses to a number whatever its shape. For example, [3+0j] becomes
    // the number 3 with realText "3"-style text, while [1+2j] stays complex and uses complexText.
    if (a.size() == 1) {
        const cplx z = a[0];
        o.number = z.imag() == 0.0 ? cplx(z.real(), 0.0) : z;
        o.numberText = z.imag() == 0.0 ? realText(z.real()) : complexText(z);
        return o;
    }
    o.kind = Operand::Kind::Array;
    // Reshapes an array given with an axis so it broadcasts along that axis. On 3-D data with axis
    // 0 and a whole selection, shape (n) becomes (n,1,1). Axes the selection does not keep as a
    // Slice add no 1, so an index at axis 2 gives (n,1).
    if (axis) {
        const std::size_t n = s.ndim();
        auto kept = [&](std::size_t ax) { return ax >= select.size() || std::holds_alternative<Slice>(select[ax]); };
        // The operand's own axis must survive the selection, otherwise there is nothing in the
        // region for it to run along.
        if (!kept(*axis)) throw SpectrumException("The selection does not keep dimension " + dimText(*axis));
        Shape shape = a.shape();
        for (std::size_t ax = *axis + 1; ax < n; ++ax)
            if (kept(ax)) shape.push_back(1);
        a = a.reshape(shape);
    }
    o.array = std::move(a);
    return o;
}

// A complex value is finite only when both its real and imaginary parts are finite.
bool finite(cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

bool allFinite(const HComplexData& d) {
    return std::all_of(d.data.begin(), d.data.end(), [](const NDArray& a) { return a.allFinite(); });
}

// The operand as a whole is finite when every stored value of it is finite.
bool operandFinite(const Operand& o) {
    switch (o.kind) {
    case Operand::Kind::Number: return finite(o.number);
    case Operand::Kind::Array: return o.array.allFinite();
    case Operand::Kind::Hyper: return allFinite(o.hyper);
    }
    return false;
}

// Checks for an exact complex zero only; tiny values count as nonzero.
bool hasZero(const NDArray& a) {
    return std::any_of(a.values().begin(), a.values().end(), [](cplx z) { return z == cplx(0.0, 0.0); });
}

// Multiplying by the operand can be undone by dividing (and the reverse)
// only when it is finite and has an inverse everywhere.
bool operandInvertible(const Operand& o) {
    // A non-finite operand can never be taken back, so it fails before any kind-specific test.
    if (!operandFinite(o)) return false;
    switch (o.kind) {
    // A nonzero number can still fail here. For example, 1e-320 is nonzero, but 1/1e-320 overflows
    // to infinity.
    case Operand::Kind::Number: return o.number != cplx(0.0, 0.0) && finite(cplx(1.0) / o.number);
    // An array must have no zeros, and every element-wise reciprocal 1/a must be finite.
    case Operand::Kind::Array: return !hasZero(o.array) && NDArray::binary(NDArray::scalar(1.0), o.array, std::divides<cplx>()).allFinite();
    case Operand::Kind::Hyper: {
        // A single component is tested like an array. With several components, the test divides an
        // all-ones data object by the operand and needs every component of the result to be
        // finite.
        if (o.hyper.components() == 1) return !hasZero(o.hyper.data[0]) && (NDArray::scalar(1.0) / o.hyper.data[0]).allFinite();
        const HComplexData one(NDArray(o.hyper.shape(), cplx(1.0, 0.0)));
        return allFinite(one / o.hyper);
    }
    }
    return false;
}

// Applies one of the four operations with the operators of HComplexData, so broadcasting follows
// those operators. The final return is only reached after the switches, with the region unchanged.
HComplexData combine(const HComplexData& region, const Operand& o, Arith op) {
    switch (o.kind) {
    case Operand::Kind::Number:
        switch (op) {
        case Arith::Add: return region + o.number;
        case Arith::Subtract: return region - o.number;
        case Arith::Multiply: return region * o.number;
        case Arith::Divide: return region / o.number;
        }
        break;
    case Operand::Kind::Array:
        switch (op) {
        case Arith::Add: return region + o.array;
        case Arith::Subtract: return region - o.array;
        case Arith::Multiply: return region * o.array;
        case Arith::Divide: return region / o.array;
        }
        break;
    case Operand::Kind::Hyper:
        switch (op) {
        case Arith::Add: return region + o.hyper;
        case Arith::Subtract: return region - o.hyper;
        case Arith::Multiply: return region * o.hyper;
        case Arith::Divide: return region / o.hyper;
        }
        break;
    }
    return region;
}

// The data with `region` (the selected part after the operation) written back.
HComplexData writeBack(const HComplexData& data, const Selection& select, const HComplexData& region) {
    // With a whole selection the region already is the full result, so no copy of the old data is
    // made.
    if (ops::isWhole(select)) return region;
    HComplexData out = data;
    out.set(select, region);
    return out;
}

// Checks the axis and selection and converts the operand. It then computes the new data under
// guardShapes, where shape errors get the "Shapes do not match: " prefix. Finally it writes the
// history line and picks an undo or redo before handing everything to applyOperation.
void arithmetic(Spectrum& s, Arith op, const Value& v, std::optional<long long> axisIn, const Selection& select) {
    std::optional<std::size_t> axis;
    // checkAxis turns the recorded axis (possibly negative) into an index, which is what
    // makeOperand needs.
    if (axisIn) axis = s.checkAxis(*axisIn);
    ops::checkSelection(s, select);
    const Operand o = makeOperand(s, v, axis, select);

    const HComplexData newData = guardShapes([&] {
        const HComplexData region = ops::isWhole(select) ? s.data : s.data.get(select);
        HComplexData result = combine(region, o, op);
        // Catches operands whose broadcast result grows past the region. For example, a (2,4)
        // array added to a region of shape (4) would give (2,4) and is refused.
        if (result.shape() != region.shape())
            throw SpectrumException("The shape of the operand does not match the selected data");
        return writeBack(s.data, select, result);
    }, "Shapes do not match: ");

    // A Number shows its value in the line; arrays and data are only described.
    const std::string S = ops::selectText(select);
    const bool number = o.kind == Operand::Kind::Number;
    std::string line;
    switch (op) {
    case Arith::Add: line = number ? "Added " + o.numberText + " to data[" + S + "]" : "Added to data[" + S + "]"; break;
    case Arith::Subtract:
        line = number ? "Subtracted " + o.numberText + " from data[" + S + "]" : "Subtracted from data[" + S + "]";
        break;
    case Arith::Multiply: line = "Multiplied data[" + S + "]" + (number ? " with " + o.numberText : ""); break;
    case Arith::Divide: line = "Divided data[" + S + "]" + (number ? " with " + o.numberText : ""); break;
    }

    // An inverse only where it undoes the change: masks that match and an
    // operand that can be taken back (finite, and without zeros for * and /).
    bool exact = o.kind != Operand::Kind::Hyper || o.hyper.hyper == s.data.hyper;
    exact = exact && (op == Arith::Add || op == Arith::Subtract ? operandFinite(o) : operandInvertible(o));

    // Stores the value as given, not the converted Operand, so a replay goes through the same
    // conversion and checks.
    const Value arg = v;
    // The stored axis is the normalised non-negative index, or nothing when no axis was given.
    const std::optional<long long> ax = axis ? std::optional<long long>(static_cast<long long>(*axis)) : std::nullopt;
    // Builds a callable that runs one of the public methods. An undo or redo therefore goes
    // through arithmetic again and records its own history line.
    auto call = [](Arith which) {
        return [which](Spectrum& r, const Value& a, std::optional<long long> x, const Selection& sel) {
            switch (which) {
            case Arith::Add: r.add(a, x, sel); break;
            case Arith::Subtract: r.subtract(a, x, sel); break;
            case Arith::Multiply: r.multiply(a, x, sel); break;
            case Arith::Divide: r.divide(a, x, sel); break;
            }
        };
    };
    // Indexed by the enum's order Add, Subtract, Multiply, Divide. For example, Multiply (index 2)
    // maps to Divide. Reordering the enum would break this table.
    static constexpr Arith opposite[] = {Arith::Subtract, Arith::Add, Arith::Divide, Arith::Multiply};
    // Exactly one of the two is filled: an inverse running the opposite operation, or a redo
    // repeating this one. The other stays empty.
    UndoStep inverse, redo;
    if (exact) {
        inverse = [f = call(opposite[static_cast<int>(op)]), arg, ax, select](Spectrum& r) { f(r, arg, ax, select); };
    } else {
        redo = [f = call(op), arg, ax, select](Spectrum& r) { f(r, arg, ax, select); };
    }
    // newData is const here, so the record gets a copy of it rather than a move.
    s.applyOperation([&newData](Spectrum& r) { r.data = newData; }, line, std::move(inverse), std::move(redo));
}

// Data values pass through unchanged. Arrays and number lists are wrapped as data with a single
// component, and a scalar makes arrayOf throw.
Value valueOfData(const Value& v) {
    if (v.is<HComplexData>()) return v;
    return Value(HComplexData(arrayOf(v)));
}

// Takes out a block that insert put in, restoring the coordinates the axis
// had before; its own inverse puts the block back.
void uninsert(Spectrum& s, std::size_t pos, std::size_t count, std::size_t axis, std::vector<double> oldX,
              Value block, long long insertPos) {
    // Builds the consecutive positions pos to pos+count−1, which are exactly the points insert put
    // in.
    std::vector<long long> idx;
    for (std::size_t i = 0; i < count; ++i) idx.push_back(static_cast<long long>(pos + i));
    HComplexData newData = guardShapes([&] { return s.data.erase(idx, axis); });
    const std::string line = "Removed " + std::to_string(count) + " datapoints from dimension " + dimText(axis) +
                             " at position " + valueText(Value(Value::intArray(idx)));
    const auto ax = static_cast<long long>(axis);
    // The inverse inserts the same block again at the position as first given (possibly negative).
    // No redo is recorded.
    s.applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            // The old coordinates come back only if their length matches the shortened axis. An
            // empty oldX, as stackRecords passes, falls through to default coordinates.
            if (oldX.size() == r.data.shape()[axis]) r.xaxArray[axis] = std::move(oldX);
            else r.resetXax(ax);
        },
        line, [block, insertPos, ax](Spectrum& r) { r.insert(block, insertPos, ax); }, nullptr);
}

// The position appears as given, so a negative position stays negative in the text.
std::string insertLine(std::size_t count, std::size_t axis, long long pos) {
    return "Inserted " + std::to_string(count) + " datapoints in dimension " + dimText(axis) + " at position " +
           std::to_string(pos);
}

}  // namespace

// ---- insert and delete -------------------------------------------------------

void Spectrum::insert(const Value& v, long long pos, long long axisIn) {
    // Inserts a data block along one axis at a position. It checks the block's dimensions and the
    // position, records the history line, and picks an undo or redo by whether the hyper masks
    // match.
    const std::size_t axis = checkAxis(axisIn);
    // A plain number has no extent along the axis, so it is refused before any conversion.
    if (isScalarValue(v)) throw SpectrumException("The inserted data must be an array");
    // Kept as a Value so the undo and redo steps can replay insert with exactly this input.
    const Value blockValue = valueOfData(v);
    HComplexData block = blockValue.as<HComplexData>();
    if (block.components() == 0) throw SpectrumException("The inserted data holds no values");
    // A block one dimension short counts as one slice. For example, data (4,8) with axis 0 and a
    // block (8) becomes (1,8).
    if (block.ndim() + 1 == ndim()) block = block.expand_dims(axis);  // one slice
    if (block.ndim() != ndim()) throw SpectrumException("The inserted data does not match the dimensions of the data");
    // Every axis except the insertion axis must match the data exactly, because no broadcasting
    // takes place here.
    for (std::size_t a = 0; a < ndim(); ++a)
        if (a != axis && block.shape()[a] != shape()[a])
            throw SpectrumException("The inserted data does not match the dimensions of the data");
    const std::size_t count = block.shape()[axis];
    if (count == 0) throw SpectrumException("The inserted data holds no values");
    const auto len = static_cast<long long>(shape()[axis]);
    // Negative positions count from the end, and p equal to len appends. With len 5, pos −1 gives
    // p 4 (before the last point), and pos 5 appends.
    const long long p = pos < 0 ? pos + len : pos;
    if (p < 0 || p > len) throw SpectrumException("Position is not within the data");
    HComplexData newData = guardShapes([&] { return data.insert(static_cast<std::size_t>(p), block, axis); });

    const std::string line = insertLine(count, axis, pos);
    const auto ax = static_cast<long long>(axis);
    UndoStep inverse, redo;
    // uninsert can only restore the data when the block has the record's hyper mask. Otherwise
    // just a redo is kept.
    if (block.hyper == data.hyper) {
        // Captures the normalised p for erasing and the given pos for reinserting. It also copies
        // the coordinates from before the insert.
        inverse = [p = static_cast<std::size_t>(p), count, axis, oldX = xaxArray[axis], blockValue, pos](Spectrum& r) {
            uninsert(r, p, count, axis, oldX, blockValue, pos);
        };
    } else {
        redo = [blockValue, pos, ax](Spectrum& r) { r.insert(blockValue, pos, ax); };
    }
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            // The axis length has changed, so user-set coordinates of this axis are dropped.
            r.resetXax(ax);
        },
        line, std::move(inverse), std::move(redo));
}

// Stacks other records after this one along a new first axis, with one history line and undo step
// per added record. Everything is done on a copy, so if any check or insert throws, `s` is left
// unchanged.
void stackRecords(Spectrum& s, const std::vector<const HComplexData*>& others) {
    Spectrum work = s;  // all or nothing
    // Splitting into one section gives a new leading axis of length 1 and records its own history
    // line and undo.
    work.split(1, -1);
    std::vector<HComplexData> blocks;
    blocks.reserve(others.size());
    bool sameLayout = true;
    for (const HComplexData* other : others) {
        // Each record gets the same leading length-1 axis, so its shape must then equal the
        // working copy's shape exactly.
        HComplexData block = other->expand_dims(0);
        block.insertDim(0);
        if (block.components() == 0 || block.shape() != work.shape())
            throw SpectrumException("The inserted data does not match the dimensions of the data");
        // The single-pass join below needs every record to share the working copy's hyper mask.
        sameLayout = sameLayout && block.hyper == work.data.hyper;
        blocks.push_back(std::move(block));
    }
    // With a mixed layout, each record goes through insert at the current end of the first axis,
    // so each gets insert's own undo or redo.
    if (!sameLayout) {
        // a record of another layout is undone by a snapshot of the state
        // before it, so every insert is made one by one
        for (HComplexData& block : blocks)
            work.insert(Value(std::move(block)), static_cast<long long>(work.data.shape()[0]), 0);
        s = std::move(work);
        return;
    }
    // One pass over the data, then one history line and undo step per record
    // exactly as an insert at the end of the first axis makes them.
    HComplexData joined = guardShapes([&] {
        HComplexData out;
        out.hyper = work.data.hyper;
        for (std::size_t c = 0; c < work.data.data.size(); ++c) {
            std::vector<NDArray> parts;
            parts.reserve(blocks.size() + 1);
            parts.push_back(work.data.data[c]);
            for (const HComplexData& block : blocks) parts.push_back(block.data[c]);
            out.data.push_back(NDArray::concatenate(parts, 0));
        }
        return out;
    });
    // The original data sits at position 0, so record i ends up at position i+1.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t p = i + 1;
        const bool last = i + 1 == blocks.size();
        // joined already holds the stacked data, so each block can be moved into the value its
        // undo needs.
        const Value blockValue(std::move(blocks[i]));
        // the default coordinates the undo would restore are recomputed by it
        UndoStep inverse = [p, blockValue](Spectrum& r) {
            uninsert(r, p, 1, 0, {}, blockValue, static_cast<long long>(p));
        };
        work.applyOperation(
            [&](Spectrum& r) {
                // Only the last of these operations replaces the data; the earlier ones only add
                // their line and undo step. Undoing in reverse order removes positions k, k−1, …,
                // 1 in turn.
                if (!last) return;
                r.data = std::move(joined);
                r.resetXax(0);
            },
            insertLine(1, 0, static_cast<long long>(p)), std::move(inverse), nullptr);
    }
    // The work is only committed after every step has succeeded.
    s = std::move(work);
}

// Deletes points along one axis. It normalises and merges the positions, keeps at least one point,
// and drops the matching coordinates. It keeps a redo but no inverse.
void Spectrum::delete_(const Value& pos, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const std::vector<long long> given = ops::indexList(pos, "Positions");
    if (given.empty()) throw SpectrumException("No positions to delete");
    const std::size_t len = shape()[axis];
    std::set<std::size_t> drop;
    for (long long i : given) {
        // Negative positions count from the end, and duplicates merge in the set. With len 5,
        // positions [1, −4] both map to 1, so the line reports 1 point removed.
        const long long j = i < 0 ? i + static_cast<long long>(len) : i;
        if (j < 0 || j >= static_cast<long long>(len)) throw SpectrumException("Positions are not within the data");
        drop.insert(static_cast<std::size_t>(j));
    }
    // At least one point must remain along the axis.
    if (drop.size() >= len) throw SpectrumException("Cannot delete all data");
    // The set yields the positions sorted ascending and unique for erase.
    std::vector<long long> idx(drop.begin(), drop.end());
    HComplexData newData = guardShapes([&] { return data.erase(idx, axis); });
    std::vector<double> newX;
    // Unlike insert, the coordinates of the remaining points are kept, including user-set ones.
    for (std::size_t k = 0; k < xaxArray[axis].size(); ++k)
        if (!drop.count(k)) newX.push_back(xaxArray[axis][k]);

    const std::string line = "Removed " + std::to_string(drop.size()) + " datapoints from dimension " + dimText(axis) +
                             " at position " + valueText(pos);
    const auto ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            r.xaxArray[axis] = std::move(newX);
        },
        line, nullptr, [pos, ax](Spectrum& r) { r.delete_(pos, ax); });
}

// ---- arithmetic ----------------------------------------------------------------

void Spectrum::add(const Value& v, std::optional<long long> axis, const Selection& select) {
    // All four operations go through arithmetic with their own Arith value. That is where the
    // operand conversion, history line and undo choice happen.
    arithmetic(*this, Arith::Add, v, axis, select);
}

void Spectrum::subtract(const Value& v, std::optional<long long> axis, const Selection& select) {
    arithmetic(*this, Arith::Subtract, v, axis, select);
}

void Spectrum::multiply(const Value& v, std::optional<long long> axis, const Selection& select) {
    arithmetic(*this, Arith::Multiply, v, axis, select);
}

void Spectrum::divide(const Value& v, std::optional<long long> axis, const Selection& select) {
    arithmetic(*this, Arith::Divide, v, axis, select);
}

// Multiplies the selected region by mult·scale. The type only picks the word for the history line,
// and the axis is only checked and named in it.
void Spectrum::normalize(double mult, double scale, int type, long long axisIn, const Selection& select) {
    const std::size_t axis = checkAxis(axisIn);
    // Indexed by type, which is checked to lie in 0–2 just below.
    static const char* const kinds[] = {"integral", "maximum", "minimum"};
    if (type < 0 || type > 2) throw SpectrumException("Normalize: unknown normalisation type");
    // Selection errors are rethrown with the "Normalize: " prefix, so messages name the operation.
    try {
        ops::checkSelection(*this, select);
    } catch (const SpectrumException& e) {
        throw SpectrumException(std::string("Normalize: ") + e.what());
    }
    const double factor = mult * scale;
    HComplexData newData = guardShapes([&] {
        const HComplexData region = ops::isWhole(select) ? data : data.get(select);
        return writeBack(data, select, region * cplx(factor, 0.0));
    }, "Normalize: ");
    const std::string line = std::string("Normalized ") + kinds[type] + " of dimension " + dimText(axis) + " of data[" +
                             ops::selectText(select) + "] to " + realText(scale);
    // A factor can be undone only if it is finite, nonzero and has a finite reciprocal. For
    // example, mult 1e-310 has an infinite reciprocal, so a redo is kept instead.
    auto usable = [](double x) { return std::isfinite(x) && x != 0.0 && std::isfinite(1.0 / x); };
    const bool exact = usable(mult) && usable(scale) && usable(factor);
    const auto ax = static_cast<long long>(axis);
    UndoStep inverse, redo;
    if (exact)
        inverse = [mult, scale, type, ax, select](Spectrum& r) { r.normalize(1.0 / mult, 1.0 / scale, type, ax, select); };
    else
        redo = [mult, scale, type, ax, select](Spectrum& r) { r.normalize(mult, scale, type, ax, select); };
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, line, std::move(inverse), std::move(redo));
}

void Spectrum::baselineCorrection(const std::vector<double>& baseline, long long axisIn, const Selection& select) {
    const std::size_t axis = checkAxis(axisIn);
    // The length is checked against the whole axis. If the selection shortens this axis, the shape
    // check below fails.
    if (baseline.size() != shape()[axis])
        throw SpectrumException("Length of the baseline does not match length of the data");
    ops::checkSelection(*this, select);
    // The baseline becomes a real array operand, reshaped so it runs along the axis inside the
    // selected region.
    const Operand o = makeOperand(*this, Value(Value::realArray(baseline)), axis, select);
    HComplexData newData = guardShapes([&] {
        const HComplexData region = ops::isWhole(select) ? data : data.get(select);
        // a one-point axis makes the baseline a number: subtract it as such
        HComplexData result = combine(region, o, Arith::Subtract);
        if (result.shape() != region.shape())
            throw SpectrumException("The shape of the baseline does not match the selected data");
        return writeBack(data, select, result);
    }, "Shapes do not match: ");
    std::string line = "Baseline corrected dimension " + dimText(axis);
    if (!ops::isWhole(select)) line += " with slice " + selectionText(select);
    // Finite baselines are undone by subtracting the negated baseline, which adds it back. Any
    // non-finite value leaves only a redo.
    const bool exact = std::all_of(baseline.begin(), baseline.end(), [](double x) { return std::isfinite(x); });
    const auto ax = static_cast<long long>(axis);
    UndoStep inverse, redo;
    if (exact) {
        std::vector<double> neg(baseline.size());
        std::transform(baseline.begin(), baseline.end(), neg.begin(), [](double x) { return -x; });
        inverse = [neg = std::move(neg), ax, select](Spectrum& r) { r.baselineCorrection(neg, ax, select); };
    } else {
        redo = [baseline, ax, select](Spectrum& r) { r.baselineCorrection(baseline, ax, select); };
    }
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, line, std::move(inverse), std::move(redo));
}

// ---- split and concatenate ---------------------------------------------------------

void Spectrum::split(long long sections, long long axisIn) {
    // Splits one axis into equal sections placed along a new first axis, so every existing axis
    // moves up by one. The inverse concatenates them again.
    const std::size_t axis = checkAxis(axisIn);
    const std::size_t len = shape()[axis];
    // For example, a length of 12 into 3 sections is accepted, while a length of 10 into 3 is
    // refused.
    if (sections < 1) throw SpectrumException("The number of sections must be at least 1");
    if (len % static_cast<std::size_t>(sections) != 0)
        throw SpectrumException("The number of sections does not divide the length of dimension " + dimText(axis));
    // Once the new leading axis is inserted, the axis that was `axis` becomes axis+1 in the
    // result.
    HComplexData newData = guardShapes([&] { return data.split(static_cast<std::size_t>(sections), axis); });
    newData.insertDim(0);
    const std::string line =
        "Split dimension " + dimText(axis) + " into " + std::to_string(sections) + " sections";
    const auto ax = static_cast<long long>(axis);
    // concatenating recomputes the coordinates; the old ones come back with it
    UndoStep inverse = [ax, oldX = xaxArray](Spectrum& r) {
        r.concatenate(ax);
        bool fits = oldX.size() == r.ndim();
        for (std::size_t a = 0; fits && a < oldX.size(); ++a) fits = oldX[a].size() == r.shape()[a];
        if (fits) r.xaxArray = oldX;
    };
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            // The new first axis takes its acquisition values from the axis that was split.
            r.freq.insert(r.freq.begin(), r.freq[axis]);
            r.sw.insert(r.sw.begin(), r.sw[axis]);
            r.spec.insert(r.spec.begin(), r.spec[axis]);
            r.wholeEcho.insert(r.wholeEcho.begin(), static_cast<bool>(r.wholeEcho[axis]));
            r.ref.insert(r.ref.begin(), r.ref[axis]);
            // Starts with empty coordinates for the new axis, then gives both it and the shortened
            // split axis (now ax+1) default coordinates.
            r.xaxArray.insert(r.xaxArray.begin(), std::vector<double>{});
            r.resetXax(0);
            r.resetXax(ax + 1);
        },
        line, std::move(inverse), nullptr);
}

// Merges the first axis into another one and removes it. The axis is counted among the dimensions
// left after the merge.
void Spectrum::concatenate(long long axisIn) {
    if (ndim() < 2) throw SpectrumException("Concatenation needs data with at least two dimensions");
    const long long nOut = static_cast<long long>(ndim()) - 1;
    // For example, 3-D data gives nOut 2, so axisIn −1 becomes a=1, which joins axis 0 into
    // current axis 2 (target a+1).
    const long long a = axisIn < 0 ? axisIn + nOut : axisIn;
    if (a < 0 || a >= nOut) throw AxisError("Not a valid axis for Spectrum");
    const auto axis = static_cast<std::size_t>(a);
    // The length of the first axis is kept as the section count for the split inverse.
    const std::size_t L0 = shape()[0];
    const bool hyper0 = data.isHyperComplex(0);
    HComplexData newData = guardShapes([&] { return data.concatenate(axis); });
    newData.removeDim(0);

    // split(L0) gives the data back exactly when axis 0 had no unit of its
    // own and the same acquisition values as the axis it joins
    const std::size_t target = axis + 1;
    // If the first axis was hypercomplex or had other acquisition values than the target axis,
    // splitting would not restore the record. Then only a redo is kept.
    const bool exact = !hyper0 && freq[0] == freq[target] && sw[0] == sw[target] && spec[0] == spec[target] &&
                       wholeEcho[0] == wholeEcho[target] && ref[0] == ref[target];
    const std::string line = "Concatenated dimension " + dimText(axis);
    UndoStep inverse, redo;
    if (exact) {
        // The split inverse runs on the same axis a. The saved coordinates come back only if every
        // axis length fits.
        inverse = [L0, a, oldX = xaxArray](Spectrum& r) {
            r.split(static_cast<long long>(L0), a);
            bool fits = oldX.size() == r.ndim();
            for (std::size_t k = 0; fits && k < oldX.size(); ++k) fits = oldX[k].size() == r.shape()[k];
            if (fits) r.xaxArray = oldX;
        };
    } else {
        redo = [a](Spectrum& r) { r.concatenate(a); };
    }
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            // The first axis's acquisition values and coordinates are dropped; the joined axis
            // keeps its own.
            r.freq.erase(r.freq.begin());
            r.sw.erase(r.sw.begin());
            r.spec.erase(r.spec.begin());
            r.wholeEcho.erase(r.wholeEcho.begin());
            r.ref.erase(r.ref.begin());
            r.xaxArray.erase(r.xaxArray.begin());
            // the other axes keep their (possibly user-set) coordinates
            r.resetXax(a);
        },
        line, std::move(inverse), std::move(redo));
}

// ---- differences, running sums, reversal ---------------------------------------------

void Spectrum::diff(long long axisIn) {
    // Replaces the data along an axis by the differences of neighbouring points, which shortens
    // that axis, so its coordinates are reset. At least two points are needed, and only a redo is
    // recorded.
    const std::size_t axis = checkAxis(axisIn);
    if (shape()[axis] < 2)
        throw SpectrumException("Differences need at least two points in dimension " + dimText(axis));
    HComplexData newData = guardShapes([&] { return data.diff(axis); });
    const auto ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            r.resetXax(ax);
        },
        "Differences over dimension " + dimText(axis), nullptr, [ax](Spectrum& r) { r.diff(ax); });
}

// The running sum keeps the axis length, so coordinates stay as they are. There is no inverse,
// only a redo.
void Spectrum::cumsum(long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    HComplexData newData = guardShapes([&] { return data.cumsum(axis); });
    const auto ax = static_cast<long long>(axis);
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, "Cumulative sum over dimension " + dimText(axis),
                   nullptr, [ax](Spectrum& r) { r.cumsum(ax); });
}

// Reverses the data along one axis using a slice with step −1 over every other axis's full range.
// Flipping twice restores the data, so the operation is its own inverse. Coordinates are left
// unchanged.
void Spectrum::flipLR(long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    Key key(ndim(), Slice{});
    key[axis] = Slice{std::nullopt, std::nullopt, -1};
    HComplexData newData = data.get(key);
    const auto ax = static_cast<long long>(axis);
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, "Flipped dimension " + dimText(axis),
                   [ax](Spectrum& r) { r.flipLR(ax); }, nullptr);
}

// ---- average subtraction and reference deconvolution ----------------------------------

void Spectrum::subtractAvg(long long pos1, long long pos2, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const auto [lo, hi] = ops::checkRegion(pos1, pos2, shape()[axis]);
    // Keeping the averaged axis with length 1 lets the averages broadcast over every point of it.
    // For example, 100 points with region 0–10 subtract the mean of those points from all 100.
    const HComplexData averages = data.get(ops::axisRange(ndim(), axis, lo, hi)).mean(axis, true);
    HComplexData newData = guardShapes([&] { return data - averages; });
    const std::string line = "Subtracted average determined between " + std::to_string(pos1) + " and " +
                             std::to_string(pos2) + " of dimension " + dimText(axis);
    const auto ax = static_cast<long long>(axis);
    UndoStep inverse, redo;
    // The inverse adds the averages back over the whole data, with no axis or selection.
    if (allFinite(averages))
        inverse = [averages](Spectrum& r) { r.add(Value(averages)); };
    else
        redo = [pos1, pos2, ax](Spectrum& r) { r.subtractAvg(pos1, pos2, ax); };
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, line, std::move(inverse), std::move(redo));
}

// Reference deconvolution. It builds a correction from a reference spectrum and an ideal line with
// broadening lb, then multiplies it into the data in the time domain.
void Spectrum::fiddle(const std::vector<double>& refSpec, double lb, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const std::size_t n = shape()[axis];
    // The reference must be as long as the axis, finite, and not all zero.
    if (refSpec.size() != n) throw SpectrumException("Reference FID does not have the correct length");
    if (!std::isfinite(lb) || !std::all_of(refSpec.begin(), refSpec.end(), [](double x) { return std::isfinite(x); }))
        throw SpectrumException("Reference deconvolution needs finite values");
    if (std::all_of(refSpec.begin(), refSpec.end(), [](double x) { return x == 0.0; }))
        throw SpectrumException("The reference spectrum holds no signal");

    // back to FFT order; the peak position sets the frequency of the ideal line
    std::vector<cplx> R(n);
    // Undoes the centring of the spectrum: R[k] = refSpec[(k+n/2) mod n]. For n=4, R is
    // refSpec[2], [3], [0], [1].
    for (std::size_t k = 0; k < n; ++k) R[k] = refSpec[(k + n / 2) % n];
    // The index of the largest real part in this order. On ties the first one wins.
    std::size_t p = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (R[k].real() > R[p].real()) p = k;
    std::vector<cplx> corr = R;  // becomes the reference FID, then the correction
    fft::transformLine(corr, true);
    const double pi = std::numbers::pi;
    std::vector<cplx> ideal(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double jd = static_cast<double>(j);
        double h = 0.0;
        // Weights of an analytic signal. j=0 gets 1, the positive-frequency points get 2, and for
        // even n the point n/2 gets 1, with the rest 0. For n=4, h is 1, 2, 1, 0.
        if (j == 0) h = 1.0;
        else if (n % 2 == 0) h = j < n / 2 ? 2.0 : (j == n / 2 ? 1.0 : 0.0);
        else h = j <= (n - 1) / 2 ? 2.0 : 0.0;
        // An ideal line decaying as exp(−π·lb·t) with t = j/sw, oscillating at frequency bin p of
        // the reference peak.
        ideal[j] = std::exp(cplx(-pi * lb * jd / sw[axis], 2.0 * pi * static_cast<double>(p) * jd / static_cast<double>(n))) * h;
    }
    // ideal[0] is exp(0)·1 = 1, so norm is 2.
    const double norm = 2.0 * std::abs(ideal[0]);
    // The correction is the ideal line divided by the reference FID and by norm.
    for (std::size_t j = 0; j < n; ++j) corr[j] = ideal[j] / corr[j] / norm;
    // A zero point in the reference FID leaves an infinite or undefined factor, so the operation
    // is refused.
    if (!std::all_of(corr.begin(), corr.end(), finite))
        throw SpectrumException("The reference FID has zero points: cannot deconvolve");

    // Shaped with length 1 on every other axis, so the correction broadcasts along the chosen axis
    // only.
    Shape cs(ndim(), 1);
    cs[axis] = n;
    const NDArray correction(cs, std::move(corr));
    HComplexData newData = data;
    // Spectral data goes to the time domain (ifftshift, then ifft) for the multiplication, then
    // back with fft and fftshift.
    if (spec[axis] == 1) newData = newData.ifftshift(axis).ifft(axis);
    newData *= correction;
    if (spec[axis] == 1) newData = newData.fft(axis).fftshift(axis);
    const auto ax = static_cast<long long>(axis);
    // No inverse is kept; only a redo with the same reference and broadening.
    applyOperation([&](Spectrum& r) { r.data = std::move(newData); }, "FIDDLE over dimension " + dimText(axis), nullptr,
                   [refSpec, lb, ax](Spectrum& r) { r.fiddle(refSpec, lb, ax); });
}

}  // namespace tarvik
