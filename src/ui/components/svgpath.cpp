/*
 * Turns SVG path data into painter path segments. A cursor over the text hands out command
 * letters, numbers and arc flags; the parser reads one letter, then operand sets until no number
 * follows, and appends a segment for each set. Between commands it carries the current point, the
 * start of the subpath and the last control point, on which relative, closing and smooth commands
 * depend. Arcs are converted to cubic curves. A token that cannot be read stops the parse, and the
 * segments appended so far stay in the path.
 */
#include "ui/components/svgpath.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace velmora::ui {

namespace {

// A forward cursor over the path text. It keeps a view, not a copy, so the text must outlive it. A
// failed read gives nullopt and leaves it to the caller to stop.
class Reader
{
public:
    explicit Reader(QStringView data) : m_data(data) {}

    // Takes a run of blanks and commas as one gap, so "1,,2" reads as 1 and 2.
    void skipSeparators()
    {
        while (m_at < m_data.size() && (m_data[m_at].isSpace() || m_data[m_at] == QLatin1Char(',')))
            ++m_at;
    }

    bool atEnd()
    {
        skipSeparators();
        return m_at >= m_data.size();
    }

    // The next command letter, if a letter comes next.
    std::optional<QChar> command()
    {
        skipSeparators();
        if (m_at < m_data.size() && m_data[m_at].isLetter())
            return m_data[m_at++];
        return std::nullopt;
    }

    // Looks at one character without consuming it, to decide whether the command repeats. A lone
    // "-" passes here, and number() then fails, which ends the parse.
    bool numberNext()
    {
        skipSeparators();
        if (m_at >= m_data.size())
            return false;
        const QChar c = m_data[m_at];
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') ||
               c == QLatin1Char('.');
    }

    // A number as SVG writes them: "-6-6" is two, so is ".5.5".
    std::optional<qreal> number()
    {
        skipSeparators();
        const qsizetype start = m_at;
        const auto digits = [this] {
            const qsizetype from = m_at;
            while (m_at < m_data.size() && m_data[m_at].isDigit())
                ++m_at;
            return m_at > from;
        };
        if (m_at < m_data.size() &&
            (m_data[m_at] == QLatin1Char('-') || m_data[m_at] == QLatin1Char('+')))
            ++m_at;
        // Digits may be absent on one side of the dot but not on both: "5." and ".5" pass, "."
        // does not.
        bool any = digits();
        if (m_at < m_data.size() && m_data[m_at] == QLatin1Char('.')) {
            ++m_at;
            any = digits() || any;
        }
        if (!any) {
            m_at = start;
            return std::nullopt;
        }
        if (m_at < m_data.size() &&
            (m_data[m_at] == QLatin1Char('e') || m_data[m_at] == QLatin1Char('E'))) {
            // An "e" counts as an exponent only if digits follow; otherwise the cursor goes back
            // to it and the number ends before it.
            const qsizetype mark = m_at++;
            if (m_at < m_data.size() &&
                (m_data[m_at] == QLatin1Char('-') || m_data[m_at] == QLatin1Char('+')))
                ++m_at;
            if (!digits())
                m_at = mark;
        }
        bool ok = false;
        const qreal value = m_data.sliced(start, m_at - start).toDouble(&ok);
        // A value too large for a double, such as "1e999", is refused here, so no infinity reaches
        // the geometry.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // An arc flag: one character, so "011" is three flags.
    std::optional<bool> flag()
    {
        skipSeparators();
        if (m_at < m_data.size() &&
            (m_data[m_at] == QLatin1Char('0') || m_data[m_at] == QLatin1Char('1')))
            return m_data[m_at++] == QLatin1Char('1');
        return std::nullopt;
    }

private:
    QStringView m_data;
    qsizetype m_at = 0;
};

// The elliptical arc from `from` to `to` as cubic curves: its centre and angles are found from
// the end points and flags first, then each quarter turn at most becomes one curve.
void arcTo(QPainterPath* path, QPointF from, qreal rx, qreal ry, qreal rotationDeg, bool large,
           bool sweep, QPointF to)
{
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (from == to)
        return;
    if (rx == 0 || ry == 0) {
        path->lineTo(to);
        return;
    }
    const qreal phi = rotationDeg * std::numbers::pi / 180;
    const qreal cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes. With the chord's midpoint as origin,
    // `from` is (x1, y1) and `to` is (-x1, -y1).
    const qreal x1 = cosPhi * dx + sinPhi * dy;
    const qreal y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to reach are scaled up until they just do.
    const qreal reach = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // For a horizontal chord of 10 and radii of 2, x1 is -5 and reach 6.25, so both radii grow by
    // 2.5 to 5, exactly half the chord.
    if (reach > 1) {
        rx *= std::sqrt(reach);
        ry *= std::sqrt(reach);
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After scaling, num should be zero but rounding can push it just below; the clamp keeps the
    // square root from giving NaN.
    qreal coef = den > 0 ? std::sqrt(std::max<qreal>(0, num / den)) : 0;
    // Two centres fit, mirrored across the chord. The sign picks the one that matches the flags.
    if (large == sweep)
        coef = -coef;
    const qreal cx1 = coef * rx * y1 / ry;
    const qreal cy1 = -coef * ry * x1 / rx;
    const qreal cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const qreal cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    // Signed angle from u to v, between -pi and pi. The vectors need no normalising, as atan2
    // depends on the ratio alone.
    const auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    qreal delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle found is the shorter way round, so a full turn is added or taken off where its
    // direction disagrees with the sweep flag: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    else if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;

    // A turn of 200 degrees gives three curves of about 67 each. The minimum of one keeps the
    // division below valid when delta is zero.
    const int segments = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2))));
    const qreal step = delta / segments;
    // Handle length for a unit circle, about 0.552 for a quarter turn. It takes the sign of step,
    // so the handles also point the right way on arcs that run backwards.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    // A point given on the unit circle, mapped onto the ellipse.
    const auto onEllipse = [&](qreal ux, qreal uy) {
        return QPointF(cx + cosPhi * rx * ux - sinPhi * ry * uy,
                       cy + sinPhi * rx * ux + cosPhi * ry * uy);
    };
    qreal a = theta;
    for (int i = 0; i < segments; ++i) {
        const qreal b = a + step;
        const qreal ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const QPointF c1 = onEllipse(ca - k * sa, sa + k * ca);
        const QPointF c2 = onEllipse(cb + k * sb, sb - k * cb);
        // The last curve ends on the given point itself, so rounding cannot part the path from the
        // parser's current point.
        const QPointF end = i + 1 == segments ? to : onEllipse(cb, sb);
        path->cubicTo(c1, c2, end);
        a = b;
    }
}

