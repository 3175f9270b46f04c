/*
 * Builds every view class behind one Current1D pointer: the constructor chosen by kind, then init
 * with the optional view to copy from. The record overload wraps a bare record in a new workspace
 * whose recorder forwards to the host; copyView maps the kind through duplicateKind before
 * building.
 */
#include "view/viewFactory.h"

#include "core/exceptions.h"
#include "view/currentArrayed.h"
#include "view/currentContour.h"
#include "view/currentMulti.h"

namespace tarvik {

std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Workspace> ws,
                                    const Current1D* like) {
    std::unique_ptr<Current1D> v;
    switch (kind) {
    case ViewKind::OneD: v.reset(new Current1D(host, std::move(ws))); break;
    case ViewKind::Scatter: v.reset(new CurrentScatter(host, std::move(ws))); break;
    case ViewKind::Stack: v.reset(new CurrentStacked(host, std::move(ws))); break;
    // Only the array view takes over like's range, and does so before init runs.
    case ViewKind::Array: {
        auto* a = new CurrentArrayed(host, std::move(ws));
        v.reset(a);
        a->takeRangeFrom(like);
        break;
    }
    case ViewKind::Contour: v.reset(new CurrentContour(host, std::move(ws))); break;
    case ViewKind::Multi: v.reset(new CurrentMulti(host, std::move(ws))); break;
    }
    // init runs for every kind after construction, with like possibly null.
    v->init(like);
    return v;
}

std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Spectrum> record,
                                    const Current1D* like) {
    auto ws = std::make_shared<Workspace>(std::move(record));
    // The lambda keeps a reference to host, so host must outlive the workspace.
    ws->setRecorder([&host](const MacroStep& step) { host.addMacro(step); });
    return makeView(kind, host, std::move(ws), like);
}

// Scatter duplicates become line views; every other kind stays as it is.
ViewKind duplicateKind(ViewKind kind) { return kind == ViewKind::Scatter ? ViewKind::OneD : kind; }

std::unique_ptr<Current1D> copyView(const Current1D& like, ViewHost& host, std::shared_ptr<Workspace> ws) {
    return makeView(duplicateKind(like.kind()), host, std::move(ws), &like);
}

}  // namespace tarvik
