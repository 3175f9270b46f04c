#pragma once
// Building views: the one place that knows every view class, so that the
// view classes need not know each other.
#include "view/current1D.h"
#include "view/viewKind.h"

#include <memory>

namespace tarvik {

// A fresh view of `kind` on the workspace (displayed axis = the record's
// last, positions 0, limits reset) or, with `like`, one taking over that
// view's state (plot-type switch, duplicated workspace).
std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Workspace> ws,
                                    const Current1D* like = nullptr);
// The same on a workspace of its own for `record`, whose steps are recorded
// through host.addMacro (tests, benchmarks, tools without a shell).
std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Spectrum> record,
                                    const Current1D* like = nullptr);
// The kind a duplicate of a view of `kind` has: a scatter view gives a line view.
ViewKind duplicateKind(ViewKind kind);
// A duplicate of `like` (its kind as duplicateKind says) on `ws`.
std::unique_ptr<Current1D> copyView(const Current1D& like, ViewHost& host, std::shared_ptr<Workspace> ws);

}  // namespace tarvik