std::optional<QPointF> readPoint(Reader& in, QPointF base)
{
    const auto x = in.number();
    const auto y = x ? in.number() : std::nullopt;
    if (!y)
        return std::nullopt;
    return QPointF(*x, *y) + base;
}

} // namespace

// Appends to `path` without clearing it. Data that is empty or holds just separators succeeds and
// adds nothing.
bool parseSvgPath(QStringView data, QPainterPath* path)
{
    Reader in(data);
    QPointF current;
    QPointF start;
    // The last curve's second control point, reflected by S and T.
    QPointF lastControl;
    QChar previous;
    while (!in.atEnd()) {
        // A letter must open each round, so numbers left after Z make the parse fail.
        const std::optional<QChar> letter = in.command();
        if (!letter)
            return false;
        const QChar cmd = letter->toUpper();
        const bool relative = letter->isLower();
        bool first = true;
        // Each command repeats while numbers follow; Z takes none.
        do {
            // Taken anew for each operand set, so relative sets chain: from the origin, "l1 0 1 0"
            // ends at (2, 0).
            const QPointF base = relative ? current : QPointF();
            QPointF controlAfter = current;
            switch (cmd.unicode()) {
            case 'M':
            case 'L': {
                const auto to = readPoint(in, base);
                if (!to)
                    return false;
                // Further pairs after an M are lines, and the subpath start stays at the first
                // pair.
                if (cmd == QLatin1Char('M') && first) {
                    path->moveTo(*to);
                    start = *to;
                } else {
                    path->lineTo(*to);
                }
                current = *to;
                controlAfter = current;
                break;
            }
            case 'H':
            case 'V': {
                const auto v = in.number();
                if (!v)
                    return false;
                current = cmd == QLatin1Char('H') ? QPointF(*v + base.x(), current.y())
                                                  : QPointF(current.x(), *v + base.y());
                path->lineTo(current);
                controlAfter = current;
                break;
            }
            case 'C':
            case 'S':
            case 'Q':
            case 'T': {
                const bool smooth = cmd == QLatin1Char('S') || cmd == QLatin1Char('T');
                const bool cubic = cmd == QLatin1Char('C') || cmd == QLatin1Char('S');
                const QChar prev = previous.toUpper();
                const bool follows = cubic ? (prev == QLatin1Char('C') || prev == QLatin1Char('S'))
                                           : (prev == QLatin1Char('Q') || prev == QLatin1Char('T'));
                // With the current point at (10, 0) and the last control at (8, 3), the reflection
                // is (12, -3). After a command of another family the control point falls on the
                // current point.
                const QPointF reflected = follows ? 2 * current - lastControl : current;
                const auto c1 = smooth ? std::optional(reflected) : readPoint(in, base);
                // A quadratic has one control point; copying it to c2 lets the shared code below
                // remember the right one for a following T.
                const auto c2 = (cubic && c1) ? readPoint(in, base) : c1;
                const auto to = c2 ? readPoint(in, base) : std::nullopt;
                if (!to)
                    return false;
                if (cubic)
                    path->cubicTo(*c1, *c2, *to);
                else
                    path->quadTo(*c1, *to);
                controlAfter = *c2;
                current = *to;
                break;
            }
            case 'A': {
                const auto rx = in.number();
                const auto ry = rx ? in.number() : std::nullopt;
                const auto rotation = ry ? in.number() : std::nullopt;
                // Flags need their own reader: in "0110 5" they are 0 and 1, followed by the point
                // (10, 5), where number() would have taken "0110" whole.
                const auto large = rotation ? in.flag() : std::nullopt;
                const auto sweep = large ? in.flag() : std::nullopt;
                const auto to = sweep ? readPoint(in, base) : std::nullopt;
                if (!to)
                    return false;
                arcTo(path, current, *rx, *ry, *rotation, *large, *sweep, *to);
                current = *to;
                controlAfter = current;
                break;
            }
            case 'Z':
                path->closeSubpath();
                // A relative command after Z starts from the point where the closed subpath began.
                current = start;
                controlAfter = current;
                break;
            default:
                return false;
            }
            // Updated within the repeat loop, so a second operand set of S or T reflects the
            // control point of the first.
            lastControl = controlAfter;
            previous = *letter;
            first = false;
        } while (cmd != QLatin1Char('Z') && in.numberNext());
    }
    return true;
}

} // namespace velmora::ui
