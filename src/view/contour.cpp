/*
 * Computes the positive contour levels for a maximum and traces contour lines through a row-major
 * grid by marching squares. contourPlane can first leave out rows and columns far from any signal.
 * It then visits each 2×2 cell, collects per level the straight segments where the level crosses
 * the cell, and records the cell edge on which each segment end lies. join then links segments
 * that share an edge into polylines. Edges are numbered across the whole grid, horizontal ones
 * first, so one scratch array indexed by edge number serves all levels in turn. The negative set
 * reuses the same code by multiplying values by -1.
 */
#include "view/contour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvik {

// Multiplier example: M = 100, minLevels 0.1, maxLevels 1, multiValue 1.5 and numLevels 20 give
// 10, 15, 22.5, 33.75, 50.6, 75.9, 113.9. The test L < hi runs before each multiplication, so the
// last level pushed can lie above maxLevels·M.
std::vector<double> contourLevels(const LevelRule& rule, double M) {
    std::vector<double> out;
    // The negated comparison also rejects NaN. M must be positive and finite, and at least one
    // level must be asked for.
    if (!std::isfinite(M) || !(M > 0.0) || rule.numLevels < 1) return out;
    const double lo = rule.minLevels * M, hi = rule.maxLevels * M;
    if (rule.contourType == 1) {
        double L = lo;
        // a multiplier at or below 1 would never reach the top: one level
        const bool grows = rule.multiValue > 1.0 && std::isfinite(rule.multiValue);
        out.push_back(L);
        while (grows && L < hi && static_cast<int>(out.size()) < rule.numLevels) {
            L *= rule.multiValue;
            if (!std::isfinite(L)) break;
            out.push_back(L);
        }
    } else if (rule.numLevels == 1) {
        out.push_back(lo);
    } else {
        // Linear mode uses numLevels - 1 equal steps. With lo 10, hi 100 and 4 levels the step is
        // 30, giving 10, 40 and 70; then 100 is pushed separately, so rounding cannot move the top
        // level.
        const double step = (hi - lo) / (rule.numLevels - 1);
        for (int k = 0; k + 1 < rule.numLevels; ++k) out.push_back(lo + k * step);
        out.push_back(hi);
    }
    // a routine that needs increasing levels would refuse anything else
    out.erase(std::remove_if(out.begin(), out.end(), [](double v) { return !std::isfinite(v); }), out.end());
    // Sorting and removing duplicates also handles hi ≤ lo. For example, minLevels equal to
    // maxLevels in linear mode collapses to a single level.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// One straight piece of a contour inside a cell. e0 and e1 are edge numbers for the whole grid,
// which join uses to find the neighbouring piece across the same edge.
struct Segment {
    std::uint64_t e0, e1;  // the cell edges the ends lie on
    double x0, y0, x1, y1;
};

// Joins the segments of one level into polylines; `slot` is a scratch array
// of one entry per edge, all −1 on entry and on return.
std::vector<ContourLine> join(const std::vector<Segment>& segs, std::vector<std::int64_t>& slot) {
    // Each segment end gets the id 2i+j. The first end to land on an edge parks its id in slot.
    // The next end on that edge links both ids to each other. A link of -1 therefore marks a free
    // end, at the grid border or next to a skipped cell.
    const std::size_t n = segs.size();
    std::vector<std::int64_t> link(2 * n, -1);
    for (std::size_t i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j) {
            const std::uint64_t e = j ? segs[i].e1 : segs[i].e0;
            const auto me = static_cast<std::int64_t>(2 * i + static_cast<std::size_t>(j));
            if (slot[e] < 0) {
                slot[e] = me;
            } else {
                link[static_cast<std::size_t>(me)] = slot[e];
                link[static_cast<std::size_t>(slot[e])] = me;
            }
        }
    // Resets only the entries this level touched. This costs one step per segment rather than one
    // per edge, and leaves the array all -1 for the next level.
    for (const Segment& s : segs) slot[s.e0] = slot[s.e1] = -1;

    std::vector<char> used(n, 0);
    std::vector<ContourLine> lines;
    auto point = [&](std::size_t i, int j, ContourLine& l) {
        l.x.push_back(j ? segs[i].x1 : segs[i].x0);
        l.y.push_back(j ? segs[i].y1 : segs[i].y0);
    };
    // from end j of segment i onwards along the links
    auto walk = [&](std::size_t i, int j, ContourLine& l) {
        // Each step adds the far end of the current segment, then jumps to the end linked to it.
        // Linked ends lie at the same point on a shared edge, so that point is not added twice.
        point(i, j, l);
        for (;;) {
            used[i] = 1;
            point(i, 1 - j, l);
            const std::int64_t nx = link[2 * i + static_cast<std::size_t>(1 - j)];
            if (nx < 0) return;
            i = static_cast<std::size_t>(nx / 2);
            j = static_cast<int>(nx % 2);
            // On a loop the walk comes back to its first segment and stops here. By then the
            // starting vertex has been added again as the last vertex.
            if (used[i]) return;
        }
    };
    // open lines start at a free end, then what is left are closed loops
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        // Both ends are tried. A segment with a free end starts an open line from that end, so the
        // whole line comes out in one piece.
        for (int j = 0; j < 2 && !used[i]; ++j)
            if (link[2 * i + static_cast<std::size_t>(j)] < 0) {
                ContourLine l;
                walk(i, j, l);
                lines.push_back(std::move(l));
            }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        ContourLine l;
        walk(i, 0, l);
        // A line counts as closed only if it has more than two vertices and its first and last
        // coordinates are equal. They can match exactly because both cells sharing an edge compute
        // the crossing from the same two corner values with the same formula.
        l.closed = l.x.size() > 2 && l.x.front() == l.x.back() && l.y.front() == l.y.back();
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace

// Multiplying every value by s turns the negative set into a positive one, so the same "> L" tests
// serve both. L0 is the lowest level: a cell whose largest corner is not above L0 can cross no
// level.
std::vector<ContourLevel> contourPlane(const double* z, std::size_t rows, std::size_t cols,
                                       const std::vector<double>& levels, int sign, bool skip) {
    std::vector<ContourLevel> out;
    if (rows < 2 || cols < 2 || levels.empty() || !z) return out;
    const double s = sign < 0 ? -1.0 : 1.0;
    const double L0 = levels.front();

    // rows and columns with a value beyond the lowest level, and their neighbours
    std::vector<char> keepRow(rows, 1), keepCol(cols, 1);
    // A row or column is kept when its largest finite value, or a neighbour's, exceeds L0. A cell
    // is visited only if both of its rows and both of its columns are kept. A direction with at
    // most two rows or columns keeps everything.
    if (skip) {
        std::vector<double> rowMax(rows, -std::numeric_limits<double>::infinity());
        std::vector<double> colMax(cols, -std::numeric_limits<double>::infinity());
        for (std::size_t r = 0; r < rows; ++r) {
            const double* row = z + r * cols;
            double m = rowMax[r];
            for (std::size_t c = 0; c < cols; ++c) {
                const double v = s * row[c];
                if (!std::isfinite(v)) continue;
                m = std::max(m, v);
                colMax[c] = std::max(colMax[c], v);
            }
            rowMax[r] = m;
        }
        auto select = [L0](const std::vector<double>& m, std::vector<char>& keep) {
            const std::size_t n = m.size();
            if (n <= 2) return;
            for (std::size_t i = 0; i < n; ++i)
                keep[i] = m[i] > L0 || (i > 0 && m[i - 1] > L0) || (i + 1 < n && m[i + 1] > L0);
        };
        select(rowMax, keepRow);
        select(colMax, keepCol);
    }

    const std::size_t nl = levels.size();
    std::vector<std::vector<Segment>> segs(nl);
    // Horizontal edges, between columns c and c+1 in row r, get the numbers 0 to rows·(cols-1) -
    // 1. Vertical edges, between rows r and r+1 in column c, are numbered from hBase on. In a 3×4
    // grid hBase is 9, and the vertical edge at r = 1, c = 2 gets 9 + 4 + 2 = 15.
    const std::uint64_t hBase = static_cast<std::uint64_t>(rows) * (cols - 1);
    auto hEdge = [cols](std::size_t r, std::size_t c) { return static_cast<std::uint64_t>(r) * (cols - 1) + c; };
    auto vEdge = [cols, hBase](std::size_t r, std::size_t c) { return hBase + static_cast<std::uint64_t>(r) * cols + c; };

    for (std::size_t r = 0; r + 1 < rows; ++r) {
        if (!keepRow[r] || !keepRow[r + 1]) continue;
        const double* top = z + r * cols;
        const double* bot = top + cols;
        for (std::size_t c = 0; c + 1 < cols; ++c) {
            if (!keepCol[c] || !keepCol[c + 1]) continue;
            // The corners a, b, d, e run top-left, top-right, bottom-right, bottom-left, and all
            // are scaled by s.
            const double a = s * top[c], b = s * top[c + 1], d = s * bot[c + 1], e = s * bot[c];
            const double lo = std::min(std::min(a, b), std::min(d, e));
            const double hi = std::max(std::max(a, b), std::max(d, e));
            if (!(hi > L0)) continue;  // nothing crosses
            if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(d) || !std::isfinite(e)) continue;
            // Only levels in [lo, hi) can have corners on both sides. lower_bound starts at the
            // first such level, and the loop stops at hi.
            std::size_t k = static_cast<std::size_t>(std::lower_bound(levels.begin(), levels.end(), lo) - levels.begin());
            const auto rd = static_cast<double>(r), cd = static_cast<double>(c);
            for (; k < nl && levels[k] < hi; ++k) {
                const double L = levels[k];
                const bool ia = a > L, ib = b > L, id = d > L, ie = e > L;
                // crossing points on the four edges: top, right, bottom, left
                auto T = [&](Segment& sg, int end) {
                    // Interpolates linearly along the edge. With a = 0, b = 4 and L = 1 the
                    // crossing lies a quarter of the way along, at x = c + 0.25. These functions
                    // are only used on edges whose two corners are on opposite sides of L, so the
                    // denominator is never zero.
                    const double x = cd + (L - a) / (b - a);
                    (end ? sg.x1 : sg.x0) = x;
                    (end ? sg.y1 : sg.y0) = rd;
                    (end ? sg.e1 : sg.e0) = hEdge(r, c);
                };
                auto R = [&](Segment& sg, int end) {
                    (end ? sg.x1 : sg.x0) = cd + 1.0;
                    (end ? sg.y1 : sg.y0) = rd + (L - b) / (d - b);
                    (end ? sg.e1 : sg.e0) = vEdge(r, c + 1);
                };
                auto B = [&](Segment& sg, int end) {
                    (end ? sg.x1 : sg.x0) = cd + (L - e) / (d - e);
                    (end ? sg.y1 : sg.y0) = rd + 1.0;
                    (end ? sg.e1 : sg.e0) = hEdge(r + 1, c);
                };
                auto Lf = [&](Segment& sg, int end) {
                    (end ? sg.x1 : sg.x0) = cd;
                    (end ? sg.y1 : sg.y0) = rd + (L - a) / (e - a);
                    (end ? sg.e1 : sg.e0) = vEdge(r, c);
                };
                // An edge is crossed when its two corners lie on opposite sides of L. Going round
                // the cell, the side changes an even number of times, so a cell has 0, 2 or 4
                // crossed edges.
                const bool t = ia != ib, rr = ib != id, bb = id != ie, ll = ie != ia;
                auto add = [&](auto&& f, auto&& g) {
                    Segment sg{};
                    f(sg, 0);
                    g(sg, 1);
                    segs[k].push_back(sg);
                };
                if (t && rr && bb && ll) {
                    // saddle: the centre decides which corners are joined
                    const bool centre = 0.25 * (a + b + d + e) > L;
                    // When the centre is on a's side, a and d connect through the middle and the
                    // two segments cut off corners b and e. Otherwise the segments cut off a and
                    // d.
                    if (centre == ia) {
                        add(T, R);
                        add(B, Lf);
                    } else {
                        add(Lf, T);
                        add(R, B);
                    }
                } else if (t && rr) {
                    add(T, R);
                } else if (t && bb) {
                    add(T, B);
                } else if (t && ll) {
                    add(T, Lf);
                } else if (rr && bb) {
                    add(R, B);
                } else if (rr && ll) {
                    add(R, Lf);
                } else if (bb && ll) {
                    add(B, Lf);
                }
            }
        }
    }

    // Holds one scratch entry for every horizontal and vertical edge, shared by all levels. join
    // leaves it all -1 after each level.
    std::vector<std::int64_t> slot(static_cast<std::size_t>(hBase + static_cast<std::uint64_t>(rows - 1) * cols), -1);
    out.resize(nl);
    for (std::size_t k = 0; k < nl; ++k) {
        out[k].level = s * levels[k];
        out[k].lines = join(segs[k], slot);
        // Swapping with an empty vector frees a level's segments as soon as they have been joined.
        std::vector<Segment>().swap(segs[k]);
    }
    // The negative levels came out as -L for increasing L, that is in decreasing order, so
    // reversing them gives increasing order.
    if (s < 0) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tarvik
