// Renders a character file as a contact sheet: every animation sampled over
// its length, then the mouth shapes and the eye drawings. For looking at the
// art, not a test: acs_preview FILE.acs OUT.png [scale]
#include "character/service/puppet.h"
#include "character/service/agent.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

// Loads a character file and draws a contact sheet eight frames wide: one row for each shown
// animation, sampled at eight evenly spaced moments, then, only when ACS_ONLY is unset, a row of
// mouth shapes and a row of eye drawings. Each cell is labelled beneath its frame, and a load
// error is printed with exit code 1.
int main(int argc, char **argv)
{
    // Set before the QGuiApplication is built so the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "acs_preview FILE.acs OUT.png [scale]\n");
        return 2;
    }
    try {
        const PuppetPtr p = Puppet::load(QString::fromLocal8Bit(argv[1]));
        const double s = argc > 3 ? QString::fromLatin1(argv[3]).toDouble() : 1.0;
        const int cols = 8;
        // Each cell gets 16 extra pixels for its label; a 128 by 128 character at scale 1.5 gives
        // 192 by 208 cells.
        const int cw = int(p->size.width() * s), ch = int(p->size.height() * s) + 16;
        // ACS_ONLY=Greet,Write limits the sheet to those animations.
        const QStringList only = qEnvironmentVariable("ACS_ONLY").split(u',', Qt::SkipEmptyParts);
        QVector<const Animation *> shown;
        for (const Animation &a : p->animations)
            if (only.isEmpty() || only.contains(a.name))
                shown.append(&a);
        // The two extra rows for mouths and eyes exist only on an unfiltered sheet.
        const int rows = int(shown.size()) + (only.isEmpty() ? 2 : 0);
        QImage sheet(cols * cw, rows * ch, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(214, 224, 236));
        QPainter sp(&sheet);
        sp.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        int row = 0;
        auto cell = [&](int r, int c, const Pose &pose, const QString &label) {
            sp.drawImage(c * cw, r * ch, p->frame(pose, s));
            sp.setPen(Qt::black);
            sp.drawText(QRect(c * cw, r * ch + ch - 16, cw, 16), Qt::AlignCenter, label);
        };
        for (const Animation *ap : shown) {
            const Animation &a = *ap;
            const int total = std::max(1, a.durationMs());
            for (int c = 0; c < cols; ++c) {
                // Dividing by cols - 1 puts the first column at 0 and the last at the full length:
                // 700 ms gives 0, 100, and so on up to 700.
                const int ms = total * c / (cols - 1);
                cell(row, c, p->poseAt(a, p->restPose(), ms), QStringLiteral("%1 %2").arg(a.name).arg(ms));
            }
            ++row;
        }
        // Five mouth states, drawn only when the character has a mouth part above index 0.
        for (int m = 0; m < 5 && p->mouthPart > 0 && only.isEmpty(); ++m) {
            Pose pose = p->restPose();
            pose.states[p->mouthPart] = p->mouthState[m];
            cell(row, m, pose, QStringLiteral("boca %1").arg(m));
        }
        // The row advances even without a mouth row, so the eye row always sits last.
        ++row;
        // At most eight eye states fit, one per column.
        if (p->eyesPart > 0 && only.isEmpty())
            for (int e = 0; e < p->parts[p->eyesPart].stateNames.size() && e < cols; ++e) {
                Pose pose = p->restPose();
                pose.states[p->eyesPart] = e;
                cell(row, e, pose, p->parts[p->eyesPart].stateNames[e]);
            }
        // The painter is ended before the sheet is saved.
        sp.end();
        sheet.save(QString::fromLocal8Bit(argv[2]));
    } catch (const AgentError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
