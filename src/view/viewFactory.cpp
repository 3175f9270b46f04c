#include "view/viewFactory.h"

#include "core/exceptions.h"
#include "view/currentStacked.h"

namespace tarvik {

std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Workspace> ws,
                                    const Current1D* like) {
    std::unique_ptr<Current1D> v;
    switch (kind) {
    case ViewKind::OneD: v.reset(new Current1D(host, std::move(ws))); break;
    case ViewKind::Scatter: v.reset(new CurrentScatter(host, std::move(ws))); break;
    case ViewKind::Stack: v.reset(new CurrentStacked(host, std::move(ws))); break;
    case ViewKind::Array: throw TarvikException("Array plot: not available in this version");
    case ViewKind::Contour: throw TarvikException("Contour plot: not available in this version");
    case ViewKind::Multi: throw TarvikException("Multi plot: not available in this version");
    }
    v->init(like);
    return v;
}

std::unique_ptr<Current1D> makeView(ViewKind kind, ViewHost& host, std::shared_ptr<Spectrum> record,
                                    const Current1D* like) {
    auto ws = std::make_shared<Workspace>(std::move(record));
    ws->setRecorder([&host](const MacroStep& step) { host.addMacro(step); });
    return makeView(kind, host, std::move(ws), like);
}

ViewKind duplicateKind(ViewKind kind) { return kind == ViewKind::Scatter ? ViewKind::OneD : kind; }

std::unique_ptr<Current1D> copyView(const Current1D& like, ViewHost& host, std::shared_ptr<Workspace> ws) {
    return makeView(duplicateKind(like.kind()), host, std::move(ws), &like);
}

}  // namespace tarvik
