// A character as drawn: vector parts placed in one canvas, each able to turn,
// move, stretch and fade about its pivot, carried by its parent; animations
// as key poses with timing. Read from a "*.acs" file (JSON, see
// docs/character-format.md).
#pragma once

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include <memory>

class QPainter;
class QSvgRenderer;

// A part's offset from its drawn rest position.
struct PartPose {
    double rot = 0, x = 0, y = 0, sx = 1, sy = 1, op = 1;
    static PartPose mix(const PartPose &a, const PartPose &b, double t);
    bool operator==(const PartPose &o) const
    {
        return rot == o.rot && x == o.x && y == o.y && sx == o.sx && sy == o.sy && op == o.op;
    }
};

// The whole figure's pose: one entry per part (0 is the root, the figure).
struct Pose {
    QVector<PartPose> parts;
    QVector<int> states;  // per part: index of the drawing shown
    bool operator==(const Pose &o) const { return parts == o.parts && states == o.states; }
};

// What a key frame says of one part: the values it names; the others stay
// as the frames before left them.
struct PartChange {
    enum : quint8 { Rot = 1, X = 2, Y = 4, Sx = 8, Sy = 16, Op = 32 };
    PartPose value;
    quint8 set = 0;
    PartPose applyTo(PartPose p) const;
};

struct KeyFrame {
    int ms = 0;                        // time to reach this pose from the one before
    QHash<int, PartChange> parts;      // parts this frame moves
    QHash<int, int> states;            // drawings this frame switches to
    enum Ease { InOut, Linear, Out, In, Back } ease = InOut;
};

struct Animation {
    QString name;
    bool internal = false;   // showing, hiding, idling: not offered by name
    bool hold = false;       // stays in its last pose until the next request
    int returnMs = 300;      // time back to rest when not held
    bool loop = false;       // repeats while the state lasts (speaking)
    bool startAtRest = false;
    QHash<int, PartChange> start;  // set at once when the animation begins
    QHash<int, int> startStates;
    QVector<KeyFrame> frames;
    int durationMs() const;
};

class Puppet {
public:
    struct Part {
        QString id;
        int parent = 0;            // 0: the figure itself
        QRectF box;                // where its drawing sits in the canvas
        QPointF pivot;
        PartPose rest;             // hidden parts rest with no opacity
        QStringList stateNames;    // drawings, the first shown at rest
        QVector<std::shared_ptr<QSvgRenderer>> drawings;
    };

    // Throws AgentError with a readable reason.
    static std::shared_ptr<Puppet> load(const QString &path);
    static std::shared_ptr<Puppet> fromJson(const QByteArray &json, const QString &where);

    QString name;
    QString description;
    QString voice;                 // text-to-speech mode id the file suggests
    QSize size;                    // canvas, in pixels at 100 %
    QPointF balloonAnchor;         // where the balloon's tail points
    QVector<Part> parts;           // [0] is the root (no drawing)
    QVector<Animation> animations;
    int mouthPart = -1, eyesPart = -1;
    // Drawing index of each mouth shape (closed, small, open, wide, round).
    int mouthState[5] = {0, 0, 0, 0, 0};
    int eyesClosedState = 0;

    const Animation *animation(const QString &name) const;
    QStringList animationNames() const;   // what can be played by name
    Pose restPose() const;
    // Pose at ms into an animation that started from `from`.
    Pose poseAt(const Animation &a, const Pose &from, int ms) const;

    // Draws the figure in pose; scale maps canvas pixels to device pixels.
    void paint(QPainter &p, const Pose &pose, double scale) const;
    // How far apart two poses look: the largest move of a drawn part's
    // corner in device pixels (an opacity step of 1/255 counting as one),
    // infinite when a drawing appears, disappears or is switched.
    double difference(const Pose &a, const Pose &b, double scale) const;
    // One frame as an image (transparent background).
    QImage frame(const Pose &pose, double scale) const;
    // The bytes of the drawings rendered and kept now.
    qint64 renderedBytes() const { return cacheBytes_; }
    // Brings a picture of `was` up to `pose` by drawing again only where
    // the two differ; outer and scale as the picture was drawn with (the
    // painter's transform before paint, and paint's scale). Returns that
    // area in the picture's pixels: empty when nothing differs.
    QRect repaint(QImage &image, const Pose &was, const Pose &pose, const QTransform &outer,
                  double scale) const;
    // The area repaint would draw again, in a picture of the given size.
    QRect changedArea(const Pose &was, const Pose &pose, const QTransform &outer, double scale,
                      const QSize &picture) const;

private:
    // Drawings come with this many clear pixels around them.
    static constexpr int kBorder = 2;
    const QImage &drawingImage(int part, int state, double scale) const;
    // Each part's place in the canvas and its opacity, parents included.
    void place(const Pose &pose, QVector<QTransform> &world, QVector<double> &opacity) const;
    // Each drawing rendered at the scale in use, when first drawn; the least
    // recently drawn go when they would take more than kCacheBytes (a large
    // character at a large size).
    struct Rendered {
        QImage image;
        quint64 used = 0;
    };
    static constexpr qint64 kCacheBytes = 4 * 1024 * 1024;
    mutable double cacheScale_ = -1;
    mutable QHash<quint64, Rendered> cache_;
    mutable qint64 cacheBytes_ = 0;
    mutable quint64 cacheUse_ = 0;
};
using PuppetPtr = std::shared_ptr<Puppet>;
