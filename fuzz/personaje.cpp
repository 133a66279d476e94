// The character file loader: a character file comes from anywhere. It loads
// or is refused with a reason; a loaded one poses every animation at any
// moment and draws within the size it declares.
#include "character/service/agent.h"
#include "character/service/puppet.h"
#include "fuzz/fuzz.h"

#include <QGuiApplication>
#include <QImage>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawings that do not parse are refused; the SVG reader's own
    // complaints about them are noise here.
    qputenv("QT_LOGGING_RULES", "qt.svg*=false");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PuppetPtr p;
    try {
        p = Puppet::fromJson(bytesde(data, size), QStringLiteral("fuzz.acs"));
    } catch (const AgentError &) {
        return 0;
    }
    FUZZ_CHECK(p->size.width() >= 8 && p->size.height() >= 8 && p->size.width() <= 4000
                   && p->size.height() <= 4000,
               "a canvas of %d x %d", p->size.width(), p->size.height());
    double pixeles = 0;
    for (const Puppet::Part &pt : p->parts.mid(1)) {
        FUZZ_CHECK(!pt.drawings.isEmpty(), "part %s has no drawing", qPrintable(pt.id));
        FUZZ_CHECK(p->parts[0].box.contains(pt.box), "part %s leaves the canvas", qPrintable(pt.id));
        pixeles += pt.box.width() * pt.box.height() * double(pt.drawings.size());
    }
    // Each drawing becomes a picture of its box: their sum is bounded.
    FUZZ_CHECK(pixeles <= 4000.0 * 4000, "drawings of %.0f pixels", pixeles);
    const Pose rest = p->restPose();
    for (const Animation &a : p->animations) {
        const int total = a.durationMs();
        for (int ms : {0, 1, total / 2, total, total + 1}) {
            const Pose pose = p->poseAt(a, rest, ms);
            FUZZ_CHECK(pose.parts.size() == p->parts.size() && pose.states.size() == p->parts.size(),
                       "animation %s: a pose of %lld parts for %lld", qPrintable(a.name),
                       qlonglong(pose.parts.size()), qlonglong(p->parts.size()));
            for (qsizetype i = 0; i < pose.states.size(); ++i)
                FUZZ_CHECK(i == 0 || (pose.states[i] >= 0 && pose.states[i] < p->parts[i].drawings.size()),
                           "animation %s shows drawing %d of part %lld", qPrintable(a.name), pose.states[i],
                           qlonglong(i));
        }
    }
    // Drawn at a small size: one picture at rest and one mid-way through the
    // first animation.
    const QImage img = p->frame(rest, 0.25);
    FUZZ_CHECK(img.width() == int(std::ceil(p->size.width() * 0.25)), "a frame of %d pixels", img.width());
    if (!p->animations.isEmpty()) {
        const Animation &a = p->animations.first();
        p->frame(p->poseAt(a, rest, a.durationMs() / 2), 0.25);
    }
    return 0;
}
